// `corvane inspect` reads the facts once (language-neutral string blocks first, as
// the launcher does) and prints them as text or JSON. Archive digests are computed
// while streaming the archive bytes, so an archive is never held whole.
#include "generator/inspect.h"
#include "generator/version_info.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/settings_rules.h"
#include "generator/bytes.h"
#include "generator/contents.h"
#include "generator/failure.h"
#include "generator/icon.h"
#include "generator/image_writer.h"
#include "generator/pe_image.h"
#include "generator/sha256.h"
#include "generator/text_codec.h"
#include "resources/tables.h"

static const char kUsage[] = "usage: corvane inspect LAUNCHER.exe [--json]\n";

struct ArchiveFacts {
  std::string name;  // UTF-8
  uint64_t size;
  uint64_t fileTime;
  std::string sha256;
};

// An entry of an icon group: the image's directory entry, its size as the group
// declares it, never more than the file holds.
struct IconGroupEntry {
  uint8_t width, height;  // 0 stands for 256
  uint16_t bitCount;
  uint32_t size;
};

// What a launcher carries, as the printers show it.
struct LauncherFacts {
  std::string path;
  bool pe32plus;
  bool console;                      // the image is of the console subsystem
  std::map<int, std::string> texts;  // string-table entries by id, UTF-8
  std::string mainClass;             // the scrambled setting descrambled; "" when missing
  bool archiveTable;
  std::vector<ArchiveFacts> archives;
  bool dialog;
  size_t dialogSize;
  bool standardDialog;
  bool bitmap;
  bool bitmapRead;  // its header read and understood
  BitmapFacts bitmapFacts;
  bool manifest;
  size_t manifestSize;
  std::string executionLevel, dpiAware, codePage;  // "" when the manifest does not say
  std::vector<std::string> supportedOs;
  bool iconGroup;                     // icon group 1, the one Explorer shows
  std::vector<IconGroupEntry> icons;  // its entries
  bool version;
  std::string fileVersion, productVersion;            // "a.b.c.d"; "" without a fixed part
  std::map<std::string, std::string> versionStrings;  // UTF-8
};

static std::string FileTimeText(uint64_t fileTime) {
  int64_t seconds = static_cast<int64_t>(fileTime / 10000000ull) - 11644473600LL;
  unsigned fraction = static_cast<unsigned>(fileTime % 10000000ull);
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  char text[64];
  snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%07uZ",
           static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
           static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
           static_cast<long long>(rest % 60), fraction);
  return text;
}

// ---- Reading ----------------------------------------------------------------------

// The archive table read in place: at counts bytes from the start of its data.
struct TableReader {
  const PeImage* image;
  uint64_t offset;  // of the table in the file
  uint64_t size;
  uint64_t at;
};

static bool CorruptTable(const TableReader& table, const char* what) {
  return Fail("%s: corrupt archive table (%s at byte %llu)", table.image->path.c_str(), what,
              static_cast<unsigned long long>(table.at));
}

static bool DigestArchive(const TableReader& table, std::vector<unsigned char>* buffer,
                          ArchiveFacts* facts) {
  Sha256 hash;
  Sha256Start(&hash);
  for (uint64_t done = 0; done < facts->size;) {
    size_t part = static_cast<size_t>(std::min<uint64_t>(buffer->size(), facts->size - done));
    if (!ReadAt(*table.image, table.offset + table.at + done, buffer->data(), part)) return false;
    Sha256Add(&hash, buffer->data(), part);
    done += part;
  }
  facts->sha256 = Sha256HexDigest(&hash);
  return true;
}

