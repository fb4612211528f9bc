// A scripted JNI environment and VM for the runtime unit tests: both function
// tables filled with recording fakes (every other slot stays empty, so an
// unexpected call crashes at once), classes and methods by name, strings kept as
// UTF-16, and failures planted by name: a missing class or method, a call that
// raises, a string that cannot be made, an attach that is refused, the causes of
// a raised exception, a charset the runtime does not know.
#pragma once

#include <stdarg.h>
#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/jni_interface.h"

namespace runtime_test {

struct FakeClass : _jclass {
  std::string name;
};
struct FakeString : _jstring {
  std::u16string units;
};
struct FakeArray : _jobjectArray {
  std::vector<jobject> elements;
};
struct FakeMethod {
  std::string className, name, signature;
};

inline std::string Narrow(const std::u16string& units) {
  std::string text;
  for (char16_t unit : units) {
    if (unit < 0x80)
      text += static_cast<char>(unit);
    else
      text += "\\u" + std::to_string(static_cast<unsigned>(unit));
  }
  return text;
}

struct FakeJvm {
  // What was planted.
  std::set<std::string> missingClasses;      // FindClass returns null with NoClassDefFoundError
  std::set<std::string> missingMethods;      // "name" of GetStaticMethodID
  std::set<std::string> raisingCalls;        // "main", "exit", "setProperty <name>"
  std::set<std::string> unconvertibleTexts;  // NewString raises for these (narrowed) texts
  std::string failingPathPrefix;             // a file stream on a path starting so raises
  std::vector<std::string> causes;           // toString() of the raised exception's causes
  std::set<std::string> unknownCharsets;     // PrintStream(out, flush, name) raises for these
  bool arrayFails = false;                   // NewObjectArray raises
  bool storeFails = false;                   // SetObjectArrayElement raises
  jint attachResult = JNI_OK;

  // What happened.
  std::vector<std::string> events;
  std::vector<std::pair<std::string, std::string>> properties;  // in the order they were set
  std::vector<std::u16string> mainArguments;
  bool mainCalled = false;
  bool pending = false;
  std::string pendingText;
  int attached = 0;  // attach minus detach calls
  jint attachVersion = 0;
  std::string attachName;
  bool attachGroupNull = false;

  std::vector<std::unique_ptr<FakeClass>> classes;
  std::vector<std::unique_ptr<FakeString>> strings;
  std::vector<std::unique_ptr<FakeArray>> arrays;
  std::vector<std::unique_ptr<FakeMethod>> methods;

  JNINativeInterface_ native;
  JNIInvokeInterface_ invoke;
  JNIEnv env;
  JavaVM vm;

