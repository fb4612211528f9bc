// printf-style formatting into a fixed buffer for the launcher's Windows code.
// It uses the system C library's own formatter (msvcrt's _vsnprintf) rather than
// the MinGW replacement, which would add some 20 KiB to every launcher; the result
// is always terminated and cut to the buffer.
#pragma once

#include <stdarg.h>
#include <stddef.h>

int FormatText(char* buffer, size_t size, const char* format, ...);
int FormatTextV(char* buffer, size_t size, const char* format, va_list arguments);
