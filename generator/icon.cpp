// .ico files: a 6-byte header (0, type 1, count), 16-byte directory entries, then
// the images. An image is a PNG file or a DIB whose height counts the colour bits and
// the mask together; the group entry repeats the directory entry with the image's
// resource id in place of its file offset.
#include "generator/icon.h"

#include <string.h>

#include "generator/bytes.h"
#include "generator/failure.h"
#include "generator/platform.h"

static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

static uint32_t Load32BigEndian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

static uint64_t RowBytes(uint64_t width, uint64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

// A DIB image: a header of at least 40 bytes, uncompressed (or bit fields at 16 and
// 32 bits), with room for its colour table, colour bits and mask.
static bool CheckDib(const std::string& bytes, const std::string& path, size_t number,
                     IconImage* image) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 40 || Load32(p) < 40 || Load32(p) > bytes.size())
    return Fail("%s: image %zu is neither a PNG image nor a bitmap (no bitmap header)",
                path.c_str(), number);
  int32_t width = static_cast<int32_t>(Load32(p + 4)), height = static_cast<int32_t>(Load32(p + 8));
  uint16_t planes = Load16(p + 12), bits = Load16(p + 14);
  uint32_t compression = Load32(p + 16), used = Load32(p + 32);
  if (width <= 0 || width > 256 || height <= 0 || height > 512 || height % 2)
    return Fail(
        "%s: image %zu is %d x %d, but an icon's bitmap is at most 256 x 256 with its "
        "mask (twice the height)",
        path.c_str(), number, width, height);
  if (planes != 1 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))))
    return Fail("%s: image %zu has %u plane%s of %u bits (compression %u), which icons cannot hold",
                path.c_str(), number, planes, planes == 1 ? "" : "s", bits, compression);
  uint64_t colours = used ? used : bits <= 8 ? 1u << bits : 0;
  if (colours > 256)
    return Fail("%s: image %zu names %llu colours", path.c_str(), number,
                static_cast<unsigned long long>(colours));
  uint64_t rows = static_cast<uint64_t>(height / 2);
  uint64_t needed = Load32(p) + (compression == 3 && Load32(p) == 40 ? 12 : 0) + 4 * colours +
                    rows * RowBytes(static_cast<uint64_t>(width), bits) +
                    rows * RowBytes(static_cast<uint64_t>(width), 1);
  if (needed > bytes.size())
    return Fail("%s: image %zu is cut off (%zu bytes of the %llu its bitmap needs)", path.c_str(),
                number, bytes.size(), static_cast<unsigned long long>(needed));
  if (image->planes == 0) image->planes = planes;
  if (image->bitCount == 0) image->bitCount = bits;
  return true;
}

bool ParseIconFile(const std::string& bytes, const std::string& path,
                   std::vector<IconImage>* images) {
  images->clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 6 || Load16(p) != 0 || (Load16(p + 2) != 1 && Load16(p + 2) != 2))
    return Fail("%s: not a valid icon file (no icon header)", path.c_str());
  if (Load16(p + 2) == 2) return Fail("%s: a cursor file, not an icon", path.c_str());
  size_t count = Load16(p + 4);
  if (count == 0) return Fail("%s: the icon file holds no images", path.c_str());
  if (bytes.size() < 6 + 16 * count)
    return Fail("%s: the icon file's directory (%zu images) runs past its end", path.c_str(),
                count);
  for (size_t k = 0; k < count; k++) {
    const unsigned char* entry = p + 6 + 16 * k;
    IconImage image;
    image.width = entry[0], image.height = entry[1], image.colorCount = entry[2];
    image.planes = Load16(entry + 4), image.bitCount = Load16(entry + 6);
    uint32_t size = Load32(entry + 8), offset = Load32(entry + 12);
    if (size == 0 || offset < 6 + 16 * count || offset > bytes.size() ||
        size > bytes.size() - offset)
      return Fail("%s: image %zu (%u bytes at offset %u) runs past the end of the file",
                  path.c_str(), k + 1, size, offset);
    image.bytes = bytes.substr(offset, size);
    if (image.bytes.compare(0, 8, kPngSignature, 8) == 0) {
      // A PNG image: its header chunk must follow the signature.
      if (image.bytes.size() < 33 || image.bytes.compare(12, 4, "IHDR") != 0)
        return Fail("%s: image %zu is a PNG image without its header", path.c_str(), k + 1);
      // Windows decodes the image to the size its header gives: one that the
      // directory does not announce is no icon image.
      const unsigned char* header = reinterpret_cast<const unsigned char*>(image.bytes.data()) + 16;
      uint32_t width = Load32BigEndian(header), height = Load32BigEndian(header + 4);
      uint32_t listedWidth = image.width ? image.width : 256u;
      uint32_t listedHeight = image.height ? image.height : 256u;
      if (width != listedWidth || height != listedHeight)
        return Fail(
            "%s: image %zu is a PNG image of %u x %u, but the icon's directory lists it as "
            "%u x %u",
            path.c_str(), k + 1, width, height, listedWidth, listedHeight);
      if (image.planes == 0) image.planes = 1;
      if (image.bitCount == 0) image.bitCount = 32;
    } else if (!CheckDib(image.bytes, path, k + 1, &image)) {
      return false;
    }
    images->push_back(image);
  }
  return true;
}

bool PrepareIcon(const std::string& path, std::vector<IconImage>* images) {
  FileFacts facts;
  if (!StatFile(path, &facts)) return Fail("icon %s: no such file", path.c_str());
  if (!facts.regular) return Fail("icon %s: not a regular file", path.c_str());
  // Icons are small; a larger file is no icon a launcher should carry.
  if (facts.size > (16u << 20))
    return Fail("icon %s: %llu bytes, more than an icon file of 16 MiB", path.c_str(),
                static_cast<unsigned long long>(facts.size));
  FILE* file = OpenForReading(path);
  if (!file) return Fail("icon %s: the file cannot be read", path.c_str());
  std::string bytes;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) return Fail("icon %s: read error", path.c_str());
  return ParseIconFile(bytes, "icon " + path, images);
}

std::vector<ResourceItem> IconResources(const std::vector<IconImage>& images) {
  std::vector<ResourceItem> items;
  std::string group;
  Append16(&group, 0), Append16(&group, 1), Append16(&group, static_cast<uint32_t>(images.size()));
  for (size_t k = 0; k < images.size(); k++) {
    const IconImage& image = images[k];
    uint16_t id = static_cast<uint16_t>(k + 1);
    group += static_cast<char>(image.width), group += static_cast<char>(image.height);
    group += static_cast<char>(image.colorCount), group += '\0';
    Append16(&group, image.planes), Append16(&group, image.bitCount);
    Append32(&group, static_cast<uint32_t>(image.bytes.size()));
    Append16(&group, id);
    items.push_back({{false, kTypeIcon, u""}, {false, id, u""}, 0, 0, {{image.bytes, "", 0, 0}}});
  }
  items.push_back({{false, kTypeGroupIcon, u""}, {false, 1, u""}, 0, 0, {{group, "", 0, 0}}});
  return items;
}