  FakeJvm();
  void Raise(const std::string& text) {
    pending = true;
    pendingText = text;
  }
  // Events without the exception bookkeeping, for order checks.
  std::vector<std::string> CallEvents() const {
    std::vector<std::string> calls;
    for (const auto& e : events) {
      if (e.rfind("Exception", 0) != 0) calls.push_back(e);
    }
    return calls;
  }
};

inline FakeJvm*& CurrentFake() {
  static FakeJvm* fake = nullptr;
  return fake;
}

inline jclass JNICALL FakeFindClass(JNIEnv*, const char* name) {
  FakeJvm& f = *CurrentFake();
  f.events.push_back(std::string("FindClass ") + name);
  if (f.missingClasses.count(name)) {
    f.Raise(std::string("java.lang.NoClassDefFoundError: ") + name);
    return nullptr;
  }
  f.classes.push_back(std::make_unique<FakeClass>());
  f.classes.back()->name = name;
  return f.classes.back().get();
}

inline jmethodID JNICALL FakeGetStaticMethodID(JNIEnv*, jclass clazz, const char* name,
                                               const char* sig) {
  FakeJvm& f = *CurrentFake();
  const std::string& className = static_cast<FakeClass*>(clazz)->name;
  f.events.push_back("GetStaticMethodID " + className + "." + name + sig);
  if (f.missingMethods.count(name)) {
    f.Raise(std::string("java.lang.NoSuchMethodError: ") + name);
    return nullptr;
  }
  f.methods.push_back(std::make_unique<FakeMethod>(FakeMethod{className, name, sig}));
  return reinterpret_cast<jmethodID>(f.methods.back().get());
}

inline std::string TextOf(jobject object) {
  return Narrow(static_cast<FakeString*>(object)->units);
}

inline jmethodID JNICALL FakeGetMethodID(JNIEnv*, jclass clazz, const char* name, const char* sig) {
  FakeJvm& f = *CurrentFake();
  const std::string& className = static_cast<FakeClass*>(clazz)->name;
  f.events.push_back("GetMethodID " + className + "." + name + sig);
  f.methods.push_back(std::make_unique<FakeMethod>(FakeMethod{className, name, sig}));
  return reinterpret_cast<jmethodID>(f.methods.back().get());
}

// Objects made by NewObject: a file stream (path and append flag) or a print stream
// over an earlier object, named "object<N>" in the events.
inline jobject JNICALL FakeNewObject(JNIEnv*, jclass, jmethodID method, ...) {
  FakeJvm& f = *CurrentFake();
  FakeMethod* m = reinterpret_cast<FakeMethod*>(method);
  va_list arguments;
  va_start(arguments, method);
  std::string made = "new " + m->className;
  if (m->signature == "(Ljava/lang/String;Z)V") {
    jobject path = va_arg(arguments, jobject);
    int append = va_arg(arguments, int);
    made += " " + TextOf(path) + (append ? " append" : " truncate");
    if (!f.failingPathPrefix.empty() && TextOf(path).rfind(f.failingPathPrefix, 0) == 0) {
      va_end(arguments);
      f.events.push_back(made + " failed");
      f.Raise("java.io.FileNotFoundException: " + TextOf(path));
      return nullptr;
    }
  } else {
    jobject over = va_arg(arguments, jobject);
    made += " over " + static_cast<FakeClass*>(over)->name;
    if (m->signature == "(Ljava/io/OutputStream;ZLjava/lang/String;)V") {
      int flush = va_arg(arguments, int);
      std::string charset = TextOf(va_arg(arguments, jobject));
      made += std::string(flush ? " flushing" : "") + " in " + charset;
      if (f.unknownCharsets.count(charset)) {
        va_end(arguments);
        f.events.push_back(made + " failed");
        f.Raise("java.io.UnsupportedEncodingException: " + charset);
        return nullptr;
      }
    }
  }
  va_end(arguments);
  f.classes.push_back(std::make_unique<FakeClass>());
  f.classes.back()->name = "object" + std::to_string(f.classes.size());
  f.events.push_back(made + " = " + f.classes.back()->name);
  return f.classes.back().get();
}

inline jobject JNICALL FakeCallStaticObjectMethod(JNIEnv*, jclass, jmethodID method, ...) {
  FakeJvm& f = *CurrentFake();
  FakeMethod* m = reinterpret_cast<FakeMethod*>(method);
  va_list arguments;
  va_start(arguments, method);
  jobject name = va_arg(arguments, jobject);
  jobject value = va_arg(arguments, jobject);
  va_end(arguments);
  f.events.push_back("call " + m->name + " " + TextOf(name) + "=" + TextOf(value));
  if (f.raisingCalls.count(m->name + " " + TextOf(name))) {
    f.Raise("java.lang.SecurityException: " + TextOf(name));
    return nullptr;
  }
  f.properties.push_back({TextOf(name), TextOf(value)});
  return nullptr;
}

inline void JNICALL FakeCallStaticVoidMethod(JNIEnv*, jclass, jmethodID method, ...) {
  FakeJvm& f = *CurrentFake();
  FakeMethod* m = reinterpret_cast<FakeMethod*>(method);
  va_list arguments;
  va_start(arguments, method);
  if (m->name == "main") {
    FakeArray* array = static_cast<FakeArray*>(va_arg(arguments, jobjectArray));
    f.mainCalled = true;
    f.mainArguments.clear();
    std::string joined;
    for (jobject element : array->elements) {
      f.mainArguments.push_back(element ? static_cast<FakeString*>(element)->units : u"<null>");
      joined += (joined.empty() ? "" : "|") + (element ? TextOf(element) : std::string("<null>"));
    }
    f.events.push_back("call main " + joined);
  } else if (m->name == "setOut" || m->name == "setErr") {
    jobject stream = va_arg(arguments, jobject);
    f.events.push_back("call " + m->name + " " + static_cast<FakeClass*>(stream)->name);
  } else {
    jint status = va_arg(arguments, jint);
    f.events.push_back("call " + m->name + " " + std::to_string(status));
  }
  va_end(arguments);
  if (f.raisingCalls.count(m->name)) f.Raise("java.lang.RuntimeException: from " + m->name);
}

inline jstring JNICALL FakeNewString(JNIEnv*, const jchar* units, jsize length) {
  FakeJvm& f = *CurrentFake();
  std::u16string text(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(length));
  if (f.unconvertibleTexts.count(Narrow(text))) {
    f.events.push_back("NewString failed " + Narrow(text));
    f.Raise("java.lang.OutOfMemoryError");
    return nullptr;
  }
  f.strings.push_back(std::make_unique<FakeString>());
  f.strings.back()->units = text;
  return f.strings.back().get();
}

inline jobjectArray JNICALL FakeNewObjectArray(JNIEnv*, jsize length, jclass elementClass,
                                               jobject initial) {
  FakeJvm& f = *CurrentFake();
  f.events.push_back("NewObjectArray " + std::to_string(length) + " of " +
                     static_cast<FakeClass*>(elementClass)->name +
                     (initial ? " with element" : ""));
  if (f.arrayFails) {
    f.Raise("java.lang.OutOfMemoryError");
    return nullptr;
  }
  f.arrays.push_back(std::make_unique<FakeArray>());
  f.arrays.back()->elements.assign(static_cast<size_t>(length), nullptr);
  return f.arrays.back().get();
}

inline void JNICALL FakeSetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index,
                                              jobject value) {
  FakeJvm& f = *CurrentFake();
  if (f.storeFails) {
    f.Raise("java.lang.ArrayStoreException");
    return;
  }
  static_cast<FakeArray*>(array)->elements.at(static_cast<size_t>(index)) = value;
}

