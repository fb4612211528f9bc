// printf-style formatting into a fixed buffer. The Windows build uses the system C
// library's own formatter (msvcrt's _vsnprintf) rather than the MinGW replacement,
// which would add some 20 KiB to every launcher; the result is always terminated
// and cut to the buffer. CORVANE_PRINTF lets the compiler check every call site
// against the formatter that really runs.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef _WIN32
#define CORVANE_PRINTF(formatIndex, firstArgument) \
  __attribute__((__format__(ms_printf, formatIndex, firstArgument)))
#else
#define CORVANE_PRINTF(formatIndex, firstArgument) \
  __attribute__((__format__(printf, formatIndex, firstArgument)))
#endif

// Both return the length written, or -1 when the text was cut to the buffer.
int FormatText(char* buffer, size_t size, const char* format, ...) CORVANE_PRINTF(3, 4);
int FormatTextV(char* buffer, size_t size, const char* format, va_list arguments)
    CORVANE_PRINTF(3, 0);
