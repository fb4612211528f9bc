// Splash screen: bitmap 1 of the launcher in a borderless "STATIC" window, centred,
// on a thread of its own, until a time-out or until the process shows another
// visible window. The launch sequence waits on the "window exists" event and the
// thread's own handle together, so it goes on without a splash when the thread
// ends (or never starts) without a window, instead of waiting for ever. A bitmap
// resource that does not hold what its header promises counts as missing.
#include <string.h>

#include "base/code_placement.h"
#include "console/console.h"
#include "console/console_testing.h"
#include "console/splash_rules.h"
#include "report/report.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

static const UINT_PTR kTimeoutTimer = 1;      // SplashTimeout elapsed
static const UINT_PTR kWindowCountTimer = 2;  // look for the application's window
static const UINT kWindowCountPeriod = 500;   // ms between two window counts

static HANDLE s_splashThread = nullptr;   // the splash thread; none when it was never started
static HANDLE s_windowCreated = nullptr;  // set by the splash thread once its window exists
static HWND s_splashWindow = nullptr;     // the splash window; none until it exists
static WNDPROC s_staticProcedure =
    nullptr;                      // the "STATIC" class's procedure, replaced for the splash
static int s_visibleWindows = 0;  // visible top-level windows of this process at the last count
// The lowest visible top-level window of this process, other than the splash and
// the details dialog, that a count found; never cleared.
static HWND s_applicationWindow = nullptr;

HWND SplashWindow() {
  return s_splashWindow;
}

HWND SplashApplicationWindow() {
  return s_applicationWindow;
}

static BOOL CALLBACK CountProcessWindows(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != static_cast<DWORD>(processId)) return TRUE;
  if (IsWindowVisible(window) == 1) {
    s_visibleWindows++;
    if (window != s_splashWindow && window != DetailsDialogWindow()) s_applicationWindow = window;
  }
  return TRUE;
}

// Ends the splash for the timer that fired and hands the foreground on: to the
// application's window, then to an open details dialog so that it ends in front.
static void CloseSplash(HWND splash, UINT_PTR timer) {
  KillTimer(splash, timer);
  ShowWindow(splash, SW_HIDE);
  PostMessageA(splash, WM_QUIT, 0, 0);
  LockWindowUpdate(GetDesktopWindow());
  if (s_applicationWindow) SetForegroundWindow(s_applicationWindow);
  HWND dialog = DetailsDialogWindow();
  if (dialog) SetForegroundWindow(dialog);
  LockWindowUpdate(nullptr);
}

static LRESULT CALLBACK SplashWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      // The splash takes mouse input itself instead of letting it fall through.
      return HTCLIENT;
    case WM_TIMER:
      if (wParam == kTimeoutTimer) {
        CloseSplash(window, kTimeoutTimer);
      } else if (wParam == kWindowCountTimer) {
        s_visibleWindows = 0;
        EnumWindows(CountProcessWindows, static_cast<LPARAM>(GetCurrentProcessId()));
        if (s_visibleWindows >= 2) CloseSplash(window, kWindowCountTimer);
      }
      break;
    case WM_CLOSE:
      PostQuitMessage(0);
      break;
  }
  return CallWindowProcA(s_staticProcedure, window, message, wParam, lParam);
}

// The splash text is only the window's title, never drawn. The generator stores an
// empty value as CORVANE_EMPTY_SETTING, which the message loader leaves as it is.
static const char* SplashTitle() {
  const char* text = SettingText(SplashText);
  return strcmp(text, CORVANE_EMPTY_SETTING) == 0 ? "" : text;
}

static void PlaceBitmap(HWND window, HBITMAP bitmap) {
  SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  RECT rect;
  GetWindowRect(window, &rect);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
}

// Bitmap 1 of the module, or none when it is missing or damaged: the system's
// loader reads as many bytes as the header says, whatever the resource's size.
static HBITMAP LoadSplashBitmap(HINSTANCE module) {
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(2));
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes ||
      !BitmapFitsResource(static_cast<const uint8_t*>(bytes), SizeofResource(module, resource)))
    return nullptr;
  return LoadBitmapA(module, MAKEINTRESOURCEA(1));
}

static DWORD WINAPI SplashThread(LPVOID) {
  HINSTANCE module = LauncherInstance();
  HWND window = CreateWindowExA(0, "STATIC", SplashTitle(), WS_POPUP | SS_BITMAP, 0, 0, 0, 0,
                                nullptr, nullptr, module, nullptr);
  // Without a window the thread ends, which ends the launch sequence's wait too.
  if (!window) return 0;
  s_splashWindow = window;
  s_staticProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SplashWindowProcedure));
  SetEvent(s_windowCreated);

  HBITMAP bitmap = LoadSplashBitmap(module);
  if (bitmap) PlaceBitmap(window, bitmap);
  if (SettingFlag(SplashWaitForWindow))
    SetTimer(window, kWindowCountTimer, kWindowCountPeriod, nullptr);
  int timeout = SettingNumber(SplashTimeout);
  if (timeout != 0) SetTimer(window, kTimeoutTimer, static_cast<UINT>(timeout) * 1000u, nullptr);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

// Without the event the wait could not tell that the window exists, and without
// the thread there is nothing to wait for: either way the launch goes on without
// a splash. The splash is no part of the application, so neither is reported.
void StartSplashScreen() {
  s_windowCreated = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!s_windowCreated) return;
  s_splashThread = CreateThread(nullptr, 0, SplashThread, nullptr, 0, nullptr);
}

void WaitForSplashWindow() {
  if (!s_splashThread || !s_windowCreated) return;
  HANDLE waited[2] = {s_windowCreated, s_splashThread};
  WaitForMultipleObjects(2, waited, FALSE, INFINITE);
}

CORVANE_NOT_IN_LAUNCHER bool EndSplashForTesting(DWORD timeoutMs) {
  if (s_splashThread) {
    if (WaitForSingleObject(s_splashThread, timeoutMs) != WAIT_OBJECT_0) return false;
    CloseHandle(s_splashThread);
  }
  if (s_windowCreated) CloseHandle(s_windowCreated);
  s_splashThread = s_windowCreated = nullptr;
  s_splashWindow = s_applicationWindow = nullptr;
  s_visibleWindows = 0;
  return true;
}
