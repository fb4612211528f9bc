// The archive table read from arbitrary resource bytes, against a model of its
// layout (count, then each entry's name, times, size and data): the check's verdict
// and the entry it blames, every entry ReadArchiveEntry hands out, and the name rule
// (no separator or other character a name cannot hold, no device such as NUL or
// COM1.jar, no trailing dot or blank). The same input, cut at its first zero byte and
// split at its first line break, drives the class-path join, the listing pattern and
// the extension test.
#include <string>
#include <vector>

#include "archive/archive_table.h"
#include "base/archive_names.h"
#include "fuzz/fuzz_check.h"

namespace {

uint32_t Model32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Windows-1252 small letters: A-Z, the Latin-1 capitals but the sign of
// multiplication, S, OE and Z with caron, Y with diaeresis.
std::string ModelFold(std::string text) {
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
      u += 32;
    else if (u == 0x8A || u == 0x8C || u == 0x8E)
      u += 16;
    else if (u == 0x9F)
      u = 0xFF;
    c = static_cast<char>(u);
  }
  return text;
}

bool ModelDevice(const std::string& name) {
  std::string stem = ModelFold(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (stem == device) return true;
  if (stem.size() != 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0))
    return false;
  return std::string("0123456789\xB9\xB2\xB3").find(stem[3]) != std::string::npos;
}

// The generator's verdict on any bytes (zero bytes and any length included), in the
// order the rule takes its checks: the length last, so that the launcher, which lets
// a long name through to the open, never lets a separator through with it.
ArchiveNameVerdict ModelVerdict(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return kArchiveNameNoFile;
  if (name.back() == '.' || name.back() == ' ') return kArchiveNameTrailing;
  for (unsigned char c : name)
    if (c < 0x20 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos)
      return kArchiveNameBadCharacter;
  if (ModelDevice(name)) return kArchiveNameDevice;
  return name.size() > 255 ? kArchiveNameTooLong : kArchiveNamePlain;
}

bool ModelPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos)
      return false;
  return !ModelDevice(name);
}

struct ModelEntry {
  size_t nameAt;
  std::string name;
  uint32_t timeLow, timeHigh, size;
  size_t dataAt;
};

// The entries that lie wholly inside the table, in order, up to the claimed count;
// complete is true when all the claimed entries were read.
std::vector<ModelEntry> ModelEntries(const uint8_t* data, size_t size, bool* complete) {
  std::vector<ModelEntry> entries;
  *complete = false;
  if (size < 4) return entries;
  uint64_t count = Model32(data);
  size_t at = 4;
  for (uint64_t i = 0; i < count; i++) {
    size_t end = at;
    while (end < size && data[end] != 0) end++;
    if (end >= size || size - (end + 1) < 12) return entries;
    ModelEntry entry;
    entry.nameAt = at;
    entry.name.assign(reinterpret_cast<const char*>(data + at), end - at);
    entry.timeLow = Model32(data + end + 1);
    entry.timeHigh = Model32(data + end + 5);
    entry.size = Model32(data + end + 9);
    entry.dataAt = end + 13;
    if (entry.size > size - entry.dataAt) return entries;
    entries.push_back(entry);
    at = entry.dataAt + entry.size;
  }
  *complete = true;
  return entries;
}

std::string ModelJoin(const std::string& classPath, std::string extracted) {
  if (!extracted.empty() && extracted.back() == ';') extracted.pop_back();
  if (extracted.empty()) return classPath;
  std::string joined = classPath;
  if (joined.empty() || joined.back() != ';') joined += ';';
  return joined + extracted;
}

std::string ModelPattern(std::string folder) {
  if (folder == ".") return "*.*";
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder + "\\*.*";
}

bool ModelArchiveExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".jar" || tail == ".zip";
}

