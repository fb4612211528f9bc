// The text work of loading the runtime and creating the VM: the library folder
// made current while the runtime loads, the option text with its quoted class
// path, and the option list. Portable (no Windows headers); the hook addresses
// come from the caller.
#pragma once

#include "base/jni_interface.h"

// The addresses registered with the options "vfprintf", "abort" and "exit".
struct VmHooks {
  void* output;
  void* abort;
  void* exit;
};

// The library folder L in kRuntimePathSize bytes: the library path (joined below
// the current directory when relative), '/' made '\', then "\..\..\"; false, with
// the buffer zeroed, when it would not fit.
bool RuntimeLibraryFolder(const char* library, const char* currentDirectory, char* folder);
// JvmOptions, then the quoted class-path option when the class path is not empty
// (heap text; the caller has expanded both). The options are closed against the
// class path: splitting the text gives the options' own arguments (a backslash at
// the end of one escapes nothing after it), then the class path whole.
char* BuildOptionText(const char* options, const char* classPath);
// The hooks "vfprintf", "abort" and "exit", then the split option text (hooks first:
// the runtime takes options in order, and reports a refused option through the
// "vfprintf" hook only when that hook comes before it);
// allocated for the life of the process.
JavaVMOption* BuildVmOptions(const char* text, const VmHooks* hooks, jint* count);
