// Process-wide state of the launch sequence, set during start-up and read by the
// other subsystems. Written only by the files of launch/.
#pragma once

#include <windows.h>

#include "launch/text.h"

struct LaunchState {
  int outputMode;             // always 1: reports are boxes (or event-log entries in service mode)
  HINSTANCE instance;         // the launcher module
  ArgumentList arguments;     // the command line, element 0 reserved and empty
  const char* firstArgument;  // element 1, or none
  char startDirectory[261];   // current directory when the launcher started
  char launcherFolder[260];   // folder of the launcher executable; current from step 8 on
  char launcherName[261];     // file name without folder and last extension
  char* storedMainClass;      // MainClass as stored (scrambled); names the extraction folder
  char mainClassName[256];    // descrambled, '.' replaced by '/': FindClass form
  char* mutexName;            // single-instance mutex name (main class, or AppMutex)
  HANDLE instanceMutex;       // held while the application runs; none otherwise
  bool showConsole;           // ShowConsole key of the settings file
  char* settingsFileName;     // SettingsFile with %APPNAME% replaced; empty: no settings file
};

extern LaunchState g_launch;

// Working-directory step: before the runtime search (beforeRuntime) or just before main.
bool ChangeWorkingDirectory(bool beforeRuntime);
// Closes the single-instance mutex when this process holds it.
void CloseInstanceMutex();
