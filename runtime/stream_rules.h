// The text rule of the log files: which prefixes of a log path name folders that
// must exist before the file opens. Portable (no Windows headers); built natively
// for the sanitizer tests and the fuzzer as well as into the launcher.
#pragma once

#include <stddef.h>

// The index of the next '\' after position (start with 0) in path: the end of the
// next folder to make. Index 0 is never one (a leading '\' names the root), and the
// part after the last '\' names the file. 0 when there is none; reads nothing past
// the terminator, also of an empty path.
size_t NextLogFolderEnd(const char* path, size_t position);
