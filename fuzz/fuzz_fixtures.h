// Small files the fuzz seeds and targets build byte by byte: little-endian fields
// written into a byte string, and the smallest bitmap the generator takes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

inline void Put(std::string* bytes, size_t at, uint64_t value, int count) {
  for (int k = 0; k < count; k++) (*bytes)[at + k] = static_cast<char>(value >> (8 * k));
}

// A 2 x 1 BMP file of 24 bits per pixel.
inline std::string SmallBitmap() {
  std::string bmp(14 + 40 + 8, '\0');
  bmp[0] = 'B', bmp[1] = 'M';
  Put(&bmp, 2, bmp.size(), 4);
  Put(&bmp, 10, 54, 4);
  Put(&bmp, 14, 40, 4);
  Put(&bmp, 18, 2, 4);
  Put(&bmp, 22, 1, 4);
  Put(&bmp, 26, 1, 2);
  Put(&bmp, 28, 24, 2);
  return bmp;
}
