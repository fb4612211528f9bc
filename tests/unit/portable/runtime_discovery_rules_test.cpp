// Runtime discovery's rules against a fake system: the search order, the vendor
// key rows and their fallback names, "CurrentVersion", the version filter,
// JAVA_HOME, the runtime home, registry texts and candidates too long for their
// buffers, the folder walk, the keys of current vendors with the newest version
// winning, a runtime in the launcher's folder, java.exe on PATH (through symbolic
// links), and libraries of the other machine type. The fake behaves as the system
// does where the rules rely on it: file and key names match without regard to
// case, subkeys enumerate alphabetically, a listing starts with "." and "..", a
// value that does not fit the buffer fails to read, and a file read hands back at
// most the bytes asked for. It also counts open listings and keys, so that each
// case shows every one closed again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "runtime/discovery_rules.h"

namespace {

static const char* const kRows[6] = {
    "Software\\JavaSoft\\JRE",
    "Software\\JavaSoft\\Java Runtime Environment",
    "Software\\IBM\\Java2 Runtime Environment",
    "Software\\JRockit\\Java Runtime Environment",
    "Software\\JavaSoft\\Java Development Kit",
    "Software\\IBM\\Java Development Kit",
};

static const char kRoot[] = "C:\\fake";

// The registry roots as the fake stores them: the first part of every key path.
std::string Rooted(RegistryRoot root, const std::string& path) {
  return (root == kUserRoot ? "HKCU\\" : "HKLM\\") + path;
}

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

struct FakeValue {
  uint32_t type;
  std::string bytes;
};

struct FakeKey {
  std::map<std::string, FakeValue> values;  // by lower-case name
};

struct FakeListing {
  std::vector<ListingEntry> entries;
  size_t next;
};

// Files, folders and the machine registry of one case, reached through the probes.
struct FakeSystem {
  std::map<std::string, std::string> files;     // lower-case path -> path as written
  std::map<std::string, std::string> folders;   // lower-case path -> path as written
  std::map<std::string, FakeKey> keys;          // lower-case key path
  std::map<std::string, std::string> keyNames;  // lower-case key path -> last name as written
  std::map<std::string, std::string> contents;  // lower-case path -> bytes (none: empty file)
  // lower-case path of a symbolic link -> the final path the system gives for it
  std::map<std::string, std::string> links;
  bool finalPathKnown = true;  // false: the system cannot tell final paths
  int openListings = 0;
  int openKeys = 0;
  uint32_t largestRead = 0;

  // Creates the file and every folder above it; returns its path.
  std::string MakeFile(const std::string& root, const std::string& relative) {
    std::string path = root + "\\" + relative;
    files[Lower(path)] = path;
    for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
      std::string folder = path.substr(0, cut);
      if (folder.size() > 2) folders.emplace(Lower(folder), folder);
    }
    return path;
  }
  void MakeFolder(const std::string& path) {
    MakeFile(path, "x");
    files.erase(Lower(path + "\\x"));
  }

  // A PE image's first bytes, as a linker writes them: the DOS header with the
  // offset of the "PE" signature at 0x3C, then the file header's machine type.
  std::string MakeLibrary(const std::string& root, const std::string& relative, uint16_t machine,
                          uint32_t headerOffset = 0x80) {
    std::string path = MakeFile(root, relative);
    std::string bytes(headerOffset + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; i++) bytes[0x3C + i] = static_cast<char>(headerOffset >> (8 * i));
    bytes.replace(headerOffset, 4, std::string("PE\0\0", 4));
    bytes[headerOffset + 4] = static_cast<char>(machine & 0xFF);
    bytes[headerOffset + 5] = static_cast<char>(machine >> 8);
    contents[Lower(path)] = bytes;
    return path;
  }

  // Creates the key and every key above it (below the machine root unless the
  // path begins with a root, as Rooted writes it).
  void CreateKey(const std::string& given) {
    std::string path = given.compare(0, 5, "HKLM\\") == 0 || given.compare(0, 5, "HKCU\\") == 0
                           ? given
                           : Rooted(kMachineRoot, given);
    for (size_t cut = 0; cut != std::string::npos;) {
      cut = path.find('\\', cut + 1);
      std::string key = path.substr(0, cut);
      size_t last = key.rfind('\\');
      keys[Lower(key)];
      keyNames[Lower(key)] = last == std::string::npos ? key : key.substr(last + 1);
    }
  }
  // A value as the registry stores it: a string with its terminator unless told.
  void SetText(const std::string& key, const char* name, const std::string& value,
               uint32_t type = kRegistryText, RegistryRoot root = kMachineRoot) {
    std::string rooted = Rooted(root, key);
    CreateKey(rooted);
    keys[Lower(rooted)].values[Lower(name)] = {type, std::string(value.c_str(), value.size() + 1)};
  }
  // A value of another type, stored as the bytes given.
  void SetBytes(const std::string& key, const char* name, uint32_t type, const std::string& bytes,
                RegistryRoot root = kMachineRoot) {
    std::string rooted = Rooted(root, key);
    CreateKey(rooted);
    keys[Lower(rooted)].values[Lower(name)] = {type, bytes};
  }
};

FakeSystem* g_system = nullptr;

bool FakeReadable(const char* path) {
  return g_system->files.count(Lower(path)) > 0;
}

void* FakeOpenListing(const char* pattern, ListingEntry* entry) {
  std::string folder = pattern;
  EXPECT_EQ(folder.substr(folder.size() - 3), "*.*") << "listing pattern " << pattern;
  folder.resize(folder.size() - 3);
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  // The walk must skip "." and "..": followed, they would list the same folders again.
  std::string inner = folder + "\\";
  if (inner.find("\\.\\") != std::string::npos || inner.find("\\..\\") != std::string::npos) {
    ADD_FAILURE() << "listing of " << pattern;
    return nullptr;
  }
  if (!g_system->folders.count(Lower(folder))) return nullptr;
  FakeListing* listing = new FakeListing{{}, 0};
  listing->entries.push_back({".", true});
  listing->entries.push_back({"..", true});
  // Files and folders together in alphabetical order, as the file system lists them.
  std::map<std::string, ListingEntry> sorted;
  std::string prefix = Lower(folder) + "\\";
  for (const auto* names : {&g_system->folders, &g_system->files}) {
    for (const auto& item : *names) {
      if (item.first.compare(0, prefix.size(), prefix) != 0) continue;
      std::string name = item.second.substr(prefix.size());
      if (name.find('\\') != std::string::npos) continue;
      ListingEntry found = {"", names == &g_system->folders};
      snprintf(found.name, sizeof found.name, "%s", name.c_str());
      sorted[Lower(name)] = found;
    }
  }
  for (const auto& item : sorted) listing->entries.push_back(item.second);
  *entry = listing->entries[listing->next++];
  g_system->openListings++;
  return listing;
}

bool FakeNextEntry(void* opened, ListingEntry* entry) {
  FakeListing* listing = static_cast<FakeListing*>(opened);
  if (listing->next >= listing->entries.size()) return false;
  *entry = listing->entries[listing->next++];
  return true;
}

void FakeCloseListing(void* listing) {
  delete static_cast<FakeListing*>(listing);
  g_system->openListings--;
}

bool FakeQueryValue(RegistryRoot root, const char* keyPath, const char* name, char* buffer,
                    uint32_t* length, uint32_t* type) {
  auto key = g_system->keys.find(Lower(Rooted(root, keyPath)));
  if (key == g_system->keys.end()) return false;
  auto value = key->second.values.find(Lower(name));
  if (value == key->second.values.end()) return false;
  *type = value->second.type;
  uint32_t size = static_cast<uint32_t>(value->second.bytes.size());
  bool fits = size <= *length;
  if (fits) memcpy(buffer, value->second.bytes.data(), size);
  *length = size;
  return fits;
}

void* FakeOpenKey(RegistryRoot root, const char* keyPath) {
  auto key = g_system->keys.find(Lower(Rooted(root, keyPath)));
  if (key == g_system->keys.end()) return nullptr;
  g_system->openKeys++;
  return new std::string(key->first);
}

bool FakeSubkeyName(void* key, uint32_t index, char* name, uint32_t size) {
  std::string prefix = *static_cast<std::string*>(key) + "\\";
  uint32_t seen = 0;
  for (const auto& item : g_system->keys) {
    if (item.first.compare(0, prefix.size(), prefix) != 0) continue;
    if (item.first.find('\\', prefix.size()) != std::string::npos) continue;
    if (seen++ < index) continue;
    const std::string& written = g_system->keyNames[item.first];
    if (written.size() >= size) return false;
    memcpy(name, written.c_str(), written.size() + 1);
    return true;
  }
  return false;
}

void FakeCloseKey(void* key) {
  delete static_cast<std::string*>(key);
  g_system->openKeys--;
}

uint32_t FakeReadFileStart(const char* path, void* buffer, uint32_t size) {
  if (!g_system->files.count(Lower(path))) return 0;
  if (size > g_system->largestRead) g_system->largestRead = size;
  const std::string& bytes = g_system->contents[Lower(path)];
  uint32_t got = static_cast<uint32_t>(std::min<size_t>(size, bytes.size()));
  memcpy(buffer, bytes.data(), got);
  return got;
}

