// Test-only control of the service state that ServiceMain creates: its events and
// the application-running flag, for tests of the hooks' handshake and of
// ServiceMain. The release puts every piece of the state back as at start.
#pragma once

#include <windows.h>

void PrepareServiceStateForTesting(bool applicationRunning);
// The application-running flag, as the start worker sets it.
void SetApplicationRunningForTesting(bool running);
// The stop worker's procedure on the calling thread (the application counts as started).
void RunServiceStopWorkerForTesting();
HANDLE ServiceStopEventForTesting();
bool ServiceHasStoppedForTesting();
void ReleaseServiceStateForTesting();
