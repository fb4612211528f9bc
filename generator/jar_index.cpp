// Reading a JAR's central directory and manifest. Sizes and offsets come from the
// file and are checked against it before use; the manifest is inflated only up to
// a size no real manifest reaches, so a crafted archive cannot make the tool
// allocate without bound.
#include "generator/jar_index.h"

#include <ctype.h>
#include <string.h>
#include <zlib.h>

#include "generator/platform.h"
#include "generator/text_codec.h"

// The end-of-central-directory record: 22 bytes and a comment of up to 65535.
static const size_t kEndRecordSize = 22;
static const size_t kLongestComment = 65535;
// Larger manifests are taken as unreadable; real ones hold a few kilobytes.
static const uint32_t kLargestManifest = 4u << 20;
// A central directory beyond this is no JAR the tool can sensibly read.
static const uint64_t kLargestDirectory = 1u << 30;

static uint32_t Little(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; i--) value = value << 8 | bytes[i];
  return value;
}

static uint64_t Little64(const unsigned char* bytes) {
  return static_cast<uint64_t>(Little(bytes + 4, 4)) << 32 | Little(bytes, 4);
}

static bool ReadRange(const JarSource& source, uint64_t offset, void* buffer, size_t size) {
  return offset <= source.size && size <= source.size - offset &&
         source.read(source.context, offset, buffer, size);
}

struct Directory {
  uint64_t entries, size, offset;
};

// The directory's place from the end record, or from the ZIP64 record it points to.
static bool FindDirectory(const JarSource& source, Directory* directory) {
  if (source.size < kEndRecordSize) return false;
  size_t tail = static_cast<size_t>(source.size < kEndRecordSize + kLongestComment
                                        ? source.size
                                        : kEndRecordSize + kLongestComment);
  std::vector<unsigned char> bytes(tail);
  if (!ReadRange(source, source.size - tail, bytes.data(), tail)) return false;
  // The last record whose comment fits in the file. Found forward through memchr:
  // bytes that are no ZIP at all are searched as fast as the ones of a JAR.
  const unsigned char* first = bytes.data();
  const unsigned char* end = first + tail - kEndRecordSize + 1;
  const unsigned char* record = nullptr;
  for (const unsigned char* at = first; at < end; at++) {
    at = static_cast<const unsigned char*>(memchr(at, 0x50, static_cast<size_t>(end - at)));
    if (!at) break;
    if (Little(at, 4) == 0x06054b50 &&
        static_cast<size_t>(at - first) + kEndRecordSize + Little(at + 20, 2) <= tail)
      record = at;
  }
  if (!record) return false;
  directory->entries = Little(record + 10, 2);
  directory->size = Little(record + 12, 4);
  directory->offset = Little(record + 16, 4);
  bool wide = directory->entries == 0xFFFF || directory->size == 0xFFFFFFFF ||
              directory->offset == 0xFFFFFFFF;
  if (!wide) return true;
  // The ZIP64 locator stands just before the end record.
  uint64_t recordAt = source.size - tail + static_cast<uint64_t>(record - first);
  unsigned char locator[20], wideRecord[56];
  if (recordAt < sizeof locator ||
      !ReadRange(source, recordAt - sizeof locator, locator, sizeof locator) ||
      Little(locator, 4) != 0x07064b50 ||
      !ReadRange(source, Little64(locator + 8), wideRecord, sizeof wideRecord) ||
      Little(wideRecord, 4) != 0x06064b50) {
    return false;
  }
  directory->entries = Little64(wideRecord + 32);
  directory->size = Little64(wideRecord + 40);
  directory->offset = Little64(wideRecord + 48);
  return true;
}

// The manifest's bytes from its local header on; stored or deflated only.
static bool ReadManifest(const JarSource& source, uint64_t localOffset, uint32_t method,
                         uint32_t packedSize, uint32_t size, std::string* manifest) {
  unsigned char local[30];
  if (size > kLargestManifest || packedSize > kLargestManifest ||
      !ReadRange(source, localOffset, local, sizeof local) || Little(local, 4) != 0x04034b50)
    return false;
  uint64_t dataAt = localOffset + sizeof local + Little(local + 26, 2) + Little(local + 28, 2);
  std::string packed(packedSize, '\0');
  if (packedSize && !ReadRange(source, dataAt, &packed[0], packedSize)) return false;
  if (method == 0) {
    *manifest = packed;
    return packedSize == size;
  }
  if (method != 8) return false;
  manifest->assign(size, '\0');
  z_stream stream = {};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(&packed[0]);
  stream.avail_in = packedSize;
  stream.next_out = reinterpret_cast<Bytef*>(size ? &(*manifest)[0] : nullptr);
  stream.avail_out = size;
  int status = inflate(&stream, Z_FINISH);
  bool whole = status == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  return whole;
}

