// Layout facts of the JDK's own jni.h (the build machine's, compiled as C); this
// file alone sees the JDK's include folder.
#include <jni.h>

#include "abi_fact.h"

#define FACTS_NAME kJdkFacts
#define FACTS_COUNT kJdkFactCount
#include "facts.inc"
