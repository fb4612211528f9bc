// The archive table read from resource bytes (sound, damaged and unsafe tables,
// every read kept inside the resource: the sanitizers see a read past the end),
// the class-path text and the folder-listing rules.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/archive_table.h"
#include "exact_copy.h"

namespace {

void Put32(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes->push_back(static_cast<char>(value >> (8 * i)));
}

struct TableEntry {
  std::string name;  // written with its terminator unless unterminated
  uint32_t timeLow, timeHigh;
  std::string data;
};

std::string Table(uint32_t count, const std::vector<TableEntry>& entries) {
  std::string bytes;
  Put32(&bytes, count);
  for (const TableEntry& entry : entries) {
    bytes += entry.name;
    bytes.push_back('\0');
    Put32(&bytes, entry.timeLow);
    Put32(&bytes, entry.timeHigh);
    Put32(&bytes, static_cast<uint32_t>(entry.data.size()));
    bytes += entry.data;
  }
  return bytes;
}

const std::vector<TableEntry> kTwo = {{"a.jar", 0x11223344, 0x01d00000, "PK-a"},
                                      {"b.jar", 5, 6, std::string("\0\1\2", 3)}};

TEST(ArchiveTable, ReadsEveryEntryInOrder) {
  Resource table(Table(2, kTwo));
  const char* bad = "untouched";
  ASSERT_EQ(CheckArchiveTable(table.data, table.size, &bad), kArchiveTableSound);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(ArchiveTableCount(table.data, table.size), 2u);
  uint32_t position = 4;
  for (const TableEntry& expected : kTwo) {
    SCOPED_TRACE(expected.name);
    ArchiveEntry entry;
    ASSERT_TRUE(ReadArchiveEntry(table.data, table.size, &position, &entry));
    EXPECT_STREQ(entry.name, expected.name.c_str());
    EXPECT_EQ(entry.timeLow, expected.timeLow);
    EXPECT_EQ(entry.timeHigh, expected.timeHigh);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.size), expected.data);
  }
  EXPECT_EQ(position, table.size);
  ArchiveEntry past;
  EXPECT_FALSE(ReadArchiveEntry(table.data, table.size, &position, &past));
}

TEST(ArchiveTable, DamagedTablesAreRefusedWithoutReadingPastTheResource) {
  std::string sound = Table(2, kTwo);
  std::string unterminated = Table(0, {});
  unterminated[0] = 1;
  unterminated += "app.jar";  // the resource ends inside the name
  std::string sizeTooLarge = Table(1, {{"a.jar", 1, 2, "abcd"}});
  sizeTooLarge[4 + 6 + 8] = 5;  // claims 5 data bytes, 4 present
  std::string hugeSize = Table(1, {{"a.jar", 1, 2, "abcd"}});
  hugeSize.replace(4 + 6 + 8, 4, "\xff\xff\xff\xff", 4);
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"count larger than the entries", Table(3, kTwo)},
      {"count of a huge number", Table(0xffffffffu, kTwo)},
      {"name without terminator", unterminated},
      {"size past the end", sizeTooLarge},
      {"size near 4 GiB past the end", hugeSize},
      {"entry header cut short", sound.substr(0, sound.size() - 3 - 12 + 5)},
      {"zero count in a larger resource", Table(0, kTwo)},
      {"count smaller than the entries", Table(1, kTwo)},
      {"an unsafe name, then the count runs past the entries",
       Table(3, {{"..\\evil.jar", 1, 1, "x"}, {"b.jar", 1, 1, "y"}})},
      {"too short for a count", std::string("\1\0", 2)},
      {"three bytes", std::string("\0\0\0", 3)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Resource table(c.bytes);
    const char* bad = "untouched";
    EXPECT_EQ(CheckArchiveTable(table.data, table.size, &bad), kArchiveTableDamaged);
    EXPECT_EQ(bad, nullptr);
  }
}

TEST(ArchiveTable, NamesThatCouldLeaveTheFolderAreRefusedByName) {
  static const struct {
    const char* name;
    bool plain;
  } kCases[] = {
      {"app.jar", true},
      {"a..b.jar", true},
      {"..", false},
      {".", false},
      {"", false},
      {"..\\evil.jar", false},
      {"sub/app.jar", false},
      {"C:app.jar", false},
      {"\\\\server\\x.jar", false},
      {"lib\\app.jar", false},
      {"D:\\abs\\x.jar", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainArchiveName(c.name), c.plain);
    Resource table(Table(2, {{"first.jar", 1, 1, "x"}, {c.name, 1, 1, "y"}}));
    const char* bad = nullptr;
    ArchiveTableCheck check = CheckArchiveTable(table.data, table.size, &bad);
    if (c.plain) {
      EXPECT_EQ(check, kArchiveTableSound);
    } else {
      EXPECT_EQ(check, kArchiveTableUnsafeName);
      ASSERT_NE(bad, nullptr);
      EXPECT_STREQ(bad, c.name);
    }
  }
}

