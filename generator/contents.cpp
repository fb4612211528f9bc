// What goes into a launcher's resources: the string-table blocks of settings and
// messages, the archive table and the splash bitmap. Archive and bitmap bytes are
// described as file ranges and copied only while the output is written.
#include "generator/contents.h"

#include <stdlib.h>
#include <string.h>

#include <unordered_map>

#include "base/archive_names.h"
#include "generator/bytes.h"
#include "generator/failure.h"
#include "generator/platform.h"
#include "generator/sha256.h"
#include "generator/text_codec.h"
#include "resources/details_dialog.h"
#include "resources/tables.h"

std::map<int, std::u16string> ReadStringTable(const PeImage& image) {
  std::map<int, std::u16string> table;
  // Language-neutral blocks first: they are the ones the launcher reads.
  for (int pass = 0; pass < 2; pass++) {
    for (const ResourceItem& item : image.resources) {
      if (item.type.named || item.type.id != kTypeString || item.name.named || item.name.id == 0)
        continue;
      if ((item.language == 0) != (pass == 0)) continue;
      std::string bytes;
      if (PiecesSize(item.data) > (1u << 21) || !ReadResource(image, item, &bytes)) continue;
      const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
      size_t at = 0;
      for (int k = 0; k < 16 && at + 2 <= bytes.size(); k++) {
        size_t length = Load16(p + at);
        at += 2;
        if (bytes.size() - at < 2 * length) break;  // a cut block: the rest is unreadable
        int id = (item.name.id - 1) * 16 + k;
        if (length > 0 && table.find(id) == table.end()) {
          std::u16string text;
          for (size_t u = 0; u < length; u++) text += static_cast<char16_t>(Load16(p + at + 2 * u));
          table[id] = text;
        }
        at += 2 * length;
      }
    }
  }
  return table;
}

std::vector<ResourceItem> StringTableItems(const std::map<int, std::u16string>& table) {
  std::vector<ResourceItem> items;
  for (auto it = table.begin(); it != table.end();) {
    int block = it->first / 16 + 1;
    std::string bytes;
    for (int k = 0; k < 16; k++) {
      int id = (block - 1) * 16 + k;
      auto found = table.find(id);
      if (found == table.end()) {
        Append16(&bytes, 0);
        continue;
      }
      Append16(&bytes, static_cast<uint32_t>(found->second.size()));
      for (char16_t unit : found->second) Append16(&bytes, unit);
    }
    ResourceItem item = {
        {false, kTypeString, u""}, {false, static_cast<uint16_t>(block), u""}, 0, 0, {}};
    item.data.push_back({bytes, "", 0, 0});
    items.push_back(item);
    while (it != table.end() && it->first / 16 + 1 == block) ++it;
  }
  return items;
}

// ---- Archives -------------------------------------------------------------------

std::string FoldArchiveName(const std::string& name) {
  std::string folded;
  for (char c : name) folded += static_cast<char>(FoldNameByte(static_cast<unsigned char>(c)));
  return folded;
}

const char* ArchiveNameProblem(const std::string& name) {
  switch (JudgeArchiveName(name.data(), static_cast<uint32_t>(name.size()))) {
    case kArchiveNamePlain:
      return nullptr;
    case kArchiveNameNoFile:
      return "it names no file";
    case kArchiveNameTooLong:
      return "it is longer than 255 characters";
    case kArchiveNameTrailing:
      return "Windows drops a trailing dot or blank";
    case kArchiveNameBadCharacter:
      return "it holds a character that Windows file names cannot hold";
    case kArchiveNameDevice:
      break;
  }
  return "it is a Windows device name";
}

// ---- The main class --------------------------------------------------------------

// Java letters of the code page beyond ASCII: the Latin letters, the ordinal and
// micro signs, and the currency signs, which Java lets begin a name as well.
static bool IsJavaLetter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$') return true;
  if (c >= 0xC0) return c != 0xD7 && c != 0xF7;
  return strchr("\x80\x83\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xA2\xA3\xA4\xA5\xAA\xB5\xBA",
                static_cast<char>(c)) != nullptr;
}

