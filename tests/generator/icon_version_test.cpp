// Icon files, version numbers, version information and the launcher's mark on bytes
// built here: every malformed icon is refused with its reason (never a crash under
// ASan), the version resource reads back through the generator's independent reader,
// and a stub is taken by its mark in either place a launcher may keep it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "generator/failure.h"
#include "generator/icon.h"
#include "generator/pe_image.h"
#include "generator/text_codec.h"
#include "generator/version_info.h"
#include "tests/generator/captured_errors.h"

namespace {

void Put(std::string* out, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; k++) *out += static_cast<char>(value >> (8 * k));
}

// A DIB icon image: header (height doubled), colour table, colour rows, mask rows.
std::string Dib(int size, int bits, uint16_t planes = 1, uint32_t compression = 0) {
  std::string dib;
  Put(&dib, 40, 4), Put(&dib, size, 4), Put(&dib, 2 * size, 4), Put(&dib, planes, 2);
  Put(&dib, bits, 2), Put(&dib, compression, 4);
  for (int k = 0; k < 6; k++) Put(&dib, 0, 4);
  if (bits <= 8) dib.append(4u << bits, '\x11');
  dib.append(static_cast<size_t>((size * bits + 31) / 32 * 4) * static_cast<size_t>(size), '\x22');
  dib.append(static_cast<size_t>((size + 31) / 32 * 4) * static_cast<size_t>(size), '\0');
  return dib;
}

std::string Png(int size) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  Put(&png, 0x0D000000, 4);  // chunk length 13, big-endian
  png += "IHDR";
  for (int side = 0; side < 2; side++)  // width and height, big-endian
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(size >> shift);
  png += std::string("\x08\x06\x00\x00\x00", 5);
  Put(&png, 0, 4);  // CRC, not checked
  png += "....IDAT....IEND";
  return png;
}

struct Entry {
  int width;
  uint16_t planes, bits;
  std::string bytes;
};

// A .ico file of entries; type 2 makes a cursor file.
std::string Ico(const std::vector<Entry>& entries, uint16_t type = 1) {
  std::string ico;
  Put(&ico, 0, 2), Put(&ico, type, 2), Put(&ico, static_cast<uint32_t>(entries.size()), 2);
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    ico += static_cast<char>(e.width), ico += static_cast<char>(e.width), ico += '\0', ico += '\0';
    Put(&ico, e.planes, 2), Put(&ico, e.bits, 2);
    Put(&ico, static_cast<uint32_t>(e.bytes.size()), 4), Put(&ico, offset, 4);
    offset += static_cast<uint32_t>(e.bytes.size());
  }
  for (const Entry& e : entries) ico += e.bytes;
  return ico;
}

TEST(IconFile, ImagesOfEveryKindAreTakenWithTheirDirectoryFilledIn) {
  Errors errors;
  std::string ico = Ico({{16, 1, 4, Dib(16, 4)}, {32, 0, 0, Dib(32, 8)}, {0, 0, 0, Png(256)}});
  std::vector<IconImage> images;
  ASSERT_TRUE(ParseIconFile(ico, "app.ico", &images)) << errors.Text();
  ASSERT_EQ(images.size(), 3u);
  struct Expected {
    uint8_t width;
    uint16_t planes, bits;
    std::string bytes;
  } expected[] = {{16, 1, 4, Dib(16, 4)}, {32, 1, 8, Dib(32, 8)}, {0, 1, 32, Png(256)}};
  for (size_t k = 0; k < images.size(); k++) {
    SCOPED_TRACE("image " + std::to_string(k + 1));
    EXPECT_EQ(images[k].width, expected[k].width);
    EXPECT_EQ(images[k].planes, expected[k].planes);
    EXPECT_EQ(images[k].bitCount, expected[k].bits);
    EXPECT_EQ(images[k].bytes, expected[k].bytes);
  }
  // The group lists each image by the id of its icon resource, ids from 1.
  std::vector<ResourceItem> items = IconResources(images);
  ASSERT_EQ(items.size(), 4u);
  for (size_t k = 0; k < 3; k++) {
    SCOPED_TRACE("icon resource " + std::to_string(k + 1));
    EXPECT_EQ(items[k].type.id, kTypeIcon);
    EXPECT_EQ(items[k].name.id, k + 1);
    EXPECT_EQ(items[k].data[0].bytes, expected[k].bytes);
  }
  const std::string& group = items[3].data[0].bytes;
  ASSERT_EQ(items[3].type.id, kTypeGroupIcon);
  ASSERT_EQ(group.size(), 6u + 14 * 3);
  EXPECT_EQ(static_cast<unsigned char>(group[6 + 14 + 6]), 8u) << "bit count from the DIB";
  EXPECT_EQ(static_cast<unsigned char>(group[6 + 28 + 12]), 3u) << "id of the third image";
}

