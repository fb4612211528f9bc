// Runtime loading and VM creation. Not in place yet.
#include "console/console.h"
#include "runtime/runtime.h"

bool StartJavaRuntime() {
  if (!PrepareConsole()) return false;
  return FindJavaRuntime();
}
