// Application start. Not in place yet.
#include "runtime/runtime.h"

bool RunApplication(int, char**, bool) {
  return false;
}
