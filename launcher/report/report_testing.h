// Test-only control of the reporting state: service mode cannot be left through
// the report interface, so tests that enter it leave it here.
#pragma once

#include <windows.h>

void LeaveServiceModeForTesting();
void SetConsoleOutputForTesting(bool console);
// Whether a console of this many attached processes (0: unknown) is shared with the
// launcher's starter, so that text written to it is seen without a box.
bool ConsoleSeenByStarter(DWORD attachedProcesses);
