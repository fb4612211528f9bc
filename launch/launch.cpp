// The launch sequence: WinMain decides the mode (cleanup, service install, removal
// or run, second instance, normal start) and carries it to its end. Every failure
// has been reported where it happened; this file only picks the exit status.
#include <windows.h>

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "console/console.h"
#include "launch/format.h"
#include "launch/launch_state.h"
#include "launch/settings.h"
#include "launch/system_functions.h"
#include "launch/text.h"
#include "report/report.h"
#include "runtime/runtime.h"
#include "service/service.h"

LaunchState g_launch;

static const char kCleanupSwitch[] = "-cvremovetemporaryjarfiles";

static void ApplyProcessPriority() {
  static const DWORD kClasses[6] = {REALTIME_PRIORITY_CLASS,     HIGH_PRIORITY_CLASS,
                                    ABOVE_NORMAL_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS,
                                    BELOW_NORMAL_PRIORITY_CLASS, IDLE_PRIORITY_CLASS};
  int value = SettingNumber(ProcessPriority);
  if (value >= 0 && value <= 5) SetPriorityClass(GetCurrentProcess(), kClasses[value]);
}

static void AllowForegroundForSelf() {
  AllowSetForegroundWindowFunction allow = FindAllowSetForegroundWindow();
  if (allow) allow(GetCurrentProcessId());
}

bool ChangeWorkingDirectory(bool beforeRuntime) {
  if (beforeRuntime || !SettingFlag(RestoreStartDirectory)) {
    const char* folder = SettingText(WorkingDirectory);
    if (!*folder) return true;
    if (!SetCurrentDirectoryA(folder)) {
      ReportErrorWithReason(MessageText(kMessageFileAccessError), folder);
      return false;
    }
    return true;
  }
  if (!SetCurrentDirectoryA(g_launch.startDirectory)) {
    ReportErrorWithReason(MessageText(kMessageFileAccessError), g_launch.startDirectory);
    return false;
  }
  return true;
}

void CloseInstanceMutex() {
  if (g_launch.instanceMutex) {
    CloseHandle(g_launch.instanceMutex);
    g_launch.instanceMutex = nullptr;
  }
}

// Element index of the command line, when the count reaches it.
static const char* ArgumentAt(int index) {
  return g_launch.arguments.count > index ? g_launch.arguments.items[index] : nullptr;
}

// Name, description and start type after a service switch replace the settings.
static void TakeServiceSettingsFromCommandLine(bool withDescriptionAndStartType) {
  if (!SettingFlag(ServiceNameOnCommandLine)) return;
  if (ArgumentAt(2)) SetSettingText(ServiceName, ArgumentAt(2));
  if (!withDescriptionAndStartType) return;
  if (ArgumentAt(3)) SetSettingText(ServiceDescription, ArgumentAt(3));
  if (ArgumentAt(4)) SetSettingText(ServiceManualStart, atoi(ArgumentAt(4)) == 0 ? "1" : "0");
}

static void RunInstallStep() {
  TakeServiceSettingsFromCommandLine(true);
  const char* name = SettingText(ServiceName);
  int installed = IsServiceInstalled(name);
  if (installed < 0) {
    ReportSystemError();
  } else if (installed > 0) {
    ReportError(MessageText(kMessageServiceAlreadyInstalled), name);
  } else if (InstallService(name, SettingText(ServiceDescription)) == 0) {
    ReportInformation(MessageText(kMessageServiceInstalled), name);
  }
}

static void RunUninstallStep() {
  TakeServiceSettingsFromCommandLine(false);
  const char* name = SettingText(ServiceName);
  if (RemoveService(name) == 0) ReportInformation(MessageText(kMessageServiceUninstalled), name);
}

