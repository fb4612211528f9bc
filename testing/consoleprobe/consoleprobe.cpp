// A console for the scenario tests: runs one program in a console of the probe's
// own, as a shell would (the program shares it), or in a new console of the
// program's own (as when started from Explorer), optionally sends Ctrl+C or closes
// the console once a text has appeared on it, then reports on its own standard
// output (the test's pipe) the program's exit code, what the console shows, and
// how many processes the console had attached.
//
//   consoleprobe.exe [-own] [-ctrl-c TEXT | -close TEXT | -release TEXT FILE] [-wait MS]
//                    -- COMMAND LINE
//
// TEXT "file:PATH" waits for the file PATH to exist instead of a text on the console
// (a runtime whose output does not reach the console).
// -close needs -own (the probe closes the program's console from outside it), and
// -ctrl-c a shared console (the probe sends the event to the console it is on).
// -release counts the processes on the console once TEXT is there, then makes FILE:
// a program that waits for FILE after writing TEXT is counted for certain. Looked at
// only now and then, a program may be missed: it joins the console after
// CreateProcess returns (its own start-up opens it) and may be gone before the next
// look.
// Output lines: "attached N" (processes on the console while the program ran, the
// probe included), "event sent" or "event failed E", "exit CODE" (unsigned
// decimal), then "screen: ROW" for each row of the console that is not blank.
// Ends with 0, or 2 when the program could not be started or did not end in time.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

HANDLE g_report = INVALID_HANDLE_VALUE;  // the probe's own standard output (the test's pipe)

void Say(const std::string& line) {
  DWORD written;
  std::string text = line + "\n";
  WriteFile(g_report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The probe stays alive through the events it sends to its console.
BOOL WINAPI KeepProbe(DWORD) {
  return TRUE;
}

// The console's rows that hold anything, blanks at their right end left out.
std::vector<std::string> ScreenRows() {
  std::vector<std::string> rows;
  HANDLE screen =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return rows;
  std::vector<char> row(static_cast<size_t>(info.dwSize.X) + 1);
  for (SHORT y = 0; y < info.dwSize.Y; y++) {
    DWORD read = 0;
    COORD at = {0, y};
    ReadConsoleOutputCharacterA(screen, row.data(), info.dwSize.X, at, &read);
    std::string text(row.data(), read);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (!text.empty()) rows.push_back(text);
  }
  CloseHandle(screen);
  return rows;
}

bool ScreenHolds(const std::string& text) {
  if (text.compare(0, 5, "file:") == 0)
    return GetFileAttributesA(text.c_str() + 5) != INVALID_FILE_ATTRIBUTES;
  for (const std::string& row : ScreenRows())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The close event, delivered in the program as the console host delivers it.
bool SendCloseEvent(HANDLE process) {
  FARPROC routine = GetProcAddress(GetModuleHandleA("kernel32"), "CtrlRoutine");
  HANDLE thread =
      routine ? CreateRemoteThread(
                    process, nullptr, 0,
                    reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
                    reinterpret_cast<void*>(CTRL_CLOSE_EVENT), 0, nullptr)
              : nullptr;
  if (thread) CloseHandle(thread);
  return thread != nullptr;
}

DWORD AttachedProcesses() {
  DWORD processes[16];
  return GetConsoleProcessList(processes, 16);
}

}  // namespace

int main(int argc, char** argv) {
  g_report = GetStdHandle(STD_OUTPUT_HANDLE);
  bool own = false;
  std::string event, trigger, releaseFile;
  DWORD waitMs = 30000;
  int k = 1;
  for (; k < argc && strcmp(argv[k], "--") != 0; k++) {
    if (strcmp(argv[k], "-own") == 0) {
      own = true;
    } else if ((strcmp(argv[k], "-ctrl-c") == 0 || strcmp(argv[k], "-close") == 0) &&
               k + 1 < argc) {
      event = argv[k];
      trigger = argv[++k];
    } else if (strcmp(argv[k], "-release") == 0 && k + 2 < argc) {
      event = argv[k];
      trigger = argv[++k];
      releaseFile = argv[++k];
    } else if (strcmp(argv[k], "-wait") == 0 && k + 1 < argc) {
      waitMs = static_cast<DWORD>(atoi(argv[++k]));
    } else {
      Say(std::string("unknown switch ") + argv[k]);
      return 2;
    }
  }
  if (own && !event.empty()) {
    Say("-ctrl-c, -close and -release need the shared console");
    return 2;
  }
  // The program's command line: what follows "--" in the probe's own, as given.
  const char* commandLine = strstr(GetCommandLineA(), " -- ");
  if (k >= argc || !commandLine) {
    Say("no command line after --");
    return 2;
  }
  std::string command = commandLine + 4;

  FreeConsole();
  if (!own && !AllocConsole()) {
    Say("AllocConsole failed " + std::to_string(GetLastError()));
    return 2;
  }
  // A handler of its own, not the ignore flag: that flag would pass to the program.
  if (!own) SetConsoleCtrlHandler(KeepProbe, TRUE);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (!own) {
    // The program's standard handles are the console's, as a shell gives them.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = CreateFileA("CONIN$", access, share, &inherited, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput =
        CreateFileA("CONOUT$", access, share, &inherited, OPEN_EXISTING, 0, nullptr);
    startup.hStdError = startup.hStdOutput;
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, !own, own ? CREATE_NEW_CONSOLE : 0,
                      nullptr, nullptr, &startup, &process)) {
    Say("CreateProcess failed " + std::to_string(GetLastError()));
    return 2;
  }
  ULONGLONG deadline = GetTickCount64() + waitMs;
  DWORD attached = 0;
  bool sent = event.empty();
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    if (GetTickCount64() > deadline) {
      Say("the program did not end within " + std::to_string(waitMs) + " ms");
      TerminateProcess(process.hProcess, 1);
      return 2;
    }
    if (!own) {
      DWORD now = AttachedProcesses();
      if (now > attached) attached = now;
    }
    if (sent || !ScreenHolds(trigger)) continue;
    sent = true;
    bool ok;
    if (event == "-release") {
      DWORD now = AttachedProcesses();
      if (now > attached) attached = now;
      HANDLE file =
          CreateFileA(releaseFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ok = file != INVALID_HANDLE_VALUE;
      if (ok) CloseHandle(file);
    } else if (event == "-ctrl-c") {
      ok = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    } else {
      ok = SendCloseEvent(process.hProcess);
    }
    Say(ok ? "event sent" : "event failed " + std::to_string(GetLastError()));
  }
  if (!sent) Say("event not sent: the console never showed " + trigger);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  Say("attached " + std::to_string(attached));
  Say("exit " + std::to_string(code));
  if (!own)
    for (const std::string& row : ScreenRows()) Say("screen: " + row);
  return 0;
}
