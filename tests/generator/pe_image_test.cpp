// The generator's PE reading and writing on images built in code: resources of every
// kind read back after writing with a checksum summed independently here (also over
// large archives at odd offsets), and a truncated or corrupt image at any byte is
// refused (never a crash under ASan).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "generator/contents.h"
#include "generator/failure.h"
#include "generator/image_writer.h"
#include "generator/pe_image.h"
#include "generator/sha256.h"
#include "tests/generator/captured_errors.h"

namespace {

void Put(std::string* image, size_t at, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; k++) (*image)[at + k] = static_cast<char>(value >> (8 * k));
}
uint32_t Get(const std::string& image, size_t at, int bytes) {
  uint32_t value = 0;
  for (int k = 0; k < bytes; k++)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(image[at + k])) << (8 * k);
  return value;
}

// A PE32 or PE32+ image with one code section and no resources.
std::string BaseImage(bool pe32plus) {
  std::string image(0x400, '\0');
  image[0] = 'M', image[1] = 'Z';
  Put(&image, 60, 64, 4);
  memcpy(&image[64], "PE\0\0", 4);
  uint32_t optionalSize = pe32plus ? 240 : 224;
  Put(&image, 68, pe32plus ? 0x8664 : 0x14C, 2);
  Put(&image, 70, 1, 2);  // sections
  Put(&image, 84, optionalSize, 2);
  size_t o = 88;
  Put(&image, o, pe32plus ? 0x20B : 0x10B, 2);
  Put(&image, o + 32, 0x1000, 4);  // section alignment
  Put(&image, o + 36, 0x200, 4);   // file alignment
  Put(&image, o + 56, 0x2000, 4);  // size of image
  Put(&image, o + 60, 0x200, 4);   // size of headers
  Put(&image, o + (pe32plus ? 108 : 92), 16, 4);
  size_t section = o + optionalSize;
  memcpy(&image[section], ".text\0\0\0", 8);
  Put(&image, section + 8, 0x100, 4);
  Put(&image, section + 12, 0x1000, 4);
  Put(&image, section + 16, 0x200, 4);
  Put(&image, section + 20, 0x200, 4);
  Put(&image, section + 36, 0x60000020, 4);
  for (int k = 0; k < 0x100; k++) image[0x200 + k] = static_cast<char>(0xC3 ^ k);
  return image;
}

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "corvane_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

// The PE checksum as 16-bit words with end-around carry, the checksum field as zero.
uint32_t WordChecksum(const std::string& image, size_t checksumAt) {
  uint32_t sum = 0;
  for (size_t k = 0; k < image.size(); k += 2) {
    uint32_t word = static_cast<unsigned char>(image[k]);
    if (k + 1 < image.size())
      word |= static_cast<uint32_t>(static_cast<unsigned char>(image[k + 1])) << 8;
    if (k >= checksumAt && k < checksumAt + 4) word = 0;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<uint32_t>(image.size());
}

ResourceItem Item(ResourceKey type, ResourceKey name, uint16_t language, const std::string& bytes) {
  ResourceItem item = {type, name, language, 1252, {}};
  item.data.push_back({bytes, "", 0, 0});
  return item;
}

std::string Describe(const ResourceItem& item) {
  auto key = [](const ResourceKey& k) {
    return k.named ? std::string(k.name.begin(), k.name.end()) : std::to_string(k.id);
  };
  return key(item.type) + "/" + key(item.name) + "/" + std::to_string(item.language);
}

struct Silence {
  Silence() { g_generator.errors = tmpfile(); }
  ~Silence() {
    fclose(g_generator.errors);
    g_generator.errors = nullptr;
  }
};

}  // namespace

