// Extraction, the up-to-date test, cleanup and class-path assembly in process:
// tables given in place of the resource, failing system calls put in place through
// the test program's import slots, every report caught as the box it shows.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_testing.h"
#include "import_slots.h"
#include "runtime_test_support.h"
#include "settings/launch_state.h"
#include "settings/settings.h"

IMPORT_SLOT(WriteFile, "WriteFile@20")
IMPORT_SLOT(SetFileTime, "SetFileTime@16")
IMPORT_SLOT(GetFileAttributesExA, "GetFileAttributesExA@12")
IMPORT_SLOT(FindFirstFileA, "FindFirstFileA@8")
IMPORT_SLOT(FindNextFileA, "FindNextFileA@8")
IMPORT_SLOT(CreateProcessA, "CreateProcessA@40")
IMPORT_SLOT(CreateFileA, "CreateFileA@28")
IMPORT_SLOT(CreateDirectoryA, "CreateDirectoryA@8")
IMPORT_SLOT(GetFileAttributesA, "GetFileAttributesA@4")
IMPORT_SLOT(GetFileInformationByHandle, "GetFileInformationByHandle@8")
IMPORT_SLOT(GetTempPathA, "GetTempPathA@8")

namespace {

using runtime_test::BoxCatcher;
using runtime_test::MakeFile;
using runtime_test::MakeScratchFolder;
using runtime_test::RemoveTree;

const DWORD kSentinel = 0xC0DE1234;

std::string SystemText(DWORD code) {
  char text[4000] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x0400,
                 text, sizeof text, nullptr);
  return text;
}

std::string WriteError(const std::string& path, DWORD reason) {
  return "Error writing to file/directory: " + path + "\n\nReason: " + SystemText(reason);
}

struct Entry {
  std::string name;
  FILETIME time;
  std::string data;
};

void Put32(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes->push_back(static_cast<char>(value >> (8 * i)));
}

std::string Table(const std::vector<Entry>& entries) {
  std::string bytes;
  Put32(&bytes, static_cast<uint32_t>(entries.size()));
  for (const Entry& entry : entries) {
    bytes += entry.name;
    bytes.push_back('\0');
    Put32(&bytes, entry.time.dwLowDateTime);
    Put32(&bytes, entry.time.dwHighDateTime);
    Put32(&bytes, static_cast<uint32_t>(entry.data.size()));
    bytes += entry.data;
  }
  return bytes;
}

const FILETIME kTimeA = {0x5a5a0000, 0x01d90000};
const FILETIME kTimeB = {0x12345678, 0x01da0000};
const FILETIME kTimeAOneSecondLater = {0x5af39680, 0x01d90000};  // + 10,000,000 x 100 ns

std::string ReadWholeFile(const std::string& path) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  if (!content.empty())
    ReadFile(file, &content[0], static_cast<DWORD>(content.size()), &read, nullptr);
  CloseHandle(file);
  return content;
}

struct FileFacts {
  bool exists;
  FILETIME written;
  FILETIME changed;  // ChangeTime of the file's basic information: moves on every write
  uint64_t index;
};

FileFacts Facts(const std::string& path) {
  FileFacts facts = {};
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return facts;
  facts.exists = true;
  BY_HANDLE_FILE_INFORMATION information;
  GetFileInformationByHandle(file, &information);
  facts.written = information.ftLastWriteTime;
  facts.index =
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    facts.changed.dwLowDateTime = basic.ChangeTime.LowPart;
    facts.changed.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
  }
  CloseHandle(file);
  return facts;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return CompareFileTime(&a, &b) == 0;
}

// Counts WriteFile calls made by the launcher code while it is in place.
int g_writes = 0;
void* g_realWriteFile = nullptr;
BOOL WINAPI CountingWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                              LPOVERLAPPED o) {
  g_writes++;
  return reinterpret_cast<decltype(&WriteFile)>(g_realWriteFile)(file, data, size, written, o);
}
BOOL WINAPI FailingWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
  if (written) *written = 0;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}
// Writes half and reports success, as a write that ran out of room part way.
BOOL WINAPI ShortWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED o) {
  return reinterpret_cast<decltype(&WriteFile)>(g_realWriteFile)(file, data, size / 2, written, o);
}
BOOL WINAPI FailingSetFileTime(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
// The size and time of an archive held open cannot be read.
BOOL WINAPI FailingAttributesEx(LPCSTR, GET_FILEEX_INFO_LEVELS, LPVOID) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Extraction with a table of its own, a folder below a scratch folder, a given
// ClassPath; the table and the folder are put back afterwards.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllMessages();
    g_realWriteFile = g_import_WriteFile;
    root_ = MakeScratchFolder("extract");
    folder_ = root_ + "\\X";
    SetExtractionFolderForTesting(folder_.c_str());
  }
  void TearDown() override {
    SetImportSlot(&g_import_WriteFile, g_realWriteFile);
    ReleaseHeldArchivesForTesting();
    SetArchiveTableForTesting(nullptr, 0, false);
    SetArchiveCountForTesting(0);
    SetExtractionFolderForTesting("");
    RemoveTree(root_);
  }
  // A start that has ended afterwards, unless keepHeld: a launcher still running
  // keeps its archives open.
  void Extract(const std::string& table, const char* classPath = "lib\\a.jar",
               bool keepHeld = false) {
    table_ = table;
    SetArchiveTableForTesting(table_.data(), static_cast<uint32_t>(table_.size()), true);
    SetArchiveCountForTesting(0);
    SetSettingText(ClassPath, classPath);
    g_writes = 0;
    SetImportSlot(&g_import_WriteFile, reinterpret_cast<void*>(&CountingWriteFile));
    ExtractArchives();
    SetImportSlot(&g_import_WriteFile, g_realWriteFile);
    if (!keepHeld) ReleaseHeldArchivesForTesting();
  }
  std::string Path(const char* name) const { return folder_ + "\\" + name; }

  std::string root_, folder_, table_;
};

