// The stand-in runtime's Java side: texts, the trace file, the runtime's own output,
// threads, properties, the built-in classes and what their methods do.
// System.out and System.err are print streams over file streams, as in Java, so a
// stream the launcher builds and the default ones behave alike.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "testing/jvm/standin.h"
#include "testing/jvm/trace_file.h"

namespace standin {

VmState g_vm;

// ---- Texts -----------------------------------------------------------------------

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes UTF-8 and the modified UTF-8 of JNI alike (C0 80 and surrogate pairs
// written as two three-byte sequences both come out right).
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    unsigned c;
    size_t extra;
    if (b < 0x80) {
      c = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3;
    } else {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    bool good = true;
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        good = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!good) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::wstring Widen(const std::string& utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string AnsiToUtf8(const char* text) {
  if (!text || !*text) return std::string();
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  wide.resize(length - 1);
  return Narrow(wide);
}

std::string Utf8ToCodePage(const std::string& utf8, UINT codePage) {
  std::wstring wide = Widen(utf8);
  if (wide.empty()) return std::string();
  int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(length, '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &out[0], length,
                      nullptr, nullptr);
  return out;
}

std::string Utf8ToAnsi(const std::string& utf8) {
  return Utf8ToCodePage(utf8, CP_ACP);
}

std::string ModifiedUtf8ToUtf8(const char* text) {
  return text ? Utf16ToUtf8(Utf8ToUtf16(text)) : std::string();
}

std::string DottedName(const std::string& slashName) {
  std::string out = slashName;
  for (char& c : out) {
    if (c == '/') c = '.';
  }
  return out;
}

// ---- Trace -----------------------------------------------------------------------

static void AppendEscaped(std::string* line, const std::string& field) {
  for (char c : field) {
    switch (c) {
      case '%':
        *line += "%25";
        break;
      case '\t':
        *line += "%09";
        break;
      case '\n':
        *line += "%0A";
        break;
      case '\r':
        *line += "%0D";
        break;
      default:
        *line += c;
    }
  }
}

bool Tracing() {
  DWORD lastError = GetLastError();
  wchar_t path[1024];
  DWORD length = GetEnvironmentVariableW(L"CORVANE_TESTJVM_TRACE", path, 1024);
  SetLastError(lastError);
  return length != 0 && length < 1024;
}

// One line per event; several threads and processes may share one trace file.
void Trace(const char* event, const std::vector<std::string>& fields) {
  wchar_t path[1024];
  DWORD length = GetEnvironmentVariableW(L"CORVANE_TESTJVM_TRACE", path, 1024);
  if (length == 0 || length >= 1024) return;
  std::string line = std::to_string(GetCurrentProcessId()) + "\t" +
                     std::to_string(GetCurrentThreadId()) + "\t" + event;
  for (const std::string& field : fields) {
    line += '\t';
    AppendEscaped(&line, field);
  }
  line += '\n';
  AppendTraceLine(path, line);
}

// ---- The runtime's own output ------------------------------------------------------

static void VmPrintV(const char* format, va_list arguments) {
  if (g_vm.vfprintfHook) {
    g_vm.vfprintfHook(stderr, format, arguments);
  } else {
    vfprintf(stderr, format, arguments);
    fflush(stderr);
  }
}

void VmPrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  VmPrintV(format, arguments);
  va_end(arguments);
}

void Fault(const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  Trace("fault", {text});
  fprintf(stderr, "FATAL ERROR in stand-in JVM: %s\n", text);
  fflush(stderr);
  if (g_vm.vfprintfHook) VmPrint("FATAL ERROR in stand-in JVM: %s\n", text);
  // Ends at once, past the launcher's hooks: the launcher is what went wrong.
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) Sleep(INFINITE);
}

void VmAbort(const char* reason) {
  VmPrint("#\n# A fatal error has been detected by the Java Runtime Environment:\n#\n");
  VmPrint("#  Internal Error (%s), pid=%lu, tid=%lu\n#\n", reason,
          static_cast<unsigned long>(GetCurrentProcessId()),
          static_cast<unsigned long>(GetCurrentThreadId()));
  VmPrint("# JRE version: Corvane stand-in runtime\n#\n");
  Trace("abort", {g_vm.abortHook ? "hook" : "process"});
  if (g_vm.abortHook) g_vm.abortHook();
  abort();
}

// ---- Threads ---------------------------------------------------------------------

JavaThread* CurrentThread() {
  if (g_vm.tls == TLS_OUT_OF_INDEXES) return nullptr;
  return static_cast<JavaThread*>(TlsGetValue(g_vm.tls));
}

std::string NextThreadName() {
  return "Thread-" + std::to_string(g_vm.threadNumber++);
}

JavaThread* NewThreadRecord(const std::string& name, bool daemon) {
  JavaThread* thread = new JavaThread();
  thread->functions = &g_nativeInterface;
  thread->name = name;
  thread->daemon = daemon;
  g_vm.threads.push_back(thread);
  return thread;
}

void EndThread(JavaThread* thread) {
  {
    Lock lock;
    thread->alive = false;
    WakeAllConditionVariable(&g_vm.changed);
  }
  if (CurrentThread() == thread) TlsSetValue(g_vm.tls, nullptr);
}

// ---- Properties ------------------------------------------------------------------

std::string PropertyValue(const std::string& name, bool* found) {
  Lock lock;
  for (const Property& property : g_vm.properties) {
    if (property.name == name) {
      *found = true;
      return property.value;
    }
  }
  *found = false;
  return std::string();
}

void SetProperty(const std::string& name, const std::string& value) {
  {
    Lock lock;
    bool done = false;
    for (Property& property : g_vm.properties) {
      if (property.name == name) {
        property.value = value;
        done = true;
      }
    }
    if (!done) g_vm.properties.push_back(Property{name, value});
  }
  Trace("property", {name, value});
}

// ---- Objects ---------------------------------------------------------------------

Object* CheckObject(jobject ref, const char* function) {
  Object* object = reinterpret_cast<Object*>(ref);
  if (object && object->magic != kObjectMagic) {
    Fault("%s was given %p, which is no reference of this VM", function, static_cast<void*>(ref));
  }
  return object;
}

StringObject* NewStringObject(const std::u16string& text) {
  StringObject* string = new StringObject();
  string->kind = Kind::String;
  string->cls = BuiltinClass("java/lang/String");
  string->text = text;
  return string;
}

StringObject* NewStringObjectUtf8(const std::string& text) {
  return NewStringObject(Utf8ToUtf16(text));
}

struct BuiltinMethod {
  const char* className;
  const char* name;
  const char* signature;
  bool isStatic;
  MethodKind kind;
};

const BuiltinMethod kBuiltinMethods[] = {
    {"java/lang/System", "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
     true, MethodKind::SystemSetProperty},
    {"java/lang/System", "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", true,
     MethodKind::SystemGetProperty},
    {"java/lang/System", "setOut", "(Ljava/io/PrintStream;)V", true, MethodKind::SystemSetOut},
    {"java/lang/System", "setErr", "(Ljava/io/PrintStream;)V", true, MethodKind::SystemSetErr},
    {"java/lang/System", "exit", "(I)V", true, MethodKind::SystemExit},
    {"java/io/FileOutputStream", "<init>", "(Ljava/lang/String;Z)V", false,
     MethodKind::FileStreamInitAppend},
    {"java/io/FileOutputStream", "<init>", "(Ljava/lang/String;)V", false,
     MethodKind::FileStreamInit},
    {"java/io/FileOutputStream", "close", "()V", false, MethodKind::StreamClose},
    {"java/io/FileOutputStream", "flush", "()V", false, MethodKind::StreamFlush},
    {"java/io/PrintStream", "<init>", "(Ljava/io/OutputStream;)V", false,
     MethodKind::PrintStreamInit},
    {"java/io/PrintStream", "<init>", "(Ljava/io/OutputStream;Z)V", false,
     MethodKind::PrintStreamInitFlush},
    {"java/io/PrintStream", "<init>", "(Ljava/io/OutputStream;ZLjava/lang/String;)V", false,
     MethodKind::PrintStreamInitEncoding},
    {"java/io/PrintStream", "println", "(Ljava/lang/String;)V", false,
     MethodKind::PrintStreamPrintln},
    {"java/io/PrintStream", "print", "(Ljava/lang/String;)V", false, MethodKind::PrintStreamPrint},
    {"java/io/PrintStream", "close", "()V", false, MethodKind::StreamClose},
    {"java/io/PrintStream", "flush", "()V", false, MethodKind::StreamFlush},
    {"java/lang/Throwable", "getMessage", "()Ljava/lang/String;", false,
     MethodKind::ThrowableGetMessage},
    {"java/lang/Throwable", "getCause", "()Ljava/lang/Throwable;", false,
     MethodKind::ThrowableGetCause},
    {"java/lang/Object", "toString", "()Ljava/lang/String;", false, MethodKind::ObjectToString},
};

// Classes the stand-in knows without a class path. Exception classes are made on
// demand by name (see NewThrowable).
const char* const kBuiltinClassNames[] = {
    "java/lang/Object",
    "java/lang/String",
    "java/lang/System",
    "java/lang/Thread",
    "java/io/OutputStream",
    "java/io/FileOutputStream",
    "java/io/PrintStream",
    "java/lang/Throwable",
    "java/lang/Exception",
    "java/lang/RuntimeException",
    "java/lang/Error",
    "java/lang/NoClassDefFoundError",
    "java/lang/NoSuchMethodError",
    "java/lang/SecurityException",
    "java/lang/NullPointerException",
    "java/lang/IllegalArgumentException",
    "java/lang/ArrayIndexOutOfBoundsException",
    "java/lang/ArrayStoreException",
    "java/lang/NegativeArraySizeException",
    "java/lang/ClassFormatError",
    "java/io/FileNotFoundException",
    "java/io/IOException",
};

static bool LooksThrowable(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string simple = slash == std::string::npos ? name : name.substr(slash + 1);
  auto endsWith = [&](const char* suffix) {
    size_t n = strlen(suffix);
    return simple.size() >= n && simple.compare(simple.size() - n, n, suffix) == 0;
  };
  return endsWith("Exception") || endsWith("Error") || simple == "Throwable";
}

static ClassObject* FindLoadedClass(const std::string& name) {
  for (ClassObject* cls : g_vm.classes) {
    if (cls->name == name) return cls;
  }
  return nullptr;
}

static ClassObject* MakeBuiltinClass(const std::string& name) {
  ClassObject* cls = new ClassObject();
  cls->kind = Kind::Class;
  cls->name = name;
  cls->origin = "builtin";
  cls->throwable = LooksThrowable(name);
  for (const BuiltinMethod& entry : kBuiltinMethods) {
    bool matches = name == entry.className ||
                   (cls->throwable && strcmp(entry.className, "java/lang/Throwable") == 0) ||
                   strcmp(entry.className, "java/lang/Object") == 0;
    if (!matches) continue;
    cls->methods.push_back(
        new Method{cls, entry.name, entry.signature, entry.isStatic, entry.kind});
  }
  g_vm.classes.push_back(cls);
  return cls;
}

ClassObject* BuiltinClass(const std::string& name) {
  Lock lock;
  ClassObject* cls = FindLoadedClass(name);
  if (cls) return cls->origin == "builtin" ? cls : nullptr;
  for (const char* builtin : kBuiltinClassNames) {
    if (name == builtin) return MakeBuiltinClass(name);
  }
  // Array classes, as GetObjectClass of an array reports them.
  if (!name.empty() && name[0] == '[') return MakeBuiltinClass(name);
  return nullptr;
}

ThrowableObject* NewThrowable(const std::string& className, const std::string* message,
                              const std::string& site) {
  ClassObject* cls;
  {
    Lock lock;
    cls = FindLoadedClass(className);
    if (!cls) cls = MakeBuiltinClass(className);
  }
  ThrowableObject* throwable = new ThrowableObject();
  throwable->kind = Kind::Throwable;
  throwable->cls = cls;
  throwable->hasMessage = message != nullptr;
  if (message) throwable->message = *message;
  throwable->site = site;
  return throwable;
}

void ThrowNewException(JavaThread* thread, const std::string& className, const std::string* message,
                       const std::string& site) {
  thread->pending = NewThrowable(className, message, site);
  Trace("exception", {thread->name, className, message ? *message : std::string()});
}

// Writes through a print stream to the file stream at the end of its chain. Texts
// are encoded in the print stream's charset and lines end in "\r\n", as on Windows.
void WriteLine(PrintStreamObject* stream, const std::string& utf8, bool newline) {
  if (!stream) return;
  Object* target = stream->out;
  for (int depth = 0; target && target->kind == Kind::PrintStream && depth < 16; ++depth) {
    target = static_cast<PrintStreamObject*>(target)->out;
  }
  if (!target || target->kind != Kind::FileStream) return;
  FileStreamObject* file = static_cast<FileStreamObject*>(target);
  std::string bytes = Utf8ToCodePage(utf8, stream->codePage);
  if (newline) bytes += "\r\n";
  EnterCriticalSection(&g_vm.outputLock);
  if (!file->closed && file->handle != INVALID_HANDLE_VALUE && file->handle != nullptr) {
    if (file->append && GetFileType(file->handle) == FILE_TYPE_DISK) {
      SetFilePointer(file->handle, 0, nullptr, FILE_END);
    }
    DWORD written = 0;
    WriteFile(file->handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  LeaveCriticalSection(&g_vm.outputLock);
}

// As HotSpot does it: the prefix naming the thread through the "vfprintf" hook (in
// two pieces), then Throwable.printStackTrace() on the current System.err, with one
// "\tat" line.
void DescribeException(JavaThread* thread) {
  ThrowableObject* throwable = thread->pending;
  if (!throwable) return;
  thread->pending = nullptr;
  // As HotSpot: the head of the line through the "vfprintf" hook (or on standard
  // error), the exception and its trace on the current System.err.
  VmPrint("Exception ");
  VmPrint("in thread \"%s\" ", Utf8ToAnsi(thread->name).c_str());
  std::string text = DottedName(throwable->cls->name);
  if (throwable->hasMessage) text += ": " + throwable->message;
  Trace("describe", {thread->name, throwable->cls->name, throwable->message});
  PrintStreamObject* err;
  {
    Lock lock;
    err = g_vm.err;
  }
  WriteLine(err, text, true);
  WriteLine(err, "\tat " + throwable->site, true);
  // As printStackTrace: each cause with its frame, the shared frames left out.
  for (ThrowableObject* cause = throwable->cause; cause; cause = cause->cause) {
    std::string line = "Caused by: " + DottedName(cause->cls->name);
    if (cause->hasMessage) line += ": " + cause->message;
    WriteLine(err, line, true);
    WriteLine(err, "\t... 1 more", true);
  }
}

// ---- Built-in methods ------------------------------------------------------------

static std::string StringArgument(Object* object) {
  return object && object->kind == Kind::String
             ? Utf16ToUtf8(static_cast<StringObject*>(object)->text)
             : std::string();
}

static std::string StreamPath(PrintStreamObject* stream) {
  if (!stream) return "null";
  Object* target = stream->out;
  for (int depth = 0; target && target->kind == Kind::PrintStream && depth < 16; ++depth) {
    target = static_cast<PrintStreamObject*>(target)->out;
  }
  if (!target || target->kind != Kind::FileStream) return "?";
  return static_cast<FileStreamObject*>(target)->path;
}

// Java's text for the last Windows error: the system's message without its final
// ".", CR and LF.
static std::string LastErrorText(DWORD error) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, buffer, 512, nullptr);
  if (n == 0) return "error " + std::to_string(error);
  if (n > 3) {
    if (buffer[n - 1] == L'\n') n--;
    if (buffer[n - 1] == L'\r') n--;
    if (buffer[n - 1] == L'.') n--;
  }
  return Narrow(std::wstring(buffer, n));
}

// FileOutputStream's open on Windows: write access, shared for reading and writing,
// truncating (CREATE_ALWAYS) or appending (OPEN_ALWAYS, writes at the end).
static FileStreamObject* OpenFileStream(JavaThread* thread, ClassObject* cls, Object* pathObject,
                                        bool append) {
  if (!pathObject) {
    ThrowNewException(thread, "java/lang/NullPointerException", nullptr,
                      "java.io.FileOutputStream.<init>(FileOutputStream.java)");
    return nullptr;
  }
  std::string path = StringArgument(pathObject);
  std::wstring wide = Widen(path);
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    std::string message = path + " (" + LastErrorText(error) + ")";
    Trace("open", {path, append ? "append" : "truncate", "failed", std::to_string(error)});
    ThrowNewException(thread, "java/io/FileNotFoundException", &message,
                      "java.io.FileOutputStream.open0(Native Method)");
    return nullptr;
  }
  Trace("open", {path, append ? "append" : "truncate", "ok"});
  FileStreamObject* stream = new FileStreamObject();
  stream->kind = Kind::FileStream;
  stream->cls = cls;
  stream->handle = handle;
  stream->path = path;
  stream->append = append;
  return stream;
}

