// Application start and the Java bridge: the working directory, the system
// properties, the main class and its main(String[]) with the argument array.
// Every JNI call that can raise is followed by CheckJavaException; a failure is
// reported where it happens and the call returns false.
#include <stdlib.h>
#include <windows.h>

#include "archive/archive.h"
#include "base/system_functions.h"
#include "base/text.h"
#include "console/console.h"
#include "report/report.h"
#include "runtime/java_bridge.h"
#include "runtime/runtime.h"
#include "settings/expand.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

static const char kMainMethod[] = "main(java/lang/String[])";
const char kSystemClassName[] = "java/lang/System";
const char kStringClassName[] = "java/lang/String";

// Told on the VM's creating thread just before its main call begins; none by default.
static void (*s_applicationStartHandler)() = nullptr;

void SetApplicationStartHandler(void (*handler)()) {
  s_applicationStartHandler = handler;
}

bool CheckJavaException(JNIEnv* env) {
  if (!(*env)->ExceptionCheck(env)) return false;
  (*env)->ExceptionDescribe(env);
  (*env)->ExceptionClear(env);
  return true;
}

// A Java string as ANSI text, appended to text; nothing for null.
static void AppendJavaString(JNIEnv* env, jstring string, GrowableText* text) {
  if (!string) return;
  jsize units = (*env)->GetStringLength(env, string);
  const jchar* chars = (*env)->GetStringChars(env, string, nullptr);
  if (!chars) return;
  const WCHAR* wide = reinterpret_cast<const WCHAR*>(chars);
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
  char* ansi = static_cast<char*>(AllocateZeroed(static_cast<uint32_t>(bytes) + 1));
  WideCharToMultiByte(CP_ACP, 0, wide, units, ansi, bytes, nullptr, nullptr);
  (*env)->ReleaseStringChars(env, string, chars);
  AppendTextPart(text, ansi, static_cast<uint32_t>(bytes));
  free(ansi);
}

// Throwable.toString() of the pending exception and of its causes, a line each,
// the causes after "Caused by: ", as a stack trace heads them. The exception is
// taken off to make the calls and thrown again; a call that raises ends the list.
static void DescribeThrowable(JNIEnv* env, GrowableText* text) {
  jthrowable thrown = (*env)->ExceptionOccurred(env);
  if (!thrown) return;
  (*env)->ExceptionClear(env);
  jclass throwable = (*env)->FindClass(env, "java/lang/Throwable");
  jmethodID toString =
      throwable ? (*env)->GetMethodID(env, throwable, "toString", "()Ljava/lang/String;") : nullptr;
  jmethodID getCause =
      toString ? (*env)->GetMethodID(env, throwable, "getCause", "()Ljava/lang/Throwable;")
               : nullptr;
  jobject current = getCause ? thrown : nullptr;
  // A chain that loops back on itself ends here; Java's own trace prints it once.
  for (int depth = 0; current && depth < 16; ++depth) {
    jobject described = (*env)->CallObjectMethod(env, current, toString);
    if ((*env)->ExceptionCheck(env)) break;
    if (depth) AppendText(text, "Caused by: ");
    AppendJavaString(env, static_cast<jstring>(described), text);
    AppendText(text, "\n");
    current = (*env)->CallObjectMethod(env, current, getCause);
    if ((*env)->ExceptionCheck(env)) break;
  }
  (*env)->ExceptionClear(env);
  (*env)->Throw(env, thrown);
}

// CheckJavaException for a failure that is reported with the captured output: when
// System.err is not shown (not sent to the launcher, nor a console launcher's
// standard error), the exception's description follows what the runtime printed (the
// "Exception in thread" head), so the report still says what went wrong.
static bool CheckJavaExceptionForReport(JNIEnv* env) {
  if (!(*env)->ExceptionCheck(env)) return false;
  GrowableText text = {};
  if (!ErrorStreamShown()) DescribeThrowable(env, &text);
  CheckJavaException(env);
  if (text.length) AppendRuntimeText(text.data);
  FreeText(&text);
  return true;
}

jclass FindJavaClass(JNIEnv* env, const char* name) {
  jclass found = (*env)->FindClass(env, name);
  if (CheckJavaException(env) || !found) {
    ReportMessageError(kMessageClassNotFound, name);
    return nullptr;
  }
  return found;
}

