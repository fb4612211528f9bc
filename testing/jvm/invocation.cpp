// The stand-in runtime's invocation side: the three exports, the option rules of
// VM creation (HotSpot's texts), the JavaVM table with attach, detach, GetEnv and
// DestroyJavaVM, and DllMain, which can hide one export for the tests
// (CORVANE_TESTJVM_OMIT_EXPORT names it) by taking it out of the export directory.
#include <stdlib.h>
#include <string.h>

#include "testing/jvm/standin.h"

namespace standin {
namespace {

bool SupportedVersion(jint version) {
  return version == JNI_VERSION_1_2 || version == JNI_VERSION_1_4 || version == JNI_VERSION_1_6 ||
         version == JNI_VERSION_1_8 || version == JNI_VERSION_9 || version == JNI_VERSION_10;
}

const char* VmName() {
#ifdef _WIN64
  return "OpenJDK 64-Bit Server VM";
#else
  return "OpenJDK Server VM";
#endif
}

// HotSpot's memory sizes: decimal (or 0x hexadecimal) digits and at most one of
// k, m, g, t in either case. False for anything else; *overflow for a size too big.
bool ParseMemorySize(const char* text, bool* overflow, unsigned long long* bytes = nullptr) {
  *overflow = false;
  unsigned long long value = 0;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  const char* p = text;
  while (true) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (base == 16 && ((*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F'))) {
      digit = (*p | 0x20) - 'a' + 10;
    } else {
      break;
    }
    if (value > (~0ULL - digit) / base) *overflow = true;
    value = value * base + digit;
    ++p;
  }
  if (p == text) return false;
  unsigned shift = 0;
  switch (*p) {
    case 'k':
    case 'K':
      shift = 10;
      ++p;
      break;
    case 'm':
    case 'M':
      shift = 20;
      ++p;
      break;
    case 'g':
    case 'G':
      shift = 30;
      ++p;
      break;
    case 't':
    case 'T':
      shift = 40;
      ++p;
      break;
    default:
      break;
  }
  if (*p != '\0') return false;
  if (shift && value > (~0ULL >> shift)) *overflow = true;
  if (bytes) *bytes = value << shift;
  return !*overflow;
}

const char* const kExactOptions[] = {
    "-Xint",
    "-Xmixed",
    "-Xcomp",
    "-Xrs",
    "-Xbatch",
    "-Xnoclassgc",
    "-Xincgc",
    "-Xnoagent",
    "-Xdebug",
    "-Xcheck:jni",
    "-Xdiag",
    "-Xfuture",
    "-Xprof",
    "-Xshare:auto",
    "-Xshare:on",
    "-Xshare:off",
    "-Xshare:dump",
    "-Xverify:none",
    "-Xverify:remote",
    "-Xverify:all",
    "-Xinternalversion",
    "-verbose",
    "-ea",
    "-da",
    "-esa",
    "-dsa",
    "-enableassertions",
    "-disableassertions",
    "-enablesystemassertions",
    "-disablesystemassertions",
};

const char* const kOptionPrefixes[] = {
    "-Xrun",
    "-Xbootclasspath:",
    "-Xbootclasspath/a:",
    "-Xbootclasspath/p:",
    "-Xloggc:",
    "-Xlog",
    "-Xmaxjitcodesize",
    "-verbose:",
    "-ea:",
    "-da:",
    "-enableassertions:",
    "-disableassertions:",
    "-javaagent:",
    "-agentlib:",
    "-agentpath:",
    "--add-opens=",
    "--add-exports=",
    "--add-reads=",
    "--add-modules=",
    "--module-path=",
    "--upgrade-module-path=",
    "--patch-module=",
    "--limit-modules=",
    "--enable-native-access=",
    "--illegal-access=",
    "-Dsun.java.launcher",
};

// -XX: flags the stand-in knows; any other is refused unless ignoreUnrecognized.
const char* const kKnownFlags[] = {
    "UseSerialGC",
    "UseParallelGC",
    "UseG1GC",
    "UseZGC",
    "UseShenandoahGC",
    "HeapDumpOnOutOfMemoryError",
    "HeapDumpPath",
    "MaxHeapSize",
    "InitialHeapSize",
    "MaxRAMPercentage",
    "InitialRAMPercentage",
    "MinRAMPercentage",
    "MinHeapFreeRatio",
    "MaxHeapFreeRatio",
    "MaxMetaspaceSize",
    "MetaspaceSize",
    "ThreadStackSize",
    "UseCompressedOops",
    "UnlockExperimentalVMOptions",
    "UnlockDiagnosticVMOptions",
    "PrintGCDetails",
    "ErrorFile",
    "OnOutOfMemoryError",
    "ExitOnOutOfMemoryError",
    "CrashOnOutOfMemoryError",
    "DisableAttachMechanism",
    "UseStringDeduplication",
    "Flags",
    "VMOptionsFile",
    "+PrintVMOptions",
    "PrintVMOptions",
    "TieredStopAtLevel",
    "ReservedCodeCacheSize",
    "MaxDirectMemorySize",
    "ParallelGCThreads",
    "ConcGCThreads",
    "MaxGCPauseMillis",
};

struct ObsoleteFlag {
  const char* name;
  const char* removedIn;
};
const ObsoleteFlag kObsoleteFlags[] = {
    {"MaxPermSize", "8.0"},
    {"PermSize", "8.0"},
    {"UseConcMarkSweepGC", "14.0"},
};

bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The text of the first option refused, or empty when all are accepted. Warnings
// for obsolete flags go out at once, as HotSpot prints them.
std::string CheckOption(const char* option, bool ignoreUnrecognized) {
  if (strcmp(option, "vfprintf") == 0 || strcmp(option, "exit") == 0 ||
      strcmp(option, "abort") == 0 || StartsWith(option, "-D")) {
    return std::string();
  }
  struct SizeOption {
    const char* prefix;
    const char* message;
  };
  const SizeOption sizes[] = {
      {"-Xmx", "Invalid maximum heap size: "},
      {"-Xms", "Invalid initial heap size: "},
      {"-Xss", "Invalid thread stack size: "},
      {"-Xmn", "Invalid new generation size: "},
  };
  for (const SizeOption& size : sizes) {
    if (!StartsWith(option, size.prefix)) continue;
    bool overflow = false;
    unsigned long long bytes = 0;
    bool parsed = ParseMemorySize(option + 4, &overflow, &bytes);
#ifndef _WIN64
    // A 32-bit HotSpot's sizes are 32-bit: 4g and more are refused before any
    // reservation is tried.
    if (parsed && bytes > 0xFFFFFFFFull) parsed = false, overflow = true;
#endif
    if (parsed) return std::string();
    std::string text = std::string(size.message) + option;
    if (overflow) text += "\nThe specified size exceeds the maximum representable size.";
    return text;
  }
  for (const char* exact : kExactOptions) {
    if (strcmp(option, exact) == 0) return std::string();
  }
  for (const char* prefix : kOptionPrefixes) {
    if (StartsWith(option, prefix)) return std::string();
  }
  if (StartsWith(option, "-XX:")) {
    const char* flag = option + 4;
    if (*flag == '+' || *flag == '-') ++flag;
    std::string name(flag, strcspn(flag, "="));
    for (const ObsoleteFlag& obsolete : kObsoleteFlags) {
      if (name == obsolete.name) {
        VmPrint("%s warning: Ignoring option %s; support was removed in %s\n", VmName(),
                obsolete.name, obsolete.removedIn);
        return std::string();
      }
    }
    for (const char* known : kKnownFlags) {
      if (name == known) return std::string();
    }
    if (ignoreUnrecognized) return std::string();
    return std::string("Unrecognized VM option '") + flag + "'";
  }
  // Any other option is unknown to HotSpot, whatever its form.
  if (ignoreUnrecognized) return std::string();
  return std::string("Unrecognized option: ") + option;
}

std::wstring CurrentDirectory() {
  wchar_t buffer[32768];
  DWORD n = GetCurrentDirectoryW(32768, buffer);
  return std::wstring(buffer, n < 32768 ? n : 0);
}

std::wstring ModuleFolder(HMODULE module) {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(module, buffer, 32768);
  std::wstring path(buffer, n < 32768 ? n : 0);
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(0, slash);
}

std::wstring ParentFolder(const std::wstring& folder) {
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? folder : folder.substr(0, slash);
}

// Relative class-path entries resolve against the current directory at creation,
// as Java's application class loader fixes its path when the VM starts; an empty
// entry means the current directory.
// The text is converted once and split after: ';' never occurs inside a character's
// encoding, and per entry the conversions cost more than the runtime's own work.
void SetClassPath(const std::string& text) {
  g_vm.classPath.clear();
  std::wstring wide = Widen(text);
  size_t start = 0;
  while (start <= wide.size()) {
    size_t end = wide.find(L';', start);
    if (end == std::wstring::npos) end = wide.size();
    std::wstring entry = wide.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) entry = L".";
    wchar_t full[32768];
    DWORD n = GetFullPathNameW(entry.c_str(), 32768, full, nullptr);
    g_vm.classPath.push_back(n && n < 32768 ? std::wstring(full, n) : entry);
  }
}

FileStreamObject* StandardStream(DWORD which, const char* name) {
  FileStreamObject* stream = new FileStreamObject();
  stream->kind = Kind::FileStream;
  stream->cls = BuiltinClass("java/io/FileOutputStream");
  stream->handle = GetStdHandle(which);
  stream->path = name;
  return stream;
}

PrintStreamObject* StandardPrintStream(DWORD which, const char* name) {
  PrintStreamObject* stream = new PrintStreamObject();
  stream->kind = Kind::PrintStream;
  stream->cls = BuiltinClass("java/io/PrintStream");
  stream->out = StandardStream(which, name);
  stream->codePage = CP_ACP;
  return stream;
}

void CheckVm(JavaVM* vm, const char* function) {
  if (vm != &g_javaVm) Fault("%s was given a JavaVM that is not this VM's", function);
}

jint JNICALL DestroyJavaVM(JavaVM* vm);
jint JNICALL AttachCurrentThread(JavaVM* vm, void** penv, void* args);
jint JNICALL AttachCurrentThreadAsDaemon(JavaVM* vm, void** penv, void* args);
jint JNICALL DetachCurrentThread(JavaVM* vm);
jint JNICALL GetEnv(JavaVM* vm, void** penv, jint version);

jint Attach(JavaVM* vm, void** penv, void* argument, bool daemon, const char* function) {
  CheckVm(vm, function);
  if (!penv) Fault("%s was given no place for the JNIEnv", function);
  if (!g_vm.created) return JNI_ERR;
  JavaThread* current = CurrentThread();
  if (current) {
    *penv = EnvOf(current);
    Trace(daemon ? "attach-daemon" : "attach", {current->name, "existing"});
    return JNI_OK;
  }
  JavaVMAttachArgs* args = static_cast<JavaVMAttachArgs*>(argument);
  if (args && !SupportedVersion(args->version)) return JNI_EVERSION;
  JavaThread* thread;
  {
    Lock lock;
    std::string name = args && args->name ? ModifiedUtf8ToUtf8(args->name) : NextThreadName();
    thread = NewThreadRecord(name, daemon);
  }
  thread->osThreadId = GetCurrentThreadId();
  TlsSetValue(g_vm.tls, thread);
  Trace(daemon ? "attach-daemon" : "attach", {thread->name, "new"});
  *penv = EnvOf(thread);
  return JNI_OK;
}

jint JNICALL AttachCurrentThread(JavaVM* vm, void** penv, void* args) {
  return Attach(vm, penv, args, false, "AttachCurrentThread");
}

jint JNICALL AttachCurrentThreadAsDaemon(JavaVM* vm, void** penv, void* args) {
  return Attach(vm, penv, args, true, "AttachCurrentThreadAsDaemon");
}

jint JNICALL DetachCurrentThread(JavaVM* vm) {
  CheckVm(vm, "DetachCurrentThread");
  JavaThread* current = CurrentThread();
  if (!current) return JNI_OK;                 // not attached: nothing to do, as in HotSpot
  if (current->javaDepth > 0) return JNI_ERR;  // Java code is running on this thread
  Trace("detach", {current->name});
  EndThread(current);
  return JNI_OK;
}

jint JNICALL GetEnv(JavaVM* vm, void** penv, jint version) {
  CheckVm(vm, "GetEnv");
  if (!penv) Fault("GetEnv was given no place for the JNIEnv");
  JavaThread* current = g_vm.created ? CurrentThread() : nullptr;
  if (!current) {
    *penv = nullptr;
    return JNI_EDETACHED;
  }
  if (version != JNI_VERSION_1_1 && !SupportedVersion(version)) {
    *penv = nullptr;
    return JNI_EVERSION;
  }
  *penv = EnvOf(current);
  return JNI_OK;
}

// Waits until the caller is the last non-daemon thread: script threads and native
// threads still attached alike, as HotSpot waits for every non-daemon thread.
jint JNICALL DestroyJavaVM(JavaVM* vm) {
  CheckVm(vm, "DestroyJavaVM");
  if (!g_vm.created) return JNI_ERR;
  JavaThread* self = CurrentThread();
  if (!self) {
    JavaVMAttachArgs args = {JNI_VERSION_1_2, const_cast<char*>("DestroyJavaVM"), nullptr};
    void* env = nullptr;
    if (Attach(vm, &env, &args, false, "DestroyJavaVM") != JNI_OK) return JNI_ERR;
    self = CurrentThread();
  }
  Trace("destroy-wait", {self->name});
  {
    Lock lock;
    for (;;) {
      bool others = false;
      for (JavaThread* thread : g_vm.threads) {
        if (thread != self && thread->alive && !thread->daemon) others = true;
      }
      if (!others) break;
      SleepConditionVariableCS(&g_vm.changed, &g_vm.lock, INFINITE);
    }
    g_vm.created = false;
    g_vm.destroyed = true;
  }
  Trace("destroy", {self->name});
  self->alive = false;
  TlsSetValue(g_vm.tls, nullptr);
  return JNI_OK;
}

const JNIInvokeInterface_ kInvokeInterface = {
    nullptr,
    nullptr,
    nullptr,
    DestroyJavaVM,
    AttachCurrentThread,
    DetachCurrentThread,
    GetEnv,
    AttachCurrentThreadAsDaemon,
};

// HotSpot prints only the reason; the lines after it ("Error: Could not create the
// Java Virtual Machine." ...) are the java command's. An unknown option gives
// JNI_ERR, a malformed size or an unknown -XX: flag JNI_EINVAL.
jint Refuse(const std::string& reason) {
  VmPrint("%s\n", reason.c_str());
  Trace("create", {"refused", reason});
  return StartsWith(reason.c_str(), "Unrecognized option: ") ? JNI_ERR : JNI_EINVAL;
}

// HotSpot reserves the whole maximum heap at creation; when the address space has
// no room for it, start-up ends through the "abort" hook. Sizes as ParseMemorySize
// reads them; the last -Xmx wins.
void ReserveHeap(const JavaVMInitArgs* args) {
  unsigned long long size = 0;
  for (jint i = 0; i < args->nOptions; ++i) {
    const char* option = args->options[i].optionString;
    bool overflow = false;
    unsigned long long bytes = 0;
    if (StartsWith(option, "-Xmx") && ParseMemorySize(option + 4, &overflow, &bytes)) size = bytes;
  }
  if (size == 0) return;
#ifdef _WIN64
  bool fits = true;
#else
  bool fits = size <= 0xFFFFFFFFull;
#endif
  void* heap =
      fits ? VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE, PAGE_NOACCESS) : nullptr;
  if (heap) {
    VirtualFree(heap, 0, MEM_RELEASE);
    return;
  }
  VmPrint("Error occurred during initialization of VM\n");
  VmPrint("Could not reserve enough space for %lluKB object heap", size >> 10);
  VmPrint("\n");
  Trace("create", {"aborted", "heap"});
  Trace("abort", {g_vm.abortHook ? "hook" : "process"});
  if (g_vm.abortHook) g_vm.abortHook();
  abort();
}

jint CreateJavaVM(JavaVM** pvm, void** penv, void* argument) {
  {
    Lock lock;
    if (g_vm.created || g_vm.creating) {
      Trace("create", {"exists"});
      return JNI_EEXIST;
    }
    if (g_vm.destroyed) {
      Trace("create", {"destroyed"});
      return JNI_ERR;
    }
    g_vm.creating = true;
  }
  struct Done {
    ~Done() { g_vm.creating = false; }
  } done;
  JavaVMInitArgs* args = static_cast<JavaVMInitArgs*>(argument);
  if (!pvm || !penv || !args) Fault("JNI_CreateJavaVM was given a null pointer");
  if (!SupportedVersion(args->version)) {
    Trace("create", {"version", std::to_string(args->version)});
    return JNI_EVERSION;
  }
  if (args->nOptions < 0 || (args->nOptions > 0 && !args->options)) {
    Fault("JNI_CreateJavaVM was given %d options at %p", args->nOptions,
          static_cast<void*>(args->options));
  }
  // Every option is traced; then, as HotSpot does, the options are taken in their
  // order, so a refusal goes through the "vfprintf" hook only when the hook stands
  // before the refused option (otherwise on standard error).
  g_vm.vfprintfHook = nullptr;
  g_vm.exitHook = nullptr;
  g_vm.abortHook = nullptr;
  for (jint i = 0; i < args->nOptions; ++i) {
    const JavaVMOption& option = args->options[i];
    if (!option.optionString) Fault("JNI_CreateJavaVM: option %d has no text", i);
    if (Tracing())
      Trace("option", {AnsiToUtf8(option.optionString), option.extraInfo ? "hook" : "-"});
  }
  for (jint i = 0; i < args->nOptions; ++i) {
    const JavaVMOption& option = args->options[i];
    if (strcmp(option.optionString, "vfprintf") == 0) {
      g_vm.vfprintfHook = reinterpret_cast<JniVfprintfHook>(option.extraInfo);
    } else if (strcmp(option.optionString, "exit") == 0) {
      g_vm.exitHook = reinterpret_cast<JniExitHook>(option.extraInfo);
    } else if (strcmp(option.optionString, "abort") == 0) {
      g_vm.abortHook = reinterpret_cast<JniAbortHook>(option.extraInfo);
    } else {
      std::string refusal = CheckOption(option.optionString, args->ignoreUnrecognized);
      if (!refusal.empty()) return Refuse(refusal);
    }
  }
  ReserveHeap(args);

  std::wstring home = ParentFolder(ParentFolder(ModuleFolder(g_vm.module)));
  g_vm.properties = {
      {"java.version", "17.0.99"},
      {"java.vm.name", VmName()},
      {"java.vendor", "Corvane stand-in"},
      {"java.home", Narrow(home)},
      {"java.class.path", ""},
      {"os.name", "Windows 10"},
#ifdef _WIN64
      {"os.arch", "amd64"},
#else
      {"os.arch", "x86"},
#endif
      {"file.separator", "\\"},
      {"path.separator", ";"},
      {"line.separator", "\r\n"},
      {"file.encoding", "UTF-8"},  // the default charset, as on Java 18 and later
      {"user.dir", Narrow(CurrentDirectory())},
  };
  for (jint i = 0; i < args->nOptions; ++i) {
    const char* option = args->options[i].optionString;
    if (!StartsWith(option, "-D")) continue;
    std::string text = AnsiToUtf8(option + 2);
    size_t equals = text.find('=');
    SetProperty(text.substr(0, equals),
                equals == std::string::npos ? std::string() : text.substr(equals + 1));
  }
  bool found = false;
  SetClassPath(PropertyValue("java.class.path", &found));
  // The resolved class path is written to the trace only: built when it is traced.
  std::string classPath;
  bool tracing = Tracing();
  for (size_t i = 0; tracing && i < g_vm.classPath.size(); ++i) {
    if (i) classPath += ';';
    classPath += Narrow(g_vm.classPath[i]);
  }

  JavaThread* main;
  {
    Lock lock;
    g_vm.out = StandardPrintStream(STD_OUTPUT_HANDLE, "<stdout>");
    g_vm.err = StandardPrintStream(STD_ERROR_HANDLE, "<stderr>");
    main = NewThreadRecord("main", false);
    g_vm.created = true;
  }
  main->osThreadId = GetCurrentThreadId();
  TlsSetValue(g_vm.tls, main);
  bool reduceSignals = false;
  for (jint i = 0; i < args->nOptions; ++i)
    reduceSignals = reduceSignals || strcmp(args->options[i].optionString, "-Xrs") == 0;
  if (!reduceSignals) InstallConsoleHandler();
  HMODULE awt = GetModuleHandleW(L"awt.dll");
  Trace("create", {"ok", awt ? Narrow(ModuleFolder(awt)) : std::string("-"), classPath});
  *pvm = &g_javaVm;
  *penv = EnvOf(main);
  return JNI_OK;
}

// Takes one name out of the module's export directory (names and their ordinals
// shift down, the count drops by one), so GetProcAddress no longer finds it.
void OmitExport(HMODULE module, const char* name) {
  BYTE* base = reinterpret_cast<BYTE*>(module);
  IMAGE_NT_HEADERS* headers = reinterpret_cast<IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (!directory.VirtualAddress) return;
  IMAGE_EXPORT_DIRECTORY* exports =
      reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  DWORD* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
  WORD* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0) continue;
    DWORD old1, old2, old3;
    SIZE_T namesSize = exports->NumberOfNames * sizeof(DWORD);
    SIZE_T ordinalsSize = exports->NumberOfNames * sizeof(WORD);
    VirtualProtect(names, namesSize, PAGE_READWRITE, &old1);
    VirtualProtect(ordinals, ordinalsSize, PAGE_READWRITE, &old2);
    VirtualProtect(exports, sizeof(*exports), PAGE_READWRITE, &old3);
    for (DWORD k = i; k + 1 < exports->NumberOfNames; ++k) {
      names[k] = names[k + 1];
      ordinals[k] = ordinals[k + 1];
    }
    exports->NumberOfNames--;
    VirtualProtect(exports, sizeof(*exports), old3, &old3);
    VirtualProtect(ordinals, ordinalsSize, old2, &old2);
    VirtualProtect(names, namesSize, old1, &old1);
    Trace("export-omitted", {name});
    return;
  }
  Trace("export-omitted", {name, "no such export"});
}

}  // namespace