TEST_F(Extraction, FirstStartWritesSecondStartWritesNothing) {
  std::string table = Table({{"a.jar", kTimeA, "PK-first"}, {"b.jar", kTimeB, "PK-second!"}});
  {
    BoxCatcher catcher;
    Extract(table);
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
  }
  EXPECT_EQ(g_writes, 2);
  EXPECT_EQ(ArchiveCount(), 2u);
  EXPECT_STREQ(SettingText(ClassPath),
               ("lib\\a.jar;" + Path("a.jar") + ";" + Path("b.jar")).c_str());
  EXPECT_EQ(ReadWholeFile(Path("a.jar")), "PK-first");
  EXPECT_EQ(ReadWholeFile(Path("b.jar")), "PK-second!");
  FileFacts first = Facts(Path("a.jar"));
  EXPECT_TRUE(SameTime(first.written, kTimeA));
  EXPECT_TRUE(SameTime(Facts(Path("b.jar")).written, kTimeB));

  Sleep(20);  // a rewrite would now carry another change time
  {
    BoxCatcher catcher;
    Extract(table, "");
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
  }
  EXPECT_EQ(g_writes, 0);
  EXPECT_STREQ(SettingText(ClassPath), (";" + Path("a.jar") + ";" + Path("b.jar")).c_str());
  FileFacts second = Facts(Path("a.jar"));
  EXPECT_EQ(second.index, first.index);
  EXPECT_TRUE(SameTime(second.written, first.written));
  EXPECT_TRUE(SameTime(second.changed, first.changed));
}

