// Writing a launcher. When the stub's last section already is a resource section
// (a generated launcher used as the stub) it is replaced instead of adding one more;
// an older ".rsrc" is renamed so that tools which find resources by section name read
// the new tree. A certificate table is dropped: its signature cannot match the image.
#include "generator/image_writer.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "generator/bytes.h"
#include "generator/checksum_output.h"
#include "generator/failure.h"
#include "generator/platform.h"
#include "generator/resource_tree.h"

static uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

static uint64_t SectionEnd(const SectionHeader& s) {
  return s.virtualAddress + uint64_t{std::max(s.virtualSize, s.rawSize)};
}

// Where everything goes in the new image.
struct ImageLayout {
  int replaced;         // the stub's resource section that the new one replaces, or -1
  size_t index;         // the new section's header
  uint32_t sectionRva;  // the new section's address and file offset
  uint32_t rawPointer;
  uint32_t rawSize;
  uint64_t copyEnd;  // the stub's bytes up to here are copied as they are
  ResourceTreeLayout tree;
  std::vector<Piece> overlay;  // the stub's data after its sections, less a certificate
  uint64_t overlayAt;
  bool dropCertificate;
  uint32_t certificateSize;
  uint64_t certificateEnd;
};

// The stub's last section when it is its resource section and holds nothing else.
static bool ReplaceableSection(const PeImage& stub, int* replaced) {
  const std::vector<SectionHeader>& sections = stub.sections;
  uint64_t imageEnd = 0;
  for (const SectionHeader& s : sections) imageEnd = std::max(imageEnd, SectionEnd(s));
  *replaced = -1;
  for (size_t k = 0; k < sections.size(); k++) {
    const SectionHeader& s = sections[k];
    bool last = SectionEnd(s) == imageEnd &&
                (s.rawSize == 0 || s.rawPointer + uint64_t{s.rawSize} == stub.rawEnd);
    if (stub.resourceRva != 0 && s.virtualAddress == stub.resourceRva && last &&
        memcmp(s.name, ".rsrc\0\0", 8) == 0)
      *replaced = static_cast<int>(k);
  }
  if (*replaced < 0) return true;
  const SectionHeader& s = sections[*replaced];
  // The file is cut where the replaced section starts: no other section's file
  // data may reach past that point.
  for (size_t k = 0; k < sections.size(); k++)
    if (static_cast<int>(k) != *replaced && s.rawSize && sections[k].rawSize &&
        sections[k].rawPointer + uint64_t{sections[k].rawSize} > s.rawPointer) {
      *replaced = -1;
      return true;
    }
  for (uint32_t d = 0; d < stub.dataDirectoryCount; d++) {
    uint32_t rva, size;
    if (d == 2 || d == 4) continue;  // resources; the certificate table holds a file offset
    if (!DataDirectory(stub, d, &rva, &size)) return false;
    if (size && rva >= s.virtualAddress &&
        rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize))
      *replaced = -1;
  }
  return true;
}

// One more section after all others: its header needs an unused slot in the headers.
static bool PlaceAddedSection(const PeImage& stub, ImageLayout* layout) {
  size_t count = stub.sections.size();
  // The headers are mapped from RVA 0: a stub whose sections all lie at 0 and are
  // empty must not get its resource section there.
  uint64_t imageEnd = stub.sizeOfHeaders, firstRaw = stub.fileSize;
  for (const SectionHeader& s : stub.sections) {
    imageEnd = std::max(imageEnd, SectionEnd(s));
    if (s.rawSize) firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
  }
  uint64_t headerEnd = stub.sectionTableOffset + 40ull * (count + 1);
  bool room = headerEnd <= stub.sizeOfHeaders && headerEnd <= firstRaw;
  if (room) {
    unsigned char slot[40];
    if (!ReadAt(stub, stub.sectionTableOffset + 40ull * count, slot, 40)) return false;
    for (unsigned char c : slot) room = room && c == 0;
  }
  if (!room)
    return Fail("%s: the headers have no room for one more section header", stub.path.c_str());
  layout->index = count;
  layout->sectionRva = static_cast<uint32_t>(
      std::min<uint64_t>(AlignUp(imageEnd, stub.sectionAlignment), 0xFFFFFFFFull));
  layout->copyEnd = stub.rawEnd;
  if (AlignUp(stub.rawEnd, stub.fileAlignment) > 0xFFFFFFFFull)
    return Fail("%s: the image is too large for one more section", stub.path.c_str());
  layout->rawPointer = static_cast<uint32_t>(AlignUp(stub.rawEnd, stub.fileAlignment));
  return true;
}

