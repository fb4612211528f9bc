// Runtime discovery's rules (portable): the strategies named by the search order
// run in digit order and the first usable candidate wins; only the strategy of the
// current vendor keys collects every candidate and takes the newest. Every fixed
// buffer is filled only when the whole text fits: a value, subkey name or joined
// path that would not fit is skipped as a candidate, never cut short into a
// different path. A library of the other architecture is skipped by every
// strategy, found from its PE headers without loading it. The two searches of the
// launcher's folder and of PATH take the server VM first, as today's kits have no
// other.
#include "runtime/discovery_rules.h"

#include <stdlib.h>
#include <string.h>

#include "base/format.h"
#include "base/text.h"
#include "runtime/version.h"

static const char* const kVendorKeys[6] = {
    "Software\\JavaSoft\\JRE",
    "Software\\JavaSoft\\Java Runtime Environment",
    "Software\\IBM\\Java2 Runtime Environment",
    "Software\\JRockit\\Java Runtime Environment",
    "Software\\JavaSoft\\Java Development Kit",
    "Software\\IBM\\Java Development Kit",
};

// The client and server library paths below a folder; every shorter form used
// below is a tail of one of these (one copy of each text in the launcher).
static const char kJreClientPath[] = "\\jre\\bin\\client\\jvm.dll";
static const char kJreServerPath[] = "\\jre\\bin\\server\\jvm.dll";
static const int kJreTail = 1;   // "jre\\bin\\..."
static const int kBinTail = 4;   // "\\bin\\..."
static const int kHomeTail = 5;  // "bin\\..."
static const int kVmTail = 9;    // "server\\jvm.dll", "client\\jvm.dll"

static const char* const kClientLibrary = kJreClientPath + kJreTail;
static const char* const kServerLibrary = kJreServerPath + kJreTail;
static const char kJrockitLibrary[] = "jre\\bin\\jrockit\\jvm.dll";
static const char kClassicLibrary[] = "jre\\bin\\classic\\jvm.dll";

// The keys current vendors write, in the order that settles a tie between equal
// versions. Each version subkey names its installation's folder in homeValue of
// homeKey below it ("" for the version subkey itself).
struct CurrentVendorKey {
  const char* keyPath;
  const char* homeKey;
  const char* homeValue;
  bool currentVersionFirst;  // the key's "CurrentVersion" names the subkey to try first
  bool versionValue;         // the subkey's "CurrentVersion", where present, is its version
};

static const CurrentVendorKey kCurrentVendorKeys[] = {
    {"Software\\JavaSoft\\JDK", "", "JavaHome", true, false},
    {"Software\\Eclipse Adoptium\\JDK", "hotspot\\MSI", "Path", false, false},
    {"Software\\Eclipse Adoptium\\JRE", "hotspot\\MSI", "Path", false, false},
    {"Software\\AdoptOpenJDK\\JDK", "hotspot\\MSI", "Path", false, false},
    {"Software\\AdoptOpenJDK\\JRE", "hotspot\\MSI", "Path", false, false},
    {"Software\\Eclipse Foundation\\JDK", "hotspot\\MSI", "Path", false, false},
    {"Software\\Microsoft\\JDK", "hotspot\\MSI", "Path", false, false},
    {"Software\\Azul Systems\\Zulu", "", "InstallationPath", false, true},
    {"Software\\BellSoft\\Liberica", "", "InstallationPath", false, false},
};

// A current runtime's library below its home: the server VM first (current kits
// have no client VM), then the client VM, then the folder walk.
static const char* const kHomeServerLibrary = kJreServerPath + kHomeTail;
static const char* const kHomeClientLibrary = kJreClientPath + kHomeTail;

bool CopyWhole(char* buffer, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) {
    buffer[0] = '\0';
    return false;
  }
  memcpy(buffer, text, length + 1);
  return true;
}

bool JoinPath(const char* first, const char* second, char* result, size_t size) {
  size_t firstLength = strlen(first);
  bool separator = firstLength == 0 || first[firstLength - 1] != '\\';
  size_t length = firstLength + (separator ? 1 : 0) + strlen(second);
  if (length >= size) {
    result[0] = '\0';
    return false;
  }
  memcpy(result, first, firstLength);
  if (separator) result[firstLength++] = '\\';
  memcpy(result + firstLength, second, strlen(second) + 1);
  return true;
}

