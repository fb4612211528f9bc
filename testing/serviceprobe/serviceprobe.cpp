// Drives the service control manager as its arguments say, so that the scenario
// tests can watch a service from outside. Each argument is one step, fields
// separated by '|'; after each step one line on standard output:
//   start|NAME                 StartServiceA, then at once opens the service's
//                              process (a quick service may be gone a moment later)
//                                                           "start error=E pid=P"
//   control|NAME|CODE          ControlService, the status it hands back
//                                                           "control error=E <status>"
//   query|NAME                 QueryServiceStatusEx         "query error=E <status>"
//   wait|NAME|STATE|MS         polls (20 ms) until the state is STATE or MS pass
//                                                           "wait reached=0|1 <status>"
//   config|NAME                QueryServiceConfigA          "config error=E type=T start=S
//                                                            errorcontrol=C dependencies=D1;D2
//                                                            path=P" (path last, may hold blanks)
//   message|EXE|ID|TEXT        FormatMessageA of message ID (hexadecimal) from the
//                              message table of EXE (loaded as a data file), TEXT as
//                              insertion %1; the result in hexadecimal bytes
//                                                           "message error=E hex=H"
//   exitcode|MS                waits for the process opened by start
//                                                           "exitcode ended=0|1 code=C"
//   await|FILE|TEXT|MS         polls (20 ms) until FILE holds TEXT
//                                                           "await found=0|1"
//   remove|NAME                stops the service (5 s, then ends its process) and
//                              deletes it                   "remove error=E"
// <status> is "state=S controls=C win32=W specific=X checkpoint=K hint=H".
// Exit status 0, or 2 for a step it does not know.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const char* step) {
  std::vector<std::string> fields(1);
  for (const char* p = step; *p; ++p) {
    if (*p == '|')
      fields.emplace_back();
    else
      fields.back() += *p;
  }
  return fields;
}

HANDLE g_process = nullptr;

std::string Describe(const SERVICE_STATUS& s) {
  char text[200];
  snprintf(text, sizeof text,
           "state=%lu controls=%lu win32=%lu specific=%lu checkpoint=%lu hint=%lu",
           s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode, s.dwServiceSpecificExitCode,
           s.dwCheckPoint, s.dwWaitHint);
  return text;
}

// A handle of the named service with the access asked, or none (last error set).
SC_HANDLE OpenNamed(const char* name, DWORD access) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return nullptr;
  SC_HANDLE service = OpenServiceA(manager, name, access);
  DWORD error = GetLastError();
  CloseServiceHandle(manager);
  SetLastError(error);
  return service;
}

bool Query(const char* name, SERVICE_STATUS_PROCESS* status, DWORD* error) {
  memset(status, 0, sizeof *status);
  SC_HANDLE service = OpenNamed(name, SERVICE_QUERY_STATUS);
  DWORD needed = 0;
  bool ok =
      service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                      reinterpret_cast<BYTE*>(status), sizeof *status, &needed);
  *error = ok ? 0 : GetLastError();
  if (service) CloseServiceHandle(service);
  return ok;
}

SERVICE_STATUS Plain(const SERVICE_STATUS_PROCESS& s) {
  SERVICE_STATUS plain = {s.dwServiceType,
                          s.dwCurrentState,
                          s.dwControlsAccepted,
                          s.dwWin32ExitCode,
                          s.dwServiceSpecificExitCode,
                          s.dwCheckPoint,
                          s.dwWaitHint};
  return plain;
}

bool WaitForState(const char* name, DWORD state, DWORD ms, SERVICE_STATUS_PROCESS* status) {
  DWORD start = GetTickCount();
  DWORD error;
  for (;;) {
    if (Query(name, status, &error) && status->dwCurrentState == state) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(20);
  }
}

bool FileHolds(const char* path, const char* text) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    content.append(buffer, read);
  CloseHandle(file);
  return content.find(text) != std::string::npos;
}

std::string Config(const char* name) {
  SC_HANDLE service = OpenNamed(name, SERVICE_QUERY_CONFIG);
  char line[4096];
  if (!service) {
    snprintf(line, sizeof line, "config error=%lu", GetLastError());
    return line;
  }
  static BYTE buffer[8192];
  QUERY_SERVICE_CONFIGA* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
  DWORD needed = 0;
  if (!QueryServiceConfigA(service, config, sizeof buffer, &needed)) {
    snprintf(line, sizeof line, "config error=%lu", GetLastError());
    CloseServiceHandle(service);
    return line;
  }
  CloseServiceHandle(service);
  std::string dependencies;
  for (const char* p = config->lpDependencies; p && *p; p += strlen(p) + 1)
    dependencies += (dependencies.empty() ? "" : ";") + std::string(p);
  snprintf(line, sizeof line,
           "config error=0 type=%lu start=%lu errorcontrol=%lu dependencies=%s path=%s",
           config->dwServiceType, config->dwStartType, config->dwErrorControl, dependencies.c_str(),
           config->lpBinaryPathName ? config->lpBinaryPathName : "");
  return line;
}

