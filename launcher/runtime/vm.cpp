// Runtime loading and VM creation. The runtime library is loaded with its own
// folder tree current and as the DLL directory, so that its companion libraries
// resolve there; awt.dll is then loaded by its full path in that folder, never by
// bare name, so that a DLL of that name beside the launcher or in the current
// directory is never picked up in its place.
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "archive/archive.h"
#include "base/code_placement.h"
#include "base/system_functions.h"
#include "base/text.h"
#include "console/console.h"
#include "report/report.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "runtime/vm_rules.h"
#include "settings/expand.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

static HMODULE s_module = nullptr;      // the loaded runtime library
static void* s_createJavaVM = nullptr;  // JNI_CreateJavaVM
static void* s_getDefaultArgs =
    nullptr;                    // JNI_GetDefaultJavaVMInitArgs: resolved and required, never called
static JavaVM* s_vm = nullptr;  // the VM, once created
static JNIEnv* s_env = nullptr;  // the creating thread's environment
static CRITICAL_SECTION
    s_vmLock;  // held by another thread's use of the VM and by each teardown step
static bool s_vmLockReady = false;  // s_vmLock was initialized
static bool s_vmEnding = false;     // the teardown has begun: no thread may start using the VM

HMODULE RuntimeModule() {
  return s_module;
}

JavaVM* RuntimeVm() {
  return s_vm;
}

JNIEnv* MainJniEnv() {
  return s_env;
}

JNIEnv* AttachToRuntime(const char* threadName) {
  JNIEnv* env = nullptr;
  // Set field by field: an initializer list holding an address would be a copy kept
  // in the i686 launcher's data section.
  JavaVMAttachArgs attach = {};
  attach.version = JNI_VERSION_1_2;
  attach.name = const_cast<char*>(threadName);
  if ((*s_vm)->AttachCurrentThread(s_vm, reinterpret_cast<void**>(&env), &attach) != JNI_OK) {
    ReportError(MessageText(kMessageAttachThreadError));
    return nullptr;
  }
  return env;
}

void DetachFromRuntime() {
  (*s_vm)->DetachCurrentThread(s_vm);
}

void PrepareRuntimeLock() {
  if (s_vmLockReady) return;
  InitializeCriticalSection(&s_vmLock);
  s_vmLockReady = true;
}

static void LockVm() {
  if (s_vmLockReady) EnterCriticalSection(&s_vmLock);
}

void LeaveRunningVm() {
  if (s_vmLockReady) LeaveCriticalSection(&s_vmLock);
}

bool EnterRunningVm() {
  if (!s_vmLockReady) return false;
  LockVm();
  if (s_vm && !s_vmEnding) return true;
  LeaveRunningVm();
  return false;
}

void MarkVmEnding() {
  LockVm();
  s_vmEnding = true;
  LeaveRunningVm();
}

void ReleaseRuntime() {
  LockVm();
  if (s_module) FreeLibrary(s_module);
  s_module = nullptr;
  s_createJavaVM = nullptr;
  s_getDefaultArgs = nullptr;
  s_vm = nullptr;
  s_env = nullptr;
  s_vmEnding = false;
  LeaveRunningVm();
}

CORVANE_NOT_IN_LAUNCHER void SetRuntimeForTesting(HMODULE module, JavaVM* vm, JNIEnv* env) {
  s_module = module;
  s_vm = vm;
  s_env = env;
}

// The full path of awt.dll in the library folder, resolved against the current
// directory as it is now; false when it would not fit.
static bool AwtLibraryPath(const char* folder, char* path) {
  char joined[kRuntimePathSize];
  if (!JoinPath(folder, "awt.dll", joined, sizeof joined)) return false;
  DWORD length = GetFullPathNameA(joined, kRuntimePathSize, path, nullptr);
  return length > 0 && length < kRuntimePathSize;
}

