// Application end and runtime teardown. Not in place yet.
#include <stdlib.h>

#include "runtime/runtime.h"

void ShutdownRuntime() {}
bool StopApplication() {
  return false;
}
void JNICALL ExitHook(jint status) {
  exit(status);
}
void JNICALL AbortHook() {
  abort();
}
