// Code the launcher itself never calls (test hooks, functions kept for the tools
// and tests) goes into a code section of its own in each file, which the linker
// drops from the launcher: the x86_64 build has no function sections to drop it.
#pragma once

#if defined(_WIN32)
#define CORVANE_NOT_IN_LAUNCHER __attribute__((section(".text$notinlauncher")))
#else
#define CORVANE_NOT_IN_LAUNCHER
#endif
