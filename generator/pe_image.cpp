// Reading a PE image (PE32 or PE32+): headers, section table and resource tree.
// Nothing is trusted: every offset and count read from the file is checked against
// the file's size or the resource section before it is used, so a truncated or
// corrupt stub gives an error naming the file, never a crash.
#include "generator/pe_image.h"

#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "generator/bytes.h"
#include "generator/failure.h"
#include "generator/platform.h"

// Callers read what out holds only after a true, so the false is spelled out here
// where a report is given (clang-tidy's analyzer cannot see that Fail returns false).
bool ReadAt(const PeImage& image, uint64_t offset, void* out, size_t size) {
  if (offset > image.fileSize || size > image.fileSize - offset) {
    Fail("%s: truncated or corrupt image (%zu bytes at offset %llu lie beyond its end)",
         image.path.c_str(), size, static_cast<unsigned long long>(offset));
    return false;
  }
  if (!SeekFile(image.file, offset) || fread(out, 1, size, image.file) != size) {
    Fail("%s: read error at offset %llu", image.path.c_str(),
         static_cast<unsigned long long>(offset));
    return false;
  }
  return true;
}

bool DataDirectory(const PeImage& image, uint32_t index, uint32_t* rva, uint32_t* size) {
  *rva = *size = 0;
  if (index >= image.dataDirectoryCount) return true;
  unsigned char entry[8];
  if (!ReadAt(image, image.dataDirectoryOffset + 8ull * index, entry, 8)) return false;
  *rva = Load32(entry);
  *size = Load32(entry + 4);
  return true;
}

static bool PowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

uint64_t PieceSize(const Piece& piece) {
  return piece.path.empty() ? piece.bytes.size() : piece.length;
}

uint64_t PiecesSize(const std::vector<Piece>& pieces) {
  uint64_t total = 0;
  for (const Piece& piece : pieces) total += PieceSize(piece);
  return total;
}

// Bytes of a section that come from the file (the loader zero-fills the rest).
static uint32_t MappedSize(const SectionHeader& s) {
  return s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize;
}

static const SectionHeader* SectionOf(const PeImage& image, uint32_t rva) {
  for (const SectionHeader& s : image.sections)
    if (rva >= s.virtualAddress && rva - s.virtualAddress < MappedSize(s)) return &s;
  return nullptr;
}

// The file range of rva .. rva + size when it lies in the file data of one section.
// Empty data may sit right at the end of a section.
static bool RvaRange(const PeImage& image, uint32_t rva, uint32_t size, uint64_t* offset) {
  for (const SectionHeader& s : image.sections) {
    if (rva < s.virtualAddress || rva - s.virtualAddress > MappedSize(s)) continue;
    if (size > MappedSize(s) - (rva - s.virtualAddress)) continue;
    *offset = static_cast<uint64_t>(s.rawPointer) + (rva - s.virtualAddress);
    return *offset + size <= image.fileSize;
  }
  return false;
}

// The resource tree as read from the image: directories, names and data entries
// are read on demand within the resource section, in pages of the section that are
// kept (a shared directory is read again for every entry that leads to it, and a
// crafted tree may lead there hundreds of thousands of times); the data stay in the file.
struct TreeReader {
  const PeImage* image;
  uint64_t base;   // file offset of the resource directory
  uint64_t limit;  // bytes from base to the end of its section's file data
  size_t items;
  std::unordered_map<uint64_t, std::string> pages;  // by page number from base
};

static bool CorruptTree(const PeImage& image, const char* what) {
  return Fail("%s: corrupt resource tree (%s)", image.path.c_str(), what);
}

