// The rules of variable expansion without the system: %NAME% references replaced
// by values that a small table of functions supplies, the memory share rule, and
// the narrower %APPNAME% replacement of the settings-file name. Portable; built
// natively for the sanitizer tests as well as into the launcher.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Where the values come from. Each value function writes a terminated text into
// buffer (size bytes) and returns false when the value cannot be obtained.
struct ExpansionSources {
  const char* (*runtimeHome)();  // JAVA_HOME; none or "" before discovery
  bool (*launcherFolder)(char* buffer, size_t size);
  bool (*date)(char* buffer, size_t size);
  bool (*time)(char* buffer, size_t size);
  // The available (or total) physical memory in bytes; false when unknown.
  bool (*memory)(bool available, uint64_t* bytes);
  const char* (*environment)(const char* name);  // none when not set
  // The memory variables count 1 GiB above 2 GiB: what a 32-bit process's VM can
  // reserve. A 64-bit launcher counts the whole amount.
  bool memoryHeld;
};

// The size of the buffer the value functions write into (paths and pictures).
enum { kExpansionValueSize = 260 };

// Returns a new heap text; the input is not changed. Inserted values are not
// scanned again.
char* ExpandVariablesWith(const char* text, const ExpansionSources* sources);
// The memory variables' value in MiB: the share given by percentText (1 to 100,
// else 100) of bytes, limited to 1 GiB above 2 GiB when held, at least 64 and at
// most the largest int.
int MemoryShareMiB(uint64_t bytes, const char* percentText, bool held);
// text with every %APPNAME% (any case) replaced by launcherName; other names and
// an unclosed '%' are dropped. Heap text.
char* ReplaceAppName(const char* text, const char* launcherName);