void CheckTable(const uint8_t* data, size_t size) {
  uint32_t size32 = static_cast<uint32_t>(size);
  bool complete = false;
  std::vector<ModelEntry> entries = ModelEntries(data, size, &complete);
  size_t end = entries.empty() ? 4 : entries.back().dataAt + entries.back().size;

  ArchiveTableCheck expected = kArchiveTableSound;
  const char* expectedBad = nullptr;
  if (!complete || end != size) {
    expected = kArchiveTableDamaged;
  } else {
    for (const ModelEntry& entry : entries) {
      if (!ModelPlainName(entry.name)) {
        expected = kArchiveTableUnsafeName;
        expectedBad = reinterpret_cast<const char*>(data + entry.nameAt);
        break;
      }
    }
  }
  const char* bad = reinterpret_cast<const char*>(1);
  ArchiveTableCheck check = CheckArchiveTable(data, size32, &bad);
  FUZZ_CHECK(check == expected, "table of %zu bytes checked as %d, expected %d", size, check,
             expected);
  FUZZ_CHECK(bad == expectedBad, "blamed entry at %td, expected %td",
             bad ? bad - reinterpret_cast<const char*>(data) : -1,
             expectedBad ? expectedBad - reinterpret_cast<const char*>(data) : -1);
  FUZZ_CHECK(ArchiveTableCount(data, size32) == (size >= 4 ? Model32(data) : 0), "count %u",
             ArchiveTableCount(data, size32));

  // The reader hands out the model's entries, then refuses the first that does not fit.
  uint32_t position = 4;
  for (size_t i = 0; i <= entries.size() && size >= 4; i++) {
    ArchiveEntry entry;
    bool read = ReadArchiveEntry(data, size32, &position, &entry);
    if (i == entries.size()) {
      // Past the last whole entry: the next read fails unless one more lies there
      // beyond the count.
      if (read) {
        FUZZ_CHECK(complete, "entry %zu read although the model stops there", i);
        FUZZ_CHECK(entry.data + entry.size <= data + size, "entry %zu runs past the table", i);
      }
      break;
    }
    const ModelEntry& model = entries[i];
    FUZZ_CHECK(read, "entry %zu at %zu not read", i, model.nameAt);
    FUZZ_CHECK(entry.name == reinterpret_cast<const char*>(data + model.nameAt) &&
                   model.name == entry.name,
               "entry %zu named %s, expected %s", i, Shown(entry.name).c_str(),
               Shown(model.name).c_str());
    FUZZ_CHECK(entry.timeLow == model.timeLow && entry.timeHigh == model.timeHigh &&
                   entry.size == model.size && entry.data == data + model.dataAt,
               "entry %zu: times %08X %08X size %u data at %td, expected %08X %08X %u at %zu", i,
               entry.timeLow, entry.timeHigh, entry.size, entry.data - data, model.timeLow,
               model.timeHigh, model.size, model.dataAt);
    FUZZ_CHECK(IsPlainArchiveName(entry.name) == ModelPlainName(model.name), "name %s",
               Shown(model.name).c_str());
    FUZZ_CHECK(position == model.dataAt + model.size, "position %u after entry %zu", position, i);
  }
  // A position at or past the end never reads.
  ArchiveEntry entry;
  uint32_t atEnd = size32;
  FUZZ_CHECK(!ReadArchiveEntry(data, size32, &atEnd, &entry) && atEnd == size32,
             "an entry read at the end of %zu bytes", size);
}

void CheckTexts(const std::string& text) {
  size_t cut = text.find('\n');
  std::string classPath = text.substr(0, cut);
  std::string extracted = cut == std::string::npos ? "" : text.substr(cut + 1);
  char* classPathCopy = ExactCopy(classPath);
  char* extractedCopy = ExactCopy(extracted);

  char* joined = JoinClassPathText(classPathCopy, extractedCopy);
  std::string expected = ModelJoin(classPath, extracted);
  FUZZ_CHECK(expected == joined, "class path %s and %s joined as %s, expected %s",
             Shown(classPath).c_str(), Shown(extracted).c_str(), Shown(joined).c_str(),
             Shown(expected).c_str());
  // Nothing more to add leaves a joined text as it is.
  char* again = JoinClassPathText(joined, "");
  FUZZ_CHECK(strcmp(again, joined) == 0, "joining nothing to %s gave %s", Shown(joined).c_str(),
             Shown(again).c_str());
  free(again);
  free(joined);

  char* pattern = FolderListingPattern(classPathCopy);
  FUZZ_CHECK(ModelPattern(classPath) == pattern, "folder %s listed as %s", Shown(classPath).c_str(),
             Shown(pattern).c_str());
  free(pattern);

  FUZZ_CHECK(HasArchiveExtension(classPathCopy) == ModelArchiveExtension(classPath),
             "extension of %s", Shown(classPath).c_str());
  FUZZ_CHECK(IsPlainArchiveName(extractedCopy) == ModelPlainName(extracted), "name %s",
             Shown(extracted).c_str());
  free(classPathCopy);
  free(extractedCopy);
}

}  // namespace

void CheckNameVerdict(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  // An exact copy of the bytes, no terminator: the rule reads only the length given.
  char* bytes = static_cast<char*>(malloc(size ? size : 1));
  if (size) memcpy(bytes, data, size);
  ArchiveNameVerdict verdict = JudgeArchiveName(bytes, static_cast<uint32_t>(size));
  free(bytes);
  ArchiveNameVerdict expected = ModelVerdict(name);
  FUZZ_CHECK(verdict == expected, "name %s judged %d, expected %d", Shown(name).c_str(), verdict,
             expected);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read one byte past the table is seen.
  uint8_t* table = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(table, data, size);
  CheckTable(table, size);
  free(table);
  CheckTexts(InputText(data, size));
  CheckNameVerdict(data, size);
  return 0;
}