// Where the new section goes: in place of a last resource section, or after all.
static bool PlaceSection(const PeImage& stub, ImageLayout* layout) {
  if (!ReplaceableSection(stub, &layout->replaced)) return false;
  if (layout->replaced < 0) return PlaceAddedSection(stub, layout);
  const SectionHeader& old = stub.sections[layout->replaced];
  layout->index = static_cast<size_t>(layout->replaced);
  layout->sectionRva = old.virtualAddress;
  layout->rawPointer = old.rawPointer;
  layout->copyEnd = old.rawSize ? old.rawPointer : stub.rawEnd;
  if (old.rawSize == 0)
    layout->rawPointer = static_cast<uint32_t>(AlignUp(stub.rawEnd, stub.fileAlignment));
  return true;
}

// The image size is checked before anything is written.
static uint64_t SizeOfImage(const PeImage& stub, const ImageLayout& layout) {
  uint64_t size = AlignUp(layout.sectionRva + layout.tree.size, stub.sectionAlignment);
  for (size_t k = 0; k < stub.sections.size(); k++)
    if (k != layout.index)
      size = std::max(size, AlignUp(SectionEnd(stub.sections[k]), stub.sectionAlignment));
  return size;
}

static uint64_t MiB(uint64_t bytes) {
  return (bytes + (1 << 20) - 1) >> 20;
}

// Names the input with the most bytes in the image, the one to make smaller.
static bool TooLargeToLoad(const PeImage& stub, const std::vector<ResourceItem>& items,
                           const std::string& outPath, uint64_t size) {
  std::string largest = stub.path;
  uint64_t largestBytes = stub.fileSize;
  std::vector<std::pair<std::string, uint64_t>> inputs;
  for (const ResourceItem& item : items)
    for (const Piece& piece : item.data) {
      if (piece.path.empty()) continue;
      auto it = std::find_if(inputs.begin(), inputs.end(),
                             [&piece](const auto& input) { return input.first == piece.path; });
      if (it == inputs.end()) it = inputs.insert(inputs.end(), {piece.path, 0});
      it->second += piece.length;
      if (it->second > largestBytes) largest = it->first, largestBytes = it->second;
    }
  return Fail(
      "%s: the launcher's image would be %llu MiB, more than a %s launcher can load (%llu MiB); "
      "most of it is %s (%llu MiB)",
      outPath.c_str(), static_cast<unsigned long long>(MiB(size)),
      stub.pe32plus ? "64-bit" : "32-bit",
      static_cast<unsigned long long>(MiB(LoadableImageSize(stub.pe32plus))), largest.c_str(),
      static_cast<unsigned long long>(MiB(largestBytes)));
}

// A large resource section starts at a page-aligned file offset: Wine maps such a
// section from the file but copies one that is not aligned, which costs every start
// of a launcher with a large archive. Small launchers keep the plain file alignment.
// A section long enough to hold a long file range starts at a copy block, where the
// resource tree's placing of that range counts from.
static const uint64_t kAlignedSectionFrom = 1 << 20;
static const uint64_t kPageSize = 4096;

static bool LayOutSection(const PeImage& stub, const std::vector<ResourceItem>& items,
                          const std::string& outPath, ImageLayout* layout) {
  ResourceTreeLayout& tree = layout->tree;
  if (!LayOutResourceTree(items, layout->sectionRva, &tree) ||
      AlignUp(layout->sectionRva + tree.size, stub.sectionAlignment) > 0xFFFFFFFFull ||
      layout->rawPointer + AlignUp(tree.size, stub.fileAlignment) > 0xFFFFFFFFull)
    return Fail("%s: the resources (%llu bytes) are too large for a launcher image",
                outPath.c_str(), static_cast<unsigned long long>(tree.size));
  layout->rawSize = static_cast<uint32_t>(AlignUp(tree.size, stub.fileAlignment));
  uint64_t aligned = AlignUp(std::max<uint64_t>(layout->rawPointer, layout->copyEnd),
                             tree.size >= kLongFileRange ? kCopyBlock : kPageSize);
  if (tree.size >= kAlignedSectionFrom && aligned + layout->rawSize <= 0xFFFFFFFFull)
    layout->rawPointer = static_cast<uint32_t>(aligned);
  uint64_t size = SizeOfImage(stub, *layout);
  if (size > LoadableImageSize(stub.pe32plus)) return TooLargeToLoad(stub, items, outPath, size);
  return true;
}

