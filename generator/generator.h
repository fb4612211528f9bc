// The corvane generator: turns the prebuilt launcher (the stub) into one
// application's launcher by writing a new resource section, and reads such a
// launcher back. Portable C++ (no Windows headers); every operation that fails
// reports once through Fail or UsageError and returns false.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

struct GeneratorState {
  int failureStatus;  // exit status of the first failure: 2 for usage errors, 1 for the rest
  FILE* errors;       // where failures are reported; none: standard error
};

extern GeneratorState g_generator;

// One-line error on standard error ("corvane: ..."); both return false. The tool
// uses the C99 printf family everywhere (MinGW's own on Windows: %zu, %llu).
bool Fail(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
bool UsageError(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// ---- Texts (text_codec.cpp) ----------------------------------------------------
// Input texts are UTF-8; launchers keep UTF-16 in their string table and convert
// to the system code page when they load it. The generator checks representability
// against Windows-1252, the Western code page the launchers are built for.
bool DecodeUtf8(const std::string& text, std::u32string* out);
std::string EncodeUtf8(const std::u32string& text);
std::u16string Utf8ToUtf16(const std::u32string& text);
std::string Utf16ToUtf8(const std::u16string& text);
// Windows-1252 byte of a code point; false when the code page has none.
bool CodePointTo1252(char32_t c, unsigned char* out);
// A stored text for the string table: valid UTF-8, every character in the code
// page, at most 65535 UTF-16 units. what names the value in the error.
bool StorableText(const std::string& text, const std::string& what, std::u16string* out);
// The same text as the launcher sees it, in code-page bytes (for names and MainClass).
bool CodePageText(const std::string& text, const std::string& what, std::string* out);
std::string JsonQuote(const std::string& utf8);
size_t EditDistance(const std::string& a, const std::string& b);  // case-insensitive

// ---- Files (platform.cpp) -------------------------------------------------------
struct FileFacts {
  uint64_t size;
  int64_t modifiedSeconds;  // since 1970-01-01 UTC
  uint32_t modifiedNanos;
  bool regular;
};
FILE* OpenForReading(const std::string& path);
bool StatFile(const std::string& path, FileFacts* facts);   // false without reporting
bool SameFile(const std::string& a, const std::string& b);  // false when either is missing
bool SeekFile(FILE* file, uint64_t offset);
// Creates a new, empty file with an unused name beside path, for writing.
FILE* CreateTemporaryBeside(const std::string& path, std::string* temporaryPath);
bool ReplaceFile(const std::string& temporaryPath, const std::string& path);
void RemoveFile(const std::string& path);
std::string ToolFolder(const char* argv0);  // folder of the running corvane, "" if unknown
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);
bool IsAbsolutePath(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

// ---- PE images (pe_image.cpp) ---------------------------------------------------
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
  uint64_t fileSize;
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
bool OpenPeImage(const std::string& path, PeImage* image);
void ClosePeImage(PeImage* image);
bool ReadAt(const PeImage& image, uint64_t offset, void* out, size_t size);
bool DataDirectory(const PeImage& image, uint32_t index, uint32_t* rva, uint32_t* size);
// Reads a resource's bytes (for small resources: string blocks, headers).
bool ReadResource(const PeImage& image, const ResourceItem& item, std::string* out);
uint64_t PiecesSize(const std::vector<Piece>& pieces);

// Writes the stub with items as its new resource section and a correct checksum.
bool WriteLauncher(const PeImage& stub, std::vector<ResourceItem> items,
                   const std::string& outPath);

// ---- Contents (contents.cpp) ----------------------------------------------------
enum : uint16_t { kTypeBitmap = 2, kTypeString = 6, kTypeRcdata = 10, kTypeDialog = 5 };

// All string-table entries of an image by id (language-neutral blocks first).
std::map<int, std::u16string> ReadStringTable(const PeImage& image);
// String-table blocks (language-neutral) holding every entry of table.
std::vector<ResourceItem> StringTableItems(const std::map<int, std::u16string>& table);

struct ArchiveInput {
  std::string path;
  std::string name;  // code-page bytes
  uint64_t size;
  uint64_t fileTime;  // 100-ns units since 1601-01-01 UTC
};
bool PrepareArchive(const std::string& path, ArchiveInput* archive);
bool PrepareArchives(const std::vector<std::string>& paths, std::vector<ArchiveInput>* archives);
std::vector<Piece> ArchiveTablePieces(const std::vector<ArchiveInput>& archives);

struct BitmapFacts {
  int32_t width;
  int32_t height;
  uint16_t bitCount;
};
// A Windows BMP file as a bitmap resource: the file header dropped, any gap before
// the pixel bits closed, so the resource is the packed bitmap LoadBitmap reads.
bool PrepareBitmap(const std::string& path, std::vector<Piece>* pieces, BitmapFacts* facts);
// Reads width and height from a bitmap resource's header bytes.
bool BitmapResourceFacts(const std::string& header, BitmapFacts* facts);

// Checks a message text: as format text, at most as many %s as the built-in text
// has and no other conversion but %%.
bool MessageFormatAllowed(int id, const std::string& text);

// SHA-256 (sha256.cpp).
struct Sha256 {
  uint32_t state[8];
  uint64_t length;
  unsigned char block[64];
  size_t fill;
};
void Sha256Start(Sha256* hash);
void Sha256Add(Sha256* hash, const void* data, size_t size);
std::string Sha256HexDigest(Sha256* hash);

// ---- Commands -------------------------------------------------------------------
int BuildCommand(int argc, char** argv, const char* argv0);
int InspectCommand(int argc, char** argv);
