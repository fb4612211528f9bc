// The launch sequence: WinMain decides the mode (cleanup, service install, removal
// or run, second instance, normal start) and carries it to its end. Every failure
// has been reported where it happened; this file only picks the exit status.
#include <windows.h>

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "base/system_functions.h"
#include "base/text.h"
#include "console/console.h"
#include "launch/second_instance.h"
#include "report/report.h"
#include "runtime/runtime.h"
#include "service/service.h"
#include "settings/expand.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

static ArgumentList s_arguments;               // the command line, element 0 reserved and empty
static const char* s_firstArgument = nullptr;  // element 1, or none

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

// Element index of the command line, when the count reaches it.
static const char* ArgumentAt(int index) {
  return s_arguments.count > index ? s_arguments.items[index] : nullptr;
}

// Name, description and start type after a service switch replace the settings.
static void TakeServiceSettingsFromCommandLine(bool withDescriptionAndStartType) {
  if (!SettingFlag(ServiceNameOnCommandLine)) return;
  if (ArgumentAt(2)) SetSettingText(ServiceName, ArgumentAt(2));
  if (!withDescriptionAndStartType) return;
  if (ArgumentAt(3)) SetSettingText(ServiceDescription, ArgumentAt(3));
  if (ArgumentAt(4)) SetSettingText(ServiceManualStart, atoi(ArgumentAt(4)) == 0 ? "1" : "0");
}

// An installation or removal that did not happen ends with this status, so that a
// script can tell; its report has said why.
enum { kServiceStepFailed = 1 };

static int RunInstallStep() {
  TakeServiceSettingsFromCommandLine(true);
  const char* name = SettingText(ServiceName);
  int installed = IsServiceInstalled(name);
  if (installed < 0) {
    ReportSystemError();
  } else if (installed > 0) {
    ReportMessageError(kMessageServiceAlreadyInstalled, name);
  } else if (InstallService(name, SettingText(ServiceDescription))) {
    ReportInformation(MessageText(kMessageServiceInstalled), name);
    return 0;
  }
  return kServiceStepFailed;
}

static int RunUninstallStep() {
  TakeServiceSettingsFromCommandLine(false);
  const char* name = SettingText(ServiceName);
  if (!RemoveService(name)) return kServiceStepFailed;
  ReportInformation(MessageText(kMessageServiceUninstalled), name);
  return 0;
}

// Entered before the archives are extracted, so that a failure there is an
// event-log entry and never a box that nobody can answer.
static void EnterServiceRun() {
  TakeServiceSettingsFromCommandLine(true);
  EnterServiceMode();
  // The launcher's own entry point never sets the C library's application type, so
  // the library would show its own messages (abort's among them) in a box that
  // nobody can answer in a service; they go to the standard error instead, which
  // a service does not have.
  _set_error_mode(_OUT_TO_STDERR);
}

static void RunServiceStep() {
  SetProcessEndHandler(HandOverServiceStop);
  SERVICE_TABLE_ENTRYA table[2] = {{const_cast<char*>(SettingText(ServiceName)), ServiceMain},
                                   {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    ReportInternalError("000003");
    return;
  }
  AwaitProcessEndByHook();
}

static bool FirstArgumentIs(SettingId switchSetting) {
  return s_firstArgument && strcmp(s_firstArgument, SettingText(switchSetting)) == 0;
}

// The step's exit status when a service switch was given and its step ran, else -1.
static int RunServiceSwitch() {
  if (FirstArgumentIs(InstallSwitch)) return RunInstallStep();
  if (FirstArgumentIs(UninstallSwitch)) return RunUninstallStep();
  if (!FirstArgumentIs(ServiceSwitch)) return -1;
  RunServiceStep();
  return 0;
}

static int RunSecondInstance(HANDLE opened) {
  CloseHandle(opened);
  if (!SettingFlag(SecondInstanceRun)) {
    ReportError(MessageText(kMessageAlreadyRunning));
    return 0;
  }
  if (!StartJavaRuntime()) return -1;
  char text[4096];
  // Cut at a whole argument when it would not fit; the arguments that fit are kept
  // and the start goes on.
  JoinSecondInstanceText(SettingText(SecondInstanceArguments), s_arguments.count, s_arguments.items,
                         text, sizeof text);
  ArgumentList arguments = SplitArguments(text, false);
  if (RunApplication(arguments.count, arguments.items, true)) ShutdownRuntime();
  return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  RestrictLibrarySearch();
  RecordLauncherInstance(instance);
  SetReportModule(instance);
  RecordOutputMode(instance);
  SetRuntimeHomeQuery(RuntimeHome);
  RecordStoredMainClass(LoadSetting(MainClass));
  LoadOneMessage(kMessageFileAccessError);

  ReplaceSetting(ExtractLocation, LoadSetting(ExtractLocation));
  ComputeExtractionFolder();

  InitCommonControls();
  AllowForegroundForSelf();

  s_arguments = SplitArguments(commandLine, true);
  if (s_arguments.count == 3 && strcmp(s_arguments.items[1], kCleanupSwitch) == 0) {
    RemoveExtractedFiles(s_arguments.items[2]);
    return 0;
  }
  s_firstArgument = ArgumentAt(1);

  if (!RecordStartDirectory()) return 0;
  if (!EnterLauncherFolder()) return 0;
  DescrambleMainClass();

  LoadAllSettings();
  RecordSettingsFileName();
  ApplyProcessPriority();
  LoadAllMessages();
  ReadSettingsFile();

  bool hasService = *SettingText(ServiceName) != '\0';
  // The switches are compared in this order: install, uninstall, service.
  bool installOrRemove = FirstArgumentIs(InstallSwitch) || FirstArgumentIs(UninstallSwitch);
  if (hasService && !installOrRemove && FirstArgumentIs(ServiceSwitch)) EnterServiceRun();
  if (!installOrRemove) ExtractArchives();

  if (hasService) {
    int status = RunServiceSwitch();
    if (status >= 0) return status;
    if (SettingFlag(ServiceOnly)) {
      ReportInformation(MessageText(kMessageServiceOnly));
      return 0;
    }
  }

  if (!SettingFlag(AllowMultipleInstances)) {
    HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, InstanceMutexName());
    if (opened) return RunSecondInstance(opened);
    // Another launcher may have created the mutex since the open failed: then it is
    // the first instance and this one the second.
    HANDLE created = CreateMutexA(nullptr, TRUE, InstanceMutexName());
    if (created && GetLastError() == ERROR_ALREADY_EXISTS) return RunSecondInstance(created);
    HoldInstanceMutex(created);
  }

  // A console launcher shows no splash screen: its application has no window to end it.
  if (!ConsoleOutput() && (SettingFlag(SplashWaitForWindow) || SettingNumber(SplashTimeout) != 0)) {
    StartSplashScreen();
    // The wait would leave this thread idle while the splash thread makes its window.
    LookUpSpecialFolders();
    WaitForSplashWindow();
  }

  if (!StartJavaRuntime()) return -1;
  bool ran = RunApplication(s_arguments.count - 1, s_arguments.items + 1, false);
  if (ran) ShutdownRuntime();
  CloseInstanceMutex();
  return ran ? 0 : -1;
}
