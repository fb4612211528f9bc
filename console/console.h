// Console and windows: the console given to (or hidden from) the application, the
// capture of the runtime's and the application's output, and the splash screen.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <windows.h>

#include "runtime/jni_interface.h"

struct ConsoleState {
  bool windows9x;                // the platform is not of the NT family
  CRITICAL_SECTION captureLock;  // serialises appends to the capture buffer (NT only)
  bool captureLockReady;         // captureLock was initialized
  char consoleTitle[260];        // "cvc<pid>" of the hidden console (Windows 9x)
  HHOOK quitHook;                // quit-message hook (Windows 9x); none otherwise
  HWND splashWindow;             // the splash window once it exists
};

extern ConsoleState g_console;

bool PrepareConsole();
void StartSplashScreen();
// True once the splash thread has ended (or could not be started).
bool SplashThreadEnded();

// The VM's "vfprintf" hook: the runtime's own messages go to the capture buffer.
int JNICALL OutputHook(FILE* stream, const char* format, va_list arguments);
// An error report that carries the captured output as details, when there is any.
void ReportErrorWithOutput(const char* format, ...);
BOOL WINAPI ConsoleCtrlHandler(DWORD controlType);