const char* MainClassProblem(const std::string& name) {
  size_t start = 0;
  for (size_t k = 0; k <= name.size(); k++) {
    if (k < name.size() && name[k] != '.') {
      unsigned char c = static_cast<unsigned char>(name[k]);
      if (c == '/' || c == '\\')
        return "it holds a slash: write the package with dots, as com.example.Main";
      if (c < 0x20 || c == 0x7F) return "it holds a control character";
      if (c == ' ' || c == 0xA0) return "it holds a blank";
      bool digit = c >= '0' && c <= '9';
      if (!IsJavaLetter(c) && !digit)
        return "it holds a character that Java names cannot hold (letters, digits, _ and $)";
      if (digit && k == start) return "a name between its dots begins with a digit";
      continue;
    }
    if (k == start) return "it has an empty name between its dots, or a dot at an end";
    start = k + 1;
  }
  return nullptr;
}

// FILETIME: 100-ns units since 1601-01-01; 11644473600 seconds lie before 1970.
static const int64_t kEpochDifference = 11644473600LL;

bool PrepareArchive(const std::string& path, const std::string& origin, ArchiveInput* archive) {
  archive->path = path;
  archive->origin = origin;
  std::string label = (origin.empty() ? "" : origin + ": ") + "archive " + path;
  const char* what = label.c_str();
  FileFacts facts;
  if (!StatFile(path, &facts)) return Fail("%s: no such file", what);
  if (!facts.regular) return Fail("%s: not a regular file", what);
  FILE* probe = OpenForReading(path);
  if (!probe) return Fail("%s: the file cannot be read", what);
  fclose(probe);
  if (facts.size > 0xFFFFFFFFull)
    return Fail("%s: %llu bytes is more than an archive entry can hold (4 GiB minus one)", what,
                static_cast<unsigned long long>(facts.size));
  archive->size = facts.size;
  archive->facts = facts;
  if (facts.modifiedSeconds < -kEpochDifference)
    return Fail("%s: a last-write time before 1601 cannot be stored", what);
  archive->fileTime =
      static_cast<uint64_t>(facts.modifiedSeconds + kEpochDifference) * 10000000ull +
      facts.modifiedNanos / 100;
  std::string name = BaseName(path);
  if (!CodePageText(name, label + ": name", &archive->name)) return false;
  if (const char* problem = ArchiveNameProblem(archive->name))
    return Fail("%s: \"%s\" is not a plain file name (%s)", what, name.c_str(), problem);
  return true;
}

bool PrepareArchives(const std::vector<std::string>& paths, const std::vector<std::string>& origins,
                     std::vector<ArchiveInput>* archives) {
  archives->clear();
  // Each folded name with the index of the archive that has it, so that a thousand
  // archives cost a thousand look-ups rather than half a million comparisons.
  std::unordered_map<std::string, size_t> taken;
  for (size_t k = 0; k < paths.size(); k++) {
    ArchiveInput archive;
    const std::string& path = paths[k];
    if (!PrepareArchive(path, k < origins.size() ? origins[k] : "", &archive)) return false;
    auto known = taken.emplace(FoldArchiveName(archive.name), archives->size());
    if (!known.second) {
      const ArchiveInput& earlier = (*archives)[known.first->second];
      std::string first =
          earlier.origin.empty() ? earlier.path : earlier.path + " (" + earlier.origin + ")";
      return Fail(
          "%s%sarchive %s: its name \"%s\" is already taken by %s "
          "(names are compared as Windows does, ignoring case)",
          archive.origin.c_str(), archive.origin.empty() ? "" : ": ", path.c_str(),
          BaseName(path).c_str(), first.c_str());
    }
    archives->push_back(archive);
  }
  return true;
}

bool ParseSourceDate(const char* text, int64_t* seconds) {
  // Up to the last second of 9999, so that every accepted value is a FILETIME and a
  // date that the time functions of both systems can show.
  const int64_t kLatest = 253402300799LL;
  if (!text || !*text) return false;
  int64_t value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > kLatest) return false;
  }
  *seconds = value;
  return true;
}

bool SourceDate(bool* given, int64_t* seconds) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  *given = text != nullptr;
  *seconds = 0;
  if (!text || ParseSourceDate(text, seconds)) return true;
  return Fail(
      "SOURCE_DATE_EPOCH \"%s\" is not a time: it must be whole seconds since "
      "1970-01-01 00:00 UTC, digits only, at most 253402300799",
      text);
}