inline jboolean JNICALL FakeExceptionCheck(JNIEnv*) {
  FakeJvm& f = *CurrentFake();
  f.events.push_back("ExceptionCheck");
  return f.pending ? JNI_TRUE : JNI_FALSE;
}

inline void JNICALL FakeExceptionDescribe(JNIEnv*) {
  FakeJvm& f = *CurrentFake();
  f.events.push_back("ExceptionDescribe " + f.pendingText);
  f.pending = false;
}

inline void JNICALL FakeExceptionClear(JNIEnv*) {
  FakeJvm& f = *CurrentFake();
  f.events.push_back("ExceptionClear");
  f.pending = false;
}

// A thrown exception as an object: a class record named by the exception's text,
// "cause<N>" for the planted causes, which toString() and getCause() walk.
inline jthrowable JNICALL FakeExceptionOccurred(JNIEnv*) {
  FakeJvm& f = *CurrentFake();
  f.events.push_back("ExceptionOccurred");
  if (!f.pending) return nullptr;
  f.classes.push_back(std::make_unique<FakeClass>());
  f.classes.back()->name = f.pendingText;
  return reinterpret_cast<jthrowable>(static_cast<jclass>(f.classes.back().get()));
}

inline jint JNICALL FakeThrow(JNIEnv*, jthrowable thrown) {
  FakeJvm& f = *CurrentFake();
  std::string text = static_cast<FakeClass*>(reinterpret_cast<jclass>(thrown))->name;
  f.events.push_back("Throw " + text);
  f.Raise(text);
  return JNI_OK;
}

inline FakeString* FakeText(FakeJvm& f, const std::string& text) {
  f.strings.push_back(std::make_unique<FakeString>());
  f.strings.back()->units.assign(text.begin(), text.end());
  return f.strings.back().get();
}