const JNIInvokeInterface_* g_javaVm = &kInvokeInterface;

}  // namespace standin

using namespace standin;

extern "C" {

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
  return CreateJavaVM(pvm, penv, args);
}

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* argument) {
  JavaVMInitArgs* args = static_cast<JavaVMInitArgs*>(argument);
  Trace("default-args", {args ? std::to_string(args->version) : std::string("null")});
  return args && SupportedVersion(args->version) ? JNI_OK : JNI_ERR;
}

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** buffer, jsize length, jsize* count) {
  bool exists = g_vm.created;
  if (count) *count = exists ? 1 : 0;
  if (exists && buffer && length > 0) buffer[0] = &g_javaVm;
  return JNI_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  g_vm.module = instance;
  InitializeCriticalSection(&g_vm.lock);
  InitializeCriticalSection(&g_vm.outputLock);
  InitializeConditionVariable(&g_vm.changed);
  g_vm.tls = TlsAlloc();
  g_vm.ready = true;
  wchar_t path[32768];
  DWORD n = GetModuleFileNameW(instance, path, 32768);
  Trace("load", {Narrow(std::wstring(path, n < 32768 ? n : 0))});
  char omit[256];
  DWORD length = GetEnvironmentVariableA("CORVANE_TESTJVM_OMIT_EXPORT", omit, sizeof(omit));
  if (length > 0 && length < sizeof(omit)) OmitExport(instance, omit);
  return TRUE;
}

}  // extern "C"
