// The smallest launcher: loads a jvm.dll, creates the VM with the options given,
// calls main(String[]) of one class and destroys the VM. The benchmarks use it as
// their baseline and the stand-in runtime's tests drive the runtime through it.
//
//   baseline_launcher.exe [-jvm PATH] [-O OPTION]... [-hooks|-returning-hooks] [-pipe FILE]
//                         [-file PATH [-append]] [-attach NAME] [-probe WHAT]
//                         MAINCLASS [ARGUMENT]...
//
// -jvm: the runtime library (default: jvm.dll beside this program). -O: one VM
// option. -hooks: register "vfprintf" (prints "vfprintf: <text>" on stdout),
// "exit" (prints "exit hook: N", exit(N)) and "abort" (prints "abort hook", abort()).
// -returning-hooks: the same hooks, but "exit" and "abort" return after printing, so
// that the runtime ends the process itself.
// -pipe: System.out and System.err go to a named pipe whose reader copies what
// arrives into FILE. -attach: after main, a second thread attaches as NAME and
// calls main once more with the argument "attached". -file: System.out and
// System.err go to a FileOutputStream on PATH (appending with -append). -probe, for
// the stand-in's own tests, makes a call a launcher must not make after main:
// "slot:N" calls native-interface slot N, "unattached" calls FindClass from a thread
// that is not attached; and "fault" an access violation that the system handles
// (IsBadReadPtr), as Windows code of a process with a running VM may meet one.
// Exit status: 0, or 10 VM not created, 11 class or main missing, 12 main threw.
// Built a second time as a GUI program (bench/programs, CORVANE_BASELINE_GUI) with
// the launcher's imports, as the benchmarks' baseline.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "base/jni_interface.h"
#ifdef CORVANE_BASELINE_GUI
#include "bench/programs/same_imports.h"
#endif

namespace {

JavaVM* g_vm = nullptr;
const char* g_mainClass = nullptr;
bool g_hooksReturn = false;  // -returning-hooks

jint JNICALL VfprintfHook(FILE*, const char* format, va_list arguments) {
  fputs("vfprintf: ", stdout);
  int n = vfprintf(stdout, format, arguments);
  fflush(stdout);
  return n;
}

void JNICALL ExitHook(jint status) {
  printf("exit hook: %d\n", static_cast<int>(status));
  fflush(stdout);
  if (!g_hooksReturn) exit(status);
}

void JNICALL AbortHook() {
  printf("abort hook\n");
  fflush(stdout);
  if (!g_hooksReturn) abort();
}

jstring NewJavaString(JNIEnv* env, const char* text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  jchar* units = static_cast<jchar*>(malloc(length * sizeof(jchar)));
  MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(units), length);
  jstring string = (*env)->NewString(env, units, length - 1);
  free(units);
  return string;
}

bool Failed(JNIEnv* env) {
  if (!(*env)->ExceptionCheck(env)) return false;
  (*env)->ExceptionDescribe(env);
  (*env)->ExceptionClear(env);
  return true;
}

// Calls main of the main class with the given arguments; the exit status on failure.
int CallMain(JNIEnv* env, int count, char** arguments) {
  jclass cls = (*env)->FindClass(env, g_mainClass);
  if (Failed(env) || !cls) return 11;
  jmethodID main = (*env)->GetStaticMethodID(env, cls, "main", "([Ljava/lang/String;)V");
  if (Failed(env) || !main) return 11;
  jclass stringClass = (*env)->FindClass(env, "java/lang/String");
  jobjectArray array = (*env)->NewObjectArray(env, count, stringClass, nullptr);
  for (int i = 0; i < count; ++i) {
    (*env)->SetObjectArrayElement(env, array, i, NewJavaString(env, arguments[i]));
  }
  if (Failed(env)) return 11;
  (*env)->CallStaticVoidMethod(env, cls, main, array);
  return Failed(env) ? 12 : 0;
}

