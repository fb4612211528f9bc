// The service runtime under the service control manager: ServiceMain, the control
// handler, the start and stop workers and the stop watchdog. The threads meet
// through events: ServiceMain alone waits on the stop event, which any of them may
// signal; the stopped event tells the exit and abort hooks that the stopped state
// has been reported; the application-started event holds a stop request back until
// the first main call is about to begin, so that the stop call never overtakes the
// call it is meant to end. The stop call itself holds the runtime's VM lock, which
// the start worker's teardown waits for.
#include <stdlib.h>
#include <string.h>

#include "base/code_placement.h"
#include "base/format.h"
#include "base/text.h"
#include "console/console.h"
#include "report/report.h"
#include "runtime/runtime.h"
#include "service/service.h"
#include "service/service_testing.h"
#include "settings/settings.h"

// How long the watchdog gives the application to end after a stop request, and the
// wait hint reported meanwhile.
enum { kStopTimeout = 30000, kStopWaitHint = 40000 };

static SERVICE_STATUS_HANDLE s_statusHandle =
    nullptr;                     // the control handler's registration; none before ServiceMain
static SERVICE_STATUS s_status;  // the one status record reported for the service
static HANDLE s_stopEvent =
    nullptr;  // auto reset: signalled when the service is to report its stop
static HANDLE s_stoppedEvent =
    nullptr;  // set (manual reset) once ServiceMain has reported the stopped state
static HANDLE s_applicationStartedEvent =
    nullptr;  // set (manual reset) once the start worker is about to call main, or never will
static volatile bool s_applicationRunning =
    false;                                 // the last start or stop result of the application
static volatile LONG s_stopRequested = 0;  // 1 once a stop or shutdown control has arrived
static volatile bool s_hookEndsProcess =
    false;  // a hook or the start worker ends the process once the stopped state is reported
static volatile LONG s_endStatus = 0;      // the status with which a hook ends the process
static volatile bool s_runFailed = false;  // the runtime aborted, or main could not be run

static void ReportStatus() {
  SetServiceStatus(s_statusHandle, &s_status);
}

