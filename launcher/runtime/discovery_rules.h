// The rules of runtime discovery as pure text work: path joins and copies into
// fixed buffers, the JvmPath list, the vendor key rows and their fallback names,
// the version filter, JAVA_HOME, the folder walk, the keys current vendors write
// (newest passing version wins), a runtime in the launcher's folder, a java.exe on
// PATH and the machine type of a candidate library.
// Portable (no Windows headers): files, folder listings and the registry are
// reached through DiscoveryProbes, which discovery.cpp fills with the system's
// calls and a test with a fake.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Path buffers of discovery: the platform's path limit, terminator included.
enum { kRuntimePathSize = 260 };
// Key paths, subkey names and "CurrentVersion", terminator included.
enum { kRegistryKeySize = 256 };

// Value types as the registry reports them; only these two hold text.
enum { kRegistryText = 1, kRegistryExpandText = 2 };

// The registry roots a search reads; each in the registry view of the launcher's
// own architecture.
enum RegistryRoot { kMachineRoot, kUserRoot };

// PE machine types of the two launchers.
enum { kMachineI386 = 0x14c, kMachineAmd64 = 0x8664 };
// Bytes read from the start of a candidate library to find its machine type; the
// PE headers of every linker's output start well inside them.
enum { kHeaderReadSize = 4096 };

// One entry of a folder listing.
struct ListingEntry {
  char name[kRuntimePathSize];
  bool folder;
};

struct DiscoveryProbes {
  // True when the file opens for reading; it is closed again at once.
  bool (*isReadableFile)(const char* path);
  // A listing of a pattern such as "C:\java\*.*" with its first entry in *entry;
  // none when the folder cannot be listed.
  void* (*openListing)(const char* pattern, ListingEntry* entry);
  // The next entry in listing order; false at the end.
  bool (*nextEntry)(void* listing, ListingEntry* entry);
  void (*closeListing)(void* listing);
  // A value of a key below the root: the key is opened, queried into buffer and
  // closed again. *length holds the buffer's size going in and the bytes stored
  // coming out; false when the key does not open or the query fails.
  bool (*queryValue)(RegistryRoot root, const char* keyPath, const char* name, char* buffer,
                     uint32_t* length, uint32_t* type);
  // A key below the root opened for enumeration; none when it does not open.
  void* (*openKey)(RegistryRoot root, const char* keyPath);
  // The name of subkey index into a buffer of size bytes; false past the last one.
  bool (*subkeyName)(void* key, uint32_t index, char* name, uint32_t size);
  void (*closeKey)(void* key);
  // Up to size bytes from the start of the file; the count read, 0 when it does
  // not open. The file is closed again at once.
  uint32_t (*readFileStart)(const char* path, void* buffer, uint32_t size);
  // The path of an existing file with every symbolic link on the way followed, as
  // the system names it ("\\?\C:\..." or "\\?\UNC\..."); false when it cannot
  // tell (the file is then taken as written). None: never asked.
  bool (*finalPath)(const char* path, char* result, uint32_t size);
};

// What a search passed over, so that a report of no runtime can say why: the first
// library of the other machine type, and the registered versions JvmVersion refused
// (", "-separated, each once; one that would not fit is left out).
enum { kSkippedVersionsSize = 160 };
struct DiscoverySkips {
  char otherMachine[kRuntimePathSize];
  char versions[kSkippedVersionsSize];
};

// What one search reads and where it leaves the runtime home.
struct DiscoveryContext {
  const DiscoveryProbes* probes;
  const char* searchOrder;     // JvmSearchOrder: the strategy digits, in order
  const char* jvmPath;         // JvmPath: strategy 0's list, also joined below registry homes
  const char* jvmVersion;      // JvmVersion: ';'-separated constraints on registry candidates
  const char* javaHome;        // the JAVA_HOME variable; none when it is not set
  char* runtimeHome;           // kRuntimePathSize bytes: JavaHome of the last passing candidate
  uint16_t machine;            // the launcher's PE machine type; 0: libraries are not checked
  const char* launcherFolder;  // the launcher's folder, below which digit 7 looks; none: no look
  const char* pathVariable;    // the PATH variable, whose folders digit 8 reads; none: not set
  DiscoverySkips* skips;       // filled as the search passes candidates over; none: not kept
};

// Result buffers hold kRuntimePathSize bytes. A text that would not fit its buffer
// is never cut short into a different path: the buffer is left empty and the
// candidate counts as not found.

// Copies text when it fits the buffer whole; otherwise leaves the buffer empty.
bool CopyWhole(char* buffer, size_t size, const char* text);
// first, a backslash unless first already ends in one, second; false when too long.
bool JoinPath(const char* first, const char* second, char* result, size_t size);
// A string value: REG_EXPAND_SZ is taken unexpanded; any other type, and a value
// longer than the buffer, count as absent.
bool ReadRegistryText(const DiscoveryProbes* probes, RegistryRoot root, const char* keyPath,
                      const char* name, char* buffer, uint32_t size);
// True only when the file's PE headers, read within its first kHeaderReadSize
// bytes, name a machine type other than machine. A file that cannot be read or is
// no PE image is left for the loader to refuse, with its own reason.
bool IsOtherMachineLibrary(const DiscoveryProbes* probes, const char* path, uint16_t machine);
// The first file named jvm.dll (any case) in the folder tree, depth first in
// listing order; one of another machine type (machine 0: none) is passed over.
bool FindRuntimeLibraryBelow(const DiscoveryProbes* probes, uint16_t machine, const char* folder,
                             char* result, DiscoverySkips* skips = nullptr);
// One version subkey of a vendor key: version test, then the file tests.
bool TryVendorVersion(const DiscoveryContext* context, const char* keyPath, const char* version,
                      const char* fallback, char* result);
// Vendor key rows firstRow .. firstRow + rowCount - 1; fallback may be none.
bool SearchVendorKeys(const DiscoveryContext* context, int firstRow, int rowCount,
                      const char* fallback, char* result);
// The keys current vendors write, below the machine root and then the user root:
// every version that passes JvmVersion and has a library is a candidate, and the
// newest wins (ties: the first found). The winner's home becomes the runtime home.
bool SearchCurrentVendorKeys(const DiscoveryContext* context, char* result);
// A system's final path as a plain one: "\\?\C:\x" gives "C:\x" and
// "\\?\UNC\server\share" gives "\\server\share"; any other text stays.
bool PlainFinalPath(const char* final, char* result, size_t size);
// A runtime in the launcher's folder: runtime\bin\server, runtime\bin\client, then
// jre\bin\server and jre\bin\client, each jvm.dll.
bool SearchBesideLauncher(const DiscoveryContext* context, char* result);
// The folders of PATH in order: the first that holds a java.exe (followed through
// symbolic links to its target) with a usable library beside it, in server\ or
// client\ of its folder or in jre\bin\server or jre\bin\client one folder up.
bool SearchPathVariable(const DiscoveryContext* context, char* result);
// Every strategy of the search order in turn; true with the first library found.
bool SearchRuntimeLibrary(const DiscoveryContext* context, char* result);
// The one line that says why no runtime was found, from what the search passed over
// (a library of the other machine type first, else the refused versions), for the
// launcher of machine type machine; false, with reason empty, when nothing was
// passed over. reason holds size bytes.
bool NotFoundReason(const DiscoverySkips* skips, uint16_t machine, char* reason, size_t size);