TEST_F(Extraction, ChangedTimeOrSizeRewrites) {
  static const struct {
    const char* name;
    FILETIME time;
    const char* data;
  } kCases[] = {
      {"stored time differs, same size", kTimeB, "PK-first"},
      {"size differs, same time", kTimeA, "PK-first-longer"},
      {"stored time one second later (low 32 bits only), same size", kTimeAOneSecondLater,
       "PK-first"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Extract(Table({{"a.jar", kTimeA, "PK-first"}}));
    Extract(Table({{"a.jar", c.time, c.data}}));
    EXPECT_EQ(g_writes, 1);
    EXPECT_EQ(ReadWholeFile(Path("a.jar")), c.data);
    EXPECT_TRUE(SameTime(Facts(Path("a.jar")).written, c.time));
  }
}

TEST_F(Extraction, FileHeldOpenStaysAndStaysOnTheClassPath) {
  Extract(Table({{"a.jar", kTimeA, "old"}}));
  HANDLE held =
      CreateFileA(Path("a.jar").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    BoxCatcher catcher;
    Extract(Table({{"a.jar", kTimeB, "new content"}}));
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
  }
  CloseHandle(held);
  EXPECT_EQ(g_writes, 0);
  EXPECT_EQ(ReadWholeFile(Path("a.jar")), "old");
  EXPECT_STREQ(SettingText(ClassPath), ("lib\\a.jar;" + Path("a.jar")).c_str());
}

// The paths GetFileAttributesA is asked about while it is in place.
std::vector<std::string> g_attributeQueries;
void* g_realGetFileAttributes = nullptr;
DWORD WINAPI RecordingAttributes(LPCSTR path) {
  g_attributeQueries.push_back(path);
  return reinterpret_cast<decltype(&GetFileAttributesA)>(g_realGetFileAttributes)(path);
}

// The archives this process holds are files until it ends: the assembly tests only the
// other entries, and the class path it gives is the same.
TEST_F(Extraction, HeldArchivesAreNotTestedByTheAssembly) {
  MakeFile(root_, "lib\\c.jar");
  const std::string lib = root_ + "\\lib";
  const std::string a = Path("a.jar"), b = Path("b.jar");
  const std::string table = Table({{"a.jar", kTimeA, "PK-a"}, {"b.jar", kTimeB, "PK-b"}});
  const struct {
    const char* name;
    bool keepHeld;     // the start still runs
    bool otherHoldsB;  // another process holds b.jar open, so this one cannot
    std::string classPathSetting;
    std::string heldPaths;
    std::string classPath;
    std::vector<std::string> queries;
  } kCases[] = {
      {"both held",
       true,
       false,
       lib,
       a + ";" + b + ";",
       lib + ";" + lib + "\\c.jar;" + a + ";" + b,
       {lib}},
      {"start ended, nothing held",
       false,
       false,
       lib,
       "",
       lib + ";" + lib + "\\c.jar;" + a + ";" + b,
       {lib, a, b}},
      {"b.jar held by another process only",
       true,
       true,
       lib,
       a + ";",
       lib + ";" + lib + "\\c.jar;" + a + ";" + b,
       {lib, b}},
      {"held a.jar also named before the folder",
       true,
       false,
       a + ";" + lib,
       a + ";" + b + ";",
       a + ";" + lib + ";" + lib + "\\c.jar;" + a + ";" + b,
       {lib, a}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder_);
    Extract(table);
    HANDLE other = INVALID_HANDLE_VALUE;
    if (c.otherHoldsB) {
      other = CreateFileA(b.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(other, INVALID_HANDLE_VALUE);
    }
    {
      BoxCatcher catcher;
      Extract(table, c.classPathSetting.c_str(), c.keepHeld);
      EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    }
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    EXPECT_EQ(std::string(HeldArchivePaths()), c.heldPaths);

    g_attributeQueries.clear();
    g_realGetFileAttributes = g_import_GetFileAttributesA;
    SetImportSlot(&g_import_GetFileAttributesA, reinterpret_cast<void*>(&RecordingAttributes));
    char* assembled = nullptr;
    bool complete = AssembleClassPath(SettingText(ClassPath), &assembled);
    SetImportSlot(&g_import_GetFileAttributesA, g_realGetFileAttributes);
    ReleaseHeldArchivesForTesting();
    ASSERT_TRUE(complete);
    EXPECT_EQ(std::string(assembled), c.classPath);
    EXPECT_EQ(g_attributeQueries, c.queries);
    free(assembled);
  }
}

// Each failure: message 3 with the path and the system's reason, ClassPath left as
// it was, and the next start that can write repairs the copy.
TEST_F(Extraction, WriteFailuresReportAndTheNextStartRepairs) {
  static const struct {
    const char* name;
    void** slot;
    void* replacement;
    DWORD reason;
  } kCases[] = {
      {"write fails", &g_import_WriteFile, reinterpret_cast<void*>(&FailingWriteFile),
       ERROR_DISK_FULL},
      {"write stops half way", &g_import_WriteFile, reinterpret_cast<void*>(&ShortWriteFile),
       ERROR_DISK_FULL},
      {"time cannot be set", &g_import_SetFileTime, reinterpret_cast<void*>(&FailingSetFileTime),
       ERROR_ACCESS_DENIED},
  };
  std::string table = Table({{"a.jar", kTimeA, "PK-0123456789"}, {"b.jar", kTimeB, "PK-b"}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder_);
    table_ = table;
    SetArchiveTableForTesting(table_.data(), static_cast<uint32_t>(table_.size()), true);
    SetSettingText(ClassPath, "lib\\a.jar");
    void* real = *c.slot;
    {
      BoxCatcher catcher;
      SetImportSlot(c.slot, c.replacement);
      SetLastError(kSentinel);
      ExtractArchives();
      ReleaseHeldArchivesForTesting();
      SetImportSlot(c.slot, real);
      ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
      EXPECT_EQ(catcher.boxes()[0].text, WriteError(Path("a.jar"), c.reason));
    }
    EXPECT_STREQ(SettingText(ClassPath), "lib\\a.jar");
    EXPECT_FALSE(Facts(Path("b.jar")).exists) << "extraction went on after the failure";
    BoxCatcher catcher;
    Extract(table);
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    EXPECT_EQ(g_writes, 2);
    EXPECT_EQ(ReadWholeFile(Path("a.jar")), "PK-0123456789");
    EXPECT_TRUE(SameTime(Facts(Path("a.jar")).written, kTimeA));
  }
}

TEST_F(Extraction, FolderInPlaceOfTheArchiveIsAFailure) {
  CreateDirectoryA(folder_.c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryA(Path("a.jar").c_str(), nullptr));
  BoxCatcher catcher;
  Extract(Table({{"a.jar", kTimeA, "PK"}}));
  ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
  EXPECT_EQ(catcher.boxes()[0].text.rfind(
                "Error writing to file/directory: " + Path("a.jar") + "\n\nReason: ", 0),
            0u)
      << catcher.boxes()[0].text;
  EXPECT_STREQ(SettingText(ClassPath), "lib\\a.jar");
}

TEST_F(Extraction, UnreadableSizeReportsAndRewrites) {
  Extract(Table({{"a.jar", kTimeA, "PK-first"}}));
  void* real = g_import_GetFileAttributesExA;
  BoxCatcher catcher;
  SetImportSlot(&g_import_GetFileAttributesExA, reinterpret_cast<void*>(&FailingAttributesEx));
  Extract(Table({{"a.jar", kTimeA, "PK-first"}}));
  SetImportSlot(&g_import_GetFileAttributesExA, real);
  ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
  EXPECT_EQ(catcher.boxes()[0].text,
            "Internal error RC000006\n\nReason: " + SystemText(ERROR_INVALID_HANDLE));
  EXPECT_EQ(g_writes, 1);
  EXPECT_STREQ(SettingText(ClassPath), ("lib\\a.jar;" + Path("a.jar")).c_str());
}

// GetFileAttributesExA fails for the one path that ends in this name; it may be
// called from several threads at once.
std::string g_unreadableName;
void* g_realAttributesEx = nullptr;
BOOL WINAPI AttributesExFailingForOne(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
  size_t length = strlen(path);
  if (length >= g_unreadableName.size() &&
      g_unreadableName == path + length - g_unreadableName.size()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return reinterpret_cast<decltype(&GetFileAttributesExA)>(g_realAttributesEx)(path, level, data);
}

// A long table has its archives opened on several threads before they are tested:
// each case gives the same outcome with 3 entries and with 200, the entries the case
// changes first, in the middle and last.
TEST_F(Extraction, LongTablesDecideAsShortOnes) {
  enum Change { kStaleAndMissing, kHeldElsewhere, kFolderInPlace, kUnreadableSize };
  static const struct {
    const char* name;
    Change change;
  } kCases[] = {
      {"middle entry stale, last one missing", kStaleAndMissing},
      {"middle entry stale and held by another process without sharing", kHeldElsewhere},
      {"a folder in place of the middle entry", kFolderInPlace},
      {"size and time of the middle entry unreadable", kUnreadableSize},
  };
  for (size_t count : {static_cast<size_t>(3), static_cast<size_t>(200)}) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; i++) names.push_back("e" + std::to_string(i) + ".jar");
    const std::string& middle = names[count / 2];
    const std::string& last = names.back();
    std::vector<Entry> first, second;
    for (const std::string& name : names) {
      first.push_back({name, kTimeA, "PK-" + name});
      second.push_back({name, name == middle ? kTimeB : kTimeA, "PK-" + name});
    }
    std::string allPaths;
    for (const std::string& name : names) allPaths += ";" + Path(name.c_str());
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " entries");
      RemoveTree(folder_);
      Extract(Table(first));
      ASSERT_EQ(g_writes, static_cast<int>(count));
      HANDLE other = INVALID_HANDLE_VALUE;
      void* realAttributesEx = g_import_GetFileAttributesExA;
      if (c.change == kStaleAndMissing) {
        ASSERT_TRUE(DeleteFileA(Path(last.c_str()).c_str()));
      }
      if (c.change == kHeldElsewhere) {
        other = CreateFileA(Path(middle.c_str()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
      }
      if (c.change == kFolderInPlace) {
        ASSERT_TRUE(DeleteFileA(Path(middle.c_str()).c_str()));
        ASSERT_TRUE(CreateDirectoryA(Path(middle.c_str()).c_str(), nullptr));
      }
      if (c.change == kUnreadableSize) {
        g_unreadableName = "\\" + middle;
        g_realAttributesEx = realAttributesEx;
        SetImportSlot(&g_import_GetFileAttributesExA,
                      reinterpret_cast<void*>(&AttributesExFailingForOne));
      }
      BoxCatcher catcher;
      Extract(Table(c.change == kUnreadableSize ? first : second), "lib\\a.jar", true);
      SetImportSlot(&g_import_GetFileAttributesExA, realAttributesEx);
      if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

      std::string held;  // every archive before the middle one is held in each case
      for (size_t i = 0; i < count / 2; i++) held += Path(names[i].c_str()) + ";";
      switch (c.change) {
        case kStaleAndMissing:
          EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
          EXPECT_EQ(g_writes, 2);
          EXPECT_TRUE(SameTime(Facts(Path(middle.c_str())).written, kTimeB));
          EXPECT_EQ(ReadWholeFile(Path(last.c_str())), "PK-" + last);
          EXPECT_EQ(std::string(SettingText(ClassPath)), "lib\\a.jar" + allPaths);
          for (size_t i = count / 2; i < count; i++) held += Path(names[i].c_str()) + ";";
          break;
        case kHeldElsewhere:
          EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
          EXPECT_EQ(g_writes, 0);
          EXPECT_TRUE(SameTime(Facts(Path(middle.c_str())).written, kTimeA));
          EXPECT_EQ(std::string(SettingText(ClassPath)), "lib\\a.jar" + allPaths);
          for (size_t i = count / 2 + 1; i < count; i++) held += Path(names[i].c_str()) + ";";
          break;
        case kFolderInPlace:
          ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
          EXPECT_EQ(
              catcher.boxes()[0].text.rfind(
                  "Error writing to file/directory: " + Path(middle.c_str()) + "\n\nReason: ", 0),
              0u)
              << catcher.boxes()[0].text;
          EXPECT_EQ(g_writes, 0);
          EXPECT_STREQ(SettingText(ClassPath), "lib\\a.jar");
          // The archives after the failure are not held: another process may delete them.
          EXPECT_TRUE(DeleteFileA(Path(last.c_str()).c_str()))
              << "the last archive is still held, error " << GetLastError();
          break;
        case kUnreadableSize:
          ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
          EXPECT_EQ(catcher.boxes()[0].text,
                    "Internal error RC000006\n\nReason: " + SystemText(ERROR_INVALID_HANDLE));
          EXPECT_EQ(g_writes, 1);
          EXPECT_EQ(std::string(SettingText(ClassPath)), "lib\\a.jar" + allPaths);
          for (size_t i = count / 2; i < count; i++) held += Path(names[i].c_str()) + ";";
          break;
      }
      EXPECT_EQ(std::string(HeldArchivePaths()), held);
      ReleaseHeldArchivesForTesting();
      RemoveDirectoryA(Path(middle.c_str()).c_str());
    }
  }
}

TEST_F(Extraction, DamagedTableOrUnsafeNameExtractsNothing) {
  std::string sound = Table({{"a.jar", kTimeA, "PK-a"}, {"b.jar", kTimeB, "PK-b"}});
  std::string longCount = sound;
  longCount[0] = 3;
  std::string cut = sound.substr(0, sound.size() - 2);
  std::string zeroCount = sound;
  zeroCount[0] = 0;
  static const char* const kUnsafe[] = {"..\\evil.jar", "sub/evil.jar", "C:evil.jar", ".."};
  struct Case {
    std::string name, table, report;
  };
  std::vector<Case> cases = {
      {"count larger than the entries", longCount, "Error writing to file/directory: " + folder_},
      {"data cut short", cut, "Error writing to file/directory: " + folder_},
      {"zero count in a larger resource", zeroCount, "Error writing to file/directory: " + folder_},
  };
  for (const char* name : kUnsafe)
    cases.push_back({std::string("unsafe name ") + name,
                     Table({{"a.jar", kTimeA, "PK-a"}, {name, kTimeB, "PK-evil"}}),
                     std::string("Error writing to file/directory: ") + name});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxCatcher catcher;
    Extract(c.table);
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text, c.report);
    EXPECT_EQ(g_writes, 0);
    EXPECT_EQ(ArchiveCount(), 0u);
    EXPECT_STREQ(SettingText(ClassPath), "lib\\a.jar");
    EXPECT_EQ(GetFileAttributesA(folder_.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the extraction folder was created";
    EXPECT_EQ(GetFileAttributesA((root_ + "\\evil.jar").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// Every file-system call the extraction makes while a test watches: refused, and
// never passed to the system, so that a name such as COM1.jar reaches no device
// even when the rule that should stop it is broken.
std::vector<std::string> g_touched;
HANDLE WINAPI RefusedCreateFile(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                HANDLE) {
  g_touched.push_back(std::string("CreateFileA ") + path);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}
BOOL WINAPI RefusedCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  g_touched.push_back(std::string("CreateDirectoryA ") + path);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
DWORD WINAPI RefusedAttributes(LPCSTR path) {
  g_touched.push_back(std::string("GetFileAttributesA ") + path);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_FILE_ATTRIBUTES;
}

TEST_F(Extraction, DeviceNamesAreRefusedBeforeAnythingIsOpened) {
  static const char* const kNames[] = {
      "NUL",         "nul.jar",  "COM1.jar", "com9",    "LPT1",   "lpt2.zip",
      "CON",         "con.jar",  "PRN.jar",  "AUX",     "CONIN$", "CONOUT$",
      "COM\xB9.jar", "app.jar.", "app.jar ", "a<b.jar", "a?.jar", "a\x01.jar",
  };
  void* realCreate = g_import_CreateFileA;
  void* realFolder = g_import_CreateDirectoryA;
  void* realAttributes = g_import_GetFileAttributesA;
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    table_ = Table({{"a.jar", kTimeA, "PK-a"}, {name, kTimeB, "PK-device"}});
    SetArchiveTableForTesting(table_.data(), static_cast<uint32_t>(table_.size()), true);
    SetArchiveCountForTesting(0);
    SetSettingText(ClassPath, "lib\\a.jar");
    g_touched.clear();
    BoxCatcher catcher;
    SetImportSlot(&g_import_CreateFileA, reinterpret_cast<void*>(&RefusedCreateFile));
    SetImportSlot(&g_import_CreateDirectoryA, reinterpret_cast<void*>(&RefusedCreateDirectory));
    SetImportSlot(&g_import_GetFileAttributesA, reinterpret_cast<void*>(&RefusedAttributes));
    ExtractArchives();
    SetImportSlot(&g_import_CreateFileA, realCreate);
    SetImportSlot(&g_import_CreateDirectoryA, realFolder);
    SetImportSlot(&g_import_GetFileAttributesA, realAttributes);
    ReleaseHeldArchivesForTesting();
    EXPECT_TRUE(g_touched.empty()) << "first call: " << g_touched[0];
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text, std::string("Error writing to file/directory: ") + name);
    EXPECT_EQ(ArchiveCount(), 0u);
    EXPECT_STREQ(SettingText(ClassPath), "lib\\a.jar");
  }
}

TEST_F(Extraction, NoTableChangesNothing) {
  static const struct {
    const char* name;
    const char* bytes;
    uint32_t size;
  } kCases[] = {{"missing", nullptr, 0}, {"one byte", "\1", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BoxCatcher catcher;
    SetArchiveTableForTesting(c.bytes, c.size, true);
    SetSettingText(ClassPath, "lib\\a.jar");
    ExtractArchives();
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    EXPECT_STREQ(SettingText(ClassPath), "lib\\a.jar");
    EXPECT_EQ(ArchiveCount(), 0u);
  }
}

TEST_F(Extraction, FolderByLocationAndAFolderTooLongForItsBuffer) {
  const std::string stored = "4A0B11";
  SetSettingText(ExtractLocation, "0");
  RecordStoredMainClass(_strdup(stored.c_str()));
  static const struct {
    const char* location;
    std::string folder;
  } kCases[] = {
      {"0", "."},
      {"1", ".\\" + stored},
      {"2", runtime_test::TempFolder() + stored},
      {"7", runtime_test::TempFolder() + stored},
      {"-1", runtime_test::TempFolder() + stored},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    SetSettingText(ExtractLocation, c.location);
    ComputeExtractionFolder();
    EXPECT_EQ(std::string(ExtractionFolder()), c.folder);
  }
  // A folder cut to its 260 bytes would name another one: nothing is extracted.
  RecordStoredMainClass(_strdup(std::string(300, 'A').c_str()));
  SetSettingText(ExtractLocation, "1");
  ComputeExtractionFolder();
  {
    BoxCatcher catcher;
    Extract(Table({{"a.jar", kTimeA, "PK-a"}}));
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text,
              "Error writing to file/directory: " + std::string(ExtractionFolder()));
  }
  EXPECT_EQ(g_writes, 0);
  EXPECT_STREQ(SettingText(ClassPath), "lib\\a.jar");
  RecordStoredMainClass(nullptr);
}

// Cleanup mode: the archives and the folder go, a file that is not in the table
// stays (and keeps the folder), and nothing is reported.
TEST_F(Extraction, CleanupDeletesTheArchivesAndTheFolder) {
  std::string table = Table({{"a.jar", kTimeA, "PK-a"}, {"b.jar", kTimeB, "PK-b"}});
  for (bool foreignFile : {true, false}) {
    SCOPED_TRACE(foreignFile ? "with a file not in the table" : "archives only");
    Extract(table);
    if (foreignFile) MakeFile(folder_, "notes.txt");
    BoxCatcher catcher;
    RemoveExtractedFiles("0");
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    EXPECT_FALSE(Facts(Path("a.jar")).exists);
    EXPECT_FALSE(Facts(Path("b.jar")).exists);
    EXPECT_EQ(GetFileAttributesA(folder_.c_str()) != INVALID_FILE_ATTRIBUTES, foreignFile);
    DeleteFileA(Path("notes.txt").c_str());
  }
}

DWORD WINAPI EndLater(LPVOID process) {
  Sleep(300);
  TerminateProcess(static_cast<HANDLE>(process), 0);
  return 0;
}

// The cleanup copy of an earlier launcher may still run when the next one starts:
// it cannot delete the archives that the new launcher has extracted or found up
// to date, which the VM is about to read, and says nothing.
TEST_F(Extraction, CleanupLeavesTheArchivesOfARunningLauncher) {
  std::string table = Table({{"a.jar", kTimeA, "PK-a"}, {"b.jar", kTimeB, "PK-b"}});
  for (bool upToDate : {false, true}) {
    SCOPED_TRACE(upToDate ? "found up to date" : "written");
    Extract(table, "lib\\a.jar", !upToDate);
    if (upToDate) Extract(table, "lib\\a.jar", true);
    EXPECT_EQ(g_writes, upToDate ? 0 : 2);
    BoxCatcher catcher;
    RemoveExtractedFiles("0");
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    for (const char* name : {"a.jar", "b.jar"})
      EXPECT_EQ(ReadWholeFile(Path(name)), std::string("PK-") + name[0]) << name;
    EXPECT_STREQ(SettingText(ClassPath),
                 ("lib\\a.jar;" + Path("a.jar") + ";" + Path("b.jar")).c_str());
    ReleaseHeldArchivesForTesting();
    RemoveExtractedFiles("0");
    EXPECT_FALSE(Facts(Path("a.jar")).exists) << "the held archives were not released";
  }
}

TEST_F(Extraction, CleanupWaitsForTheFirstProcess) {
  Extract(Table({{"a.jar", kTimeA, "PK-a"}}));
  STARTUPINFOA startup = {sizeof startup};
  PROCESS_INFORMATION process;
  char command[] = "cmd.exe /c exit";
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &process))
      << GetLastError();
  HANDLE ender = CreateThread(nullptr, 0, EndLater, process.hProcess, 0, nullptr);
  std::string id = std::to_string(process.dwProcessId);
  RemoveExtractedFiles(id.c_str());
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0)
      << "cleanup returned while the first process was still running";
  WaitForSingleObject(ender, INFINITE);
  CloseHandle(ender);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_FALSE(Facts(Path("a.jar")).exists);
}

