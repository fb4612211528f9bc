// Service installation seen at the service manager's calls, which Wine cannot show
// in full (it keeps only the first dependency, and as root the manager always
// opens): the arguments CreateServiceA is given, and the reports of failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "import_slots.h"
#include "runtime_test_support.h"
#include "service/service.h"
#include "settings/settings.h"

IMPORT_SLOT(OpenSCManagerA, "OpenSCManagerA@12")
IMPORT_SLOT(CreateServiceA, "CreateServiceA@52")
IMPORT_SLOT(CloseServiceHandle, "CloseServiceHandle@4")
IMPORT_SLOT(RegCreateKeyExA, "RegCreateKeyExA@36")
IMPORT_SLOT(GetProcAddress, "GetProcAddress@8")

namespace {

using runtime_test::BoxCatcher;

SC_HANDLE const kFakeManager = reinterpret_cast<SC_HANDLE>(0x1234);
SC_HANDLE const kFakeService = reinterpret_cast<SC_HANDLE>(0x5678);

struct CreateCall {
  int calls;
  std::string name, displayName, commandLine, dependencies;
  DWORD access, type, start, errorControl;
  bool group, tag, account, password, noDependencies;
};
CreateCall g_create;
DWORD g_managerError = 0;  // 0: the fake manager opens
DWORD g_createError = 0;   // 0: the service is created

SC_HANDLE WINAPI FakeOpenManager(LPCSTR, LPCSTR, DWORD) {
  if (g_managerError) {
    SetLastError(g_managerError);
    return nullptr;
  }
  return kFakeManager;
}

SC_HANDLE WINAPI FakeCreateService(SC_HANDLE, LPCSTR name, LPCSTR displayName, DWORD access,
                                   DWORD type, DWORD start, DWORD errorControl, LPCSTR path,
                                   LPCSTR group, LPDWORD tag, LPCSTR dependencies, LPCSTR account,
                                   LPCSTR password) {
  g_create.calls++;
  g_create.name = name;
  g_create.displayName = displayName;
  g_create.access = access;
  g_create.type = type;
  g_create.start = start;
  g_create.errorControl = errorControl;
  g_create.commandLine = path;
  g_create.group = group != nullptr;
  g_create.tag = tag != nullptr;
  g_create.account = account != nullptr;
  g_create.password = password != nullptr;
  g_create.noDependencies = dependencies == nullptr;
  g_create.dependencies.clear();
  // Every byte up to the empty name that ends the list, that name's zero included.
  if (dependencies) {
    const char* p = dependencies;
    while (*p) p += strlen(p) + 1;
    g_create.dependencies.assign(dependencies, static_cast<size_t>(p - dependencies) + 1);
  }
  if (g_createError) {
    SetLastError(g_createError);
    return nullptr;
  }
  return kFakeService;
}

BOOL WINAPI FakeCloseService(SC_HANDLE handle) {
  return handle == kFakeManager || handle == kFakeService;
}

LONG WINAPI RefusedCreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                             PHKEY, LPDWORD) {
  SetLastError(0);  // the registry hands back its code; the last error says nothing
  return ERROR_ACCESS_DENIED;
}

using runtime_test::SystemText;

std::string ModulePath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

class ServiceInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllSettings();
    LoadAllMessages();
    g_create = CreateCall{};
    g_managerError = g_createError = 0;
    realOpen_ = g_import_OpenSCManagerA;
    realCreate_ = g_import_CreateServiceA;
    realClose_ = g_import_CloseServiceHandle;
    SetImportSlot(&g_import_OpenSCManagerA, reinterpret_cast<void*>(&FakeOpenManager));
    SetImportSlot(&g_import_CreateServiceA, reinterpret_cast<void*>(&FakeCreateService));
    SetImportSlot(&g_import_CloseServiceHandle, reinterpret_cast<void*>(&FakeCloseService));
  }
  void TearDown() override {
    SetImportSlot(&g_import_OpenSCManagerA, realOpen_);
    SetImportSlot(&g_import_CreateServiceA, realCreate_);
    SetImportSlot(&g_import_CloseServiceHandle, realClose_);
  }
  void* realOpen_ = nullptr;
  void* realCreate_ = nullptr;
  void* realClose_ = nullptr;
};

