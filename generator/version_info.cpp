// Version information: nested blocks of (length, value length, type, key, value,
// children), each aligned to four bytes from the start of the resource. The launcher
// mark is the product name and a format key, in a resource of its own (older
// launchers: in a string table of their version information).
#include "generator/version_info.h"

#include <ctype.h>

#include <algorithm>

#include "generator/bytes.h"
#include "generator/failure.h"
#include "generator/text_codec.h"
#include "resources/tables.h"

namespace {

struct VersionBlock {
  size_t end;  // offset just past the block
  std::u16string key;
  size_t valueAt;
  size_t childrenAt;
};

size_t Align4(size_t value) {
  return (value + 3) & ~size_t{3};
}

bool ReadBlock(const std::string& bytes, size_t at, size_t limit, VersionBlock* block) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (at > limit || limit - at < 6) return false;
  size_t length = Load16(p + at);
  if (length < 6 || length > limit - at) return false;
  block->end = at + length;
  size_t valueLength = Load16(p + at + 2), type = Load16(p + at + 4);
  block->key.clear();
  size_t k = at + 6;
  for (;; k += 2) {
    if (k + 2 > block->end) return false;
    uint16_t unit = Load16(p + k);
    if (unit == 0) break;
    block->key += static_cast<char16_t>(unit);
  }
  block->valueAt = Align4(k + 2);
  block->childrenAt = Align4(block->valueAt + (type == 1 ? 2 * valueLength : valueLength));
  return true;
}

// A string's value: text from its value offset to its first NUL or its end.
std::u16string StringValue(const std::string& bytes, const VersionBlock& block) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::u16string value;
  for (size_t k = block.valueAt; k + 2 <= block.end; k += 2) {
    uint16_t unit = Load16(p + k);
    if (unit == 0) break;
    value += static_cast<char16_t>(unit);
  }
  return value;
}

}  // namespace

bool ReadFixedVersions(const std::string& bytes, uint64_t* fileVersion, uint64_t* productVersion) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  VersionBlock root;
  if (!ReadBlock(bytes, 0, bytes.size(), &root) || root.key != u"VS_VERSION_INFO") return false;
  if (Load16(p + 2) < 52 || root.valueAt + 52 > root.end) return false;
  const unsigned char* fixed = p + root.valueAt;
  if (Load32(fixed) != 0xFEEF04BDu) return false;
  *fileVersion = uint64_t{Load32(fixed + 8)} << 32 | Load32(fixed + 12);
  *productVersion = uint64_t{Load32(fixed + 16)} << 32 | Load32(fixed + 20);
  return true;
}

bool ReadVersionStrings(const std::string& bytes,
                        std::map<std::u16string, std::u16string>* strings) {
  strings->clear();
  VersionBlock root, info, table, entry;
  if (!ReadBlock(bytes, 0, bytes.size(), &root) || root.key != u"VS_VERSION_INFO") return false;
  for (size_t at = root.childrenAt; at < root.end; at = Align4(info.end)) {
    if (!ReadBlock(bytes, at, root.end, &info)) return false;
    if (info.key != u"StringFileInfo") continue;
    for (size_t t = info.childrenAt; t < info.end; t = Align4(table.end)) {
      if (!ReadBlock(bytes, t, info.end, &table)) return false;
      for (size_t s = table.childrenAt; s < table.end; s = Align4(entry.end)) {
        if (!ReadBlock(bytes, s, table.end, &entry)) return false;
        (*strings)[entry.key] = StringValue(bytes, entry);
      }
    }
  }
  return true;
}

// ---- Writing --------------------------------------------------------------------

// The standard keys that Windows shows in a file's properties.
static const char* const kVersionFields[] = {
    "FileVersion",    "ProductVersion",  "ProductName",      "CompanyName",  "FileDescription",
    "LegalCopyright", "LegalTrademarks", "OriginalFilename", "InternalName", "Comments"};

const char* VersionFieldName(const std::string& key, bool ignoreCase) {
  for (const char* field : kVersionFields)
    if (ignoreCase ? EqualIgnoringCase(key, field) : key == field) return field;
  return nullptr;
}

std::string VersionFieldList() {
  std::string list;
  for (const char* field : kVersionFields) list += (list.empty() ? "" : ", ") + std::string(field);
  return list;
}

bool ParseVersionNumber(const std::string& text, uint64_t* packed) {
  uint64_t parts[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int part = 0; part < 4; part++) {
    size_t start = at;
    uint64_t value = 0;
    // Leading zeros count for nothing ("00000001" is 1); past 65535 the value stays above it.
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[at++] - '0'), 0x10000);
    }
    if (at == start || value > 0xFFFF) return false;
    parts[part] = value;
    if (at == text.size() || text[at] != '.' || part == 3) break;
    at++;  // the dot; a number must follow
  }
  if (at < text.size() && (text[at] == '.' || isdigit(static_cast<unsigned char>(text[at]))))
    return false;
  *packed = parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
  return true;
}

static void AppendUnits(std::string* out, const std::u16string& text) {
  for (char16_t unit : text) Append16(out, unit);
  Append16(out, 0);
}

static void PadTo4(std::string* out) {
  while (out->size() % 4) *out += '\0';
}

