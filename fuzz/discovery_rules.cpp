// Runtime discovery over a fake system read from the input, one line per fact:
//   O order, J JvmPath, V JvmVersion, H JAVA_HOME, M machine (0 none, 1 i386, 2 amd64),
//   A the launcher's folder, P the PATH variable
//   L path|final   the final path the system names for a file (a link's target)
//   F path|bytes   a file (and its folders); bytes "PE:xxxx" make a PE header of
//                  machine xxxx (hex), else the bytes are the file's start
//   D path         a folder
//   K rkey         a key below root r (M machine, U user)
//   R rttkey|name|bytes  a value below root r of type t (a digit); t 'n' stores it
//                  without its terminator, any other character with it
// The fake behaves as the system does where the rules rely on it (names ignore
// case, listings start with "." and "..", a value or name that does not fit the
// buffer fails), fills every buffer to its stated size, and stops answering after
// a budget of calls so that any input ends soon. Checked: every listing and key is
// closed, a library found is a file of the fake that the machine check passes, the
// result and the runtime home stay terminated;
// the JvmPath and JAVA_HOME strategies alone, the path join and the registry text
// read are compared with models of their rules.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/discovery_rules.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct Value {
  uint32_t type;
  std::string bytes;
};

struct Fake {
  std::string order, jvmPath, jvmVersion, javaHome, launcherFolder, pathVariable;
  bool hasJavaHome = false, hasLauncherFolder = false, hasPath = false;
  std::map<std::string, std::string> links;  // lower-case path -> final path
  uint16_t machine = 0;
  std::map<std::string, std::string> files;                  // lower-case path -> contents
  std::map<std::string, std::string> folders;                // lower-case path -> path as written
  std::map<std::string, std::string> names;                  // lower-case file path -> as written
  std::map<std::string, std::map<std::string, Value>> keys;  // lower-case rooted path
  std::map<std::string, std::string> keyNames;               // lower-case -> last name written
  int openListings = 0, openKeys = 0;
  std::vector<std::string> walking;  // folders of the open listings, as listed
  long budget = 0;
};

Fake* g_fake = nullptr;

bool Spend() {
  return --g_fake->budget >= 0;
}

std::string Rooted(RegistryRoot root, const std::string& path) {
  return (root == kUserRoot ? "U\\" : "M\\") + path;
}

void AddFolders(const std::string& path) {
  for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
    if (cut > 0) g_fake->folders.emplace(Lower(path.substr(0, cut)), path.substr(0, cut));
}

void AddKey(const std::string& rooted) {
  for (size_t cut = rooted.find('\\'); cut != std::string::npos;) {
    cut = rooted.find('\\', cut + 1);
    std::string key = rooted.substr(0, cut);
    g_fake->keys[Lower(key)];
    g_fake->keyNames[Lower(key)] = key.substr(key.rfind('\\') + 1);
  }
}