// One entry: its name, last-write time and size, then the archive's bytes.
static bool ReadArchiveEntry(TableReader* table, std::vector<unsigned char>* buffer,
                             ArchiveFacts* facts) {
  std::string name;
  for (;;) {
    if (table->at >= table->size) return CorruptTable(*table, "an entry name runs past the end");
    unsigned char c;
    if (!ReadAt(*table->image, table->offset + table->at++, &c, 1)) return false;
    if (c == 0) break;
    name += static_cast<char>(c);
  }
  unsigned char fixed[12];
  if (table->size - table->at < 12)
    return CorruptTable(*table, "an entry header runs past the end");
  if (!ReadAt(*table->image, table->offset + table->at, fixed, 12)) return false;
  table->at += 12;
  facts->name = CodePageToUtf8(name);
  facts->fileTime = static_cast<uint64_t>(Load32(fixed + 4)) << 32 | Load32(fixed);
  facts->size = Load32(fixed + 8);
  if (table->size - table->at < facts->size)
    return CorruptTable(*table, "archive data runs past the end");
  if (!DigestArchive(*table, buffer, facts)) return false;
  table->at += facts->size;
  return true;
}

static bool ReadArchives(const PeImage& image, const ResourceItem& item,
                         std::vector<ArchiveFacts>* archives) {
  TableReader table = {&image, item.data[0].offset, item.data[0].length, 0};
  if (table.size <= 1) return true;  // the launcher reads such a table as no archives
  if (table.size < 4) return CorruptTable(table, "no count");
  uint32_t count;
  if (!ReadArchiveCount(image, item, &count)) return false;
  table.at = 4;
  std::vector<unsigned char> buffer(1 << 20);
  for (uint32_t k = 0; k < count; k++) {
    ArchiveFacts facts;
    if (!ReadArchiveEntry(&table, &buffer, &facts)) return false;
    archives->push_back(facts);
  }
  return true;
}

static void ReadTexts(const PeImage& image, LauncherFacts* facts) {
  for (const auto& entry : ReadStringTable(image))
    facts->texts[entry.first] = Utf16ToUtf8(entry.second);
  for (const SettingDefinition& setting : kSettingDefinitions) {
    auto stored = facts->texts.find(setting.id);
    if (setting.type != SETTING_SCRAMBLED || stored == facts->texts.end()) continue;
    facts->mainClass =
        DescrambleSetting(stored->second == CORVANE_EMPTY_SETTING ? "" : stored->second.c_str());
  }
}

static void ReadDialogAndBitmap(const PeImage& image, LauncherFacts* facts) {
  const ResourceItem* dialog = FindResourceItem(image, kTypeDialog, 1);
  std::string dialogBytes;
  if (dialog && PiecesSize(dialog->data) < 65536 && !ReadResource(image, *dialog, &dialogBytes))
    dialog = nullptr;
  facts->dialog = dialog != nullptr;
  facts->dialogSize = dialogBytes.size();
  facts->standardDialog = dialogBytes == DetailsDialogBytes();
  const ResourceItem* bitmap = FindResourceItem(image, kTypeBitmap, 1);
  facts->bitmap = bitmap != nullptr;
  facts->bitmapRead = false;
  facts->bitmapFacts = {0, 0, 0};
  if (bitmap) {
    Piece first = bitmap->data[0];
    first.length = std::min<uint64_t>(first.length, 64);
    ResourceItem head = *bitmap;
    head.data = {first};
    std::string header;
    facts->bitmapRead =
        ReadResource(image, head, &header) && BitmapResourceFacts(header, &facts->bitmapFacts);
  }
}

// The manifest's facts that a launcher relies on, read by plain text search (the
// prebuilt launcher's manifest is ours; no XML parser is needed for it).

// The value of attribute in the first <element ...> at or after from, or "".
static std::string XmlAttribute(const std::string& xml, const std::string& element,
                                const std::string& attribute, size_t* from) {
  size_t start = xml.find("<" + element, *from);
  if (start == std::string::npos) {
    *from = std::string::npos;
    return "";
  }
  size_t end = xml.find('>', start);
  *from = end;
  size_t at = xml.find(" " + attribute + "=\"", start);
  if (at == std::string::npos || at > end) return "";
  at += attribute.size() + 3;
  size_t close = xml.find('"', at);
  return close == std::string::npos ? "" : xml.substr(at, close - at);
}