DWORD WINAPI AttachedCall(void* parameter) {
  JavaVMAttachArgs args = {JNI_VERSION_1_2, static_cast<char*>(parameter), nullptr};
  JNIEnv* env = nullptr;
  jint rc = (*g_vm)->AttachCurrentThread(g_vm, reinterpret_cast<void**>(&env), &args);
  printf("attach: %d\n", static_cast<int>(rc));
  JavaVMAttachArgs again = {JNI_VERSION_1_2, const_cast<char*>("second name"), nullptr};
  JNIEnv* env2 = nullptr;
  (*g_vm)->AttachCurrentThread(g_vm, reinterpret_cast<void**>(&env2), &again);
  printf("attach again, same environment: %s\n", env2 == env ? "yes" : "no");
  fflush(stdout);
  char argument[] = "attached";
  char* arguments[] = {argument};
  int status = CallMain(env, 1, arguments);
  printf("attached main: %d\ndetach: %d\n", status,
         static_cast<int>((*g_vm)->DetachCurrentThread(g_vm)));
  fflush(stdout);
  return 0;
}

struct PipeCopy {
  HANDLE pipe;
  HANDLE file;
};

DWORD WINAPI CopyPipe(void* parameter) {
  PipeCopy* copy = static_cast<PipeCopy*>(parameter);
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(copy->pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    DWORD written = 0;
    WriteFile(copy->file, buffer, read, &written, nullptr);
  }
  return 0;
}

// System.out and System.err on one PrintStream over a FileOutputStream opened on
// the pipe's name; the returned stream is closed at the end so the reader sees EOF.
jobject RedirectStreams(JNIEnv* env, const char* path, bool append) {
  jclass fileClass = (*env)->FindClass(env, "java/io/FileOutputStream");
  jmethodID fileInit = (*env)->GetMethodID(env, fileClass, "<init>", "(Ljava/lang/String;Z)V");
  jobject file = (*env)->NewObject(env, fileClass, fileInit, NewJavaString(env, path),
                                   static_cast<jboolean>(append ? JNI_TRUE : JNI_FALSE));
  if (Failed(env) || !file) return nullptr;
  jclass printClass = (*env)->FindClass(env, "java/io/PrintStream");
  jmethodID printInit = (*env)->GetMethodID(env, printClass, "<init>", "(Ljava/io/OutputStream;)V");
  jobject print = (*env)->NewObject(env, printClass, printInit, file);
  jclass system = (*env)->FindClass(env, "java/lang/System");
  jmethodID setOut = (*env)->GetStaticMethodID(env, system, "setOut", "(Ljava/io/PrintStream;)V");
  jmethodID setErr = (*env)->GetStaticMethodID(env, system, "setErr", "(Ljava/io/PrintStream;)V");
  (*env)->CallStaticVoidMethod(env, system, setOut, print);
  (*env)->CallStaticVoidMethod(env, system, setErr, print);
  return Failed(env) ? nullptr : print;
}

JNIEnv* g_mainEnv = nullptr;

DWORD WINAPI UnattachedCall(void*) {
  (*g_mainEnv)->FindClass(g_mainEnv, "java/lang/String");
  return 0;
}

