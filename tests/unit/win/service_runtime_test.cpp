// ServiceMain and its control handler seen at the system calls, in process: the
// service manager's and the event log's calls are stand-ins that record what they
// are given, in order. This shows what Wine cannot: the order of the first report
// and the running state, the exact status records, the roads where an event or a
// thread cannot be created, and a shutdown control (which the manager refuses to
// send from outside).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "import_slots.h"
#include "report/report.h"
#include "report/report_testing.h"
#include "runtime_test_support.h"
#include "service/service.h"
#include "service/service_testing.h"
#include "settings/settings.h"

IMPORT_SLOT(RegisterEventSourceA, "RegisterEventSourceA@8")
IMPORT_SLOT(DeregisterEventSource, "DeregisterEventSource@4")
IMPORT_SLOT(ReportEventA, "ReportEventA@36")
IMPORT_SLOT(RegisterServiceCtrlHandlerA, "RegisterServiceCtrlHandlerA@8")
IMPORT_SLOT(SetServiceStatus, "SetServiceStatus@8")
IMPORT_SLOT(CreateThread, "CreateThread@24")
IMPORT_SLOT(CreateEventA, "CreateEventA@16")

namespace {

HANDLE const kFakeSource = reinterpret_cast<HANDLE>(0x4242);
SERVICE_STATUS_HANDLE const kFakeStatusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(0x777);

typedef HANDLE(WINAPI* CreateThreadFunction)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                             LPVOID, DWORD, LPDWORD);
typedef HANDLE(WINAPI* CreateEventFunction)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);

// What the stand-ins record and how they behave; reset by each test.
struct Calls {
  CRITICAL_SECTION lock;
  std::vector<std::string> log;
  LPHANDLER_FUNCTION handler = nullptr;
  CreateThreadFunction realCreateThread = nullptr;
  CreateEventFunction realCreateEvent = nullptr;
  bool sourceFails = false;
  bool eventFails = false;
  int threadFailsAt = 0;     // the n-th CreateThread fails (0: none)
  bool holdThreads = false;  // record the procedures instead of running them
  int threads = 0;
  HANDLE statusReported = nullptr;   // set at every SetServiceStatus
  HANDLE threadRequested = nullptr;  // set at every CreateThread
};
Calls g;

void Log(const std::string& entry) {
  EnterCriticalSection(&g.lock);
  g.log.push_back(entry);
  LeaveCriticalSection(&g.lock);
}

std::vector<std::string> LogSoFar() {
  EnterCriticalSection(&g.lock);
  std::vector<std::string> copy = g.log;
  LeaveCriticalSection(&g.lock);
  return copy;
}

HANDLE WINAPI FakeRegisterSource(LPCSTR server, LPCSTR name) {
  Log(std::string("register ") + (server ? server : "local") + " " + name);
  if (g.sourceFails) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return kFakeSource;
}

BOOL WINAPI FakeDeregisterSource(HANDLE source) {
  Log(source == kFakeSource ? "deregister" : "deregister other");
  return TRUE;
}

BOOL WINAPI FakeReportEvent(HANDLE source, WORD type, WORD category, DWORD id, PSID sid, WORD count,
                            DWORD size, LPCSTR* strings, LPVOID data) {
  char head[160];
  snprintf(head, sizeof head,
           "event%s type=%u category=%u id=%#lx sid=%d count=%u size=%lu data=%d",
           source == kFakeSource ? "" : " (other source)", type, category,
           static_cast<unsigned long>(id), sid != nullptr, count, static_cast<unsigned long>(size),
           data != nullptr);
  Log(std::string(head) + " text=" + (count == 1 ? strings[0] : "?"));
  return TRUE;
}

SERVICE_STATUS_HANDLE WINAPI FakeRegisterHandler(LPCSTR name, LPHANDLER_FUNCTION handler) {
  Log(std::string("handler ") + name);
  g.handler = handler;
  return kFakeStatusHandle;
}

std::string Describe(const SERVICE_STATUS& s) {
  char text[200];
  snprintf(text, sizeof text,
           "status type=%#lx state=%lu controls=%lu win32=%lu specific=%lu "
           "checkpoint=%lu hint=%lu",
           s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
           s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint);
  return text;
}

