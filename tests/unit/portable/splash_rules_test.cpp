// The splash bitmap checked against its resource's bytes: sound packed bitmaps of
// every header kind pass, and every header that promises more than the resource
// holds is refused. Each resource sits in an allocation of exactly its size, so a
// read past it shows under AddressSanitizer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "console/splash_rules.h"
#include "exact_copy.h"

namespace {

void Put16(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 2; i++) bytes->push_back(static_cast<char>(value >> (8 * i)));
}

void Put32(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes->push_back(static_cast<char>(value >> (8 * i)));
}

struct Header {
  uint32_t size;  // 12, 40, 52, 56, 108, 124 or another
  int32_t width, height;
  uint32_t planes, bits, compression, imageSize, colours;
};

// The header, then extra bytes of masks, colour table and pixels (zeros).
std::string Bitmap(const Header& h, uint64_t extra) {
  std::string bytes;
  Put32(&bytes, h.size);
  if (h.size == 12) {
    Put16(&bytes, static_cast<uint32_t>(h.width));
    Put16(&bytes, static_cast<uint32_t>(h.height));
    Put16(&bytes, h.planes);
    Put16(&bytes, h.bits);
  } else {
    Put32(&bytes, static_cast<uint32_t>(h.width));
    Put32(&bytes, static_cast<uint32_t>(h.height));
    Put16(&bytes, h.planes);
    Put16(&bytes, h.bits);
    Put32(&bytes, h.compression);
    Put32(&bytes, h.imageSize);
    Put32(&bytes, 2835);
    Put32(&bytes, 2835);
    Put32(&bytes, h.colours);
    Put32(&bytes, 0);
    if (h.size > bytes.size()) bytes.resize(h.size, '\0');
  }
  bytes.resize(bytes.size() + extra, '\0');
  return bytes;
}

// 301 x 157 at 24 bits: rows of 904 bytes (903 padded to 4).
const Header k24 = {40, 301, 157, 1, 24, 0, 0, 0};
const uint64_t k24Pixels = 904ull * 157;

