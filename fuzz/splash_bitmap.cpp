// BitmapFitsResource on any bytes, held in a buffer of exactly their size, against a
// model of the packed bitmap the system loader reads: a core (12-byte) or info
// header, its colour masks and table, then the pixel bits (RLE: the image size the
// header gives; else every row padded to 4 bytes), all inside the resource. When it
// fits, every byte the loader would read is read here too, so a rule that lets a
// short resource through shows as a read past the buffer.
#include <string>

#include "console/splash_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

uint32_t Load(const uint8_t* p, int count) {
  uint32_t value = 0;
  for (int k = count - 1; k >= 0; k--) value = value << 8 | p[k];
  return value;
}

// The bytes the loader reads, or 0 when the header is refused.
unsigned __int128 ModelExtent(const uint8_t* p, size_t size) {
  if (size < 12) return 0;
  uint32_t header = Load(p, 4);
  int64_t width, height;
  uint32_t planes, bits, compression = 0, colours = 0, image = 0, entry = 4;
  if (header == 12) {
    width = Load(p + 4, 2), height = Load(p + 6, 2), planes = Load(p + 8, 2),
    bits = Load(p + 10, 2);
    entry = 3;
  } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
    if (size < header) return 0;
    width = static_cast<int32_t>(Load(p + 4, 4)), height = static_cast<int32_t>(Load(p + 8, 4));
    planes = Load(p + 12, 2), bits = Load(p + 14, 2), compression = Load(p + 16, 4);
    image = Load(p + 20, 4), colours = Load(p + 32, 4);
  } else {
    return 0;
  }
  bool bitsKnown = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1 || !bitsKnown) return 0;
  bool rle = compression == 1 || compression == 2;
  bool compressionFits = compression == 0 || (compression == 1 && bits == 8) ||
                         (compression == 2 && bits == 4) ||
                         (compression == 3 && (bits == 16 || bits == 32));
  if (!compressionFits || (rle && height < 0)) return 0;
  if (bits <= 8) {
    if (colours > (1u << bits)) return 0;
    if (colours == 0) colours = 1u << bits;
  }
  if (colours > 65536) return 0;
  unsigned __int128 start = header + (compression == 3 && header == 40 ? 12 : 0) +
                            static_cast<unsigned __int128>(colours) * entry;
  if (rle) return image == 0 ? 0 : start + image;
  unsigned __int128 row = (static_cast<unsigned __int128>(width) * bits + 31) / 32 * 4;
  unsigned __int128 rows = height < 0 ? -height : height;
  return start + row * rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* bitmap = static_cast<uint8_t*>(malloc(size ? size : 1));
  memcpy(bitmap, data, size);
  bool fits = BitmapFitsResource(bitmap, static_cast<uint32_t>(size));
  unsigned __int128 extent = ModelExtent(bitmap, size);
  bool model = extent != 0 && extent <= size;
  FUZZ_CHECK(fits == model, "a resource of %zu bytes: %s, the model says %s (extent %llu)", size,
             fits ? "fits" : "refused", model ? "fits" : "refused",
             static_cast<unsigned long long>(extent > UINT64_MAX ? UINT64_MAX : extent));
  if (fits) {
    volatile uint8_t sum = 0;
    for (size_t k = 0; k < static_cast<size_t>(extent); k++)
      sum = static_cast<uint8_t>(sum + bitmap[k]);
  }
  free(bitmap);
  return 0;
}