BOOL WINAPI FakeSetStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  Log(handle == kFakeStatusHandle ? Describe(*status) : "status on another handle");
  SetEvent(g.statusReported);
  return TRUE;
}

DWORD WINAPI DoNothing(void*) {
  return 0;
}

HANDLE WINAPI FakeCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                               LPTHREAD_START_ROUTINE procedure, LPVOID parameter, DWORD flags,
                               LPDWORD id) {
  int call = ++g.threads;
  Log("thread " + std::to_string(call));
  SetEvent(g.threadRequested);
  if (call == g.threadFailsAt) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return g.realCreateThread(security, stack, g.holdThreads ? DoNothing : procedure, parameter,
                            flags, id);
}

HANDLE WINAPI FakeCreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial,
                              LPCSTR name) {
  if (g.eventFails) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  return g.realCreateEvent(security, manual, initial, name);
}

using runtime_test::SystemText;

std::string Join(const std::vector<std::string>& entries) {
  std::string all;
  for (const std::string& entry : entries) all += "\n  " + entry;
  return all;
}

const char kName[] = "CorvaneUnitService";
const std::string kInformation =
    "event type=4 category=0 id=0x4fff0001 sid=0 count=1 size=0 data=0 text=";
const std::string kError =
    "event type=1 category=0 id=0xcfff0002 sid=0 count=1 size=0 data=0 text=";
const std::string kRunning =
    "status type=0x10 state=4 controls=5 win32=0 specific=0 checkpoint=0 hint=0";
const std::string kStopPending =
    "status type=0x10 state=3 controls=5 win32=0 specific=0 checkpoint=0 hint=40000";
const std::string kStoppedFailed =
    "status type=0x10 state=1 controls=5 win32=1066 specific=1013 checkpoint=0 hint=0";
const std::string kStartPending =
    "status type=0x10 state=2 controls=5 win32=0 specific=0 checkpoint=0 hint=0";
const std::string kStarted = kInformation + "The CorvaneUnitService service has started.";
const std::string kFailed = kError + "The CorvaneUnitService service failed to start.";

struct Slot {
  void** slot;
  void* fake;
  void* real;
};

class ServiceRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllSettings();
    LoadAllMessages();
    SetSettingText(ServiceName, kName);
    // No runtime anywhere: the start worker's StartJavaRuntime fails.
    SetSettingText(JvmPath, "");
    SetEnvironmentVariableA("JAVA_HOME", nullptr);
    InitializeCriticalSection(&g.lock);
    g.log.clear();
    g.handler = nullptr;
    g.sourceFails = g.eventFails = g.holdThreads = false;
    g.threadFailsAt = g.threads = 0;
    g.statusReported = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g.threadRequested = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g.realCreateThread = reinterpret_cast<CreateThreadFunction>(g_import_CreateThread);
    g.realCreateEvent = reinterpret_cast<CreateEventFunction>(g_import_CreateEventA);
    slots_ = {
        {&g_import_RegisterEventSourceA, reinterpret_cast<void*>(&FakeRegisterSource)},
        {&g_import_DeregisterEventSource, reinterpret_cast<void*>(&FakeDeregisterSource)},
        {&g_import_ReportEventA, reinterpret_cast<void*>(&FakeReportEvent)},
        {&g_import_RegisterServiceCtrlHandlerA, reinterpret_cast<void*>(&FakeRegisterHandler)},
        {&g_import_SetServiceStatus, reinterpret_cast<void*>(&FakeSetStatus)},
        {&g_import_CreateThread, reinterpret_cast<void*>(&FakeCreateThread)},
        {&g_import_CreateEventA, reinterpret_cast<void*>(&FakeCreateEvent)},
    };
    for (Slot& slot : slots_) {
      slot.real = *slot.slot;
      SetImportSlot(slot.slot, slot.fake);
    }
    EnterServiceMode();
  }
  void TearDown() override {
    for (Slot& slot : slots_) SetImportSlot(slot.slot, slot.real);
    LeaveServiceModeForTesting();
    ReleaseServiceStateForTesting();
    CloseHandle(g.statusReported);
    CloseHandle(g.threadRequested);
    DeleteCriticalSection(&g.lock);
  }
  // Runs ServiceMain on a thread of its own; returns once it has reported the
  // running state and asked for its start worker.
  HANDLE StartServiceMain() {
    ResetEvent(g.statusReported);
    ResetEvent(g.threadRequested);
    HANDLE thread = g.realCreateThread(nullptr, 0, RunServiceMain, nullptr, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(g.statusReported, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(g.threadRequested, 10000), WAIT_OBJECT_0);
    return thread;
  }
  static DWORD WINAPI RunServiceMain(void*) {
    ServiceMain(0, nullptr);
    return 0;
  }
  std::vector<Slot> slots_;
};

