// The stand-in runtime's JNIEnv function table. Every slot it does not serve points
// at a function that names the slot and ends the process, so an unexpected call is
// seen at once; every served function first checks that the calling thread is the
// one the JNIEnv belongs to.
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "testing/jvm/standin.h"

namespace standin {
namespace {

// Each NATIVE_SLOT entry becomes one string and each INVOKE_SLOT entry becomes nothing, so the
// array holds names for the JNIEnv table only. The index argument is dropped: a name's position
// comes from the order of entries in slots.def, which must therefore follow slot order for
// kNativeSlotNames[N] to name slot N.
#define NATIVE_SLOT(index, name) #name,
#define INVOKE_SLOT(index, name)
const char* const kNativeSlotNames[] = {
#include "tests/jni_abi/slots.def"
};
#undef NATIVE_SLOT
#undef INVOKE_SLOT
// Stops the build when an entry is missing or surplus. It compares counts only, so the order of
// the entries is not checked here.
static_assert(sizeof(kNativeSlotNames) / sizeof(kNativeSlotNames[0]) == JNI_NATIVE_INTERFACE_SLOTS,
              "one name per slot");

// A function called through the table is not told which slot it was reached by, so there is one
// instantiation per slot with the number compiled in as N.
template <size_t N>
void JNICALL UnimplementedSlot() {
  Fault("unimplemented JNI function %u %s called", static_cast<unsigned>(N), kNativeSlotNames[N]);
}

// The fold over the comma operator writes one pointer for each number in the pack: slots[0] gets
// UnimplementedSlot<0>, slots[1] gets UnimplementedSlot<1>, and so on.
template <size_t... I>
void FillUnimplemented(void** slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<void*>(&UnimplementedSlot<I>)), ...);
}

// Common entry check of the served functions; it returns the calling thread so that callers can
// raise or read its pending exception. A wrong thread, a wrong env or a destroyed VM ends the
// process, while a pending exception is only traced. Functions that inspect exceptions, release
// things or push and pop frames pass allowedWithException, because native code may call them while
// an exception is pending.
JavaThread* Enter(JNIEnv* env, const char* function, bool allowedWithException = false) {
  JavaThread* current = CurrentThread();
  if (!current) {
    Fault("%s called on thread %lu, which is not attached to the VM", function,
          static_cast<unsigned long>(GetCurrentThreadId()));
  }
  // This has to come after the attachment check, because the message reads current->name. The null
  // test comes first so that ThreadOf never sees a null env.
  if (!env || ThreadOf(env) != current) {
    Fault("%s called on thread \"%s\" with a JNIEnv that is not that thread's", function,
          current->name.c_str());
  }
  if (!g_vm.created) Fault("%s called after DestroyJavaVM", function);
  // The call carries on after the warning, so later code can run with pending already set.
  if (current->pending && !allowedWithException) {
    Trace("warning", {std::string(function) + " called with an exception pending"});
  }
  return current;
}

// Turns a reference into a class object or ends the process. The code after each Fault relies on
// Fault not returning: the null test protects the read of kind, and the kind test is what makes
// the static_cast valid. The function argument only serves the messages.
ClassObject* AsClass(jobject ref, const char* function) {
  Object* object = CheckObject(ref, function);
  if (!object) Fault("%s was given a null class", function);
  if (object->kind != Kind::Class) {
    Fault("%s was given an object of class %s where a class belongs", function,
          object->cls->name.c_str());
  }
  return static_cast<ClassObject*>(object);
}

// Same contract as AsClass, for strings: the result is non-null and its kind has been tested, so
// callers use text without further checks.
StringObject* AsString(jobject ref, const char* function) {
  Object* object = CheckObject(ref, function);
  if (!object) Fault("%s was given a null string", function);
  if (object->kind != Kind::String) {
    Fault("%s was given an object of class %s where a string belongs", function,
          object->cls->name.c_str());
  }
  return static_cast<StringObject*>(object);
}

// Same contract as AsClass, for arrays. Only the kind is tested, so an index still has to go
// through IndexOutOfBounds.
ArrayObject* AsArray(jobject ref, const char* function) {
  Object* object = CheckObject(ref, function);
  if (!object) Fault("%s was given a null array", function);
  if (object->kind != Kind::Array) {
    Fault("%s was given an object of class %s where an array belongs", function,
          object->cls->name.c_str());
  }
  return static_cast<ArrayObject*>(object);
}