std::string PeHeader(const std::string& machineText) {
  uint32_t machine = static_cast<uint32_t>(strtoul(machineText.c_str(), nullptr, 16));
  std::string bytes(0x80 + 24, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = static_cast<char>(0x80);
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  bytes[0x84] = static_cast<char>(machine & 0xFF);
  bytes[0x85] = static_cast<char>(machine >> 8);
  return bytes;
}

// Names, paths and settings are C texts: they end at a zero byte.
std::string Text(const std::string& field) {
  return field.substr(0, field.find('\0'));
}

void ReadFake(const std::string& input) {
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::string rest = line.substr(1), text = Text(rest);
    switch (line[0]) {
      case 'O':
        g_fake->order = text;
        break;
      case 'J':
        g_fake->jvmPath = text;
        break;
      case 'V':
        g_fake->jvmVersion = text;
        break;
      case 'H':
        g_fake->javaHome = text;
        g_fake->hasJavaHome = true;
        break;
      case 'M':
        g_fake->machine = text == "1" ? kMachineI386 : text == "2" ? kMachineAmd64 : 0;
        break;
      case 'A':
        g_fake->launcherFolder = text;
        g_fake->hasLauncherFolder = true;
        break;
      case 'P':
        g_fake->pathVariable = text;
        g_fake->hasPath = true;
        break;
      case 'L': {
        size_t bar = rest.find('|');
        if (bar == std::string::npos) break;
        g_fake->links[Lower(Text(rest.substr(0, bar)))] = Text(rest.substr(bar + 1));
        break;
      }
      case 'F': {
        size_t bar = rest.find('|');
        std::string path = Text(rest.substr(0, bar));
        std::string bytes = bar == std::string::npos ? "" : rest.substr(bar + 1);
        if (bytes.compare(0, 3, "PE:") == 0) bytes = PeHeader(bytes.substr(3));
        if (path.empty()) break;
        g_fake->files[Lower(path)] = bytes;
        g_fake->names[Lower(path)] = path;
        AddFolders(path);
        break;
      }
      case 'D':
        if (!text.empty()) AddFolders(text + "\\");
        break;
      case 'K':
        if (text.size() > 1) AddKey(std::string(1, text[0]) + "\\" + text.substr(1));
        break;
      case 'R': {
        if (rest.size() < 3) break;
        char root = rest[0], type = rest[1], terminator = rest[2];
        std::string fields = rest.substr(3);
        size_t bar = fields.find('|');
        if (bar == std::string::npos) break;
        size_t bar2 = fields.find('|', bar + 1);
        std::string key = Text(std::string(1, root) + "\\" + fields.substr(0, bar));
        std::string name =
            Text(fields.substr(bar + 1, bar2 == std::string::npos ? bar2 : bar2 - bar - 1));
        std::string bytes = bar2 == std::string::npos ? "" : fields.substr(bar2 + 1);
        if (terminator != 'n') bytes += '\0';
        AddKey(key);
        g_fake->keys[Lower(key)][Lower(name)] = {static_cast<uint32_t>(type - '0'), bytes};
        break;
      }
      default:
        break;
    }
  }
}

// A directory listing in progress: the names still to hand out.
struct Listing {
  std::vector<ListingEntry> entries;
  size_t next;
  std::string folder;
};

bool FakeReadable(const char* path) {
  return Spend() && g_fake->files.count(Lower(path)) > 0;
}

void* FakeOpenListing(const char* pattern, ListingEntry* entry) {
  memset(entry, 'X', sizeof *entry);
  std::string folder = pattern;
  FUZZ_CHECK(folder.size() >= 3 && folder.compare(folder.size() - 3, 3, "*.*") == 0,
             "listing pattern %s", Shown(folder).c_str());
  folder.resize(folder.size() - 3);
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  // The walk never follows "." or "..", listed in each folder it is walking (the
  // folder it starts from may hold them: that is the caller's path).
  for (const std::string& walking : g_fake->walking)
    FUZZ_CHECK(folder != walking + "\\." && folder != walking + "\\..", "the walk lists %s",
               Shown(pattern).c_str());
  if (!Spend() || !g_fake->folders.count(Lower(folder))) return nullptr;
  Listing* listing = new Listing{{}, 0, folder};
  g_fake->walking.push_back(folder);
  listing->entries.push_back({".", true});
  listing->entries.push_back({"..", true});
  std::string prefix = Lower(folder) + "\\";
  std::map<std::string, ListingEntry> sorted;
  for (const auto* written : {&g_fake->folders, &g_fake->names}) {
    for (const auto& item : *written) {
      if (item.first.compare(0, prefix.size(), prefix) != 0) continue;
      std::string name = item.second.substr(prefix.size());
      if (name.empty() || name.find('\\') != std::string::npos || name.size() >= kRuntimePathSize)
        continue;
      ListingEntry found;
      memcpy(found.name, name.c_str(), name.size() + 1);
      found.folder = written == &g_fake->folders;
      sorted[Lower(name)] = found;
    }
  }
  for (const auto& item : sorted) listing->entries.push_back(item.second);
  *entry = listing->entries[listing->next++];
  g_fake->openListings++;
  return listing;
}