// One block; its length field covers the value and the children, not the padding after.
static std::string Block(const std::u16string& key, uint16_t type, uint16_t valueLength,
                         const std::string& value, const std::vector<std::string>& children) {
  std::string block(6, '\0');
  AppendUnits(&block, key);
  PadTo4(&block);
  block += value;
  for (const std::string& child : children) {
    PadTo4(&block);
    block += child;
  }
  unsigned char* p = reinterpret_cast<unsigned char*>(&block[0]);
  Store16(p, static_cast<uint32_t>(std::min<size_t>(block.size(), 0xFFFF)));
  Store16(p + 2, valueLength);
  Store16(p + 4, type);
  return block;
}

bool VersionResourceBytes(const VersionInfo& info, std::string* bytes) {
  std::string fixed;
  Append32(&fixed, 0xFEEF04BDu);  // signature
  Append32(&fixed, 0x00010000u);  // structure version
  Append32(&fixed, static_cast<uint32_t>(info.fileVersion >> 32));
  Append32(&fixed, static_cast<uint32_t>(info.fileVersion));
  Append32(&fixed, static_cast<uint32_t>(info.productVersion >> 32));
  Append32(&fixed, static_cast<uint32_t>(info.productVersion));
  Append32(&fixed, 0x3Fu);                   // flags mask
  Append32(&fixed, 0);                       // flags: a release build
  Append32(&fixed, 0x00040004u);             // VOS_NT_WINDOWS32
  Append32(&fixed, 1);                       // VFT_APP
  Append32(&fixed, 0);                       // subtype
  Append32(&fixed, 0), Append32(&fixed, 0);  // date
  std::vector<std::string> strings;
  size_t total = 0;
  for (const auto& field : info.strings) {
    std::u32string points;
    DecodeUtf8(field.second, &points);
    std::u16string value = CodePointsToUtf16(points), key;
    for (const char* c = field.first.c_str(); *c; c++) key += static_cast<char16_t>(*c);
    std::string text;
    AppendUnits(&text, value);
    total += text.size();
    if (value.size() + 1 > 0xFFFF || total > 0xFFFF)
      return Fail("version information: %s is too long (version information holds at most 64 KiB)",
                  field.first.c_str());
    strings.push_back(Block(key, 1, static_cast<uint16_t>(value.size() + 1), text, {}));
  }
  std::string table = Block(u"040904B0", 1, 0, "", strings);
  std::string translation;
  Append16(&translation, 0x0409), Append16(&translation, 1200);  // US English, UTF-16
  std::string var = Block(u"Translation", 0, 4, translation, {});
  *bytes =
      Block(u"VS_VERSION_INFO", 0, 52, fixed,
            {Block(u"StringFileInfo", 1, 0, "", {table}), Block(u"VarFileInfo", 1, 0, "", {var})});
  if (bytes->size() > 0xFFFF)
    return Fail("version information: %zu bytes, but it holds at most 65535 (shorter texts)",
                bytes->size());
  return true;
}

// ---- The launcher's mark ------------------------------------------------------------

const char16_t kMarkTypeName[] = u"CORVANEMARK";

bool IsMarkResource(const ResourceItem& item) {
  return item.type.named && item.type.name == kMarkTypeName;
}

ResourceItem LauncherMarkResource() {
  std::string text =
      "ProductName=" CORVANE_PRODUCT_NAME "\n" CORVANE_FORMAT_KEY "=" CORVANE_LAUNCHER_FORMAT "\n";
  return {{true, 0, kMarkTypeName}, {false, 1, u""}, 0, 0, {{text, "", 0, 0}}};
}

// The KEY=VALUE lines of a mark resource.
static void ReadMarkLines(const std::string& text,
                          std::map<std::u16string, std::u16string>* strings) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t equals = line.find('=');
    // A NUL byte ends a key or a value.
    if (equals != std::string::npos)
      (*strings)[AsciiToUtf16(line.substr(0, equals).c_str())] =
          AsciiToUtf16(line.substr(equals + 1).c_str());
    start = end + 1;
  }
}

bool CheckLauncherMark(const PeImage& image) {
  std::map<std::u16string, std::u16string> strings;
  bool marked = false;
  for (const ResourceItem& item : image.resources) {
    if (!IsMarkResource(item)) continue;
    std::string bytes;
    if (PiecesSize(item.data) > 4096 || !ReadResource(image, item, &bytes)) continue;
    ReadMarkLines(bytes, &strings);
    marked = true;
    break;
  }
  for (const ResourceItem& item : image.resources) {
    if (marked) break;
    if (!IsResource(item, kTypeVersion, -1)) continue;
    std::string bytes;
    if (!ReadResource(image, item, &bytes)) return false;
    std::map<std::u16string, std::u16string> found;
    if (ReadVersionStrings(bytes, &found) && found.count(AsciiToUtf16(CORVANE_FORMAT_KEY))) {
      strings = found;
      break;
    }
  }
  auto format = strings.find(AsciiToUtf16(CORVANE_FORMAT_KEY));
  if (format == strings.end() || strings[u"ProductName"] != AsciiToUtf16(CORVANE_PRODUCT_NAME))
    return Fail("%s: not a " CORVANE_PRODUCT_NAME " launcher (it lacks the launcher's mark)",
                image.path.c_str());
  if (format->second != AsciiToUtf16(CORVANE_LAUNCHER_FORMAT))
    return Fail(
        "%s: a launcher of format %s, but this corvane writes format " CORVANE_LAUNCHER_FORMAT
        " (take the launcher that came with this corvane)",
        image.path.c_str(), Utf16ToUtf8(format->second).c_str());
  return true;
}
