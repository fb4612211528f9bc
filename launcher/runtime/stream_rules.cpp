// The text rules of the Java streams (see stream_rules.h). Java knows each ANSI code
// page as "windows-<n>" (canonical or an alias) and the OEM ones as "cp<n>"; "cp932"
// and the like are not names it has.
#include "runtime/stream_rules.h"

#include "base/format.h"

size_t NextLogFolderEnd(const char* path, size_t position) {
  // position is 0 or the index of a '\', so path[position] is never past the end.
  if (!path[position]) return 0;
  for (size_t i = position + 1; path[i]; i++) {
    if (path[i] == '\\') return i;
  }
  return 0;
}

static bool IsAnsiCodePage(uint32_t codePage) {
  switch (codePage) {
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
      return true;
    default:
      return codePage >= 1250 && codePage <= 1258;
  }
}

void JavaCharsetName(uint32_t codePage, char* name) {
  if (codePage == 65001)
    FormatText(name, 16, "UTF-8");
  else
    FormatText(name, 16, IsAnsiCodePage(codePage) ? "windows-%u" : "cp%u",
               static_cast<unsigned>(codePage));
}