bool FakeNextEntry(void* opened, ListingEntry* entry) {
  Listing* listing = static_cast<Listing*>(opened);
  if (!Spend() || listing->next >= listing->entries.size()) return false;
  *entry = listing->entries[listing->next++];
  return true;
}

void FakeCloseListing(void* opened) {
  Listing* listing = static_cast<Listing*>(opened);
  std::vector<std::string>& walking = g_fake->walking;
  auto found = std::find(walking.rbegin(), walking.rend(), listing->folder);
  FUZZ_CHECK(found != walking.rend(), "a listing closed twice");
  walking.erase(std::next(found).base());
  delete listing;
  g_fake->openListings--;
}

bool FakeQueryValue(RegistryRoot root, const char* keyPath, const char* name, char* buffer,
                    uint32_t* length, uint32_t* type) {
  memset(buffer, 'X', *length);
  if (!Spend()) return false;
  auto key = g_fake->keys.find(Lower(Rooted(root, keyPath)));
  if (key == g_fake->keys.end()) return false;
  auto value = key->second.find(Lower(name));
  if (value == key->second.end()) return false;
  *type = value->second.type;
  uint32_t size = static_cast<uint32_t>(value->second.bytes.size());
  bool fits = size <= *length;
  if (fits) memcpy(buffer, value->second.bytes.data(), size);
  *length = size;
  return fits;
}

void* FakeOpenKey(RegistryRoot root, const char* keyPath) {
  if (!Spend()) return nullptr;
  auto key = g_fake->keys.find(Lower(Rooted(root, keyPath)));
  if (key == g_fake->keys.end()) return nullptr;
  g_fake->openKeys++;
  return new std::string(key->first);
}

bool FakeSubkeyName(void* key, uint32_t index, char* name, uint32_t size) {
  memset(name, 'X', size);
  if (!Spend()) return false;
  std::string prefix = *static_cast<std::string*>(key) + "\\";
  uint32_t seen = 0;
  for (auto item = g_fake->keys.lower_bound(prefix);
       item != g_fake->keys.end() && item->first.compare(0, prefix.size(), prefix) == 0; ++item) {
    if (item->first.find('\\', prefix.size()) != std::string::npos) continue;
    if (seen++ < index) continue;
    const std::string& written = g_fake->keyNames[item->first];
    if (written.size() >= size) return false;
    memcpy(name, written.c_str(), written.size() + 1);
    return true;
  }
  return false;
}

void FakeCloseKey(void* key) {
  delete static_cast<std::string*>(key);
  g_fake->openKeys--;
}

uint32_t FakeReadFileStart(const char* path, void* buffer, uint32_t size) {
  memset(buffer, 'X', size);
  if (!Spend()) return 0;
  auto file = g_fake->files.find(Lower(path));
  if (file == g_fake->files.end()) return 0;
  uint32_t got = static_cast<uint32_t>(file->second.size() < size ? file->second.size() : size);
  memcpy(buffer, file->second.data(), got);
  return got;
}

// A file's final path: a link's as given, any other file's own in "\\?\" form;
// filled to the buffer's whole size first, as the system may.
bool FakeFinalPath(const char* path, char* result, uint32_t size) {
  if (!Spend()) return false;
  memset(result, 'F', size);
  if (!g_fake->files.count(Lower(path))) return false;
  auto link = g_fake->links.find(Lower(path));
  std::string final = link != g_fake->links.end() ? link->second : "\\\\?\\" + std::string(path);
  if (final.size() >= size) return false;
  memcpy(result, final.c_str(), final.size() + 1);
  return true;
}

