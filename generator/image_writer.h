// Writing a launcher: the stub's bytes with a complete new resource tree as the last
// section and a correct PE checksum. The output appears only when it is complete.
#pragma once

#include <string>
#include <vector>

#include "generator/checksum_output.h"
#include "generator/pe_image.h"

// Writes the stub with items as its whole resource section to outPath, through a
// temporary file beside it that replaces outPath at the end. The stub and inputs
// (the files that items copy from, as examined) must not change while they are read.
// The largest image a launcher may have: Windows cannot create a process from a
// larger one (a PE32 image of 2000 MiB fails under Wine, 1950 MiB starts; PE32+ of
// 4095 MiB starts), with room left for the process's own memory.
uint64_t LoadableImageSize(bool pe32plus);

// What the new image holds, for the tool's report: its sections and its resources
// in the order of the tree, with their sizes.
struct WrittenResource {
  ResourceKey type, name;
  uint64_t size;
};
struct WrittenImage {
  uint64_t fileSize;
  std::vector<SectionHeader> sections;
  size_t resourceSection;  // index of the new resource section in sections
  std::vector<WrittenResource> resources;
};

// With checkOnly the image is planned (and every limit checked) but nothing is
// written, not even a temporary file. written, when given, describes the image.
// subsystem, when not 0, replaces the stub's (2 GUI, 3 console).
struct WriteOptions {
  bool checkOnly;
  WrittenImage* written;
  uint16_t subsystem;
};
bool WriteLauncher(const PeImage& stub, std::vector<ResourceItem> items,
                   const std::vector<WatchedInput>& inputs, const std::string& outPath,
                   const WriteOptions& options = {});

// The optional header's Subsystem field (the same place in PE32 and PE32+).
const uint32_t kSubsystemOffset = 68;
enum : uint16_t { kSubsystemGui = 2, kSubsystemConsole = 3 };
