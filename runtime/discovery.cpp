// Runtime discovery. Not in place yet: no runtime is ever found.
#include "runtime/runtime.h"

RuntimeState g_runtime;

bool FindJavaRuntime() { return false; }
