// The archive-name rule (see archive_names.h). A device name is one whose stem, the
// part before the first dot with trailing blanks dropped, is a device in any case:
// Windows opens "nul.tar.gz" and "CON  .jar" as the device wherever they stand.
#include "base/archive_names.h"

#include <string.h>

unsigned char FoldNameByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x8A || c == 0x8C || c == 0x8E) return c + 16;  // S, OE and Z with caron
  if (c == 0x9F) return 0xFF;                              // Y with diaeresis
  return c;
}

// The stem equals word (small letters), compared folded.
static bool StemIs(const char* stem, uint32_t length, const char* word) {
  if (strlen(word) != length) return false;
  for (uint32_t k = 0; k < length; k++)
    if (FoldNameByte(static_cast<unsigned char>(stem[k])) != static_cast<unsigned char>(word[k]))
      return false;
  return true;
}

// The COM and LPT names take every digit, the superscript ones of the code page too.
static bool IsDeviceStem(const char* stem, uint32_t length) {
  static const char kDevices[] = "con\0prn\0aux\0nul\0conin$\0conout$";
  for (size_t at = 0; at + 1 < sizeof kDevices; at += strlen(kDevices + at) + 1)
    if (StemIs(stem, length, kDevices + at)) return true;
  if (length != 4 || (!StemIs(stem, 3, "com") && !StemIs(stem, 3, "lpt"))) return false;
  unsigned char digit = static_cast<unsigned char>(stem[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

ArchiveNameVerdict JudgeArchiveName(const char* name, uint32_t length) {
  if (length == 0 || (length <= 2 && name[0] == '.' && name[length - 1] == '.'))
    return kArchiveNameNoFile;
  if (name[length - 1] == '.' || name[length - 1] == ' ') return kArchiveNameTrailing;
  for (uint32_t k = 0; k < length; k++) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    if (c < 0x20) return kArchiveNameBadCharacter;
    for (const char* bad = "<>:\"/\\|?*"; *bad; bad++)
      if (c == static_cast<unsigned char>(*bad)) return kArchiveNameBadCharacter;
  }
  uint32_t stem = 0;
  while (stem < length && name[stem] != '.') stem++;
  while (stem > 0 && name[stem - 1] == ' ') stem--;
  if (IsDeviceStem(name, stem)) return kArchiveNameDevice;
  // Last, so that a long name is judged by every other rule first: the launcher leaves
  // the length to the open, never a separator. One code-page byte is one UTF-16 unit
  // of the name the launcher creates.
  return length > 255 ? kArchiveNameTooLong : kArchiveNamePlain;
}
