// The stand-in Java runtime (jvm.dll for the tests): the shared state of its parts.
// Java objects are plain heap records that are never freed (local references need
// not be released, and a test process is short); jobject is a pointer to one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/jni_interface.h"

namespace standin {

// ---- Objects ---------------------------------------------------------------------

enum class Kind { Class, String, Array, Throwable, FileStream, PrintStream };

const unsigned kObjectMagic = 0x4A4F424Au;  // catches a jobject that is not one of ours

struct ClassObject;

struct Object {
  unsigned magic = kObjectMagic;
  Kind kind;
  ClassObject* cls = nullptr;
};

struct ScriptCommand;

// What a method id stands for.
enum class MethodKind {
  Main,
  SystemSetProperty,
  SystemGetProperty,
  SystemSetOut,
  SystemSetErr,
  SystemExit,
  FileStreamInitAppend,  // FileOutputStream(String, boolean)
  FileStreamInit,        // FileOutputStream(String)
  StreamClose,
  StreamFlush,
  PrintStreamInit,       // PrintStream(OutputStream)
  PrintStreamInitFlush,  // PrintStream(OutputStream, boolean)
  PrintStreamPrintln,
  PrintStreamPrint,
  ThrowableGetMessage,
  ThrowableGetCause,
  ObjectToString,
  PrintStreamInitEncoding,  // PrintStream(OutputStream, boolean, String)
};

struct Method {
  ClassObject* owner;
  std::string name;
  std::string signature;
  bool isStatic;
  MethodKind kind;
  unsigned magic = 0x4D455448u;  // catches a jmethodID that is not one of ours
};

struct ClassObject : Object {
  std::string name;                    // slash form
  std::string origin;                  // "builtin" or the class-path entry it came from
  bool throwable = false;              // an exception class
  std::vector<Method*> methods;        // built-in methods, or main of a script class
  std::vector<ScriptCommand*> script;  // the parsed class file of an application class
};

struct StringObject : Object {
  std::u16string text;
};

struct ArrayObject : Object {
  ClassObject* elementClass;
  std::vector<Object*> elements;
};

struct ThrowableObject : Object {
  std::string message;  // UTF-8
  bool hasMessage = false;
  std::string site;  // the one "\tat" line, without "\tat "
  ThrowableObject* cause = nullptr;
};

struct FileStreamObject : Object {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;  // as opened (UTF-8), or "<stdout>" / "<stderr>"
  bool append = false;
  bool closed = false;
};

struct PrintStreamObject : Object {
  Object* out;  // the OutputStream it writes to (a file stream or a print stream)
  // The code page of its charset: the default charset UTF-8 (Java 18 and later, and
  // the bridge's HotSpot) unless one is named; the standard streams write ANSI.
  UINT codePage = CP_UTF8;
};

inline jobject Ref(Object* object) {
  return reinterpret_cast<jobject>(object);
}

// ---- Threads ---------------------------------------------------------------------

struct JavaThread {
  const JNINativeInterface_* functions;  // first: the address of this field is the JNIEnv
  std::string name;
  DWORD osThreadId = 0;
  bool daemon = false;
  bool alive = true;  // attached (or, for a script thread, not yet ended)
  int javaDepth = 0;  // main calls in progress on this thread
  ThrowableObject* pending = nullptr;
};

inline JNIEnv* EnvOf(JavaThread* thread) {
  return &thread->functions;
}
inline JavaThread* ThreadOf(JNIEnv* env) {
  return reinterpret_cast<JavaThread*>(env);
}

// ---- The VM ----------------------------------------------------------------------

struct Property {
  std::string name;
  std::string value;  // UTF-8
};

struct VmState {
  CRITICAL_SECTION lock;                   // guards everything below and the thread list
  CONDITION_VARIABLE changed;              // a thread ended or detached, or main was called
  CRITICAL_SECTION outputLock;             // one write at a time on the Java streams
  bool ready = false;                      // lock and TLS initialised (DllMain)
  DWORD tls = TLS_OUT_OF_INDEXES;          // current JavaThread of an OS thread
  bool created = false;                    // a VM exists (until DestroyJavaVM)
  bool destroyed = false;                  // DestroyJavaVM ran: no second VM in this process
  bool creating = false;                   // JNI_CreateJavaVM in progress
  bool exiting = false;                    // System.exit in progress
  bool denyExit = false;                   // System.exit throws SecurityException
  std::vector<std::string> shutdownHooks;  // lines on System.out when the VM shuts down
  int mainCalls = 0;                       // main calls so far on this VM
  int threadNumber = 0;                    // next "Thread-N"
  JniVfprintfHook vfprintfHook = nullptr;
  JniExitHook exitHook = nullptr;
  JniAbortHook abortHook = nullptr;
  std::vector<Property> properties;
  std::vector<std::wstring> classPath;  // absolute entries, resolved at creation
  std::vector<JavaThread*> threads;     // every thread record ever made
  std::vector<ClassObject*> classes;    // loaded classes (built-in and application)
  PrintStreamObject* out = nullptr;     // System.out
  PrintStreamObject* err = nullptr;     // System.err
  HMODULE module = nullptr;             // jvm.dll itself
};

extern VmState g_vm;
extern const JNINativeInterface_ g_nativeInterface;
extern const JNIInvokeInterface_* g_javaVm;  // the JavaVM: points at the invocation table

// ---- Helpers shared by the parts -------------------------------------------------

struct Lock {
  Lock() { EnterCriticalSection(&g_vm.lock); }
  ~Lock() { LeaveCriticalSection(&g_vm.lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

// Text conversions. Internal texts are UTF-8.
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
std::string AnsiToUtf8(const char* text);
std::string Utf8ToAnsi(const std::string& utf8);
std::string Utf8ToCodePage(const std::string& utf8, UINT codePage);
std::string ModifiedUtf8ToUtf8(const char* text);
std::string DottedName(const std::string& slashName);

// Trace file (CORVANE_TESTJVM_TRACE): one line per event.
// Tracing(): a trace file is set, so that a costly field is built only when it is written.
bool Tracing();
void Trace(const char* event, const std::vector<std::string>& fields);

// Output of the runtime itself, through the "vfprintf" hook or to standard error.
void VmPrint(const char* format, ...);
// A fault of the caller (or an unimplemented function): message, then the process ends.
[[noreturn]] void Fault(const char* format, ...);

// Threads.
JavaThread* CurrentThread();
JavaThread* NewThreadRecord(const std::string& name, bool daemon);  // under the lock
std::string NextThreadName();                                       // under the lock
void EndThread(JavaThread* thread);                                 // detach or end

// Objects.
StringObject* NewStringObject(const std::u16string& text);
StringObject* NewStringObjectUtf8(const std::string& text);
ClassObject* BuiltinClass(const std::string& name);  // null when it is not one
ThrowableObject* NewThrowable(const std::string& className, const std::string* message,
                              const std::string& site);
void ThrowNewException(JavaThread* thread, const std::string& className, const std::string* message,
                       const std::string& site);
void DescribeException(JavaThread* thread);
void WriteLine(PrintStreamObject* stream, const std::string& utf8, bool newline);
Object* CheckObject(jobject ref, const char* function);
std::string PropertyValue(const std::string& name, bool* found);
void SetProperty(const std::string& name, const std::string& value);
jvalue Invoke(JavaThread* thread, Method* method, Object* self, const jvalue* args);
// Returns only when the exit is refused (deny-exit), with SecurityException pending.
void SystemExit(JavaThread* thread, jint status);
// The console events the runtime handles itself (unless -Xrs): Ctrl+C and closing
// the console shut the VM down as the signals INT and TERM do (status 130, 143).
void InstallConsoleHandler();
[[noreturn]] void VmAbort(const char* reason);

// Class path and application classes.
ClassObject* LoadApplicationClass(JavaThread* thread, const std::string& name);

// Scripts.
bool ParseScript(const std::string& text, const std::string& className,
                 std::vector<ScriptCommand*>* commands, std::string* error);
void RunMain(JavaThread* thread, ClassObject* cls, ArrayObject* args);

}  // namespace standin
