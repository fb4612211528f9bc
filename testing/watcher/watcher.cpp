// The scenario tests' runner: starts one Windows program from a job file, records
// every message box and dialog that it (or a process it started) shows, dismisses
// each one, waits for the end within a time limit and writes a JSON report with the
// full 32-bit exit code. The job file, not the command line, carries the request,
// so the target's command line arrives byte for byte as the test wrote it.
//
// Job file: records "<key> <length>\n<value bytes>\n". Keys: app, cmdline, cwd,
// set ("NAME=VALUE"), unset (NAME), timeout (ms), poll (ms), answer
// ("ACTION\tSUBSTRING"; ACTION is a button id, "close", "enter" or "escape", or
// "hold MS ACTION" to leave the box open MS ms first),
// hold (ms every box is left up before it is dismissed; default 0),
// report (path of the JSON report), stop (path whose appearance ends the target),
// squatpipe ("1": the target starts suspended while the watcher creates the pipe
// "\\.\pipe\<target pid>" with one instance, held until the watcher ends).
//
// Icon kind, message-box style and drawn texts are known only inside the target:
// watchhook.dll, a global hook of the same bitness, leaves them as window
// properties (the drawn texts as addresses in the target, read with
// ReadProcessMemory).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Answer {
  std::string action;
  std::string match;
};

struct Job {
  std::string app, cmdline, cwd, report, stop;
  std::vector<std::string> sets, unsets;
  std::vector<Answer> answers;
  DWORD timeoutMs = 30000;
  DWORD pollMs = 20;
  DWORD holdMs = 0;
  bool squatPipe = false;  // take the pipe name "\\.\pipe\<target pid>" before the target runs
  bool detached = false;   // the target starts without the watcher's console and handles
};

struct Control {
  int id;
  std::string cls, text;
  DWORD style;
};

struct Box {
  HWND hwnd;
  DWORD pid, tid;
  std::string caption, kind, icon, answer;
  bool hooked = false, foreground = false, dismissed = false, hasStyle = false;
  DWORD style = 0, windowStyle = 0, exStyle = 0;
  std::vector<Control> controls;
  std::vector<std::string> drawn;
  std::vector<UINT> drawnFormats;
  bool owned = false;
  std::string ownerCaption;
  RECT rect = {0, 0, 0, 0};
  int screenWidth = 0, screenHeight = 0;
  ULONGLONG seenMs = 0;
  DWORD priorityClass = 0;  // of the showing process when the box was seen; 0 unknown
};

std::vector<Box> g_boxes;
std::string g_error;

void Fail(const std::string& text) {
  if (!g_error.empty()) g_error += "; ";
  g_error += text;
}

bool ReadJob(const char* path, Job* job) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  std::string data;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, got);
  fclose(file);
  size_t at = 0;
  while (at < data.size()) {
    size_t space = data.find(' ', at);
    size_t newline = data.find('\n', at);
    if (space == std::string::npos || newline == std::string::npos || space > newline) return false;
    std::string key = data.substr(at, space - at);
    size_t length = strtoul(data.c_str() + space + 1, nullptr, 10);
    if (newline + 1 + length + 1 > data.size()) return false;
    std::string value = data.substr(newline + 1, length);
    at = newline + 1 + length + 1;
    if (key == "app")
      job->app = value;
    else if (key == "cmdline")
      job->cmdline = value;
    else if (key == "cwd")
      job->cwd = value;
    else if (key == "report")
      job->report = value;
    else if (key == "stop")
      job->stop = value;
    else if (key == "set")
      job->sets.push_back(value);
    else if (key == "unset")
      job->unsets.push_back(value);
    else if (key == "timeout")
      job->timeoutMs = strtoul(value.c_str(), nullptr, 10);
    else if (key == "poll")
      job->pollMs = strtoul(value.c_str(), nullptr, 10);
    else if (key == "hold")
      job->holdMs = strtoul(value.c_str(), nullptr, 10);
    else if (key == "squatpipe")
      job->squatPipe = value == "1";
    else if (key == "detached")
      job->detached = value == "1";
    else if (key == "answer") {
      size_t tab = value.find('\t');
      if (tab == std::string::npos) return false;
      job->answers.push_back({value.substr(0, tab), value.substr(tab + 1)});
    } else {
      return false;
    }
  }
  return !job->cmdline.empty() && !job->report.empty();
}