// The text inside the first <element ...>...</element>, or "".
static std::string XmlElementText(const std::string& xml, const std::string& element) {
  size_t open = xml.find("<" + element);
  size_t text = open == std::string::npos ? open : xml.find('>', open);
  size_t close = text == std::string::npos ? text : xml.find("</" + element + ">", text);
  return close == std::string::npos ? "" : xml.substr(text + 1, close - text - 1);
}

static void ReadManifest(const PeImage& image, LauncherFacts* facts) {
  const ResourceItem* manifest = FindResourceItem(image, kTypeManifest, 1);
  std::string xml;
  if (manifest && PiecesSize(manifest->data) < 65536 && !ReadResource(image, *manifest, &xml))
    manifest = nullptr;
  facts->manifest = manifest != nullptr;
  facts->manifestSize = xml.size();
  size_t from = 0;
  facts->executionLevel = XmlAttribute(xml, "requestedExecutionLevel", "level", &from);
  for (from = 0;;) {
    std::string id = XmlAttribute(xml, "supportedOS", "Id", &from);
    if (from == std::string::npos) break;
    facts->supportedOs.push_back(id);
  }
  facts->dpiAware = XmlElementText(xml, "dpiAware");
  facts->codePage = XmlElementText(xml, "activeCodePage");
}

static std::string DottedVersion(uint64_t packed) {
  return std::to_string(packed >> 48) + "." + std::to_string(packed >> 32 & 0xFFFF) + "." +
         std::to_string(packed >> 16 & 0xFFFF) + "." + std::to_string(packed & 0xFFFF);
}

// A size that a group entry declares is a number read from the file: one larger than
// the file is a damaged group, refused.
static bool ReadIconAndVersion(const PeImage& image, LauncherFacts* facts) {
  const ResourceItem* group = FindResourceItem(image, kTypeGroupIcon, 1);
  std::string bytes;
  facts->iconGroup =
      group && PiecesSize(group->data) < 65536 && ReadResource(image, *group, &bytes);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t count = bytes.size() >= 6 ? Load16(p + 4) : 0;
  for (size_t k = 0; k < count && 6 + 14 * (k + 1) <= bytes.size(); k++) {
    const unsigned char* entry = p + 6 + 14 * k;
    IconGroupEntry icon = {entry[0], entry[1], Load16(entry + 6), Load32(entry + 8)};
    if (icon.size > image.fileSize)
      return Fail("%s: corrupt icon group (image %zu declares %u bytes, the file holds %llu)",
                  image.path.c_str(), k + 1, icon.size,
                  static_cast<unsigned long long>(image.fileSize));
    facts->icons.push_back(icon);
  }
  const ResourceItem* version = FindResourceItem(image, kTypeVersion, 1);
  bytes.clear();
  facts->version =
      version && PiecesSize(version->data) < 65536 && ReadResource(image, *version, &bytes);
  std::map<std::u16string, std::u16string> strings;
  if (facts->version && ReadVersionStrings(bytes, &strings))
    for (const auto& entry : strings)
      facts->versionStrings[Utf16ToUtf8(entry.first)] = Utf16ToUtf8(entry.second);
  uint64_t file, product;
  if (facts->version && ReadFixedVersions(bytes, &file, &product))
    facts->fileVersion = DottedVersion(file), facts->productVersion = DottedVersion(product);
  return true;
}

static bool ReadLauncherFacts(const std::string& path, LauncherFacts* facts) {
  PeImage image;
  bool ok = OpenPeImage(path, &image) && CheckLauncherMark(image);
  if (ok) {
    facts->path = path;
    facts->pe32plus = image.pe32plus;
    unsigned char subsystem[2];
    ok = ReadAt(image, image.optionalHeaderOffset + kSubsystemOffset, subsystem, 2);
    facts->console = ok && Load16(subsystem) == kSubsystemConsole;
  }
  if (ok) {
    ReadTexts(image, facts);
    const ResourceItem* table = FindResourceItem(image, kTypeRcdata, 1);
    facts->archiveTable = table != nullptr;
    ok = !table || ReadArchives(image, *table, &facts->archives);
  }
  if (ok) ReadDialogAndBitmap(image, facts);
  if (ok) ReadManifest(image, facts);
  if (ok) ok = ReadIconAndVersion(image, facts);
  ClosePeImage(&image);
  return ok;
}

