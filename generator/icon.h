// An application's icon from a .ico file: every image of the file becomes an icon
// resource (type 3, ids from 1) and one icon group (type 14, id 1) lists them, as the
// resource compiler writes an ICON statement. Parsing is portable and checks each
// image against the file before anything is written.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "generator/pe_image.h"

enum : uint16_t { kTypeIcon = 3, kTypeGroupIcon = 14 };

struct IconImage {
  uint8_t width, height;  // as the directory gives them; 0 stands for 256
  uint8_t colorCount;
  uint16_t planes, bitCount;
  std::string bytes;  // a DIB (header, colours, mask) or a PNG file
};

// The images of a .ico file's bytes; false (reported, naming path) when the file
// is no icon or an image does not fit it. Zero planes or bit counts in the
// directory are filled in from the image, which is what Windows picks an image by.
bool ParseIconFile(const std::string& bytes, const std::string& path,
                   std::vector<IconImage>* images);
bool PrepareIcon(const std::string& path, std::vector<IconImage>* images);
// The icon resources and the group that lists them.
std::vector<ResourceItem> IconResources(const std::vector<IconImage>& images);