// The roads on which ServiceMain runs to its end by itself.
TEST_F(ServiceRuntime, RoadsToTheStoppedState) {
  static const char kNotFound[] =
      "Unable to locate suitable Java Runtime (min 1.6.0) on this machine.";
  const struct {
    const char* name;
    bool sourceFails, eventFails;
    int threadFailsAt;
    const char* held;  // an error reported before any event source existed, or none
    std::vector<std::string> expected;
  } kCases[] = {
      {"the runtime cannot be found",
       false,
       false,
       0,
       nullptr,
       {"register local CorvaneUnitService", "handler CorvaneUnitService", kStarted, kRunning,
        "thread 1", kError + kNotFound, kFailed, kStoppedFailed, "deregister"}},
      {"the service events cannot be created",
       false,
       true,
       0,
       nullptr,
       {"register local CorvaneUnitService", "handler CorvaneUnitService", kStarted, kRunning,
        kError + "Internal error RC000004\n\nReason: " + SystemText(ERROR_NO_SYSTEM_RESOURCES),
        kFailed, kStoppedFailed, "deregister"}},
      {"the start worker cannot be created",
       false,
       false,
       1,
       nullptr,
       {"register local CorvaneUnitService", "handler CorvaneUnitService", kStarted, kRunning,
        "thread 1",
        kError + "Internal error RC000005\n\nReason: " + SystemText(ERROR_NOT_ENOUGH_MEMORY),
        kFailed, kStoppedFailed, "deregister"}},
      {"the event source cannot be registered: nothing else happens",
       true,
       false,
       0,
       nullptr,
       {"register local CorvaneUnitService"}},
      {"a failure before the dispatcher: one entry, no start worker",
       false,
       false,
       0,
       "Error writing to file/directory: .\\embedded.jar",
       {"register local CorvaneUnitService", "handler CorvaneUnitService", kStartPending,
        kError + "The CorvaneUnitService service failed to start.\n\n"
                 "Error writing to file/directory: .\\embedded.jar",
        kStoppedFailed, "deregister"}},
      {"only the first failure before the dispatcher is held",
       false,
       false,
       0,
       "first",
       {"register local CorvaneUnitService", "handler CorvaneUnitService", kStartPending,
        kError + "The CorvaneUnitService service failed to start.\n\nfirst", kStoppedFailed,
        "deregister"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g.log.clear();
    g.threads = 0;
    g.sourceFails = c.sourceFails;
    g.eventFails = c.eventFails;
    g.threadFailsAt = c.threadFailsAt;
    runtime_test::BoxCatcher catcher;
    // Service mode entered afresh: no source has been registered yet.
    LeaveServiceModeForTesting();
    EnterServiceMode();
    if (c.held) {
      ReportError("%s", c.held);
      ReportError("%s", "second");
      ReportInformation("%s", "an information is never held");
    }
    EXPECT_EQ(Join(LogSoFar()), "") << "nothing reaches the event log before a source exists";
    ServiceMain(0, nullptr);
    EXPECT_EQ(Join(LogSoFar()), Join(c.expected));
    EXPECT_EQ(catcher.boxes().size(), 0u) << "no box in service mode: " << catcher.Describe();
    EXPECT_EQ(ServiceHasStoppedForTesting(), !c.sourceFails && !c.eventFails)
        << "the stopped mark is ServiceMain's last act";
    ReleaseServiceStateForTesting();
  }
}

TEST_F(ServiceRuntime, ControlHandlerStopsOnceAndReportsTheStateAgain) {
  static const struct {
    const char* name;
    DWORD first;
  } kCases[] = {{"stop", SERVICE_CONTROL_STOP}, {"shutdown", SERVICE_CONTROL_SHUTDOWN}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g.log.clear();
    g.threads = 0;
    g.holdThreads = true;  // the start worker, stop worker and watchdog never run
    HANDLE serviceMain = StartServiceMain();
    ASSERT_NE(g.handler, nullptr);
    size_t before = LogSoFar().size();
    g.handler(SERVICE_CONTROL_INTERROGATE);
    g.handler(c.first);
    g.handler(SERVICE_CONTROL_STOP);
    g.handler(SERVICE_CONTROL_SHUTDOWN);
    g.handler(SERVICE_CONTROL_INTERROGATE);
    std::vector<std::string> log = LogSoFar();
    std::vector<std::string> controls(log.begin() + static_cast<long>(before), log.end());
    // The stop worker and the watchdog start once; later controls report again.
    EXPECT_EQ(Join(controls), Join({kRunning, kStopPending, "thread 2", "thread 3", kStopPending,
                                    kStopPending, kStopPending}));
    SetEvent(ServiceStopEventForTesting());  // the watchdog's signal, as it never runs here
    EXPECT_EQ(WaitForSingleObject(serviceMain, 10000), WAIT_OBJECT_0);
    CloseHandle(serviceMain);
    log = LogSoFar();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Join({log.end() - 3, log.end()}), Join({kFailed, kStoppedFailed, "deregister"}))
        << "the start worker never ran: the application never counted as running";
    ReleaseServiceStateForTesting();
  }
}

TEST_F(ServiceRuntime, WatchdogThatCannotStartEndsTheServiceAtOnce) {
  g.holdThreads = true;
  g.threadFailsAt = 3;  // start worker, stop worker, then the watchdog
  HANDLE serviceMain = StartServiceMain();
  ASSERT_NE(g.handler, nullptr);
  g.handler(SERVICE_CONTROL_STOP);
  EXPECT_EQ(WaitForSingleObject(serviceMain, 10000), WAIT_OBJECT_0)
      << "ServiceMain did not end without the watchdog:" << Join(LogSoFar());
  CloseHandle(serviceMain);
  std::vector<std::string> log = LogSoFar();
  ASSERT_GE(log.size(), 7u) << Join(log);
  EXPECT_EQ(Join({log.end() - 7, log.end()}), Join({kStopPending, "thread 2", "thread 3",
                                                    kError + SystemText(ERROR_NOT_ENOUGH_MEMORY),
                                                    kFailed, kStoppedFailed, "deregister"}));
}

// The exit and abort hooks' handshake while the application runs: the stopped
// state carries a non-zero exit status as the service's own error, and an abort as
// a failed run, whatever the status.
TEST_F(ServiceRuntime, ProcessEndByAHookIsReportedWithItsStatus) {
  const std::string kStopped = kInformation + "The CorvaneUnitService service has stopped.";
  static const struct {
    const char* name;
    int status;
    bool aborted;
    bool failed;
    const char* codes;
  } kCases[] = {
      {"System.exit(0)", 0, false, false, "win32=0 specific=0"},
      {"System.exit(7)", 7, false, false, "win32=1066 specific=7"},
      {"System.exit(-1)", -1, false, false, "win32=1066 specific=4294967295"},
      {"an abort", 3, true, true, "win32=1066 specific=1013"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g.log.clear();
    g.threads = 0;
    g.holdThreads = true;  // the start worker never runs: the test plays it
    HANDLE serviceMain = StartServiceMain();
    SetApplicationRunningForTesting(true);
    HandOverServiceStop(c.status, c.aborted);  // returns once the stopped state is reported
    EXPECT_TRUE(ServiceHasStoppedForTesting());
    EXPECT_EQ(WaitForSingleObject(serviceMain, 10000), WAIT_OBJECT_0);
    CloseHandle(serviceMain);
    std::vector<std::string> log = LogSoFar();
    ASSERT_GE(log.size(), 3u) << Join(log);
    std::string stoppedRecord =
        std::string("status type=0x10 state=1 controls=5 ") + c.codes + " checkpoint=0 hint=0";
    EXPECT_EQ(Join({log.end() - 3, log.end()}),
              Join({c.failed ? kFailed : kStopped, stoppedRecord, "deregister"}));
    ReleaseServiceStateForTesting();
  }
}

}  // namespace