TEST(WriteLauncher, ResourcesReadBackWithTheChecksumAndLayoutTheLoaderNeeds) {
  for (bool pe32plus : {false, true}) {
    SCOPED_TRACE(pe32plus ? "PE32+" : "PE32");
    std::string stubPath = TempPath("stub.exe"), outPath = TempPath("out.exe"),
                againPath = TempPath("again.exe");
    WriteFile(stubPath, BaseImage(pe32plus));
    PeImage stub;
    ASSERT_TRUE(OpenPeImage(stubPath, &stub));
    ASSERT_TRUE(stub.resources.empty());
    std::vector<ResourceItem> items = {
        Item({true, 0, u"ZTYPE"}, {true, 0, u"B"}, 0, "named type, named entry"),
        Item({true, 0, u"ATYPE"}, {false, 7, u""}, 1033, std::string(1, '\x01')),
        Item({false, 24, u""}, {false, 1, u""}, 0, "<assembly/>"),
        Item({false, 6, u""}, {false, 2, u""}, 0, std::string(32, '\0')),
        Item({false, 6, u""}, {false, 2, u""}, 1031, std::string(32, '\0')),
        Item({false, 3, u""}, {true, 0, u"ICON"}, 0, ""),
    };
    ASSERT_TRUE(WriteLauncher(stub, items, {}, outPath));
    ClosePeImage(&stub);

    std::string out = ReadFile(outPath);
    size_t optional = 88;
    EXPECT_EQ(Get(out, optional + 64, 4), WordChecksum(out, optional + 64));
    EXPECT_EQ(Get(out, 70, 2), 2u) << "section count";
    size_t section = optional + (pe32plus ? 240 : 224) + 40;
    uint32_t rva = Get(out, section + 12, 4), raw = Get(out, section + 20, 4);
    EXPECT_EQ(rva, 0x2000u);
    EXPECT_EQ(raw, 0x400u);
    EXPECT_EQ(Get(out, optional + (pe32plus ? 112 : 96) + 16, 4), rva) << "resource directory";
    EXPECT_EQ(Get(out, optional + 56, 4), 0x2000u + ((Get(out, section + 8, 4) + 0xFFF) & ~0xFFFu));
    EXPECT_EQ(out.size() % 0x200, 0u);
    EXPECT_EQ(out.substr(0x200, 0x100), BaseImage(pe32plus).substr(0x200, 0x100)) << "code kept";

    // Read back in directory order: named before numbered, then by name or id.
    PeImage written;
    ASSERT_TRUE(OpenPeImage(outPath, &written));
    std::vector<std::string> order,
        expected = {"ATYPE/7/1033", "ZTYPE/B/0", "3/ICON/0", "6/2/0", "6/2/1031", "24/1/0"};
    for (const ResourceItem& item : written.resources) {
      order.push_back(Describe(item));
      std::string bytes;
      ASSERT_TRUE(ReadResource(written, item, &bytes));
      for (const ResourceItem& given : items)
        if (Describe(given) == Describe(item)) {
          EXPECT_EQ(bytes, given.data[0].bytes) << Describe(item);
          EXPECT_EQ(item.codePage, 1252u) << Describe(item);
        }
    }
    EXPECT_EQ(order, expected);

    // Written again from its own output: the resource section is replaced, not added.
    ASSERT_TRUE(WriteLauncher(written, {items[2]}, {}, againPath));
    ClosePeImage(&written);
    std::string again = ReadFile(againPath);
    EXPECT_EQ(Get(again, 70, 2), 2u) << "section count after a second build";
    EXPECT_EQ(Get(again, optional + 64, 4), WordChecksum(again, optional + 64));
    for (const std::string& path : {stubPath, outPath, againPath}) unlink(path.c_str());
  }
}

