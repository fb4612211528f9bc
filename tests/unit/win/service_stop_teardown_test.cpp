// The service's stop worker and the runtime's teardown, made to meet at their worst
// moments: a stop that arrives while the VM is being destroyed, and a teardown that
// begins while the stop call runs. A scripted VM holds each side inside the call
// where the other must not get in, and records who did what, in order.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "import_slots.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "runtime_fake_jni.h"
#include "service/service_testing.h"
#include "settings/settings.h"

IMPORT_SLOT(FreeLibrary, "FreeLibrary@4")

namespace {

using runtime_test::FakeJvm;

HMODULE const kFakeModule = reinterpret_cast<HMODULE>(0x5150);
typedef BOOL(WINAPI* FreeLibraryFunction)(HMODULE);

struct Meeting {
  CRITICAL_SECTION lock;
  std::vector<std::string> log;
  FakeJvm* fake = nullptr;
  FreeLibraryFunction realFree = nullptr;
  HANDLE destroying = nullptr;      // set when DestroyJavaVM has begun
  HANDLE releaseDestroy = nullptr;  // DestroyJavaVM returns once this is set
  HANDLE calling = nullptr;         // set when System.exit has been called
  HANDLE releaseCall = nullptr;     // the call returns once this is set
};
Meeting g;
thread_local const char* t_who = "test";

void Log(const std::string& what) {
  EnterCriticalSection(&g.lock);
  g.log.push_back(std::string(t_who) + ": " + what);
  LeaveCriticalSection(&g.lock);
}

std::string LogSoFar() {
  EnterCriticalSection(&g.lock);
  std::string all;
  for (const std::string& entry : g.log) all += "\n  " + entry;
  LeaveCriticalSection(&g.lock);
  return all;
}

std::string Join(const std::vector<std::string>& entries) {
  std::string all;
  for (const std::string& entry : entries) all += "\n  " + entry;
  return all;
}

jint JNICALL LoggedAttach(JavaVM*, void** env, void*) {
  Log("attach");
  *env = &g.fake->env;
  return JNI_OK;
}

jint JNICALL LoggedDetach(JavaVM*) {
  Log("detach");
  return JNI_OK;
}

jint JNICALL HeldDestroy(JavaVM*) {
  Log("destroy begins");
  SetEvent(g.destroying);
  if (WaitForSingleObject(g.releaseDestroy, 10000) != WAIT_OBJECT_0) Log("destroy never released");
  Log("destroy ends");
  return JNI_OK;
}

void JNICALL HeldExitCall(JNIEnv*, jclass, jmethodID, ...) {
  Log("exit called");
  SetEvent(g.calling);
  if (WaitForSingleObject(g.releaseCall, 10000) != WAIT_OBJECT_0) Log("exit never released");
  Log("exit returns");
}

BOOL WINAPI LoggedFreeLibrary(HMODULE module) {
  if (module != kFakeModule) return g.realFree(module);
  Log("free");
  return TRUE;
}

DWORD WINAPI TeardownThread(void*) {
  t_who = "teardown";
  ShutdownRuntime();
  return 0;
}

DWORD WINAPI StopThread(void*) {
  t_who = "stop";
  RunServiceStopWorkerForTesting();
  return 0;
}

// True once the log holds entry, polled for at most 10 s.
bool AwaitEntry(const std::string& entry) {
  for (int i = 0; i < 500; ++i) {
    if (LogSoFar().find("\n  " + entry) != std::string::npos) return true;
    Sleep(20);
  }
  return false;
}

class StopMeetsTeardown : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllSettings();
    SetSettingText(ServiceStopBySystemExit, "1");
    InitializeCriticalSection(&g.lock);
    g.log.clear();
    g.fake = &fake_;
    fake_.invoke.AttachCurrentThread = LoggedAttach;
    fake_.invoke.DetachCurrentThread = LoggedDetach;
    fake_.invoke.DestroyJavaVM = HeldDestroy;
    fake_.native.CallStaticVoidMethod = HeldExitCall;
    g.destroying = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g.releaseDestroy = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g.calling = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g.releaseCall = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g.realFree = reinterpret_cast<FreeLibraryFunction>(g_import_FreeLibrary);
    SetImportSlot(&g_import_FreeLibrary, reinterpret_cast<void*>(&LoggedFreeLibrary));
    PrepareRuntimeLock();
    SetRuntimeForTesting(kFakeModule, &fake_.vm, &fake_.env);
    PrepareServiceStateForTesting(true);
  }
  void TearDown() override {
    SetEvent(g.releaseDestroy);
    SetEvent(g.releaseCall);
    for (HANDLE thread : threads_) {
      EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "a thread did not end";
      CloseHandle(thread);
    }
    SetImportSlot(&g_import_FreeLibrary, reinterpret_cast<void*>(g.realFree));
    SetRuntimeForTesting(nullptr, nullptr, nullptr);
    ReleaseServiceStateForTesting();
    for (HANDLE event : {g.destroying, g.releaseDestroy, g.calling, g.releaseCall})
      CloseHandle(event);
    DeleteCriticalSection(&g.lock);
  }
  HANDLE Start(LPTHREAD_START_ROUTINE procedure) {
    HANDLE thread = CreateThread(nullptr, 0, procedure, nullptr, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    threads_.push_back(thread);
    return thread;
  }
  FakeJvm fake_;
  std::vector<HANDLE> threads_;
};

TEST_F(StopMeetsTeardown, StopArrivingDuringTheTeardownLeavesTheVmAlone) {
  Start(TeardownThread);
  ASSERT_EQ(WaitForSingleObject(g.destroying, 10000), WAIT_OBJECT_0) << LogSoFar();
  HANDLE stop = Start(StopThread);
  // The stop worker gives up at once, while the VM is still being destroyed.
  EXPECT_EQ(WaitForSingleObject(stop, 10000), WAIT_OBJECT_0) << LogSoFar();
  EXPECT_EQ(LogSoFar(), Join({"teardown: detach", "teardown: destroy begins"}));
  SetEvent(g.releaseDestroy);
  ASSERT_EQ(WaitForSingleObject(threads_[0], 10000), WAIT_OBJECT_0) << LogSoFar();
  EXPECT_EQ(LogSoFar(), Join({"teardown: detach", "teardown: destroy begins",
                              "teardown: destroy ends", "teardown: free"}));
}

TEST_F(StopMeetsTeardown, TeardownBeginningDuringTheStopCallWaitsForIt) {
  // Released already: without the wait the teardown would run through to the free.
  SetEvent(g.releaseDestroy);
  Start(StopThread);
  ASSERT_EQ(WaitForSingleObject(g.calling, 10000), WAIT_OBJECT_0) << LogSoFar();
  HANDLE teardown = Start(TeardownThread);
  ASSERT_TRUE(AwaitEntry("teardown: detach")) << LogSoFar();
  // The teardown must still be waiting: nothing of it after its own detach.
  EXPECT_EQ(WaitForSingleObject(teardown, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << LogSoFar();
  EXPECT_EQ(LogSoFar(), Join({"stop: attach", "stop: exit called", "teardown: detach"}));
  SetEvent(g.releaseCall);
  for (HANDLE thread : threads_)
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << LogSoFar();
  EXPECT_EQ(LogSoFar(), Join({"stop: attach", "stop: exit called", "teardown: detach",
                              "stop: exit returns", "stop: detach", "teardown: destroy begins",
                              "teardown: destroy ends", "teardown: free"}));
}

}  // namespace
