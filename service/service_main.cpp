// The service runtime under the service control manager. Not in place yet:
// ServiceMain returns at once.
#include "service/service.h"

ServiceState g_service;

void WINAPI ServiceMain(DWORD, LPSTR*) {}