// ---- Printing ---------------------------------------------------------------------

// The text of a string-table entry; nullptr when the launcher has none.
static const std::string* Text(const LauncherFacts& facts, int id) {
  auto found = facts.texts.find(id);
  return found == facts.texts.end() ? nullptr : &found->second;
}

static long long BitmapHeight(const BitmapFacts& bitmap) {
  return bitmap.height < 0 ? -static_cast<long long>(bitmap.height) : bitmap.height;
}

static std::string JsonText(const std::string* text) {
  return text ? JsonQuote(*text) : "null";
}

static std::string JsonArchives(const std::vector<ArchiveFacts>& archives) {
  std::string out;
  for (size_t k = 0; k < archives.size(); k++) {
    const ArchiveFacts& a = archives[k];
    out += (k ? ", " : "") + std::string("{\"name\": ") + JsonQuote(a.name) +
           ", \"size\": " + std::to_string(a.size) +
           ", \"fileTime\": " + std::to_string(a.fileTime) + ", \"lastWriteTime\": \"" +
           FileTimeText(a.fileTime) + "\", \"sha256\": \"" + a.sha256 + "\"}";
  }
  return out;
}

// What each digit of JvmSearchOrder searches, as inspect shows it.
static const char* const kSearchWords[] = {
    "the JvmPath list",
    "registry: JavaSoft JRE and Java Runtime Environment, IBM Java2 Runtime Environment",
    "registry: JRockit (client VM), IBM Java Development Kit",
    "registry: JRockit (server VM)",
    "registry: JRockit and JavaSoft Java Development Kit (classic VM)",
    "JAVA_HOME",
    "registry: keys of current runtimes (JDK, Temurin, Microsoft, Zulu, Liberica; newest)",
    "a runtime beside the launcher (runtime\\ or jre\\)",
    "java.exe on PATH",
};

// The search order in words, one search a line; a character that names no search
// is skipped by the launcher, and shown so.
static std::vector<std::pair<char, std::string>> SearchOrderWords(const std::string& order) {
  std::vector<std::pair<char, std::string>> words;
  for (char digit : order) {
    size_t index = static_cast<size_t>(digit - '0');
    bool known = digit >= '0' && index < sizeof kSearchWords / sizeof kSearchWords[0];
    words.push_back({digit, known ? kSearchWords[index] : "(not a search: skipped)"});
  }
  return words;
}

static std::vector<std::pair<char, std::string>> SearchOrderOf(const LauncherFacts& facts) {
  const std::string* order = Text(facts, JvmSearchOrder);
  return SearchOrderWords(order && *order != CORVANE_EMPTY_SETTING ? *order : "");
}

