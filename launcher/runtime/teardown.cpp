// Application end and runtime teardown: ShutdownRuntime after main returned,
// StopApplication for a service stop, and the VM's exit and abort hooks, which
// carry the launcher's last duties before they end the process themselves.
#include <stdlib.h>
#include <windows.h>

#include "archive/archive.h"
#include "console/console.h"
#include "report/report.h"
#include "runtime/java_bridge.h"
#include "runtime/runtime.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

static void (*s_processEndHandler)(int, bool) =
    nullptr;  // a higher layer's last duty before the process ends

void SetProcessEndHandler(void (*handler)(int status, bool aborted)) {
  s_processEndHandler = handler;
}

// The creating thread detaches before it waits for the VM lock: a stop call that
// holds the lock may be waiting for the main thread to end.
void ShutdownRuntime() {
  JavaVM* vm = RuntimeVm();
  if (vm) {
    (*vm)->DetachCurrentThread(vm);
    MarkVmEnding();
    // Returns once the calling thread is the last non-daemon thread.
    (*vm)->DestroyJavaVM(vm);
  }
  ReleaseRuntime();
}

// System.exit(0) from a thread of its own; returns only when the exit was refused.
static bool CallSystemExit(JNIEnv* env) {
  jclass system = FindJavaClass(env, kSystemClassName);
  if (!system) return false;
  jmethodID exitMethod = FindJavaMethod(env, system, true, "exit", "(I)V", "exit(int)");
  if (!exitMethod) return false;
  (*env)->CallStaticVoidMethod(env, system, exitMethod, static_cast<jint>(0));
  if (CheckJavaException(env)) {
    ReportMessageError(kMessageInvokeError, "exit(int)");
    return false;
  }
  return true;
}

bool StopApplication() {
  JNIEnv* env = AttachToRuntime("Corvane stopper thread");
  if (!env) return false;
  bool stopped = CallSystemExit(env);
  DetachFromRuntime();
  return stopped;
}

// The duties both hooks carry before the process ends.
static void FinishBeforeProcessEnd(int status, bool aborted) {
  if (ArchiveCount() >= 1 && SettingFlag(RemoveExtractedArchives)) StartCleanupProcess();
  CloseInstanceMutex();
  if (s_processEndHandler) s_processEndHandler(status, aborted);
}

void JNICALL ExitHook(jint status) {
  RemoveQuitHook();
  FinishBeforeProcessEnd(status, false);
  exit(status);
}

// abort() ends the process with status 3.
void JNICALL AbortHook() {
  ReportErrorWithOutput("%s", "JVM has aborted due to an internal error.");
  FinishBeforeProcessEnd(3, true);
  abort();
}