void Probe(JNIEnv* env, const char* what) {
  printf("probe: %s\n", what);
  fflush(stdout);
  if (strncmp(what, "slot:", 5) == 0) {
    typedef void(JNICALL * AnySlot)(JNIEnv*);
    AnySlot slot = reinterpret_cast<AnySlot const*>(*env)[atoi(what + 5)];
    slot(env);
  } else if (strcmp(what, "unattached") == 0) {
    g_mainEnv = env;
    HANDLE thread = CreateThread(nullptr, 0, UnattachedCall, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
  } else if (strcmp(what, "fault") == 0) {
    // The system handles the access violation inside the call and answers TRUE.
    printf("bad read: %d\n", IsBadReadPtr(reinterpret_cast<const void*>(16), 4) ? 1 : 0);
  }
  printf("probe returned\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef CORVANE_BASELINE_GUI
  if (!KeepLauncherImports()) return 1;
#endif
  char jvmPath[MAX_PATH];
  GetModuleFileNameA(nullptr, jvmPath, MAX_PATH);
  char* slash = strrchr(jvmPath, '\\');
  strcpy(slash ? slash + 1 : jvmPath, "jvm.dll");
  JavaVMOption* options = static_cast<JavaVMOption*>(calloc(argc + 3, sizeof(JavaVMOption)));
  int optionCount = 0;
  const char* pipeFile = nullptr;
  const char* attachName = nullptr;
  const char* streamFile = nullptr;
  bool append = false;
  const char* probe = nullptr;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (strcmp(argv[i], "-jvm") == 0 && i + 1 < argc) {
      snprintf(jvmPath, sizeof(jvmPath), "%s", argv[++i]);
    } else if (strcmp(argv[i], "-O") == 0 && i + 1 < argc) {
      options[optionCount++].optionString = argv[++i];
    } else if (strcmp(argv[i], "-hooks") == 0 || strcmp(argv[i], "-returning-hooks") == 0) {
      g_hooksReturn = strcmp(argv[i], "-returning-hooks") == 0;
      options[optionCount].optionString = const_cast<char*>("vfprintf");
      options[optionCount++].extraInfo = reinterpret_cast<void*>(VfprintfHook);
      options[optionCount].optionString = const_cast<char*>("exit");
      options[optionCount++].extraInfo = reinterpret_cast<void*>(ExitHook);
      options[optionCount].optionString = const_cast<char*>("abort");
      options[optionCount++].extraInfo = reinterpret_cast<void*>(AbortHook);
    } else if (strcmp(argv[i], "-pipe") == 0 && i + 1 < argc) {
      pipeFile = argv[++i];
    } else if (strcmp(argv[i], "-file") == 0 && i + 1 < argc) {
      streamFile = argv[++i];
    } else if (strcmp(argv[i], "-append") == 0) {
      append = true;
    } else if (strcmp(argv[i], "-probe") == 0 && i + 1 < argc) {
      probe = argv[++i];
    } else if (strcmp(argv[i], "-attach") == 0 && i + 1 < argc) {
      attachName = argv[++i];
    } else {
      fprintf(stderr, "baseline_launcher: unknown switch %s\n", argv[i]);
      return 2;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "baseline_launcher: no main class\n");
    return 2;
  }
  g_mainClass = argv[i++];

  HMODULE runtime = LoadLibraryA(jvmPath);
  if (!runtime) {
    fprintf(stderr, "baseline_launcher: cannot load %s (%lu)\n", jvmPath, GetLastError());
    return 10;
  }
  JniCreateJavaVMFunction create = reinterpret_cast<JniCreateJavaVMFunction>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "JNI_CreateJavaVM")));
  if (!create) {
    fprintf(stderr, "baseline_launcher: no JNI_CreateJavaVM in %s\n", jvmPath);
    return 10;
  }
  JavaVMInitArgs args = {JNI_VERSION_1_2, optionCount, options, JNI_FALSE};
  JNIEnv* env = nullptr;
  jint created = create(&g_vm, reinterpret_cast<void**>(&env), &args);
  if (created != JNI_OK) {
    printf("JNI_CreateJavaVM: %d\n", static_cast<int>(created));
    fflush(stdout);
    return 10;
  }

  jobject pipeStream = nullptr;
  HANDLE reader = nullptr;
  if (pipeFile) {
    char pipeName[64];
    snprintf(pipeName, sizeof(pipeName), "\\\\.\\pipe\\baseline-%lu", GetCurrentProcessId());
    PipeCopy* copy = new PipeCopy();
    copy->pipe = CreateNamedPipeA(pipeName, PIPE_ACCESS_DUPLEX, 0, 255, 0, 0, 0, nullptr);
    copy->file =
        CreateFileA(pipeFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (copy->pipe == INVALID_HANDLE_VALUE || copy->file == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "baseline_launcher: pipe or copy file not made (%lu)\n", GetLastError());
      return 2;
    }
    pipeStream = RedirectStreams(env, pipeName, false);
    if (!pipeStream) return 11;
    reader = CreateThread(nullptr, 0, CopyPipe, copy, 0, nullptr);
  }

  if (streamFile && !RedirectStreams(env, streamFile, append)) return 11;

  int status = CallMain(env, argc - i, argv + i);
  if (probe) Probe(env, probe);
  if (status == 0 && attachName) {
    HANDLE worker =
        CreateThread(nullptr, 0, AttachedCall, const_cast<char*>(attachName), 0, nullptr);
    WaitForSingleObject(worker, INFINITE);
  }
  if (pipeStream) {
    jclass printClass = (*env)->FindClass(env, "java/io/PrintStream");
    jmethodID close = (*env)->GetMethodID(env, printClass, "close", "()V");
    (*env)->CallVoidMethod(env, pipeStream, close);
    WaitForSingleObject(reader, 10000);
  }
  (*g_vm)->DetachCurrentThread(g_vm);
  jint destroyed = (*g_vm)->DestroyJavaVM(g_vm);
  printf("DestroyJavaVM: %d\n", static_cast<int>(destroyed));
  fflush(stdout);
  FreeLibrary(runtime);
  return status;
}
