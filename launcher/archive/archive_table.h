// The rules of the archive layer that need no system: reading the archive table
// from the bytes of its resource, the names an entry may carry, the class-path
// text, and the folder-listing rules of class-path assembly. Portable; built
// natively for the sanitizer tests as well as into the launcher.
#pragma once

#include <stdint.h>

// One entry of the archive table; name and data point into the table's bytes.
struct ArchiveEntry {
  const char* name;
  uint32_t timeLow;
  uint32_t timeHigh;
  uint32_t size;
  const uint8_t* data;
};

// The whole table checked before anything is written, so that a damaged table
// never leaves a partial extraction behind.
enum ArchiveTableCheck {
  kArchiveTableSound,
  kArchiveTableDamaged,     // count, name or size run past the resource, or bytes left over
  kArchiveTableUnsafeName,  // an entry name that is not a plain file name
};

// Number of entries the table claims (0 when it is too short to hold a count).
uint32_t ArchiveTableCount(const uint8_t* table, uint32_t size);
// Checks every entry against the resource's size; for an unsafe name, *badEntry
// points at that name. Reads nothing outside the size bytes.
ArchiveTableCheck CheckArchiveTable(const uint8_t* table, uint32_t size, const char** badEntry);
// Reads the entry at *position (4 for the first) and moves past its data; false
// when the entry does not lie wholly inside the table.
bool ReadArchiveEntry(const uint8_t* table, uint32_t size, uint32_t* position, ArchiveEntry* entry);
// A plain file name that Windows creates as it is written (base/archive_names.h): no
// separator, ':' or other character a name cannot hold, no device, no trailing dot
// or blank. Its length is left to the open.
bool IsPlainArchiveName(const char* name);

// The class-path text: classPath, ";" unless it already ends in one (also when it
// is empty), then the extracted paths (each followed by ';', the last ';' dropped).
// With no extracted path, classPath unchanged. Heap text.
char* JoinClassPathText(const char* classPath, const char* extracted);

// Class-path assembly: the listing pattern of a folder entry ("*.*" for ".",
// else the entry without one trailing '\' or '/', then "\*.*"); heap text.
char* FolderListingPattern(const char* folder);
// The last four characters are ".jar" or ".zip", in any case.
bool HasArchiveExtension(const char* name);

// The owner of a path in the extraction folder, as far as trust goes.
enum PathOwner {
  kOwnerUnknown,  // the owner could not be read
  kOwnerCurrentUser,
  kOwnerAdministrators,
  kOwnerSystem,
  kOwnerOther,
};
// A folder or archive in a folder shared with every user may be used only when it
// belongs to this account, the Administrators group or the system account.
bool IsTrustedOwner(PathOwner owner);
// An existing folder or archive there is also used only when it is what its name
// says: no reparse point (a junction or a link leads elsewhere), and one name (through
// a second one, a hard link, the launcher would write or load a file planted
// elsewhere). attributes as Windows gives them; links 1 for a folder.
bool IsUsableSharedItem(uint32_t attributes, uint32_t links);