TEST(IconFile, MalformedFilesAreRefusedWithTheirReason) {
  std::string cut = Ico({{16, 1, 4, Dib(16, 4)}});
  std::string pastEnd = Ico({{16, 1, 4, Dib(16, 4)}});
  pastEnd[6 + 8] = static_cast<char>(0xFF);  // the size of image 1
  std::string dibPngless = Png(32);
  dibPngless.replace(12, 4, "IDAT");
  static const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } kCases[] = {
      {"empty file", "", "not a valid icon file (no icon header)"},
      {"a bitmap file", std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14),
       "not a valid icon file (no icon header)"},
      {"a cursor", Ico({{16, 1, 4, Dib(16, 4)}}, 2), "a cursor file, not an icon"},
      {"no images", Ico({}), "the icon file holds no images"},
      {"directory cut", Ico({{16, 1, 4, Dib(16, 4)}}).substr(0, 20),
       "directory (1 images) runs past its end"},
      {"image past the end", pastEnd, "image 1 (511 bytes at offset 22) runs past the end"},
      {"image data cut", cut.substr(0, cut.size() - 1), "runs past the end of the file"},
      {"neither PNG nor DIB", Ico({{16, 1, 4, std::string(64, 'x')}}),
       "image 1 is neither a PNG image nor a bitmap"},
      {"PNG without its header", Ico({{32, 1, 32, dibPngless}}),
       "image 1 is a PNG image without its header"},
      {"DIB with three planes", Ico({{16, 0, 0, Dib(16, 4, 3)}}), "has 3 planes of 4 bits"},
      {"compressed DIB", Ico({{16, 0, 0, Dib(16, 8, 1, 1)}}), "(compression 1)"},
      {"DIB without its mask", Ico({{16, 1, 4, Dib(16, 4).substr(0, 40 + 64 + 128)}}),
       "image 1 is cut off (232 bytes of the 296 its bitmap needs)"},
      {"DIB larger than 256", Ico({{0, 1, 1, Dib(512, 1)}}), "is 512 x 1024"},
      {"second image bad", Ico({{16, 1, 4, Dib(16, 4)}, {32, 1, 4, "tiny"}}),
       "image 2 is neither a PNG image nor a bitmap"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Errors errors;
    std::vector<IconImage> images;
    EXPECT_FALSE(ParseIconFile(c.bytes, "app.ico", &images));
    std::string text = errors.Text();
    EXPECT_NE(text.find(c.error), std::string::npos) << "got: " << text << "expected: " << c.error;
    EXPECT_EQ(text.find("corvane: app.ico: "), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

TEST(VersionNumber, TextsAndTheNumbersTheyBeginWith) {
  static const struct {
    const char* text;
    bool ok;
    uint64_t packed;
  } kCases[] = {
      {"1.2.3.4", true, 0x0001000200030004ull},
      {"2.1", true, 0x0002000100000000ull},
      {"7", true, 0x0007000000000000ull},
      {"65535.0.0.65535", true, 0xFFFF00000000FFFFull},
      {"1.2.3.4 beta", true, 0x0001000200030004ull},
      {"2.0-rc1", true, 0x0002000000000000ull},
      {"0010.2", true, 0x000A000200000000ull},
      {"", false, 0},
      {"beta", false, 0},
      {"v1.2", false, 0},
      {"65536", false, 0},
      {"1000000", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1..2", false, 0},
      {"1.", false, 0},
      {".1", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    uint64_t packed = 0;
    EXPECT_EQ(ParseVersionNumber(c.text, &packed), c.ok);
    if (c.ok) {
      EXPECT_EQ(packed, c.packed) << std::hex << packed << " expected " << c.packed;
    }
  }
}

TEST(VersionResource, ReadsBackWithItsNumbersAndEveryString) {
  Errors errors;
  VersionInfo info = {{{"FileVersion", "1.2.3.4"},
                       {"ProductName", "Demo \xE6\xBC\xA2\xE5\xAD\x97"},  // outside the code page
                       {"CompanyName", "Caf\xC3\xA9 Ltd"},
                       {"Comments", "x"}},
                      0x0001000200030004ull,
                      0x0005000600070008ull};
  std::string bytes;
  ASSERT_TRUE(VersionResourceBytes(info, &bytes)) << errors.Text();
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::map<std::u16string, std::u16string> strings;
  ASSERT_TRUE(ReadVersionStrings(bytes, &strings));
  std::map<std::string, std::string> got;
  for (const auto& s : strings) got[Utf16ToUtf8(s.first)] = Utf16ToUtf8(s.second);
  std::map<std::string, std::string> expected(info.strings.begin(), info.strings.end());
  EXPECT_EQ(got, expected);
  uint64_t file = 0, product = 0;
  ASSERT_TRUE(ReadFixedVersions(bytes, &file, &product));
  EXPECT_EQ(file, info.fileVersion);
  EXPECT_EQ(product, info.productVersion);
  // Every length field covers a whole block: cutting the resource anywhere is no
  // longer a well-formed version resource.
  for (size_t cut : {bytes.size() - 2, bytes.size() / 2, size_t{10}}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_FALSE(ReadVersionStrings(bytes.substr(0, cut), &strings));
  }
}

TEST(VersionResource, TextsBeyondWhatVersionInformationHoldsAreRefused) {
  Errors errors;
  VersionInfo info = {
      {{"Comments", std::string(20000, 'a')}, {"FileDescription", std::string(20000, 'b')}}, 0, 0};
  std::string bytes;
  EXPECT_FALSE(VersionResourceBytes(info, &bytes));
  EXPECT_NE(errors.Text().find("FileDescription is too long"), std::string::npos) << errors.Text();
}

ResourceItem Item(ResourceKey type, const std::string& bytes) {
  return {type, {false, 1, u""}, 0, 0, {{bytes, "", 0, 0}}};
}

std::string OldMark(const char* product, const char* format) {
  VersionInfo info = {{{"ProductName", product}}, 0, 0};
  if (format) info.strings.push_back({"CorvaneLauncherFormat", format});
  std::string bytes;
  VersionResourceBytes(info, &bytes);
  return bytes;
}

TEST(LauncherMark, FoundInItsResourceOrInTheVersionInformationOfOlderLaunchers) {
  const ResourceKey mark = {true, 0, kMarkTypeName}, version = {false, kTypeVersion, u""};
  std::string current = LauncherMarkResource().data[0].bytes;
  static const struct {
    const char* name;
    std::vector<ResourceItem> resources;
    const char* error;  // null: taken
  } kCases[] = {
      {"mark resource", {Item(mark, current)}, nullptr},
      {"mark resource with CRLF lines",
       {Item(mark, "ProductName=Corvane\r\nCorvaneLauncherFormat=1\r\n")},
       nullptr},
      {"mark resource beside an application's version information",
       {Item(version, OldMark("Someone's App", nullptr)), Item(mark, current)},
       nullptr},
      {"older launcher: the mark in the version information",
       {Item(version, OldMark("Corvane", "1"))},
       nullptr},
      {"mark resource of another format",
       {Item(mark, "ProductName=Corvane\nCorvaneLauncherFormat=7\n")},
       "a launcher of format 7, but this corvane writes format 1"},
      {"mark resource of another product",
       {Item(mark, "ProductName=Corvant\nCorvaneLauncherFormat=1\n")},
       "not a Corvane launcher"},
      {"the resource decides over an older mark",
       {Item(mark, "ProductName=Corvane\nCorvaneLauncherFormat=2\n"),
        Item(version, OldMark("Corvane", "1"))},
       "a launcher of format 2"},
      {"older launcher of another format", {Item(version, OldMark("Corvane", "3"))}, "format 3"},
      {"version information without the mark",
       {Item(version, OldMark("Corvane", nullptr))},
       "not a Corvane launcher"},
      {"no resources", {}, "not a Corvane launcher"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Errors errors;
    PeImage image;
    image.path = "stub.exe";
    image.file = nullptr;
    image.resources = c.resources;
    bool taken = CheckLauncherMark(image);
    std::string text = errors.Text();
    EXPECT_EQ(taken, c.error == nullptr) << text;
    if (c.error) {
      EXPECT_NE(text.find(c.error), std::string::npos) << text << " lacks " << c.error;
    }
  }
}

}  // namespace
