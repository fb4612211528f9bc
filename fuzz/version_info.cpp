// The generator's version-information reader and writer. The input is read as a
// version resource (ReadVersionStrings, ReadFixedVersions, which must stay inside
// it), and, as lines FIELD=VALUE (the fields an application may give), written with
// VersionResourceBytes and read back: every string and both fixed versions must
// come back as given.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_generator.h"
#include "generator/text_codec.h"
#include "generator/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietGenerator();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::map<std::u16string, std::u16string> read;
  ReadVersionStrings(bytes, &read);
  uint64_t fileVersion, productVersion;
  ReadFixedVersions(bytes, &fileVersion, &productVersion);

  VersionInfo info = {{}, 0, 0};
  std::map<std::u16string, std::u16string> expected;
  size_t start = 0;
  while (start < bytes.size() && info.strings.size() < 12) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Keys are the fields' own names, as the generator gives them (any case in).
    const char* field = VersionFieldName(line.substr(0, equals), true);
    std::u32string value;
    if (!field || !DecodeUtf8(line.substr(equals + 1), &value)) continue;
    // The generator stores each field once, and texts without a zero character.
    if (value.find(U'\0') != std::u32string::npos) continue;
    std::u16string key16(field, field + strlen(field));
    if (expected.count(key16)) continue;
    expected[key16] = CodePointsToUtf16(value);
    info.strings.emplace_back(field, line.substr(equals + 1));
  }
  info.fileVersion = size >= 8 ? static_cast<uint64_t>(bytes.size()) * 0x0001000100010001ull : 1;
  info.productVersion = ~info.fileVersion;
  std::string written;
  if (!VersionResourceBytes(info, &written)) {
    FUZZ_CHECK(g_generator.failureStatus != 0, "a refused version resource was not reported");
    return 0;
  }
  std::map<std::u16string, std::u16string> back;
  FUZZ_CHECK(ReadVersionStrings(written, &back), "the written version resource does not read");
  FUZZ_CHECK(back == expected, "%zu strings read back, %zu written", back.size(), expected.size());
  uint64_t fileBack = 0, productBack = 0;
  FUZZ_CHECK(ReadFixedVersions(written, &fileBack, &productBack) && fileBack == info.fileVersion &&
                 productBack == info.productVersion,
             "the fixed versions do not read back");
  return 0;
}
