// The Windows service: installation and removal, and the service runtime under
// the service control manager.
#pragma once

#include <windows.h>

int InstallService(const char* name, const char* description);
int RemoveService(const char* name);
int IsServiceInstalled(const char* name);
void WINAPI ServiceMain(DWORD argumentCount, LPSTR* arguments);
