// The launcher's own start-up code, in place of the C run-time's: it cuts the
// program name off the process command line by the launcher's rule and hands the
// rest to WinMain; WinMain's result becomes the exit status (through exit, so the
// C library flushes its streams).
#include <stdlib.h>
#include <windows.h>

#include "base/settings_rules.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

extern "C" void WINAPI LauncherStartup() {
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  const char* commandLine = SkipProgramName(GetCommandLineA());
  exit(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(commandLine), show));
}