jmethodID FindJavaMethod(JNIEnv* env, jclass type, bool isStatic, const char* name,
                         const char* signature, const char* label) {
  jmethodID found = isStatic ? (*env)->GetStaticMethodID(env, type, name, signature)
                             : (*env)->GetMethodID(env, type, name, signature);
  if (CheckJavaException(env) || !found) {
    ReportMessageError(kMessageMethodNotFound, label);
    return nullptr;
  }
  return found;
}

jstring NewJavaString(JNIEnv* env, const char* text) {
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  WCHAR* wide = static_cast<WCHAR*>(AllocateZeroed(static_cast<uint32_t>(units) * sizeof(WCHAR)));
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, units);
  jstring result = (*env)->NewString(env, reinterpret_cast<const jchar*>(wide), units - 1);
  free(wide);
  if (CheckJavaException(env)) return nullptr;
  return result;
}

bool SetJavaProperty(JNIEnv* env, const char* name, const char* value) {
  jstring javaName = NewJavaString(env, name);
  jstring javaValue = javaName ? NewJavaString(env, value) : nullptr;
  if (!javaValue) {
    ReportMessageError(kMessageInstantiateError, kStringClassName);
    return false;
  }
  jclass system = FindJavaClass(env, kSystemClassName);
  if (!system) return false;
  jmethodID setProperty =
      FindJavaMethod(env, system, true, "setProperty",
                     "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", "setProperty");
  if (!setProperty) return false;
  (*env)->CallStaticObjectMethod(env, system, setProperty, javaName, javaValue);
  if (CheckJavaException(env)) {
    ReportMessageError(kMessageInvokeError, "setProperty");
    return false;
  }
  return true;
}

enum { kSpecialFolderCount = 3 };
static const struct {
  int csidl;
  const char* property;
} kSpecialFolders[kSpecialFolderCount] = {
    {0x001a, "corvane.csidl.appdata"},        // CSIDL_APPDATA
    {0x001c, "corvane.csidl.local.appdata"},  // CSIDL_LOCAL_APPDATA
    {0x0005, "corvane.csidl.personal"},       // CSIDL_PERSONAL
};
static bool s_specialFoldersLookedUp;  // the answers below are in: the properties take them
static bool s_specialFolderKnown[kSpecialFolderCount];  // the system gave the folder's path
static char s_specialFolderPaths[kSpecialFolderCount][MAX_PATH];

void LookUpSpecialFolders() {
  SpecialFolderPathFunction folderPath = FindSpecialFolderPath();
  for (int i = 0; i < kSpecialFolderCount; i++)
    s_specialFolderKnown[i] =
        folderPath && folderPath(nullptr, s_specialFolderPaths[i], kSpecialFolders[i].csidl, FALSE);
  s_specialFoldersLookedUp = true;
}

// The three special folders, each only when the system knows it. Asked for once per
// process: a service's stop call reaches main only after the start's properties.
static bool SetSpecialFolderProperties(JNIEnv* env) {
  if (!s_specialFoldersLookedUp) LookUpSpecialFolders();
  for (int i = 0; i < kSpecialFolderCount; i++) {
    if (s_specialFolderKnown[i] &&
        !SetJavaProperty(env, kSpecialFolders[i].property, s_specialFolderPaths[i]))
      return false;
  }
  return true;
}

static bool SetApplicationProperties(JNIEnv* env) {
  char path[261];
  if (!ReadCurrentDirectory(path, sizeof path)) {
    ReportFileAccessError("CURRENT_DIR");
    return false;
  }
  if (!SetJavaProperty(env, "user.dir", path)) return false;
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    ReportFileAccessError("CURRENT_EXE");
    return false;
  }
  if (!SetJavaProperty(env, "corvane.exe.path", path)) return false;
  if (!SetSpecialFolderProperties(env)) return false;
  // These two are reported when they fail, but the start goes on without them.
  SetJavaProperty(env, "corvane.extract.path", ExtractionFolder());
  SetJavaProperty(env, "corvane.appini.showconsole", ShowConsole() ? "true" : "false");
  if (InServiceMode()) {
    if (!SetJavaProperty(env, "corvane.service.name", SettingText(ServiceName))) return false;
    if (!SetJavaProperty(env, "corvane.service.description", SettingText(ServiceDescription)))
      return false;
    const char* startType = SettingFlag(ServiceManualStart) ? "0" : "1";
    if (!SetJavaProperty(env, "corvane.service.starttype", startType)) return false;
  }
  return true;
}