bool SameName(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  return _strnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

// The runner's own environment with the job's changes; names compare without case.
std::string BuildEnvironment(const Job& job) {
  std::vector<std::string> entries;
  char* block = GetEnvironmentStringsA();
  for (const char* p = block; *p; p += strlen(p) + 1) entries.push_back(p);
  FreeEnvironmentStringsA(block);
  auto remove = [&](const std::string& name) {
    for (size_t i = 0; i < entries.size();) {
      if (SameName(entries[i], name))
        entries.erase(entries.begin() + i);
      else
        ++i;
    }
  };
  for (const auto& name : job.unsets) remove(name);
  for (const auto& entry : job.sets) {
    size_t equals = entry.find('=', 1);
    remove(entry.substr(0, equals));
    entries.push_back(entry);
  }
  std::string result;
  for (const auto& entry : entries) {
    result += entry;
    result += '\0';
  }
  result += '\0';
  return result;
}

// Waits up to ms while dispatching messages: a hook of the other bitness is
// called through the installing thread's queue.
void PumpFor(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

template <typename Ready>
bool WaitFor(DWORD ms, Ready ready) {
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    if (ready()) return true;
    if (GetTickCount64() >= end) return false;
    PumpFor(10);
  }
}

std::string WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
    char buffer[1024];
    int got = GetWindowTextA(window, buffer, sizeof buffer);
    return std::string(buffer, got > 0 ? got : 0);
  }
  std::vector<char> buffer(length + 2, '\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::string ClassOf(HWND window) {
  char name[256];
  int got = GetClassNameA(window, name, sizeof name);
  return std::string(name, got > 0 ? got : 0);
}

// The processes whose boxes count: the target and, found lazily, its descendants.
std::set<DWORD> g_watched, g_foreign;

bool IsWatched(DWORD pid) {
  if (g_watched.count(pid)) return true;
  if (g_foreign.count(pid)) return false;
  std::map<DWORD, DWORD> parents;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
      parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    CloseHandle(snapshot);
  }
  std::vector<DWORD> chain;
  for (DWORD at = pid; parents.count(at) && chain.size() < 64; at = parents[at]) {
    chain.push_back(at);
    if (g_watched.count(parents[at])) {
      g_watched.insert(chain.begin(), chain.end());
      return true;
    }
  }
  g_foreign.insert(pid);
  return false;
}

const char* IconName(ULONG_PTR code) {
  switch (code) {
    case 1:
      return "error";
    case 2:
      return "information";
    case 3:
      return "warning";
    case 4:
      return "question";
    case 5:
      return "";
    default:
      return "other";
  }
}

// Texts the hook saw drawn into the window: a chain of records in the target,
// each {next, length, format, bytes}.
void ReadDrawnTexts(Box* box) {
  ULONG_PTR at = reinterpret_cast<ULONG_PTR>(GetPropA(box->hwnd, "corvane.watch.drawn"));
  if (!at) return;
  HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, box->pid);
  if (!process) return;
  for (int guard = 0; at && guard < 64; ++guard) {
    ULONG_PTR header[3];
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(at), header, sizeof header, &got))
      break;
    if (header[1] > 65536) break;
    std::string text(header[1], '\0');
    if (header[1] && !ReadProcessMemory(process, reinterpret_cast<void*>(at + sizeof header),
                                        &text[0], header[1], &got))
      break;
    box->drawn.insert(box->drawn.begin(), text);
    box->drawnFormats.insert(box->drawnFormats.begin(), static_cast<UINT>(header[2]));
    at = header[0];
  }
  CloseHandle(process);
}