const DiscoveryProbes kProbes = {
    FakeReadable, FakeOpenListing, FakeNextEntry, FakeCloseListing,  FakeQueryValue,
    FakeOpenKey,  FakeSubkeyName,  FakeCloseKey,  FakeReadFileStart, FakeFinalPath,
};

uint32_t Little(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; i--) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The machine check's rule over the file's first 4096 bytes.
bool ModelOtherMachine(const std::string& path, uint16_t machine) {
  if (!machine) return false;
  auto file = g_fake->files.find(Lower(path));
  if (file == g_fake->files.end()) return false;
  std::string head = file->second.substr(0, kHeaderReadSize);
  if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t offset = Little(head, 0x3C, 4);
  if (offset > head.size() || head.size() - offset < 6) return false;
  if (head.compare(offset, 4, std::string("PE\0\0", 4)) != 0) return false;
  return Little(head, offset + 4, 2) != machine;
}

bool ModelUsable(const std::string& path, uint16_t machine) {
  return g_fake->files.count(Lower(path)) && !ModelOtherMachine(path, machine);
}

// JvmPath alone: the first item that is a usable library and fits the result.
std::string ModelJvmPath() {
  std::string list = g_fake->jvmPath;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    start = end + 1;
    if (!item.empty() && ModelUsable(item, g_fake->machine) && item.size() < kRuntimePathSize)
      return item;
  }
  return "";
}

// JAVA_HOME alone: quotes removed, then each suffix in the launcher's order.
std::string ModelJavaHome() {
  if (!g_fake->hasJavaHome) return "";
  std::string home;
  for (char c : g_fake->javaHome)
    if (c != '"') home += c;
  if (home.size() + 1 >= kRuntimePathSize) return "";
  static const char* const kNarrow[4] = {"\\jre\\bin\\client\\jvm.dll",
                                         "\\jre\\bin\\server\\jvm.dll", "\\bin\\client\\jvm.dll",
                                         "\\bin\\server\\jvm.dll"};
  static const char* const kWide[4] = {"\\bin\\server\\jvm.dll", "\\jre\\bin\\client\\jvm.dll",
                                       "\\jre\\bin\\server\\jvm.dll", "\\bin\\client\\jvm.dll"};
  for (const char* suffix : g_fake->machine == kMachineAmd64 ? kWide : kNarrow) {
    std::string path = home + suffix;
    if (path.size() < kRuntimePathSize && ModelUsable(path, g_fake->machine)) return path;
  }
  return "";
}

void CheckJoin(const std::string& first, const std::string& second, size_t size) {
  std::string expected = first;
  if (first.empty() || first.back() != '\\') expected += '\\';
  expected += second;
  bool fits = expected.size() < size;
  char* out = static_cast<char*>(malloc(size));
  bool joined = JoinPath(first.c_str(), second.c_str(), out, size);
  FUZZ_CHECK(joined == fits && (fits ? expected : std::string()) == out,
             "%s joined in %zu bytes: %d %s", Shown(expected).c_str(), size, joined,
             Shown(out).c_str());
  bool copied = CopyWhole(out, size, first.c_str());
  FUZZ_CHECK(copied == (first.size() < size) && (copied ? first : std::string()) == out,
             "%s copied into %zu bytes: %d %s", Shown(first).c_str(), size, copied,
             Shown(out).c_str());
  free(out);
}

