// The archive table read from its resource bytes, entry names, the class-path text
// and the listing rules (see archive_table.h). Every read is bounded by the
// resource's size: the table is data the launcher did not check when it was built.
#include "archive/archive_table.h"

#include <string.h>

#include "base/archive_names.h"
#include "base/text.h"

static uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t ArchiveTableCount(const uint8_t* table, uint32_t size) {
  return size >= 4 ? Read32(table) : 0;
}

bool ReadArchiveEntry(const uint8_t* table, uint32_t size, uint32_t* position,
                      ArchiveEntry* entry) {
  uint32_t at = *position;
  if (at >= size) return false;
  const void* terminator = memchr(table + at, '\0', size - at);
  if (!terminator) return false;
  uint32_t nameEnd = static_cast<uint32_t>(static_cast<const uint8_t*>(terminator) - table) + 1;
  if (size - nameEnd < 12) return false;
  entry->name = reinterpret_cast<const char*>(table + at);
  entry->timeLow = Read32(table + nameEnd);
  entry->timeHigh = Read32(table + nameEnd + 4);
  entry->size = Read32(table + nameEnd + 8);
  uint32_t dataStart = nameEnd + 12;
  if (entry->size > size - dataStart) return false;
  entry->data = table + dataStart;
  *position = dataStart + entry->size;
  return true;
}

// A name too long for a file is left to the open, which fails with the system's
// reason; every other name the generator refuses is refused here before any open.
bool IsPlainArchiveName(const char* name) {
  ArchiveNameVerdict verdict = JudgeArchiveName(name, static_cast<uint32_t>(strlen(name)));
  return verdict == kArchiveNamePlain || verdict == kArchiveNameTooLong;
}

ArchiveTableCheck CheckArchiveTable(const uint8_t* table, uint32_t size, const char** badEntry) {
  *badEntry = nullptr;
  if (size < 4) return kArchiveTableDamaged;
  uint32_t count = Read32(table);
  uint32_t position = 4;
  ArchiveTableCheck result = kArchiveTableSound;
  for (uint32_t i = 0; i < count; i++) {
    ArchiveEntry entry;
    if (!ReadArchiveEntry(table, size, &position, &entry)) {
      *badEntry = nullptr;
      return kArchiveTableDamaged;
    }
    if (result == kArchiveTableSound && !IsPlainArchiveName(entry.name)) {
      result = kArchiveTableUnsafeName;
      *badEntry = entry.name;
    }
  }
  // Bytes after the last entry (a zero count in a larger resource among them) mean
  // the count does not describe the resource.
  if (position != size) {
    *badEntry = nullptr;
    return kArchiveTableDamaged;
  }
  return result;
}

char* JoinClassPathText(const char* classPath, const char* extracted) {
  size_t extractedLength = strlen(extracted);
  if (extractedLength && extracted[extractedLength - 1] == ';') extractedLength--;
  if (extractedLength == 0) return CopyText(classPath);
  GrowableText text = {nullptr, 0, 0};
  AppendText(&text, classPath);
  size_t classPathLength = strlen(classPath);
  if (classPathLength == 0 || classPath[classPathLength - 1] != ';') AppendText(&text, ";");
  AppendTextPart(&text, extracted, static_cast<uint32_t>(extractedLength));
  return TakeText(&text);
}

char* FolderListingPattern(const char* folder) {
  if (strcmp(folder, ".") == 0) return CopyText("*.*");
  size_t length = strlen(folder);
  if (length && (folder[length - 1] == '\\' || folder[length - 1] == '/')) length--;
  GrowableText text = {nullptr, 0, 0};
  AppendTextPart(&text, folder, static_cast<uint32_t>(length));
  AppendText(&text, "\\*.*");
  return TakeText(&text);
}

bool HasArchiveExtension(const char* name) {
  size_t length = strlen(name);
  if (length < 4) return false;
  const char* tail = name + length - 4;
  char lower[5];
  for (int i = 0; i < 4; i++) {
    char c = tail[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  lower[4] = '\0';
  return strcmp(lower, ".jar") == 0 || strcmp(lower, ".zip") == 0;
}

bool IsTrustedOwner(PathOwner owner) {
  return owner == kOwnerCurrentUser || owner == kOwnerAdministrators || owner == kOwnerSystem;
}

bool IsUsableSharedItem(uint32_t attributes, uint32_t links) {
  const uint32_t kReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
  return !(attributes & kReparsePoint) && links == 1;
}
