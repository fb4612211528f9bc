// Calls the report operations and message boxes as its arguments say, so that
// the scenario tests can watch what each one shows. Each argument is one step,
// fields separated by '|':
//   error|CODE|FORMAT[|ARG]        ReportError            (CODE: last error set just before)
//   information|CODE|FORMAT[|ARG]  ReportInformation
//   reason|CODE|FORMAT[|ARG]       ReportErrorWithReason
//   system|CODE                    ReportSystemError
//   details|CODE|DETAILS|FORMAT[|ARG]  ReportErrorWithDetails
//   box|KIND|FORM|FORMAT[|ARG]     KIND error, information, warning, question;
//                                  FORM plain or owned (owner: a window of the probe)
//   switch|on or switch|off        the reporting switch
//   long|N                         ReportError of a text of N characters
//   parallel|N|TEXT                N threads report "TEXT i" at the same time
//   detailspair|FIRST|SECOND       a details dialog opened while another is open
// and, for the harness's own tests:
//   print|TEXT, eprint|TEXT        TEXT on standard output or error
//   env|NAME                       the variable's value, or "<unset>"
//   cwd, cmdline                   the current directory, the raw command line
//   sleep|MS                       wait
//   spawn|STEP                     run a copy of the probe with STEP and wait for it
//   exit|CODE                      ExitProcess(CODE) (CODE in any C base)
// After each step it prints "<step> result=R lasterror=E" on standard output.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "report/report.h"

namespace {

std::vector<std::string> Split(const char* step) {
  std::vector<std::string> fields;
  std::string field;
  for (const char* p = step; *p; ++p) {
    if (*p == '|') {
      fields.push_back(field);
      field.clear();
    } else {
      field += *p;
    }
  }
  fields.push_back(field);
  return fields;
}

HWND Owner() {
  static HWND owner = nullptr;
  if (!owner) {
    owner = CreateWindowExA(0, "STATIC", "reportprobe owner", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(owner, SW_SHOWNORMAL);
  }
  return owner;
}

int Box(const std::string& kind, bool owned, const char* format, const char* argument) {
  HWND owner = owned ? Owner() : nullptr;
  if (kind == "error")
    return owned ? ErrorBoxOwned(owner, format, argument) : ErrorBox(format, argument);
  if (kind == "information")
    return owned ? InformationBoxOwned(owner, format, argument) : InformationBox(format, argument);
  if (kind == "warning")
    return owned ? WarningBoxOwned(owner, format, argument) : WarningBox(format, argument);
  if (kind == "question")
    return owned ? QuestionBoxOwned(owner, format, argument) : QuestionBox(format, argument);
  fprintf(stderr, "reportprobe: unknown box kind %s\n", kind.c_str());
  exit(2);
}

struct ThreadReport {
  std::string text;
  int index;
};

DWORD WINAPI ReportFromThread(void* parameter) {
  ThreadReport* report = static_cast<ThreadReport*>(parameter);
  ReportError("%s %d", report->text.c_str(), report->index);
  return 0;
}

struct DetailsRequest {
  std::string message;
};

DWORD WINAPI DetailsFromThread(void* parameter) {
  DetailsRequest* request = static_cast<DetailsRequest*>(parameter);
  ReportErrorWithDetails("details", "%s", request->message.c_str());
  return 0;
}

struct Search {
  DWORD pid;
  int found;
};

BOOL CALLBACK CountDialog(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  char name[16];
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) &&
      strcmp(name, "#32770") == 0)
    ++search->found;
  return TRUE;
}

