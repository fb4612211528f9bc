// JNI declarations of the launcher (placeholder until the full tables are written).
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define JNICALL __stdcall
#else
#define JNICALL
#endif

typedef int32_t jint;
struct JavaVM;
struct JNIEnv;