// An option text split into arguments, each piece then expanded: a variable
// whose value holds blanks still gives one argument.
static ArgumentList SplitAndExpand(const char* text) {
  ArgumentList list = SplitArguments(text, false);
  for (int32_t i = 0; i < list.count; i++) {
    char* expanded = ExpandVariables(list.items[i]);
    free(list.items[i]);
    list.items[i] = expanded;
  }
  return list;
}

static jobjectArray BuildArgumentArray(JNIEnv* env, int argumentCount, char** arguments) {
  ArgumentList statics = {0, nullptr};
  if (*SettingText(StaticOptions)) statics = SplitAndExpand(SettingText(StaticOptions));
  ArgumentList fromSettings = {0, nullptr};
  if (argumentCount == 0 && *SettingText(AppOptions)) {
    fromSettings = SplitAndExpand(SettingText(AppOptions));
    argumentCount = fromSettings.count;
    arguments = fromSettings.items;
  }
  jobjectArray array = nullptr;
  jsize total = statics.count + argumentCount;
  jclass stringClass = (*env)->FindClass(env, kStringClassName);
  bool failed = CheckJavaException(env) || !stringClass;
  if (!failed) {
    array = (*env)->NewObjectArray(env, total, stringClass, nullptr);
    failed = CheckJavaException(env) || !array;
  }
  if (failed) ReportMessageError(kMessageInstantiateError, "java/lang/String[]");
  for (jsize i = 0; i < total && !failed; i++) {
    const char* text = i < statics.count ? statics.items[i] : arguments[i - statics.count];
    jstring element = NewJavaString(env, text);
    if (!element) {
      ReportMessageError(kMessageInstantiateError, kStringClassName);
      failed = true;
      break;
    }
    (*env)->SetObjectArrayElement(env, array, i, element);
    if (CheckJavaException(env)) {
      ReportMessageError(kMessageStringArgumentError, text);
      failed = true;
    }
  }
  FreeArgumentList(&statics);
  FreeArgumentList(&fromSettings);
  return failed ? nullptr : array;
}

// A failure on the way to main and in it, reported with the runtime's output.
static bool MainFailed(int message, const char* text) {
  ReportErrorWithOutput(MessageText(message), text);
  return false;
}

// Everything from the properties to the return of main, on the given environment;
// beforeMain (when given) runs once nothing but the call itself is left.
static bool CallMain(JNIEnv* env, int argumentCount, char** arguments, void (*beforeMain)()) {
  if (!SetApplicationProperties(env)) return false;
  jclass mainClass = (*env)->FindClass(env, MainClassName());
  if (CheckJavaExceptionForReport(env) || !mainClass) {
    return MainFailed(kMessageClassNotFound, MainClassName());
  }
  jmethodID main = (*env)->GetStaticMethodID(env, mainClass, "main", "([Ljava/lang/String;)V");
  if (CheckJavaExceptionForReport(env) || !main) {
    return MainFailed(kMessageMethodNotFound, kMainMethod);
  }
  jobjectArray array = BuildArgumentArray(env, argumentCount, arguments);
  if (!array) return false;
  if (beforeMain) beforeMain();
  (*env)->CallStaticVoidMethod(env, mainClass, main, array);
  if (CheckJavaExceptionForReport(env)) {
    return MainFailed(kMessageInvokeError, kMainMethod);
  }
  return true;
}

bool RunApplication(int argumentCount, char** arguments, bool attachThread) {
  if (attachThread) {
    JNIEnv* env = AttachToRuntime("Corvane thread");
    if (!env) return false;
    bool ran = CallMain(env, argumentCount, arguments, nullptr);
    DetachFromRuntime();
    return ran;
  }
  if (!SettingFlag(ChangeDirectoryBeforeJvm) && !ChangeWorkingDirectory(false)) return false;
  JNIEnv* env = MainJniEnv();
  // Registered after the VM was created, so it is asked before the runtime's own.
  if (InServiceMode() || IsWindows9x()) SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
  if (!PrepareJavaStreams(env)) return false;
  return CallMain(env, argumentCount, arguments, s_applicationStartHandler);
}
