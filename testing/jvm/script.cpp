// The class-file language of the stand-in runtime: one command per line, run by
// main(String[]); "if-arg" takes the more deeply indented lines after it as its
// block. Blank lines and lines starting with '#' are ignored.
#include <stdlib.h>

#include "testing/jvm/standin.h"

namespace standin {

enum class Op {
  PrintlnOut,
  PrintlnErr,
  PrintOut,
  PrintErr,
  Cause,
  Exit,
  Throw,
  Sleep,
  AwaitFile,
  Window,
  WindowExit,
  Thread,
  AwaitStop,
  Abort,
  VmPrint,
  VmPrintTimes,
  DenyExit,
  OnShutdown,
  IfArg
};

struct ScriptCommand {
  Op op;
  int line;
  std::string a;                      // first operand (text, number, class, title, index)
  std::string b;                      // second operand (message, milliseconds, value)
  std::string c;                      // third operand (window-exit: the exit status)
  bool hasMessage = true;             // throw: a message was given
  std::vector<ScriptCommand*> block;  // if-arg
};

static size_t Indentation(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

static bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Splits "word rest" at the first blank; rest keeps its inner blanks.
static void SplitFirst(const std::string& text, std::string* word, std::string* rest) {
  size_t blank = text.find(' ');
  if (blank == std::string::npos) {
    *word = text, rest->clear();
  } else {
    *word = text.substr(0, blank), *rest = text.substr(blank + 1);
  }
}

struct Line {
  int number;
  size_t indent;
  std::string text;  // without indentation and line end
};

static bool ParseBlock(const std::vector<Line>& lines, size_t* at, size_t indent,
                       std::vector<ScriptCommand*>* out, std::string* error) {
  while (*at < lines.size() && lines[*at].indent >= indent) {
    const Line& line = lines[*at];
    if (line.indent > indent) {
      *error = "line " + std::to_string(line.number) + ": unexpected indentation";
      return false;
    }
    ++*at;
    std::string word, rest;
    SplitFirst(line.text, &word, &rest);
    ScriptCommand* command = new ScriptCommand();
    command->line = line.number;
    auto bad = [&](const char* what) {
      *error = "line " + std::to_string(line.number) + ": " + what + ": " + line.text;
      return false;
    };
    if (word == "println" || word == "print") {
      std::string stream;
      SplitFirst(rest, &stream, &command->b);
      bool line = word == "println";
      if (stream == "out") {
        command->op = line ? Op::PrintlnOut : Op::PrintOut;
      } else if (stream == "err") {
        command->op = line ? Op::PrintlnErr : Op::PrintErr;
      } else {
        return bad("println and print need out or err");
      }
    } else if (word == "exit") {
      command->op = Op::Exit;
      command->a = rest;
      if (rest.empty()) return bad("exit needs a status");
    } else if (word == "throw" || word == "cause") {
      command->op = word == "throw" ? Op::Throw : Op::Cause;
      std::string cls;
      SplitFirst(rest, &cls, &command->b);
      if (cls.empty()) return bad("throw and cause need a class");
      for (char& c : cls) {
        if (c == '.') c = '/';
      }
      command->a = cls;
      // "throw CLASS" alone throws without a message.
      command->hasMessage = rest.find(' ') != std::string::npos;
    } else if (word == "sleep") {
      command->op = Op::Sleep;
      command->a = rest;
      if (!IsNumber(rest)) return bad("sleep needs milliseconds");
    } else if (word == "await-file") {
      command->op = Op::AwaitFile;
      command->a = rest;
      if (rest.empty()) return bad("await-file needs a path");
    } else if (word == "window") {
      command->op = Op::Window;
      size_t blank = rest.rfind(' ');
      if (blank == std::string::npos || !IsNumber(rest.substr(blank + 1))) {
        return bad("window needs a title and milliseconds");
      }
      command->a = rest.substr(0, blank);
      command->b = rest.substr(blank + 1);
    } else if (word == "window-exit") {
      // window-exit TITLE MS N: the window's own thread calls System.exit(N) once
      // the window has closed.
      command->op = Op::WindowExit;
      size_t last = rest.rfind(' ');
      size_t middle =
          last == std::string::npos || last == 0 ? std::string::npos : rest.rfind(' ', last - 1);
      if (middle == std::string::npos || !IsNumber(rest.substr(middle + 1, last - middle - 1)) ||
          rest.substr(last + 1).empty()) {
        return bad("window-exit needs a title, milliseconds and an exit status");
      }
      command->a = rest.substr(0, middle);
      command->b = rest.substr(middle + 1, last - middle - 1);
      command->c = rest.substr(last + 1);
    } else if (word == "thread") {
      command->op = Op::Thread;
      command->a = rest;
      if (!IsNumber(rest)) return bad("thread needs milliseconds");
    } else if (word == "await-stop") {
      command->op = Op::AwaitStop;
    } else if (word == "abort") {
      command->op = Op::Abort;
    } else if (word == "vmprint") {
      command->op = Op::VmPrint;
      command->a = rest;
    } else if (word == "vmprint-times") {
      command->op = Op::VmPrintTimes;
      SplitFirst(rest, &command->a, &command->b);
      if (!IsNumber(command->a)) return bad("vmprint-times needs a count");
    } else if (word == "deny-exit") {
      command->op = Op::DenyExit;
    } else if (word == "on-shutdown") {
      command->op = Op::OnShutdown;
      command->a = rest;
    } else if (word == "if-arg") {
      command->op = Op::IfArg;
      SplitFirst(rest, &command->a, &command->b);
      if (!IsNumber(command->a)) return bad("if-arg needs an argument index");
      if (*at < lines.size() && lines[*at].indent > indent) {
        if (!ParseBlock(lines, at, lines[*at].indent, &command->block, error)) return false;
      }
    } else {
      return bad("unknown command");
    }
    out->push_back(command);
  }
  return true;
}

bool ParseScript(const std::string& text, const std::string& className,
                 std::vector<ScriptCommand*>* commands, std::string* error) {
  (void)className;
  std::vector<Line> lines;
  size_t start = 0;
  int number = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t indent = Indentation(line);
    std::string body = line.substr(indent);
    if (body.empty() || body[0] == '#') continue;
    lines.push_back(Line{number, indent, body});
  }
  size_t at = 0;
  if (lines.empty()) return true;
  if (!ParseBlock(lines, &at, lines[0].indent, commands, error)) return false;
  if (at != lines.size()) {
    *error = "line " + std::to_string(lines[at].number) + ": indentation does not match";
    return false;
  }
  return true;
}

// ---- Running a script ------------------------------------------------------------

struct Context {
  JavaThread* thread;
  ClassObject* cls;
  std::vector<std::string> args;
  int call;
  std::vector<ThrowableObject*> causes;  // "cause" lines so far: the next throw's chain
};

static std::string Expand(const Context& context, const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("${", i);
    if (open == std::string::npos) break;
    size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    out += text.substr(i, open - i);
    std::string name = text.substr(open + 2, close - open - 2);
    i = close + 1;
    if (name == "args") {
      for (size_t k = 0; k < context.args.size(); ++k) {
        if (k) out += '|';
        out += context.args[k];
      }
    } else if (name == "argc") {
      out += std::to_string(context.args.size());
    } else if (name.compare(0, 4, "arg:") == 0) {
      size_t index = static_cast<size_t>(atoi(name.c_str() + 4));
      if (index < context.args.size()) out += context.args[index];
    } else if (name.compare(0, 5, "prop:") == 0) {
      bool found = false;
      std::string value = PropertyValue(name.substr(5), &found);
      out += found ? value : "null";
    } else if (name.compare(0, 4, "env:") == 0) {
      wchar_t buffer[32768];
      DWORD n = GetEnvironmentVariableW(Widen(name.substr(4)).c_str(), buffer, 32768);
      out += n && n < 32768 ? Narrow(std::wstring(buffer, n)) : "null";
    } else if (name == "cwd") {
      wchar_t buffer[32768];
      DWORD n = GetCurrentDirectoryW(32768, buffer);
      out += Narrow(std::wstring(buffer, n < 32768 ? n : 0));
    } else if (name == "thread") {
      out += context.thread->name;
    } else if (name == "call") {
      out += std::to_string(context.call);
    } else {
      out += "${" + name + "}";
    }
  }
  out += text.substr(i);
  return out;
}