// Java's names of the charsets the tests meet, as code pages; 0 for any other name.
static UINT CharsetCodePage(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "utf-8" || lower == "utf8") return CP_UTF8;
  if (lower == "iso-8859-1") return 28591;
  if (lower == "us-ascii") return 20127;
  for (const char* prefix : {"windows-", "cp"}) {
    size_t length = strlen(prefix);
    if (lower.compare(0, length, prefix) != 0 || lower.size() == length) continue;
    UINT number = 0;
    for (size_t i = length; i < lower.size(); ++i) {
      if (lower[i] < '0' || lower[i] > '9') return 0;
      number = number * 10 + static_cast<UINT>(lower[i] - '0');
    }
    return IsValidCodePage(number) ? number : 0;
  }
  return 0;
}

static PrintStreamObject* NewPrintStream(JavaThread* thread, ClassObject* cls, Object* out) {
  if (!out) {
    std::string message = "Null output stream";
    ThrowNewException(thread, "java/lang/NullPointerException", &message,
                      "java.io.PrintStream.<init>(PrintStream.java)");
    return nullptr;
  }
  if (out->kind != Kind::FileStream && out->kind != Kind::PrintStream) {
    Fault("PrintStream(OutputStream) was given an object of class %s", out->cls->name.c_str());
  }
  PrintStreamObject* stream = new PrintStreamObject();
  stream->kind = Kind::PrintStream;
  stream->cls = cls;
  stream->out = out;
  return stream;
}

