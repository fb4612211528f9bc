// The bridge runtime's invocation side: the three exports, forwarded to Linux HotSpot
// (libjvm.so, loaded with dlopen), the option list rewritten on the way (the hooks
// replaced by System V ones, the class path made Linux paths), the records handed to
// Windows code, the method signatures, and the hook thread: a hook that HotSpot calls
// on one of its own threads, which are no Windows threads and cannot call Windows
// code, is run on a Windows thread of the bridge while the caller waits.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <windows.h>

#include "testing/realjvm/bridge.h"

#ifndef REALJVM_LIBJVM
#if defined(__x86_64__)
#define REALJVM_LIBJVM "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"
#else
#define REALJVM_LIBJVM "/usr/lib/jvm/java-17-openjdk-i386/lib/server/libjvm.so"
#endif
#endif

namespace realjvm {
namespace {

typedef jint (*CreateFunction)(JavaVM**, void**, void*);
typedef jint (*DefaultArgsFunction)(void*);
typedef jint (*CreatedFunction)(JavaVM**, jsize, jsize*);

// The launcher's hooks, as Windows code they take the Windows convention and, for
// "vfprintf", a Windows va_list.
typedef jint(BRIDGE_WINAPI* WindowsVfprintf)(FILE* stream, const char* format, const char* args);
typedef void(BRIDGE_WINAPI* WindowsExit)(jint code);
typedef void(BRIDGE_WINAPI* WindowsAbort)(void);

CreateFunction gCreate;
DefaultArgsFunction gDefaultArgs;
CreatedFunction gCreated;

WindowsVfprintf gWindowsVfprintf;
WindowsExit gWindowsExit;
WindowsAbort gWindowsAbort;

__thread bool tWindowsThread;

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

void Say(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "realjvm bridge: %s\n", text);
  fflush(stderr);
}

bool LoadHotSpot() {
  if (gCreate != nullptr) return true;
  void* library = dlopen(REALJVM_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    Say("cannot load %s: %s", REALJVM_LIBJVM, dlerror());
    return false;
  }
  gCreate = reinterpret_cast<CreateFunction>(dlsym(library, "JNI_CreateJavaVM"));
  gDefaultArgs =
      reinterpret_cast<DefaultArgsFunction>(dlsym(library, "JNI_GetDefaultJavaVMInitArgs"));
  gCreated = reinterpret_cast<CreatedFunction>(dlsym(library, "JNI_GetCreatedJavaVMs"));
  if (gCreate == nullptr || gDefaultArgs == nullptr || gCreated == nullptr) {
    Say("%s lacks the invocation entry points", REALJVM_LIBJVM);
    gCreate = nullptr;
    return false;
  }
  return true;
}

// Open-addressing maps from HotSpot's pointers to what the bridge keeps for them,
// under gLock. Entries are never removed: a thread that attaches again at the same
// address gets the same record back.
enum { kMapSize = 16384 };

struct Entry {
  const void* key;
  void* value;
};

Entry gEnvs[kMapSize];
Entry gVms[16];
Entry gSignatures[kMapSize];

void** Slot(Entry* map, size_t size, const void* key) {
  size_t i = (reinterpret_cast<uintptr_t>(key) >> 3) % size;
  for (size_t n = 0; n < size; ++n, i = (i + 1) % size) {
    if (map[i].key == key || map[i].key == nullptr) {
      map[i].key = key;
      return &map[i].value;
    }
  }
  Say("more than %zu entries in one map", size);
  TerminateProcess(GetCurrentProcess(), 3);
  return nullptr;
}

void* Lookup(Entry* map, size_t size, const void* key) {
  size_t i = (reinterpret_cast<uintptr_t>(key) >> 3) % size;
  for (size_t n = 0; n < size && map[i].key != nullptr; ++n, i = (i + 1) % size) {
    if (map[i].key == key) return map[i].value;
  }
  return nullptr;
}

// Linux path-list entries (joined with ':') for the launcher's ';'-separated Windows
// ones: a class path or a module path.
char* LinuxClassPath(const char* windows) {
  size_t capacity = strlen(windows) * 4 + 64, used = 0;
  char* out = static_cast<char*>(calloc(capacity, 1));
  const char* p = windows;
  while (true) {
    const char* end = strchr(p, ';');
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    char entry[MAX_PATH * 2] = {0};
    if (length > 0 && length < sizeof entry) {
      memcpy(entry, p, length);
      WCHAR wide[MAX_PATH * 2];
      char* unix = MultiByteToWideChar(CP_ACP, 0, entry, -1, wide, MAX_PATH * 2) > 0
                       ? UnixPath(wide)
                       : nullptr;
      const char* piece = unix ? unix : entry;
      size_t n = strlen(piece);
      if (used + n + 2 >= capacity) {
        capacity = (used + n + 2) * 2;
        out = static_cast<char*>(realloc(out, capacity));
      }
      if (used > 0) out[used++] = ':';
      memcpy(out + used, piece, n + 1);
      used += n;
      free(unix);
    }
    if (!end) break;
    p = end + 1;
  }
  return out;
}

// The hook thread and its one pending call.
enum HookKind { kVfprintf, kExit, kAbort };

struct HookCall {
  HookKind kind;
  const char* text;
  jint code;
  jint result;
  bool taken;
  bool done;
};

pthread_cond_t gHookWake = PTHREAD_COND_INITIALIZER;
HookCall* gPendingHook;
HANDLE gHookThread;

jint RunHook(HookCall* call) {
  switch (call->kind) {
    case kVfprintf: {
      const void* args[1] = {call->text};
      return gWindowsVfprintf(nullptr, "%s", reinterpret_cast<const char*>(args));
    }
    // The launcher's hooks end the process. Should one return, HotSpot would end it
    // with Linux exit(), whose status a 32-bit Windows parent never sees: the status
    // is handed to Windows here instead (3, as abort() gives on Windows).
    case kExit:
      gWindowsExit(call->code);
      TerminateProcess(GetCurrentProcess(), static_cast<UINT>(call->code));
      return 0;
    case kAbort:
      gWindowsAbort();
      TerminateProcess(GetCurrentProcess(), 3);
      return 0;
  }
  return 0;
}

__attribute__((noinline)) void HookThreadLoop() {
  MarkWindowsThread();
  pthread_mutex_lock(&gLock);
  while (true) {
    while (gPendingHook == nullptr || gPendingHook->taken) pthread_cond_wait(&gHookWake, &gLock);
    HookCall* call = gPendingHook;
    call->taken = true;
    pthread_mutex_unlock(&gLock);
    call->result = RunHook(call);
    pthread_mutex_lock(&gLock);
    call->done = true;
    pthread_cond_broadcast(&gHookWake);
  }
}

DWORD WINAPI HookThread(void*) {
  HookThreadLoop();
  return 0;
}

jint CallHook(HookKind kind, const char* text, jint code) {
  HookCall call = {kind, text, code, 0, false, false};
  if (IsWindowsThread()) return RunHook(&call);
  pthread_mutex_lock(&gLock);
  while (gPendingHook != nullptr) pthread_cond_wait(&gHookWake, &gLock);
  gPendingHook = &call;
  pthread_cond_broadcast(&gHookWake);
  while (!call.done) pthread_cond_wait(&gHookWake, &gLock);
  gPendingHook = nullptr;
  pthread_cond_broadcast(&gHookWake);
  pthread_mutex_unlock(&gLock);
  return call.result;
}

// On Windows the application's output is in the launcher's pipe by the time the
// runtime prints; here it may still be in a pump, so the message waits for the pumps
// first, as it would find the pipe.
jint VfprintfHook(FILE*, const char* format, va_list args) {
  char text[8192];
  int length = vsnprintf(text, sizeof text, format, args);
  WaitForPumps();
  jint result = CallHook(kVfprintf, text, 0);
  return length < 0 ? length : result;
}

void ExitHook(jint code) {
  CallHook(kExit, nullptr, code);
}

void AbortHook() {
  CallHook(kAbort, nullptr, 0);
}

bool StartHookThread() {
  if (gHookThread != nullptr) return true;
  gHookThread = CreateThread(nullptr, 0, HookThread, nullptr, 0, nullptr);
  if (gHookThread == nullptr) {
    Say("cannot start the hook thread (error %lu)", GetLastError());
    return false;
  }
  return true;
}

// The name (up to its '=') of the path-list option text begins with, or null.
const char* PathListName(const char* text, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(text, names[i], strlen(names[i])) == 0) return names[i];
  }
  return nullptr;
}