// A link gives its target's final path; any other existing file its own path,
// in the "\\?\" form the system gives.
bool FakeFinalPath(const char* path, char* result, uint32_t size) {
  if (!g_system->finalPathKnown || !g_system->files.count(Lower(path))) return false;
  auto link = g_system->links.find(Lower(path));
  std::string final =
      link != g_system->links.end() ? link->second : "\\\\?\\" + g_system->files[Lower(path)];
  if (final.size() >= size) return false;
  memcpy(result, final.c_str(), final.size() + 1);
  return true;
}

const DiscoveryProbes kFakeProbes = {
    FakeReadable, FakeOpenListing, FakeNextEntry, FakeCloseListing,  FakeQueryValue,
    FakeOpenKey,  FakeSubkeyName,  FakeCloseKey,  FakeReadFileStart, FakeFinalPath,
};

// One search: the settings it reads (defaults as the launcher's), JAVA_HOME, the
// runtime home it leaves, and the fake system it searches.
class DiscoveryRules : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = FakeSystem();
    g_system = &system_;
    order_ = "01234";
    jvmPath_ = "";
    jvmVersion_ = "1.6.0";
    machine_ = 0;
    javaHome_.clear();
    javaHomeSet_ = false;
    launcherFolder_ = "C:\\app";
    pathVariable_.clear();
    pathSet_ = false;
    memset(home_, 0, sizeof home_);
    memset(&skips_, 0, sizeof skips_);
  }
  void TearDown() override { g_system = nullptr; }

  void SetJavaHome(const std::string& value) {
    javaHome_ = value;
    javaHomeSet_ = true;
  }
  void SetPathVariable(const std::string& value) {
    pathVariable_ = value;
    pathSet_ = true;
  }
  std::string RuntimeHome() const { return home_; }

  // Runs the search; returns the selected library ("" when none), and checks that
  // every listing and key opened on the way was closed.
  std::string Find() {
    DiscoveryContext context = {&kFakeProbes,
                                order_.c_str(),
                                jvmPath_.c_str(),
                                jvmVersion_.c_str(),
                                javaHomeSet_ ? javaHome_.c_str() : nullptr,
                                home_,
                                machine_,
                                launcherFolder_.c_str(),
                                pathSet_ ? pathVariable_.c_str() : nullptr,
                                &skips_};
    char result[kRuntimePathSize];
    memset(result, 'x', sizeof result);
    bool found = SearchRuntimeLibrary(&context, result);
    EXPECT_EQ(system_.openListings, 0) << "listings left open";
    EXPECT_EQ(system_.openKeys, 0) << "keys left open";
    EXPECT_LE(system_.largestRead, static_cast<uint32_t>(kHeaderReadSize)) << "file read";
    if (!found) return "";
    EXPECT_NE(result[0], '\0') << "found, but the result is empty";
    return result;
  }

  FakeSystem system_;
  std::string order_, jvmPath_, jvmVersion_, javaHome_, launcherFolder_, pathVariable_;
  bool javaHomeSet_ = false;
  bool pathSet_ = false;
  uint16_t machine_ = 0;
  char home_[kRuntimePathSize];
  DiscoverySkips skips_;
};

// Every digit in its place; other characters skipped.
TEST_F(DiscoveryRules, SearchOrder) {
  enum Source { kNone, kPathList, kRegistry, kJavaHome };
  static const struct {
    const char* order;
    bool pathListGiven, registryGiven, javaHomeGiven;
    Source expected;
  } kCases[] = {
      {"01234", false, true, false, kRegistry}, {"01234", true, true, true, kPathList},
      {"01234", false, false, true, kNone},  // JAVA_HOME only with the digit 5
      {"5", false, true, true, kJavaHome},      {"50", true, false, true, kJavaHome},
      {"05", true, false, true, kPathList},     {"10", true, true, false, kRegistry},
      {"x0", true, false, false, kPathList},    {"x5x", false, false, true, kJavaHome},
      {"6789 -", true, true, true, kNone},      {"", true, true, true, kNone},
      {"00", false, false, false, kNone},       {"115", false, false, true, kJavaHome},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("order [") + c.order + "] path list " +
                 std::to_string(c.pathListGiven) + " registry " + std::to_string(c.registryGiven) +
                 " JAVA_HOME " + std::to_string(c.javaHomeGiven));
    SetUp();
    std::string root = kRoot;
    std::string listed = system_.MakeFile(root, "listed\\jvm.dll");
    std::string registered = system_.MakeFile(root, "registered\\lib\\jvm.dll");
    std::string home = root + "\\javahome";
    std::string fromHome = system_.MakeFile(home, "jre\\bin\\client\\jvm.dll");
    if (c.pathListGiven) jvmPath_ = listed;
    if (c.registryGiven) {
      std::string key = std::string(kRows[1]) + "\\1.8";
      system_.SetText(key, "JavaHome", root + "\\registered");
      system_.SetText(key, "RuntimeLib", registered);
    }
    if (c.javaHomeGiven) SetJavaHome(home);
    order_ = c.order;

    std::string expected = c.expected == kPathList   ? listed
                           : c.expected == kRegistry ? registered
                           : c.expected == kJavaHome ? fromHome
                                                     : "";
    EXPECT_EQ(Find(), expected);
    std::string expectedHome = c.expected == kRegistry ? root + "\\registered" : "";
    EXPECT_EQ(RuntimeHome(), expectedHome) << "runtime home";
  }
}

// Which rows each registry digit searches: a row holding a readable "RuntimeLib".
TEST_F(DiscoveryRules, RowsOfEachRegistryStrategy) {
  static const struct {
    char digit;
    bool rows[6];
  } kCases[] = {
      {'1', {true, true, true, false, false, false}},
      {'2', {false, false, false, true, false, true}},
      {'3', {false, false, false, true, false, false}},
      {'4', {false, false, false, true, true, false}},
      {'5', {false, false, false, false, false, false}},
  };
  for (const auto& c : kCases) {
    for (int row = 0; row < 6; row++) {
      SCOPED_TRACE(std::string("digit ") + c.digit + " row " + std::to_string(row) + " " +
                   kRows[row]);
      SetUp();
      std::string root = kRoot;
      std::string library = system_.MakeFile(root, "lib\\jvm.dll");
      std::string key = std::string(kRows[row]) + "\\1.7.0_80";
      system_.SetText(key, "JavaHome", root);
      system_.SetText(key, "RuntimeLib", library);
      order_ = std::string(1, c.digit);
      EXPECT_EQ(Find(), c.rows[row] ? library : "");
    }
  }
}

