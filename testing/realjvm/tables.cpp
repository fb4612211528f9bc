// The two wrapper tables, generated from the slot list (tests/jni_abi/slots.def) and
// the slot types of launcher/base/jni_interface.h: each slot's wrapper takes its
// arguments in the Windows convention and calls the same slot of HotSpot's table. Variadic
// and va_list forms read their arguments by the recorded method signature and call
// the A form two or one slots further on. Slots whose results name an environment or
// a VM, or which record signatures, are specialised below; reserved slots and those
// that would need calls back into Windows code stop the process.
#include <stddef.h>

#include "testing/realjvm/bridge.h"

namespace realjvm {
namespace {

// The slot list and the declarations agree on every index.
#define NATIVE_SLOT(index, name) \
  static_assert(offsetof(JNINativeInterface_, name) == (index) * sizeof(void*), #name);
#define INVOKE_SLOT(index, name) \
  static_assert(offsetof(JNIInvokeInterface_, name) == (index) * sizeof(void*), #name);
#include "tests/jni_abi/slots.def"
#undef NATIVE_SLOT
#undef INVOKE_SLOT

const void* RealNative(JNIEnv* real, int index) {
  return reinterpret_cast<const void* const*>(*real)[index];
}

const void* RealInvoke(JavaVM* real, int index) {
  return reinterpret_cast<const void* const*>(*real)[index];
}

template <int Index, typename Slot>
struct Native;

// A reserved slot.
template <int Index>
struct Native<Index, void*> {
  static BRIDGE_WINAPI void Call() { StopUnserved(true, Index, "reserved slot"); }
};

// A plain slot: the same arguments, unchanged.
template <int Index, typename R, typename... A>
struct Native<Index, R(JNICALL*)(JNIEnv*, A...)> {
  static BRIDGE_WINAPI R Call(JNIEnv* env, A... arguments) {
    JNIEnv* real = EnterEnv(env);
    return reinterpret_cast<R (*)(JNIEnv*, A...)>(RealNative(real, Index))(real, arguments...);
  }
};

// Call<Type>Method, CallStatic<Type>Method, NewObject: through the A form.
template <int Index, typename R, typename T>
struct Native<Index, R(JNICALL*)(JNIEnv*, T, jmethodID, ...)> {
  static BRIDGE_VARARGS R Call(JNIEnv* env, T target, jmethodID method, ...) {
    BRIDGE_VA_LIST list;
    BRIDGE_VA_START(list, method);
    JNIEnv* real = EnterEnv(env);
    jvalue values[kMaxArguments];
    CollectArguments(Index, method, list, values);
    BRIDGE_VA_END(list);
    return reinterpret_cast<R (*)(JNIEnv*, T, jmethodID, const jvalue*)>(
        RealNative(real, Index + 2))(real, target, method, values);
  }
};

// CallNonvirtual<Type>Method.
template <int Index, typename R>
struct Native<Index, R(JNICALL*)(JNIEnv*, jobject, jclass, jmethodID, ...)> {
  static BRIDGE_VARARGS R Call(JNIEnv* env, jobject target, jclass clazz, jmethodID method, ...) {
    BRIDGE_VA_LIST list;
    BRIDGE_VA_START(list, method);
    JNIEnv* real = EnterEnv(env);
    jvalue values[kMaxArguments];
    CollectArguments(Index, method, list, values);
    BRIDGE_VA_END(list);
    return reinterpret_cast<R (*)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*)>(
        RealNative(real, Index + 2))(real, target, clazz, method, values);
  }
};

// The V forms: the caller's va_list is a Microsoft one, a plain pointer to its slots.
template <int Index, typename R, typename T>
struct Native<Index, R(JNICALL*)(JNIEnv*, T, jmethodID, va_list)> {
  static BRIDGE_WINAPI R Call(JNIEnv* env, T target, jmethodID method, const char* list) {
    JNIEnv* real = EnterEnv(env);
    jvalue values[kMaxArguments];
    CollectArguments(Index, method, list, values);
    return reinterpret_cast<R (*)(JNIEnv*, T, jmethodID, const jvalue*)>(
        RealNative(real, Index + 1))(real, target, method, values);
  }
};

template <int Index, typename R>
struct Native<Index, R(JNICALL*)(JNIEnv*, jobject, jclass, jmethodID, va_list)> {
  static BRIDGE_WINAPI R Call(JNIEnv* env, jobject target, jclass clazz, jmethodID method,
                              const char* list) {
    JNIEnv* real = EnterEnv(env);
    jvalue values[kMaxArguments];
    CollectArguments(Index, method, list, values);
    return reinterpret_cast<R (*)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*)>(
        RealNative(real, Index + 1))(real, target, clazz, method, values);
  }
};

// GetMethodID and GetStaticMethodID record the signature of each method ID.
template <int Index>
struct MethodLookup {
  static BRIDGE_WINAPI jmethodID Call(JNIEnv* env, jclass clazz, const char* name,
                                      const char* signature) {
    JNIEnv* real = EnterEnv(env);
    jmethodID method = reinterpret_cast<jmethodID (*)(JNIEnv*, jclass, const char*, const char*)>(
        RealNative(real, Index))(real, clazz, name, signature);
    if (method != nullptr) RecordMethod(real, clazz, name, method, signature);
    return method;
  }
};

template <>
struct Native<33, decltype(JNINativeInterface_::GetMethodID)> : MethodLookup<33> {};
template <>
struct Native<113, decltype(JNINativeInterface_::GetStaticMethodID)> : MethodLookup<113> {};

// NewObject, NewObjectV and NewObjectA: through NewObjectThrough.
template <>
struct Native<28, decltype(JNINativeInterface_::NewObject)> {
  static BRIDGE_VARARGS jobject Call(JNIEnv* env, jclass clazz, jmethodID method, ...) {
    BRIDGE_VA_LIST list;
    BRIDGE_VA_START(list, method);
    JNIEnv* real = EnterEnv(env);
    jvalue values[kMaxArguments];
    CollectArguments(28, method, list, values);
    BRIDGE_VA_END(list);
    return NewObjectThrough(real, clazz, method, values);
  }
};

template <>
struct Native<29, decltype(JNINativeInterface_::NewObjectV)> {
  static BRIDGE_WINAPI jobject Call(JNIEnv* env, jclass clazz, jmethodID method, const char* list) {
    JNIEnv* real = EnterEnv(env);
    jvalue values[kMaxArguments];
    CollectArguments(29, method, list, values);
    return NewObjectThrough(real, clazz, method, values);
  }
};

template <>
struct Native<30, decltype(JNINativeInterface_::NewObjectA)> {
  static BRIDGE_WINAPI jobject Call(JNIEnv* env, jclass clazz, jmethodID method,
                                    const jvalue* args) {
    return NewObjectThrough(EnterEnv(env), clazz, method, args);
  }
};

// ExceptionDescribe prints the trace on System.err, which may be a pumped pipe:
// wait until the pumps have handed it on, so that a report made right after it (the
// launcher's next step) finds the whole trace in the Windows pipe.
template <>
struct Native<16, decltype(JNINativeInterface_::ExceptionDescribe)> {
  static BRIDGE_WINAPI void Call(JNIEnv* env) {
    JNIEnv* real = EnterEnv(env);
    reinterpret_cast<void (*)(JNIEnv*)>(RealNative(real, 16))(real);
    WaitForPumps();
  }
};

// RegisterNatives would hand HotSpot Windows functions to call: not served.
template <>
struct Native<215, decltype(JNINativeInterface_::RegisterNatives)> {
  static BRIDGE_WINAPI jint Call(JNIEnv*, jclass, const JNINativeMethod*, jint) {
    StopUnserved(true, 215, "native methods in Windows code cannot be called from Linux HotSpot");
  }
};

template <>
struct Native<219, decltype(JNINativeInterface_::GetJavaVM)> {
  static BRIDGE_WINAPI jint Call(JNIEnv* env, JavaVM** vm) {
    JNIEnv* real = EnterEnv(env);
    JavaVM* realVm = nullptr;
    jint result =
        reinterpret_cast<jint (*)(JNIEnv*, JavaVM**)>(RealNative(real, 219))(real, &realVm);
    if (vm != nullptr) *vm = reinterpret_cast<JavaVM*>(VmFor(realVm));
    return result;
  }
};

template <int Index, typename Slot>
struct Invoke;

template <int Index>
struct Invoke<Index, void*> {
  static BRIDGE_WINAPI void Call() { StopUnserved(false, Index, "reserved slot"); }
};

template <int Index, typename R, typename... A>
struct Invoke<Index, R(JNICALL*)(JavaVM*, A...)> {
  static BRIDGE_WINAPI R Call(JavaVM* vm, A... arguments) {
    JavaVM* real = EnterVm(vm);
    return reinterpret_cast<R (*)(JavaVM*, A...)>(RealInvoke(real, Index))(real, arguments...);
  }
};

// AttachCurrentThread, GetEnv and AttachCurrentThreadAsDaemon hand out environments.
template <int Index, typename Extra>
struct EnvironmentResult {
  static BRIDGE_WINAPI jint Call(JavaVM* vm, void** penv, Extra extra) {
    JavaVM* real = EnterVm(vm);
    void* env = nullptr;
    jint result = reinterpret_cast<jint (*)(JavaVM*, void**, Extra)>(RealInvoke(real, Index))(
        real, &env, extra);
    if (penv != nullptr) {
      *penv = result == JNI_OK ? EnvFor(static_cast<JNIEnv*>(env)) : env;
    }
    return result;
  }
};

template <>
struct Invoke<4, decltype(JNIInvokeInterface_::AttachCurrentThread)> : EnvironmentResult<4, void*> {
};
template <>
struct Invoke<6, decltype(JNIInvokeInterface_::GetEnv)> : EnvironmentResult<6, jint> {};
template <>
struct Invoke<7, decltype(JNIInvokeInterface_::AttachCurrentThreadAsDaemon)>
    : EnvironmentResult<7, void*> {};

}  // namespace

#define NATIVE_SLOT(index, name) \
  reinterpret_cast<const void*>(&Native<index, decltype(JNINativeInterface_::name)>::Call),
#define INVOKE_SLOT(index, name)
const void* const kNativeTable[JNI_NATIVE_INTERFACE_SLOTS] = {
#include "tests/jni_abi/slots.def"
};
#undef NATIVE_SLOT
#undef INVOKE_SLOT

#define NATIVE_SLOT(index, name)
#define INVOKE_SLOT(index, name) \
  reinterpret_cast<const void*>(&Invoke<index, decltype(JNIInvokeInterface_::name)>::Call),
const void* const kInvokeTable[JNI_INVOKE_INTERFACE_SLOTS] = {
#include "tests/jni_abi/slots.def"
};
#undef NATIVE_SLOT
#undef INVOKE_SLOT

#define NATIVE_SLOT(index, name) #name,
#define INVOKE_SLOT(index, name)
const char* const kNativeNames[JNI_NATIVE_INTERFACE_SLOTS] = {
#include "tests/jni_abi/slots.def"
};
#undef NATIVE_SLOT
#undef INVOKE_SLOT

#define NATIVE_SLOT(index, name)
#define INVOKE_SLOT(index, name) #name,
const char* const kInvokeNames[JNI_INVOKE_INTERFACE_SLOTS] = {
#include "tests/jni_abi/slots.def"
};
#undef NATIVE_SLOT
#undef INVOKE_SLOT

}  // namespace realjvm
