// The splash bitmap's header checked against the bytes of its resource before the
// system loader sees it: the loader reads as many pixel bytes as the header says,
// so a short or damaged resource would be read past its end. The header rules are
// those the generator applies to the BMP file it packs.
#include "console/splash_rules.h"

static uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

static uint16_t Read16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

bool BitmapFitsResource(const uint8_t* bitmap, uint32_t size) {
  if (size < 12) return false;
  uint32_t headerSize = Read32(bitmap);
  int64_t width, height;
  uint32_t planes, bits, compression = 0, colours = 0, imageSize = 0, entrySize = 4;
  if (headerSize == 12) {
    width = Read16(bitmap + 4);
    height = Read16(bitmap + 6);
    planes = Read16(bitmap + 8);
    bits = Read16(bitmap + 10);
    entrySize = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
             headerSize == 124) {
    if (size < headerSize) return false;
    width = static_cast<int32_t>(Read32(bitmap + 4));
    height = static_cast<int32_t>(Read32(bitmap + 8));
    planes = Read16(bitmap + 12);
    bits = Read16(bitmap + 14);
    compression = Read32(bitmap + 16);
    imageSize = Read32(bitmap + 20);
    colours = Read32(bitmap + 32);
  } else {
    return false;
  }
  if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  bool rle = compression == 1 || compression == 2;
  if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
      (compression == 3 && bits != 16 && bits != 32) || (rle && height < 0))
    return false;
  if (bits <= 8 && colours > (1u << bits)) return false;
  if (bits <= 8 && colours == 0) colours = 1u << bits;
  if (colours > 65536) return false;
  uint64_t masks = (compression == 3 && headerSize == 40) ? 12 : 0;
  uint64_t pixelsStart = headerSize + masks + static_cast<uint64_t>(colours) * entrySize;
  if (pixelsStart > size) return false;
  uint64_t room = size - pixelsStart;
  if (rle) return imageSize != 0 && imageSize <= room;
  // Row by row, each row padded to 4 bytes; a row longer than the resource fails
  // before the product could overflow.
  uint64_t row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (row > room) return false;
  uint64_t rows = height < 0 ? static_cast<uint64_t>(-height) : static_cast<uint64_t>(height);
  return row * rows <= room;
}
