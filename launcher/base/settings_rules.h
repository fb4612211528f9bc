// The pure rules behind settings and messages: how a stored text reads as a
// boolean or a number, the message escape rule, the main class descrambling, and
// the names cut from the launcher's own path. Portable; the generator uses them too.
#pragma once

#include <stdint.h>

// True unless the text begins with '0' (so the empty text is true).
bool SettingTextIsTrue(const char* text);
// The decimal value as atoi reads it: leading blanks, a sign, digits; none gives 0.
// A value beyond the int range is held at INT_MAX or INT_MIN (atoi's own result is
// undefined there), so that it stays outside the values any setting gives a meaning.
int SettingTextNumber(const char* text);

// Message escape rule: backslash-n is a line feed, a backslash before any other
// character stays with it, a trailing backslash is dropped. Returns a new heap text.
char* ApplyMessageEscapes(const char* text);
// True when every conversion of the message text is "%s" or "%%" and it has no
// more "%s" than the built-in text: formatting it then reads no argument that the
// caller did not pass.
bool MessageConversionsFit(const char* text, const char* builtIn);

// Descrambles a stored MainClass text (hex digits) into a 256-byte result buffer
// that each call overwrites; the caller copies the result.
const char* DescrambleSetting(const char* stored);
// The generator's side: the stored form of a name of at most 255 characters,
// written into out (at least 2 * length + 1 bytes).
void ScrambleSetting(const char* name, char* out);

// The command line after the program name, as the start-up code hands it over:
// the name ends at the first character <= 32 outside double quotes; every
// following character from 1 to 32 is skipped. Bytes above 127 are ordinary.
const char* SkipProgramName(const char* commandLine);

// The launcher name from a module path: after the last backslash, without the
// last extension ("C:\a\tool.beta.exe" gives "tool.beta"). Writes into out, cut
// to outSize - 1 characters; with an outSize of 0 nothing is written.
void LauncherNameFromPath(const char* modulePath, char* out, uint32_t outSize);