// Overlay data after the sections stays, except a certificate table.
static bool PlanOverlay(const PeImage& stub, ImageLayout* layout) {
  uint32_t certificateAt = 0, certificateSize = 0;
  if (stub.dataDirectoryCount > 4 && !DataDirectory(stub, 4, &certificateAt, &certificateSize))
    return false;
  uint64_t certificateEnd = uint64_t{certificateAt} + certificateSize;
  layout->dropCertificate =
      certificateSize && certificateAt >= stub.rawEnd && certificateEnd <= stub.fileSize;
  layout->certificateSize = certificateSize;
  layout->certificateEnd = certificateEnd;
  std::vector<Piece>& overlay = layout->overlay;
  if (layout->dropCertificate) {
    if (certificateAt > stub.rawEnd)
      overlay.push_back({"", stub.path, stub.rawEnd, certificateAt - stub.rawEnd});
    if (certificateEnd < stub.fileSize)
      overlay.push_back({"", stub.path, certificateEnd, stub.fileSize - certificateEnd});
  } else if (stub.fileSize > stub.rawEnd) {
    overlay.push_back({"", stub.path, stub.rawEnd, stub.fileSize - stub.rawEnd});
  }
  layout->overlayAt = layout->rawPointer + uint64_t{layout->rawSize};
  return true;
}

// The new section's header; any other ".rsrc" becomes ".oldrsrc".
static void PatchSectionTable(const PeImage& stub, const ImageLayout& layout, unsigned char* h) {
  for (size_t k = 0; k < stub.sections.size(); k++) {
    unsigned char* s = h + stub.sectionTableOffset + 40 * k;
    if (k != layout.index && memcmp(s, ".rsrc\0\0", 8) == 0) memcpy(s, ".oldrsrc", 8);
  }
  unsigned char* header = h + stub.sectionTableOffset + 40 * layout.index;
  memset(header, 0, 40);
  memcpy(header, ".rsrc\0\0", 8);
  Store32(header + 8, static_cast<uint32_t>(layout.tree.size));
  Store32(header + 12, layout.sectionRva);
  Store32(header + 16, layout.rawSize);
  Store32(header + 20, layout.rawPointer);
  Store32(header + 36, 0x40000040u);  // initialised data, readable
}

// The file header (section count, symbol table offset) and the optional header's
// sizes, checksum and resource and certificate directories.
static void PatchHeaderFields(const PeImage& stub, const ImageLayout& layout, unsigned char* h) {
  unsigned char* fileHeader = h + stub.optionalHeaderOffset - 20;
  unsigned char* optional = h + stub.optionalHeaderOffset;
  size_t count = stub.sections.size();
  if (layout.replaced < 0) Store16(fileHeader + 2, static_cast<uint32_t>(count + 1));
  uint32_t symbols = Load32(fileHeader + 8);
  if (symbols >= stub.rawEnd && symbols < stub.fileSize) {
    uint64_t moved = layout.overlayAt + (symbols - stub.rawEnd);
    if (layout.dropCertificate && symbols >= layout.certificateEnd) moved -= layout.certificateSize;
    Store32(fileHeader + 8, static_cast<uint32_t>(moved));
  }
  uint32_t oldRaw = layout.replaced >= 0 ? stub.sections[layout.replaced].rawSize : 0;
  // SizeOfInitializedData
  Store32(optional + 8, Load32(optional + 8) - oldRaw + layout.rawSize);
  Store32(optional + 56, static_cast<uint32_t>(SizeOfImage(stub, layout)));
  Store32(optional + 64, 0);  // CheckSum, summed as zero and written at the end
  unsigned char* directories = h + stub.dataDirectoryOffset;
  Store32(directories + 16, layout.sectionRva);
  Store32(directories + 20, static_cast<uint32_t>(layout.tree.size));
  if (layout.dropCertificate) Store32(directories + 32, 0), Store32(directories + 36, 0);
}

static bool PatchedHeaders(const PeImage& stub, const ImageLayout& layout, std::string* headers) {
  headers->assign(stub.sizeOfHeaders, '\0');
  if (!ReadAt(stub, 0, &(*headers)[0], headers->size())) return false;
  unsigned char* h = reinterpret_cast<unsigned char*>(&(*headers)[0]);
  PatchHeaderFields(stub, layout, h);
  PatchSectionTable(stub, layout, h);
  return true;
}