std::string g_commandLine;
DWORD g_creationFlags = 0;
BOOL g_inherit = FALSE;
BOOL WINAPI RecordingCreateProcess(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                                   LPSECURITY_ATTRIBUTES, BOOL inherit, DWORD flags, LPVOID, LPCSTR,
                                   LPSTARTUPINFOA, LPPROCESS_INFORMATION) {
  g_commandLine = std::string(application ? "<application given>" : "") + commandLine;
  g_creationFlags = flags;
  g_inherit = inherit;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(CleanupRelaunch, CommandLineAndCreationFlags) {
  char launcher[MAX_PATH];
  GetModuleFileNameA(nullptr, launcher, sizeof launcher);
  void* real = g_import_CreateProcessA;
  SetImportSlot(&g_import_CreateProcessA, reinterpret_cast<void*>(&RecordingCreateProcess));
  StartCleanupProcess();
  SetImportSlot(&g_import_CreateProcessA, real);
  EXPECT_EQ(g_commandLine, "\"" + std::string(launcher) + "\" -cvremovetemporaryjarfiles " +
                               std::to_string(GetCurrentProcessId()));
  EXPECT_EQ(g_creationFlags, 0x0C000008u);
  EXPECT_TRUE(g_inherit);
}

// Class-path assembly over a real folder tree.
class Assembly : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryA(sizeof saved_, saved_);
    root_ = MakeScratchFolder("classpath");
    SetCurrentDirectoryA(root_.c_str());
  }
  void TearDown() override {
    SetCurrentDirectoryA(saved_);
    RemoveTree(root_);
  }
  char saved_[MAX_PATH];
  std::string root_;
};

