// Application end and runtime teardown: ShutdownRuntime after main returned,
// StopApplication for a service stop, and the VM's exit and abort hooks, which
// carry the launcher's last duties before they end the process themselves.
#include <stdlib.h>
#include <windows.h>

#include "archive/archive.h"
#include "console/console.h"
#include "launch/launch_state.h"
#include "launch/settings.h"
#include "report/report.h"
#include "runtime/java_bridge.h"
#include "runtime/runtime.h"
#include "service/service.h"

void ShutdownRuntime() {
  JavaVM* vm = g_runtime.vm;
  if (vm) {
    (*vm)->DetachCurrentThread(vm);
    // Returns once the calling thread is the last non-daemon thread.
    (*vm)->DestroyJavaVM(vm);
  }
  if (g_runtime.module) FreeLibrary(g_runtime.module);
  g_runtime.vm = nullptr;
  g_runtime.env = nullptr;
  g_runtime.module = nullptr;
}

// System.exit(0) from a thread of its own; returns only when the exit was refused.
static bool CallSystemExit(JNIEnv* env) {
  jclass system = (*env)->FindClass(env, "java/lang/System");
  if (CheckJavaException(env) || !system) {
    ReportError(MessageText(kMessageClassNotFound), "java/lang/System");
    return false;
  }
  jmethodID exitMethod = (*env)->GetStaticMethodID(env, system, "exit", "(I)V");
  if (CheckJavaException(env) || !exitMethod) {
    ReportError(MessageText(kMessageMethodNotFound), "exit(int)");
    return false;
  }
  (*env)->CallStaticVoidMethod(env, system, exitMethod, static_cast<jint>(0));
  if (CheckJavaException(env)) {
    ReportError(MessageText(kMessageInvokeError), "exit(int)");
    return false;
  }
  return true;
}

bool StopApplication() {
  JavaVM* vm = g_runtime.vm;
  JNIEnv* env = nullptr;
  JavaVMAttachArgs attach = {JNI_VERSION_1_2, const_cast<char*>("Corvane stopper thread"), nullptr};
  if ((*vm)->AttachCurrentThread(vm, reinterpret_cast<void**>(&env), &attach) != JNI_OK) {
    ReportError(MessageText(kMessageAttachThreadError));
    return false;
  }
  bool stopped = CallSystemExit(env);
  (*vm)->DetachCurrentThread(vm);
  return stopped;
}

void HandOverServiceStop() {
  if (!g_report.serviceMode || !g_service.applicationRunning) return;
  SetEvent(g_service.stopEvent);
  while (!g_service.serviceStopped) Sleep(100);
}

// The duties both hooks carry before the process ends.
static void FinishBeforeProcessEnd() {
  if (g_archive.archiveCount >= 1 && SettingFlag(RemoveExtractedArchives)) StartCleanupProcess();
  CloseInstanceMutex();
  HandOverServiceStop();
}

void JNICALL ExitHook(jint status) {
  if (g_console.quitHook) UnhookWindowsHookEx(g_console.quitHook);
  FinishBeforeProcessEnd();
  exit(status);
}

void JNICALL AbortHook() {
  ReportErrorWithOutput("%s", "JVM has aborted due to an internal error.");
  FinishBeforeProcessEnd();
  abort();
}
