// The Windows service: installation and removal, and the service runtime under
// the service control manager.
#pragma once

#include <windows.h>

// State the service runtime shares with the VM's exit and abort hooks.
struct ServiceState {
  HANDLE stopEvent;  // signalled when the service is to report its stop; none outside a service run
  volatile bool applicationRunning;  // the last start or stop result of the application
  volatile bool serviceStopped;      // ServiceMain has reported the stopped state
};

extern ServiceState g_service;

int InstallService(const char* name, const char* description);
int RemoveService(const char* name);
int IsServiceInstalled(const char* name);
void WINAPI ServiceMain(DWORD argumentCount, LPSTR* arguments);