// Thousands of named entries: each directory entry must point at its own name
// string, and the reader, which keeps the pages of the tree it read, must give every
// name and every datum back where strings and directories cross page boundaries.
TEST(WriteLauncher, ManyNamedResourcesReadBackUnderTheirOwnNames) {
  std::string stubPath = TempPath("wide-stub.exe"), outPath = TempPath("wide-out.exe");
  WriteFile(stubPath, BaseImage(false));
  PeImage stub;
  ASSERT_TRUE(OpenPeImage(stubPath, &stub));
  std::vector<ResourceItem> items;
  for (int type = 0; type < 3; type++) {
    std::u16string typeName = u"T" + std::u16string(type + 1, u'X');
    for (int k = 0; k < 1500; k++) {
      std::string digits = std::to_string(k);
      // Names of 1 to 13 units, so that the strings fall across page boundaries.
      std::u16string name(digits.begin(), digits.end());
      name += std::u16string(k % 10, u'n');
      ResourceKey typeKey = {true, 0, typeName}, nameKey = {true, 0, name};
      items.push_back(Item(typeKey, nameKey, static_cast<uint16_t>(k % 3),
                           std::string(1 + k % 5, static_cast<char>('a' + type)) + digits));
    }
  }
  items.push_back(Item({false, 24, u""}, {false, 1, u""}, 0, "<assembly/>"));
  ASSERT_TRUE(WriteLauncher(stub, items, {}, outPath));
  ClosePeImage(&stub);

  PeImage written;
  ASSERT_TRUE(OpenPeImage(outPath, &written));
  ASSERT_EQ(written.resources.size(), items.size());
  std::map<std::string, std::string> expected, found;
  for (const ResourceItem& item : items) expected[Describe(item)] = item.data[0].bytes;
  for (const ResourceItem& item : written.resources) {
    std::string bytes;
    ASSERT_TRUE(ReadResource(written, item, &bytes)) << Describe(item);
    found[Describe(item)] = bytes;
  }
  ClosePeImage(&written);
  EXPECT_EQ(found.size(), expected.size());
  for (const auto& entry : expected) {
    SCOPED_TRACE(entry.first);
    auto it = found.find(entry.first);
    ASSERT_NE(it, found.end()) << "not read back";
    EXPECT_EQ(it->second, entry.second);
  }
  for (const std::string& path : {stubPath, outPath}) unlink(path.c_str());
}

struct LargeArchiveCase {
  const char* name;  // its length decides how far the archive's bytes are from the table's start
  uint64_t size;
  bool secondOdd;  // expected parity of the second archive's first byte in the launcher
};

// Archives of 4 MiB and more are copied file to file where they can be: the first of
// them is laid out at a 64 KiB boundary and copied in the kernel beside the thread that
// sums it; the second follows it wherever the first one's size puts it and goes through
// the buffer, summed byte-swapped from an odd offset. A small archive comes last, so
// that later output is summed from an odd offset too.
TEST(WriteLauncher, ChecksumOverLargeArchivesAtOddAndEvenOffsets) {
  static const char kSecond[] = "second.jar";  // 23 bytes of table before its bytes
  static const LargeArchiveCase kCases[] = {
      {"ab.jar", 4 << 20, true},
      {"ab.jar", (4 << 20) + 1, false},
      {"abc.jar", (9 << 20) + 3, false},
      {"abcd.jar", (5 << 20) + 2, true},
  };
  std::string stubPath = TempPath("large-stub.exe"), folder = TempPath("large");
  WriteFile(stubPath, BaseImage(false));
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  uint32_t seed = 0x2545F491u;
  for (const LargeArchiveCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.size) + " bytes");
    // Bytes that differ from word to word: a sum taken without the swap differs.
    std::string bytes(c.size, '\0');
    for (char& b : bytes) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      b = static_cast<char>(seed >> 24);
    }
    std::string secondBytes = bytes.substr(1, (4 << 20) + 5);
    std::string large = folder + "/" + c.name, second = folder + "/" + kSecond;
    std::string tail = folder + "/tail.jar", outPath = TempPath("large-out.exe");
    WriteFile(large, bytes);
    WriteFile(second, secondBytes);
    WriteFile(tail, bytes.substr(0, 4097));
    std::vector<ArchiveInput> archives;
    ASSERT_TRUE(PrepareArchives({large, second, tail}, {}, &archives));
    PeImage stub;
    ASSERT_TRUE(OpenPeImage(stubPath, &stub));
    ResourceItem table = {
        {false, kTypeRcdata, u""}, {false, 1, u""}, 0, 0, ArchiveTablePieces(archives)};
    ASSERT_TRUE(WriteLauncher(stub, {table}, {}, outPath));
    ClosePeImage(&stub);

    std::string out = ReadFile(outPath);
    EXPECT_EQ(Get(out, 88 + 64, 4), WordChecksum(out, 88 + 64));
    PeImage written;
    ASSERT_TRUE(OpenPeImage(outPath, &written));
    ASSERT_EQ(written.resources.size(), 1u);
    ASSERT_EQ(written.resources[0].data.size(), 1u);
    uint64_t at = written.resources[0].data[0].offset + 4 + strlen(c.name) + 1 + 12;
    uint64_t secondAt = at + bytes.size() + sizeof kSecond + 12;
    ClosePeImage(&written);
    EXPECT_EQ(at % (64 << 10), 0u) << "first archive's bytes at " << at;
    EXPECT_EQ(secondAt % 2 == 1, c.secondOdd) << "second archive's bytes at " << secondAt;
    EXPECT_TRUE(out.compare(at, bytes.size(), bytes) == 0) << "archive bytes at " << at;
    EXPECT_TRUE(out.compare(secondAt, secondBytes.size(), secondBytes) == 0)
        << "second archive's bytes at " << secondAt;
    for (const std::string& path : {large, second, tail, outPath}) unlink(path.c_str());
  }
  rmdir(folder.c_str());
  unlink(stubPath.c_str());
}