bool ReadRegistryText(const DiscoveryProbes* probes, RegistryRoot root, const char* keyPath,
                      const char* name, char* buffer, uint32_t size) {
  buffer[0] = '\0';
  uint32_t type = 0;
  uint32_t length = size;
  if (!probes->queryValue(root, keyPath, name, buffer, &length, &type) ||
      (type != kRegistryText && type != kRegistryExpandText)) {
    buffer[0] = '\0';
    return false;
  }
  // A value stored without its terminator is terminated here, if there is room.
  if (length > 0 && buffer[length - 1] != '\0') {
    if (length >= size) {
      buffer[0] = '\0';
      return false;
    }
    buffer[length] = '\0';
  } else if (length == 0) {
    buffer[0] = '\0';
  }
  return true;
}

// Names compare as the file system compares them: ASCII letters in either case.
static bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

static uint32_t LittleEndian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; i--) value = (value << 8) | bytes[i];
  return value;
}

bool IsOtherMachineLibrary(const DiscoveryProbes* probes, const char* path, uint16_t machine) {
  if (!machine) return false;
  unsigned char head[kHeaderReadSize];
  uint32_t got = probes->readFileStart(path, head, sizeof head);
  if (got > sizeof head) got = sizeof head;
  // The DOS header: "MZ", and at 0x3C the offset of "PE\0\0" and the file header,
  // whose first field is the machine type.
  if (got < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t offset = LittleEndian(head + 0x3C, 4);
  if (offset > got || got - offset < 6) return false;
  if (LittleEndian(head + offset, 4) != 0x00004550) return false;  // "PE\0\0"
  return LittleEndian(head + offset + 4, 2) != machine;
}

static void NoteOtherMachine(DiscoverySkips* skips, const char* path) {
  if (skips && !skips->otherMachine[0]) CopyWhole(skips->otherMachine, kRuntimePathSize, path);
}

static void NoteRefusedVersion(DiscoverySkips* skips, const char* version) {
  if (!skips || !*version) return;
  char* list = skips->versions;
  size_t length = strlen(list);
  size_t size = strlen(version);
  for (const char* at = list; (at = strstr(at, version)) != nullptr; at += size) {
    bool starts = at == list || at[-1] == ' ';
    if (starts && (at[size] == ',' || at[size] == '\0')) return;
  }
  size_t separator = length ? 2 : 0;
  if (length + separator + size >= kSkippedVersionsSize) return;
  if (separator) memcpy(list + length, ", ", separator);
  memcpy(list + length + separator, version, size + 1);
}

bool FindRuntimeLibraryBelow(const DiscoveryProbes* probes, uint16_t machine, const char* folder,
                             char* result, DiscoverySkips* skips) {
  result[0] = '\0';
  char pattern[kRuntimePathSize];
  if (!JoinPath(folder, "*.*", pattern, sizeof pattern)) return false;
  ListingEntry entry;
  void* listing = probes->openListing(pattern, &entry);
  if (!listing) return false;
  bool found = false;
  do {
    const char* name = entry.name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    // Only a file ends the walk: a folder of that name is walked like any other.
    if (!entry.folder && SameNameIgnoringCase(name, "jvm.dll") &&
        JoinPath(folder, "jvm.dll", result, kRuntimePathSize)) {
      found = !IsOtherMachineLibrary(probes, result, machine);
      if (!found) NoteOtherMachine(skips, result);
      if (!found) result[0] = '\0';
    } else if (entry.folder) {
      char below[kRuntimePathSize];
      found = JoinPath(folder, name, below, sizeof below) &&
              FindRuntimeLibraryBelow(probes, machine, below, result, skips);
    }
  } while (!found && probes->nextEntry(listing, &entry));
  probes->closeListing(listing);
  return found;
}

typedef bool (*EntryTest)(const DiscoveryContext* context, const char* entry, char* result);

// The first entry of JvmPath, in order, that passes the test.
static bool FindInJvmPathList(const DiscoveryContext* context, EntryTest found, char* result) {
  if (!*context->jvmPath) return false;
  char* list = CopyText(context->jvmPath);
  char* cursor = nullptr;
  bool done = false;
  for (char* item = NextToken(list, ";", &cursor); item && !done;
       item = NextToken(list, ";", &cursor)) {
    done = found(context, item, result);
  }
  free(list);
  return done;
}

// A candidate library: readable, and not of the other architecture.
static bool IsUsableLibrary(const DiscoveryContext* context, const char* path) {
  if (!context->probes->isReadableFile(path)) return false;
  if (!IsOtherMachineLibrary(context->probes, path, context->machine)) return true;
  NoteOtherMachine(context->skips, path);
  return false;
}

static bool ReadableBelowHome(const DiscoveryContext* context, const char* entry, char* result) {
  return JoinPath(context->runtimeHome, entry, result, kRuntimePathSize) &&
         IsUsableLibrary(context, result);
}

static bool ReadableAsWritten(const DiscoveryContext* context, const char* entry, char* result) {
  return IsUsableLibrary(context, entry) && CopyWhole(result, kRuntimePathSize, entry);
}

bool TryVendorVersion(const DiscoveryContext* context, const char* keyPath, const char* version,
                      const char* fallback, char* result) {
  result[0] = '\0';
  int32_t candidate = ParseVersionConstraint(version).version;
  if (!VersionMeetsConstraints(candidate, context->jvmVersion)) {
    NoteRefusedVersion(context->skips, version);
    return false;
  }

  // A version name that makes the key path too long names no key this search can
  // open; it is skipped before it touches the runtime home.
  char versionKey[kRegistryKeySize];
  if (!JoinPath(keyPath, version, versionKey, sizeof versionKey)) return false;

  const DiscoveryProbes* probes = context->probes;
  char* home = context->runtimeHome;
  ReadRegistryText(probes, kMachineRoot, versionKey, "JavaHome", home, kRuntimePathSize);
  ReadRegistryText(probes, kMachineRoot, versionKey, "RuntimeLib", result, kRuntimePathSize);
  if (IsUsableLibrary(context, result)) return true;
  if (!home[0]) return false;
  // Each entry of JvmPath joined below the runtime home, in order.
  if (FindInJvmPathList(context, ReadableBelowHome, result)) return true;
  if (fallback && JoinPath(home, fallback, result, kRuntimePathSize) &&
      IsUsableLibrary(context, result)) {
    return true;
  }
  return FindRuntimeLibraryBelow(probes, context->machine, home, result, context->skips);
}

bool SearchVendorKeys(const DiscoveryContext* context, int firstRow, int rowCount,
                      const char* fallback, char* result) {
  const DiscoveryProbes* probes = context->probes;
  for (int row = firstRow; row < firstRow + rowCount; row++) {
    const char* keyPath = kVendorKeys[row];
    char current[kRegistryKeySize];
    if (ReadRegistryText(probes, kMachineRoot, keyPath, "CurrentVersion", current,
                         sizeof current) &&
        TryVendorVersion(context, keyPath, current, fallback, result)) {
      return true;
    }
    void* key = probes->openKey(kMachineRoot, keyPath);
    if (!key) continue;
    for (uint32_t index = 0;; index++) {
      char name[kRegistryKeySize] = "";
      if (!probes->subkeyName(key, index, name, sizeof name)) break;
      if (TryVendorVersion(context, keyPath, name, fallback, result)) {
        probes->closeKey(key);
        return true;
      }
    }
    probes->closeKey(key);
  }
  return false;
}

// The best candidate of the current vendor keys so far.
struct NewestRuntime {
  bool found;
  char version[kRegistryKeySize];
  char home[kRuntimePathSize];
  char library[kRuntimePathSize];
};

static bool FindLibraryOfHome(const DiscoveryContext* context, const char* home, char* result) {
  static const char* const kNames[2] = {kHomeServerLibrary, kHomeClientLibrary};
  for (const char* name : kNames) {
    if (JoinPath(home, name, result, kRuntimePathSize) && IsUsableLibrary(context, result)) {
      return true;
    }
  }
  return FindRuntimeLibraryBelow(context->probes, context->machine, home, result, context->skips);
}

// One version subkey of a current vendor key: taken when it passes JvmVersion, is
// newer than the best so far and has a usable library below its home.
static void TryCurrentVersion(const DiscoveryContext* context, RegistryRoot root,
                              const CurrentVendorKey& row, const char* name,
                              NewestRuntime* newest) {
  const DiscoveryProbes* probes = context->probes;
  char versionKey[kRegistryKeySize];
  if (!JoinPath(row.keyPath, name, versionKey, sizeof versionKey)) return;
  char text[kRegistryKeySize];
  if (!row.versionValue ||
      !ReadRegistryText(probes, root, versionKey, "CurrentVersion", text, sizeof text) ||
      !text[0]) {
    CopyWhole(text, sizeof text, name);
  }
  const char* version = VersionInName(text);
  if (!VersionMeetsConstraints(ParseVersionConstraint(version).version, context->jvmVersion)) {
    NoteRefusedVersion(context->skips, version);
    return;
  }
  if (newest->found && CompareVersions(version, newest->version) <= 0) return;

  char homeKey[kRegistryKeySize];
  if (*row.homeKey ? !JoinPath(versionKey, row.homeKey, homeKey, sizeof homeKey)
                   : !CopyWhole(homeKey, sizeof homeKey, versionKey)) {
    return;
  }
  char home[kRuntimePathSize];
  if (!ReadRegistryText(probes, root, homeKey, row.homeValue, home, sizeof home) || !home[0]) {
    return;
  }
  char library[kRuntimePathSize];
  if (!FindLibraryOfHome(context, home, library)) return;
  newest->found = true;
  CopyWhole(newest->version, sizeof newest->version, version);
  CopyWhole(newest->home, sizeof newest->home, home);
  CopyWhole(newest->library, sizeof newest->library, library);
}

bool SearchCurrentVendorKeys(const DiscoveryContext* context, char* result) {
  result[0] = '\0';
  const DiscoveryProbes* probes = context->probes;
  NewestRuntime newest;
  newest.found = false;
  static const RegistryRoot kRoots[2] = {kMachineRoot, kUserRoot};
  for (RegistryRoot root : kRoots) {
    for (const CurrentVendorKey& row : kCurrentVendorKeys) {
      char current[kRegistryKeySize];
      if (row.currentVersionFirst &&
          ReadRegistryText(probes, root, row.keyPath, "CurrentVersion", current, sizeof current)) {
        TryCurrentVersion(context, root, row, current, &newest);
      }
      void* key = probes->openKey(root, row.keyPath);
      if (!key) continue;
      for (uint32_t index = 0;; index++) {
        char name[kRegistryKeySize] = "";
        if (!probes->subkeyName(key, index, name, sizeof name)) break;
        TryCurrentVersion(context, root, row, name, &newest);
      }
      probes->closeKey(key);
    }
  }
  if (!newest.found) return false;
  CopyWhole(result, kRuntimePathSize, newest.library);
  CopyWhole(context->runtimeHome, kRuntimePathSize, newest.home);
  return true;
}

// The value with every double quote removed, then each suffix appended directly;
// the 64-bit launcher tries the server VM of a current kit first.
static bool SearchJavaHome(const DiscoveryContext* context, char* result) {
  const char* value = context->javaHome;
  if (!value) return false;
  char home[kRuntimePathSize];
  size_t length = 0;
  for (const char* p = value; *p; p++) {
    if (*p == '"') continue;
    if (length + 1 >= sizeof home) return false;
    home[length++] = *p;
  }
  home[length] = '\0';
  static const char* const kSuffixes[4] = {kJreClientPath, kJreServerPath,
                                           kJreClientPath + kBinTail, kJreServerPath + kBinTail};
  static const char* const kWideSuffixes[4] = {kJreServerPath + kBinTail, kJreClientPath,
                                               kJreServerPath, kJreClientPath + kBinTail};
  const char* const* suffixes = context->machine == kMachineAmd64 ? kWideSuffixes : kSuffixes;
  for (int i = 0; i < 4; i++) {
    const char* suffix = suffixes[i];
    if (length + strlen(suffix) >= kRuntimePathSize) continue;
    memcpy(result, home, length);
    memcpy(result + length, suffix, strlen(suffix) + 1);
    if (IsUsableLibrary(context, result)) return true;
  }
  result[0] = '\0';
  return false;
}

static const char kJreBin[] = "jre\\bin";

bool PlainFinalPath(const char* final, char* result, size_t size) {
  if (strncmp(final, "\\\\?\\UNC\\", 8) == 0) {
    return JoinPath("\\\\", final + 8, result, size);
  }
  return CopyWhole(result, size, strncmp(final, "\\\\?\\", 4) == 0 ? final + 4 : final);
}

// The server, then the client library in prefix below folder ("": in folder itself).
static bool FindVmLibrary(const DiscoveryContext* context, const char* folder, const char* prefix,
                          char* result) {
  static const char* const kNames[2] = {kJreServerPath + kVmTail, kJreClientPath + kVmTail};
  char below[kRuntimePathSize];
  if (!JoinPath(folder, prefix, below, sizeof below)) return false;
  for (const char* name : kNames) {
    if (JoinPath(below, name, result, kRuntimePathSize) && IsUsableLibrary(context, result)) {
      return true;
    }
  }
  return false;
}

bool SearchBesideLauncher(const DiscoveryContext* context, char* result) {
  const char* folder = context->launcherFolder;
  bool found = folder && *folder &&
               (FindVmLibrary(context, folder, "runtime\\bin", result) ||
                FindVmLibrary(context, folder, kJreBin, result));
  if (!found) result[0] = '\0';
  return found;
}

// Cuts the last part of path (from its last backslash on); false when there is none.
static bool CutLastPart(char* path) {
  char* last = strrchr(path, '\\');
  if (!last || last == path) return false;
  *last = '\0';
  return true;
}

// One folder of PATH: its java.exe, followed to its target, and the library beside it.
static bool TryPathFolder(const DiscoveryContext* context, const char* entry, char* result) {
  char java[kRuntimePathSize];
  if (!JoinPath(entry, "java.exe", java, sizeof java) || !context->probes->isReadableFile(java)) {
    return false;
  }
  char final[kRuntimePathSize];
  if (context->probes->finalPath && context->probes->finalPath(java, final, sizeof final)) {
    PlainFinalPath(final, java, sizeof java);
  }
  // java.exe in bin: the VM folders beside it, or jre\bin below the kit (Java 8).
  if (!CutLastPart(java)) return false;
  if (FindVmLibrary(context, java, "", result)) return true;
  return CutLastPart(java) && FindVmLibrary(context, java, kJreBin, result);
}

bool SearchPathVariable(const DiscoveryContext* context, char* result) {
  result[0] = '\0';
  if (!context->pathVariable) return false;
  char* list = CopyText(context->pathVariable);
  char* cursor = nullptr;
  bool found = false;
  for (char* item = NextToken(list, ";", &cursor); item && !found;
       item = NextToken(list, ";", &cursor)) {
    // A folder may be written in double quotes, as installers sometimes do.
    char* to = item;
    for (const char* from = item; *from; from++) {
      if (*from != '"') *to++ = *from;
    }
    *to = '\0';
    found = *item && TryPathFolder(context, item, result);
  }
  free(list);
  if (!found) result[0] = '\0';
  return found;
}

static bool RunStrategy(const DiscoveryContext* context, char digit, char* result) {
  switch (digit) {
    case '0':
      return FindInJvmPathList(context, ReadableAsWritten, result);
    case '1':
      return SearchVendorKeys(context, 0, 3, nullptr, result) ||
             SearchVendorKeys(context, 0, 1, kClientLibrary, result) ||
             SearchVendorKeys(context, 0, 1, kServerLibrary, result);
    case '2':
      return SearchVendorKeys(context, 3, 1, kClientLibrary, result) ||
             SearchVendorKeys(context, 5, 1, kJrockitLibrary, result);
    case '3':
      return SearchVendorKeys(context, 3, 1, kServerLibrary, result);
    case '4':
      return SearchVendorKeys(context, 3, 2, kClassicLibrary, result);
    case '5':
      return SearchJavaHome(context, result);
    case '6':
      return SearchCurrentVendorKeys(context, result);
    case '7':
      return SearchBesideLauncher(context, result);
    case '8':
      return SearchPathVariable(context, result);
    default:
      return false;
  }
}

bool SearchRuntimeLibrary(const DiscoveryContext* context, char* result) {
  result[0] = '\0';
  for (const char* digit = context->searchOrder; *digit; digit++) {
    if (RunStrategy(context, *digit, result)) return true;
  }
  return false;
}

bool NotFoundReason(const DiscoverySkips* skips, uint16_t machine, char* reason, size_t size) {
  reason[0] = '\0';
  if (skips->otherMachine[0]) {
    bool wide = machine == kMachineAmd64;
    FormatText(reason, size,
               "A %s Java was found at %s; this launcher needs a %s Java (build with --arch %s).",
               wide ? "32-bit" : "64-bit", skips->otherMachine, wide ? "64-bit" : "32-bit",
               wide ? "x86" : "x64");
  } else if (skips->versions[0]) {
    FormatText(reason, size, "Java versions found that JvmVersion does not accept: %s.",
               skips->versions);
  }
  return reason[0] != '\0';
}