static bool LoadRuntimeLibrary() {
  const char* library = SettingText(JvmPath);
  char saved[261];
  if (!ReadCurrentDirectory(saved, sizeof saved)) {
    ReportFileAccessError("CURRENT_DIR");
    return false;
  }
  // A folder that would not fit its buffer is not used in part: the library is then
  // loaded with the ordinary search, and awt.dll is not loaded early.
  char folder[kRuntimePathSize];
  char awtPath[kRuntimePathSize];
  bool folderKnown = RuntimeLibraryFolder(library, saved, folder);
  bool awtKnown = folderKnown && AwtLibraryPath(folder, awtPath);

  // The library is loaded by the full path its folder was built from: with the
  // search restricted at start (RestrictLibrarySearch) a relative path would only be
  // looked for below the system folder. Its companions are found in the folder,
  // the DLL directory while it loads; the empty text then keeps the current
  // directory out of the search.
  char fullPath[kRuntimePathSize];
  const char* load = library;
  SetDllDirectoryFunction setDllDirectory = FindSetDllDirectory();
  if (folderKnown) {
    memcpy(fullPath, folder, sizeof fullPath);
    fullPath[strlen(fullPath) - strlen("\\..\\..\\")] = '\0';
    load = fullPath;
    SetCurrentDirectoryA(folder);
    if (setDllDirectory) setDllDirectory(folder);
  }
  s_module = LoadLibraryA(load);
  if (s_module && awtKnown) LoadLibraryA(awtPath);
  if (folderKnown) {
    SetCurrentDirectoryA(saved);
    if (setDllDirectory) setDllDirectory("");
  }
  if (!s_module) {
    ReportMessageError(kMessageJvmLoadError, library);
    return false;
  }
  s_createJavaVM = reinterpret_cast<void*>(GetProcAddress(s_module, "JNI_CreateJavaVM"));
  s_getDefaultArgs =
      reinterpret_cast<void*>(GetProcAddress(s_module, "JNI_GetDefaultJavaVMInitArgs"));
  if (!s_createJavaVM || !s_getDefaultArgs) {
    ReportMessageError(kMessageJniInterfacesMissing, library);
    return false;
  }
  return true;
}

static bool CreateJavaVm() {
  char* classPath = nullptr;
  if (!AssembleClassPath(SettingText(ClassPath), &classPath)) return false;
  // The options and the class path are expanded apart, before they are joined: a
  // class path whose expansion ends in a backslash then still has it doubled in
  // front of the closing quote, and no reference runs across the join.
  char* options = ExpandVariables(SettingText(JvmOptions));
  char* expandedClassPath = ExpandVariables(classPath);
  free(classPath);
  ReplaceSetting(JvmOptions, BuildOptionText(options, expandedClassPath));
  free(options);
  free(expandedClassPath);

  // The option texts, the list and the arguments stay allocated for the life of
  // the process: the VM may keep referring to them.
  JavaVMInitArgs* arguments = static_cast<JavaVMInitArgs*>(AllocateZeroed(sizeof(JavaVMInitArgs)));
  arguments->version = JNI_VERSION_1_2;
  // Set field by field: an initializer list of addresses would be a copy kept in
  // the i686 launcher's data section.
  VmHooks hooks;
  hooks.output = reinterpret_cast<void*>(&OutputHook);
  hooks.abort = reinterpret_cast<void*>(&AbortHook);
  hooks.exit = reinterpret_cast<void*>(&ExitHook);
  arguments->options = BuildVmOptions(SettingText(JvmOptions), &hooks, &arguments->nOptions);
  arguments->ignoreUnrecognized = JNI_FALSE;
  JniCreateJavaVMFunction create = reinterpret_cast<JniCreateJavaVMFunction>(s_createJavaVM);
  if (create(&s_vm, reinterpret_cast<void**>(&s_env), arguments) != JNI_OK) {
    ReportErrorWithOutput(MessageText(kMessageJvmCreateError), SettingText(JvmPath));
    return false;
  }
  return true;
}

bool StartJavaRuntime() {
  PrepareRuntimeLock();
  if (!PrepareConsole()) return false;
  if (SettingFlag(ChangeDirectoryBeforeJvm) && !ChangeWorkingDirectory(true)) return false;
  if (!FindJavaRuntime()) return false;
  if (!LoadRuntimeLibrary()) return false;
  return CreateJavaVm();
}
