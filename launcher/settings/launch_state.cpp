// The launch state (see launch_state.h). Paths are fixed buffers of the platform's
// path size; a module path cut to its buffer would name another folder, so it
// counts as not obtained.
#include "settings/launch_state.h"

#include <string.h>

#include "base/code_placement.h"
#include "base/format.h"
#include "base/settings_rules.h"
#include "report/report.h"
#include "settings/settings.h"
#include "settings/settings_testing.h"

static HINSTANCE s_instance = nullptr;  // the launcher module
static char s_startDirectory[261];      // current directory when the launcher started
static char
    s_launcherFolder[260];  // folder of the launcher executable, current from early start-up on
static char s_launcherName[261];           // file name without folder and last extension
static char* s_storedMainClass = nullptr;  // MainClass as stored (scrambled); none until recorded
static char s_mainClassName[256];          // descrambled, '.' replaced by '/': FindClass form
static HANDLE s_instanceMutex = nullptr;   // held while the application runs; none otherwise

void RecordLauncherInstance(HINSTANCE instance) {
  s_instance = instance;
}

HINSTANCE LauncherInstance() {
  return s_instance ? s_instance : GetModuleHandleA(nullptr);
}

bool ReadCurrentDirectory(char* folder, DWORD size) {
  DWORD length = GetCurrentDirectoryA(size, folder);
  if (length < size) return length > 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return false;
}

bool RecordStartDirectory() {
  if (!ReadCurrentDirectory(s_startDirectory, sizeof s_startDirectory)) {
    ReportFileAccessError("CURRENT_DIR");
    return false;
  }
  return true;
}

const char* StartDirectory() {
  return s_startDirectory;
}

bool ReadLauncherFolder(char* folder, size_t size) {
  DWORD length = GetModuleFileNameA(nullptr, folder, static_cast<DWORD>(size));
  if (length == 0 || length >= size) return false;
  char* lastBackslash = strrchr(folder, '\\');
  if (lastBackslash) *lastBackslash = '\0';
  return true;
}

bool EnterLauncherFolder() {
  const char* accessError = MessageText(kMessageFileAccessError);
  if (!ReadLauncherFolder(s_launcherFolder, sizeof s_launcherFolder)) {
    s_launcherFolder[0] = '\0';
    ReportErrorWithReason(accessError, "CURRENT_EXE");
    return false;
  }
  if (!SetCurrentDirectoryA(s_launcherFolder)) {
    ReportErrorWithReason(accessError, s_launcherFolder);
    return false;
  }
  char namePath[261];
  DWORD length = GetModuleFileNameA(nullptr, namePath, sizeof namePath);
  if (length == 0 || length >= sizeof namePath) {
    ReportErrorWithReason(accessError, "CURRENT_EXE");
    return false;
  }
  LauncherNameFromPath(namePath, s_launcherName, sizeof s_launcherName);
  return true;
}

const char* LauncherFolder() {
  return s_launcherFolder;
}

const char* LauncherName() {
  return s_launcherName;
}

void RecordStoredMainClass(char* stored) {
  s_storedMainClass = stored;
}

const char* StoredMainClass() {
  return s_storedMainClass ? s_storedMainClass : "";
}

void DescrambleMainClass() {
  FormatText(s_mainClassName, sizeof s_mainClassName, "%s", DescrambleSetting(StoredMainClass()));
  for (char* p = s_mainClassName; *p; p++) {
    if (*p == '.') *p = '/';
  }
}

const char* MainClassName() {
  return s_mainClassName;
}

void HoldInstanceMutex(HANDLE mutex) {
  s_instanceMutex = mutex;
}

void CloseInstanceMutex() {
  if (s_instanceMutex) {
    CloseHandle(s_instanceMutex);
    s_instanceMutex = nullptr;
  }
}

bool ChangeWorkingDirectory(bool beforeRuntime) {
  const char* folder = s_startDirectory;
  if (beforeRuntime || !SettingFlag(RestoreStartDirectory)) {
    folder = SettingText(WorkingDirectory);
    if (!*folder) return true;
  }
  if (!SetCurrentDirectoryA(folder)) {
    ReportFileAccessError(folder);
    return false;
  }
  return true;
}

CORVANE_NOT_IN_LAUNCHER void SetStartDirectoryForTesting(const char* folder) {
  FormatText(s_startDirectory, sizeof s_startDirectory, "%s", folder);
}

CORVANE_NOT_IN_LAUNCHER void SetMainClassNameForTesting(const char* name) {
  FormatText(s_mainClassName, sizeof s_mainClassName, "%s", name);
}