// A method id is the address of a Method, as handed out by LookUpMethod. The magic field is read
// through that address, so a non-null id must at least point to readable memory for the test to
// work.
Method* AsMethod(jmethodID id, const char* function) {
  Method* method = reinterpret_cast<Method*>(id);
  if (!method) Fault("%s was given a null method id", function);
  if (method->magic != 0x4D455448u) Fault("%s was given a method id that is not one", function);
  return method;
}

// The arguments of a call, read from a va_list by the method's signature (the
// caller's values arrive promoted: int for the small types, double for float).
std::vector<jvalue> ArgumentsFromList(const Method* method, va_list list) {
  // For the signature "(I[Ljava/lang/String;Z)V" the loop yields an int, an object and a boolean,
  // and the closing push_back makes four elements. The values are copies, so the va_list is not
  // needed once this returns.
  std::vector<jvalue> values;
  const char* p = method->signature.c_str();
  if (*p == '(') ++p;
  while (*p && *p != ')') {
    jvalue value;
    // Clears the whole union, so that the bytes a narrower member does not cover are zero.
    value.j = 0;
    switch (*p) {
      case 'Z':
        value.z = static_cast<jboolean>(va_arg(list, int));
        ++p;
        break;
      case 'B':
        value.b = static_cast<jbyte>(va_arg(list, int));
        ++p;
        break;
      case 'C':
        value.c = static_cast<jchar>(va_arg(list, int));
        ++p;
        break;
      case 'S':
        value.s = static_cast<jshort>(va_arg(list, int));
        ++p;
        break;
      case 'I':
        value.i = va_arg(list, jint);
        ++p;
        break;
      case 'J':
        value.j = va_arg(list, jlong);
        ++p;
        break;
      case 'F':
        value.f = static_cast<jfloat>(va_arg(list, double));
        ++p;
        break;
      case 'D':
        value.d = va_arg(list, double);
        ++p;
        break;
      // Classes and arrays both arrive as one jobject, however long their descriptor is, so the
      // text is skipped before a single argument is read.
      default:
        while (*p == '[') ++p;
        // After the brackets, an 'L' descriptor is skipped up to its ';'. For "[[I" the pointer
        // stands on 'I' instead and this step does nothing.
        if (*p == 'L') {
          while (*p && *p != ';') ++p;
        }
        // Steps over the ';' or the element letter. The test keeps p on the terminator if the
        // signature ends early.
        if (*p) ++p;
        value.l = va_arg(list, jobject);
    }
    values.push_back(value);
  }
  values.push_back(jvalue());  // never empty, so data() is valid
  return values;
}

// Gives the letter that CallMethod compares with the one its caller expects. Arrays count as
// objects, so "(I)[Ljava/lang/String;" gives 'L', and a signature with no ')' gives 'V'.
char ReturnType(const Method* method) {
  size_t close = method->signature.find(')');
  char type = close == std::string::npos ? 'V' : method->signature[close + 1];
  return type == '[' ? 'L' : type;
}

// The shared path of the Call families. Misuse of the API, such as a wrong kind of method or a
// constructor, ends the process; a null receiver raises a Java exception; an unexpected return
// type is only traced. For static calls the target is the class, and it is passed on to Invoke as
// self.
jvalue CallMethod(JNIEnv* env, jobject target, jmethodID id, const jvalue* args, bool isStatic,
                  char expected, const char* function) {
  JavaThread* thread = Enter(env, function);
  Method* method = AsMethod(id, function);
  Object* self = CheckObject(target, function);
  if (method->isStatic != isStatic) {
    Fault("%s used for the %s method %s.%s%s", function, method->isStatic ? "static" : "instance",
          method->owner->name.c_str(), method->name.c_str(), method->signature.c_str());
  }
  // Constructors have to go through NewObjectWith, which checks the owning class and passes no
  // receiver.
  if (method->name == "<init>") {
    Fault("%s used for the constructor of %s", function, method->owner->name.c_str());
  }
  // A null receiver is an error the Java side can catch, so it becomes an exception. The result is
  // zeroed through its widest member, so whichever field the caller picks reads as 0, false or
  // null.
  if (!isStatic && !self) {
    ThrowNewException(thread, "java/lang/NullPointerException", nullptr, "(native call)");
    jvalue none;
    none.j = 0;
    return none;
  }
  // The call still goes ahead, and the caller then reads the field of its own type from whatever
  // Invoke returned.
  if (ReturnType(method) != expected) {
    Trace("warning", {std::string(function) + " used for " + method->owner->name + "." +
                      method->name + method->signature});
  }
  return Invoke(thread, method, self, args);
}

// ---- Version, classes, exceptions -------------------------------------------------

jint JNICALL GetVersion(JNIEnv* env) {
  Enter(env, "GetVersion");
  return JNI_VERSION_10;
}

