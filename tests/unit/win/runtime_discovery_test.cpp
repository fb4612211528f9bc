// Runtime discovery in-process on the system: the probes that reach real files,
// folder listings and the registry, the search wired to the settings and
// JAVA_HOME, and the not-found actions. HKEY_LOCAL_MACHINE is mapped onto a
// private key, so the vendor keys written here are seen by this process only.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "runtime_test_support.h"
#include "settings/settings.h"

namespace {

using runtime_test::BoxCatcher;
using runtime_test::MakeFile;
using runtime_test::MakeScratchFolder;
using runtime_test::PrivateMachineKey;
using runtime_test::RemoveTree;

void SetJavaHome(const char* value) {
  std::string assignment = std::string("JAVA_HOME=") + (value ? value : "");
  ASSERT_EQ(_putenv(assignment.c_str()), 0) << assignment;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllMessages();
    SetSettingText(JvmSearchOrder, "01234");
    SetSettingText(JvmPath, "");
    SetSettingText(JvmVersion, "1.6.0");
    SetSettingText(ShowJvmNotFoundMessage, "0");
    SetSettingText(JvmNotFoundDocument, "");
    SetSettingText(JvmNotFoundCommand, "");
    SetJavaHome(nullptr);
    SetRuntimeHomeForTesting("");
  }
  void TearDown() override { SetJavaHome(nullptr); }

  // Runs the search; returns the selected library ("" when none) and checks that
  // JvmPath holds it on success and is left alone on failure.
  std::string Find() {
    std::string before = SettingText(JvmPath);
    bool found = FindJavaRuntime();
    std::string after = SettingText(JvmPath);
    if (!found) {
      EXPECT_EQ(after, before) << "JvmPath changed although nothing was found";
      return "";
    }
    EXPECT_FALSE(after.empty()) << "found, but JvmPath is empty";
    return after;
  }
};

