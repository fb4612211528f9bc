// Java stream redirection: System.out and System.err set, once per process, to the
// console of ShowConsole, to log files, or to the launcher itself through the capture
// pipe (Windows 9x: the hidden console). The pipe is created before the Java side
// opens it and its reader starts only after that, so no output is lost. Each print
// stream is made with the charset its reader decodes: the console's output code
// page for the console, the ANSI code page (UTF-8 for a launcher built with
// --utf8) for the pipe and the log files.
#include <stdlib.h>
#include <string.h>

#include "base/code_placement.h"
#include "console/console.h"
#include "report/report.h"
#include "runtime/java_bridge.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "runtime/stream_rules.h"
#include "settings/expand.h"
#include "settings/settings.h"

// A PrintStream(file, false, charset) over the file stream, or PrintStream(file) in
// the runtime's default charset when the runtime does not know the charset's name;
// null after a reported failure.
static jobject NewPrintStream(JNIEnv* env, jclass printClass, jobject file, const char* path) {
  UINT codePage = strcmp(path, "CONOUT$") == 0 ? GetConsoleOutputCP() : 0;
  if (!codePage) codePage = GetACP();
  char charset[16];
  JavaCharsetName(codePage, charset);
  jstring name = NewJavaString(env, charset);
  jmethodID init = name ? (*env)->GetMethodID(env, printClass, "<init>",
                                              "(Ljava/io/OutputStream;ZLjava/lang/String;)V")
                        : nullptr;
  jobject stream =
      init ? (*env)->NewObject(env, printClass, init, file, static_cast<jboolean>(JNI_FALSE), name)
           : nullptr;
  if (stream && !(*env)->ExceptionCheck(env)) return stream;
  // UnsupportedEncodingException: a runtime trimmed of its extra charsets.
  (*env)->ExceptionClear(env);
  init = FindJavaMethod(env, printClass, false, "<init>", "(Ljava/io/OutputStream;)V",
                        "java/io/PrintStream(java/io/OutputStream)");
  if (!init) return nullptr;
  stream = (*env)->NewObject(env, printClass, init, file);
  if (CheckJavaException(env) || !stream) {
    ReportMessageError(kMessageInstantiateError, "java/io/PrintStream");
    return nullptr;
  }
  return stream;
}

// A print stream over a file output stream on path; null after a reported failure.
static jobject OpenJavaStream(JNIEnv* env, const char* path, bool append) {
  jstring name = NewJavaString(env, path);
  if (!name) {
    ReportMessageError(kMessageInstantiateError, kStringClassName);
    return nullptr;
  }
  jclass fileClass = FindJavaClass(env, "java/io/FileOutputStream");
  if (!fileClass) return nullptr;
  jmethodID fileInit = FindJavaMethod(env, fileClass, false, "<init>", "(Ljava/lang/String;Z)V",
                                      "java/io/FileOutputStream(String, boolean)");
  if (!fileInit) return nullptr;
  jobject file = (*env)->NewObject(env, fileClass, fileInit, name,
                                   static_cast<jboolean>(append ? JNI_TRUE : JNI_FALSE));
  if (CheckJavaException(env) || !file) {
    ReportMessageError(kMessageInstantiateError, "java/io/FileOutputStream");
    return nullptr;
  }
  jclass printClass = FindJavaClass(env, "java/io/PrintStream");
  if (!printClass) return nullptr;
  return NewPrintStream(env, printClass, file, path);
}

static bool SetJavaStream(JNIEnv* env, jclass system, jobject stream, const char* setter) {
  jmethodID method = FindJavaMethod(env, system, true, setter, "(Ljava/io/PrintStream;)V", setter);
  if (!method) return false;
  (*env)->CallStaticVoidMethod(env, system, method, stream);
  if (CheckJavaException(env)) {
    ReportMessageError(kMessageInvokeError, setter);
    return false;
  }
  return true;
}