// Without a readable "RuntimeLib": the JvmPath entries joined below the home, the
// strategy's fallback name, then the folder search. The home's folders are written
// in capitals, so a joined name (small letters, as written in the launcher or in
// JvmPath) can be told from a path the folder search found (capitals, as listed).
TEST_F(DiscoveryRules, FallbackNamesJoinsAndFolderSearch) {
  static const struct {
    const char* name;
    int row;
    char digit;
    std::vector<const char*> homeFiles;
    const char* runtimeLib;  // below the home; none: no value
    const char* jvmPath;
    const char* expected;  // below the home; "" for nothing found
  } kCases[] = {
      {"row 3 client fallback",
       3,
       '2',
       {"JRE\\BIN\\CLIENT\\jvm.dll"},
       nullptr,
       "",
       "jre\\bin\\client\\jvm.dll"},
      {"row 3 without the client library",
       3,
       '2',
       {"JRE\\BIN\\SERVER\\jvm.dll"},
       nullptr,
       "",
       "JRE\\BIN\\SERVER\\jvm.dll"},
      {"row 5 jrockit fallback",
       5,
       '2',
       {"JRE\\BIN\\JROCKIT\\jvm.dll"},
       nullptr,
       "",
       "jre\\bin\\jrockit\\jvm.dll"},
      {"row 3 server fallback",
       3,
       '3',
       {"JRE\\BIN\\SERVER\\jvm.dll"},
       nullptr,
       "",
       "jre\\bin\\server\\jvm.dll"},
      {"row 3 classic fallback",
       3,
       '4',
       {"JRE\\BIN\\CLASSIC\\jvm.dll"},
       nullptr,
       "",
       "jre\\bin\\classic\\jvm.dll"},
      {"row 4 classic fallback",
       4,
       '4',
       {"JRE\\BIN\\CLASSIC\\jvm.dll"},
       nullptr,
       "",
       "jre\\bin\\classic\\jvm.dll"},
      {"rows 0-2 search without a fallback first",
       0,
       '1',
       {"JRE\\BIN\\CLIENT\\jvm.dll"},
       nullptr,
       "",
       "JRE\\BIN\\CLIENT\\jvm.dll"},
      {"RuntimeLib gone, folder search finds bin\\client",
       1,
       '1',
       {"BIN\\CLIENT\\jvm.dll"},
       "gone\\jvm.dll",
       "",
       "BIN\\CLIENT\\jvm.dll"},
      {"readable RuntimeLib comes first",
       3,
       '2',
       {"LIB\\jvm.dll", "JRE\\BIN\\CLIENT\\jvm.dll"},
       "LIB\\jvm.dll",
       "",
       "LIB\\jvm.dll"},
      {"JvmPath joined before the fallback",
       3,
       '2',
       {"CUSTOM\\jvm.dll", "JRE\\BIN\\CLIENT\\jvm.dll"},
       nullptr,
       "custom\\jvm.dll",
       "custom\\jvm.dll"},
      {"each JvmPath entry is joined in turn",
       3,
       '2',
       {"SECOND\\jvm.dll"},
       nullptr,
       "first\\jvm.dll;second\\jvm.dll",
       "second\\jvm.dll"},
      {"folder search ignores case",
       0,
       '1',
       {"DEEP\\ER\\JVM.DLL"},
       nullptr,
       "",
       "DEEP\\ER\\jvm.dll"},
      {"a home without any library", 0, '1', {"bin\\java.exe"}, nullptr, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string home = std::string(kRoot) + "\\HOME";
    system_.MakeFolder(home);
    for (const char* file : c.homeFiles) system_.MakeFile(home, file);
    std::string key = std::string(kRows[c.row]) + "\\1.8";
    system_.SetText(key, "JavaHome", home);
    if (c.runtimeLib) system_.SetText(key, "RuntimeLib", home + "\\" + c.runtimeLib);
    jvmPath_ = c.jvmPath;
    order_ = std::string(1, c.digit);
    EXPECT_EQ(Find(), *c.expected ? home + "\\" + c.expected : "");
    EXPECT_EQ(RuntimeHome(), home) << "runtime home";
  }
}

// "CurrentVersion" is tried first, then every subkey in enumeration order.
TEST_F(DiscoveryRules, CurrentVersionThenEnumeration) {
  static const uint32_t kBinary = 3;
  static const struct {
    const char* name;
    const char* currentVersion;  // none: no value
    uint32_t type;
    const char* jvmVersion;
    const char* expected;  // the version subkey whose library is selected
  } kCases[] = {
      {"no CurrentVersion: enumeration order", nullptr, kRegistryText, "1.6.0", "1.7"},
      {"CurrentVersion tried first", "1.8", kRegistryText, "1.6.0", "1.8"},
      {"REG_EXPAND_SZ counts as a string", "1.8", kRegistryExpandText, "1.6.0", "1.8"},
      {"a CurrentVersion of another type is absent", "1.8", kBinary, "1.6.0", "1.7"},
      {"CurrentVersion naming no subkey", "9.9", kRegistryText, "1.6.0", "1.7"},
      {"CurrentVersion rejected by the version", "1.5", kRegistryText, "1.6.0", "1.7"},
      {"version filter during enumeration", nullptr, kRegistryText, ">=1.8", "1.8"},
      {"CurrentVersion and the filter", "1.7", kRegistryText, "=1.8", "1.8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string root = kRoot;
    for (const char* version : {"1.5", "1.7", "1.8"}) {
      std::string key = std::string(kRows[1]) + "\\" + version;
      system_.SetText(key, "JavaHome", root + "\\" + version);
      system_.SetText(key, "RuntimeLib",
                      system_.MakeFile(root, std::string(version) + "\\jvm.dll"));
    }
    if (c.currentVersion) system_.SetText(kRows[1], "CurrentVersion", c.currentVersion, c.type);
    jvmVersion_ = c.jvmVersion;
    order_ = "1";
    EXPECT_EQ(Find(), root + "\\" + c.expected + "\\jvm.dll");
    EXPECT_EQ(RuntimeHome(), root + "\\" + c.expected) << "runtime home";
  }
}

TEST_F(DiscoveryRules, VersionFilterOnRegisteredRuntimes) {
  static const struct {
    const char* jvmVersion;
    std::vector<const char*> registered;
    const char* expected;  // "" for none
  } kCases[] = {
      {"1.6.0", {"1.5.0_22"}, ""},
      {"1.6.0", {"1.5.0_22", "1.6"}, "1.6"},
      {">=1.6;<1.9", {"1.8.0_351"}, "1.8.0_351"},
      {">=1.6;<1.9", {"11.0.2"}, ""},
      {"=1.8", {"1.8.0_351"}, ""},
      {"=1.8", {"1.8"}, "1.8"},
      {">5", {"0.5"}, "0.5"},
      {">5", {"0.4"}, ""},
      {"", {"jdk"}, "jdk"},
      {"1.6.0", {"jdk", "17"}, "17"},
  };
  for (const auto& c : kCases) {
    std::string names;
    for (const char* name : c.registered) names += std::string(name) + " ";
    SCOPED_TRACE(std::string("JvmVersion [") + c.jvmVersion + "] registered " + names);
    SetUp();
    std::string root = kRoot;
    for (const char* version : c.registered) {
      std::string key = std::string(kRows[0]) + "\\" + version;
      system_.SetText(key, "JavaHome", root + "\\" + version);
      system_.SetText(key, "RuntimeLib",
                      system_.MakeFile(root, std::string(version) + "\\jvm.dll"));
    }
    jvmVersion_ = c.jvmVersion;
    order_ = "1";
    EXPECT_EQ(Find(), *c.expected ? root + "\\" + c.expected + "\\jvm.dll" : "");
    EXPECT_EQ(RuntimeHome(), *c.expected ? root + "\\" + c.expected : "") << "runtime home";
  }
}

// The runtime home is that of the last registry candidate that passed the version
// test, also when the library finally came from elsewhere.
TEST_F(DiscoveryRules, RuntimeHomeOfLastPassingCandidate) {
  static const struct {
    const char* order;
    bool expectHome;
  } kCases[] = {
      {"10", true},
      {"01", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("order ") + c.order);
    SetUp();
    std::string root = kRoot;
    system_.SetText(std::string(kRows[0]) + "\\1.5", "JavaHome", root + "\\old");
    system_.MakeFolder(root + "\\empty");
    system_.SetText(std::string(kRows[0]) + "\\1.8", "JavaHome", root + "\\empty");
    std::string listed = system_.MakeFile(root, "listed\\jvm.dll");
    jvmPath_ = listed;
    order_ = c.order;
    EXPECT_EQ(Find(), listed);
    EXPECT_EQ(RuntimeHome(), c.expectHome ? root + "\\empty" : "") << "runtime home";
  }
}

TEST_F(DiscoveryRules, JavaHomeQuotesAndSuffixes) {
  static const struct {
    const char* name;
    const char* prefix;  // written before the folder
    const char* suffix;  // written after the folder
    std::vector<const char*> files;
    const char* expected;  // below the folder; "" for none
  } kCases[] = {
      {"plain, all four present",
       "",
       "",
       {"jre\\bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll", "bin\\client\\jvm.dll",
        "bin\\server\\jvm.dll"},
       "jre\\bin\\client\\jvm.dll"},
      {"quoted",
       "\"",
       "\"",
       {"jre\\bin\\client\\jvm.dll", "bin\\server\\jvm.dll"},
       "jre\\bin\\client\\jvm.dll"},
      {"jre server second",
       "",
       "",
       {"jre\\bin\\server\\jvm.dll", "bin\\client\\jvm.dll"},
       "jre\\bin\\server\\jvm.dll"},
      {"bin client third",
       "\"",
       "",
       {"bin\\client\\jvm.dll", "bin\\server\\jvm.dll"},
       "bin\\client\\jvm.dll"},
      {"bin server last", "", "\"\"", {"bin\\server\\jvm.dll"}, "bin\\server\\jvm.dll"},
      {"no folder search below JAVA_HOME", "", "", {"lib\\jvm.dll"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string root = kRoot;
    for (const char* file : c.files) system_.MakeFile(root, file);
    SetJavaHome(std::string(c.prefix) + root + c.suffix);
    order_ = "5";
    EXPECT_EQ(Find(), *c.expected ? root + "\\" + c.expected : "");
    EXPECT_EQ(RuntimeHome(), "") << "runtime home";
  }
  // A quote in the middle of the value is dropped as well.
  SetUp();
  std::string root = kRoot;
  std::string library = system_.MakeFile(root, "bin\\server\\jvm.dll");
  std::string quoted = root.substr(0, 3) + "\"" + root.substr(3);
  SetJavaHome(quoted);
  order_ = "5";
  EXPECT_EQ(Find(), library) << "JAVA_HOME " << quoted;
}

// A name padded with letters so that folder + "\" + name has exactly length characters.
std::string PathOfLength(const std::string& folder, size_t length, const std::string& tail = "") {
  size_t fill = length - folder.size() - 1 - tail.size();
  return folder + "\\" + std::string(fill, 'n') + tail;
}

// Texts that do not fit their 260-byte buffer (259 characters and a terminator)
// are skipped as candidates. Each case plants a decoy where the text, cut to 259
// characters, would point: cutting instead of skipping would select the decoy. The
// overlong file itself exists too, so only the length rule keeps it out.
TEST_F(DiscoveryRules, OverlongCandidatesAreSkippedNotCut) {
  enum Kind { kJvmPathEntry, kRuntimeLib, kJavaHome, kJavaHomeSuffix, kJavaHomeFolder };
  static const struct {
    const char* name;
    Kind kind;
    size_t length;
    bool found;
  } kCases[] = {
      {"JvmPath entry of 259 characters", kJvmPathEntry, 259, true},
      {"JvmPath entry of 260 characters", kJvmPathEntry, 260, false},
      {"RuntimeLib of 259 characters", kRuntimeLib, 259, true},
      {"RuntimeLib of 270 characters", kRuntimeLib, 270, false},
      {"JAVA_HOME of 259 characters", kJavaHome, 259, false},
      {"JAVA_HOME of 270 characters", kJavaHome, 270, false},
      {"JAVA_HOME whose jre suffixes do not fit", kJavaHomeSuffix, 238, true},
      {"JAVA_HOME whose jre suffixes miss the terminator's byte", kJavaHomeSuffix, 237, true},
      {"JavaHome of 270 characters", kJavaHomeFolder, 270, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string folder = std::string(kRoot) + "\\" + std::string(120, 'f');
    system_.MakeFolder(folder);
    std::string text = PathOfLength(folder, c.length);
    std::string decoy;
    if (c.length >= 259) {
      decoy = system_.MakeFile(folder, text.substr(folder.size() + 1, 259 - folder.size() - 1));
      system_.MakeFile(folder, text.substr(folder.size() + 1));
    }
    std::string expected = c.found ? text : "";
    switch (c.kind) {
      case kJvmPathEntry:
        jvmPath_ = text;
        order_ = "0";
        break;
      case kRuntimeLib:
        system_.SetText(std::string(kRows[0]) + "\\1.8", "RuntimeLib", text);
        order_ = "1";
        break;
      case kJavaHome:
        // Any candidate built from this value is too long; cut, it would be the decoy.
        SetJavaHome(text);
        order_ = "5";
        break;
      case kJavaHomeSuffix: {
        // 238 + 23 ("\\jre\\bin\\...\\jvm.dll") does not fit; 238 + 19 ("\\bin\\client\\jvm.dll")
        // does. Cut, the first candidate would be the file "...\\jre\\bin\\client\\jvm.d".
        // 237 + 23 is 260 characters, one byte short of room for the terminator.
        std::string home = text;
        system_.MakeFolder(home);
        system_.MakeFile(home, "jre\\bin\\client\\jvm.d");
        system_.MakeFile(home, "jre\\bin\\client\\jvm.dll");
        expected = system_.MakeFile(home, "bin\\client\\jvm.dll");
        SetJavaHome(home);
        order_ = "5";
        break;
      }
      case kJavaHomeFolder:
        // The value does not fit the runtime home: the candidate has no home to search.
        system_.SetText(std::string(kRows[0]) + "\\1.8", "JavaHome", text);
        order_ = "1";
        break;
    }
    EXPECT_EQ(Find(), expected) << "decoy " << decoy;
    EXPECT_EQ(RuntimeHome(), "") << "runtime home";
  }
}

// A version name that makes the key path longer than its 256-byte buffer is skipped;
// cut to the buffer it would name the decoy subkey (a version the filter rejects).
TEST_F(DiscoveryRules, OverlongVersionNameIsSkippedNotCut) {
  static const struct {
    size_t keyPathLength;
    bool found;
  } kCases[] = {
      {255, true},
      {256, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("key path of " + std::to_string(c.keyPathLength) + " characters");
    SetUp();
    std::string root = kRoot;
    std::string row = kRows[0];
    size_t nameLength = c.keyPathLength - row.size() - 1;
    // "1.8.0_00...01": the fourth field is 1 only while the final digit is there.
    std::string name = "1.8.0_" + std::string(nameLength - 7, '0') + "1";
    std::string decoy = name.substr(0, 255 - row.size() - 1);
    std::string wanted = system_.MakeFile(root, "wanted\\jvm.dll");
    std::string decoyLibrary = system_.MakeFile(root, "decoy\\jvm.dll");
    system_.SetText(row + "\\" + name, "RuntimeLib", wanted);
    system_.SetText(row + "\\" + name, "JavaHome", root + "\\wanted");
    if (decoy != name) {
      system_.SetText(row + "\\" + decoy, "RuntimeLib", decoyLibrary);
      system_.SetText(row + "\\" + decoy, "JavaHome", root + "\\decoy");
    }
    snprintf(home_, sizeof home_, "untouched");
    jvmVersion_ = "=1.8.0_1";
    order_ = "1";
    EXPECT_EQ(Find(), c.found ? wanted : "");
    EXPECT_EQ(RuntimeHome(), c.found ? root + "\\wanted" : "untouched") << "runtime home";
  }
}

// A string value as the registry hands it back: a value stored without its
// terminator is terminated when there is room, and refused when it fills the buffer.
TEST_F(DiscoveryRules, RegistryTexts) {
  static const char kKey[] = "Software\\Vendor";
  static const struct {
    const char* name;
    std::string bytes;  // as stored, terminator included or not
    uint32_t type;
    bool read;
    const char* expected;
  } kCases[] = {
      {"terminated", std::string("1.8\0", 4), kRegistryText, true, "1.8"},
      {"unterminated", "1.8", kRegistryText, true, "1.8"},
      {"unterminated, filling the buffer", "1.8.0_35", kRegistryText, false, ""},
      {"unterminated, one short of the buffer", "1.8.0_3", kRegistryText, true, "1.8.0_3"},
      {"terminated, filling the buffer", std::string("1.8.0_3\0", 8), kRegistryText, true,
       "1.8.0_3"},
      {"longer than the buffer", std::string("1.8.0_351\0", 10), kRegistryText, false, ""},
      {"empty, no bytes at all", "", kRegistryText, true, ""},
      {"unexpanded", std::string("%HOME%\0", 7), kRegistryExpandText, true, "%HOME%"},
      {"a number is no text", std::string("\x01\0\0\0", 4), 4, false, ""},
      {"binary is no text", std::string("1.8\0", 4), 3, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    system_.SetBytes(kKey, "Value", c.type, c.bytes);
    char buffer[9];  // one guard byte behind the 8 the read is given
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ReadRegistryText(&kFakeProbes, kMachineRoot, kKey, "Value", buffer, 8), c.read);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[8], '#') << "written past the buffer";
  }
  char buffer[8] = "stale";
  EXPECT_FALSE(
      ReadRegistryText(&kFakeProbes, kMachineRoot, kKey, "Missing", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  strcpy(buffer, "stale");
  EXPECT_FALSE(ReadRegistryText(&kFakeProbes, kMachineRoot, "Software\\None", "Value", buffer,
                                sizeof buffer));
  EXPECT_STREQ(buffer, "");
}

// The machine type read from a file's first bytes: only a PE image that plainly
// names another machine counts; anything unreadable or malformed is left alone.
TEST_F(DiscoveryRules, MachineTypeOfALibrary) {
  static const struct {
    const char* name;
    uint16_t fileMachine;
    uint32_t headerOffset;
    size_t cutTo;        // 0: the image as written; else its first bytes only
    const char* damage;  // "" or what is written over the image's start
    uint16_t launcher;
    bool other;
  } kCases[] = {
      {"same machine", kMachineI386, 0x80, 0, "", kMachineI386, false},
      {"64-bit library, 32-bit launcher", kMachineAmd64, 0x80, 0, "", kMachineI386, true},
      {"32-bit library, 64-bit launcher", kMachineI386, 0x80, 0, "", kMachineAmd64, true},
      {"ARM64 library", 0xAA64, 0x80, 0, "", kMachineAmd64, true},
      {"headers late in the first page", kMachineAmd64, 4096 - 6, 0, "", kMachineI386, true},
      {"headers beyond the bytes read", kMachineAmd64, 4096 - 5, 0, "", kMachineI386, false},
      {"no check without a launcher machine", kMachineAmd64, 0x80, 0, "", 0, false},
      {"no MZ", kMachineAmd64, 0x80, 0, "ZM", kMachineI386, false},
      {"DOS header cut short", kMachineAmd64, 0x80, 0x3F, "", kMachineI386, false},
      {"machine type cut short", kMachineAmd64, 0x80, 0x85, "", kMachineI386, false},
      {"no PE signature", kMachineAmd64, 0x80, 0, "", kMachineI386, false},
      {"empty file", kMachineAmd64, 0x80, 1, "", kMachineI386, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string path = system_.MakeLibrary(kRoot, "jvm.dll", c.fileMachine, c.headerOffset);
    std::string& bytes = system_.contents[Lower(path)];
    if (c.cutTo) bytes.resize(c.cutTo - 1);
    bytes.replace(0, strlen(c.damage), c.damage);
    if (std::string(c.name) == "no PE signature") bytes[c.headerOffset + 1] = 'X';
    EXPECT_EQ(IsOtherMachineLibrary(&kFakeProbes, path.c_str(), c.launcher), c.other);
    EXPECT_LE(system_.largestRead, static_cast<uint32_t>(kHeaderReadSize));
  }
  // A file that cannot be read: left for the loader.
  EXPECT_FALSE(IsOtherMachineLibrary(&kFakeProbes, "C:\\none\\jvm.dll", kMachineI386));
}

// A library of the other machine type is passed over by every strategy, with the
// search going on: the right one further on is selected.
TEST_F(DiscoveryRules, OtherMachineTypeSkippedByEveryStrategy) {
  static const struct {
    const char* name;
    const char* order;
    uint16_t launcher;
  } kCases[] = {
      {"JvmPath list", "0", kMachineI386},
      {"JvmPath list, 64-bit", "0", kMachineAmd64},
      {"RuntimeLib, then the folder walk", "1", kMachineI386},
      {"RuntimeLib, then the folder walk, 64-bit", "1", kMachineAmd64},
      {"JAVA_HOME", "5", kMachineI386},
      {"JAVA_HOME, 64-bit", "5", kMachineAmd64},
      {"current vendor keys", "6", kMachineI386},
      {"current vendor keys, 64-bit", "6", kMachineAmd64},
      {"one strategy to the next", "50", kMachineAmd64},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    machine_ = c.launcher;
    uint16_t other = c.launcher == kMachineI386 ? kMachineAmd64 : kMachineI386;
    std::string root = kRoot;
    std::string expected;
    order_ = c.order;
    switch (c.order[0]) {
      case '0':
        jvmPath_ = system_.MakeLibrary(root, "a\\jvm.dll", other) + ";" +
                   system_.MakeLibrary(root, "b\\jvm.dll", other);
        expected = system_.MakeLibrary(root, "c\\jvm.dll", c.launcher);
        jvmPath_ += ";" + expected;
        break;
      case '1': {
        // RuntimeLib and the first jvm.dll the walk meets are the other machine's.
        std::string home = root + "\\home";
        std::string key = std::string(kRows[0]) + "\\1.8";
        system_.SetText(key, "JavaHome", home);
        system_.SetText(key, "RuntimeLib", system_.MakeLibrary(home, "lib\\jvm.dll", other));
        expected = system_.MakeLibrary(home, "z\\jvm.dll", c.launcher);
        break;
      }
      case '5':
        // Every place but the last holds the other machine's library.
        for (const char* place :
             {"jre\\bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll", "bin\\server\\jvm.dll"}) {
          system_.MakeLibrary(root, place, other);
        }
        expected = system_.MakeLibrary(root, "bin\\client\\jvm.dll", c.launcher);
        SetJavaHome(root);
        if (c.order[1] == '0') {
          // Now no place below JAVA_HOME holds a usable library: strategy 0 follows.
          system_.MakeLibrary(root, "bin\\client\\jvm.dll", other);
          expected = system_.MakeLibrary(root, "listed\\jvm.dll", c.launcher);
          jvmPath_ = expected;
        }
        break;
      case '6': {
        // The newest is the other machine's; the older one is taken.
        std::string newer = root + "\\jdk-21";
        std::string older = root + "\\jdk-17";
        system_.MakeLibrary(newer, "bin\\server\\jvm.dll", other);
        expected = system_.MakeLibrary(older, "bin\\server\\jvm.dll", c.launcher);
        system_.SetText("Software\\Eclipse Adoptium\\JDK\\21.0.1.12\\hotspot\\MSI", "Path", newer);
        system_.SetText("Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", "Path", older);
        break;
      }
    }
    EXPECT_EQ(Find(), expected);
  }
}

// The registry layouts current vendors write: each row's key, the subkey and value
// that name the installation's folder, and where its version comes from.
struct VendorLayout {
  const char* vendor;
  const char* key;
  const char* subkey;   // the version subkey's name
  const char* homeKey;  // below the version subkey; "" for the subkey itself
  const char* homeValue;
};

static const VendorLayout kVendorLayouts[] = {
    {"Oracle JDK 17", "Software\\JavaSoft\\JDK", "17.0.9", "", "JavaHome"},
    {"Amazon Corretto 21", "Software\\JavaSoft\\JDK", "21.0.1.12", "", "JavaHome"},
    {"Eclipse Temurin JDK", "Software\\Eclipse Adoptium\\JDK", "17.0.9.9", "hotspot\\MSI", "Path"},
    {"Eclipse Temurin JRE", "Software\\Eclipse Adoptium\\JRE", "21.0.1.12", "hotspot\\MSI", "Path"},
    {"AdoptOpenJDK JDK", "Software\\AdoptOpenJDK\\JDK", "11.0.11.9", "hotspot\\MSI", "Path"},
    {"AdoptOpenJDK JRE", "Software\\AdoptOpenJDK\\JRE", "8.0.292.10", "hotspot\\MSI", "Path"},
    {"Eclipse Foundation", "Software\\Eclipse Foundation\\JDK", "16.0.2.7", "hotspot\\MSI", "Path"},
    {"Microsoft OpenJDK", "Software\\Microsoft\\JDK", "17.0.9.8", "hotspot\\MSI", "Path"},
    {"Azul Zulu", "Software\\Azul Systems\\Zulu", "zulu-17", "", "InstallationPath"},
    {"BellSoft Liberica", "Software\\BellSoft\\Liberica", "17.0.9+11", "", "InstallationPath"},
};

// Each vendor's layout found on its own, below either root, with the library in
// each place a home may hold it; the home becomes the runtime home.
TEST_F(DiscoveryRules, CurrentVendorLayouts) {
  static const struct {
    const char* name;
    std::vector<const char*> libraries;  // below the home
    const char* expected;                // below the home; "" for none
  } kPlaces[] = {
      {"server VM", {"bin\\server\\jvm.dll", "bin\\client\\jvm.dll"}, "bin\\server\\jvm.dll"},
      {"client VM", {"bin\\client\\jvm.dll"}, "bin\\client\\jvm.dll"},
      {"folder walk", {"BIN\\OTHER\\jvm.dll"}, "BIN\\OTHER\\jvm.dll"},
      {"no library", {"bin\\java.exe"}, ""},
  };
  for (const VendorLayout& vendor : kVendorLayouts) {
    for (RegistryRoot root : {kMachineRoot, kUserRoot}) {
      for (const auto& place : kPlaces) {
        SCOPED_TRACE(std::string(vendor.vendor) + (root == kUserRoot ? " HKCU " : " HKLM ") +
                     place.name);
        SetUp();
        std::string home = std::string(kRoot) + "\\Program Files\\" + vendor.vendor;
        system_.MakeFolder(home);
        for (const char* library : place.libraries) system_.MakeFile(home, library);
        std::string key = std::string(vendor.key) + "\\" + vendor.subkey;
        if (*vendor.homeKey) key += std::string("\\") + vendor.homeKey;
        // The MSI keys also hold "JavaHome", as a number: never taken for a path.
        if (*vendor.homeKey) {
          system_.SetBytes(key, "JavaHome", 4, std::string("\x01\0\0\0", 4), root);
        }
        system_.SetText(key, vendor.homeValue, home + "\\", kRegistryText, root);
        snprintf(home_, sizeof home_, "untouched");
        order_ = "6";
        EXPECT_EQ(Find(), *place.expected ? home + "\\" + place.expected : "");
        EXPECT_EQ(RuntimeHome(), *place.expected ? home + "\\" : "untouched") << "runtime home";
      }
    }
  }
}

// Every passing candidate is collected and the newest version wins, whatever the
// vendor or root; a tie goes to the machine root, then to the earlier vendor row.
TEST_F(DiscoveryRules, CurrentVendorKeysNewestWins) {
  struct Installed {
    int layout;  // row of kVendorLayouts
    const char* subkey;
    RegistryRoot root;
    bool library;
  };
  static const struct {
    const char* name;
    const char* jvmVersion;
    std::vector<Installed> installed;
    int expected;  // index into installed; -1 for none
  } kCases[] = {
      {"17.0.9.9 and 21",
       "1.6.0",
       {{2, "17.0.9.9", kMachineRoot, true}, {7, "21", kMachineRoot, true}},
       1},
      {"21 before 17.0.9.9 in the table",
       "1.6.0",
       {{0, "21", kMachineRoot, true}, {2, "17.0.9.9", kMachineRoot, true}},
       0},
      {"an old runtime listed first",
       "1.6.0",
       {{2, "8.0.392.8", kMachineRoot, true},
        {2, "11.0.21.9", kMachineRoot, true},
        {2, "17.0.9.9", kMachineRoot, true}},
       2},
      {"a build number of 100 or more",
       "1.6.0",
       {{7, "11.0.20.101", kMachineRoot, true}, {7, "11.0.21.9", kMachineRoot, true}},
       1},
      {"zulu-21 against Temurin 17",
       "1.6.0",
       {{2, "17.0.9.9", kMachineRoot, true}, {8, "zulu-21", kMachineRoot, true}},
       1},
      {"the newest has no library",
       "1.6.0",
       {{2, "17.0.9.9", kMachineRoot, true}, {7, "21.0.1.12", kMachineRoot, false}},
       0},
      {"the user's is newer",
       "1.6.0",
       {{2, "17.0.9.9", kMachineRoot, true}, {2, "21.0.1.12", kUserRoot, true}},
       1},
      {"tie: machine root before user root",
       "1.6.0",
       {{7, "17.0.9.8", kUserRoot, true}, {7, "17.0.9.8", kMachineRoot, true}},
       1},
      {"tie: earlier row first",
       "1.6.0",
       {{7, "17.0.9", kMachineRoot, true}, {2, "17.0.9.0", kMachineRoot, true}},
       1},
      {"JvmVersion rejects the newest",
       ">=11;<21",
       {{2, "17.0.9.9", kMachineRoot, true},
        {7, "21.0.1.12", kMachineRoot, true},
        {4, "11.0.11.9", kMachineRoot, true}},
       0},
      {"JvmVersion rejects all",
       ">=22",
       {{2, "17.0.9.9", kMachineRoot, true}, {7, "21", kUserRoot, true}},
       -1},
      {"JvmVersion and zulu-",
       "=17",
       {{8, "zulu-17", kMachineRoot, true}, {8, "zulu-21", kMachineRoot, true}},
       0},
      {"nothing installed", "1.6.0", {}, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<std::string> libraries;
    for (size_t i = 0; i < c.installed.size(); i++) {
      const Installed& item = c.installed[i];
      const VendorLayout& vendor = kVendorLayouts[item.layout];
      std::string home = std::string(kRoot) + "\\" + std::to_string(i);
      system_.MakeFolder(home);
      libraries.push_back(item.library ? system_.MakeFile(home, "bin\\server\\jvm.dll") : "");
      std::string key = std::string(vendor.key) + "\\" + item.subkey;
      if (*vendor.homeKey) key += std::string("\\") + vendor.homeKey;
      system_.SetText(key, vendor.homeValue, home, kRegistryText, item.root);
    }
    jvmVersion_ = c.jvmVersion;
    order_ = "6";
    EXPECT_EQ(Find(), c.expected >= 0 ? libraries[c.expected] : "");
    EXPECT_EQ(RuntimeHome(),
              c.expected >= 0 ? std::string(kRoot) + "\\" + std::to_string(c.expected) : "")
        << "runtime home";
  }
}

// "CurrentVersion": of the JavaSoft key, the subkey tried first (it wins a tie of
// equal versions); of a Zulu subkey, that installation's version.
TEST_F(DiscoveryRules, CurrentVersionOfCurrentVendorKeys) {
  static const struct {
    const char* name;
    const char* keyPath;
    std::vector<std::pair<const char*, const char*>> subkeys;  // name, its CurrentVersion
    const char* keyCurrentVersion;                             // none: no value
    const char* homeValue;
    const char* jvmVersion;
    const char* expected;  // the subkey whose home is selected
  } kCases[] = {
      {"JavaSoft JDK: CurrentVersion wins a tie",
       "Software\\JavaSoft\\JDK",
       {{"17", nullptr}, {"17.0", nullptr}},
       "17.0",
       "JavaHome",
       "1.6.0",
       "17.0"},
      {"JavaSoft JDK: a tie without it goes to the first listed",
       "Software\\JavaSoft\\JDK",
       {{"17", nullptr}, {"17.0", nullptr}},
       nullptr,
       "JavaHome",
       "1.6.0",
       "17"},
      {"JavaSoft JDK: CurrentVersion does not beat a newer one",
       "Software\\JavaSoft\\JDK",
       {{"17.0.9", nullptr}, {"21", nullptr}},
       "17.0.9",
       "JavaHome",
       "1.6.0",
       "21"},
      {"Zulu: the subkey's CurrentVersion orders",
       "Software\\Azul Systems\\Zulu",
       {{"zulu-17", "17.0.9"}, {"zulu-17-b", "17.0.10"}},
       nullptr,
       "InstallationPath",
       "1.6.0",
       "zulu-17-b"},
      {"Zulu: the subkey's CurrentVersion is tested",
       "Software\\Azul Systems\\Zulu",
       {{"zulu-17", "17.0.9"}, {"zulu-17-b", "17.0.10"}},
       nullptr,
       "InstallationPath",
       "<17.0.10",
       "zulu-17"},
      {"Zulu: without one, the number in the name",
       "Software\\Azul Systems\\Zulu",
       {{"zulu-11", nullptr}, {"zulu-8", nullptr}},
       nullptr,
       "InstallationPath",
       "1.6.0",
       "zulu-11"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& subkey : c.subkeys) {
      std::string key = std::string(c.keyPath) + "\\" + subkey.first;
      std::string home = std::string(kRoot) + "\\" + subkey.first;
      system_.MakeFile(home, "bin\\server\\jvm.dll");
      system_.SetText(key, c.homeValue, home);
      if (subkey.second) system_.SetText(key, "CurrentVersion", subkey.second);
    }
    if (c.keyCurrentVersion) system_.SetText(c.keyPath, "CurrentVersion", c.keyCurrentVersion);
    jvmVersion_ = c.jvmVersion;
    order_ = "6";
    std::string home = std::string(kRoot) + "\\" + c.expected;
    EXPECT_EQ(Find(), home + "\\bin\\server\\jvm.dll");
    EXPECT_EQ(RuntimeHome(), home) << "runtime home";
  }
}

// The current vendor keys only with the digit 6; the Part's strategies do not
// read them, and read nothing below the user root.
TEST_F(DiscoveryRules, CurrentVendorKeysOnlyWithTheirDigit) {
  static const struct {
    const char* order;
    bool found;
  } kCases[] = {
      {"01234", false}, {"012345", false}, {"6", true}, {"0123456", true}, {"x6", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("order ") + c.order);
    SetUp();
    std::string home = std::string(kRoot) + "\\jdk";
    std::string library = system_.MakeFile(home, "bin\\server\\jvm.dll");
    system_.SetText("Software\\Eclipse Adoptium\\JDK\\21.0.1.12\\hotspot\\MSI", "Path", home);
    // The Part's vendor keys, written below the user root only.
    for (const char* row : kRows) {
      system_.SetText(std::string(row) + "\\1.8", "RuntimeLib", library, kRegistryText, kUserRoot);
    }
    order_ = c.order;
    EXPECT_EQ(Find(), c.found ? library : "");
    EXPECT_EQ(RuntimeHome(), c.found ? home : "") << "runtime home";
  }
}

// JAVA_HOME: the 64-bit launcher tries the server VM of a current kit first; the
// 32-bit launcher keeps the order with the client VMs first.
TEST_F(DiscoveryRules, JavaHomeOrderOfEachLauncher) {
  static const struct {
    uint16_t launcher;
    const char* expected;
  } kCases[] = {
      {0, "jre\\bin\\client\\jvm.dll"},
      {kMachineI386, "jre\\bin\\client\\jvm.dll"},
      {kMachineAmd64, "bin\\server\\jvm.dll"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("machine " + std::to_string(c.launcher));
    SetUp();
    machine_ = c.launcher;
    std::string root = kRoot;
    for (const char* place : {"jre\\bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll",
                              "bin\\client\\jvm.dll", "bin\\server\\jvm.dll"}) {
      system_.MakeFile(root, place);
    }
    SetJavaHome(root);
    order_ = "5";
    EXPECT_EQ(Find(), root + "\\" + c.expected);
  }
  // Without the server VM, the 64-bit launcher goes on in the usual order.
  SetUp();
  machine_ = kMachineAmd64;
  std::string root = kRoot;
  system_.MakeFile(root, "bin\\client\\jvm.dll");
  std::string expected = system_.MakeFile(root, "jre\\bin\\server\\jvm.dll");
  SetJavaHome(root);
  order_ = "5";
  EXPECT_EQ(Find(), expected);
}

TEST(DiscoveryRuleHelpers, JoinPath) {
  static const struct {
    const char* first;
    const char* second;
    size_t size;
    bool fits;
    const char* expected;
  } kCases[] = {
      {"C:\\java", "bin\\jvm.dll", 260, true, "C:\\java\\bin\\jvm.dll"},
      {"C:\\java\\", "bin\\jvm.dll", 260, true, "C:\\java\\bin\\jvm.dll"},
      {"C:\\", "*.*", 260, true, "C:\\*.*"},
      {"C:/java/", "x", 260, true, "C:/java/\\x"},
      {"abc", "de", 7, true, "abc\\de"},
      {"abc", "def", 7, false, ""},
      {"abc\\", "def", 8, true, "abc\\def"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second + " in " + std::to_string(c.size));
    char result[260] = "stale";
    EXPECT_EQ(JoinPath(c.first, c.second, result, c.size), c.fits);
    EXPECT_STREQ(result, c.expected);
  }
}

TEST_F(DiscoveryRules, FindRuntimeLibraryBelowSearchesDepthFirst) {
  std::string root = kRoot;
  system_.MakeFile(root, "a\\b\\c\\d\\Jvm.Dll");
  system_.MakeFile(root, "a\\readme.txt");
  char result[kRuntimePathSize] = "";
  EXPECT_TRUE(FindRuntimeLibraryBelow(&kFakeProbes, 0, root.c_str(), result));
  EXPECT_EQ(std::string(result), root + "\\a\\b\\c\\d\\jvm.dll");
  EXPECT_FALSE(FindRuntimeLibraryBelow(&kFakeProbes, 0, (root + "\\missing").c_str(), result));
  EXPECT_STREQ(result, "");
  EXPECT_FALSE(
      FindRuntimeLibraryBelow(&kFakeProbes, 0, (root + "\\a\\readme.txt").c_str(), result));
  EXPECT_EQ(system_.openListings, 0) << "listings left open";

  // Each folder is searched at once where the listing meets it: a library deep in
  // the first folder wins over one at a shallower depth listed after it.
  SetUp();
  system_.MakeFile(root, "a\\deep\\er\\jvm.dll");
  system_.MakeFile(root, "b\\jvm.dll");
  system_.MakeFile(root, "z.dll");
  system_.MakeFile(root, "jvm.dll");
  EXPECT_TRUE(FindRuntimeLibraryBelow(&kFakeProbes, 0, root.c_str(), result));
  EXPECT_EQ(std::string(result), root + "\\a\\deep\\er\\jvm.dll");
  EXPECT_EQ(system_.openListings, 0) << "listings left open";
}

// A folder that happens to be named jvm.dll is no library: taken, it would end the
// search with a path that cannot load. It is walked like any other folder.
TEST_F(DiscoveryRules, FolderNamedLikeTheLibraryIsWalkedNotTaken) {
  static const struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    const char* expected;  // below the root; "" for nothing found
  } kCases[] = {
      {"the library inside a folder named jvm.dll",
       {"a\\jvm.dll\\bin\\jvm.dll"},
       {},
       "\\a\\jvm.dll\\bin\\jvm.dll"},
      {"an empty folder named JVM.DLL, the library in a later folder",
       {"b\\jvm.dll"},
       {"a\\JVM.DLL"},
       "\\b\\jvm.dll"},
      {"only a folder named jvm.dll", {}, {"jvm.dll"}, ""},
  };
  std::string root = kRoot;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    system_.MakeFolder(root);
    for (const std::string& file : c.files) system_.MakeFile(root, file);
    for (const std::string& folder : c.folders) system_.MakeFolder(root + "\\" + folder);
    char result[kRuntimePathSize] = "stale";
    bool found = FindRuntimeLibraryBelow(&kFakeProbes, 0, root.c_str(), result);
    std::string expected = *c.expected ? root + c.expected : "";
    EXPECT_EQ(found, !expected.empty());
    EXPECT_EQ(std::string(result), expected);
    EXPECT_EQ(system_.openListings, 0) << "listings left open";
  }
}

}  // namespace

// A runtime shipped in the launcher's folder: runtime\ before jre\, the server VM
// before the client VM, and one of the other machine type passed over.
TEST_F(DiscoveryRules, RuntimeBesideTheLauncher) {
  static const struct {
    const char* name;
    const char* folder;                  // the launcher's folder
    std::vector<const char*> libraries;  // below C:\app, of the launcher's machine
    std::vector<const char*> foreign;    // below C:\app, of the other machine
    const char* expected;                // "" for nothing found
  } kCases[] = {
      {"runtime server",
       "C:\\app",
       {"runtime\\bin\\server\\jvm.dll"},
       {},
       "C:\\app\\runtime\\bin\\server\\jvm.dll"},
      {"runtime client",
       "C:\\app",
       {"runtime\\bin\\client\\jvm.dll"},
       {},
       "C:\\app\\runtime\\bin\\client\\jvm.dll"},
      {"server before client",
       "C:\\app",
       {"runtime\\bin\\client\\jvm.dll", "runtime\\bin\\server\\jvm.dll"},
       {},
       "C:\\app\\runtime\\bin\\server\\jvm.dll"},
      {"runtime before jre",
       "C:\\app",
       {"jre\\bin\\server\\jvm.dll", "runtime\\bin\\client\\jvm.dll"},
       {},
       "C:\\app\\runtime\\bin\\client\\jvm.dll"},
      {"jre server",
       "C:\\app",
       {"jre\\bin\\server\\jvm.dll"},
       {},
       "C:\\app\\jre\\bin\\server\\jvm.dll"},
      {"jre client",
       "C:\\app",
       {"jre\\bin\\client\\jvm.dll"},
       {},
       "C:\\app\\jre\\bin\\client\\jvm.dll"},
      {"other machine passed over",
       "C:\\app",
       {"jre\\bin\\client\\jvm.dll"},
       {"runtime\\bin\\server\\jvm.dll"},
       "C:\\app\\jre\\bin\\client\\jvm.dll"},
      {"only the other machine", "C:\\app", {}, {"runtime\\bin\\server\\jvm.dll"}, ""},
      {"folder with a trailing backslash",
       "C:\\app\\",
       {"runtime\\bin\\server\\jvm.dll"},
       {},
       "C:\\app\\runtime\\bin\\server\\jvm.dll"},
      {"other layouts are not looked at",
       "C:\\app",
       {"bin\\server\\jvm.dll", "runtime\\jre\\bin\\server\\jvm.dll", "jdk\\bin\\server\\jvm.dll"},
       {},
       ""},
      {"no launcher folder", "", {"runtime\\bin\\server\\jvm.dll"}, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    machine_ = kMachineI386;
    for (const char* library : c.libraries) system_.MakeLibrary("C:\\app", library, kMachineI386);
    for (const char* library : c.foreign) system_.MakeLibrary("C:\\app", library, kMachineAmd64);
    launcherFolder_ = c.folder;
    order_ = "7";
    EXPECT_EQ(Find(), c.expected);
    EXPECT_EQ(RuntimeHome(), "") << "runtime home";
  }
}

// java.exe on PATH: the first folder whose java.exe has a usable library beside it
// (server\, client\, or jre\bin\... one folder up for a Java 8 kit) wins; a
// java.exe that is a symbolic link counts from its target's folder.
TEST_F(DiscoveryRules, JavaOnPath) {
  struct Link {
    const char* link;
    const char* final;  // as the system gives it
  };
  static const struct {
    const char* name;
    const char* path;                    // the PATH variable
    std::vector<const char*> files;      // java.exe and others, below C:
    std::vector<const char*> libraries;  // below C:, of the launcher's machine
    std::vector<const char*> foreign;    // below C:, of the other machine
    std::vector<Link> links;
    const char* expected;  // "" for nothing found
  } kCases[] = {
      {"server beside java.exe",
       "C:\\jdk\\bin",
       {"jdk\\bin\\java.exe"},
       {"jdk\\bin\\server\\jvm.dll"},
       {},
       {},
       "C:\\jdk\\bin\\server\\jvm.dll"},
      {"client beside java.exe",
       "C:\\jre\\bin",
       {"jre\\bin\\java.exe"},
       {"jre\\bin\\client\\jvm.dll"},
       {},
       {},
       "C:\\jre\\bin\\client\\jvm.dll"},
      {"server before client",
       "C:\\jdk\\bin",
       {"jdk\\bin\\java.exe"},
       {"jdk\\bin\\client\\jvm.dll", "jdk\\bin\\server\\jvm.dll"},
       {},
       {},
       "C:\\jdk\\bin\\server\\jvm.dll"},
      {"Java 8 kit: jre\\bin one folder up",
       "C:\\jdk8\\bin",
       {"jdk8\\bin\\java.exe"},
       {"jdk8\\jre\\bin\\server\\jvm.dll"},
       {},
       {},
       "C:\\jdk8\\jre\\bin\\server\\jvm.dll"},
      {"Java 8 kit with the client VM",
       "C:\\jdk8\\bin",
       {"jdk8\\bin\\java.exe"},
       {"jdk8\\jre\\bin\\client\\jvm.dll"},
       {},
       {},
       "C:\\jdk8\\jre\\bin\\client\\jvm.dll"},
      {"a folder without java.exe is passed over",
       "C:\\tools;C:\\jdk\\bin",
       {"jdk\\bin\\java.exe"},
       {"tools\\server\\jvm.dll", "jdk\\bin\\server\\jvm.dll"},
       {},
       {},
       "C:\\jdk\\bin\\server\\jvm.dll"},
      {"java.exe without a library is passed over",
       "C:\\bare;C:\\jdk\\bin",
       {"bare\\java.exe", "jdk\\bin\\java.exe"},
       {"jdk\\bin\\server\\jvm.dll"},
       {},
       {},
       "C:\\jdk\\bin\\server\\jvm.dll"},
      {"the first folder wins",
       "C:\\jdk17\\bin;C:\\jdk21\\bin",
       {"jdk17\\bin\\java.exe", "jdk21\\bin\\java.exe"},
       {"jdk17\\bin\\server\\jvm.dll", "jdk21\\bin\\server\\jvm.dll"},
       {},
       {},
       "C:\\jdk17\\bin\\server\\jvm.dll"},
      {"other machine passed over for the next folder",
       "C:\\jdk64\\bin;C:\\jdk32\\bin",
       {"jdk64\\bin\\java.exe", "jdk32\\bin\\java.exe"},
       {"jdk32\\bin\\client\\jvm.dll"},
       {"jdk64\\bin\\server\\jvm.dll"},
       {},
       "C:\\jdk32\\bin\\client\\jvm.dll"},
      {"only the other machine",
       "C:\\jdk64\\bin",
       {"jdk64\\bin\\java.exe"},
       {},
       {"jdk64\\bin\\server\\jvm.dll"},
       {},
       ""},
      {"quoted folder, empty entries and a trailing backslash",
       ";;\"C:\\Program Files\\Java\\bin\";C:\\jdk\\bin\\",
       {"Program Files\\Java\\bin\\java.exe", "jdk\\bin\\java.exe"},
       {"jdk\\bin\\server\\jvm.dll"},
       {},
       {},
       "C:\\jdk\\bin\\server\\jvm.dll"},
      {"symbolic link followed to its kit",
       "C:\\ProgramData\\Oracle\\Java\\javapath",
       {"ProgramData\\Oracle\\Java\\javapath\\java.exe",
        "Program Files\\Java\\jdk-17\\bin\\java.exe"},
       {"Program Files\\Java\\jdk-17\\bin\\server\\jvm.dll"},
       {},
       {{"C:\\ProgramData\\Oracle\\Java\\javapath\\java.exe",
         "\\\\?\\C:\\Program Files\\Java\\jdk-17\\bin\\java.exe"}},
       "C:\\Program Files\\Java\\jdk-17\\bin\\server\\jvm.dll"},
      {"symbolic link to a Java 8 kit",
       "C:\\links",
       {"links\\java.exe", "jdk8\\bin\\java.exe"},
       {"jdk8\\jre\\bin\\client\\jvm.dll"},
       {},
       {{"C:\\links\\java.exe", "\\\\?\\C:\\jdk8\\bin\\java.exe"}},
       "C:\\jdk8\\jre\\bin\\client\\jvm.dll"},
      {"symbolic link onto a share",
       "C:\\links",
       {"links\\java.exe"},
       {},
       {},
       {{"C:\\links\\java.exe", "\\\\?\\UNC\\server\\java\\bin\\java.exe"}},
       ""},
      {"a library beside the link is not its target's",
       "C:\\links",
       {"links\\java.exe", "jdk\\bin\\java.exe"},
       {"links\\server\\jvm.dll"},
       {},
       {{"C:\\links\\java.exe", "\\\\?\\C:\\jdk\\bin\\java.exe"}},
       ""},
      {"PATH without java.exe", "C:\\Windows;C:\\tools", {"tools\\javaw.exe"}, {}, {}, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    machine_ = kMachineI386;
    for (const char* file : c.files) system_.MakeFile("C:", file);
    for (const char* library : c.libraries) system_.MakeLibrary("C:", library, kMachineI386);
    for (const char* library : c.foreign) system_.MakeLibrary("C:", library, kMachineAmd64);
    for (const Link& link : c.links) system_.links[Lower(link.link)] = link.final;
    SetPathVariable(c.path);
    order_ = "8";
    EXPECT_EQ(Find(), c.expected);
    EXPECT_EQ(RuntimeHome(), "") << "runtime home";
  }
}

// The library on a share, reached through a link: the share's path as Windows
// writes it, with the server's two backslashes.
TEST_F(DiscoveryRules, JavaOnPathThroughALinkOntoAShare) {
  system_.MakeFile("C:", "links\\java.exe");
  system_.MakeFile("\\\\server\\java", "bin\\server\\jvm.dll");
  system_.links[Lower("C:\\links\\java.exe")] = "\\\\?\\UNC\\server\\java\\bin\\java.exe";
  SetPathVariable("C:\\links");
  order_ = "8";
  EXPECT_EQ(Find(), "\\\\server\\java\\bin\\server\\jvm.dll");
}

// Where the system cannot name a final path (no such function, or a file it cannot
// open that way), java.exe counts from the folder it was found in.
TEST_F(DiscoveryRules, JavaOnPathWithoutFinalPaths) {
  system_.finalPathKnown = false;
  system_.MakeFile("C:", "jdk\\bin\\java.exe");
  system_.MakeFile("C:", "jdk\\bin\\server\\jvm.dll");
  SetPathVariable("C:\\jdk\\bin");
  order_ = "8";
  EXPECT_EQ(Find(), "C:\\jdk\\bin\\server\\jvm.dll");
  SetUp();
  SetPathVariable("C:\\jdk\\bin");
  order_ = "8";
  EXPECT_EQ(Find(), "") << "PATH with no java.exe";
}

// The order corvane writes when a build names none: the launcher's folder first,
// the registry next, PATH last; JAVA_HOME before the keys of current runtimes.
TEST_F(DiscoveryRules, WrittenDefaultOrderPrefersTheRuntimeBesideTheLauncher) {
  enum Source { kBeside = 1, kRegistry = 2, kCurrentKeys = 4, kJavaHome = 8, kOnPath = 16 };
  static const struct {
    int present;
    const char* expected;
  } kCases[] = {
      {kBeside | kRegistry | kCurrentKeys | kJavaHome | kOnPath,
       "C:\\app\\runtime\\bin\\server\\jvm.dll"},
      {kRegistry | kCurrentKeys | kJavaHome | kOnPath, "C:\\old\\bin\\client\\jvm.dll"},
      {kCurrentKeys | kJavaHome | kOnPath, "C:\\home\\bin\\server\\jvm.dll"},
      {kCurrentKeys | kOnPath, "C:\\jdk21\\bin\\server\\jvm.dll"},
      {kOnPath, "C:\\path\\bin\\server\\jvm.dll"},
      {0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("sources " + std::to_string(c.present));
    SetUp();
    order_ = "071234568";
    if (c.present & kBeside) system_.MakeFile("C:\\app", "runtime\\bin\\server\\jvm.dll");
    if (c.present & kRegistry) {
      std::string key = std::string(kRows[1]) + "\\1.8";
      system_.SetText(key, "JavaHome", "C:\\old");
      system_.SetText(key, "RuntimeLib", system_.MakeFile("C:\\old", "bin\\client\\jvm.dll"));
    }
    if (c.present & kCurrentKeys) {
      system_.SetText("Software\\JavaSoft\\JDK\\21", "JavaHome", "C:\\jdk21");
      system_.MakeFile("C:\\jdk21", "bin\\server\\jvm.dll");
    }
    if (c.present & kJavaHome) {
      system_.MakeFile("C:\\home", "bin\\server\\jvm.dll");
      SetJavaHome("C:\\home");
    }
    if (c.present & kOnPath) {
      system_.MakeFile("C:\\path", "bin\\java.exe");
      system_.MakeFile("C:\\path", "bin\\server\\jvm.dll");
      SetPathVariable("C:\\path\\bin");
    }
    EXPECT_EQ(Find(), c.expected);
  }
}

TEST(DiscoveryRuleHelpers, PlainFinalPath) {
  static const struct {
    const char* final;
    size_t size;
    bool fits;
    const char* expected;
  } kCases[] = {
      {"\\\\?\\C:\\jdk\\bin\\java.exe", 260, true, "C:\\jdk\\bin\\java.exe"},
      {"\\\\?\\UNC\\server\\share\\java.exe", 260, true, "\\\\server\\share\\java.exe"},
      {"C:\\plain\\java.exe", 260, true, "C:\\plain\\java.exe"},
      {"\\\\server\\share\\java.exe", 260, true, "\\\\server\\share\\java.exe"},
      {"\\\\?\\C:\\abc", 7, true, "C:\\abc"},
      {"\\\\?\\C:\\abcd", 7, false, ""},
      {"\\\\?\\UNC\\s\\x", 6, true, "\\\\s\\x"},
      {"\\\\?\\UNC\\s\\xy", 6, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.final) + " in " + std::to_string(c.size) + " bytes");
    char result[kRuntimePathSize];
    memset(result, 'x', sizeof result);
    EXPECT_EQ(PlainFinalPath(c.final, result, c.size), c.fits);
    EXPECT_STREQ(result, c.expected);
  }
}

namespace {

// What a search that found nothing passed over, and the one line the not-found
// report adds for it: a library of the other machine type first, else the versions
// JvmVersion refused, each named once.
TEST_F(DiscoveryRules, WhyNoRuntimeWasFound) {
  static const struct {
    const char* name;
    uint16_t launcher;
    bool otherLibrary;
    std::vector<const char*> registered;  // below the first Java 8 key, in order
    const char* reason;                   // "<library>" stands for the other machine's library path
  } kCases[] = {
      {"a 64-bit Java for the 32-bit launcher",
       kMachineI386,
       true,
       {},
       "A 64-bit Java was found at <library>; this launcher needs a 32-bit Java (build with --arch "
       "x64)."},
      {"a 32-bit Java for the 64-bit launcher",
       kMachineAmd64,
       true,
       {},
       "A 32-bit Java was found at <library>; this launcher needs a 64-bit Java (build with --arch "
       "x86)."},
      {"versions refused, each once",
       kMachineI386,
       false,
       {"1.5.0_22", "11.0.2", "1.5.0_22"},
       "Java versions found that JvmVersion does not accept: 1.5.0_22, 11.0.2."},
      // The fake enumerates subkeys in name order.
      {"a version inside another's name is its own",
       kMachineI386,
       false,
       {"1.11", "11"},
       "Java versions found that JvmVersion does not accept: 1.11, 11."},
      {"a version starting another's name is its own",
       kMachineI386,
       false,
       {"9.0", "9.0.4"},
       "Java versions found that JvmVersion does not accept: 9.0, 9.0.4."},
      {"both: the other machine's library is named",
       kMachineI386,
       true,
       {"1.5.0_22"},
       "A 64-bit Java was found at <library>; this launcher needs a 32-bit Java (build with --arch "
       "x64)."},
      {"nothing passed over", kMachineI386, false, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    machine_ = c.launcher;
    uint16_t other = c.launcher == kMachineI386 ? kMachineAmd64 : kMachineI386;
    std::string root = kRoot;
    std::string library;
    if (c.otherLibrary) {
      library = system_.MakeLibrary(root, "other\\jvm.dll", other);
      jvmPath_ = library;
    }
    for (size_t i = 0; i < c.registered.size(); ++i) {
      // The same version under two subkey names (the second time as a CurrentVersion).
      std::string key = std::string(kRows[0]) + "\\" + c.registered[i];
      if (i > 0 && std::string(c.registered[i]) == c.registered[0]) {
        system_.SetText(kRows[0], "CurrentVersion", c.registered[i]);
        continue;
      }
      system_.SetText(key, "JavaHome", root + "\\" + c.registered[i]);
    }
    jvmVersion_ = "17";
    order_ = "01";
    EXPECT_EQ(Find(), "");
    std::string expected = c.reason;
    size_t at = expected.find("<library>");
    if (at != std::string::npos) expected.replace(at, strlen("<library>"), library);
    char reason[kRuntimePathSize + 256];
    memset(reason, 'x', sizeof reason);
    EXPECT_EQ(NotFoundReason(&skips_, c.launcher, reason, sizeof reason), !expected.empty());
    EXPECT_EQ(std::string(reason), expected);
  }
}

}  // namespace