uint64_t SourceDateFileTime(int64_t seconds, const std::string& digest) {
  uint64_t fraction = strtoull(digest.substr(0, 15).c_str(), nullptr, 16) % 10000000ull;
  return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000ull + fraction;
}

bool SetSourceDateTimes(int64_t seconds, std::vector<ArchiveInput>* archives) {
  std::vector<char> buffer(1 << 20);
  for (ArchiveInput& archive : *archives) {
    FILE* file = OpenForReading(archive.path);
    if (!file) return Fail("archive %s: the file cannot be read", archive.path.c_str());
    Sha256 hash;
    Sha256Start(&hash);
    uint64_t total = 0;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      Sha256Add(&hash, buffer.data(), got);
      total += got;
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) return Fail("archive %s: read error", archive.path.c_str());
    if (total != archive.size)
      return Fail("archive %s: changed while it was being read (%llu bytes, then %llu)",
                  archive.path.c_str(), static_cast<unsigned long long>(archive.size),
                  static_cast<unsigned long long>(total));
    archive.fileTime = SourceDateFileTime(seconds, Sha256HexDigest(&hash));
  }
  return true;
}

std::vector<Piece> ArchiveTablePieces(const std::vector<ArchiveInput>& archives) {
  std::vector<Piece> pieces;
  std::string head;
  Append32(&head, static_cast<uint32_t>(archives.size()));
  for (const ArchiveInput& archive : archives) {
    head += archive.name;
    head += '\0';
    Append32(&head, static_cast<uint32_t>(archive.fileTime));
    Append32(&head, static_cast<uint32_t>(archive.fileTime >> 32));
    Append32(&head, static_cast<uint32_t>(archive.size));
    pieces.push_back({head, "", 0, 0});
    head.clear();
    if (archive.size) pieces.push_back({"", archive.path, 0, archive.size});
  }
  if (!head.empty()) pieces.push_back({head, "", 0, 0});
  return pieces;
}

bool ReadArchiveCount(const PeImage& image, const ResourceItem& table, uint32_t* count) {
  unsigned char head[4];
  *count = 0;
  if (table.data[0].length < 4) return true;
  if (!ReadAt(image, table.data[0].offset, head, 4)) return false;
  *count = Load32(head);
  return true;
}

// ---- Bitmaps --------------------------------------------------------------------

static bool BadBitmap(const std::string& label, const char* what) {
  return Fail("%s: not a valid BMP file (%s)", label.c_str(), what);
}

bool BitmapResourceFacts(const std::string& header, BitmapFacts* facts) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(header.data());
  if (header.size() < 12) return false;
  uint32_t size = Load32(p);
  if (size == 12) {
    facts->width = Load16(p + 4);
    facts->height = Load16(p + 6);
    facts->bitCount = Load16(p + 10);
    return true;
  }
  if (size < 40 || header.size() < 40) return false;
  facts->width = static_cast<int32_t>(Load32(p + 4));
  facts->height = static_cast<int32_t>(Load32(p + 8));
  facts->bitCount = Load16(p + 14);
  return true;
}