// A stub whose only section is empty and lies at RVA 0 (found by fuzzing): the
// resource section goes after the headers, which are mapped from RVA 0, and the
// resources read back. At RVA 0 the reader took the image for one without them.
TEST(WriteLauncher, ResourceSectionNeverOverlapsTheHeaders) {
  std::string stubPath = TempPath("empty-section.exe"), outPath = TempPath("empty-section-out.exe");
  std::string image = BaseImage(false);
  size_t section = 88 + 224;
  for (size_t field : {8, 12, 16, 20}) Put(&image, section + field, 0, 4);
  WriteFile(stubPath, image);
  PeImage stub;
  ASSERT_TRUE(OpenPeImage(stubPath, &stub));
  std::vector<ResourceItem> items = {Item({false, 24, u""}, {false, 1, u""}, 0, "<assembly/>")};
  ASSERT_TRUE(WriteLauncher(stub, items, {}, outPath));
  ClosePeImage(&stub);

  PeImage written;
  ASSERT_TRUE(OpenPeImage(outPath, &written));
  EXPECT_GE(written.resourceRva, 0x1000u) << "resource section after the headers";
  ASSERT_EQ(written.resources.size(), 1u);
  std::string bytes;
  EXPECT_TRUE(ReadResource(written, written.resources[0], &bytes));
  EXPECT_EQ(bytes, "<assembly/>");
  ClosePeImage(&written);
  for (const std::string& path : {stubPath, outPath}) unlink(path.c_str());
}

// A stub whose last resource section holds another section's file data (found by
// fuzzing): replacing it would cut that data off. Such a stub is refused as one
// with overlapping sections before anything is written.
TEST(WriteLauncher, ResourceSectionSharingFileDataIsRefused) {
  std::string basePath = TempPath("shared-base.exe"), stubPath = TempPath("shared-stub.exe");
  std::string outPath = TempPath("shared-out.exe");
  WriteFile(basePath, BaseImage(false));
  PeImage base;
  ASSERT_TRUE(OpenPeImage(basePath, &base));
  std::vector<ResourceItem> items = {
      Item({false, 10, u""}, {false, 1, u""}, 0, std::string(1500, 'r'))};
  ASSERT_TRUE(WriteLauncher(base, items, {}, stubPath));
  ClosePeImage(&base);
  std::string stubBytes = ReadFile(stubPath);
  size_t text = 88 + 224, resources = text + 40;
  ASSERT_EQ(Get(stubBytes, resources + 20, 4), 0x400u);
  ASSERT_GE(Get(stubBytes, resources + 16, 4), 0x400u);
  Put(&stubBytes, text + 20, 0x600, 4);  // the code's file data now lies inside the resources
  WriteFile(stubPath, stubBytes);

  Silence silence;
  PeImage stub;
  EXPECT_FALSE(OpenPeImage(stubPath, &stub)) << "a stub whose sections share file data";
  ClosePeImage(&stub);
  struct stat facts;
  EXPECT_NE(stat(outPath.c_str(), &facts), 0) << "nothing written";
  for (const std::string& path : {basePath, stubPath, outPath}) unlink(path.c_str());
}