TEST_F(ServiceInstall, CreateServiceIsGivenTheEntryAsTheSettingsSay) {
  static const struct {
    const char* name;
    const char* dependencies;
    const char* interactive;
    const char* manualStart;
    std::string expectedList;  // empty: no list at all
    DWORD type, start;
  } kCases[] = {
      {"two dependencies", "A;B", "0", "1", std::string("A\0B\0\0", 5), 0x10, SERVICE_DEMAND_START},
      {"a trailing separator adds nothing", "A;B;", "0", "0", std::string("A\0B\0\0", 5), 0x10,
       SERVICE_AUTO_START},
      {"no dependencies, interactive", "", "1", "1", "", 0x110, SERVICE_DEMAND_START},
  };
  runtime_test::PrivateMachineKey machine("ServiceInstall");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSettingText(ServiceDependencies, c.dependencies);
    SetSettingText(ServiceInteractive, c.interactive);
    SetSettingText(ServiceManualStart, c.manualStart);
    SetSettingText(ServiceNameOnCommandLine, "0");
    BoxCatcher catcher;
    ASSERT_TRUE(InstallService("CorvaneUnitSvc", "")) << catcher.Describe();
    EXPECT_EQ(catcher.boxes().size(), 0u) << catcher.Describe();
    ASSERT_EQ(g_create.calls, 1);
    EXPECT_EQ(g_create.name, "CorvaneUnitSvc");
    EXPECT_EQ(g_create.displayName, "CorvaneUnitSvc");
    EXPECT_EQ(g_create.access, static_cast<DWORD>(SERVICE_ALL_ACCESS));
    EXPECT_EQ(g_create.type, c.type);
    EXPECT_EQ(g_create.start, c.start);
    EXPECT_EQ(g_create.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(g_create.commandLine, "\"" + ModulePath() + "\" -startlauncherinservicemode");
    EXPECT_FALSE(g_create.group || g_create.tag || g_create.account || g_create.password);
    EXPECT_EQ(g_create.noDependencies, c.expectedList.empty());
    EXPECT_EQ(g_create.dependencies, c.expectedList);
    g_create.calls = 0;
  }
}

TEST_F(ServiceInstall, FailuresShowTheSystemsTextOfTheFailingCall) {
  SetSettingText(ServiceDependencies, "");
  static const struct {
    const char* name;
    DWORD managerError, createError;
    bool registryRefused;
    DWORD shown;
    int creates;
  } kCases[] = {
      {"manager cannot be opened", ERROR_ACCESS_DENIED, 0, false, ERROR_ACCESS_DENIED, 0},
      {"service exists", 0, ERROR_SERVICE_EXISTS, false, ERROR_SERVICE_EXISTS, 1},
      {"event-log source key refused", 0, 0, true, ERROR_ACCESS_DENIED, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_managerError = c.managerError;
    g_createError = c.createError;
    g_create.calls = 0;
    void* realKey = g_import_RegCreateKeyExA;
    if (c.registryRefused)
      SetImportSlot(&g_import_RegCreateKeyExA, reinterpret_cast<void*>(&RefusedCreateKey));
    BoxCatcher catcher;
    bool installed = InstallService("CorvaneUnitSvc", "desc");
    SetImportSlot(&g_import_RegCreateKeyExA, realKey);
    EXPECT_FALSE(installed);
    EXPECT_EQ(g_create.calls, c.creates);
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].caption, "Error");
    EXPECT_EQ(catcher.boxes()[0].text, SystemText(c.shown));
  }
}

// ChangeServiceConfig2A as the installation finds it through GetProcAddress: a
// stand-in that records each level with what it was given, and refuses the levels
// a case names. Wine keeps none of it readable, so this is where the contents show.
struct OptionCalls {
  std::vector<std::string> calls;
  DWORD refusedLevel[2] = {0, 0};
  DWORD refusal = 0;
  bool missing = false;  // GetProcAddress finds no ChangeServiceConfig2A
  FARPROC(WINAPI* realGetProcAddress)(HMODULE, LPCSTR) = nullptr;
};
OptionCalls g_options;

