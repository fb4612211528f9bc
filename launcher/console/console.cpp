// Console management: the platform test, the capture lock (NT), the visible console
// for ShowConsole and, on Windows 9x, the hidden console that takes the runtime's and
// the application's output, with the quit-message hook that releases it.
#include "console/console.h"
#include "console/console_testing.h"

#include <string.h>

#include "base/code_placement.h"
#include "report/report.h"
#include "settings/settings.h"

static bool s_windows9x = false;       // the platform is not of the NT family
static char s_consoleTitle[260] = "";  // "cvc<pid>": the hidden console's title (Windows 9x)
static HHOOK s_quitHook = nullptr;     // quit-message hook (Windows 9x); none otherwise

bool IsWindows9x() {
  return s_windows9x;
}

CORVANE_NOT_IN_LAUNCHER void SetWindows9xForTesting(bool windows9x) {
  s_windows9x = windows9x;
}

void RemoveQuitHook() {
  if (s_quitHook) UnhookWindowsHookEx(s_quitHook);
  s_quitHook = nullptr;
}

static void ReopenStandardStreams() {
  freopen("CONIN$", "r", StandardStream(0));
  freopen("CONOUT$", "a", StandardStream(1));
  freopen("CONOUT$", "a", StandardStream(2));
}

BOOL CALLBACK HideConsoleWindow(HWND window, LPARAM title) {
  char text[1025];
  int length = GetWindowTextA(window, text, sizeof text);
  if (length <= 0 || strcmp(text, reinterpret_cast<const char*>(title)) != 0) return TRUE;
  ShowWindow(window, SW_HIDE);
  ShowWindowAsync(window, SW_HIDE);
  return FALSE;
}

LRESULT CALLBACK QuitHookProcedure(int code, WPARAM removal, LPARAM record) {
  const MSG* message = reinterpret_cast<const MSG*>(record);
  if (code >= 0 && removal == PM_REMOVE && message->message == WM_QUIT) FreeConsole();
  return CallNextHookEx(s_quitHook, code, removal, record);
}

// The hidden console of Windows 9x, made while the desktop is locked against
// drawing so that it never shows; the lock is released on every road out.
static bool MakeHiddenConsole() {
  if (!LockWindowUpdate(GetDesktopWindow())) {
    ReportInternalError("0000022");
    return false;
  }
  AllocConsole();
  FormatText(s_consoleTitle, sizeof s_consoleTitle, "cvc%u",
             static_cast<unsigned>(GetCurrentProcessId()));
  if (!SetConsoleTitleA(s_consoleTitle)) {
    DWORD error = GetLastError();
    LockWindowUpdate(nullptr);
    SetLastError(error);
    ReportInternalError("0000025");
    return false;
  }
  // The console window takes a moment to carry its new title.
  Sleep(50);
  if (EnumWindows(HideConsoleWindow, reinterpret_cast<LPARAM>(s_consoleTitle)) == 1) {
    DWORD error = GetLastError();
    LockWindowUpdate(nullptr);
    SetLastError(error);
    ReportInternalError("0000026");
    return false;
  }
  LockWindowUpdate(nullptr);
  ReopenStandardStreams();
  return true;
}

bool PrepareConsole() {
  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
      ReportInternalError("0000040");
      return false;
    }
  }
  s_windows9x = version.dwPlatformId != VER_PLATFORM_WIN32_NT;
  if (!s_windows9x) PrepareCaptureLock();
  bool redirected = SettingNumber(StdOutRedirect) != 0 || SettingNumber(StdErrRedirect) != 0;
  // A console launcher has the console it was started from (or one of its own).
  if (ShowConsole() && !redirected && !ConsoleOutput()) {
    AllocConsole();
    ReopenStandardStreams();
  }
  if (s_windows9x && (redirected || InServiceMode()) && !MakeHiddenConsole()) return false;
  if (s_windows9x) s_quitHook = SetWindowsHookExA(WH_GETMESSAGE, QuitHookProcedure, nullptr, 0);
  return true;
}
