// Text conversions of the generator: UTF-8 input, UTF-16 string-table entries and
// the Windows-1252 code page into which the launcher converts what it loads. A text
// that would not survive that conversion is refused rather than stored as '?'.
#include "generator/text_codec.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "generator/failure.h"

bool DecodeUtf8(const std::string& text, std::u32string* points) {
  points->clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char lead = p[i];
    char32_t c;
    size_t extra;
    if (lead < 0x80) {
      c = lead, extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      c = lead & 0x1F, extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F, extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07, extra = 3;
    } else {
      return false;
    }
    if (i + extra >= n && extra > 0) return false;
    for (size_t k = 1; k <= extra; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
      return false;
    points->push_back(c);
    i += extra + 1;
  }
  return true;
}

std::string EncodeUtf8(const std::u32string& points) {
  std::string out;
  for (char32_t c : points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string AsciiToUtf16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::u16string CodePointsToUtf16(const std::u32string& points) {
  std::u16string out;
  for (char32_t c : points) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::u32string points;
  for (size_t i = 0; i < text.size(); i++) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    points.push_back(c);
  }
  return EncodeUtf8(points);
}

// Code points of the bytes 0x80-0x9F; 0 marks the five bytes the code page leaves out.
static const char16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool CodePointTo1252(char32_t point, unsigned char* out) {
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) {
    *out = static_cast<unsigned char>(point);
    return true;
  }
  for (int k = 0; k < 32; k++) {
    if (k1252High[k] != 0 && k1252High[k] == point) {
      *out = static_cast<unsigned char>(0x80 + k);
      return true;
    }
  }
  return false;
}

std::string CodePageToUtf8(const std::string& bytes) {
  std::u32string points;
  for (unsigned char c : bytes) {
    bool high = c >= 0x80 && c < 0xA0 && k1252High[c - 0x80] != 0;
    points.push_back(high ? k1252High[c - 0x80] : c);
  }
  return EncodeUtf8(points);
}

static bool CheckedPoints(const std::string& text, const std::string& what,
                          std::u32string* points) {
  if (!DecodeUtf8(text, points)) return Fail("%s: the text is not valid UTF-8", what.c_str());
  for (char32_t c : *points) {
    unsigned char byte;
    if (c == 0) return Fail("%s: the text holds a zero character", what.c_str());
    if (!CodePointTo1252(c, &byte))
      return Fail("%s: character U+%04X is not in the launcher's code page (Windows-1252)",
                  what.c_str(), static_cast<unsigned>(c));
  }
  return true;
}

bool StorableText(const std::string& text, const std::string& what, std::u16string* out) {
  std::u32string points;
  if (!CheckedPoints(text, what, &points)) return false;
  *out = CodePointsToUtf16(points);
  if (out->size() > 0xFFFF)
    return Fail("%s: %zu characters do not fit a string-table entry (at most 65535)", what.c_str(),
                out->size());
  return true;
}

bool CodePageText(const std::string& text, const std::string& what, std::string* out) {
  std::u32string points;
  if (!CheckedPoints(text, what, &points)) return false;
  out->clear();
  for (char32_t c : points) {
    unsigned char byte = 0;
    CodePointTo1252(c, &byte);
    *out += static_cast<char>(byte);
  }
  return true;
}

// Bytes that are no part of a valid UTF-8 sequence (a file name from a foreign
// system) are written as the code point of their value, so the output stays JSON.
std::string JsonQuote(const std::string& utf8) {
  std::string out = "\"";
  for (size_t k = 0; k < utf8.size(); k++) {
    unsigned char c = static_cast<unsigned char>(utf8[k]);
    if (c >= 0x80) {
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      std::u32string point;
      if (length > 1 && DecodeUtf8(utf8.substr(k, length), &point) && point.size() == 1) {
        out.append(utf8, k, length);
        k += length - 1;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x80) {
          char escaped[8];
          snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

bool EqualIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t k = 0; k < a.size(); k++)
    if (tolower(static_cast<unsigned char>(a[k])) != tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t above = row[j];
      bool same = tolower(static_cast<unsigned char>(a[i - 1])) ==
                  tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min(std::min(row[j] + 1, row[j - 1] + 1), diagonal + (same ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.size()];
}
