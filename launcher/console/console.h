// Console and windows: the console given to (or hidden from) the application, the
// capture of the runtime's and the application's output, and the splash screen.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <windows.h>

#include "base/format.h"
#include "base/jni_interface.h"

bool PrepareConsole();
// The C library's standard stream 0 (input), 1 (output) or 2 (error), taken from
// msvcrt's own table: the stdio.h names go through a MinGW wrapper function that
// brings a data section and unwind tables of its own into the launcher (1 KiB).
inline FILE* StandardStream(int index) {
  return &_iob[index];
}
// True when the platform is not of the NT family; known once PrepareConsole ran.
bool IsWindows9x();
// Removes the quit-message hook of Windows 9x, when one is set.
void RemoveQuitHook();

void StartSplashScreen();
// Returns once the splash window exists, or at once when the splash thread has
// ended (or never started) without creating it.
void WaitForSplashWindow();

// The VM's "vfprintf" hook: the runtime's own messages go to the capture buffer
// (NT, line breaks widened to "\r\n") or to the hidden console (Windows 9x).
int JNICALL OutputHook(FILE* stream, const char* format, va_list arguments);
// Text of the runtime's kind (a message, an exception's description) added to what a
// report with output shows: the capture buffer (NT, line breaks widened to "\r\n"),
// or standard error: the hidden console (Windows 9x), a console launcher's own.
void AppendRuntimeText(const char* text);
// An error report that carries the captured output as details, when there is any:
// the runtime's own messages always, the application's streams when they went to
// the launcher. A plain error report when nothing was captured (on Windows 9x also
// when neither Java stream was redirected to the launcher).
void ReportErrorWithOutput(const char* format, ...) CORVANE_PRINTF(1, 2);
// True for CTRL_LOGOFF_EVENT only, so that logging off does not end the process.
BOOL WINAPI ConsoleCtrlHandler(DWORD controlType);

// The capture buffer (capture.cpp). PrepareConsole sets up the lock on NT systems;
// AppendCapture takes count bytes (at most 8190) under it.
void PrepareCaptureLock();
bool AppendCapture(const char* text, int count);

// The capture pipe "\\.\pipe\<process id>", the launcher's end of the Java
// streams redirected to it. CreateCapturePipe fails silently (the caller then
// captures nothing); StartPipeReader reports its own failure. The pipe stays open
// until ReportErrorWithOutput stops the reader, or the process ends.
bool CreateCapturePipe();
const char* CapturePipeName();
bool CapturePipeOpen();
void CloseCapturePipe();
bool StartPipeReader();
DWORD WINAPI PipeReaderThread(void* pipe);