// An option text in UTF-8, as Linux HotSpot reads it, for the ANSI text Windows code
// passes (malloc'd); ASCII comes back as it is.
char* Utf8Option(const char* ansi) {
  bool ascii = true;
  for (const char* p = ansi; *p != '\0'; ++p)
    ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
  int wideLength = ascii ? 0 : MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (wideLength <= 0) return strdup(ansi);
  WCHAR* wide = static_cast<WCHAR*>(calloc(wideLength, sizeof(WCHAR)));
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, wideLength);
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  char* utf8 = static_cast<char*>(calloc(length > 0 ? length : 1, 1));
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, length, nullptr, nullptr);
  free(wide);
  return utf8;
}

// A copy of the launcher's creation arguments with the bridge's hooks, a Linux class
// path and UTF-8 option texts; the copies are kept for the life of the process, as
// HotSpot may keep referring to them.
JavaVMInitArgs* LinuxArguments(const JavaVMInitArgs* windows) {
  JavaVMInitArgs* args = static_cast<JavaVMInitArgs*>(calloc(1, sizeof *args));
  *args = *windows;
  args->options = static_cast<JavaVMOption*>(
      calloc(windows->nOptions > 0 ? windows->nOptions : 1, sizeof(JavaVMOption)));
  // Options whose value is a ';'-separated list of Windows paths.
  static const char* const kPathLists[] = {
      "-Djava.class.path=", "--module-path=", "-Djdk.module.path=", "--upgrade-module-path="};
  for (jint i = 0; i < windows->nOptions; ++i) {
    JavaVMOption option = windows->options[i];
    const char* text = option.optionString ? option.optionString : "";
    if (strcmp(text, "vfprintf") == 0) {
      gWindowsVfprintf = reinterpret_cast<WindowsVfprintf>(option.extraInfo);
      option.extraInfo = reinterpret_cast<void*>(&VfprintfHook);
    } else if (strcmp(text, "exit") == 0) {
      gWindowsExit = reinterpret_cast<WindowsExit>(option.extraInfo);
      option.extraInfo = reinterpret_cast<void*>(&ExitHook);
    } else if (strcmp(text, "abort") == 0) {
      gWindowsAbort = reinterpret_cast<WindowsAbort>(option.extraInfo);
      option.extraInfo = reinterpret_cast<void*>(&AbortHook);
    } else if (const char* name =
                   PathListName(text, kPathLists, sizeof kPathLists / sizeof *kPathLists)) {
      char* linux = LinuxClassPath(text + strlen(name));
      char* rewritten = static_cast<char*>(malloc(strlen(name) + strlen(linux) + 1));
      strcpy(rewritten, name);
      strcat(rewritten, linux);
      free(linux);
      option.optionString = rewritten;
    } else if (option.optionString != nullptr) {
      option.optionString = Utf8Option(text);
    }
    args->options[i] = option;
  }
  return args;
}

}  // namespace