// A setter of none leaves that stream as it is. Equal paths (compared exactly)
// share one print stream, and the err append flag is then not used.
static bool RedirectJavaStreams(JNIEnv* env, const char* outPath, const char* outSetter,
                                bool outAppend, const char* errPath, const char* errSetter,
                                bool errAppend) {
  if (!outSetter && !errSetter) return true;
  jclass system = FindJavaClass(env, kSystemClassName);
  if (!system) return false;
  jobject out = nullptr;
  if (outSetter) {
    out = OpenJavaStream(env, outPath, outAppend);
    if (!out || !SetJavaStream(env, system, out, outSetter)) return false;
  }
  if (!errSetter) return true;
  jobject err = out;
  if (!out || strcmp(outPath, errPath) != 0) {
    err = OpenJavaStream(env, errPath, errAppend);
    if (!err) return false;
  }
  return SetJavaStream(env, system, err, errSetter);
}

char* PrepareLogPath(const char* path) {
  char* expanded = ExpandVariables(path);
  for (size_t i = NextLogFolderEnd(expanded, 0); i; i = NextLogFolderEnd(expanded, i)) {
    expanded[i] = '\0';
    if (GetFileAttributesA(expanded) == INVALID_FILE_ATTRIBUTES)
      CreateDirectoryA(expanded, nullptr);
    expanded[i] = '\\';
  }
  return expanded;
}

static bool s_errorStreamShown = false;  // System.err goes where its text is shown

bool ErrorStreamShown() {
  return s_errorStreamShown;
}

CORVANE_NOT_IN_LAUNCHER void SetErrorStreamShownForTesting(bool shown) {
  s_errorStreamShown = shown;
}

static bool EitherStreamToLauncher() {
  return JavaStreamTarget(StdOutRedirect) == kStreamToLauncher ||
         JavaStreamTarget(StdErrRedirect) == kStreamToLauncher;
}

bool PrepareJavaStreams(JNIEnv* env) {
  bool outAppend = SettingFlag(StdOutFileAppend);
  bool errAppend = SettingFlag(StdErrFileAppend);
  if (JavaStreamTarget(StdOutRedirect) == kStreamUnchanged &&
      JavaStreamTarget(StdErrRedirect) == kStreamUnchanged && ShowConsole()) {
    if (!RedirectJavaStreams(env, "CONOUT$", "setOut", outAppend, "CONOUT$", "setErr", errAppend))
      return false;
  }

  char* outFile = JavaStreamTarget(StdOutRedirect) == kStreamToFile
                      ? PrepareLogPath(SettingText(StdOutFile))
                      : nullptr;
  char* errFile = JavaStreamTarget(StdErrRedirect) == kStreamToFile
                      ? PrepareLogPath(SettingText(StdErrFile))
                      : nullptr;
  bool redirected = RedirectJavaStreams(env, outFile, outFile ? "setOut" : nullptr, outAppend,
                                        errFile, errFile ? "setErr" : nullptr, errAppend);
  free(outFile);
  free(errFile);
  if (!redirected) return false;

  if (EitherStreamToLauncher() && !IsWindows9x() && !CreateCapturePipe()) AbandonCapture();

  // The launcher's own output: on Windows 9x the hidden console. A failure here
  // shows nothing (the reporting switch is off) and falls back to no capture.
  const char* target = IsWindows9x() ? "CONOUT$" : CapturePipeName();
  bool outToLauncher = JavaStreamTarget(StdOutRedirect) == kStreamToLauncher;
  bool errToLauncher = JavaStreamTarget(StdErrRedirect) == kStreamToLauncher;
  SetReportingSwitch(false);
  if (!RedirectJavaStreams(env, target, outToLauncher ? "setOut" : nullptr, outAppend, target,
                           errToLauncher ? "setErr" : nullptr, errAppend)) {
    CloseCapturePipe();
    AbandonCapture();
  }
  SetReportingSwitch(true);
  // A console launcher's System.err, left as it is, writes to the standard error the
  // user reads.
  s_errorStreamShown = JavaStreamTarget(StdErrRedirect) == kStreamToLauncher ||
                       (ConsoleOutput() && JavaStreamTarget(StdErrRedirect) == kStreamUnchanged);

  if (!IsWindows9x() && EitherStreamToLauncher()) return StartPipeReader();
  return true;
}