// ---- Threads a script starts -----------------------------------------------------

struct ScriptThread {
  JavaThread* thread;
  std::string title;  // window title; empty for "thread"
  bool window;
  DWORD milliseconds;
  bool exitAfter;  // System.exit(exitStatus) from this thread when the window has closed
  jint exitStatus;
};

static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_TIMER:
      KillTimer(window, 1);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

static const wchar_t kWindowClass[] = L"CorvaneStandInWindow";

static DWORD WINAPI ScriptThreadMain(void* parameter) {
  ScriptThread* work = static_cast<ScriptThread*>(parameter);
  JavaThread* thread = work->thread;
  thread->osThreadId = GetCurrentThreadId();
  TlsSetValue(g_vm.tls, thread);
  Trace("thread", {"start", thread->name});
  if (work->window) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = g_vm.module;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);  // fails harmlessly once registered
    HWND window = CreateWindowExW(0, kWindowClass, Widen(work->title).c_str(),
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  320, 200, nullptr, nullptr, g_vm.module, nullptr);
    if (!window) {
      Trace("window", {"failed", work->title, std::to_string(GetLastError())});
    } else {
      ShowWindow(window, SW_SHOW);
      UpdateWindow(window);
      Trace("window", {"shown", work->title, thread->name});
      SetTimer(window, 1, work->milliseconds, nullptr);
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Trace("window", {"closed", work->title, thread->name});
    }
  } else {
    Sleep(work->milliseconds);
  }
  if (work->exitAfter) SystemExit(thread, work->exitStatus);
  Trace("thread", {"end", thread->name});
  delete work;
  EndThread(thread);
  return 0;
}

