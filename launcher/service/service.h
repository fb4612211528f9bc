// The Windows service: installation and removal, and the service runtime under
// the service control manager.
#pragma once

#include <windows.h>

// Installation and removal: true when done (each failure has been reported).
// IsServiceInstalled gives 1 when the service exists, 0 when it does not, and -1
// when the service control manager could not be asked (last error set).
bool InstallService(const char* name, const char* description);
bool RemoveService(const char* name);
int IsServiceInstalled(const char* name);
void WINAPI ServiceMain(DWORD argumentCount, LPSTR* arguments);

// The exit and abort hooks' service handshake, registered with the runtime as its
// process-end duty for a service run: in service mode, while the application
// counts as running, signals the service-stop event and waits (no time limit)
// until the service has reported its stopped state, so that the process ends only
// after it. A non-zero status is reported as the service's own exit code, an
// abort as a failed run.
void HandOverServiceStop(int status, bool aborted);
// ServiceMain's last act, after it has reported the stopped state.
void MarkServiceStopped();
// For the launch sequence once the dispatcher has returned: when a hook is ending
// the process, waits for it (never returns), so that the process ends with the
// hook's status and not with the launcher's own 0.
void AwaitProcessEndByHook();
