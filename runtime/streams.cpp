// Java stream redirection. Not in place yet.
#include "runtime/runtime.h"