JNIEnv* EnterEnv(JNIEnv* env) {
  tWindowsThread = true;
  return reinterpret_cast<BridgeEnv*>(env)->real;
}

JavaVM* EnterVm(JavaVM* vm) {
  tWindowsThread = true;
  return reinterpret_cast<BridgeVm*>(vm)->real;
}

void MarkWindowsThread() {
  tWindowsThread = true;
}

bool IsWindowsThread() {
  return tWindowsThread;
}

BridgeEnv* EnvFor(JNIEnv* real) {
  if (real == nullptr) return nullptr;
  pthread_mutex_lock(&gLock);
  void** slot = Slot(gEnvs, kMapSize, real);
  if (*slot == nullptr) {
    BridgeEnv* env = static_cast<BridgeEnv*>(calloc(1, sizeof(BridgeEnv)));
    env->table = kNativeTable;
    env->real = real;
    *slot = env;
  }
  BridgeEnv* env = static_cast<BridgeEnv*>(*slot);
  pthread_mutex_unlock(&gLock);
  return env;
}

BridgeVm* VmFor(JavaVM* real) {
  if (real == nullptr) return nullptr;
  pthread_mutex_lock(&gLock);
  void** slot = Slot(gVms, sizeof gVms / sizeof gVms[0], real);
  if (*slot == nullptr) {
    BridgeVm* vm = static_cast<BridgeVm*>(calloc(1, sizeof(BridgeVm)));
    vm->table = kInvokeTable;
    vm->real = real;
    *slot = vm;
  }
  BridgeVm* vm = static_cast<BridgeVm*>(*slot);
  pthread_mutex_unlock(&gLock);
  return vm;
}

void StopUnserved(bool native, int index, const char* why) {
  Say("%s interface slot %d (%s) is not served: %s", native ? "native" : "invocation", index,
      native ? kNativeNames[index] : kInvokeNames[index], why);
  TerminateProcess(GetCurrentProcess(), 3);
  abort();
}

void RecordSignature(jmethodID method, const char* signature) {
  pthread_mutex_lock(&gLock);
  void** slot = Slot(gSignatures, kMapSize, method);
  if (*slot == nullptr) *slot = strdup(signature);
  pthread_mutex_unlock(&gLock);
}

