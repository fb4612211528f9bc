// The launch state: facts of this start that the launch sequence finds early and
// the subsystems read (the launcher module, folder and name, the start directory,
// the main class), the single-instance mutex, and the working-directory step.
#pragma once

#include <windows.h>

void RecordLauncherInstance(HINSTANCE instance);
// The launcher module; before it is recorded, the program's own.
HINSTANCE LauncherInstance();

// The current directory into folder (size bytes); false when it cannot be read or
// would not fit (nothing is written then; the last error says the buffer is too
// small). Reports nothing.
bool ReadCurrentDirectory(char* folder, DWORD size);
// The current directory at start; reports "CURRENT_DIR" when it cannot be read.
bool RecordStartDirectory();
const char* StartDirectory();
// Makes the launcher's folder the current directory and records it and the
// launcher name; reports "CURRENT_EXE" or the folder when it cannot.
bool EnterLauncherFolder();
const char* LauncherFolder();
// The launcher's folder read again from its module path (without a trailing
// backslash), for callers that run before or apart from EnterLauncherFolder; false
// when the path cannot be read or would be cut to the buffer. Reports nothing.
bool ReadLauncherFolder(char* folder, size_t size);
// The file name of the launcher without folder and last extension.
const char* LauncherName();

// MainClass as stored (scrambled), which names the extraction folder; the text is
// kept. DescrambleMainClass then gives the name in FindClass form ('/' for '.').
void RecordStoredMainClass(char* stored);
const char* StoredMainClass();
void DescrambleMainClass();
const char* MainClassName();

// The single-instance mutex, held while the application runs.
void HoldInstanceMutex(HANDLE mutex);
// Closes the single-instance mutex when this process holds it.
void CloseInstanceMutex();

// Working-directory step: before the runtime search (beforeRuntime) or just before main.
bool ChangeWorkingDirectory(bool beforeRuntime);