// Built-in classes are looked up first, so an application class with the same name as a built-in
// one is not reached from here. Only the built-in case is traced at this point; otherwise the
// result of LoadApplicationClass is returned as it is.
jclass JNICALL FindClass(JNIEnv* env, const char* name) {
  JavaThread* thread = Enter(env, "FindClass");
  if (!name) Fault("FindClass was given a null name");
  std::string className = ModifiedUtf8ToUtf8(name);
  if (ClassObject* builtin = BuiltinClass(className)) {
    Trace("class", {className, "builtin"});
    return reinterpret_cast<jclass>(builtin);
  }
  return reinterpret_cast<jclass>(LoadApplicationClass(thread, className));
}

// Stores the given object itself as the thread's pending exception, replacing one that was already
// there. The kind test is what makes the cast valid.
jint JNICALL Throw(JNIEnv* env, jthrowable object) {
  JavaThread* thread = Enter(env, "Throw");
  Object* throwable = CheckObject(object, "Throw");
  if (!throwable || throwable->kind != Kind::Throwable) Fault("Throw was given no throwable");
  thread->pending = static_cast<ThrowableObject*>(throwable);
  return JNI_OK;
}

// The exception is created from the class's name, not from the class object. A null message is
// passed on as a null pointer, which keeps it distinct from an empty text.
jint JNICALL ThrowNew(JNIEnv* env, jclass clazz, const char* message) {
  JavaThread* thread = Enter(env, "ThrowNew");
  ClassObject* cls = AsClass(clazz, "ThrowNew");
  std::string text = ModifiedUtf8ToUtf8(message);
  ThrowNewException(thread, cls->name, message ? &text : nullptr, "(native method)");
  return JNI_OK;
}

// Returns the pending exception without clearing it, or null if there is none; native code has to
// call ExceptionClear to go on without it.
jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
  return reinterpret_cast<jthrowable>(Enter(env, "ExceptionOccurred", true)->pending);
}

void JNICALL ExceptionDescribe(JNIEnv* env) {
  DescribeException(Enter(env, "ExceptionDescribe", true));
}

void JNICALL ExceptionClear(JNIEnv* env) {
  Enter(env, "ExceptionClear", true)->pending = nullptr;
}

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
  return Enter(env, "ExceptionCheck", true)->pending ? JNI_TRUE : JNI_FALSE;
}

// Does not return. The hook, if one is set, runs after the message has been printed and traced,
// and abort ends the process even when the hook comes back.
void JNICALL FatalError(JNIEnv* env, const char* message) {
  Enter(env, "FatalError", true);
  VmPrint("FATAL ERROR in native method: %s\n", message ? message : "");
  Trace("fatal-error", {ModifiedUtf8ToUtf8(message)});
  if (g_vm.abortHook) g_vm.abortHook();
  abort();
}

// ---- References (never released) ------------------------------------------------

jint JNICALL PushLocalFrame(JNIEnv* env, jint) {
  // Nothing is recorded for a frame, so pushes and pops are not matched against each other and the
  // requested capacity is ignored.
  Enter(env, "PushLocalFrame", true);
  return JNI_OK;
}
jobject JNICALL PopLocalFrame(JNIEnv* env, jobject result) {
  Enter(env, "PopLocalFrame", true);
  // The reference stays valid after the pop because no reference is released, so it can be handed
  // back unchanged.
  return result;
}
// Global and local references are not told apart: this does the same as NewLocalRef, checking the
// object and returning a reference to it. Null is not rejected here.
jobject JNICALL NewGlobalRef(JNIEnv* env, jobject object) {
  Enter(env, "NewGlobalRef");
  return Ref(CheckObject(object, "NewGlobalRef"));
}
void JNICALL DeleteGlobalRef(JNIEnv* env, jobject) {
  Enter(env, "DeleteGlobalRef", true);
}
void JNICALL DeleteLocalRef(JNIEnv* env, jobject) {
  Enter(env, "DeleteLocalRef", true);
}
// References are object addresses, as the casts in FindClass and NewObjectArray show, so comparing
// them compares identity. Two nulls count as the same object.
jboolean JNICALL IsSameObject(JNIEnv* env, jobject a, jobject b) {
  Enter(env, "IsSameObject");
  return a == b ? JNI_TRUE : JNI_FALSE;
}
jobject JNICALL NewLocalRef(JNIEnv* env, jobject object) {
  Enter(env, "NewLocalRef");
  return Ref(CheckObject(object, "NewLocalRef"));
}
jint JNICALL EnsureLocalCapacity(JNIEnv* env, jint) {
  Enter(env, "EnsureLocalCapacity");
  return JNI_OK;
}
// The kind of a reference is not recorded, so a non-null object is reported as local even if the
// caller got it from NewGlobalRef.
jobjectRefType JNICALL GetObjectRefType(JNIEnv* env, jobject object) {
  Enter(env, "GetObjectRefType");
  return CheckObject(object, "GetObjectRefType") ? JNILocalRefType : JNIInvalidRefType;
}