inline jobject JNICALL FakeCallObjectMethod(JNIEnv*, jobject self, jmethodID method, ...) {
  FakeJvm& f = *CurrentFake();
  FakeMethod* m = reinterpret_cast<FakeMethod*>(method);
  std::string name = static_cast<FakeClass*>(static_cast<jclass>(self))->name;
  f.events.push_back("call " + m->name + " of " + name);
  // The planted causes are found by their place in the list.
  size_t index = 0;
  for (; index < f.causes.size() && f.causes[index] != name; ++index) {
  }
  if (m->name == "toString") return FakeText(f, name);
  if (m->name != "getCause") return nullptr;
  size_t next = index < f.causes.size() ? index + 1 : 0;
  if (next >= f.causes.size()) return nullptr;
  f.classes.push_back(std::make_unique<FakeClass>());
  f.classes.back()->name = f.causes[next];
  return f.classes.back().get();
}

inline jsize JNICALL FakeGetStringLength(JNIEnv*, jstring string) {
  return static_cast<jsize>(static_cast<FakeString*>(string)->units.size());
}

inline const jchar* JNICALL FakeGetStringChars(JNIEnv*, jstring string, jboolean* isCopy) {
  if (isCopy) *isCopy = JNI_FALSE;
  return reinterpret_cast<const jchar*>(static_cast<FakeString*>(string)->units.data());
}

inline void JNICALL FakeReleaseStringChars(JNIEnv*, jstring, const jchar*) {}

inline jint JNICALL FakeAttachCurrentThread(JavaVM*, void** penv, void* args) {
  FakeJvm& f = *CurrentFake();
  JavaVMAttachArgs* attach = static_cast<JavaVMAttachArgs*>(args);
  f.attachVersion = attach ? attach->version : 0;
  f.attachName = attach && attach->name ? attach->name : "<none>";
  f.attachGroupNull = attach && attach->group == nullptr;
  f.events.push_back("AttachCurrentThread " + f.attachName);
  if (f.attachResult != JNI_OK) return f.attachResult;
  f.attached++;
  *penv = &f.env;
  return JNI_OK;
}

inline jint JNICALL FakeDetachCurrentThread(JavaVM*) {
  FakeJvm& f = *CurrentFake();
  f.events.push_back("DetachCurrentThread");
  f.attached--;
  return JNI_OK;
}

inline jint JNICALL FakeDestroyJavaVM(JavaVM*) {
  CurrentFake()->events.push_back("DestroyJavaVM");
  return JNI_OK;
}

inline FakeJvm::FakeJvm() {
  memset(&native, 0, sizeof native);
  memset(&invoke, 0, sizeof invoke);
  native.FindClass = FakeFindClass;
  native.GetStaticMethodID = FakeGetStaticMethodID;
  native.GetMethodID = FakeGetMethodID;
  native.NewObject = FakeNewObject;
  native.CallStaticObjectMethod = FakeCallStaticObjectMethod;
  native.CallStaticVoidMethod = FakeCallStaticVoidMethod;
  native.NewString = FakeNewString;
  native.NewObjectArray = FakeNewObjectArray;
  native.SetObjectArrayElement = FakeSetObjectArrayElement;
  native.ExceptionCheck = FakeExceptionCheck;
  native.ExceptionDescribe = FakeExceptionDescribe;
  native.ExceptionClear = FakeExceptionClear;
  native.ExceptionOccurred = FakeExceptionOccurred;
  native.Throw = FakeThrow;
  native.CallObjectMethod = FakeCallObjectMethod;
  native.GetStringLength = FakeGetStringLength;
  native.GetStringChars = FakeGetStringChars;
  native.ReleaseStringChars = FakeReleaseStringChars;
  invoke.AttachCurrentThread = FakeAttachCurrentThread;
  invoke.DetachCurrentThread = FakeDetachCurrentThread;
  invoke.DestroyJavaVM = FakeDestroyJavaVM;
  env = &native;
  vm = &invoke;
  CurrentFake() = this;
}

}  // namespace runtime_test
