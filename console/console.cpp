// Console management. So far only the platform test and the capture lock: no
// console is made for ShowConsole yet.
#include "console/console.h"

#include "report/report.h"

ConsoleState g_console;

bool PrepareConsole() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) {
    ReportErrorWithReason("Internal error RC0000040");
    return false;
  }
  g_console.windows9x = version.dwPlatformId != VER_PLATFORM_WIN32_NT;
  if (!g_console.windows9x && !g_console.captureLockReady) {
    InitializeCriticalSection(&g_console.captureLock);
    g_console.captureLockReady = true;
  }
  return true;
}