// The listing order the system gives for a folder's files.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE listing = FindFirstFileA((folder + "\\*.*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
      names.push_back(found.cFileName);
  } while (FindNextFileA(listing, &found));
  FindClose(listing);
  return names;
}

TEST_F(Assembly, FoldersExpandDepthFirstInListingOrder) {
  MakeFile(root_, "lib\\a.jar");
  MakeFile(root_, "lib\\B.ZIP");
  MakeFile(root_, "lib\\notes.txt");
  MakeFile(root_, "lib\\sub\\c.jar");
  MakeFile(root_, "lib\\dir.jar\\d.Jar");
  MakeFile(root_, "top.jar");
  CreateDirectoryA("empty", nullptr);
  // The expected order follows the system's own listing of lib.
  std::string lib;
  for (const std::string& name : Listing("lib")) {
    if (name == "sub") lib += ";lib\\sub\\c.jar";
    if (name == "dir.jar") lib += ";lib\\dir.jar\\d.Jar";
    if (name == "a.jar" || name == "B.ZIP") lib += ";lib\\" + name;
  }
  static const struct {
    const char* name;
    const char* text;
    std::string expected;
  } kCases[] = {
      {"folder with archives, then an archive", "lib;x\\app.jar", "lib" + lib + ";x\\app.jar"},
      {"empty items skipped", ";;lib;", "lib" + lib},
      {"trailing backslash kept in the entries", "lib\\",
       "lib\\" +
           [&] {
             std::string doubled = lib;
             for (size_t at = 0; (at = doubled.find(";lib\\", at)) != std::string::npos; at += 6)
               doubled.replace(at, 5, ";lib\\\\");
             return doubled;
           }()},
      {"entry with % not scanned", "%APPDIR%\\lib;lib\\sub",
       "%APPDIR%\\lib;lib\\sub;lib\\sub\\c.jar"},
      {"missing folder and a file stay as given", "nothere;top.jar", "nothere;top.jar"},
      {"folder without archives", "empty", "empty"},
      {"empty text", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BoxCatcher catcher;
    char* result = nullptr;
    ASSERT_TRUE(AssembleClassPath(c.text, &result));
    EXPECT_EQ(std::string(result), c.expected);
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    free(result);
  }
}

TEST_F(Assembly, DotScansTheCurrentDirectory) {
  MakeFile(root_, "only.jar");
  char* result = nullptr;
  ASSERT_TRUE(AssembleClassPath(".", &result));
  EXPECT_STREQ(result, ".;.\\only.jar");
  free(result);
}

HANDLE WINAPI DeniedFindFirst(LPCSTR, LPWIN32_FIND_DATAA) {
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}
BOOL WINAPI BrokenFindNext(HANDLE, LPWIN32_FIND_DATAA) {
  SetLastError(ERROR_NETNAME_DELETED);
  return FALSE;
}

TEST_F(Assembly, ListingFailuresReportWithTheReason) {
  MakeFile(root_, "lib\\a.jar");
  static const struct {
    const char* name;
    void** slot;
    void* replacement;
    std::string report;
  } kCases[] = {
      {"folder cannot be listed", &g_import_FindFirstFileA,
       reinterpret_cast<void*>(&DeniedFindFirst),
       "Internal error RC000001\n\nReason: " + SystemText(ERROR_ACCESS_DENIED)},
      {"listing breaks off", &g_import_FindNextFileA, reinterpret_cast<void*>(&BrokenFindNext),
       "Internal error RC000002\n\nReason: " + SystemText(ERROR_NETNAME_DELETED)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BoxCatcher catcher;
    void* real = *c.slot;
    char* result = nullptr;
    SetImportSlot(c.slot, c.replacement);
    SetLastError(kSentinel);
    bool assembled = AssembleClassPath("x.jar;lib", &result);
    SetImportSlot(c.slot, real);
    EXPECT_FALSE(assembled);
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text, c.report);
  }
}

// Extraction below the temporary folder (ExtractLocation 2), as a service under the
// system account extracts, into a folder named for the test and this process; the
// folder's name (the stored main class) is returned. The messages are loaded.
std::string ExtractBelowTheTemporaryFolder(const char* prefix) {
  LoadOneMessage(kMessageFileAccessError);
  LoadAllMessages();
  const std::string stored = prefix + std::to_string(GetCurrentProcessId());
  SetSettingText(ExtractLocation, "2");
  RecordStoredMainClass(_strdup(stored.c_str()));
  ComputeExtractionFolder();
  return stored;
}

// The ownership check in the shared temporary folder, decided on the queries'
// answers (Wine records no owners worth the name): which queries are made, and
// which answers refuse the folder or an archive with message 2.
bool g_system = false;
PathOwner g_folderOwner = kOwnerUnknown;
PathOwner g_fileOwner = kOwnerUnknown;
std::vector<std::string> g_asked;
bool AnswerSystem() {
  g_asked.push_back("account");
  return g_system;
}
PathOwner AnswerOwner(const char* path) {
  std::string text = path;
  bool archive = text.size() > 4 && text.substr(text.size() - 4) == ".jar";
  g_asked.push_back(archive ? "archive" : "folder");
  return archive ? g_fileOwner : g_folderOwner;
}

TEST(ExtractionOwner, SharedTemporaryFolderMustBeOwnedByATrustedAccount) {
  const std::string stored = ExtractBelowTheTemporaryFolder("corvane-owner-");
  const std::string folder = runtime_test::TempFolder() + stored;
  ASSERT_STREQ(ExtractionFolder(), folder.c_str());
  const std::string jar = folder + "\\a.jar";
  std::string table = Table({{"a.jar", kTimeA, "PK-a"}});
  const std::string extracted = "lib\\a.jar;" + jar;
  const struct {
    const char* name;
    bool system, archiveThere;
    PathOwner folderOwner, fileOwner;
    std::vector<std::string> asked;
    std::string report;  // "" for none
    bool onClassPath;
  } kCases[] = {
      {"not the system account: no owner asked",
       false,
       true,
       kOwnerOther,
       kOwnerOther,
       {"account"},
       "",
       true},
      {"folder of this account",
       true,
       false,
       kOwnerCurrentUser,
       kOwnerOther,
       {"account", "folder"},
       "",
       true},
      {"folder of the Administrators",
       true,
       false,
       kOwnerAdministrators,
       kOwnerOther,
       {"account", "folder"},
       "",
       true},
      {"folder of another user",
       true,
       false,
       kOwnerOther,
       kOwnerCurrentUser,
       {"account", "folder"},
       "Error accessing file/directory: " + folder,
       false},
      {"folder owner unreadable",
       true,
       false,
       kOwnerUnknown,
       kOwnerCurrentUser,
       {"account", "folder"},
       "Error accessing file/directory: " + folder,
       false},
      {"archive of the system account",
       true,
       true,
       kOwnerSystem,
       kOwnerSystem,
       {"account", "folder", "archive"},
       "",
       true},
      {"archive of another user",
       true,
       true,
       kOwnerSystem,
       kOwnerOther,
       {"account", "folder", "archive"},
       "Error accessing file/directory: " + jar,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder);
    if (c.archiveThere) MakeFile(folder, "a.jar", "planted");
    g_system = c.system;
    g_folderOwner = c.folderOwner;
    g_fileOwner = c.fileOwner;
    g_asked.clear();
    SetOwnershipQueriesForTesting(AnswerSystem, AnswerOwner);
    SetArchiveTableForTesting(table.data(), static_cast<uint32_t>(table.size()), true);
    SetSettingText(ClassPath, "lib\\a.jar");
    {
      BoxCatcher catcher;
      ExtractArchives();
      ReleaseHeldArchivesForTesting();
      if (c.report.empty()) {
        EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
      } else {
        ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
        EXPECT_EQ(catcher.boxes()[0].text, c.report);
      }
    }
    SetOwnershipQueriesForTesting(nullptr, nullptr);
    EXPECT_EQ(g_asked, c.asked);
    EXPECT_STREQ(SettingText(ClassPath), c.onClassPath ? extracted.c_str() : "lib\\a.jar");
    EXPECT_EQ(ReadWholeFile(jar), c.onClassPath    ? "PK-a"
                                  : c.archiveThere ? "planted"
                                                   : "<missing>");
  }
  RemoveTree(folder);
  SetArchiveTableForTesting(nullptr, 0, false);
  SetArchiveCountForTesting(0);
  SetExtractionFolderForTesting("");
  RecordStoredMainClass(nullptr);
}

// A junction or a hard link in the shared temporary folder: Wine makes neither a
// reparse point nor (for this check) a trusted link, so the system's answers are
// changed on the way: the attributes of one path, the link count and attributes read
// from the archive's handle. The opens of the archive are watched for the flag that
// keeps a reparse point from being followed.
std::string g_reparsePath;     // GetFileAttributesA adds FILE_ATTRIBUTE_REPARSE_POINT here
DWORD g_handleLinks = 0;       // what GetFileInformationByHandle reports (0: the system's)
DWORD g_handleAttributes = 0;  // added to the attributes it reports
bool g_handleFails = false;
std::vector<DWORD> g_archiveOpenFlags;
void* g_realAttributes = nullptr;
void* g_realInformation = nullptr;
void* g_realCreateFile = nullptr;
DWORD WINAPI ReparseAttributes(LPCSTR path) {
  DWORD attributes = reinterpret_cast<decltype(&GetFileAttributesA)>(g_realAttributes)(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && g_reparsePath == path)
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes;
}
BOOL WINAPI LinkedInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION facts) {
  if (g_handleFails) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL read =
      reinterpret_cast<decltype(&GetFileInformationByHandle)>(g_realInformation)(file, facts);
  if (read) {
    if (g_handleLinks) facts->nNumberOfLinks = g_handleLinks;
    facts->dwFileAttributes |= g_handleAttributes;
  }
  return read;
}
HANDLE WINAPI WatchedCreateFile(LPCSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model) {
  std::string text = path;
  if (text.size() > 6 && text.substr(text.size() - 6) == "\\a.jar" && disposition == OPEN_EXISTING)
    g_archiveOpenFlags.push_back(flags);
  return reinterpret_cast<decltype(&CreateFileA)>(g_realCreateFile)(path, access, share, security,
                                                                    disposition, flags, model);
}
bool AnswerSystemAccount() {
  return true;
}
PathOwner AnswerTrusted(const char*) {
  return kOwnerCurrentUser;
}

