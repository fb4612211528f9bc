// Formatting into fixed buffers (see format.h). _vsnprintf leaves the buffer
// unterminated when the text fills it, so the last byte is always written here.
#include "base/format.h"

#include <stdio.h>

int FormatTextV(char* buffer, size_t size, const char* format, va_list arguments) {
  if (size == 0) return -1;
#ifdef _WIN32
  int written = _vsnprintf(buffer, size, format, arguments);
#else
  int written = vsnprintf(buffer, size, format, arguments);
#endif
  buffer[size - 1] = '\0';
  if (written < 0 || static_cast<size_t>(written) >= size) return -1;
  return written;
}

int FormatText(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = FormatTextV(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}