int VisibleDialogs() {
  Search search = {GetCurrentProcessId(), 0};
  EnumWindows(CountDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void Fail(const char* step) {
  fprintf(stderr, "reportprobe: bad step %s\n", step);
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> f = Split(argv[i]);
    const std::string& op = f[0];
    auto field = [&](size_t n) -> const char* {
      if (n >= f.size()) Fail(argv[i]);
      return f[n].c_str();
    };
    const char* argument = nullptr;
    int result = 0;
    DWORD lastError = 0;
    if (op == "error" || op == "information" || op == "reason") {
      DWORD code = strtoul(field(1), nullptr, 0);
      const char* format = field(2);
      argument = f.size() > 3 ? f[3].c_str() : "";
      SetLastError(code);
      if (op == "error")
        ReportError(format, argument);
      else if (op == "information")
        ReportInformation(format, argument);
      else
        ReportErrorWithReason(format, argument);
      lastError = GetLastError();
    } else if (op == "system") {
      SetLastError(strtoul(field(1), nullptr, 0));
      ReportSystemError();
      lastError = GetLastError();
    } else if (op == "details") {
      DWORD code = strtoul(field(1), nullptr, 0);
      const char* details = field(2);
      const char* format = field(3);
      argument = f.size() > 4 ? f[4].c_str() : "";
      SetLastError(code);
      ReportErrorWithDetails(details, format, argument);
      lastError = GetLastError();
    } else if (op == "box") {
      argument = f.size() > 4 ? f[4].c_str() : "";
      result = Box(field(1), f.size() > 2 && f[2] == "owned", field(3), argument);
      lastError = GetLastError();
    } else if (op == "switch") {
      SetReportingSwitch(f.size() > 1 && f[1] == "on");
      lastError = GetLastError();
    } else if (op == "long") {
      std::string text;
      for (int n = atoi(field(1)), k = 0; k < n; ++k) text += static_cast<char>('a' + k % 26);
      ReportError("%s", text.c_str());
      lastError = GetLastError();
    } else if (op == "parallel") {
      int count = atoi(field(1));
      std::vector<ThreadReport> reports(count);
      std::vector<HANDLE> threads;
      for (int k = 0; k < count; ++k) {
        reports[k] = {field(2), k + 1};
        threads.push_back(CreateThread(nullptr, 0, ReportFromThread, &reports[k], 0, nullptr));
      }
      WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 60000);
      for (HANDLE thread : threads) CloseHandle(thread);
      lastError = GetLastError();
    } else if (op == "detailspair") {
      // The second dialog opens as soon as the first is on the screen, while it is open.
      DetailsRequest first = {field(1)}, second = {field(2)};
      HANDLE one = CreateThread(nullptr, 0, DetailsFromThread, &first, 0, nullptr);
      for (int wait = 0; wait < 5000 && VisibleDialogs() == 0; ++wait) Sleep(1);
      HANDLE two = CreateThread(nullptr, 0, DetailsFromThread, &second, 0, nullptr);
      HANDLE both[2] = {one, two};
      WaitForMultipleObjects(2, both, TRUE, 60000);
      CloseHandle(one);
      CloseHandle(two);
      lastError = GetLastError();
    } else if (op == "print" || op == "eprint") {
      fprintf(op == "print" ? stdout : stderr, "%s\n", field(1));
      fflush(op == "print" ? stdout : stderr);
      continue;
    } else if (op == "env") {
      const char* value = getenv(field(1));
      printf("%s\n", value ? value : "<unset>");
      fflush(stdout);
      continue;
    } else if (op == "cwd") {
      char folder[MAX_PATH];
      GetCurrentDirectoryA(MAX_PATH, folder);
      printf("%s\n", folder);
      fflush(stdout);
      continue;
    } else if (op == "cmdline") {
      printf("%s\n", GetCommandLineA());
      fflush(stdout);
      continue;
    } else if (op == "sleep") {
      Sleep(strtoul(field(1), nullptr, 0));
      continue;
    } else if (op == "exit") {
      fflush(stdout);
      ExitProcess(strtoul(field(1), nullptr, 0));
    } else if (op == "spawn") {
      char self[MAX_PATH];
      GetModuleFileNameA(nullptr, self, MAX_PATH);
      field(1);
      std::string line = std::string("\"") + self + "\" \"" + (argv[i] + strlen("spawn|")) + "\"";
      STARTUPINFOA startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION child;
      if (!CreateProcessA(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &child))
        Fail(argv[i]);
      WaitForSingleObject(child.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(child.hProcess, &code);
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
      result = static_cast<int>(code);
    } else {
      Fail(argv[i]);
    }
    printf("%s result=%d lasterror=%lu\n", op.c_str(), result, lastError);
    fflush(stdout);
  }
  return 0;
}