static bool TreeRead(TreeReader* tree, uint64_t at, size_t size, void* out, const char* what) {
  const unsigned kPageBits = 12;
  const uint64_t kPage = uint64_t{1} << kPageBits;
  const size_t kMostPages = 4096;  // 16 MiB; more than that is read afresh
  if (at > tree->limit || tree->limit - at < size) return CorruptTree(*tree->image, what);
  if (size > 4 * kPage) return ReadAt(*tree->image, tree->base + at, out, size);
  unsigned char* into = static_cast<unsigned char*>(out);
  while (size > 0) {
    uint64_t number = at >> kPageBits, start = number << kPageBits;
    auto found = tree->pages.find(number);
    if (found == tree->pages.end()) {
      if (tree->pages.size() >= kMostPages) tree->pages.clear();
      std::string page(static_cast<size_t>(std::min(kPage, tree->limit - start)), '\0');
      if (!ReadAt(*tree->image, tree->base + start, &page[0], page.size())) return false;
      found = tree->pages.emplace(number, std::move(page)).first;
    }
    size_t part = static_cast<size_t>(std::min<uint64_t>(size, start + kPage - at));
    memcpy(into, found->second.data() + (at - start), part);
    into += part, at += part, size -= part;
  }
  return true;
}

static bool ReadKey(TreeReader* tree, uint32_t field, ResourceKey* key) {
  key->named = (field & 0x80000000u) != 0;
  key->id = 0;
  key->name.clear();
  if (!key->named) {
    if (field > 0xFFFF) return CorruptTree(*tree->image, "an id above 65535");
    key->id = static_cast<uint16_t>(field);
    return true;
  }
  uint32_t at = field & 0x7FFFFFFFu;
  unsigned char length[2];
  if (!TreeRead(tree, at, 2, length, "a name outside the section")) return false;
  // Sizes read from the file are held against the section before anything is reserved.
  if (size_t{2} * Load16(length) > tree->limit)
    return CorruptTree(*tree->image, "a name outside the section");
  std::string units(size_t{2} * Load16(length), '\0');
  if (!units.empty() &&
      !TreeRead(tree, at + 2ull, units.size(), &units[0], "a name outside the section"))
    return false;
  for (size_t k = 0; k < units.size(); k += 2)
    key->name +=
        static_cast<char16_t>(Load16(reinterpret_cast<const unsigned char*>(units.data()) + k));
  return true;
}

// Entries of the directory at offset: each (key, field) pair.
static bool ReadDirectory(TreeReader* tree, uint32_t offset,
                          std::vector<std::pair<ResourceKey, uint32_t>>* entries) {
  unsigned char head[16];
  if (!TreeRead(tree, offset, 16, head, "a directory outside the section")) return false;
  uint32_t count = static_cast<uint32_t>(Load16(head + 12)) + Load16(head + 14);
  // Directories may share subdirectories; a limit keeps a crafted tree small.
  tree->items += 1 + count;
  if (tree->items > (1u << 20)) return CorruptTree(*tree->image, "too many resource entries");
  if (8ull * count > tree->limit)
    return CorruptTree(*tree->image, "a directory outside the section");
  std::string table(8ull * count, '\0');
  if (count &&
      !TreeRead(tree, offset + 16ull, table.size(), &table[0], "a directory outside the section"))
    return false;
  for (uint32_t k = 0; k < count; k++) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(table.data()) + size_t{8} * k;
    ResourceKey key;
    if (!ReadKey(tree, Load32(p), &key)) return false;
    entries->push_back({key, Load32(p + 4)});
  }
  return true;
}

static bool ReadTree(TreeReader* tree, std::vector<ResourceItem>* items) {
  std::vector<std::pair<ResourceKey, uint32_t>> types;
  if (!ReadDirectory(tree, 0, &types)) return false;
  for (auto& type : types) {
    if (!(type.second & 0x80000000u))
      return CorruptTree(*tree->image, "a type without a directory");
    std::vector<std::pair<ResourceKey, uint32_t>> names;
    if (!ReadDirectory(tree, type.second & 0x7FFFFFFFu, &names)) return false;
    for (auto& name : names) {
      if (!(name.second & 0x80000000u))
        return CorruptTree(*tree->image, "a name without a directory");
      std::vector<std::pair<ResourceKey, uint32_t>> languages;
      if (!ReadDirectory(tree, name.second & 0x7FFFFFFFu, &languages)) return false;
      for (auto& language : languages) {
        if (language.second & 0x80000000u)
          return CorruptTree(*tree->image, "a directory below a language");
        if (language.first.named) return CorruptTree(*tree->image, "a named language");
        unsigned char p[16];
        if (!TreeRead(tree, language.second, 16, p, "a data entry outside the section"))
          return false;
        ResourceItem item;
        item.type = type.first;
        item.name = name.first;
        item.language = language.first.id;
        item.codePage = Load32(p + 8);
        Piece piece;
        piece.path = tree->image->path;
        piece.length = Load32(p + 4);
        if (!RvaRange(*tree->image, Load32(p), Load32(p + 4), &piece.offset))
          return CorruptTree(*tree->image, "resource data outside the file");
        item.data.push_back(piece);
        items->push_back(item);
      }
    }
  }
  return true;
}

