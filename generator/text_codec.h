// Text conversions of the generator. Input texts are UTF-8; launchers keep UTF-16 in
// their string table and convert it to the system code page when they load it. The
// generator checks representability against Windows-1252, the Western code page the
// launchers are built for, and refuses a text rather than let it turn into '?'.
#pragma once

#include <stddef.h>

#include <string>

// False for anything that is not UTF-8: overlong forms, surrogates, above U+10FFFF.
bool DecodeUtf8(const std::string& text, std::u32string* points);
std::string EncodeUtf8(const std::u32string& points);
std::u16string CodePointsToUtf16(const std::u32string& points);
// An ASCII text (names, digits, keys) as UTF-16, one unit a byte.
std::u16string AsciiToUtf16(const std::string& ascii);
// Unpaired surrogates (possible in a foreign stub) come out as U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// Windows-1252 byte of a code point; false when the code page has none.
bool CodePointTo1252(char32_t point, unsigned char* out);
// Code-page bytes as UTF-8; the five bytes the code page leaves out stand for the
// code points of the same value.
std::string CodePageToUtf8(const std::string& bytes);

// A stored text for the string table: valid UTF-8, every character in the code
// page, at most 65535 UTF-16 units. what names the value in the error.
bool StorableText(const std::string& text, const std::string& what, std::u16string* out);
// The same text as the launcher sees it, in code-page bytes (for names and MainClass).
bool CodePageText(const std::string& text, const std::string& what, std::string* out);

std::string JsonQuote(const std::string& utf8);
size_t EditDistance(const std::string& a, const std::string& b);  // case-insensitive
// The same ASCII text but for the case of its letters, as Windows compares the names
// in an INI file.
bool EqualIgnoringCase(const std::string& a, const char* b);
