// What the fuzz targets share: a check that ends the run with a message (libFuzzer
// and the replay tests both see the abort as a finding), the input as a text cut at
// its first zero byte, the way the rules under test receive their texts, and a
// reader that takes the input byte by byte as a script of operations.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// Run by a failing check before the abort, which skips the exit handlers: the
// scratch files of fuzz_files.h are removed there.
inline void (*g_fuzzCleanup)() = nullptr;

#define FUZZ_CHECK(condition, ...)                                                    \
  do {                                                                                \
    if (!(condition)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
      fprintf(stderr, __VA_ARGS__);                                                   \
      fputc('\n', stderr);                                                            \
      if (g_fuzzCleanup) g_fuzzCleanup();                                             \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

inline std::string InputText(const uint8_t* data, size_t size) {
  const void* zero = memchr(data, 0, size);
  size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  return std::string(reinterpret_cast<const char*>(data), length);
}

// A heap copy of exactly length + 1 bytes, so that a read past the terminator is seen.
inline char* ExactCopy(const std::string& text) {
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Quoted for a failure message, with every byte outside the printable range in hex.
inline std::string Shown(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out + "\"";
}

// The input read from the front; past its end every byte reads 0.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

inline uint32_t Next(Reader* in) {
  return in->at < in->size ? in->data[in->at++] : 0;
}

// The next count bytes (fewer at the end of the input).
inline std::string Bytes(Reader* in, size_t count) {
  if (count > in->size - in->at) count = in->size - in->at;
  std::string bytes(reinterpret_cast<const char*>(in->data + in->at), count);
  in->at += count;
  return bytes;
}