// ---- Objects and methods ---------------------------------------------------------

jclass JNICALL GetObjectClass(JNIEnv* env, jobject object) {
  Enter(env, "GetObjectClass");
  Object* target = CheckObject(object, "GetObjectClass");
  // A null object ends the process here instead of raising an exception, and the next line depends
  // on it to read cls.
  if (!target) Fault("GetObjectClass was given null");
  return reinterpret_cast<jclass>(target->cls);
}

jboolean JNICALL IsInstanceOf(JNIEnv* env, jobject object, jclass clazz) {
  Enter(env, "IsInstanceOf");
  Object* target = CheckObject(object, "IsInstanceOf");
  ClassObject* cls = AsClass(clazz, "IsInstanceOf");
  // JNI lets null be cast to any class, so the answer is true. The class argument has already been
  // checked by then, so a bad class faults even for a null object.
  if (!target) return JNI_TRUE;
  const std::string& name = cls->name;
  // No superclass chain is walked; apart from an exact match, the answer comes from the object's
  // kind and the class names listed here. A throwable of class java/io/IOException counts as a
  // java/lang/Exception, while java/lang/NoSuchMethodError does not, because its name contains
  // "Error". Other superclasses and interfaces give false.
  bool result = target->cls == cls || name == "java/lang/Object" ||
                (target->kind == Kind::Throwable && name == "java/lang/Throwable") ||
                (target->kind == Kind::Throwable && name == "java/lang/Exception" &&
                 target->cls->name.find("Error") == std::string::npos) ||
                ((target->kind == Kind::FileStream || target->kind == Kind::PrintStream) &&
                 name == "java/io/OutputStream");
  return result ? JNI_TRUE : JNI_FALSE;
}

// Both lookups end up here. Name and signature must match exactly as text, and the static flag
// must match too, so an instance method is not found by GetStaticMethodID. Only the class's own
// method list is searched. A miss is traced, raises NoSuchMethodError with the method's name, and
// returns null.
jmethodID LookUpMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature,
                       bool isStatic, const char* function) {
  JavaThread* thread = Enter(env, function);
  ClassObject* cls = AsClass(clazz, function);
  if (!name || !signature) Fault("%s was given a null name or signature", function);
  for (Method* method : cls->methods) {
    if (method->isStatic == isStatic && method->name == name && method->signature == signature) {
      Trace("method", {cls->name, std::string(name) + signature, "found"});
      return reinterpret_cast<jmethodID>(method);
    }
  }
  Trace("method", {cls->name, std::string(name) + signature, "missing"});
  std::string message = name;
  ThrowNewException(thread, "java/lang/NoSuchMethodError", &message, "(native method)");
  return nullptr;
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass clazz, const char* name, const char* sig) {
  return LookUpMethod(env, clazz, name, sig, false, "GetMethodID");
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass clazz, const char* name, const char* sig) {
  return LookUpMethod(env, clazz, name, sig, true, "GetStaticMethodID");
}

// Shared by the three NewObject forms. The constructor must belong to exactly the class given;
// using one from another class ends the process.
jobject NewObjectWith(JNIEnv* env, jclass clazz, jmethodID id, const jvalue* args,
                      const char* function) {
  JavaThread* thread = Enter(env, function);
  ClassObject* cls = AsClass(clazz, function);
  Method* method = AsMethod(id, function);
  if (method->name != "<init>" || method->owner != cls) {
    Fault("%s used with %s.%s%s, which is no constructor of %s", function,
          method->owner->name.c_str(), method->name.c_str(), method->signature.c_str(),
          cls->name.c_str());
  }
  // There is no receiver yet, so self is null, and the new object comes back in the l field of the
  // result.
  jvalue result = Invoke(thread, method, nullptr, args);
  // Any pending exception makes the result null, including one that was already pending before
  // this call, since Enter only warns about it.
  return thread->pending ? nullptr : result.l;
}

