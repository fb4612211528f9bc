// One layout fact of a JNI header (a size, offset, signedness or constant value),
// shared by the two layout translation units and the test that compares them.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AbiFact {
  const char* name;
  long long value;
};

// The JDK's jni.h, compiled as C in jdk_layout.c.
extern const struct AbiFact kJdkFacts[];
extern const size_t kJdkFactCount;
// launcher/base/jni_interface.h, compiled as C++ in our_layout.cpp.
extern const struct AbiFact kOurFacts[];
extern const size_t kOurFactCount;

#ifdef __cplusplus
}
#endif
