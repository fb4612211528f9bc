// A PE image (PE32 or PE32+) as the generator reads it: headers, section table and
// the resource tree, with every resource's data left in the file as a range. The
// same types describe the resources of the launcher that image_writer writes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "generator/platform.h"

// Resource types the launcher reads.
enum : uint16_t {
  kTypeBitmap = 2,
  kTypeDialog = 5,
  kTypeString = 6,
  kTypeRcdata = 10,
  kTypeManifest = 24
};

// The file header's machine types of the two launchers.
enum : uint16_t { kMachineI386 = 0x14C, kMachineAmd64 = 0x8664 };

struct SectionHeader {
  char name[8];
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawPointer;
  uint32_t characteristics;
};

// A resource key: a 16-bit id or a UTF-16 name.
struct ResourceKey {
  bool named;
  uint16_t id;
  std::u16string name;
};

// Bytes of an output piece: in memory, or a range of a file copied at write time.
struct Piece {
  std::string bytes;
  std::string path;  // empty: bytes
  uint64_t offset;
  uint64_t length;
};

// A file range this long is copied file to file (checksum_output.cpp). The kernel does
// that fast only when the range lies at the same place within a 64 KiB block of the
// output as within one of its file (measured: 1.3 times as long at another page
// boundary, twice as long off one; the page cache keeps file pages in such blocks), so
// the resource tree lays out the first such range of each resource that way
// (resource_tree.cpp); any other goes through a buffer.
const uint64_t kLongFileRange = 4 << 20;
const uint64_t kCopyBlock = 64 << 10;

struct ResourceItem {
  ResourceKey type;
  ResourceKey name;
  uint16_t language;
  uint32_t codePage;
  std::vector<Piece> data;
};

struct PeImage {
  std::string path;
  FILE* file;
  FileFacts facts;  // when it was opened: its bytes are copied later and must not change
  uint64_t fileSize;
  uint16_t machine;  // of the file header
  bool pe32plus;
  uint32_t optionalHeaderOffset;
  uint32_t sectionTableOffset;
  uint32_t sectionAlignment;
  uint32_t fileAlignment;
  uint32_t sizeOfHeaders;
  uint32_t dataDirectoryOffset;
  uint32_t dataDirectoryCount;
  std::vector<SectionHeader> sections;
  uint64_t rawEnd;  // end of the section data in the file; overlay data follows
  uint32_t resourceRva;
  uint32_t resourceSize;
  std::vector<ResourceItem> resources;  // the stub's resources; data are file ranges
};

// Reads headers and the resource tree; every offset is checked against the file.
// The image is to be closed whether or not it opened.
bool OpenPeImage(const std::string& path, PeImage* image);
void ClosePeImage(PeImage* image);
bool ReadAt(const PeImage& image, uint64_t offset, void* out, size_t size);
// A data directory entry; an index beyond the image's directories reads as empty.
bool DataDirectory(const PeImage& image, uint32_t index, uint32_t* rva, uint32_t* size);
// Reads a resource's bytes (for small resources: string blocks, headers).
bool ReadResource(const PeImage& image, const ResourceItem& item, std::string* out);
// A resource of type with the numeric name id; id < 0: with any name.
bool IsResource(const ResourceItem& item, uint16_t type, int id);
// The resource of type and numeric name id that the launcher finds: the
// language-neutral one when there is one, else the first; nullptr when there is none.
const ResourceItem* FindResourceItem(const PeImage& image, uint16_t type, uint16_t id);
uint64_t PieceSize(const Piece& piece);
uint64_t PiecesSize(const std::vector<Piece>& pieces);