// The array is used as given and carries no length, so the caller must supply a value for each
// parameter in the method's signature.
jobject JNICALL NewObjectA(JNIEnv* env, jclass clazz, jmethodID id, const jvalue* args) {
  return NewObjectWith(env, clazz, id, args, "NewObjectA");
}
// The signature is needed to read the list, so the method id is checked before Enter runs. A bad
// id is therefore reported ahead of a wrong thread or env.
jobject JNICALL NewObjectV(JNIEnv* env, jclass clazz, jmethodID id, va_list list) {
  std::vector<jvalue> args = ArgumentsFromList(AsMethod(id, "NewObjectV"), list);
  return NewObjectWith(env, clazz, id, args.data(), "NewObjectV");
}
jobject JNICALL NewObject(JNIEnv* env, jclass clazz, jmethodID id, ...) {
  va_list list;
  va_start(list, id);
  std::vector<jvalue> args = ArgumentsFromList(AsMethod(id, "NewObject"), list);
  // The list can be closed before the call, because the arguments have been copied into the
  // vector.
  va_end(list);
  return NewObjectWith(env, clazz, id, args.data(), "NewObject");
}

// The Call families the launcher and the baseline program use: each type in its
// three forms, instance and static.
#define CALL_FAMILY(Type, jtype, expected, field, isStatic, Target)                              \
  jtype JNICALL Call##Type##A(JNIEnv* env, Target target, jmethodID id, const jvalue* args) {    \
    return CallMethod(env, target, id, args, isStatic, expected, "Call" #Type "A").field;        \
  }                                                                                              \
  jtype JNICALL Call##Type##V(JNIEnv* env, Target target, jmethodID id, va_list list) {          \
    std::vector<jvalue> args = ArgumentsFromList(AsMethod(id, "Call" #Type "V"), list);          \
    return CallMethod(env, target, id, args.data(), isStatic, expected, "Call" #Type "V").field; \
  }                                                                                              \
  jtype JNICALL Call##Type(JNIEnv* env, Target target, jmethodID id, ...) {                      \
    va_list list;                                                                                \
    va_start(list, id);                                                                          \
    std::vector<jvalue> args = ArgumentsFromList(AsMethod(id, "Call" #Type), list);              \
    va_end(list);                                                                                \
    return CallMethod(env, target, id, args.data(), isStatic, expected, "Call" #Type).field;     \
  }

// Separate from CALL_FAMILY because a void method has no jvalue field to return; the expected
// letter is fixed to 'V'.
#define VOID_CALL_FAMILY(Type, isStatic, Target)                                             \
  void JNICALL Call##Type##A(JNIEnv* env, Target target, jmethodID id, const jvalue* args) { \
    CallMethod(env, target, id, args, isStatic, 'V', "Call" #Type "A");                      \
  }                                                                                          \
  void JNICALL Call##Type##V(JNIEnv* env, Target target, jmethodID id, va_list list) {       \
    std::vector<jvalue> args = ArgumentsFromList(AsMethod(id, "Call" #Type "V"), list);      \
    CallMethod(env, target, id, args.data(), isStatic, 'V', "Call" #Type "V");               \
  }                                                                                          \
  void JNICALL Call##Type(JNIEnv* env, Target target, jmethodID id, ...) {                   \
    va_list list;                                                                            \
    va_start(list, id);                                                                      \
    std::vector<jvalue> args = ArgumentsFromList(AsMethod(id, "Call" #Type), list);          \
    va_end(list);                                                                            \
    CallMethod(env, target, id, args.data(), isStatic, 'V', "Call" #Type);                   \
  }

// Each line defines three functions: IntMethod, for instance, gives CallIntMethod, CallIntMethodV
// and CallIntMethodA. The letter is compared with ReturnType and the field picks the matching
// member of jvalue, so the two must agree. 'L' also covers methods that return arrays.
CALL_FAMILY(ObjectMethod, jobject, 'L', l, false, jobject)
CALL_FAMILY(BooleanMethod, jboolean, 'Z', z, false, jobject)
CALL_FAMILY(IntMethod, jint, 'I', i, false, jobject)
VOID_CALL_FAMILY(VoidMethod, false, jobject)
CALL_FAMILY(StaticObjectMethod, jobject, 'L', l, true, jclass)
CALL_FAMILY(StaticBooleanMethod, jboolean, 'Z', z, true, jclass)
CALL_FAMILY(StaticIntMethod, jint, 'I', i, true, jclass)
VOID_CALL_FAMILY(StaticVoidMethod, true, jclass)

// ---- Strings ---------------------------------------------------------------------

std::string Utf16ToModifiedUtf8(const std::u16string& text) {
  std::string out;
  // Works on single UTF-16 units, as modified UTF-8 requires, so the halves of a surrogate pair
  // are encoded separately. U+1F600 is D83D DE00 and becomes the six bytes ED A0 BD ED B8 80, not
  // the four of standard UTF-8.
  for (char16_t unit : text) {
    unsigned c = unit;
    // Zero is kept out of the one-byte form and falls to the next branch, which writes C0 80. The
    // output thus has no zero byte inside it and can be used as a C string.
    if (c != 0 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For U+00E9 this gives C3, from the top bits, and then A9, from the low six.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize length) {
  Enter(env, "NewString");
  // A null pointer is accepted only together with a length of 0. The text is taken by length, so
  // it needs no terminator and may contain zero units.
  if (length < 0 || (!chars && length > 0))
    Fault("NewString was given %d units at %p", length, static_cast<const void*>(chars));
  std::u16string text(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
  return reinterpret_cast<jstring>(NewStringObject(text));
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring string) {
  Enter(env, "GetStringLength");
  // Counts UTF-16 units, so a character outside the basic plane counts as two.
  return static_cast<jsize>(AsString(string, "GetStringLength")->text.size());
}

// Returns an array made with new[] that the caller owns until it passes it to ReleaseStringChars
// or ReleaseStringCritical. It is a copy, so writes to it do not reach the string. The extra unit
// holds a terminating zero and keeps the allocation non-empty for an empty string.
const jchar* CopyUnits(const std::u16string& text, jboolean* isCopy) {
  jchar* copy = new jchar[text.size() + 1];
  memcpy(copy, text.data(), text.size() * sizeof(jchar));
  copy[text.size()] = 0;
  if (isCopy) *isCopy = JNI_TRUE;
  return copy;
}

const jchar* JNICALL GetStringChars(JNIEnv* env, jstring string, jboolean* isCopy) {
  Enter(env, "GetStringChars");
  return CopyUnits(AsString(string, "GetStringChars")->text, isCopy);
}
void JNICALL ReleaseStringChars(JNIEnv* env, jstring, const jchar* chars) {
  Enter(env, "ReleaseStringChars", true);
  // Must match the new[] in CopyUnits. Null does nothing.
  delete[] chars;
}
// The critical form is an ordinary copy as well: nothing is pinned, and other JNI calls are not
// blocked until the release.
const jchar* JNICALL GetStringCritical(JNIEnv* env, jstring string, jboolean* isCopy) {
  Enter(env, "GetStringCritical");
  return CopyUnits(AsString(string, "GetStringCritical")->text, isCopy);
}
void JNICALL ReleaseStringCritical(JNIEnv* env, jstring, const jchar* chars) {
  Enter(env, "ReleaseStringCritical", true);
  delete[] chars;
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* bytes) {
  Enter(env, "NewStringUTF");
  // Null in gives null out, without a fault or an exception, unlike the null name in FindClass.
  if (!bytes) return nullptr;
  return reinterpret_cast<jstring>(NewStringObject(Utf8ToUtf16(bytes)));
}

// Counts encoded bytes without the terminator: a string holding only U+00E9 gives 2, and one
// holding only U+0000 also gives 2.
jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring string) {
  Enter(env, "GetStringUTFLength");
  return static_cast<jsize>(
      Utf16ToModifiedUtf8(AsString(string, "GetStringUTFLength")->text).size());
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
  Enter(env, "GetStringUTFChars");
  std::string utf = Utf16ToModifiedUtf8(AsString(string, "GetStringUTFChars")->text);
  // Allocated with malloc, because ReleaseStringUTFChars uses free; the UTF-16 copies use new[]
  // and delete[], so the two kinds of buffer must not be swapped. The extra byte takes the
  // terminator.
  char* copy = static_cast<char*>(malloc(utf.size() + 1));
  memcpy(copy, utf.c_str(), utf.size() + 1);
  if (isCopy) *isCopy = JNI_TRUE;
  return copy;
}

void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring, const char* utf) {
  Enter(env, "ReleaseStringUTFChars", true);
  free(const_cast<char*>(utf));
}

// Returns true after raising the exception, and the caller must then return without touching its
// buffer. Start and length count UTF-16 units.
bool RegionOutOfBounds(JavaThread* thread, const std::u16string& text, jsize start, jsize length) {
  // The sum is done in size_t, so two large values do not overflow int, and the sign tests before
  // it keep the conversions valid. With 5 units, start 3 and length 2 pass, as does start 5 with
  // length 0; start 3 with length 3 raises "begin 3, end 6, length 5".
  if (start < 0 || length < 0 || static_cast<size_t>(start) + length > text.size()) {
    std::string message = "begin " + std::to_string(start) + ", end " +
                          std::to_string(start + length) + ", length " +
                          std::to_string(text.size());
    ThrowNewException(thread, "java/lang/StringIndexOutOfBoundsException", &message,
                      "(native method)");
    return true;
  }
  return false;
}

void JNICALL GetStringRegion(JNIEnv* env, jstring string, jsize start, jsize length, jchar* buf) {
  JavaThread* thread = Enter(env, "GetStringRegion");
  const std::u16string& text = AsString(string, "GetStringRegion")->text;
  if (RegionOutOfBounds(thread, text, start, length)) return;
  // Copies exactly length units and adds no terminator, unlike GetStringUTFRegion.
  memcpy(buf, text.data() + start, length * sizeof(jchar));
}

void JNICALL GetStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize length, char* buf) {
  JavaThread* thread = Enter(env, "GetStringUTFRegion");
  const std::u16string& text = AsString(string, "GetStringUTFRegion")->text;
  if (RegionOutOfBounds(thread, text, start, length)) return;
  // The region is cut in UTF-16 units and encoded afterwards. A unit can take three bytes and a
  // terminator follows, so buf needs up to 3 * length + 1 bytes.
  std::string utf = Utf16ToModifiedUtf8(text.substr(start, length));
  memcpy(buf, utf.c_str(), utf.size() + 1);
}

// ---- Object arrays ---------------------------------------------------------------

jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
  Enter(env, "GetArrayLength");
  return static_cast<jsize>(AsArray(array, "GetArrayLength")->elements.size());
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass elementClass,
                                    jobject initial) {
  JavaThread* thread = Enter(env, "NewObjectArray");
  ClassObject* cls = AsClass(elementClass, "NewObjectArray");
  Object* element = CheckObject(initial, "NewObjectArray");
  // A negative length is reported as a Java exception, and it has to be caught before the cast to
  // size_t below would turn it into a huge count.
  if (length < 0) {
    std::string message = std::to_string(length);
    ThrowNewException(thread, "java/lang/NegativeArraySizeException", &message, "(native method)");
    return nullptr;
  }
  ArrayObject* array = new ArrayObject();
  array->kind = Kind::Array;
  // The array's class name is built from the element's: java/lang/String gives
  // "[Ljava/lang/String;". The element class is kept as well, for the store check in
  // SetObjectArrayElement.
  array->cls = BuiltinClass("[L" + cls->name + ";");
  array->elementClass = cls;
  // All elements point to the same initial object, or are null if none was given.
  array->elements.assign(static_cast<size_t>(length), element);
  return reinterpret_cast<jobjectArray>(array);
}

// Returns true after raising the exception, so the caller must return without using the index.
// With 3 elements, 0 to 2 pass and 3 raises "Index 3 out of bounds for length 3".
bool IndexOutOfBounds(JavaThread* thread, ArrayObject* array, jsize index) {
  if (index < 0 || static_cast<size_t>(index) >= array->elements.size()) {
    std::string message = "Index " + std::to_string(index) + " out of bounds for length " +
                          std::to_string(array->elements.size());
    ThrowNewException(thread, "java/lang/ArrayIndexOutOfBoundsException", &message,
                      "(native method)");
    return true;
  }
  return false;
}

jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
  JavaThread* thread = Enter(env, "GetObjectArrayElement");
  ArrayObject* target = AsArray(array, "GetObjectArrayElement");
  if (IndexOutOfBounds(thread, target, index)) return nullptr;
  return Ref(target->elements[static_cast<size_t>(index)]);
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
  JavaThread* thread = Enter(env, "SetObjectArrayElement");
  ArrayObject* target = AsArray(array, "SetObjectArrayElement");
  Object* element = CheckObject(value, "SetObjectArrayElement");
  // The index is checked before the element's type, so when both are wrong the index exception is
  // the one raised.
  if (IndexOutOfBounds(thread, target, index)) return;
  const std::string& type = target->elementClass->name;
  // Null can be stored in any array. Otherwise the element's class must be exactly the array's
  // element class, except that an Object array takes everything and a Throwable array takes any
  // throwable. Nothing is stored when the check fails.
  if (element && type != "java/lang/Object" && element->cls != target->elementClass &&
      !(element->kind == Kind::Throwable && type == "java/lang/Throwable")) {
    std::string message = DottedName(element->cls->name);
    ThrowNewException(thread, "java/lang/ArrayStoreException", &message, "(native method)");
    return;
  }
  target->elements[static_cast<size_t>(index)] = element;
}

jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** vm) {
  Enter(env, "GetJavaVM");
  *vm = &g_javaVm;
  return JNI_OK;
}

// Builds the table in two steps whose order matters: filling first gives every slot a valid
// pointer, and the assignments then replace the served ones. A new function has to be assigned
// here too, or calls to it still end in UnimplementedSlot.
JNINativeInterface_ MakeNativeInterface() {
  JNINativeInterface_ table;
  // Treats the struct as an array of pointers, which works because the JNI function table consists
  // only of pointer-sized slots, the reserved ones included.
  FillUnimplemented(reinterpret_cast<void**>(&table),
                    std::make_index_sequence<JNI_NATIVE_INTERFACE_SLOTS>());
  table.GetVersion = GetVersion;
  table.FindClass = FindClass;
  table.Throw = Throw;
  table.ThrowNew = ThrowNew;
  table.ExceptionOccurred = ExceptionOccurred;
  table.ExceptionDescribe = ExceptionDescribe;
  table.ExceptionClear = ExceptionClear;
  table.FatalError = FatalError;
  table.PushLocalFrame = PushLocalFrame;
  table.PopLocalFrame = PopLocalFrame;
  table.NewGlobalRef = NewGlobalRef;
  table.DeleteGlobalRef = DeleteGlobalRef;
  table.DeleteLocalRef = DeleteLocalRef;
  table.IsSameObject = IsSameObject;
  table.NewLocalRef = NewLocalRef;
  table.EnsureLocalCapacity = EnsureLocalCapacity;
  table.NewObject = NewObject;
  table.NewObjectV = NewObjectV;
  table.NewObjectA = NewObjectA;
  table.GetObjectClass = GetObjectClass;
  table.IsInstanceOf = IsInstanceOf;
  table.GetMethodID = GetMethodID;
  // The variadic, va_list and array forms have separate slots, so each one is assigned on its own.
  // The C++ wrappers in jni.h send variadic calls to the V slots.
  table.CallObjectMethod = CallObjectMethod;
  table.CallObjectMethodV = CallObjectMethodV;
  table.CallObjectMethodA = CallObjectMethodA;
  table.CallBooleanMethod = CallBooleanMethod;
  table.CallBooleanMethodV = CallBooleanMethodV;
  table.CallBooleanMethodA = CallBooleanMethodA;
  table.CallIntMethod = CallIntMethod;
  table.CallIntMethodV = CallIntMethodV;
  table.CallIntMethodA = CallIntMethodA;
  table.CallVoidMethod = CallVoidMethod;
  table.CallVoidMethodV = CallVoidMethodV;
  table.CallVoidMethodA = CallVoidMethodA;
  table.GetStaticMethodID = GetStaticMethodID;
  table.CallStaticObjectMethod = CallStaticObjectMethod;
  table.CallStaticObjectMethodV = CallStaticObjectMethodV;
  table.CallStaticObjectMethodA = CallStaticObjectMethodA;
  table.CallStaticBooleanMethod = CallStaticBooleanMethod;
  table.CallStaticBooleanMethodV = CallStaticBooleanMethodV;
  table.CallStaticBooleanMethodA = CallStaticBooleanMethodA;
  table.CallStaticIntMethod = CallStaticIntMethod;
  table.CallStaticIntMethodV = CallStaticIntMethodV;
  table.CallStaticIntMethodA = CallStaticIntMethodA;
  table.CallStaticVoidMethod = CallStaticVoidMethod;
  table.CallStaticVoidMethodV = CallStaticVoidMethodV;
  table.CallStaticVoidMethodA = CallStaticVoidMethodA;
  table.NewString = NewString;
  table.GetStringLength = GetStringLength;
  table.GetStringChars = GetStringChars;
  table.ReleaseStringChars = ReleaseStringChars;
  table.NewStringUTF = NewStringUTF;
  table.GetStringUTFLength = GetStringUTFLength;
  table.GetStringUTFChars = GetStringUTFChars;
  table.ReleaseStringUTFChars = ReleaseStringUTFChars;
  table.GetArrayLength = GetArrayLength;
  table.NewObjectArray = NewObjectArray;
  table.GetObjectArrayElement = GetObjectArrayElement;
  table.SetObjectArrayElement = SetObjectArrayElement;
  table.GetJavaVM = GetJavaVM;
  table.GetStringRegion = GetStringRegion;
  table.GetStringUTFRegion = GetStringUTFRegion;
  table.GetStringCritical = GetStringCritical;
  table.ReleaseStringCritical = ReleaseStringCritical;
  table.ExceptionCheck = ExceptionCheck;
  table.GetObjectRefType = GetObjectRefType;
  return table;
}

}  // namespace

// Filled in by a function call during start-up, so initializers of globals in other source files
// must not rely on its contents.
const JNINativeInterface_ g_nativeInterface = MakeNativeInterface();

}  // namespace standin
