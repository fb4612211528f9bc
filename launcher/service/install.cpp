// Service installation and removal: the service entry with its command line, the
// event-log source key and the description. The command line and the key paths
// are built whole before anything is created; one that would not fit its buffer
// refuses the installation. Registry failures leave the registry's own error code
// as the last error, so that the report names the failure that happened.
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "base/system_functions.h"
#include "report/report.h"
#include "service/service.h"
#include "service/service_rules.h"
#include "settings/settings.h"

static const char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
static const char kEventSourcesKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

static bool CreateRegistryKey(HKEY root, const char* path) {
  HKEY key;
  LONG status = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return false;
  }
  RegCloseKey(key);
  return true;
}

static bool WriteRegistryValue(HKEY root, const char* path, const char* value, DWORD type,
                               const void* data, DWORD size) {
  HKEY key;
  LONG status = RegOpenKeyExA(root, path, 0, KEY_WRITE, &key);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return false;
  }
  return true;
}

// The text is stored with its terminating zero counted.
static bool WriteRegistryText(HKEY root, const char* path, const char* value, const char* text) {
  return WriteRegistryValue(root, path, value, REG_EXPAND_SZ, text,
                            static_cast<DWORD>(strlen(text) + 1));
}

static bool WriteRegistryNumber(HKEY root, const char* path, const char* value, DWORD number) {
  return WriteRegistryValue(root, path, value, REG_DWORD, &number, sizeof number);
}

int IsServiceInstalled(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (!manager) return -1;
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_CONFIG);
  if (service) {
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 1;
  }
  DWORD error = GetLastError();
  CloseServiceHandle(manager);
  SetLastError(error);
  return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
}

// Everything installation builds from the settings, checked before anything exists.
struct InstallTexts {
  char launcherPath[kServiceTextSize];
  char commandLine[kServiceTextSize];
  char eventSourceKey[kServiceTextSize];
  char serviceKey[kServiceTextSize];
};

static bool BuildInstallTexts(const char* name, const char* description, InstallTexts* texts) {
  DWORD length = GetModuleFileNameA(nullptr, texts->launcherPath, sizeof texts->launcherPath);
  if (length == 0 || length >= sizeof texts->launcherPath) {
    ReportFileAccessError("CURRENT_EXE");
    return false;
  }
  CommandLineResult built = BuildServiceCommandLine(
      {texts->launcherPath, SettingText(ServiceSwitch), SettingFlag(ServiceNameOnCommandLine), name,
       description, SettingFlag(ServiceManualStart)},
      texts->commandLine, sizeof texts->commandLine);
  if (built == kCommandLineTooLong) {
    ReportError(
        "The service %s is not installed: its command line would be longer than %d "
        "characters.",
        name, kServiceTextSize - 1);
    return false;
  }
  if (built == kCommandLineUnsafe) {
    ReportError(
        "The service %s is not installed: a name or description on its command line "
        "may not hold a double quote or end in a backslash.",
        name);
    return false;
  }
  if (!BuildServiceKeyPath(texts->eventSourceKey, sizeof texts->eventSourceKey, kEventSourcesKey,
                           name) ||
      !BuildServiceKeyPath(texts->serviceKey, sizeof texts->serviceKey, kServicesKey, name)) {
    ReportError(
        "The service %s is not installed: its registry key path would be longer than %d "
        "characters.",
        name, kServiceTextSize - 1);
    return false;
  }
  return true;
}

// Delays of the restarts after the first, second and every later failure, and the
// time without a failure after which the count starts again.
enum { kFirstRestartMs = 10000, kSecondRestartMs = 30000, kLaterRestartMs = 60000 };
enum { kFailureCountResetSeconds = 24 * 60 * 60 };

// Restart on failure and delayed start, as the settings ask; on a system without
// ChangeServiceConfig2A the service is installed without them. The restarts follow
// a stop reported with an error as well as a crash, and a delay only means something
// for an automatic start: both are refinements that systems before Vista do not
// know (they refuse the level), so their refusal is not a failure.
static bool WriteServiceOptions(SC_HANDLE service, bool automaticStart) {
  bool restart = SettingFlag(ServiceRestartOnFailure);
  bool delayed = SettingFlag(ServiceDelayedStart) && automaticStart;
  if (!restart && !delayed) return true;
  ChangeServiceConfig2Function change = FindChangeServiceConfig2();
  if (!change) return true;
  if (restart) {
    // Set field by field: an initialized array would be a copy kept in the i686
    // launcher's data section.
    SC_ACTION actions[3];
    actions[0].Delay = kFirstRestartMs;
    actions[1].Delay = kSecondRestartMs;
    actions[2].Delay = kLaterRestartMs;
    for (SC_ACTION& action : actions) action.Type = SC_ACTION_RESTART;
    SERVICE_FAILURE_ACTIONSA failure = {};
    failure.dwResetPeriod = kFailureCountResetSeconds;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    if (!change(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
      ReportSystemError();
      return false;
    }
    SERVICE_FAILURE_ACTIONS_FLAG onErrors = {TRUE};
    change(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrors);
  }
  SERVICE_DELAYED_AUTO_START_INFO delay = {TRUE};
  if (delayed) change(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delay);
  return true;
}

static bool CreateServiceEntry(const char* name, const char* commandLine) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (!manager) {
    ReportSystemError();
    return false;
  }
  char* dependencies = BuildDependencyList(SettingText(ServiceDependencies));
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  if (SettingFlag(ServiceInteractive)) type |= SERVICE_INTERACTIVE_PROCESS;
  DWORD start = SettingFlag(ServiceManualStart) ? SERVICE_DEMAND_START : SERVICE_AUTO_START;
  SC_HANDLE service =
      CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, type, start, SERVICE_ERROR_NORMAL,
                     commandLine, nullptr, nullptr, dependencies, nullptr, nullptr);
  if (!service) ReportSystemError();
  free(dependencies);
  bool written = service && WriteServiceOptions(service, start == SERVICE_AUTO_START);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return written;
}

// A failure after the service entry exists leaves the entry in place; only the
// system's text is shown.
bool InstallService(const char* name, const char* description) {
  InstallTexts texts;
  if (!BuildInstallTexts(name, description, &texts)) return false;
  if (!CreateServiceEntry(name, texts.commandLine)) return false;
  if (!CreateRegistryKey(HKEY_LOCAL_MACHINE, texts.eventSourceKey) ||
      !WriteRegistryText(HKEY_LOCAL_MACHINE, texts.eventSourceKey, "EventMessageFile",
                         texts.launcherPath) ||
      !WriteRegistryNumber(HKEY_LOCAL_MACHINE, texts.eventSourceKey, "TypesSupported", 7)) {
    ReportSystemError();
    return false;
  }
  if (!description || !*description) return true;
  if (!WriteRegistryText(HKEY_LOCAL_MACHINE, texts.serviceKey, "Description", description)) {
    ReportSystemError();
    return false;
  }
  return true;
}

// The entry is only marked for deletion; the event-log source key stays.
bool RemoveService(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? OpenServiceA(manager, name, DELETE) : nullptr;
  bool removed = service && DeleteService(service);
  if (!removed) ReportSystemError();
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return removed;
}
