// Shared declarations of the bridge runtime: Windows code holds BridgeEnv and
// BridgeVm records, whose first word is a table of Windows-convention wrappers, as a
// JNIEnv and a JavaVM are laid out; the wrappers call HotSpot's own Linux tables.
// One source for both architectures: x86_64 wrappers are ms_abi, i386 ones stdcall
// (cdecl for the variadic slots, as on Windows). Thread-local state is touched only
// in the non-inlined functions declared here: gcc 12 miscompiles thread-local access
// inside ms_abi functions.
#pragma once

#include <windows.h>

#include "base/jni_interface.h"

#if defined(__x86_64__)
#define BRIDGE_WINAPI __attribute__((ms_abi))
#define BRIDGE_VARARGS __attribute__((ms_abi))
#define BRIDGE_VA_LIST __builtin_ms_va_list
#define BRIDGE_VA_START __builtin_ms_va_start
#define BRIDGE_VA_END __builtin_ms_va_end
#else
// Wine's <windows.h> defines cdecl as a macro, so the attribute is spelt out.
#define BRIDGE_WINAPI __attribute__((__stdcall__))
#define BRIDGE_VARARGS __attribute__((__cdecl__))
#define BRIDGE_VA_LIST __builtin_va_list
#define BRIDGE_VA_START __builtin_va_start
#define BRIDGE_VA_END __builtin_va_end
#endif

namespace realjvm {

struct BridgeEnv {
  const void* const* table;
  JNIEnv* real;
};

struct BridgeVm {
  const void* const* table;
  JavaVM* real;
};

// The wrapper tables, every slot filled (tables.cpp).
extern const void* const kNativeTable[JNI_NATIVE_INTERFACE_SLOTS];
extern const void* const kInvokeTable[JNI_INVOKE_INTERFACE_SLOTS];
extern const char* const kNativeNames[JNI_NATIVE_INTERFACE_SLOTS];
extern const char* const kInvokeNames[JNI_INVOKE_INTERFACE_SLOTS];

// The record handed to Windows code for HotSpot's environment or VM; null for null.
BridgeEnv* EnvFor(JNIEnv* real);
BridgeVm* VmFor(JavaVM* real);

// Marks the calling thread as a Windows thread and gives HotSpot's own pointer.
__attribute__((noinline)) JNIEnv* EnterEnv(JNIEnv* env);
__attribute__((noinline)) JavaVM* EnterVm(JavaVM* vm);
__attribute__((noinline)) void MarkWindowsThread();
__attribute__((noinline)) bool IsWindowsThread();

// Ends the process (exit code 3) naming the slot that cannot be served and why.
[[noreturn]] void StopUnserved(bool native, int index, const char* why);

// Method signatures, recorded as Get(Static)MethodID hands out each method ID: the
// variadic and va_list forms need them to read their arguments. The constructors of
// java.io.FileOutputStream that take a path are marked as well (streams.cpp).
void RecordMethod(JNIEnv* real, jclass clazz, const char* name, jmethodID method,
                  const char* signature);
void RecordSignature(jmethodID method, const char* signature);

// NewObject in its three forms ends here: a file stream constructor gets a path that
// Linux HotSpot can open in place of the Windows one (streams.cpp).
jobject NewObjectThrough(JNIEnv* real, jclass clazz, jmethodID method, const jvalue* values);
// Returns once every pump has handed on what its Linux pipe held (at most 2 s).
void WaitForPumps();

// The Linux path of a Windows path, made absolute against the current directory
// first (malloc'd), or null.
char* UnixPath(const WCHAR* windows);

// Reads the arguments of a Windows va_list into values by the method's signature
// (x86_64: one 8-byte slot each; i386: 4-byte slots, two for jlong and jdouble;
// floats promoted to double on both); stops the process naming the slot when the
// method's signature is unknown.
void CollectArguments(int slot, jmethodID method, const char* list, jvalue* values);

// The most arguments a Java method can take.
enum { kMaxArguments = 256 };

}  // namespace realjvm