std::string Message(const char* exe, const char* id, const char* text) {
  HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return "message error=" + std::to_string(GetLastError()) + " hex=";
  char* result = nullptr;
  DWORD_PTR arguments[1] = {reinterpret_cast<DWORD_PTR>(text)};
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      module, strtoul(id, nullptr, 16), 0, reinterpret_cast<char*>(&result), 0,
      reinterpret_cast<va_list*>(arguments));
  DWORD error = length ? 0 : GetLastError();
  std::string hex;
  for (DWORD i = 0; i < length; ++i) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(result[i]));
    hex += pair;
  }
  if (result) LocalFree(result);
  FreeLibrary(module);
  return "message error=" + std::to_string(error) + " hex=" + hex;
}

DWORD Remove(const char* name) {
  SC_HANDLE service = OpenNamed(name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (!service) return GetLastError();
  SERVICE_STATUS status;
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  SERVICE_STATUS_PROCESS process;
  if (!WaitForState(name, SERVICE_STOPPED, 5000, &process) && process.dwProcessId) {
    HANDLE running = OpenProcess(PROCESS_TERMINATE, FALSE, process.dwProcessId);
    if (running) {
      TerminateProcess(running, 1);
      CloseHandle(running);
    }
  }
  DWORD error = DeleteService(service) ? 0 : GetLastError();
  CloseServiceHandle(service);
  return error;
}

void Fail(const char* step) {
  fprintf(stderr, "serviceprobe: bad step %s\n", step);
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> f = Split(argv[i]);
    auto field = [&](size_t n) -> const char* {
      if (n >= f.size()) Fail(argv[i]);
      return f[n].c_str();
    };
    const std::string& op = f[0];
    SERVICE_STATUS_PROCESS status;
    DWORD error = 0;
    if (op == "start") {
      SC_HANDLE service = OpenNamed(field(1), SERVICE_START | SERVICE_QUERY_STATUS);
      error = service && StartServiceA(service, 0, nullptr) ? 0 : GetLastError();
      DWORD needed = 0;
      memset(&status, 0, sizeof status);
      if (!error &&
          QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                               sizeof status, &needed) &&
          status.dwProcessId) {
        g_process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, status.dwProcessId);
      }
      if (!error && !g_process) error = GetLastError() ? GetLastError() : ERROR_SERVICE_NOT_ACTIVE;
      if (service) CloseServiceHandle(service);
      printf("start error=%lu pid=%lu\n", error, status.dwProcessId);
    } else if (op == "control") {
      SC_HANDLE service =
          OpenNamed(field(1), SERVICE_STOP | SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL);
      SERVICE_STATUS plain = {};
      DWORD code = strtoul(field(2), nullptr, 0);
      error = service && ControlService(service, code, &plain) ? 0 : GetLastError();
      if (service) CloseServiceHandle(service);
      printf("control error=%lu %s\n", error, Describe(plain).c_str());
    } else if (op == "query") {
      Query(field(1), &status, &error);
      printf("query error=%lu %s\n", error, Describe(Plain(status)).c_str());
    } else if (op == "wait") {
      bool reached = WaitForState(field(1), strtoul(field(2), nullptr, 0),
                                  strtoul(field(3), nullptr, 0), &status);
      printf("wait reached=%d %s\n", reached ? 1 : 0, Describe(Plain(status)).c_str());
    } else if (op == "config") {
      printf("%s\n", Config(field(1)).c_str());
    } else if (op == "message") {
      printf("%s\n", Message(field(1), field(2), field(3)).c_str());
    } else if (op == "exitcode") {
      DWORD code = STILL_ACTIVE;
      bool ended = g_process &&
                   WaitForSingleObject(g_process, strtoul(field(1), nullptr, 0)) == WAIT_OBJECT_0;
      if (ended) GetExitCodeProcess(g_process, &code);
      printf("exitcode ended=%d code=%ld\n", ended ? 1 : 0, static_cast<long>(code));
    } else if (op == "await") {
      DWORD start = GetTickCount(), ms = strtoul(field(3), nullptr, 0);
      bool found = false;
      while (!(found = FileHolds(field(1), field(2))) && GetTickCount() - start < ms) Sleep(20);
      printf("await found=%d\n", found ? 1 : 0);
    } else if (op == "remove") {
      printf("remove error=%lu\n", Remove(field(1)));
    } else {
      Fail(argv[i]);
    }
    fflush(stdout);
  }
  return 0;
}
