// The service's text rules, without the system: the dependency list in the
// service manager's form, the service command line and the registry key paths.
// A text that would not fit its buffer is refused whole, never cut into another.
#pragma once

#include <stddef.h>

// The buffer of the service command line and of each registry key path.
enum { kServiceTextSize = 260 };

// The ';'-separated names as the service manager takes them: the text with every
// ';' made a zero byte, then two zero bytes, so the list ends at the first empty
// name ("A;B;" names A and B). A heap text the caller frees; none for "".
char* BuildDependencyList(const char* dependencies);

enum CommandLineResult {
  kCommandLineBuilt,
  kCommandLineTooLong,  // would not fit the buffer with its terminator
  kCommandLineUnsafe,   // a quoted name or description would not split back unchanged
};

// "\"launcher\" switch", or with the name on the command line
// "\"launcher\" switch \"name\" \"description\" N" (N 0 for demand start, 1 for
// automatic start). The launcher splits its command line with backslash escapes,
// so a quoted value may hold no double quote and may not end in a backslash, also
// not in one followed only by blanks.
// What the service command line names: the launcher, the switch and, when the
// name goes on the command line, name, description and start type.
struct ServiceCommand {
  const char* launcherPath;
  const char* serviceSwitch;
  bool withName;
  const char* name;
  const char* description;
  bool manualStart;
};
CommandLineResult BuildServiceCommandLine(const ServiceCommand& command, char* out, size_t size);

// base, a backslash, name; false when it would not fit size bytes.
bool BuildServiceKeyPath(char* out, size_t size, const char* base, const char* name);