TEST(SplashBitmap, SoundBitmapsOfEveryHeaderKindFit) {
  static const struct {
    const char* name;
    Header header;
    uint64_t extra;
  } kCases[] = {
      {"24 bits, bottom-up", k24, k24Pixels},
      {"24 bits, top-down", {40, 301, -157, 1, 24, 0, 0, 0}, k24Pixels},
      {"24 bits with bytes to spare", k24, k24Pixels + 7},
      {"8 bits, full colour table", {40, 5, 3, 1, 8, 0, 0, 0}, 256 * 4 + 8 * 3},
      {"8 bits, 2 colours used", {40, 5, 3, 1, 8, 0, 0, 2}, 2 * 4 + 8 * 3},
      {"1 bit, 33 wide: rows of 8 bytes", {40, 33, 2, 1, 1, 0, 0, 0}, 2 * 4 + 8 * 2},
      {"4 bits, run-length coded", {40, 16, 16, 1, 4, 2, 10, 0}, 16 * 4 + 10},
      {"8 bits, run-length coded", {40, 16, 16, 1, 8, 1, 10, 0}, 256 * 4 + 10},
      {"16 bits with colour masks after the header", {40, 2, 2, 1, 16, 3, 0, 0}, 12 + 4 * 2},
      {"32 bits, masks in a version 4 header", {108, 2, 2, 1, 32, 3, 0, 0}, 8 * 2},
      {"32 bits, version 5 header", {124, 2, 2, 1, 32, 0, 0, 0}, 8 * 2},
      {"52-byte header", {52, 1, 1, 1, 32, 0, 0, 0}, 4},
      {"56-byte header", {56, 1, 1, 1, 32, 0, 0, 0}, 4},
      {"core header, 8 bits", {12, 4, 2, 1, 8, 0, 0, 0}, 256 * 3 + 4 * 2},
      {"core header, 24 bits", {12, 3, 1, 1, 24, 0, 0, 0}, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Resource bitmap(Bitmap(c.header, c.extra));
    EXPECT_TRUE(BitmapFitsResource(bitmap.data, bitmap.size)) << "size " << bitmap.size;
  }
}

TEST(SplashBitmap, HeadersThatPromiseMoreThanTheResourceHoldsAreRefused) {
  std::string sound = Bitmap(k24, k24Pixels);
  std::string random(sound.size(), '\0');
  uint32_t seed = 17;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  random.replace(0, 4, std::string("\x93\x1f\xc2\x05", 4));  // no header size that exists
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"shorter than any header", sound.substr(0, 11)},
      {"header cut after 20 bytes", sound.substr(0, 20)},
      {"version 5 header cut short", Bitmap({124, 1, 1, 1, 32, 0, 0, 0}, 0).substr(0, 100)},
      {"random bytes", random},
      {"pixels cut by one byte", sound.substr(0, sound.size() - 1)},
      {"pixels cut by half", sound.substr(0, sound.size() / 2)},
      {"header alone", sound.substr(0, 40)},
      {"30000 x 30000 at 32 bits, no pixels", Bitmap({40, 30000, 30000, 1, 32, 0, 0, 0}, 0)},
      {"30000 x -30000 at 32 bits, no pixels", Bitmap({40, 30000, -30000, 1, 32, 0, 0, 0}, 0)},
      {"widest row at 32 bits", Bitmap({40, INT32_MAX, 1, 1, 32, 0, 0, 0}, 64)},
      {"row fits, rows overflow", Bitmap({40, 1, INT32_MAX, 1, 32, 0, 0, 0}, 64)},
      {"most negative height", Bitmap({40, 1, INT32_MIN, 1, 32, 0, 0, 0}, 64)},
      {"zero width", Bitmap({40, 0, 1, 1, 32, 0, 0, 0}, 64)},
      {"negative width", Bitmap({40, -1, 1, 1, 32, 0, 0, 0}, 64)},
      {"zero height", Bitmap({40, 1, 0, 1, 32, 0, 0, 0}, 64)},
      {"two planes", Bitmap({40, 1, 1, 2, 32, 0, 0, 0}, 64)},
      {"7 bits per pixel", Bitmap({40, 1, 1, 1, 7, 0, 0, 0}, 64)},
      {"65535 bits per pixel", Bitmap({40, 1, 1, 1, 65535, 0, 0, 0}, 64)},
      {"colour table of 2^30 entries", Bitmap({40, 16, 16, 1, 8, 0, 0, 0x40000000}, 1024 + 256)},
      {"colour table past the end", Bitmap({40, 1, 1, 1, 8, 0, 0, 0}, 255 * 4)},
      {"colour table too large for 24 bits", Bitmap({40, 1, 1, 1, 24, 0, 0, 70000}, 64)},
      {"masks missing", Bitmap({40, 2, 2, 1, 16, 3, 0, 0}, 8)},
      {"run-length coded without its size", Bitmap({40, 16, 16, 1, 4, 2, 0, 0}, 64 + 10)},
      {"run-length data past the end", Bitmap({40, 16, 16, 1, 4, 2, 11, 0}, 64 + 10)},
      {"run-length coded top-down", Bitmap({40, 16, -16, 1, 4, 2, 10, 0}, 64 + 10)},
      {"run-length 4 on 8 bits", Bitmap({40, 16, 16, 1, 8, 2, 10, 0}, 1024 + 10)},
      {"JPEG compression", Bitmap({40, 1, 1, 1, 24, 4, 4, 0}, 64)},
      {"unknown header size", Bitmap({64, 1, 1, 1, 32, 0, 0, 0}, 64)},
      {"core header, pixels cut", Bitmap({12, 3, 1, 1, 24, 0, 0, 0}, 11)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Resource bitmap(c.bytes);
    EXPECT_FALSE(BitmapFitsResource(bitmap.data, bitmap.size)) << "size " << bitmap.size;
  }
}

}  // namespace