TEST(OpenPeImage, TruncatedOrCorruptImagesAreRefusedWithoutCrashing) {
  std::string stubPath = TempPath("base.exe"), goodPath = TempPath("good.exe");
  std::string badPath = TempPath("bad.exe"), outPath = TempPath("bad-out.exe");
  WriteFile(stubPath, BaseImage(false));
  PeImage stub;
  ASSERT_TRUE(OpenPeImage(stubPath, &stub));
  ASSERT_TRUE(WriteLauncher(stub,
                            {Item({false, 6, u""}, {false, 1, u""}, 0, std::string(32, '\0')),
                             Item({true, 0, u"N"}, {true, 0, u"M"}, 9, "data")},
                            {}, goodPath));
  ClosePeImage(&stub);
  std::string good = ReadFile(goodPath);
  Silence silence;
  // Every truncation: refused (the section data no longer fit) and nothing written.
  for (size_t length = 0; length < good.size(); length++) {
    SCOPED_TRACE("truncated to " + std::to_string(length));
    WriteFile(badPath, good.substr(0, length));
    PeImage image;
    EXPECT_FALSE(OpenPeImage(badPath, &image));
    ClosePeImage(&image);
  }
  // Every byte of the headers and the resource tree set to values that break offsets
  // and counts: reading and writing either fails or gives a valid image.
  size_t treeAt = Get(good, 88 + 224 + 40 + 20, 4);
  for (size_t at = 0; at < treeAt + 200; at++) {
    if (at == 0x200) at = treeAt;
    for (unsigned char value : {0x00, 0x7F, 0xFF}) {
      std::string bad = good;
      bad[at] = static_cast<char>(value);
      WriteFile(badPath, bad);
      PeImage image;
      if (OpenPeImage(badPath, &image)) {
        ReadStringTable(image);
        if (WriteLauncher(image, image.resources, {}, outPath)) {
          PeImage again;
          EXPECT_TRUE(OpenPeImage(outPath, &again)) << "byte " << at << " = " << int{value};
          ClosePeImage(&again);
        }
      }
      ClosePeImage(&image);
    }
  }
  for (const std::string& path : {stubPath, goodPath, badPath, outPath}) unlink(path.c_str());
}

struct FormatCase {
  const char* name;
  int id;
  const char* text;
  bool allowed;
};

struct FindCase {
  const char* name;
  std::vector<ResourceItem> resources;
  uint16_t type, id;
  const char* found;  // the bytes of the item expected, nullptr for none
};

// Both the build and inspect take the resource the launcher loads.
TEST(FindResourceItem, TheLanguageNeutralOneElseTheFirst) {
  const ResourceKey manifest = {false, 24, u""}, rcdata = {false, 10, u""};
  const ResourceKey one = {false, 1, u""}, two = {false, 2, u""}, named = {true, 0, u"1"};
  const FindCase kCases[] = {
      {"only one, neutral", {Item(manifest, one, 0, "neutral")}, 24, 1, "neutral"},
      {"only one, US English", {Item(manifest, one, 0x409, "english")}, 24, 1, "english"},
      {"neutral after another language",
       {Item(manifest, one, 0x407, "german"), Item(manifest, one, 0, "neutral")},
       24,
       1,
       "neutral"},
      {"neutral before another language",
       {Item(manifest, one, 0, "neutral"), Item(manifest, one, 0x409, "english")},
       24,
       1,
       "neutral"},
      {"no neutral one: the first",
       {Item(manifest, one, 0x407, "german"), Item(manifest, one, 0x409, "english")},
       24,
       1,
       "german"},
      {"another id is not it",
       {Item(manifest, two, 0, "two"), Item(manifest, one, 0x409, "one")},
       24,
       1,
       "one"},
      {"another type is not it", {Item(rcdata, one, 0, "table")}, 24, 1, nullptr},
      {"a named entry is not the id", {Item(manifest, named, 0, "named")}, 24, 1, nullptr},
      {"a named type is not the id", {Item({true, 0, u"24"}, one, 0, "named")}, 24, 1, nullptr},
      {"none at all", {}, 10, 1, nullptr},
  };
  for (const FindCase& c : kCases) {
    SCOPED_TRACE(c.name);
    PeImage image = PeImage();
    image.resources = c.resources;
    const ResourceItem* item = FindResourceItem(image, c.type, c.id);
    if (!c.found) {
      EXPECT_EQ(item, nullptr) << "found " << Describe(*item);
      continue;
    }
    ASSERT_NE(item, nullptr) << "expected the item \"" << c.found << "\"";
    EXPECT_EQ(item->data[0].bytes, c.found) << Describe(*item);
  }
}

