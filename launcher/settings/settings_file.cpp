// The settings file beside the launcher: an INI file whose "Application
// Configuration" section replaces a few built-in settings. Its name is SettingsFile
// with %APPNAME% replaced; a relative name is taken in the launcher folder (the
// current directory when it is read), an absolute one as it stands, for the
// existence test and the INI reader alike.
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "base/code_placement.h"
#include "base/format.h"
#include "base/text.h"
#include "settings/expand.h"
#include "settings/expand_rules.h"
#include "settings/launch_state.h"
#include "settings/settings.h"
#include "settings/settings_testing.h"

static char* s_fileName = nullptr;  // SettingsFile with %APPNAME% replaced; empty: no settings file
static char* s_mutexName = nullptr;  // AppMutex of the settings file; none: the main class name
static bool s_showConsole = false;   // ShowConsole key of the settings file

enum { kValueSize = 4096 };
static const char kSection[] = "Application Configuration";

char* ExpandAppName(const char* text) {
  return ReplaceAppName(text, LauncherName());
}

void RecordSettingsFileName() {
  free(s_fileName);
  s_fileName = ExpandAppName(SettingText(SettingsFile));
}

static bool IsAbsolutePath(const char* path) {
  return path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':');
}

// The expanded value of key, or none when the key is missing or empty.
static char* ReadValue(const char* path, const char* key) {
  char value[kValueSize];
  if (GetPrivateProfileStringA(kSection, key, "", value, sizeof value, path) == 0) return nullptr;
  return ExpandVariables(value);
}

enum KeyEffect {
  kReplace,       // the setting becomes the value
  kAppendOption,  // JvmOptions, a blank, the value
  kMutexName,     // the single-instance mutex name
  kLogFile,       // the file setting becomes the value, its redirect setting 1
  kFileFlag,      // the setting is true exactly when the value is "1"
  kConsole,       // "0" or "1" set ShowConsole; shown, no redirection
};

struct SettingsKey {
  const char* key;
  KeyEffect effect;
  SettingId setting;
  SettingId redirect;  // kLogFile only
};

// In the order the keys are read: JvmOptionsAppend after JvmOptions, and
// ShowConsole last, over the redirection that the log files switched on.
static const SettingsKey kKeys[] = {
    {"JvmVersion", kReplace, JvmVersion, JvmVersion},
    {"JvmPath", kReplace, JvmPath, JvmPath},
    {"JvmOptions", kReplace, JvmOptions, JvmOptions},
    {"JvmOptionsAppend", kAppendOption, JvmOptions, JvmOptions},
    {"AppOptions", kReplace, AppOptions, AppOptions},
    {"AppMutex", kMutexName, AppOptions, AppOptions},
    {"StaticOptions", kReplace, StaticOptions, StaticOptions},
    {"StdOutFile", kLogFile, StdOutFile, StdOutRedirect},
    {"StdErrFile", kLogFile, StdErrFile, StdErrRedirect},
    {"StdOutFileAppend", kFileFlag, StdOutFileAppend, StdOutFileAppend},
    {"StdErrFileAppend", kFileFlag, StdErrFileAppend, StdErrFileAppend},
    {"ShowConsole", kConsole, StdOutRedirect, StdErrRedirect},
};

static void ApplyKey(const char* path, const SettingsKey& key) {
  char* value = ReadValue(path, key.key);
  if (!value) return;
  switch (key.effect) {
    case kReplace:
      ReplaceSetting(key.setting, value);
      return;
    case kAppendOption: {
      GrowableText options = {nullptr, 0, 0};
      AppendText(&options, SettingText(JvmOptions));
      AppendText(&options, " ");
      AppendText(&options, value);
      ReplaceSetting(JvmOptions, TakeText(&options));
      break;
    }
    case kMutexName:
      free(s_mutexName);
      s_mutexName = value;
      return;
    case kLogFile:
      ReplaceSetting(key.setting, value);
      SetSettingText(key.redirect, "1");
      return;
    case kFileFlag:
      SetSettingText(key.setting, strcmp(value, "1") == 0 ? "1" : "0");
      break;
    case kConsole:
      if (strcmp(value, "0") == 0) s_showConsole = false;
      if (strcmp(value, "1") == 0) s_showConsole = true;
      if (s_showConsole) {
        SetSettingText(StdOutRedirect, "0");
        SetSettingText(StdErrRedirect, "0");
      }
      break;
  }
  free(value);
}

void ReadSettingsFile() {
  if (!s_fileName || !*s_fileName) return;
  HANDLE file = CreateFileA(s_fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  CloseHandle(file);
  char path[kValueSize];
  if (IsAbsolutePath(s_fileName)) {
    if (FormatText(path, sizeof path, "%s", s_fileName) < 0) return;
  } else {
    char folder[261];
    if (!ReadCurrentDirectory(folder, sizeof folder)) return;
    if (FormatText(path, sizeof path, "%s\\%s", folder, s_fileName) < 0) return;
  }
  for (const SettingsKey& key : kKeys) ApplyKey(path, key);
}

const char* InstanceMutexName() {
  return s_mutexName ? s_mutexName : MainClassName();
}

bool ShowConsole() {
  return s_showConsole;
}

CORVANE_NOT_IN_LAUNCHER void SetShowConsoleForTesting(bool show) {
  s_showConsole = show;
}

CORVANE_NOT_IN_LAUNCHER void SetSettingsFileNameForTesting(const char* name) {
  free(s_fileName);
  s_fileName = CopyText(name);
}

CORVANE_NOT_IN_LAUNCHER void ResetSettingsFileResultsForTesting() {
  free(s_mutexName);
  s_mutexName = nullptr;
  s_showConsole = false;
}
