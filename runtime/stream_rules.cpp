// The log-path rule (see stream_rules.h).
#include "runtime/stream_rules.h"

size_t NextLogFolderEnd(const char* path, size_t position) {
  // position is 0 or the index of a '\', so path[position] is never past the end.
  if (!path[position]) return 0;
  for (size_t i = position + 1; path[i]; i++) {
    if (path[i] == '\\') return i;
  }
  return 0;
}