jvalue Invoke(JavaThread* thread, Method* method, Object* self, const jvalue* args) {
  jvalue result;
  result.j = 0;
  switch (method->kind) {
    case MethodKind::Main: {
      Object* array = CheckObject(args[0].l, "main");
      if (array && array->kind != Kind::Array) Fault("main was given an argument that is no array");
      RunMain(thread, method->owner, static_cast<ArrayObject*>(array));
      break;
    }
    case MethodKind::SystemSetProperty: {
      Object* name = CheckObject(args[0].l, "System.setProperty");
      Object* value = CheckObject(args[1].l, "System.setProperty");
      const char* site = "java.lang.System.setProperty(System.java)";
      if (!name || !value) {
        std::string message = !name ? "key can't be null" : "value can't be null";
        if (!value && name) message = "";
        ThrowNewException(thread, "java/lang/NullPointerException",
                          message.empty() ? nullptr : &message, site);
        break;
      }
      std::string key = StringArgument(name);
      if (key.empty()) {
        std::string message = "key can't be empty";
        ThrowNewException(thread, "java/lang/IllegalArgumentException", &message, site);
        break;
      }
      bool found = false;
      std::string previous = PropertyValue(key, &found);
      SetProperty(key, StringArgument(value));
      result.l = Ref(found ? NewStringObjectUtf8(previous) : nullptr);
      break;
    }
    case MethodKind::SystemGetProperty: {
      Object* name = CheckObject(args[0].l, "System.getProperty");
      if (!name) {
        std::string message = "key can't be null";
        ThrowNewException(thread, "java/lang/NullPointerException", &message,
                          "java.lang.System.getProperty(System.java)");
        break;
      }
      bool found = false;
      std::string value = PropertyValue(StringArgument(name), &found);
      result.l = Ref(found ? NewStringObjectUtf8(value) : nullptr);
      break;
    }
    case MethodKind::SystemSetOut:
    case MethodKind::SystemSetErr: {
      Object* stream = CheckObject(args[0].l, method->name.c_str());
      if (stream && stream->kind != Kind::PrintStream) {
        Fault("System.%s was given an object of class %s", method->name.c_str(),
              stream->cls->name.c_str());
      }
      PrintStreamObject* print = static_cast<PrintStreamObject*>(stream);
      {
        Lock lock;
        (method->kind == MethodKind::SystemSetOut ? g_vm.out : g_vm.err) = print;
      }
      Trace("stream", {method->name, StreamPath(print)});
      break;
    }
    case MethodKind::SystemExit:
      SystemExit(thread, args[0].i);
      break;
    case MethodKind::FileStreamInitAppend:
    case MethodKind::FileStreamInit:
      result.l =
          Ref(OpenFileStream(thread, method->owner, CheckObject(args[0].l, "FileOutputStream"),
                             method->kind == MethodKind::FileStreamInitAppend && args[1].z));
      break;
    case MethodKind::PrintStreamInit:
    case MethodKind::PrintStreamInitFlush:
      result.l = Ref(NewPrintStream(thread, method->owner, CheckObject(args[0].l, "PrintStream")));
      break;
    case MethodKind::PrintStreamInitEncoding: {
      Object* name = CheckObject(args[2].l, "PrintStream");
      if (!name) {
        std::string message = "charsetName";
        ThrowNewException(thread, "java/lang/NullPointerException", &message,
                          "java.io.PrintStream.<init>(PrintStream.java)");
        break;
      }
      UINT codePage = CharsetCodePage(StringArgument(name));
      if (!codePage) {
        std::string message = StringArgument(name);
        ThrowNewException(thread, "java/io/UnsupportedEncodingException", &message,
                          "java.io.PrintStream.toCharset(PrintStream.java)");
        break;
      }
      PrintStreamObject* stream =
          NewPrintStream(thread, method->owner, CheckObject(args[0].l, "PrintStream"));
      if (stream) stream->codePage = codePage;
      Trace("charset", {StringArgument(name)});
      result.l = Ref(stream);
      break;
    }
    case MethodKind::PrintStreamPrintln:
    case MethodKind::PrintStreamPrint: {
      Object* text = CheckObject(args[0].l, method->name.c_str());
      WriteLine(static_cast<PrintStreamObject*>(self), text ? StringArgument(text) : "null",
                method->kind == MethodKind::PrintStreamPrintln);
      break;
    }
    case MethodKind::StreamFlush:
      break;
    case MethodKind::StreamClose: {
      Object* target = self;
      for (int depth = 0; target && target->kind == Kind::PrintStream && depth < 16; ++depth) {
        target = static_cast<PrintStreamObject*>(target)->out;
      }
      if (target && target->kind == Kind::FileStream) {
        FileStreamObject* file = static_cast<FileStreamObject*>(target);
        EnterCriticalSection(&g_vm.outputLock);
        if (!file->closed) {
          file->closed = true;
          CloseHandle(file->handle);
          file->handle = INVALID_HANDLE_VALUE;
        }
        LeaveCriticalSection(&g_vm.outputLock);
      }
      Trace("close", {target && target->kind == Kind::FileStream
                          ? static_cast<FileStreamObject*>(target)->path
                          : std::string("?")});
      break;
    }
    case MethodKind::ThrowableGetMessage: {
      ThrowableObject* throwable = static_cast<ThrowableObject*>(self);
      result.l = Ref(self->kind == Kind::Throwable && throwable->hasMessage
                         ? NewStringObjectUtf8(throwable->message)
                         : nullptr);
      break;
    }
    case MethodKind::ThrowableGetCause:
      result.l =
          Ref(self->kind == Kind::Throwable ? static_cast<ThrowableObject*>(self)->cause : nullptr);
      break;
    case MethodKind::ObjectToString: {
      std::string text = DottedName(self->cls->name);
      if (self->kind == Kind::String) {
        result.l = Ref(self);
        break;
      }
      if (self->kind == Kind::Throwable && static_cast<ThrowableObject*>(self)->hasMessage) {
        text += ": " + static_cast<ThrowableObject*>(self)->message;
      } else if (self->kind != Kind::Throwable) {
        char address[32];
        snprintf(address, sizeof(address), "@%p", static_cast<void*>(self));
        text += address;
      }
      result.l = Ref(NewStringObjectUtf8(text));
      break;
    }
  }
  return result;
}