void Record(HWND window, DWORD pid, DWORD tid, Box* box) {
  box->hwnd = window;
  box->pid = pid;
  box->tid = tid;
  box->seenMs = GetTickCount64();
  if (HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid)) {
    box->priorityClass = GetPriorityClass(process);
    CloseHandle(process);
  }
  box->foreground = GetForegroundWindow() == window;
  // The hook marks the box in the target's own thread, after the system has loaded
  // watchhook.dll there; on a loaded machine that took longer than 300 ms, and a box
  // recorded before it reads as unhooked, with no icon.
  box->hooked = WaitFor(2000, [&] { return GetPropA(window, "corvane.watch.seen") != nullptr; });
  box->caption = WindowText(window);
  HWND owner = GetWindow(window, GW_OWNER);
  box->owned = owner != nullptr;
  if (owner) box->ownerCaption = WindowText(owner);
  GetWindowRect(window, &box->rect);
  box->screenWidth = GetSystemMetrics(SM_CXSCREEN);
  box->screenHeight = GetSystemMetrics(SM_CYSCREEN);
  box->windowStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  box->exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
  bool messageBox = GetPropA(window, "corvane.watch.msgbox") != nullptr;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    Control control;
    control.id = GetDlgCtrlID(child) & 0xFFFF;
    control.cls = ClassOf(child);
    control.style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
    control.text = WindowText(child);
    if (!box->hooked && control.id == 1088 && _stricmp(control.cls.c_str(), "Static") == 0)
      messageBox = true;
    box->controls.push_back(control);
  }
  box->kind = messageBox ? "messagebox" : "dialog";
  if (box->hooked) {
    box->icon = IconName(reinterpret_cast<ULONG_PTR>(GetPropA(window, "corvane.watch.icon")));
    if (messageBox) {
      box->hasStyle = true;
      box->style =
          static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(GetPropA(window, "corvane.watch.style")));
    } else {
      // A dialog that draws its own texts: make it paint now and read what it drew.
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      WaitFor(500, [&] { return GetPropA(window, "corvane.watch.drawn") != nullptr; });
      ReadDrawnTexts(box);
    }
  }
}

bool Visible(const Control& control) {
  return (control.style & WS_VISIBLE) != 0;
}

std::string BoxText(const Box& box) {
  for (const auto& control : box.controls)
    if (control.id == 0xFFFF && box.kind == "messagebox") return control.text;
  return box.drawn.empty() ? std::string() : box.drawn.back();
}

bool IsButton(const Control& control) {
  return _stricmp(control.cls.c_str(), "Button") == 0;
}

const Control* VisibleButton(const Box& box, int id) {
  for (const auto& control : box.controls)
    if (control.id == id && IsButton(control) && Visible(control)) return &control;
  return nullptr;
}

// The action for a box: the first answer whose text occurs in the caption, the
// body or a control, else OK when there is an OK button, else the default button
// (a visible one: DM_GETDEFID names IDOK even in a box without it).
std::string ChooseAction(const Job& job, const Box& box) {
  std::string text = BoxText(box);
  for (const auto& answer : job.answers) {
    if (box.caption.find(answer.match) != std::string::npos ||
        text.find(answer.match) != std::string::npos)
      return answer.action;
    for (const auto& control : box.controls)
      if (control.text.find(answer.match) != std::string::npos && !answer.match.empty())
        return answer.action;
  }
  if (VisibleButton(box, IDOK)) return "1";
  for (const auto& control : box.controls)
    if (IsButton(control) && Visible(control) && (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return std::to_string(control.id);
  DWORD_PTR result = 0;
  if (SendMessageTimeoutA(box.hwnd, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) &&
      HIWORD(result) == DC_HASDEFID && VisibleButton(box, LOWORD(result)))
    return std::to_string(LOWORD(result));
  for (const auto& control : box.controls)
    if (IsButton(control) && Visible(control)) return std::to_string(control.id);
  return "2";
}

void Dismiss(Box* box, std::string action) {
  // "hold MS ACTION": the box stays open MS ms first (for a screenshot).
  if (action.rfind("hold ", 0) == 0 && action.find(' ', 5) != std::string::npos) {
    PumpFor(strtoul(action.c_str() + 5, nullptr, 10));
    action = action.substr(action.find(' ', 5) + 1);
  }
  box->answer = action;
  HWND window = box->hwnd;
  if (action == "close") {
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (action == "enter" || action == "escape") {
    // Keys go to the control with the focus, as a person's key press would.
    GUITHREADINFO info;
    info.cbSize = sizeof info;
    HWND target = window;
    if (GetGUIThreadInfo(box->tid, &info) && info.hwndFocus &&
        (info.hwndFocus == window || IsChild(window, info.hwndFocus)))
      target = info.hwndFocus;
    WPARAM key = action == "enter" ? VK_RETURN : VK_ESCAPE;
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
  } else {
    int id = atoi(action.c_str());
    HWND button = GetDlgItem(window, id);
    if (id != IDCANCEL && !VisibleButton(*box, id))
      Fail("the box captioned '" + box->caption + "' has no button " + action);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  }
  box->dismissed = WaitFor(3000, [&] { return !IsWindow(window) || !IsWindowVisible(window); });
  if (!box->dismissed) {
    Fail("a box captioned '" + box->caption + "' did not close after '" + action + "'");
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
}

struct Scan {
  const Job* job;
  std::set<HWND>* handled;
};

BOOL CALLBACK ScanWindow(HWND window, LPARAM parameter) {
  Scan* scan = reinterpret_cast<Scan*>(parameter);
  if (scan->handled->count(window) || !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) != "#32770") return TRUE;
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(window, &pid);
  if (!IsWatched(pid)) return TRUE;
  scan->handled->insert(window);
  Box box;
  Record(window, pid, tid, &box);
  if (scan->job->holdMs) PumpFor(scan->job->holdMs);
  Dismiss(&box, ChooseAction(*scan->job, box));
  g_boxes.push_back(box);
  return TRUE;
}

void ScanBoxes(const Job& job, std::set<HWND>* handled) {
  // Forget closed windows so that a reused handle counts as a new box.
  for (auto it = handled->begin(); it != handled->end();) {
    if (!IsWindow(*it))
      it = handled->erase(it);
    else
      ++it;
  }
  Scan scan = {&job, handled};
  EnumWindows(ScanWindow, reinterpret_cast<LPARAM>(&scan));
}

void Json(std::string* out, const std::string& text) {
  int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::vector<wchar_t> chars(wide + 1);
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), chars.data(), wide);
  *out += '"';
  for (int i = 0; i < wide; ++i) {
    wchar_t c = chars[i];
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      *out += static_cast<char>(c);
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      *out += escape;
    }
  }
  *out += '"';
}