TEST(ExtractionShared, ReparsePointsAndSecondNamesAreRefused) {
  const std::string stored = ExtractBelowTheTemporaryFolder("corvane-links-");
  const std::string folder = runtime_test::TempFolder() + stored;
  ASSERT_STREQ(ExtractionFolder(), folder.c_str());
  const std::string jar = folder + "\\a.jar";
  std::string table = Table({{"a.jar", kTimeA, "PK-a"}});
  const std::string planted = runtime_test::TempFolder() + stored + "-planted.jar";
  const struct {
    const char* name;
    bool archiveThere, hardLink;
    std::string reparsePath;
    DWORD links, handleAttributes;
    bool handleFails;
    std::string report;  // "" for none
    const char* content;
  } kCases[] = {
      {"no archive yet", false, false, "", 0, 0, false, "", "PK-a"},
      {"a planted archive of one name is rewritten", true, false, "", 0, 0, false, "", "PK-a"},
      {"folder is a junction", true, false, folder, 0, 0, false,
       "Error accessing file/directory: " + folder, "planted"},
      {"archive is a link by its attributes", true, false, jar, 0, 0, false,
       "Error accessing file/directory: " + jar, "planted"},
      {"archive is a hard link (made here, Wine counts it)", false, true, "", 0, 0, false,
       "Error accessing file/directory: " + jar, "planted"},
      {"archive has a second name", true, false, "", 2, 0, false,
       "Error accessing file/directory: " + jar, "planted"},
      {"archive opened as a reparse point", true, false, "", 0, FILE_ATTRIBUTE_REPARSE_POINT, false,
       "Error accessing file/directory: " + jar, "planted"},
      {"links of the archive unreadable", true, false, "", 0, 0, true,
       "Error accessing file/directory: " + jar, "planted"},
  };
  g_realAttributes = g_import_GetFileAttributesA;
  g_realInformation = g_import_GetFileInformationByHandle;
  g_realCreateFile = g_import_CreateFileA;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder);
    DeleteFileA(planted.c_str());
    if (c.archiveThere) MakeFile(folder, "a.jar", "planted");
    if (c.hardLink) {
      MakeFile(runtime_test::TempFolder(), stored + "-planted.jar", "planted");
      CreateDirectoryA(folder.c_str(), nullptr);
      SetLastError(kSentinel);
      ASSERT_TRUE(CreateHardLinkA(jar.c_str(), planted.c_str(), nullptr))
          << "no hard link made, error " << GetLastError();
    }
    g_reparsePath = c.reparsePath;
    g_handleLinks = c.links;
    g_handleAttributes = c.handleAttributes;
    g_handleFails = c.handleFails;
    g_archiveOpenFlags.clear();
    SetOwnershipQueriesForTesting(AnswerSystemAccount, AnswerTrusted);
    SetArchiveTableForTesting(table.data(), static_cast<uint32_t>(table.size()), true);
    SetSettingText(ClassPath, "lib\\a.jar");
    {
      BoxCatcher catcher;
      SetImportSlot(&g_import_GetFileAttributesA, reinterpret_cast<void*>(&ReparseAttributes));
      SetImportSlot(&g_import_GetFileInformationByHandle,
                    reinterpret_cast<void*>(&LinkedInformation));
      SetImportSlot(&g_import_CreateFileA, reinterpret_cast<void*>(&WatchedCreateFile));
      ExtractArchives();
      SetImportSlot(&g_import_CreateFileA, g_realCreateFile);
      SetImportSlot(&g_import_GetFileInformationByHandle, g_realInformation);
      SetImportSlot(&g_import_GetFileAttributesA, g_realAttributes);
      ReleaseHeldArchivesForTesting();
      if (c.report.empty()) {
        EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
      } else {
        ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
        EXPECT_EQ(catcher.boxes()[0].text, c.report);
      }
    }
    SetOwnershipQueriesForTesting(nullptr, nullptr);
    EXPECT_EQ(ReadWholeFile(jar), c.content);
    EXPECT_STREQ(SettingText(ClassPath),
                 c.report.empty() ? ("lib\\a.jar;" + jar).c_str() : "lib\\a.jar");
    for (DWORD flags : g_archiveOpenFlags)
      EXPECT_TRUE(flags & FILE_FLAG_OPEN_REPARSE_POINT)
          << "the archive was opened through a possible link (flags 0x" << std::hex << flags << ")";
  }
  RemoveTree(folder);
  DeleteFileA(planted.c_str());
  SetArchiveTableForTesting(nullptr, 0, false);
  SetArchiveCountForTesting(0);
  SetExtractionFolderForTesting("");
  RecordStoredMainClass(nullptr);
}

