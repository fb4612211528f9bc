// The bridge through which every Java call of the launcher goes: the exception
// check after each JNI call, launcher texts made Java strings, and one system
// property set. Each takes the calling thread's own environment.
#pragma once

#include "base/jni_interface.h"

// "java/lang/System" and "java/lang/String", one copy for the whole layer.
extern const char kSystemClassName[];
extern const char kStringClassName[];

// True when an exception was pending; it has then been printed on the current
// System.err (with its stack trace) and cleared.
bool CheckJavaException(JNIEnv* env);
// The text converted from the ANSI code page; null after a failure (a pending
// exception has been checked and cleared).
jstring NewJavaString(JNIEnv* env, const char* text);
// The class of that name; null after reporting message 9 with the name.
jclass FindJavaClass(JNIEnv* env, const char* name);
// The (static) method of type; null after reporting message 10 with label.
jmethodID FindJavaMethod(JNIEnv* env, jclass type, bool isStatic, const char* name,
                         const char* signature, const char* label);
// System.setProperty(name, value); reports its own failures (messages 9 to 13).
bool SetJavaProperty(JNIEnv* env, const char* name, const char* value);