// Names that Windows opens as a device or stores under another name: the launcher
// must refuse them as the generator does, before anything is opened.
TEST(ArchiveTable, DeviceNamesAndNamesWindowsWouldChangeAreRefused) {
  static const struct {
    const char* name;
    bool plain;
  } kCases[] = {
      {"NUL", false},      {"nul.jar", false},     {"Nul.tar.gz", false}, {"COM1.jar", false},
      {"com9", false},     {"COM\xB9.jar", false}, {"LPT1", false},       {"lpt3.zip", false},
      {"CON", false},      {"con  .jar", false},   {"PRN.jar", false},    {"aux", false},
      {"CONIN$", false},   {"conout$.jar", false}, {"app.jar.", false},   {"app.jar ", false},
      {"a<b.jar", false},  {"a|b.jar", false},     {"a\x01.jar", false},  {"a\"b.jar", false},
      {"COM10.jar", true}, {"com.jar", true},      {"console.jar", true}, {"nul_driver.jar", true},
      {"app.nul", true},   {"LPT.jar", true},      {" app.jar", true},    {".jar", true},
      {" .jar", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainArchiveName(c.name), c.plain);
    Resource table(Table(2, {{"first.jar", 1, 1, "x"}, {c.name, 1, 1, "y"}}));
    const char* bad = nullptr;
    ArchiveTableCheck check = CheckArchiveTable(table.data, table.size, &bad);
    EXPECT_EQ(check, c.plain ? kArchiveTableSound : kArchiveTableUnsafeName);
    if (!c.plain) {
      EXPECT_STREQ(bad, c.name);
    }
  }
}

// A name too long for a file is left to the open, which fails with the system's
// reason; its length never lets a separator or a device through.
TEST(ArchiveTable, LongNamesAreLeftToTheOpenButNeverCarryASeparator) {
  const std::string longName(300, 'n');
  const struct {
    const char* name;
    std::string bytes;
    bool plain;
  } kCases[] = {
      {"300 characters", longName + ".jar", true},
      {"300 characters after ..\\", "..\\" + longName + ".jar", false},
      {"300 characters with a slash", longName + "/x.jar", false},
      {"300 characters with a colon", "C:" + longName, false},
      {"300 characters with a control character", longName + "\n.jar", false},
      {"300 characters ending in a dot", longName + ".", false},
      {"a device with 300 characters of extension", "nul." + longName, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainArchiveName(c.bytes.c_str()), c.plain);
  }
}

TEST(ClassPathText, JoinsClassPathAndTheExtractedPaths) {
  static const struct {
    const char* classPath;
    const char* extracted;
    const char* expected;
  } kCases[] = {
      {"lib\\a.jar", ".\\app.jar;", "lib\\a.jar;.\\app.jar"},
      {"lib\\a.jar;", ".\\app.jar;", "lib\\a.jar;.\\app.jar"},
      {"", ".\\app.jar;", ";.\\app.jar"},
      {"", ".\\X\\a.jar;.\\X\\b.jar;", ";.\\X\\a.jar;.\\X\\b.jar"},
      {"lib\\a.jar", "", "lib\\a.jar"},
      {"", "", ""},
      {"lib;;", "t\\a.jar;", "lib;;t\\a.jar"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.classPath) + " + " + c.extracted);
    char* joined = JoinClassPathText(c.classPath, c.extracted);
    EXPECT_STREQ(joined, c.expected);
    free(joined);
  }
}

TEST(FolderListing, PatternAndArchiveNames) {
  static const struct {
    const char* folder;
    const char* pattern;
  } kPatterns[] = {
      {".", "*.*"},         {"lib", "lib\\*.*"},       {"lib\\", "lib\\*.*"},
      {"lib/", "lib\\*.*"}, {"lib\\\\", "lib\\\\*.*"}, {"C:\\", "C:\\*.*"},
      {".\\", ".\\*.*"},
  };
  for (const auto& c : kPatterns) {
    SCOPED_TRACE(c.folder);
    char* pattern = FolderListingPattern(c.folder);
    EXPECT_STREQ(pattern, c.pattern);
    free(pattern);
  }
  static const struct {
    const char* name;
    bool archive;
  } kNames[] = {
      {"a.jar", true},  {"B.ZIP", true},      {"c.Jar", true}, {".jar", true}, {"jar", false},
      {"a.txt", false}, {"a.jar.txt", false}, {"ajar", false}, {"", false},    {"x.zi", false},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasArchiveExtension(c.name), c.archive);
  }
}

TEST(ExtractionOwner, OnlyThisAccountAdministratorsOrSystemAreTrusted) {
  static const struct {
    PathOwner owner;
    bool trusted;
  } kCases[] = {
      {kOwnerCurrentUser, true}, {kOwnerAdministrators, true}, {kOwnerSystem, true},
      {kOwnerOther, false},      {kOwnerUnknown, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.owner);
    EXPECT_EQ(IsTrustedOwner(c.owner), c.trusted);
  }
}

// In the shared temporary folder: a reparse point (0x400) or a second name refuses.
TEST(SharedItem, ReparsePointsAndSecondNamesAreRefused) {
  static const struct {
    const char* name;
    uint32_t attributes, links;
    bool usable;
  } kCases[] = {
      {"plain file", 0x20, 1, true},
      {"normal attribute", 0x80, 1, true},
      {"folder", 0x10, 1, true},
      {"read-only file", 0x21, 1, true},
      {"hard link: two names", 0x20, 2, false},
      {"many names", 0x20, 1024, false},
      {"no name known", 0x20, 0, false},
      {"symbolic link to a file", 0x420, 1, false},
      {"junction", 0x410, 1, false},
      {"attributes unreadable (INVALID_FILE_ATTRIBUTES)", 0xFFFFFFFF, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsUsableSharedItem(c.attributes, c.links), c.usable)
        << "attributes 0x" << std::hex << c.attributes << std::dec << ", links " << c.links;
  }
}

}  // namespace
