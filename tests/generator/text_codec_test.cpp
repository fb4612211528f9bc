// The generator's code-page conversions in both directions: every Windows-1252 byte
// read back as UTF-8 (archive names in `corvane inspect`) turns into the code point
// that the generator's own check maps to the same byte again.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "generator/text_codec.h"

TEST(CodePageToUtf8, EveryByteReadsBackAsTheCodePointThatStoresIt) {
  // The five bytes that Windows-1252 leaves out stand for the code points of their value.
  static const unsigned char kUndefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (int byte = 1; byte < 256; byte++) {
    char name[16];
    snprintf(name, sizeof name, "byte 0x%02X", byte);
    SCOPED_TRACE(name);
    std::u32string points;
    ASSERT_TRUE(DecodeUtf8(CodePageToUtf8(std::string(1, static_cast<char>(byte))), &points));
    ASSERT_EQ(points.size(), 1u);
    bool undefined = false;
    for (unsigned char u : kUndefined) undefined = undefined || u == byte;
    unsigned char back = 0;
    if (undefined) {
      EXPECT_EQ(points[0], static_cast<char32_t>(byte));
      EXPECT_FALSE(CodePointTo1252(points[0], &back)) << "U+" << std::hex << points[0];
    } else {
      EXPECT_TRUE(CodePointTo1252(points[0], &back)) << "U+" << std::hex << points[0];
      EXPECT_EQ(back, byte) << "U+" << std::hex << points[0];
    }
  }
  EXPECT_EQ(CodePageToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

TEST(JsonQuote, AlwaysValidJsonWhateverTheBytes) {
  static const QuoteCase kCases[] = {
      {"plain", "app.jar", "\"app.jar\""},
      {"escapes", "a\"b\\c\n\x01", "\"a\\\"b\\\\c\\n\\u0001\""},
      {"valid UTF-8 kept", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a Latin-1 byte", "Caf\xE9.jar", "\"Caf\\u00e9.jar\""},
      {"a lone continuation byte", "\x80", "\"\\u0080\""},
      {"a cut-off sequence", "\xE2\x82", "\"\\u00e2\\u0082\""},
      {"an overlong form", "\xC0\xAF", "\"\\u00c0\\u00af\""},
  };
  for (const QuoteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonQuote(c.text), c.quoted);
  }
}

struct CaseCase {
  const char* name;
  std::string given;
  const char* known;
  bool equal;
};

// INI names and boolean words are compared this way: only ASCII letters fold.
TEST(EqualIgnoringCase, FoldsAsciiLettersOnly) {
  static const CaseCase kCases[] = {
      {"same text", "Output", "Output", true},
      {"lower case", "output", "Output", true},
      {"upper case", "ARCHITECTURE", "Architecture", true},
      {"mixed case", "tRuE", "true", true},
      {"shorter", "Outpu", "Output", false},
      {"longer", "Outputs", "Output", false},
      {"empty against a name", "", "Icon", false},
      {"both empty", "", "", true},
      {"another letter", "Icom", "Icon", false},
      {"a Windows-1252 letter is not folded", "\xC9", "\xE9", false},
      {"digits and signs as they are", "Key_1", "key_1", true},
  };
  for (const CaseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualIgnoringCase(c.given, c.known), c.equal)
        << "\"" << c.given << "\" against \"" << c.known << "\"";
  }
}