static bool BadImage(const PeImage& image, const char* what) {
  return Fail("%s: not a valid PE image (%s)", image.path.c_str(), what);
}

// The DOS header, the PE signature and the file header.
static bool ReadFileHeader(PeImage* image, uint16_t* sectionCount, uint16_t* optionalSize) {
  unsigned char dos[64];
  if (image->fileSize < 64) return BadImage(*image, "shorter than a DOS header");
  if (!ReadAt(*image, 0, dos, 64)) return false;
  if (dos[0] != 'M' || dos[1] != 'Z') return BadImage(*image, "no MZ signature");
  uint32_t peOffset = Load32(dos + 60);
  unsigned char header[24];
  if (peOffset > image->fileSize || image->fileSize - peOffset < 24)
    return BadImage(*image, "the PE header lies beyond the end of the file");
  if (!ReadAt(*image, peOffset, header, 24)) return false;
  if (memcmp(header, "PE\0\0", 4) != 0) return BadImage(*image, "no PE signature");
  image->machine = Load16(header + 4);
  *sectionCount = Load16(header + 6);
  *optionalSize = Load16(header + 20);
  image->optionalHeaderOffset = peOffset + 24;
  image->sectionTableOffset = image->optionalHeaderOffset + *optionalSize;
  return true;
}

static bool ReadOptionalHeader(PeImage* image, uint16_t optionalSize) {
  unsigned char optional[240] = {0};
  if (optionalSize < 96) return BadImage(*image, "optional header too small");
  if (!ReadAt(*image, image->optionalHeaderOffset, optional,
              std::min<size_t>(optionalSize, sizeof optional)))
    return false;
  uint16_t magic = Load16(optional);
  if (magic != 0x10B && magic != 0x20B) return BadImage(*image, "unknown optional header magic");
  image->pe32plus = magic == 0x20B;
  uint32_t directoriesAt = image->pe32plus ? 112 : 96;
  if (optionalSize < directoriesAt) return BadImage(*image, "optional header too small");
  image->sectionAlignment = Load32(optional + 32);
  image->fileAlignment = Load32(optional + 36);
  image->sizeOfHeaders = Load32(optional + 60);
  uint32_t directoryCount = Load32(optional + directoriesAt - 4);
  image->dataDirectoryOffset = image->optionalHeaderOffset + directoriesAt;
  image->dataDirectoryCount =
      std::min<uint32_t>(directoryCount, (optionalSize - directoriesAt) / 8);
  if (image->dataDirectoryCount < 3) return BadImage(*image, "no resource data directory");
  if (!PowerOfTwo(image->sectionAlignment) || !PowerOfTwo(image->fileAlignment) ||
      image->fileAlignment > image->sectionAlignment)
    return BadImage(*image, "section or file alignment is not a power of two");
  if (image->sizeOfHeaders > image->fileSize)
    return BadImage(*image, "headers beyond the end of the file");
  if (image->sizeOfHeaders > (1u << 24)) return BadImage(*image, "headers larger than 16 MiB");
  return true;
}

// Two sections that share addresses or file bytes: the loader refuses such an image,
// and a new section laid after them could land inside one.
static bool SectionsOverlap(const PeImage& image) {
  std::vector<std::pair<uint64_t, uint64_t>> spans[2];  // in memory, in the file
  for (const SectionHeader& s : image.sections) {
    uint64_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
    if (extent) spans[0].push_back({s.virtualAddress, s.virtualAddress + extent});
    if (s.rawSize) spans[1].push_back({s.rawPointer, uint64_t{s.rawPointer} + s.rawSize});
  }
  for (auto& list : spans) {
    std::sort(list.begin(), list.end());
    for (size_t k = 1; k < list.size(); k++)
      if (list[k].first < list[k - 1].second) return !BadImage(image, "overlapping sections");
  }
  return false;
}