bool ParseJarIndex(const JarSource& source, JarIndex* index) {
  *index = JarIndex();
  Directory directory;
  if (!FindDirectory(source, &directory) || directory.size > kLargestDirectory ||
      directory.offset > source.size || directory.size > source.size - directory.offset)
    return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(directory.size));
  if (!bytes.empty() && !ReadRange(source, directory.offset, bytes.data(), bytes.size()))
    return false;
  size_t at = 0;
  for (uint64_t entry = 0; entry < directory.entries; entry++) {
    const unsigned char* header = bytes.data() + at;
    if (bytes.size() - at < 46 || Little(header, 4) != 0x02014b50) return false;
    size_t nameLength = Little(header + 28, 2);
    size_t length = 46 + nameLength + Little(header + 30, 2) + Little(header + 32, 2);
    if (bytes.size() - at < length) return false;
    std::string name(reinterpret_cast<const char*>(header + 46), nameLength);
    if (!index->manifestFound && EqualIgnoringCase(name, "META-INF/MANIFEST.MF")) {
      index->manifestFound = true;
      index->manifestRead =
          ReadManifest(source, Little(header + 42, 4), Little(header + 10, 2),
                       Little(header + 20, 4), Little(header + 24, 4), &index->manifest);
    }
    index->names.push_back(name);
    at += length;
  }
  return true;
}

static bool ReadFromFile(void* context, uint64_t offset, void* buffer, size_t size) {
  FILE* file = static_cast<FILE*>(context);
  return SeekFile(file, offset) && fread(buffer, 1, size, file) == size;
}

bool ReadJarIndex(const std::string& path, JarIndex* index) {
  FILE* file = OpenForReading(path);
  if (!file) return false;
  FileFacts facts;
  bool ok = StatOpenFile(file, &facts) && facts.regular &&
            ParseJarIndex({ReadFromFile, file, facts.size}, index);
  fclose(file);
  return ok;
}

std::string ManifestAttribute(const std::string& manifest, const char* name) {
  // Logical lines of the main section: a line starting with a blank continues the one before.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < manifest.size()) {
    size_t end = manifest.find_first_of("\r\n", at);
    if (end == std::string::npos) end = manifest.size();
    std::string line = manifest.substr(at, end - at);
    at = end;
    if (at < manifest.size() && manifest[at] == '\r') at++;
    if (at < manifest.size() && manifest[at] == '\n') at++;
    if (line.empty()) break;  // the end of the main section
    if (line[0] == ' ' && !lines.empty()) {
      lines.back() += line.substr(1);
    } else {
      lines.push_back(line);
    }
  }
  std::string wanted = std::string(name) + ":";
  for (const std::string& line : lines) {
    if (line.size() < wanted.size() ||
        !EqualIgnoringCase(line.substr(0, wanted.size()), wanted.c_str()))
      continue;
    size_t start = wanted.size(), finish = line.size();
    while (start < finish && (line[start] == ' ' || line[start] == '\t')) start++;
    while (finish > start && (line[finish - 1] == ' ' || line[finish - 1] == '\t')) finish--;
    return line.substr(start, finish - start);
  }
  return "";
}

std::string ClassNameOf(const std::string& entry) {
  static const char kSuffix[] = ".class";
  static const char kVersions[] = "META-INF/versions/";
  size_t suffix = sizeof kSuffix - 1;
  if (entry.size() <= suffix || entry.compare(entry.size() - suffix, suffix, kSuffix) != 0)
    return "";
  std::string path = entry.substr(0, entry.size() - suffix);
  if (path.compare(0, sizeof kVersions - 1, kVersions) == 0) {
    size_t digits = sizeof kVersions - 1, end = digits;
    while (end < path.size() && isdigit(static_cast<unsigned char>(path[end]))) end++;
    if (end == digits || end >= path.size() || path[end] != '/') return "";
    path = path.substr(end + 1);
  } else if (path.compare(0, 9, "META-INF/") == 0) {
    return "";
  }
  size_t last = path.rfind('/');
  std::string base = last == std::string::npos ? path : path.substr(last + 1);
  if (base == "module-info" || base == "package-info" || base.empty()) return "";
  for (char& c : path)
    if (c == '/') c = '.';
  return path;
}