std::string Number(long long value) {
  return std::to_string(value);
}

bool WriteReport(const Job& job, bool started, DWORD exitCode, bool timedOut, bool killed) {
  std::string out = "{\"started\": ";
  out += started ? "true" : "false";
  out += ", \"exit_code\": " + Number(static_cast<INT32>(exitCode));
  out += ", \"timed_out\": ";
  out += timedOut ? "true" : "false";
  out += ", \"killed\": ";
  out += killed ? "true" : "false";
  out += ", \"error\": ";
  Json(&out, g_error);
  out += ", \"boxes\": [";
  for (size_t i = 0; i < g_boxes.size(); ++i) {
    const Box& box = g_boxes[i];
    out += i ? ",\n  {" : "\n  {";
    out += "\"pid\": " + Number(box.pid) + ", \"tid\": " + Number(box.tid);
    out += ", \"priority_class\": " + Number(box.priorityClass);
    out += ", \"kind\": \"" + box.kind + "\", \"caption\": ";
    Json(&out, box.caption);
    out += ", \"text\": ";
    Json(&out, BoxText(box));
    out += ", \"hooked\": ";
    out += box.hooked ? "true" : "false";
    out += ", \"icon\": ";
    if (box.hooked)
      Json(&out, box.icon);
    else
      out += "null";
    out += ", \"style\": " + (box.hasStyle ? Number(box.style) : std::string("null"));
    out += ", \"window_style\": " + Number(box.windowStyle);
    out += ", \"ex_style\": " + Number(box.exStyle);
    out += ", \"foreground\": ";
    out += box.foreground ? "true" : "false";
    out += ", \"answer\": ";
    Json(&out, box.answer);
    out += ", \"dismissed\": ";
    out += box.dismissed ? "true" : "false";
    out += ", \"drawn\": [";
    for (size_t j = 0; j < box.drawn.size(); ++j) {
      if (j) out += ", ";
      Json(&out, box.drawn[j]);
    }
    out += "], \"drawn_formats\": [";
    for (size_t j = 0; j < box.drawnFormats.size(); ++j)
      out += (j ? ", " : "") + Number(box.drawnFormats[j]);
    out += "], \"owner\": ";
    if (box.owned)
      Json(&out, box.ownerCaption);
    else
      out += "null";
    out += ", \"rect\": [" + Number(box.rect.left) + ", " + Number(box.rect.top) + ", " +
           Number(box.rect.right) + ", " + Number(box.rect.bottom) + "]";
    out += ", \"screen\": [" + Number(box.screenWidth) + ", " + Number(box.screenHeight) + "]";
    out += ", \"controls\": [";
    for (size_t j = 0; j < box.controls.size(); ++j) {
      const Control& control = box.controls[j];
      out += j ? ", {" : "{";
      out += "\"id\": " + Number(control.id) + ", \"class\": ";
      Json(&out, control.cls);
      out += ", \"style\": " + Number(control.style) + ", \"text\": ";
      Json(&out, control.text);
      out += "}";
    }
    out += "]}";
  }
  out += "]}\n";
  std::string temporary = job.report + ".part";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(out.data(), 1, out.size(), file) == out.size();
  ok = fclose(file) == 0 && ok;
  return ok && MoveFileExA(temporary.c_str(), job.report.c_str(), MOVEFILE_REPLACE_EXISTING);
}