// ---- System.exit -----------------------------------------------------------------

static DWORD WINAPI ExitThread_(void* parameter) {
  jint status = static_cast<jint>(reinterpret_cast<INT_PTR>(parameter));
  if (g_vm.exitHook) g_vm.exitHook(status);
  exit(status);
}

// The application's shutdown hooks: each prints its line on System.out.
static void RunShutdownHooks() {
  std::vector<std::string> hooks;
  PrintStreamObject* out;
  {
    Lock lock;
    hooks = g_vm.shutdownHooks;
    out = g_vm.out;
  }
  for (const std::string& line : hooks) {
    Trace("shutdown-hook", {line});
    if (out) WriteLine(out, line, true);
  }
}

static void HandOverExit(jint status) {
  HANDLE vmThread = CreateThread(nullptr, 0, ExitThread_,
                                 reinterpret_cast<void*>(static_cast<INT_PTR>(status)), 0, nullptr);
  if (!vmThread) ExitThread_(reinterpret_cast<void*>(static_cast<INT_PTR>(status)));
  for (;;) Sleep(INFINITE);
}

// The handler the runtime registers when the VM is created: the event's shutdown
// runs the hooks and ends through the "exit" hook; the handler never returns, so
// the system's default (which ends the process at once) is not reached.
static BOOL WINAPI ConsoleEventHandler(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  jint status = type == CTRL_C_EVENT ? 130 : 143;
  {
    Lock lock;
    if (g_vm.exiting) {
      for (;;) Sleep(INFINITE);
    }
    g_vm.exiting = true;
  }
  Trace("console-event", {type == CTRL_C_EVENT ? "ctrl-c" : "close"});
  Trace("shutdown", {std::to_string(status), "console"});
  RunShutdownHooks();
  Trace("exit", {std::to_string(status), g_vm.exitHook ? "hook" : "process"});
  HandOverExit(status);
  return TRUE;
}

void InstallConsoleHandler() {
  SetConsoleCtrlHandler(ConsoleEventHandler, TRUE);
}

// Runs the shutdown work, then, as HotSpot does, hands the end of the process to the
// VM's own thread, which calls the "exit" hook; the caller never returns.
void SystemExit(JavaThread* thread, jint status) {
  bool denied, already;
  {
    Lock lock;
    denied = g_vm.denyExit;
    already = g_vm.exiting;
    if (!denied && !already) g_vm.exiting = true;
  }
  if (denied) {
    // Java's security manager refusing the exit.
    std::string message =
        "access denied (\"java.lang.RuntimePermission\" \"exitVM." + std::to_string(status) + "\")";
    ThrowNewException(thread, "java/lang/SecurityException", &message,
                      "java.lang.System.exit(System.java)");
    return;
  }
  // A second System.exit blocks, as in Java.
  if (already) {
    for (;;) Sleep(INFINITE);
  }
  Trace("shutdown", {std::to_string(status), thread->name});
  RunShutdownHooks();
  Trace("exit", {std::to_string(status), g_vm.exitHook ? "hook" : "process"});
  HandOverExit(status);
}

}  // namespace standin