static bool ReadSectionTable(PeImage* image, uint16_t sectionCount) {
  uint64_t tableEnd = image->sectionTableOffset + 40ull * sectionCount;
  if (tableEnd > image->sizeOfHeaders) return BadImage(*image, "section table beyond the headers");
  std::string table(40ull * sectionCount, '\0');
  if (sectionCount && !ReadAt(*image, image->sectionTableOffset, &table[0], table.size()))
    return false;
  image->rawEnd = image->sizeOfHeaders;
  for (uint16_t k = 0; k < sectionCount; k++) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(table.data()) + size_t{40} * k;
    SectionHeader s;
    memcpy(s.name, p, 8);
    s.virtualSize = Load32(p + 8);
    s.virtualAddress = Load32(p + 12);
    s.rawSize = Load32(p + 16);
    s.rawPointer = Load32(p + 20);
    s.characteristics = Load32(p + 36);
    if (s.rawSize != 0) {
      uint64_t end = static_cast<uint64_t>(s.rawPointer) + s.rawSize;
      if (end > image->fileSize)
        return BadImage(*image, "section data beyond the end of the file (truncated?)");
      if (s.rawPointer < image->sizeOfHeaders)
        return BadImage(*image, "section data inside the headers");
      image->rawEnd = std::max(image->rawEnd, end);
    }
    image->sections.push_back(s);
  }
  return !SectionsOverlap(*image);
}

static bool ReadResources(PeImage* image) {
  if (!DataDirectory(*image, 2, &image->resourceRva, &image->resourceSize)) return false;
  if (image->resourceRva == 0) return true;  // an image without resources
  uint64_t offset = 0;
  const SectionHeader* home = SectionOf(*image, image->resourceRva);
  if (!home || !RvaRange(*image, image->resourceRva, 16, &offset))
    return CorruptTree(*image, "the resource directory lies outside every section");
  uint64_t windowEnd = static_cast<uint64_t>(home->rawPointer) + MappedSize(*home);
  TreeReader tree = {image, offset, windowEnd - offset, 0, {}};
  return ReadTree(&tree, &image->resources);
}

bool OpenPeImage(const std::string& path, PeImage* image) {
  *image = PeImage();
  image->path = path;
  FileFacts facts;
  if (!StatFile(path, &facts)) return Fail("%s: no such file", path.c_str());
  if (!facts.regular) return Fail("%s: not a regular file", path.c_str());
  image->facts = facts;
  image->fileSize = facts.size;
  image->file = OpenForReading(path);
  if (!image->file) return Fail("%s: cannot open the file for reading", path.c_str());
  uint16_t sectionCount = 0, optionalSize = 0;
  return ReadFileHeader(image, &sectionCount, &optionalSize) &&
         ReadOptionalHeader(image, optionalSize) && ReadSectionTable(image, sectionCount) &&
         ReadResources(image);
}

void ClosePeImage(PeImage* image) {
  if (image->file) fclose(image->file);
  image->file = nullptr;
}

bool ReadResource(const PeImage& image, const ResourceItem& item, std::string* out) {
  out->clear();
  for (const Piece& piece : item.data) {
    if (piece.path.empty()) {
      *out += piece.bytes;
      continue;
    }
    std::string part(piece.length, '\0');
    if (piece.length && !ReadAt(image, piece.offset, &part[0], part.size())) return false;
    *out += part;
  }
  return true;
}

bool IsResource(const ResourceItem& item, uint16_t type, int id) {
  return !item.type.named && item.type.id == type &&
         (id < 0 || (!item.name.named && item.name.id == id));
}

const ResourceItem* FindResourceItem(const PeImage& image, uint16_t type, uint16_t id) {
  const ResourceItem* found = nullptr;
  for (const ResourceItem& item : image.resources) {
    if (!IsResource(item, type, id)) continue;
    if (!found || (item.language == 0 && found->language != 0)) found = &item;
  }
  return found;
}