static void PrintJson(const LauncherFacts& facts) {
  std::string out = "{\"file\": " + JsonQuote(facts.path) + ", \"format\": \"" +
                    (facts.pe32plus ? "PE32+" : "PE32") + "\", \"subsystem\": \"" +
                    (facts.console ? "console" : "windows") + "\"";
  out += ", \"settings\": {";
  const char* separator = "";
  for (const SettingDefinition& setting : kSettingDefinitions) {
    out += separator + JsonQuote(setting.name) + ": " + JsonText(Text(facts, setting.id));
    separator = ", ";
  }
  out += "}, \"searchOrder\": [";
  std::vector<std::pair<char, std::string>> words = SearchOrderOf(facts);
  for (size_t k = 0; k < words.size(); k++)
    out += (k ? ", " : "") + std::string("{\"digit\": ") +
           JsonQuote(std::string(1, words[k].first)) +
           ", \"search\": " + JsonQuote(words[k].second) + "}";
  out += "], \"mainClass\": " + JsonQuote(facts.mainClass) + ", \"messages\": {";
  separator = "";
  for (const MessageDefinition& message : kMessageDefinitions) {
    out += separator + JsonQuote(std::to_string(message.id)) + ": " +
           JsonText(Text(facts, message.id));
    separator = ", ";
  }
  out += std::string("}, \"archiveTable\": ") + (facts.archiveTable ? "true" : "false") +
         ", \"archives\": [" + JsonArchives(facts.archives) + "]";
  out += std::string(", \"dialog\": {\"present\": ") + (facts.dialog ? "true" : "false");
  if (facts.dialog)
    out += ", \"size\": " + std::to_string(facts.dialogSize) +
           ", \"standard\": " + (facts.standardDialog ? "true" : "false");
  out += std::string("}, \"bitmap\": {\"present\": ") + (facts.bitmap ? "true" : "false");
  if (facts.bitmap && facts.bitmapRead)
    out += ", \"width\": " + std::to_string(facts.bitmapFacts.width) +
           ", \"height\": " + std::to_string(BitmapHeight(facts.bitmapFacts)) +
           ", \"bitCount\": " + std::to_string(facts.bitmapFacts.bitCount);
  out += std::string("}, \"manifest\": {\"present\": ") + (facts.manifest ? "true" : "false");
  if (facts.manifest) {
    out += ", \"size\": " + std::to_string(facts.manifestSize) +
           ", \"executionLevel\": " + JsonQuote(facts.executionLevel) +
           ", \"dpiAware\": " + JsonQuote(facts.dpiAware) +
           ", \"activeCodePage\": " + JsonQuote(facts.codePage) + ", \"supportedOS\": [";
    for (size_t k = 0; k < facts.supportedOs.size(); k++)
      out += (k ? ", " : "") + JsonQuote(facts.supportedOs[k]);
    out += "]";
  }
  out += std::string("}, \"icon\": {\"present\": ") + (facts.iconGroup ? "true" : "false") +
         ", \"images\": [";
  for (size_t k = 0; k < facts.icons.size(); k++) {
    const IconGroupEntry& icon = facts.icons[k];
    out += (k ? ", " : "") + std::string("{\"width\": ") +
           std::to_string(icon.width ? icon.width : 256) +
           ", \"height\": " + std::to_string(icon.height ? icon.height : 256) +
           ", \"bitCount\": " + std::to_string(icon.bitCount) +
           ", \"size\": " + std::to_string(icon.size) + "}";
  }
  out += std::string("]}, \"versionInfo\": {\"present\": ") + (facts.version ? "true" : "false");
  if (facts.version) {
    out += ", \"fileVersion\": " + JsonQuote(facts.fileVersion) +
           ", \"productVersion\": " + JsonQuote(facts.productVersion) + ", \"strings\": {";
    separator = "";
    for (const auto& entry : facts.versionStrings) {
      out += separator + JsonQuote(entry.first) + ": " + JsonQuote(entry.second);
      separator = ", ";
    }
    out += "}";
  }
  out += "}}\n";
  fputs(out.c_str(), stdout);
}