static bool StartThread(LPTHREAD_START_ROUTINE procedure) {
  HANDLE thread = CreateThread(nullptr, 0, procedure, nullptr, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  return true;
}

static void LetStopRequestThrough() {
  SetEvent(s_applicationStartedEvent);
}

// Lets ServiceMain report the stopped state and waits until it has; the process
// then ends with the caller, not with the dispatcher's return.
static void AwaitStoppedState() {
  // Written before the stop event is signalled, so the dispatcher's return, which
  // follows the stopped state, always finds it.
  s_hookEndsProcess = true;
  SetEvent(s_stopEvent);
  WaitForSingleObject(s_stoppedEvent, INFINITE);
}

// Creates the VM and runs main on this thread, which is the VM's creating thread.
// A main that cannot be run ends the process with -1 once the failed start has
// been reported: the VM may hold threads that would never let it be destroyed.
static DWORD WINAPI ServiceStartWorker(void*) {
  // A service never returns to the folder the service control manager started it in.
  SetSettingText(RestoreStartDirectory, "0");
  // A service has no standard error: what the application writes to System.err,
  // an exception's trace among it, is kept for the failure report instead, as a
  // capture keeps it (and passed on to the standard error). A stream sent to a
  // file or to a console stays where it was sent.
  if (JavaStreamTarget(StdErrRedirect) == kStreamUnchanged && !ShowConsole())
    SetSettingText(StdErrRedirect, "2");
  s_applicationRunning = true;
  s_applicationRunning = StartJavaRuntime();
  if (s_applicationRunning) {
    SetApplicationStartHandler(LetStopRequestThrough);
    ArgumentList arguments = SplitArguments(SettingText(ServiceStartArguments), false);
    s_applicationRunning = RunApplication(arguments.count, arguments.items, false);
    if (!s_applicationRunning) {
      // A stop call that ends later does not make the run a success.
      s_runFailed = true;
      AwaitStoppedState();
      exit(-1);
    }
    ShutdownRuntime();
  }
  LetStopRequestThrough();  // also when no main call came
  SetEvent(s_stopEvent);
  return 0;
}

// Asks the running application to stop: System.exit(0), or main once more with
// the stop arguments on this thread. The VM is held for the whole call, so that the
// start worker's teardown cannot destroy it or free its library meanwhile.
static DWORD WINAPI ServiceStopWorker(void*) {
  WaitForSingleObject(s_applicationStartedEvent, INFINITE);
  // No VM: it never started (the start worker has reported that) or it is going.
  if (!EnterRunningVm()) return 0;
  if (SettingFlag(ServiceStopBySystemExit)) {
    s_applicationRunning = StopApplication();
  } else {
    ArgumentList arguments = SplitArguments(SettingText(ServiceStopArguments), false);
    s_applicationRunning = RunApplication(arguments.count, arguments.items, true);
  }
  LeaveRunningVm();
  return 0;
}

// Ends the service when the application has not stopped in time; the process then
// ends with the dispatcher's return, taking the application with it.
static DWORD WINAPI ServiceStopWatchdog(void*) {
  if (WaitForSingleObject(s_stoppedEvent, kStopTimeout) == WAIT_OBJECT_0) return 0;
  ReportMessageError(kMessageServiceStopTimeout, SettingText(ServiceName));
  SetEvent(s_stopEvent);
  return 0;
}

// Runs on the dispatcher's thread. A stop or shutdown starts the stop worker and
// the watchdog once; any later control only reports the status again.
static void WINAPI ServiceControlHandler(DWORD code) {
  bool stop = code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN;
  if (!stop || InterlockedExchange(&s_stopRequested, 1) != 0) {
    ReportStatus();
    return;
  }
  s_status.dwCurrentState = SERVICE_STOP_PENDING;
  s_status.dwWaitHint = kStopWaitHint;
  ReportStatus();
  if (!StartThread(ServiceStopWorker)) ReportSystemError();
  if (!StartThread(ServiceStopWatchdog)) {
    ReportSystemError();
    SetEvent(s_stopEvent);
  }
}

// The events exist before the running state is reported, so that a control that
// arrives at once finds them; a failure is reported where the start would begin.
static bool CreateServiceEvents() {
  s_stopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  s_stoppedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  s_applicationStartedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return s_stopEvent && s_stoppedEvent && s_applicationStartedEvent;
}

// The service-specific exit code of a failed start.
enum { kFailedStartCode = 1013 };

static void ReportFailedStart(const char* name) {
  s_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
  s_status.dwServiceSpecificExitCode = kFailedStartCode;
  const char* held = HeldReport();
  if (!*held) {
    ReportMessageError(kMessageServiceStartFailed, name);
    return;
  }
  char failed[1024];
  FormatText(failed, sizeof failed, MessageText(kMessageServiceStartFailed), name);
  ReportError("%s\n\n%s", failed, held);
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  const char* name = SettingText(ServiceName);
  HANDLE source = RegisterEventSourceA(nullptr, name);
  if (!source) return;
  SetEventLogSource(source);
  s_statusHandle = RegisterServiceCtrlHandlerA(name, ServiceControlHandler);
  s_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s_status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  bool eventsCreated = CreateServiceEvents();
  DWORD eventError = GetLastError();

  // A failure before the dispatcher started (the archives' extraction) has been
  // held: the start fails with it, in one entry. The pending start reported first
  // is what a service manager waits for before it counts the start as begun.
  bool refused = *HeldReport() != '\0';
  if (refused) {
    s_status.dwCurrentState = SERVICE_START_PENDING;
  } else {
    ReportInformation(MessageText(kMessageServiceStarted), name);
    s_status.dwCurrentState = SERVICE_RUNNING;
  }
  ReportStatus();

  if (refused) {
    s_applicationRunning = false;
  } else if (!eventsCreated) {
    SetLastError(eventError);
    ReportInternalError("000004");
  } else if (!StartThread(ServiceStartWorker)) {
    ReportInternalError("000005");
  } else {
    // The handle stays open: the start worker, the watchdog and the hooks may
    // still signal it after this.
    WaitForSingleObject(s_stopEvent, INFINITE);
  }

  // An abort is a failed run; a non-zero exit status is the service's own error.
  if (s_applicationRunning && !s_runFailed) {
    ReportInformation(MessageText(kMessageServiceStopped), name);
    if (s_endStatus != 0) {
      s_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      s_status.dwServiceSpecificExitCode = static_cast<DWORD>(s_endStatus);
    }
  } else {
    ReportFailedStart(name);
  }
  s_status.dwCurrentState = SERVICE_STOPPED;
  s_status.dwWaitHint = 0;
  ReportStatus();
  SetEventLogSource(nullptr);
  DeregisterEventSource(source);
  MarkServiceStopped();
}

void MarkServiceStopped() {
  if (s_stoppedEvent) SetEvent(s_stoppedEvent);
}

void HandOverServiceStop(int status, bool aborted) {
  if (!InServiceMode() || !s_applicationRunning || !s_stopEvent || !s_stoppedEvent) return;
  s_endStatus = status;
  if (aborted) s_runFailed = true;
  AwaitStoppedState();
}

void AwaitProcessEndByHook() {
  if (!s_hookEndsProcess) return;
  for (;;) Sleep(INFINITE);
}

CORVANE_NOT_IN_LAUNCHER void PrepareServiceStateForTesting(bool applicationRunning) {
  s_stopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  s_stoppedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  s_applicationStartedEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  s_applicationRunning = applicationRunning;
}

CORVANE_NOT_IN_LAUNCHER void SetApplicationRunningForTesting(bool running) {
  s_applicationRunning = running;
}

CORVANE_NOT_IN_LAUNCHER void RunServiceStopWorkerForTesting() {
  ServiceStopWorker(nullptr);
}

CORVANE_NOT_IN_LAUNCHER HANDLE ServiceStopEventForTesting() {
  return s_stopEvent;
}

CORVANE_NOT_IN_LAUNCHER bool ServiceHasStoppedForTesting() {
  return s_stoppedEvent && WaitForSingleObject(s_stoppedEvent, 0) == WAIT_OBJECT_0;
}

CORVANE_NOT_IN_LAUNCHER void ReleaseServiceStateForTesting() {
  HANDLE* events[3] = {&s_stopEvent, &s_stoppedEvent, &s_applicationStartedEvent};
  for (HANDLE* event : events) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  s_applicationRunning = false;
  s_stopRequested = 0;
  s_hookEndsProcess = false;
  s_endStatus = 0;
  s_runFailed = false;
  s_statusHandle = nullptr;
  memset(&s_status, 0, sizeof s_status);
}