void CollectArguments(int slot, jmethodID method, const char* list, jvalue* values) {
  pthread_mutex_lock(&gLock);
  const char* signature = static_cast<const char*>(Lookup(gSignatures, kMapSize, method));
  pthread_mutex_unlock(&gLock);
  if (signature == nullptr || signature[0] != '(') {
    StopUnserved(true, slot, "method ID without a recorded signature");
  }
  int count = 0;
  for (const char* p = signature + 1; *p != ')' && *p != '\0'; ++p) {
    if (count == kMaxArguments) StopUnserved(true, slot, "more than 256 arguments");
    jvalue& value = values[count++];
    value.j = 0;
    // A slot is a pointer wide; jlong and the doubles (floats arrive promoted) take
    // two on i386.
    const char* here = list;
    list += *p == 'J' || *p == 'D' || *p == 'F' ? 8 : sizeof(void*);
    switch (*p) {
      case 'Z':
        value.z = static_cast<jboolean>(*reinterpret_cast<const int*>(here));
        break;
      case 'B':
        value.b = static_cast<jbyte>(*reinterpret_cast<const int*>(here));
        break;
      case 'C':
        value.c = static_cast<jchar>(*reinterpret_cast<const int*>(here));
        break;
      case 'S':
        value.s = static_cast<jshort>(*reinterpret_cast<const int*>(here));
        break;
      case 'I':
        value.i = *reinterpret_cast<const jint*>(here);
        break;
      case 'J':
        value.j = *reinterpret_cast<const jlong*>(here);
        break;
      case 'F':
        value.f = static_cast<jfloat>(*reinterpret_cast<const double*>(here));
        break;
      case 'D':
        value.d = *reinterpret_cast<const double*>(here);
        break;
      case '[':
      case 'L':
        while (*p == '[') ++p;
        if (*p == 'L') {
          while (*p != ';' && *p != '\0') ++p;
        }
        value.l = *reinterpret_cast<const jobject*>(here);
        break;
      default:
        StopUnserved(true, slot, "malformed method signature");
    }
  }
}

// HotSpot on Windows registers a console control handler that turns Ctrl+C into the
// signal INT and closing the console into TERM, which shut the VM down (hooks, then
// the "exit" hook with 130 or 143). Linux HotSpot waits for the signals themselves,
// which Wine does not send for console events: the bridge sends them, unless -Xrs
// keeps the VM out of signals. For a close the handler must not return, or the
// process ends before the shutdown has run.
BOOL WINAPI ConsoleEventToSignal(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  kill(getpid(), type == CTRL_C_EVENT ? SIGINT : SIGTERM);
  if (type == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

void HandleConsoleEvents(const JavaVMInitArgs* args) {
  for (jint i = 0; i < args->nOptions; ++i) {
    const char* text = args->options[i].optionString;
    if (text && strcmp(text, "-Xrs") == 0) return;
  }
  SetConsoleCtrlHandler(ConsoleEventToSignal, TRUE);
}

}  // namespace realjvm

using namespace realjvm;

extern "C" jint WINAPI JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
  MarkWindowsThread();
  if (!LoadHotSpot() || !StartHookThread()) return JNI_ERR;
  JavaVM* vm = nullptr;
  void* env = nullptr;
  jint result = gCreate(&vm, &env, LinuxArguments(static_cast<const JavaVMInitArgs*>(args)));
  if (result == JNI_OK) {
    *pvm = reinterpret_cast<JavaVM*>(VmFor(vm));
    *penv = EnvFor(static_cast<JNIEnv*>(env));
    HandleConsoleEvents(static_cast<const JavaVMInitArgs*>(args));
  }
  return result;
}

extern "C" jint WINAPI JNI_GetDefaultJavaVMInitArgs(void* args) {
  MarkWindowsThread();
  if (!LoadHotSpot()) return JNI_ERR;
  return gDefaultArgs(args);
}

extern "C" jint WINAPI JNI_GetCreatedJavaVMs(JavaVM** vms, jsize size, jsize* count) {
  MarkWindowsThread();
  if (!LoadHotSpot()) return JNI_ERR;
  jint result = gCreated(vms, size, count);
  if (result == JNI_OK && vms != nullptr && count != nullptr) {
    for (jsize i = 0; i < *count && i < size; ++i) {
      vms[i] = reinterpret_cast<JavaVM*>(VmFor(vms[i]));
    }
  }
  return result;
}

// The module stays loaded when the launcher frees it: the hook thread and HotSpot's
// threads still run in its code and data.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(instance), &self);
  }
  return TRUE;
}
