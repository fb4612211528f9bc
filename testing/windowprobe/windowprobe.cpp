// Window facts for the scenario tests: watches the top-level windows of every
// process whose program file is named EXE and writes one line each time what it
// sees changes, so that a test can tell when a window appeared, moved, was shown
// or hidden, and which window had the foreground.
//
//   windowprobe EXE LIMIT_MS STOP_FILE
//
// Lines (tab-separated, flushed at once): "ready" and "screen W H" first, then
//   window MS HWND CLASS VISIBLE LEFT TOP RIGHT BOTTOM TITLE
//   gone MS HWND
//   foreground MS HWND OURS      (OURS: 1 when the window belongs to EXE)
// MS counts from the start. It ends after LIMIT_MS or once STOP_FILE exists.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <map>
#include <string>

namespace {

struct Seen {
  std::string line;  // everything but the time
  bool present;
};

const char* g_exe = "";
std::map<DWORD, bool> g_watchedProcess;  // process id -> its program file is EXE
std::map<HWND, Seen> g_windows;
DWORD g_start = 0;

bool IsWatchedProcess(DWORD pid) {
  auto found = g_watchedProcess.find(pid);
  if (found != g_watchedProcess.end()) return found->second;
  bool watched = false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process) {
    char path[MAX_PATH * 2] = "";
    DWORD size = sizeof path;
    if (QueryFullProcessImageNameA(process, 0, path, &size)) {
      const char* name = strrchr(path, '\\');
      watched = _stricmp(name ? name + 1 : path, g_exe) == 0;
    }
    CloseHandle(process);
  }
  g_watchedProcess[pid] = watched;
  return watched;
}

DWORD Now() {
  return GetTickCount() - g_start;
}

// One time for every line of a pass: the order of windows within a pass is the
// enumeration's, not the order in which they changed.
DWORD g_passTime;

std::string Handle(HWND window) {
  char text[32];
  snprintf(text, sizeof text, "%llx",
           static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  return text;
}

BOOL CALLBACK LookAt(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!IsWatchedProcess(pid)) return TRUE;
  char cls[256] = "", title[1024] = "";
  GetClassNameA(window, cls, sizeof cls);
  GetWindowTextA(window, title, sizeof title);
  for (char* p = title; *p; ++p)
    if (*p == '\t' || *p == '\r' || *p == '\n') *p = ' ';
  RECT rect = {0, 0, 0, 0};
  GetWindowRect(window, &rect);
  char line[1600];
  snprintf(line, sizeof line, "%s\t%s\t%d\t%ld\t%ld\t%ld\t%ld\t%s", Handle(window).c_str(), cls,
           IsWindowVisible(window) ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom, title);
  Seen& seen = g_windows[window];
  if (seen.line != line) {
    printf("window\t%lu\t%s\n", g_passTime, line);
    seen.line = line;
  }
  seen.present = true;
  return TRUE;
}

void Look() {
  g_passTime = Now();
  for (auto& entry : g_windows) entry.second.present = false;
  EnumWindows(LookAt, 0);
  for (auto it = g_windows.begin(); it != g_windows.end();) {
    if (it->second.present) {
      ++it;
      continue;
    }
    printf("gone\t%lu\t%s\n", g_passTime, Handle(it->first).c_str());
    it = g_windows.erase(it);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: windowprobe EXE LIMIT_MS STOP_FILE\n");
    return 2;
  }
  g_exe = argv[1];
  DWORD limit = strtoul(argv[2], nullptr, 10);
  const char* stop = argv[3];
  g_start = GetTickCount();
  printf("ready\nscreen\t%d\t%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  fflush(stdout);
  HWND foreground = reinterpret_cast<HWND>(-1);
  while (Now() < limit && GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES) {
    Look();
    HWND now = GetForegroundWindow();
    if (now != foreground) {
      DWORD pid = 0;
      if (now) GetWindowThreadProcessId(now, &pid);
      printf("foreground\t%lu\t%s\t%d\n", Now(), Handle(now).c_str(),
             now && IsWatchedProcess(pid) ? 1 : 0);
      foreground = now;
    }
    fflush(stdout);
    Sleep(20);
  }
  return 0;
}
