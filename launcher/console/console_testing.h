// Test-only view and control of the console layer's state: the splash window, the
// application window the last window count remembered, a reset between tests (the
// splash runs once per process in the launcher), and the platform family, which
// PrepareConsole otherwise reads from the system once.
#pragma once

#include <windows.h>

HWND SplashWindow();
HWND SplashApplicationWindow();
// Waits for the splash thread to end (bounded by timeoutMs) and forgets it; false
// when it is still running.
bool EndSplashForTesting(DWORD timeoutMs);

void SetWindows9xForTesting(bool windows9x);