// Cleanup under the system account deletes nothing through a shared folder that is a
// junction: the names in it could be any files of the machine.
TEST(ExtractionShared, CleanupLeavesAFolderThatIsAReparsePoint) {
  const std::string stored = ExtractBelowTheTemporaryFolder("corvane-cleanlink-");
  const std::string folder = runtime_test::TempFolder() + stored;
  ASSERT_STREQ(ExtractionFolder(), folder.c_str());
  std::string table = Table({{"a.jar", kTimeA, "PK-a"}});
  g_realAttributes = g_import_GetFileAttributesA;
  for (bool junction : {true, false}) {
    SCOPED_TRACE(junction ? "folder is a junction" : "plain folder");
    MakeFile(folder, "a.jar", "somebody's file");
    g_reparsePath = junction ? folder : "";
    SetOwnershipQueriesForTesting(AnswerSystemAccount, AnswerTrusted);
    SetArchiveTableForTesting(table.data(), static_cast<uint32_t>(table.size()), true);
    BoxCatcher catcher;
    SetImportSlot(&g_import_GetFileAttributesA, reinterpret_cast<void*>(&ReparseAttributes));
    RemoveExtractedFiles("0");
    SetImportSlot(&g_import_GetFileAttributesA, g_realAttributes);
    SetOwnershipQueriesForTesting(nullptr, nullptr);
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    EXPECT_EQ(ReadWholeFile(folder + "\\a.jar"), junction ? "somebody's file" : "<missing>");
    EXPECT_EQ(GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES, junction);
  }
  RemoveTree(folder);
  g_reparsePath.clear();
  SetArchiveTableForTesting(nullptr, 0, false);
  SetExtractionFolderForTesting("");
  RecordStoredMainClass(nullptr);
}