HHOOK InstallHook() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  char* slash = strrchr(path, '\\');
  if (!length || !slash) return nullptr;
  strcpy(slash + 1, "watchhook.dll");
  HMODULE dll = LoadLibraryA(path);
  if (!dll) {
    Fail("watchhook.dll not loaded (error " + Number(GetLastError()) + ")");
    return nullptr;
  }
  HOOKPROC procedure = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(dll, "WatchCallWndProcRet")));
  HHOOK hook = procedure ? SetWindowsHookExA(WH_CALLWNDPROCRET, procedure, dll, 0) : nullptr;
  if (!hook) Fail("watch hook not installed (error " + Number(GetLastError()) + ")");
  return hook;
}

HANDLE InheritableStd(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle && handle != INVALID_HANDLE_VALUE)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: watcher JOBFILE\n");
    return 2;
  }
  Job job;
  if (!ReadJob(argv[1], &job)) {
    fprintf(stderr, "watcher: cannot read job file %s\n", argv[1]);
    return 2;
  }
  // Tells the harness that Wine did start the watcher: a run that ends with neither
  // this mark nor a report never got as far as starting the target.
  HANDLE mark = CreateFileA((job.report + ".started").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  HHOOK hook = InstallHook();

  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = job.detached ? 0 : STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableStd(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableStd(STD_OUTPUT_HANDLE);
  startup.hStdError = InheritableStd(STD_ERROR_HANDLE);
  std::string environment;
  if (!job.sets.empty() || !job.unsets.empty()) environment = BuildEnvironment(job);
  std::vector<char> commandLine(job.cmdline.begin(), job.cmdline.end());
  commandLine.push_back('\0');
  PROCESS_INFORMATION process;
  BOOL started = CreateProcessA(
      job.app.empty() ? nullptr : job.app.c_str(), commandLine.data(), nullptr, nullptr,
      !job.detached, (job.squatPipe ? CREATE_SUSPENDED : 0) | (job.detached ? DETACHED_PROCESS : 0),
      environment.empty() ? nullptr : &environment[0], job.cwd.empty() ? nullptr : job.cwd.c_str(),
      &startup, &process);
  if (!started) {
    Fail("CreateProcess failed with error " + Number(GetLastError()));
    if (hook) UnhookWindowsHookEx(hook);
    return WriteReport(job, false, 0, false, false) ? 0 : 3;
  }
  // Another process holding the target's capture pipe name, one instance only, so
  // that the target cannot create the pipe; kept until the watcher ends.
  HANDLE squatter = INVALID_HANDLE_VALUE;
  if (job.squatPipe) {
    std::string name = "\\\\.\\pipe\\" + Number(process.dwProcessId);
    squatter = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr);
    if (squatter == INVALID_HANDLE_VALUE)
      Fail("could not take the pipe name " + name + ": error " + Number(GetLastError()));
    ResumeThread(process.hThread);
  }
  g_watched.insert(process.dwProcessId);

  ULONGLONG deadline = GetTickCount64() + job.timeoutMs;
  bool timedOut = false, killed = false;
  std::set<HWND> handled;
  for (;;) {
    ScanBoxes(job, &handled);
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    if (!job.stop.empty() && GetFileAttributesA(job.stop.c_str()) != INVALID_FILE_ATTRIBUTES) {
      killed = true;
      TerminateProcess(process.hProcess, 1);
    } else if (GetTickCount64() >= deadline) {
      timedOut = true;
      Fail("time limit of " + Number(job.timeoutMs) + " ms reached");
      TerminateProcess(process.hProcess, 1);
    }
    if (killed || timedOut) {
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
    DWORD wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, job.pollMs, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0 + 1) PumpFor(0);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (squatter != INVALID_HANDLE_VALUE) CloseHandle(squatter);
  if (hook) UnhookWindowsHookEx(hook);
  return WriteReport(job, true, exitCode, timedOut, killed) ? 0 : 3;
}