// The search as FindJavaRuntime runs it: settings and JAVA_HOME read, the
// registry and the files of the system probed, the selected library in place of
// JvmPath and the runtime home left behind.
TEST_F(Discovery, SearchThroughTheSystem) {
  static const struct {
    const char* name;
    const char* order;
    bool registered;
    bool currentVendor;  // a Temurin installation, and one of the other machine type
    bool relativeJvmPath;
    const char* javaHomeValue;  // "<root>" stands for the scratch folder; none: unset
    const char* expected;       // below the scratch folder; "" for none
    const char* expectedHome;   // below the scratch folder; "" for none
  } kCases[] = {
      {"registered at row 1", "01234", true, false, false, nullptr, "registered\\lib\\jvm.dll",
       "registered"},
      {"relative JvmPath entry, selected as written", "0", false, false, true, nullptr, "", ""},
      {"quoted JAVA_HOME from the environment", "5", false, false, false, "\"<root>\\javahome\"",
       "javahome\\jre\\bin\\client\\jvm.dll", ""},
      {"nothing to find", "015", false, false, false, nullptr, "", ""},
      {"current vendor key, newest of this machine type", "6", false, true, false, nullptr,
       "temurin\\bin\\server\\jvm.dll", "temurin\\"},
      {"current vendor key after the old rows", "0123456", true, true, false, nullptr,
       "registered\\lib\\jvm.dll", "registered"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string root = MakeScratchFolder("system");
    PrivateMachineKey machine("system");
    std::string registered = MakeFile(root, "registered\\lib\\jvm.dll");
    MakeFile(root, "javahome\\jre\\bin\\client\\jvm.dll");
    if (c.registered) {
      std::string key = "Software\\JavaSoft\\Java Runtime Environment\\1.8";
      machine.SetText(key, "JavaHome", root + "\\registered");
      machine.SetText(key, "RuntimeLib", registered);
    }
    if (c.currentVendor) {
      // This test program is of the launcher's machine type; a copy stands in for
      // the runtime library. The newer installation holds a library of the other one.
      char self[MAX_PATH] = "";
      GetModuleFileNameA(nullptr, self, sizeof self);
      std::string library = MakeFile(root, "temurin\\bin\\server\\jvm.dll");
      EXPECT_TRUE(CopyFileA(self, library.c_str(), FALSE)) << library;
      std::string head(0x86, '\0');
      head[0] = 'M', head[1] = 'Z', head[0x3C] = 0x40;
      head.replace(0x40, 4, std::string("PE\0\0", 4));
#if defined(_WIN64)
      head[0x44] = 0x4C, head[0x45] = 0x01;
#else
      head[0x44] = 0x64, head[0x45] = static_cast<char>(0x86);
#endif
      MakeFile(root, "newer\\bin\\server\\jvm.dll", head);
      machine.SetText("Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", "Path",
                      root + "\\temurin\\");
      machine.SetText("Software\\Eclipse Adoptium\\JDK\\21.0.1.12\\hotspot\\MSI", "Path",
                      root + "\\newer");
    }
    if (c.javaHomeValue) {
      std::string value = c.javaHomeValue;
      value.replace(value.find("<root>"), 6, root);
      SetJavaHome(value.c_str());
    }
    // A relative entry resolves against the current directory, here the scratch folder.
    char saved[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof saved, saved);
    std::string expected = *c.expected ? root + "\\" + c.expected : "";
    if (c.relativeJvmPath) {
      SetCurrentDirectoryA(root.c_str());
      expected = "registered\\lib\\jvm.dll";
      SetSettingText(JvmPath, expected.c_str());
    }
    SetSettingText(JvmSearchOrder, c.order);
    EXPECT_EQ(Find(), expected);
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(std::string(RuntimeHome()), *c.expectedHome ? root + "\\" + c.expectedHome : "")
        << "runtime home";
    SetJavaHome(nullptr);
    RemoveTree(root);
  }
}

// The probes hand the system's answers on unchanged: value types, texts unexpanded,
// subkeys in enumeration order, listings with "." and ".." and the folder flag.
TEST(SystemDiscoveryProbes, RegistryAndListings) {
  const DiscoveryProbes* probes = SystemDiscoveryProbes();
  PrivateMachineKey machine("probes");
  machine.SetText("Software\\Vendor", "Text", "1.8");
  machine.SetText("Software\\Vendor", "Expand", "%SystemRoot%\\java", REG_EXPAND_SZ);
  machine.SetText("Software\\Vendor", "Binary", "abc", REG_BINARY);
  machine.CreateKey("Software\\Vendor\\1.8");
  machine.CreateKey("Software\\Vendor\\1.10");

  static const struct {
    const char* key;
    const char* name;
    uint32_t size;
    bool read;
    uint32_t type;
    std::string bytes;
  } kValues[] = {
      {"Software\\Vendor", "Text", 256, true, REG_SZ, std::string("1.8\0", 4)},
      {"Software\\Vendor", "Expand", 256, true, REG_EXPAND_SZ,
       std::string("%SystemRoot%\\java\0", 18)},
      {"Software\\Vendor", "Binary", 256, true, REG_BINARY, std::string("abc\0", 4)},
      {"Software\\Vendor", "Text", 3, false, REG_SZ, ""},
      {"Software\\Vendor", "Missing", 256, false, 0, ""},
      {"Software\\Nobody", "Text", 256, false, 0, ""},
  };
  for (const auto& c : kValues) {
    SCOPED_TRACE(std::string(c.key) + " " + c.name + " in " + std::to_string(c.size));
    char buffer[256] = "";
    uint32_t length = c.size;
    uint32_t type = 0;
    EXPECT_EQ(probes->queryValue(kMachineRoot, c.key, c.name, buffer, &length, &type), c.read);
    if (!c.read) continue;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(buffer, length), c.bytes);
  }

  // The user root is HKEY_CURRENT_USER itself, which holds the private machine key.
  std::string userKey = machine.userPath() + "\\Software\\Vendor";
  char text[16] = "";
  uint32_t textLength = sizeof text;
  uint32_t textType = 0;
  EXPECT_TRUE(probes->queryValue(kUserRoot, userKey.c_str(), "Text", text, &textLength, &textType));
  EXPECT_EQ(std::string(text, textLength), std::string("1.8\0", 4));
  EXPECT_FALSE(
      probes->queryValue(kUserRoot, "Software\\Vendor", "Text", text, &textLength, &textType));
  EXPECT_EQ(probes->openKey(kUserRoot, "Software\\Vendor"), nullptr);
  void* userOpened = probes->openKey(kUserRoot, userKey.c_str());
  EXPECT_NE(userOpened, nullptr);
  if (userOpened) probes->closeKey(userOpened);

  EXPECT_EQ(probes->openKey(kMachineRoot, "Software\\Nobody"), nullptr);
  void* key = probes->openKey(kMachineRoot, "Software\\Vendor");
  ASSERT_NE(key, nullptr);
  std::vector<std::string> names;
  char name[kRegistryKeySize];
  for (uint32_t index = 0; probes->subkeyName(key, index, name, sizeof name); index++) {
    names.push_back(name);
  }
  probes->closeKey(key);
  EXPECT_EQ(names, (std::vector<std::string>{"1.10", "1.8"}));

  std::string root = MakeScratchFolder("probes");
  MakeFile(root, "sub\\jvm.dll");
  MakeFile(root, "readme.txt");
  ListingEntry entry;
  EXPECT_EQ(probes->openListing((root + "\\missing\\*.*").c_str(), &entry), nullptr);
  void* listing = probes->openListing((root + "\\*.*").c_str(), &entry);
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> entries;
  do {
    entries.push_back(std::string(entry.name) + (entry.folder ? "\\" : ""));
  } while (probes->nextEntry(listing, &entry));
  probes->closeListing(listing);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"..\\", ".\\", "readme.txt", "sub\\"}));
  EXPECT_TRUE(probes->isReadableFile((root + "\\sub\\jvm.dll").c_str()));
  RemoveTree(root);
}