static void RunServiceStep() {
  TakeServiceSettingsFromCommandLine(true);
  EnterServiceMode();
  SERVICE_TABLE_ENTRYA table[2] = {{const_cast<char*>(SettingText(ServiceName)), ServiceMain},
                                   {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) ReportErrorWithReason("Internal error RC000003");
}

// Returns true when a service switch was given and its step ran.
static bool RunServiceSwitch() {
  const char* first = g_launch.firstArgument;
  if (!first) return false;
  if (strcmp(first, SettingText(InstallSwitch)) == 0)
    RunInstallStep();
  else if (strcmp(first, SettingText(UninstallSwitch)) == 0)
    RunUninstallStep();
  else if (strcmp(first, SettingText(ServiceSwitch)) == 0)
    RunServiceStep();
  else
    return false;
  return true;
}

// The joined second-instance text is cut at a whole argument when it would not
// fit its 4096-byte buffer; the arguments that fit are kept and the start goes on.
static void JoinSecondInstanceText(char* text, size_t size) {
  FormatText(text, size, "%s", SettingText(SecondInstanceArguments));
  for (int i = 1; i < g_launch.arguments.count; i++) {
    size_t used = strlen(text);
    size_t piece = strlen(g_launch.arguments.items[i]);
    if (used + 1 + piece >= size) break;
    text[used] = ' ';
    memcpy(text + used + 1, g_launch.arguments.items[i], piece + 1);
  }
}

static int RunSecondInstance(HANDLE opened) {
  CloseHandle(opened);
  if (!SettingFlag(SecondInstanceRun)) {
    ReportError(MessageText(kMessageAlreadyRunning));
    return 0;
  }
  if (!StartJavaRuntime()) return -1;
  char text[4096];
  JoinSecondInstanceText(text, sizeof text);
  ArgumentList arguments = SplitArguments(text, false);
  if (RunApplication(arguments.count, arguments.items, true)) ShutdownRuntime();
  return 0;
}

// Waits for the splash window, but not for a splash that can never appear: the
// wait ends when the splash thread has ended without creating its window.
static void WaitForSplashWindow() {
  StartSplashScreen();
  while (!g_console.splashWindow && !SplashThreadEnded()) Sleep(100);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  g_launch.outputMode = 1;
  g_launch.instance = instance;
  SetReportModule(instance);
  g_launch.storedMainClass = LoadSetting(MainClass);
  g_settings.messages[kMessageFileAccessError] = LoadMessage(kMessageFileAccessError);
  const char* accessError = MessageText(kMessageFileAccessError);

  ReplaceSetting(ExtractLocation, LoadSetting(ExtractLocation));
  ComputeExtractionFolder();

  InitCommonControls();
  AllowForegroundForSelf();

  g_launch.arguments = SplitArguments(commandLine, true);
  if (g_launch.arguments.count == 3 && strcmp(g_launch.arguments.items[1], kCleanupSwitch) == 0) {
    RemoveExtractedFiles(g_launch.arguments.items[2]);
    return 0;
  }
  g_launch.firstArgument = ArgumentAt(1);

  if (!GetCurrentDirectoryA(sizeof g_launch.startDirectory, g_launch.startDirectory)) {
    ReportErrorWithReason(accessError, "CURRENT_DIR");
    return 0;
  }
  // A path cut to the buffer would name another folder: it counts as not obtained.
  char modulePath[260];
  DWORD pathLength = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  if (pathLength == 0 || pathLength >= sizeof modulePath) {
    ReportErrorWithReason(accessError, "CURRENT_EXE");
    return 0;
  }
  char* lastBackslash = strrchr(modulePath, '\\');
  if (lastBackslash) *lastBackslash = '\0';
  FormatText(g_launch.launcherFolder, sizeof g_launch.launcherFolder, "%s", modulePath);
  if (!SetCurrentDirectoryA(g_launch.launcherFolder)) {
    ReportErrorWithReason(accessError, g_launch.launcherFolder);
    return 0;
  }

  char namePath[261];
  GetModuleFileNameA(nullptr, namePath, sizeof namePath);
  LauncherNameFromPath(namePath, g_launch.launcherName, sizeof g_launch.launcherName);

  FormatText(g_launch.mainClassName, sizeof g_launch.mainClassName, "%s",
             DescrambleSetting(g_launch.storedMainClass));

  LoadAllSettings();
  g_launch.settingsFileName = ExpandAppName(SettingText(SettingsFile));
  ApplyProcessPriority();
  for (char* p = g_launch.mainClassName; *p; p++) {
    if (*p == '.') *p = '/';
  }
  LoadAllMessages();
  g_launch.mutexName = CopyText(g_launch.mainClassName);
  ReadSettingsFile();

  const char* first = g_launch.firstArgument;
  bool installOrRemove = first && (strcmp(first, SettingText(InstallSwitch)) == 0 ||
                                   strcmp(first, SettingText(UninstallSwitch)) == 0);
  if (!installOrRemove) ExtractArchives();

  if (*SettingText(ServiceName)) {
    if (RunServiceSwitch()) return 0;
    if (SettingFlag(ServiceOnly)) {
      ReportInformation(MessageText(kMessageServiceOnly));
      return 0;
    }
  }

  if (!SettingFlag(AllowMultipleInstances)) {
    HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, g_launch.mutexName);
    if (opened) return RunSecondInstance(opened);
    g_launch.instanceMutex = CreateMutexA(nullptr, TRUE, g_launch.mutexName);
  }

  if (SettingFlag(SplashWaitForWindow) || SettingNumber(SplashTimeout) != 0) WaitForSplashWindow();

  if (!StartJavaRuntime()) return -1;
  bool ran = RunApplication(g_launch.arguments.count - 1, g_launch.arguments.items + 1, false);
  if (ran) ShutdownRuntime();
  CloseInstanceMutex();
  return ran ? 0 : -1;
}