static void PrintText(const LauncherFacts& facts) {
  printf("%s (%s, %s subsystem)\nSettings:\n", facts.path.c_str(),
         facts.pe32plus ? "PE32+" : "PE32", facts.console ? "console" : "windows");
  for (const SettingDefinition& setting : kSettingDefinitions) {
    const std::string* value = Text(facts, setting.id);
    printf("  %-26s %s", setting.name, value ? value->c_str() : "(missing)");
    if (setting.type == SETTING_SCRAMBLED && value)
      printf("  (descrambled: %s)", facts.mainClass.c_str());
    printf("\n");
    if (setting.id != JvmSearchOrder || !value) continue;
    std::vector<std::pair<char, std::string>> words = SearchOrderOf(facts);
    if (words.empty()) printf("    (searches nothing: no runtime is found)\n");
    for (size_t k = 0; k < words.size(); k++)
      printf("    %s %c: %s\n", k ? "then" : "first", words[k].first, words[k].second.c_str());
  }
  printf("Messages:\n");
  for (const MessageDefinition& message : kMessageDefinitions) {
    const std::string* value = Text(facts, message.id);
    printf("  %2d %s\n", message.id, value ? value->c_str() : "(missing)");
  }
  printf("Archives: %zu%s\n", facts.archives.size(),
         facts.archiveTable ? "" : " (no archive table)");
  for (const ArchiveFacts& a : facts.archives)
    printf("  %s  %llu bytes  %s  sha256 %s\n", a.name.c_str(),
           static_cast<unsigned long long>(a.size), FileTimeText(a.fileTime).c_str(),
           a.sha256.c_str());
  if (facts.dialog)
    printf("Dialog 1: present, %zu bytes%s\n", facts.dialogSize,
           facts.standardDialog ? " (the details dialog template)"
                                : " (not the details dialog template)");
  else
    printf("Dialog 1: missing\n");
  if (!facts.bitmap)
    printf("Bitmap 1: none\n");
  else if (!facts.bitmapRead)
    printf("Bitmap 1: present, unreadable header\n");
  else
    printf("Bitmap 1: %d x %lld, %u bits per pixel\n", facts.bitmapFacts.width,
           BitmapHeight(facts.bitmapFacts), facts.bitmapFacts.bitCount);
  if (!facts.manifest)
    printf("Manifest 1: none\n");
  else
    printf(
        "Manifest 1: %zu bytes, execution level %s, DPI aware %s%s%s, %zu supported Windows "
        "versions\n",
        facts.manifestSize, facts.executionLevel.empty() ? "(none)" : facts.executionLevel.c_str(),
        facts.dpiAware.empty() ? "(none)" : facts.dpiAware.c_str(),
        facts.codePage.empty() ? "" : ", code page ", facts.codePage.c_str(),
        facts.supportedOs.size());
  if (!facts.iconGroup) printf("Icon 1: none\n");
  if (facts.iconGroup) printf("Icon 1: %zu images\n", facts.icons.size());
  for (const IconGroupEntry& icon : facts.icons)
    printf("  %d x %d, %u bits per pixel, %u bytes\n", icon.width ? icon.width : 256,
           icon.height ? icon.height : 256, icon.bitCount, icon.size);
  if (!facts.version) {
    printf("Version information: none\n");
    return;
  }
  printf("Version information: file version %s, product version %s\n",
         facts.fileVersion.empty() ? "(none)" : facts.fileVersion.c_str(),
         facts.productVersion.empty() ? "(none)" : facts.productVersion.c_str());
  for (const auto& entry : facts.versionStrings)
    printf("  %-16s %s\n", entry.first.c_str(), entry.second.c_str());
}

// ---- The command --------------------------------------------------------------------

// Returns -1 to go on, or the exit status when the arguments already decide it.
static int ParseInspectArguments(int argc, char** argv, std::string* path, bool* json) {
  for (int k = 0; k < argc; k++) {
    std::string arg = argv[k];
    if (arg == "--json") {
      *json = true;
    } else if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      UsageError("inspect: unknown option %s", arg.c_str());
      fputs(kUsage, stderr);
      return 2;
    } else if (path->empty()) {
      *path = arg;
    } else {
      UsageError("inspect: one launcher at a time (%s and %s given)", path->c_str(), arg.c_str());
      return 2;
    }
  }
  if (path->empty()) {
    UsageError("inspect: no launcher given");
    fputs(kUsage, stderr);
    return 2;
  }
  return -1;
}

int InspectCommand(int argc, char** argv) {
  std::string path;
  bool json = false;
  int status = ParseInspectArguments(argc, argv, &path, &json);
  if (status >= 0) return status;
  LauncherFacts facts = {};
  if (!ReadLauncherFacts(path, &facts)) return 1;
  if (json)
    PrintJson(facts);
  else
    PrintText(facts);
  return 0;
}