// A file's first bytes, at most as many as asked for; this test program's own
// image names the machine type of its build.
TEST(SystemDiscoveryProbes, ReadFileStartAndMachineType) {
  const DiscoveryProbes* probes = SystemDiscoveryProbes();
  char self[MAX_PATH] = "";
  ASSERT_NE(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  char head[kHeaderReadSize + 1];
  memset(head, '#', sizeof head);
  EXPECT_EQ(probes->readFileStart(self, head, kHeaderReadSize),
            static_cast<uint32_t>(kHeaderReadSize));
  EXPECT_EQ(std::string(head, 2), "MZ");
  EXPECT_EQ(head[kHeaderReadSize], '#') << "read past the size asked for";
  EXPECT_EQ(probes->readFileStart(self, head, 2), 2u);

  std::string root = MakeScratchFolder("head");
  std::string small = MakeFile(root, "small.dll", "MZ12345");
  memset(head, 0, sizeof head);
  EXPECT_EQ(probes->readFileStart(small.c_str(), head, kHeaderReadSize), 7u);
  EXPECT_STREQ(head, "MZ12345");
  EXPECT_EQ(probes->readFileStart((root + "\\missing.dll").c_str(), head, kHeaderReadSize), 0u);
  // Read without holding the file: it can be deleted right after.
  SetLastError(0xDEADBEEF);
  EXPECT_TRUE(DeleteFileA(small.c_str())) << "error " << GetLastError();
  RemoveTree(root);

#if defined(_WIN64)
  const uint16_t own = kMachineAmd64, other = kMachineI386;
#else
  const uint16_t own = kMachineI386, other = kMachineAmd64;
#endif
  EXPECT_FALSE(IsOtherMachineLibrary(probes, self, own));
  EXPECT_TRUE(IsOtherMachineLibrary(probes, self, other));
}

// The final path of a file as the system names it, which the search of PATH turns
// into a plain path; the file is not held afterwards. (Windows links cannot be made
// under Wine; the rules' unit tests cover a link's target.)
TEST(SystemDiscoveryProbes, FinalPath) {
  const DiscoveryProbes* probes = SystemDiscoveryProbes();
  ASSERT_NE(probes->finalPath, nullptr) << "no final-path probe";
  std::string root = MakeScratchFolder("final");
  std::string file = MakeFile(root, "java.exe", "MZ");
  static const struct {
    const char* name;
    const char* path;  // below the scratch folder
    uint32_t size;
    bool known;
  } kCases[] = {
      {"existing file", "java.exe", kRuntimePathSize, true},
      {"missing file", "missing.exe", kRuntimePathSize, false},
      {"buffer too small", "java.exe", 8, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = root + "\\" + c.path;
    char final[kRuntimePathSize];
    memset(final, 0, sizeof final);
    EXPECT_EQ(probes->finalPath(path.c_str(), final, c.size), c.known) << path;
    if (!c.known) continue;
    char plain[kRuntimePathSize] = "";
    EXPECT_TRUE(PlainFinalPath(final, plain, sizeof plain)) << final;
    EXPECT_EQ(_stricmp(plain, file.c_str()), 0) << "final " << final << ", expected " << file;
  }
  SetLastError(0xDEADBEEF);
  EXPECT_TRUE(DeleteFileA(file.c_str())) << "error " << GetLastError();
  RemoveTree(root);
}

TEST(DiscoveryHelpers, IsReadableFile) {
  std::string root = MakeScratchFolder("readable");
  std::string file = MakeFile(root, "jvm.dll");
  CreateDirectoryA((root + "\\folder.dll").c_str(), nullptr);
  static const struct {
    const char* relative;
    bool readable;
  } kCases[] = {
      {"jvm.dll", true},     {"JVM.DLL", true}, {"missing.dll", false},
      {"folder.dll", false}, {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.relative);
    std::string path = *c.relative ? root + "\\" + c.relative : "";
    EXPECT_EQ(IsReadableFile(path.c_str()), c.readable) << path;
  }
  // The test closes the file at once: it can be deleted right after.
  EXPECT_TRUE(IsReadableFile(file.c_str()));
  SetLastError(0xDEADBEEF);
  EXPECT_TRUE(DeleteFileA(file.c_str())) << "error " << GetLastError();
  RemoveTree(root);
}

// The not-found actions: message 4 with the JvmVersion text, the document through
// the shell and the command, each only when configured.
TEST_F(Discovery, NotFoundActions) {
  static const struct {
    const char* name;
    bool showMessage;
    bool document;
    bool command;
  } kCases[] = {
      {"message only", true, false, false},
      {"nothing shown", false, false, false},
      {"all three", true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string root = MakeScratchFolder("notfound");
    std::string documentMarker = root + "\\document.marker";
    std::string commandMarker = root + "\\command.marker";
    std::string document =
        MakeFile(root, "open me.bat", "@echo opened> \"" + documentMarker + "\"\r\n");
    SetSettingText(JvmSearchOrder, "5");
    SetSettingText(JvmVersion, ">=1.7;<9");
    SetSettingText(ShowJvmNotFoundMessage, c.showMessage ? "1" : "0");
    if (c.document) SetSettingText(JvmNotFoundDocument, document.c_str());
    std::string command = "cmd.exe /c echo started> \"" + commandMarker + "\"";
    if (c.command) SetSettingText(JvmNotFoundCommand, command.c_str());
    {
      BoxCatcher catcher;
      EXPECT_EQ(Find(), "");
      if (c.showMessage) {
        ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
        EXPECT_EQ(catcher.boxes()[0].caption, "Error");
        EXPECT_EQ(catcher.boxes()[0].text,
                  "Unable to locate suitable Java Runtime (min >=1.7;<9) on this machine.");
      } else {
        EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
      }
    }
    for (const auto& marker :
         {std::make_pair(c.document, documentMarker), std::make_pair(c.command, commandMarker)}) {
      if (!marker.first) continue;
      DWORD attributes = INVALID_FILE_ATTRIBUTES;
      for (int i = 0; i < 200 && attributes == INVALID_FILE_ATTRIBUTES; i++) {
        Sleep(50);
        attributes = GetFileAttributesA(marker.second.c_str());
      }
      EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES)
          << marker.second << " did not appear within 10 s";
    }
    // The started programs may still hold their files for a moment.
    EXPECT_TRUE(RemoveTree(root)) << root << " is still there after 5 s";
  }
}

}  // namespace
