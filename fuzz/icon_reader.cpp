// The generator's icon reader on any file: ParseIconFile, then the resources made
// from what it accepts against a model of the file's directory. Each accepted image
// is the file's bytes at the entry's offset, and the group entry repeats the
// directory entry (width and height in their places, planes and bit count as filled
// in, the image's size) with the icon's resource id; the icons are ids 1 to n.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_generator.h"
#include "generator/icon.h"

namespace {

uint32_t Load(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int k = count - 1; k >= 0; k--)
    value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietGenerator();
  std::string file(reinterpret_cast<const char*>(data), size);
  std::vector<IconImage> images;
  if (!ParseIconFile(file, "fuzz.ico", &images)) {
    FUZZ_CHECK(g_generator.failureStatus != 0, "a refused icon file was not reported");
    return 0;
  }
  FUZZ_CHECK(
      size >= 6 && Load(file, 2, 2) == 1 && images.size() == Load(file, 4, 2) && !images.empty(),
      "%zu images accepted from a directory of %u", images.size(),
      size >= 6 ? Load(file, 4, 2) : 0);
  for (size_t k = 0; k < images.size(); k++) {
    size_t entry = 6 + 16 * k;
    uint32_t length = Load(file, entry + 8, 4), offset = Load(file, entry + 12, 4);
    FUZZ_CHECK(
        offset <= size && length <= size - offset && images[k].bytes == file.substr(offset, length),
        "image %zu is not the file's %u bytes at %u", k + 1, length, offset);
    FUZZ_CHECK(images[k].width == static_cast<uint8_t>(file[entry]) &&
                   images[k].height == static_cast<uint8_t>(file[entry + 1]),
               "image %zu is %u x %u, the directory says %u x %u", k + 1, images[k].width,
               images[k].height, static_cast<uint8_t>(file[entry]),
               static_cast<uint8_t>(file[entry + 1]));
  }

  std::vector<ResourceItem> items = IconResources(images);
  FUZZ_CHECK(items.size() == images.size() + 1, "%zu resources for %zu images", items.size(),
             images.size());
  const ResourceItem& group = items.back();
  FUZZ_CHECK(!group.type.named && group.type.id == kTypeGroupIcon && group.name.id == 1 &&
                 group.data.size() == 1,
             "the last resource is no icon group 1");
  const std::string& bytes = group.data[0].bytes;
  FUZZ_CHECK(bytes.size() == 6 + 14 * images.size() && Load(bytes, 0, 2) == 0 &&
                 Load(bytes, 2, 2) == 1 && Load(bytes, 4, 2) == images.size(),
             "the group's header or size is wrong (%zu bytes)", bytes.size());
  for (size_t k = 0; k < images.size(); k++) {
    const IconImage& image = images[k];
    size_t at = 6 + 14 * k, entry = 6 + 16 * k;
    FUZZ_CHECK(static_cast<uint8_t>(bytes[at]) == static_cast<uint8_t>(file[entry]) &&
                   static_cast<uint8_t>(bytes[at + 1]) == static_cast<uint8_t>(file[entry + 1]) &&
                   static_cast<uint8_t>(bytes[at + 2]) == static_cast<uint8_t>(file[entry + 2]),
               "group entry %zu: width, height or colours differ from the directory", k + 1);
    FUZZ_CHECK(Load(bytes, at + 4, 2) == image.planes && Load(bytes, at + 6, 2) == image.bitCount &&
                   Load(bytes, at + 8, 4) == image.bytes.size() && Load(bytes, at + 12, 2) == k + 1,
               "group entry %zu: planes, bits, size or id wrong", k + 1);
    const ResourceItem& icon = items[k];
    FUZZ_CHECK(!icon.type.named && icon.type.id == kTypeIcon && icon.name.id == k + 1 &&
                   icon.data.size() == 1 && icon.data[0].bytes == image.bytes,
               "icon resource %zu is not the image", k + 1);
  }
  return 0;
}
