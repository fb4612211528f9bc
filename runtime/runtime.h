// The Java runtime: discovery of jvm.dll, loading it and creating the VM, running
// the application's main, redirecting the Java streams, and the application's end.
#pragma once

#include <windows.h>

#include "runtime/jni_interface.h"

struct RuntimeState {
  char runtimeHome[260];   // JavaHome of the selected (or last passing) registry runtime
  HMODULE module;          // the loaded runtime library
  void* createJavaVM;      // JNI_CreateJavaVM
  void* getDefaultArgs;    // JNI_GetDefaultJavaVMInitArgs: resolved and required, never called
  JavaVM* vm;              // the VM, once created
  JNIEnv* env;             // the creating thread's environment
};

extern RuntimeState g_runtime;

bool FindJavaRuntime();
bool StartJavaRuntime();
bool RunApplication(int argumentCount, char** arguments, bool attachThread);
void ShutdownRuntime();
bool StopApplication();

// VM hooks, registered as the options "vfprintf", "exit" and "abort".
void JNICALL ExitHook(jint status);
void JNICALL AbortHook();
