// `corvane build`: the stub plus the requested settings, messages, archives and
// splash bitmap make a new launcher. Everything is checked before the output is
// started, and the output appears only when it is complete.
#pragma once

#include <stddef.h>

// argv holds the arguments after "build"; argv0 finds the default stub beside the
// tool. Returns the exit status.
int BuildCommand(int argc, char** argv, const char* argv0);

// The longest path of an extracted archive as a typical machine would give it, for
// the warning of a build: with ExtractLocation 0 below a launcher folder of 43
// characters, with 1 in the main class's folder there, otherwise in that folder below
// a temporary folder of 49. storedMainClass counts the stored (scrambled) text.
size_t LongestExtractionPath(long extractLocation, size_t storedMainClass, size_t longestName);
