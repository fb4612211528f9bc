// The service's text rules: the dependency list, the service command line and the
// registry key paths. Portable; tested natively under the sanitizers.
#include "service/service_rules.h"

#include <string.h>

#include "base/format.h"
#include "base/text.h"

char* BuildDependencyList(const char* dependencies) {
  if (!dependencies || !*dependencies) return nullptr;
  uint32_t length = static_cast<uint32_t>(strlen(dependencies));
  // The copy's own terminator, then the two zero bytes that end the list.
  char* list = static_cast<char*>(AllocateZeroed(length + 3));
  for (uint32_t i = 0; i < length; i++) list[i] = dependencies[i] == ';' ? '\0' : dependencies[i];
  return list;
}

// A value that comes back unchanged from the launcher's own splitting when it is
// written between double quotes. A blank leaves a pending backslash escape in
// force, so a backslash followed only by blanks would escape the closing quote.
static bool SplitsBackUnchanged(const char* value) {
  size_t length = strlen(value);
  while (length && value[length - 1] == ' ') length--;
  return !strchr(value, '"') && (length == 0 || value[length - 1] != '\\');
}

CommandLineResult BuildServiceCommandLine(const ServiceCommand& command, char* out, size_t size) {
  out[0] = '\0';
  int length;
  if (!command.withName) {
    length = FormatText(out, size, "\"%s\" %s", command.launcherPath, command.serviceSwitch);
  } else {
    if (!SplitsBackUnchanged(command.name) || !SplitsBackUnchanged(command.description))
      return kCommandLineUnsafe;
    length = FormatText(out, size, "\"%s\" %s \"%s\" \"%s\" %d", command.launcherPath,
                        command.serviceSwitch, command.name, command.description,
                        command.manualStart ? 0 : 1);
  }
  if (length < 0) {
    out[0] = '\0';
    return kCommandLineTooLong;
  }
  return kCommandLineBuilt;
}

bool BuildServiceKeyPath(char* out, size_t size, const char* base, const char* name) {
  if (FormatText(out, size, "%s\\%s", base, name) >= 0) return true;
  out[0] = '\0';
  return false;
}