// Every value of the fake read as a registry text into a buffer of size bytes.
void CheckRegistryTexts(uint32_t size) {
  for (const auto& key : g_fake->keys) {
    // Keys below a root the rules never read are left out.
    if (key.first.size() < 2 || key.first[1] != '\\' ||
        (key.first[0] != 'm' && key.first[0] != 'u'))
      continue;
    RegistryRoot root = key.first[0] == 'u' ? kUserRoot : kMachineRoot;
    std::string path = key.first.substr(2);
    for (const auto& value : key.second) {
      const std::string& bytes = value.second.bytes;
      bool expected =
          (value.second.type == kRegistryText || value.second.type == kRegistryExpandText) &&
          bytes.size() <= size && (bytes.empty() || bytes.back() == '\0' || bytes.size() < size);
      std::string text = expected ? std::string(bytes.c_str()) : std::string();
      char* out = static_cast<char*>(malloc(size));
      g_fake->budget = 1000;
      bool read = ReadRegistryText(&kProbes, root, path.c_str(), value.first.c_str(), out, size);
      FUZZ_CHECK(read == expected && text == out, "value %s of %zu bytes in %u: %d %s",
                 Shown(value.first).c_str(), bytes.size(), size, read, Shown(out).c_str());
      free(out);
    }
  }
}

void Search(const char* order) {
  char home[kRuntimePathSize];
  memset(home, 0, sizeof home);
  DiscoveryContext context = {&kProbes,
                              order,
                              g_fake->jvmPath.c_str(),
                              g_fake->jvmVersion.c_str(),
                              g_fake->hasJavaHome ? g_fake->javaHome.c_str() : nullptr,
                              home,
                              g_fake->machine,
                              g_fake->hasLauncherFolder ? g_fake->launcherFolder.c_str() : nullptr,
                              g_fake->hasPath ? g_fake->pathVariable.c_str() : nullptr};
  char result[kRuntimePathSize];
  memset(result, 'X', sizeof result);
  g_fake->budget = 20000;
  bool found = SearchRuntimeLibrary(&context, result);
  FUZZ_CHECK(g_fake->openListings == 0 && g_fake->openKeys == 0,
             "order %s: %d listings and %d keys left open", Shown(order).c_str(),
             g_fake->openListings, g_fake->openKeys);
  FUZZ_CHECK(memchr(result, '\0', sizeof result) && memchr(home, '\0', sizeof home),
             "order %s: result or home not terminated", Shown(order).c_str());
  // A failed search may leave the last candidate tried in the result; callers take
  // it only with true.
  if (found) {
    FUZZ_CHECK(g_fake->files.count(Lower(result)) && !ModelOtherMachine(result, g_fake->machine),
               "order %s: %s is no usable library", Shown(order).c_str(), Shown(result).c_str());
  }
  if (strcmp(order, "0") == 0) {
    std::string expected = ModelJvmPath();
    FUZZ_CHECK(found == !expected.empty() && expected == result,
               "JvmPath %s: found %d %s, expected %s", Shown(g_fake->jvmPath).c_str(), found,
               Shown(result).c_str(), Shown(expected).c_str());
  } else if (strcmp(order, "5") == 0) {
    std::string expected = ModelJavaHome();
    FUZZ_CHECK(found == !expected.empty() && expected == result,
               "JAVA_HOME %s: found %d %s, expected %s", Shown(g_fake->javaHome).c_str(), found,
               Shown(result).c_str(), Shown(expected).c_str());
  } else if (strcmp(order, "6") == 0 && found) {
    // A current runtime's library lies below the home it records.
    FUZZ_CHECK(strncmp(result, home, strlen(home)) == 0 && home[0],
               "library %s outside the home %s", Shown(result).c_str(), Shown(home).c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fake fake;
  g_fake = &fake;
  ReadFake(std::string(reinterpret_cast<const char*>(data), size));
  Search(fake.order.c_str());
  for (const char* order : {"0", "1", "2", "3", "4", "5", "6", "7", "8"}) Search(order);

  uint32_t bufferSize = 1 + (size ? data[size - 1] : 0) % 300;
  CheckRegistryTexts(bufferSize);
  CheckRegistryTexts(kRuntimePathSize);
  CheckJoin(fake.jvmPath, fake.javaHome, bufferSize);
  CheckJoin(fake.javaHome, fake.jvmVersion, kRuntimePathSize);
  g_fake = nullptr;
  return 0;
}
