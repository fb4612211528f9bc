// The service runtime under the service control manager. Not in place yet:
// ServiceMain returns at once.
#include "service/service.h"

void WINAPI ServiceMain(DWORD, LPSTR*) {}
