// Version information resources (type 16): the strings of their string tables as the
// generator reads them, the resource it writes for an application, and the mark that
// tells a prebuilt launcher from any other program. Parsers are portable and check
// every length against the resource.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "generator/pe_image.h"

enum : uint16_t { kTypeVersion = 16 };

// Every string of every string table in a version resource's bytes, by key; false
// when the bytes are no well-formed version resource.
bool ReadVersionStrings(const std::string& bytes,
                        std::map<std::u16string, std::u16string>* strings);
// The fixed part's file and product versions (four 16-bit numbers, most significant
// first); false when the bytes hold no fixed part.
bool ReadFixedVersions(const std::string& bytes, uint64_t* fileVersion, uint64_t* productVersion);

// The string fields an application's version information may hold, by their keys;
// null when key names none. Keys from an INI file match in any case.
const char* VersionFieldName(const std::string& key, bool ignoreCase);
// The list of the keys, for messages: "FileVersion, ProductVersion, ...".
std::string VersionFieldList();
// The four numbers a version text begins with ("2.1" is 2.1.0.0, "1.2.3.4 beta" is
// 1.2.3.4): one to four numbers of 0-65535 separated by dots, then nothing or a
// text that does not start with a digit or a dot.
bool ParseVersionNumber(const std::string& text, uint64_t* packed);

struct VersionInfo {
  std::vector<std::pair<std::string, std::string>> strings;  // key, UTF-8 value, in order
  uint64_t fileVersion;
  uint64_t productVersion;
};
// The resource bytes (one US English, UTF-16 string table and its translation);
// false (reported) when they exceed the 64 KiB that version information can hold.
bool VersionResourceBytes(const VersionInfo& info, std::string* bytes);

// The launcher's mark has a resource of its own (type "CORVANEMARK", id 1) so that
// an application's version information can replace the prebuilt launcher's. It is
// ASCII text, one KEY=VALUE a line: ProductName=Corvane and the resource layout
// format. Launchers made before the mark moved carry the same two keys in the
// string table of their version information, where CheckLauncherMark still finds
// them when the resource is missing; every launcher written gets the resource.
extern const char16_t kMarkTypeName[];
bool IsMarkResource(const ResourceItem& item);
ResourceItem LauncherMarkResource();
// Whether image is a launcher of the format this generator writes; reports the
// reason once when it is not.
bool CheckLauncherMark(const PeImage& image);