static bool EmitImage(const PeImage& stub, const std::vector<ResourceItem>& items,
                      const ImageLayout& layout, const std::string& headers, Output* out) {
  if (!Emit(out, headers.data(), headers.size())) return false;
  if (layout.copyEnd > headers.size() &&
      !EmitFile(out, stub.path, headers.size(), layout.copyEnd - headers.size()))
    return false;
  if (!PadTo(out, layout.rawPointer)) return false;
  if (!Emit(out, layout.tree.head.data(), layout.tree.head.size())) return false;
  for (size_t k = 0; k < items.size(); k++) {
    if (!PadTo(out, layout.rawPointer + layout.tree.dataOffsets[k])) return false;
    if (!EmitPieces(out, items[k].data)) return false;
  }
  if (!PadTo(out, layout.overlayAt)) return false;
  return EmitPieces(out, layout.overlay);
}

static bool WriteChecksum(const PeImage& stub, Output* out) {
  uint32_t sum;
  if (!FinishOutput(out, &sum)) return false;
  unsigned char checksum[4];
  Store32(checksum, sum);
  if (!SeekFile(out->file, stub.optionalHeaderOffset + 64) ||
      fwrite(checksum, 1, 4, out->file) != 4)
    return Fail("%s: write error", out->path.c_str());
  return true;
}

// Everything about the new image that is decided before a byte of it is written.
static bool PlanImage(const PeImage& stub, std::vector<ResourceItem>* items,
                      const std::string& outPath, ImageLayout* layout, std::string* headers) {
  return SortResources(items) && PlaceSection(stub, layout) &&
         LayOutSection(stub, *items, outPath, layout) && PlanOverlay(stub, layout) &&
         PatchedHeaders(stub, *layout, headers);
}

uint64_t LoadableImageSize(bool pe32plus) {
  return pe32plus ? 3072ull << 20 : 1536ull << 20;
}

static void DescribeImage(const PeImage& stub, const std::vector<ResourceItem>& items,
                          const ImageLayout& layout, WrittenImage* written) {
  written->fileSize = layout.overlayAt + PiecesSize(layout.overlay);
  written->sections = stub.sections;
  SectionHeader added = {};
  memcpy(added.name, ".rsrc\0\0", 8);
  added.virtualSize = static_cast<uint32_t>(layout.tree.size);
  added.virtualAddress = layout.sectionRva;
  added.rawSize = layout.rawSize;
  added.rawPointer = layout.rawPointer;
  added.characteristics = 0x40000040u;
  for (SectionHeader& s : written->sections)
    if (memcmp(s.name, ".rsrc\0\0", 8) == 0) memcpy(s.name, ".oldrsrc", 8);
  if (layout.index < written->sections.size())
    written->sections[layout.index] = added;
  else
    written->sections.push_back(added);
  written->resourceSection = layout.index;
  written->resources.clear();
  for (const ResourceItem& item : items)
    written->resources.push_back({item.type, item.name, PiecesSize(item.data)});
}

bool WriteLauncher(const PeImage& stub, std::vector<ResourceItem> items,
                   const std::vector<WatchedInput>& inputs, const std::string& outPath,
                   const WriteOptions& options) {
  ImageLayout layout = {};
  std::string headers;
  if (!PlanImage(stub, &items, outPath, &layout, &headers)) return false;
  if (options.subsystem)
    Store16(
        reinterpret_cast<unsigned char*>(&headers[stub.optionalHeaderOffset + kSubsystemOffset]),
        options.subsystem);
  if (options.written) DescribeImage(stub, items, layout, options.written);
  if (options.checkOnly) return true;
  std::string temporary;
  FILE* file = CreateTemporaryBeside(outPath, &temporary);
  if (!file) return false;
  Output out;
  StartOutput(&out, file, outPath);
  WatchInput(&out, stub.path, stub.facts);
  for (const WatchedInput& input : inputs) WatchInput(&out, input.path, input.facts);
  bool ok = EmitImage(stub, items, layout, headers, &out) && WriteChecksum(stub, &out);
  EndOutput(&out);
  if (fclose(out.file) != 0 && ok)
    ok = Fail("%s: write error: %s", temporary.c_str(), WriteErrorText().c_str());
  if (ok) ok = ReplaceFile(temporary, outPath);
  if (!ok) RemoveFile(temporary);
  return ok;
}