struct CountCase {
  const char* name;
  std::string table;  // the archive table's bytes, at offset 4 of the file
  uint64_t length;    // of the resource; past the file's end when longer than table
  bool read;
  uint32_t count;  // when read
};

// The build's summary and inspect read the count of a stub's archive table this way.
TEST(ReadArchiveCount, TheLittleEndianHeadOrNoneInATableTooShortForIt) {
  const CountCase kCases[] = {
      {"empty", "", 0, true, 0},
      {"one byte, as a launcher without archives carries", std::string(1, '\0'), 1, true, 0},
      {"three bytes", std::string("\x05\x00\x00", 3), 3, true, 0},
      {"a count of none", std::string(4, '\0'), 4, true, 0},
      {"two archives",
       std::string("\x02\x00\x00\x00"
                   "app.jar",
                   11),
       11, true, 2},
      {"every byte counts", std::string("\x04\x03\x02\x01", 4), 4, true, 0x01020304u},
      {"the highest count", std::string("\xFF\xFF\xFF\xFF", 4), 4, true, 0xFFFFFFFFu},
      {"cut off by the file's end", std::string("\x02\x00", 2), 4, false, 0},
  };
  for (const CountCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath("count.bin");
    WriteFile(path, "head" + c.table);
    PeImage image = PeImage();
    image.path = path;
    image.fileSize = 4 + c.table.size();
    image.file = fopen(path.c_str(), "rb");
    ASSERT_NE(image.file, nullptr) << path;
    ResourceItem table = Item({false, 10, u""}, {false, 1, u""}, 0, "");
    table.data[0] = {"", path, 4, c.length};
    Errors errors;
    uint32_t count = 12345;
    EXPECT_EQ(ReadArchiveCount(image, table, &count), c.read) << errors.Text();
    if (c.read)
      EXPECT_EQ(count, c.count);
    else
      EXPECT_NE(errors.Text().find("truncated or corrupt image"), std::string::npos)
          << errors.Text();
    ClosePeImage(&image);
    remove(path.c_str());
  }
}

TEST(MessageFormatAllowed, OnlyTheConversionsTheLauncherFills) {
  static const FormatCase kCases[] = {
      {"one %s where the launcher passes one", 2, "Cannot open %s", true},
      {"width and precision", 2, "Cannot open %-20.10s", false},
      {"a flag alone", 2, "Cannot open %#s", false},
      {"a precision alone", 2, "Cannot open %.3s", false},
      {"a length modifier", 2, "Cannot open %ls", false},
      {"no conversion at all", 2, "Cannot open the file", true},
      {"percent sign", 21, "100%% service only", true},
      {"two %s", 2, "%s and %s", false},
      {"%s where nothing is passed", 21, "Only %s", false},
      {"%d", 2, "Error %d", false},
      {"%n writes memory", 2, "%n", false},
      {"* takes an int argument", 2, "%*s", false},
      {"lone percent at the end", 2, "50%", false},
  };
  Silence silence;
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageFormatAllowed(c.id, c.text, "--message"), c.allowed) << c.text;
  }
}

struct DigestCase {
  std::string input;
  const char* digest;
};

TEST(Sha256, KnownDigests) {
  static const DigestCase kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const DigestCase& c : kCases) {
    SCOPED_TRACE(c.input.substr(0, 20) + " (" + std::to_string(c.input.size()) + " bytes)");
    Sha256 hash;
    Sha256Start(&hash);
    // In uneven pieces, so that block boundaries fall inside a piece.
    for (size_t at = 0; at < c.input.size(); at += 97)
      Sha256Add(&hash, c.input.data() + at, std::min<size_t>(97, c.input.size() - at));
    EXPECT_EQ(Sha256HexDigest(&hash), c.digest);
  }
}