BOOL WINAPI FakeChangeConfig2(SC_HANDLE service, DWORD level, LPVOID info) {
  std::string call = "level " + std::to_string(level) + (service == kFakeService ? "" : " (other)");
  if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
    const SERVICE_FAILURE_ACTIONSA* failure = static_cast<SERVICE_FAILURE_ACTIONSA*>(info);
    call += " reset=" + std::to_string(failure->dwResetPeriod) +
            " reboot=" + (failure->lpRebootMsg ? failure->lpRebootMsg : "none") +
            " command=" + (failure->lpCommand ? failure->lpCommand : "none") + " actions=";
    for (DWORD i = 0; i < failure->cActions; ++i) {
      call += (i ? "," : "") + std::to_string(failure->lpsaActions[i].Type) + ":" +
              std::to_string(failure->lpsaActions[i].Delay);
    }
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS_FLAG) {
    call +=
        " flag=" +
        std::to_string(
            static_cast<SERVICE_FAILURE_ACTIONS_FLAG*>(info)->fFailureActionsOnNonCrashFailures);
  } else if (level == SERVICE_CONFIG_DELAYED_AUTO_START_INFO) {
    call += " delayed=" +
            std::to_string(static_cast<SERVICE_DELAYED_AUTO_START_INFO*>(info)->fDelayedAutostart);
  }
  g_options.calls.push_back(call);
  if (level == g_options.refusedLevel[0] || level == g_options.refusedLevel[1]) {
    SetLastError(g_options.refusal);
    return FALSE;
  }
  return TRUE;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  bool byName = reinterpret_cast<UINT_PTR>(name) > 0xFFFF;
  if (byName && strcmp(name, "ChangeServiceConfig2A") == 0) {
    if (g_options.missing) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeChangeConfig2));
  }
  return g_options.realGetProcAddress(module, name);
}

TEST_F(ServiceInstall, RestartOnFailureAndDelayedStartAsTheSettingsSay) {
  const std::string kRestarts =
      "level 2 reset=86400 reboot=none command=none actions=1:10000,1:30000,1:60000";
  const struct {
    const char* name;
    const char* restart;
    const char* delayed;
    const char* manualStart;
    DWORD refusedLevel[2];
    DWORD refusal;
    bool missing;
    bool installed;
    std::vector<std::string> calls;
    DWORD shown;  // the system's text in the one box, 0: no box
  } kCases[] = {
      {"neither", "0", "0", "0", {0, 0}, 0, false, true, {}, 0},
      {"restart on failure",
       "1",
       "0",
       "1",
       {0, 0},
       0,
       false,
       true,
       {kRestarts, "level 4 flag=1"},
       0},
      {"delayed automatic start", "0", "1", "0", {0, 0}, 0, false, true, {"level 3 delayed=1"}, 0},
      {"a demand start is not delayed", "0", "1", "1", {0, 0}, 0, false, true, {}, 0},
      {"both",
       "1",
       "1",
       "0",
       {0, 0},
       0,
       false,
       true,
       {kRestarts, "level 4 flag=1", "level 3 delayed=1"},
       0},
      {"a system before Vista refuses the flag and the delay",
       "1",
       "1",
       "0",
       {4, 3},
       ERROR_INVALID_LEVEL,
       false,
       true,
       {kRestarts, "level 4 flag=1", "level 3 delayed=1"},
       0},
      {"refused failure actions fail the installation",
       "1",
       "1",
       "0",
       {2, 0},
       ERROR_ACCESS_DENIED,
       false,
       false,
       {kRestarts},
       ERROR_ACCESS_DENIED},
      {"a system without ChangeServiceConfig2A", "1", "1", "0", {0, 0}, 0, true, true, {}, 0},
  };
  runtime_test::PrivateMachineKey machine("ServiceOptions");
  g_options.realGetProcAddress =
      reinterpret_cast<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(g_import_GetProcAddress);
  SetImportSlot(&g_import_GetProcAddress, reinterpret_cast<void*>(&FakeGetProcAddress));
  SetSettingText(ServiceDependencies, "");
  SetSettingText(ServiceNameOnCommandLine, "0");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSettingText(ServiceRestartOnFailure, c.restart);
    SetSettingText(ServiceDelayedStart, c.delayed);
    SetSettingText(ServiceManualStart, c.manualStart);
    g_options.calls.clear();
    g_options.refusedLevel[0] = c.refusedLevel[0];
    g_options.refusedLevel[1] = c.refusedLevel[1];
    g_options.refusal = c.refusal;
    g_options.missing = c.missing;
    BoxCatcher catcher;
    EXPECT_EQ(InstallService("CorvaneUnitSvc", ""), c.installed) << catcher.Describe();
    std::string calls, expected;
    for (const std::string& call : g_options.calls) calls += "\n  " + call;
    for (const std::string& call : c.calls) expected += "\n  " + call;
    EXPECT_EQ(calls, expected);
    if (c.shown) {
      ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
      EXPECT_EQ(catcher.boxes()[0].text, SystemText(c.shown));
    } else {
      EXPECT_EQ(catcher.boxes().size(), 0u) << catcher.Describe();
    }
  }
  SetImportSlot(&g_import_GetProcAddress, reinterpret_cast<void*>(g_options.realGetProcAddress));
}

}  // namespace
