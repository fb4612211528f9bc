// The names an embedded archive may carry, one rule for the generator, which refuses
// them when it builds, and the launcher, which refuses them before it writes a byte:
// a name Windows would open as a device (NUL, COM1.jar, ...) or change (a trailing
// dot or blank) must never reach CreateFileA. Portable; the texts of the reasons
// live in the generator, so the launcher carries only the rule.
#pragma once

#include <stdint.h>

enum ArchiveNameVerdict {
  kArchiveNamePlain,
  kArchiveNameNoFile,        // empty, "." or ".."
  kArchiveNameTooLong,       // more than 255 characters
  kArchiveNameTrailing,      // ends in a dot or a blank, which Windows drops
  kArchiveNameBadCharacter,  // a control character or one of <>:"/\|?*
  kArchiveNameDevice,        // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9
};

// Judges the length bytes at name (code-page bytes; a zero byte among them is a
// control character). The length is judged last: kArchiveNameTooLong means the name
// passes every other rule.
ArchiveNameVerdict JudgeArchiveName(const char* name, uint32_t length);
// The byte in small letters as Windows compares names of the code page (Windows-1252).
unsigned char FoldNameByte(unsigned char c);