bool PrepareBitmap(const std::string& path, const std::string& origin, std::vector<Piece>* pieces,
                   BitmapFacts* facts) {
  std::string label = (origin.empty() ? "" : origin + ": ") + "splash " + path;
  FileFacts file;
  if (!StatFile(path, &file)) return Fail("%s: no such file", label.c_str());
  if (!file.regular) return Fail("%s: not a regular file", label.c_str());
  FILE* in = OpenForReading(path);
  if (!in) return Fail("%s: the file cannot be read", label.c_str());
  unsigned char head[14 + 124] = {0};
  size_t got = fread(head, 1, sizeof head, in);
  fclose(in);
  if (got < 14 + 12) return BadBitmap(label, "too short");
  if (head[0] != 'B' || head[1] != 'M') return BadBitmap(label, "no BM signature");
  uint32_t bitsOffset = Load32(head + 10);
  uint32_t headerSize = Load32(head + 14);
  const unsigned char* h = head + 14;
  uint32_t compression = 0, colours = 0, imageSize = 0;
  uint16_t planes;
  size_t entrySize = 4;
  if (headerSize == 12) {
    facts->width = Load16(h + 4);
    facts->height = Load16(h + 6);
    planes = Load16(h + 8);
    facts->bitCount = Load16(h + 10);
    entrySize = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
             headerSize == 124) {
    if (got < 14 + headerSize) return BadBitmap(label, "its header is cut off");
    facts->width = static_cast<int32_t>(Load32(h + 4));
    facts->height = static_cast<int32_t>(Load32(h + 8));
    planes = Load16(h + 12);
    facts->bitCount = Load16(h + 14);
    compression = Load32(h + 16);
    imageSize = Load32(h + 20);
    colours = Load32(h + 32);
  } else {
    return BadBitmap(label, "unknown bitmap header size");
  }
  uint16_t bits = facts->bitCount;
  if (facts->width <= 0 || facts->height == 0 || facts->height == INT32_MIN)
    return BadBitmap(label, "width or height out of range");
  if (planes != 1) return BadBitmap(label, "plane count is not 1");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return BadBitmap(label, "unsupported bits per pixel");
  bool rle = compression == 1 || compression == 2;
  if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
      (compression == 3 && bits != 16 && bits != 32) || (rle && facts->height < 0))
    return BadBitmap(label, "compression that bitmap resources cannot use");
  if (bits <= 8 && colours > (1u << bits))
    return BadBitmap(label, "colour table larger than the pixel format");
  if (bits <= 8 && colours == 0) colours = 1u << bits;
  if (colours > 65536) return BadBitmap(label, "colour table too large");
  uint64_t masks = (compression == 3 && headerSize == 40) ? 12 : 0;
  uint64_t tableEnd = 14 + headerSize + masks + colours * entrySize;
  uint64_t height = facts->height < 0 ? -static_cast<int64_t>(facts->height) : facts->height;
  uint64_t bitsLength =
      rle ? imageSize : ((static_cast<uint64_t>(facts->width) * bits + 31) / 32) * 4 * height;
  if (rle && imageSize == 0) return BadBitmap(label, "compressed bitmap without its data size");
  if (bitsOffset < tableEnd) return BadBitmap(label, "pixel data overlaps the header");
  if (bitsOffset > file.size || bitsLength > file.size - bitsOffset)
    return BadBitmap(label, "pixel data cut off");
  if (tableEnd - 14 + bitsLength > 0xFFFFFFF0ull)
    return BadBitmap(label, "too large for a resource");
  pieces->clear();
  pieces->push_back({"", path, 14, tableEnd - 14});
  if (bitsOffset == tableEnd)
    pieces->back().length += bitsLength;
  else
    pieces->push_back({"", path, bitsOffset, bitsLength});  // closes the gap before the bits
  return true;
}

// ---- Messages -------------------------------------------------------------------

static const char* BuiltInMessage(int id) {
  for (const MessageDefinition& message : kMessageDefinitions)
    if (message.id == id) return message.text;
  return "";
}

bool MessageFormatAllowed(int id, const std::string& text, const std::string& what) {
  size_t allowed = 0;
  for (const char* p = BuiltInMessage(id); (p = strstr(p, "%s")); p += 2) allowed++;
  size_t used = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') continue;
    size_t start = i++;
    if (i < text.size() && text[i] == '%') continue;
    // Flags, width and precision are refused too: the launcher's reports fill %s alone.
    while (i < text.size() && strchr("-+ #0123456789.*lhjztL", text[i])) i++;
    if (i >= text.size() || text[i] != 's' || i != start + 1)
      return Fail(
          "%s: \"%s\" is not a conversion the launcher can fill (only %%s, without "
          "flags, width or precision, and %%%% may appear)",
          what.c_str(), text.substr(start, i - start + 1).c_str());
    used++;
  }
  if (used > allowed)
    return Fail("%s: %zu %%s conversions, but the launcher passes %zu text to this message",
                what.c_str(), used, allowed);
  return true;
}

// ---- The details dialog ---------------------------------------------------------

std::string DetailsDialogBytes() {
  static const uint16_t kWords[] = {CORVANE_DETAILS_DIALOG_WORDS};
  static_assert(sizeof kWords == CORVANE_DETAILS_DIALOG_SIZE,
                "the details dialog template's words and its size disagree");
  std::string bytes;
  for (uint16_t word : kWords) Append16(&bytes, word);
  return bytes;
}