// Outside the shared folder a second name changes nothing: a hard link that a user
// made to an extracted archive is found up to date and kept. Wine shows real links.
TEST_F(Extraction, HardLinkOutsideTheSharedFolderIsUsedAsBefore) {
  Extract(Table({{"a.jar", kTimeA, "PK-a"}}));
  const std::string other = root_ + "\\other.jar";
  SetLastError(kSentinel);
  ASSERT_TRUE(CreateHardLinkA(other.c_str(), Path("a.jar").c_str(), nullptr))
      << "Wine made no hard link, error " << GetLastError();
  HANDLE file =
      CreateFileA(other.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION facts;
  ASSERT_TRUE(GetFileInformationByHandle(file, &facts));
  CloseHandle(file);
  EXPECT_EQ(facts.nNumberOfLinks, 2u) << "the link count Wine reports";
  BoxCatcher catcher;
  Extract(Table({{"a.jar", kTimeA, "PK-a"}}));
  EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
  EXPECT_EQ(g_writes, 0);
  EXPECT_STREQ(SettingText(ClassPath), ("lib\\a.jar;" + Path("a.jar")).c_str());
  DeleteFileA(other.c_str());
}

// GetTempPathA gives the length it would need when the buffer is too small, and
// leaves no path in it: that is a failure like 0, not a folder below the launcher.
DWORD g_tempResult = 0;
DWORD g_tempError = 0;
DWORD WINAPI AnsweredTempPath(DWORD size, LPSTR buffer) {
  // Text in the buffer whatever the result, as a system may leave it.
  if (size > 16) strcpy(buffer, "C:\\Short\\Temp\\");
  if (g_tempError) SetLastError(g_tempError);
  return g_tempResult;
}

TEST(ExtractionFolder, TemporaryFolderAtOrAboveTheBufferSizeIsAFailure) {
  LoadOneMessage(kMessageFileAccessError);
  LoadAllMessages();
  const std::string stored = "4A0B11";
  RecordStoredMainClass(_strdup(stored.c_str()));
  SetSettingText(ExtractLocation, "2");
  const struct {
    const char* name;
    DWORD result, error;
    std::string report;  // "" for none
    std::string folder;
  } kCases[] = {
      {"fits", 14, 0, "", "C:\\Short\\Temp\\" + stored},
      {"259, the most that fits", 259, 0, "", "C:\\Short\\Temp\\" + stored},
      {"no temporary folder", 0, ERROR_PATH_NOT_FOUND,
       "Error accessing file/directory: TEMP_PATH\n\nReason: " + SystemText(ERROR_PATH_NOT_FOUND),
       stored},
      {"needs exactly the buffer", 260, 0,
       "Error accessing file/directory: TEMP_PATH\n\nReason: " +
           SystemText(ERROR_FILENAME_EXCED_RANGE),
       stored},
      {"needs more than the buffer", 400, 0,
       "Error accessing file/directory: TEMP_PATH\n\nReason: " +
           SystemText(ERROR_FILENAME_EXCED_RANGE),
       stored},
  };
  void* real = g_import_GetTempPathA;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_tempResult = c.result;
    g_tempError = c.error;
    BoxCatcher catcher;
    SetImportSlot(&g_import_GetTempPathA, reinterpret_cast<void*>(&AnsweredTempPath));
    SetLastError(kSentinel);
    ComputeExtractionFolder();
    SetImportSlot(&g_import_GetTempPathA, real);
    if (c.report.empty()) {
      EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    } else {
      ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
      EXPECT_EQ(catcher.boxes()[0].text, c.report);
    }
    EXPECT_EQ(std::string(ExtractionFolder()), c.folder);
  }
  SetSettingText(ExtractLocation, "0");
  SetExtractionFolderForTesting("");
  RecordStoredMainClass(nullptr);
}

TEST(ExtractionOwner, SystemQueries) {
  std::string folder = MakeScratchFolder("owner");
  std::string file = MakeFile(folder, "a.jar");
  EXPECT_EQ(QueryPathOwner((folder + "\\missing.jar").c_str()), kOwnerUnknown);
  PathOwner owner = QueryPathOwner(file.c_str());
  EXPECT_NE(owner, kOwnerUnknown) << "the owner of a file this test wrote could not be read";
  EXPECT_FALSE(RunsAsSystemAccount()) << "the tests are not meant to run as the system account";
  RemoveTree(folder);
}

}  // namespace
