// Java stream redirection. Only the call is in place so far: System.out and
// System.err stay where the runtime put them.
#include "runtime/runtime.h"

bool PrepareJavaStreams(JNIEnv*) {
  return true;
}