// The thread counts as live from here on, before its OS thread runs, so that a
// DestroyJavaVM right after main returns waits for it.
static void StartScriptThread(const std::string& title, bool window, DWORD milliseconds,
                              bool exitAfter = false, jint exitStatus = 0) {
  ScriptThread* work = new ScriptThread();
  {
    Lock lock;
    work->thread = NewThreadRecord(NextThreadName(), false);
  }
  work->title = title;
  work->window = window;
  work->milliseconds = milliseconds;
  work->exitAfter = exitAfter;
  work->exitStatus = exitStatus;
  HANDLE handle = CreateThread(nullptr, 0, ScriptThreadMain, work, 0, nullptr);
  if (!handle) Fault("CreateThread failed (%lu)", static_cast<unsigned long>(GetLastError()));
  CloseHandle(handle);
}

static std::string SimpleName(const std::string& slashName) {
  size_t slash = slashName.rfind('/');
  return slash == std::string::npos ? slashName : slashName.substr(slash + 1);
}

// Runs a block; false once an exception is pending (main then ends with it).
static bool RunBlock(Context& context, const std::vector<ScriptCommand*>& block) {
  JavaThread* thread = context.thread;
  for (const ScriptCommand* command : block) {
    switch (command->op) {
      case Op::PrintlnOut:
      case Op::PrintlnErr:
      case Op::PrintOut:
      case Op::PrintErr: {
        PrintStreamObject* stream;
        bool toOut = command->op == Op::PrintlnOut || command->op == Op::PrintOut;
        {
          Lock lock;
          stream = toOut ? g_vm.out : g_vm.err;
        }
        if (!stream) {
          ThrowNewException(
              thread, "java/lang/NullPointerException", nullptr,
              DottedName(context.cls->name) + ".main(" + SimpleName(context.cls->name) + ".java)");
          return false;
        }
        WriteLine(stream, Expand(context, command->b),
                  command->op == Op::PrintlnOut || command->op == Op::PrintlnErr);
        break;
      }
      case Op::Exit:
        SystemExit(thread, atoi(Expand(context, command->a).c_str()));
        return false;  // refused: SecurityException pending
      case Op::Cause: {
        std::string message = Expand(context, command->b);
        context.causes.push_back(NewThrowable(
            command->a, command->hasMessage ? &message : nullptr,
            DottedName(context.cls->name) + ".main(" + SimpleName(context.cls->name) + ".java)"));
        break;
      }
      case Op::Throw: {
        std::string message = Expand(context, command->b);
        ThrowNewException(
            thread, command->a, command->hasMessage ? &message : nullptr,
            DottedName(context.cls->name) + ".main(" + SimpleName(context.cls->name) + ".java)");
        // The first "cause" is the direct cause, each later one the cause of the one before.
        ThrowableObject* link = thread->pending;
        for (ThrowableObject* cause : context.causes) link = link->cause = cause;
        return false;
      }
      case Op::Sleep:
        Sleep(static_cast<DWORD>(atoi(command->a.c_str())));
        break;
      case Op::AwaitFile: {
        // No limit of its own: whoever makes the file ends the program if it never comes.
        std::string path = Utf8ToAnsi(Expand(context, command->a));
        while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(10);
        break;
      }
      case Op::Window:
        StartScriptThread(Expand(context, command->a), true,
                          static_cast<DWORD>(atoi(command->b.c_str())));
        break;
      case Op::WindowExit:
        StartScriptThread(Expand(context, command->a), true,
                          static_cast<DWORD>(atoi(command->b.c_str())), true,
                          atoi(Expand(context, command->c).c_str()));
        break;
      case Op::Thread:
        StartScriptThread(std::string(), false, static_cast<DWORD>(atoi(command->a.c_str())));
        break;
      case Op::AwaitStop: {
        Trace("await-stop", {thread->name, std::to_string(context.call)});
        Lock lock;
        while (g_vm.mainCalls <= context.call) {
          SleepConditionVariableCS(&g_vm.changed, &g_vm.lock, INFINITE);
        }
        break;
      }
      case Op::Abort:
        VmAbort("application abort");
      case Op::VmPrint:
        VmPrint("%s\n", Utf8ToAnsi(Expand(context, command->a)).c_str());
        break;
      case Op::VmPrintTimes: {
        std::string text = Utf8ToAnsi(Expand(context, command->b));
        for (int i = atoi(command->a.c_str()); i > 0; --i) VmPrint("%s\n", text.c_str());
        break;
      }
      case Op::DenyExit: {
        Lock lock;
        g_vm.denyExit = true;
        break;
      }
      case Op::OnShutdown: {
        std::string line = Expand(context, command->a);
        Lock lock;
        g_vm.shutdownHooks.push_back(line);
        break;
      }
      case Op::IfArg: {
        size_t index = static_cast<size_t>(atoi(command->a.c_str()));
        if (index < context.args.size() && context.args[index] == Expand(context, command->b)) {
          if (!RunBlock(context, command->block)) return false;
        }
        break;
      }
    }
  }
  return true;
}

void RunMain(JavaThread* thread, ClassObject* cls, ArrayObject* args) {
  Context context;
  context.thread = thread;
  context.cls = cls;
  if (args) {
    for (Object* element : args->elements) {
      context.args.push_back(element && element->kind == Kind::String
                                 ? Utf16ToUtf8(static_cast<StringObject*>(element)->text)
                                 : std::string("null"));
    }
  }
  {
    Lock lock;
    context.call = ++g_vm.mainCalls;
    WakeAllConditionVariable(&g_vm.changed);
  }
  std::vector<std::string> fields = {cls->name, thread->name, std::to_string(context.call),
                                     std::to_string(context.args.size())};
  fields.insert(fields.end(), context.args.begin(), context.args.end());
  Trace("main", fields);
  ++thread->javaDepth;
  RunBlock(context, cls->script);
  --thread->javaDepth;
  Trace("main-end", {cls->name, thread->name, std::to_string(context.call),
                     thread->pending ? thread->pending->cls->name : std::string()});
}

}  // namespace standin
