// Archive names as Windows stores them: the letter pairs of the whole Windows-1252
// code page fold together, every reserved device name is refused with or without an
// extension, and the length counts the characters of the name the launcher creates.
// Also the SOURCE_DATE_EPOCH value and the archive times taken from it, and main
// class names.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "generator/contents.h"

namespace {

struct FoldCase {
  const char* name;
  std::string a, b;  // code-page bytes
  bool same;         // Windows stores both as one file
};

// Names quoted in failures: the code-page bytes as hex where they are not ASCII.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    char part[8];
    snprintf(part, sizeof part, c < 0x80 ? "%c" : "\\x%02X", c);
    shown += part;
  }
  return shown;
}

}  // namespace

TEST(FoldArchiveName, EveryLetterPairOfTheCodePageFoldsTogether) {
  static const FoldCase kCases[] = {
      {"ASCII", "APP.jar", "app.JAR", true},
      {"Latin-1 A grave", "\xC0.jar", "\xE0.jar", true},
      {"Latin-1 thorn", "\xDE.jar", "\xFE.jar", true},
      {"S caron", "\x8A.jar", "\x9A.jar", true},
      {"OE ligature", "\x8C.jar", "\x9C.jar", true},
      {"Z caron", "\x8E.jar", "\x9E.jar", true},
      {"Y diaeresis", "\x9F.jar", "\xFF.jar", true},
      {"multiplication and division signs are no pair", "\xD7.jar", "\xF7.jar", false},
      {"sharp s has no upper case here", "\xDF.jar", "ss.jar", false},
      {"micro sign stays", "\xB5.jar", "\xB5.jar", true},
      {"S caron is not S", "\x8A.jar", "S.jar", false},
      {"Y diaeresis is not y", "\x9F.jar", "y.jar", false},
      {"superscript one is not 1", "a\xB9.jar", "a1.jar", false},
  };
  for (const FoldCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string a = FoldArchiveName(c.a), b = FoldArchiveName(c.b);
    EXPECT_EQ(a == b, c.same) << Shown(c.a) << " folds to " << Shown(a) << ", " << Shown(c.b)
                              << " to " << Shown(b);
  }
}

TEST(FoldArchiveName, FoldsOnlyUpperCaseLettersAndKeepsTheLength) {
  // Every byte folds to itself or to its lower case: folding twice changes nothing,
  // and no lower-case letter moves.
  for (int byte = 1; byte < 256; byte++) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    std::string one(1, static_cast<char>(byte));
    std::string folded = FoldArchiveName(one);
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(FoldArchiveName(folded), folded) << Shown(one) << " -> " << Shown(folded);
    bool lower = (byte >= 'a' && byte <= 'z') || (byte >= 0xDF && byte != 0xF7) || byte == 0x9A ||
                 byte == 0x9C || byte == 0x9E;
    if (lower) {
      EXPECT_EQ(folded, one) << Shown(one);
    }
  }
}

struct NameCase {
  const char* name;
  std::string bytes;    // code-page bytes
  const char* problem;  // a part of the reason, or nullptr for a plain name
};

TEST(ArchiveNameProblem, DeviceNamesLengthAndCharactersAsWindowsHasThem) {
  static const NameCase kCases[] = {
      {"plain", "app.jar", nullptr},
      {"console", "CON", "device name"},
      {"console with an extension", "con.jar", "device name"},
      {"console with two extensions", "Con.tar.gz", "device name"},
      {"console with blanks before the dot", "CON  .jar", "device name"},
      {"printer", "prn.jar", "device name"},
      {"auxiliary", "AUX", "device name"},
      {"null device", "nul.txt", "device name"},
      {"console input", "CONIN$", "device name"},
      {"console input with an extension", "conin$.jar", "device name"},
      {"console output", "CONOUT$.jar", "device name"},
      {"COM0", "COM0.jar", "device name"},
      {"COM9", "com9", "device name"},
      {"COM superscript one", "COM\xB9.jar", "device name"},
      {"COM superscript two", "com\xB2", "device name"},
      {"COM superscript three", "COM\xB3.txt", "device name"},
      {"LPT0", "lpt0.jar", "device name"},
      {"LPT5", "LPT5", "device name"},
      {"LPT superscript one", "LPT\xB9.jar", "device name"},
      {"LPT superscript three", "lpt\xB3", "device name"},
      {"COM10 is a file", "COM10.jar", nullptr},
      {"COM with the ordinal indicator is a file", "COM\xBA.jar", nullptr},
      {"COM alone is a file", "com.jar", nullptr},
      {"a device name inside a name", "icon.jar", nullptr},
      {"a device name after the first dot", "app.con", nullptr},
      {"CONIN without the dollar", "conin.jar", nullptr},
      {"255 characters", std::string(251, 'a') + ".jar", nullptr},
      {"256 characters", std::string(252, 'a') + ".jar", "longer than 255"},
      {"255 characters beyond ASCII (510 bytes in UTF-8)", std::string(251, '\xE9') + ".jar",
       nullptr},
      {"256 characters beyond ASCII", std::string(252, '\xE9') + ".jar", "longer than 255"},
      {"trailing dot", "app.jar.", "trailing dot"},
      {"trailing blank", "app.jar ", "trailing dot or blank"},
      {"no name", "", "names no file"},
      {"dot dot", "..", "names no file"},
      {"a control character", "a\x01.jar", "cannot hold"},
      {"a colon", "a:b.jar", "cannot hold"},
      {"a backslash", "a\\b.jar", "cannot hold"},
  };
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Shown(c.bytes));
    const char* problem = ArchiveNameProblem(c.bytes);
    if (!c.problem) {
      EXPECT_EQ(problem, nullptr) << "refused: " << problem;
    } else {
      ASSERT_NE(problem, nullptr) << "accepted, expected: " << c.problem;
      EXPECT_NE(std::string(problem).find(c.problem), std::string::npos)
          << "reason: " << problem << ", expected: " << c.problem;
    }
  }
}

struct DateCase {
  const char* text;
  bool valid;
  int64_t seconds;
};

TEST(ParseSourceDate, WholeSecondsAsDateShowsThemAndNothingElse) {
  static const DateCase kCases[] = {
      {"0", true, 0},
      {"1700000000", true, 1700000000},
      {"0001700000000", true, 1700000000},
      {"253402300799", true, 253402300799LL},
      {"253402300800", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {" 1700000000", false, 0},
      {"1700000000 ", false, 0},
      {"1700000000\n", false, 0},
      {"+1700000000", false, 0},
      {"-1", false, 0},
      {"1.5", false, 0},
      {"1e9", false, 0},
      {"0x10", false, 0},
      {"yesterday", false, 0},
  };
  for (const DateCase& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    int64_t seconds = -7;
    bool valid = ParseSourceDate(c.text, &seconds);
    EXPECT_EQ(valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
}

TEST(SourceDateFileTime, TheSecondOfTheDateAndAFractionOfTheBytes) {
  const uint64_t k1970 = 116444736000000000ull;  // FILETIME of 1970-01-01
  static const char* const kDigests[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "e3b0c44298fc1d149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
  };
  for (int64_t seconds : {int64_t{0}, int64_t{1700000000}, int64_t{253402300799LL}}) {
    uint64_t previous = 0;
    for (const char* digest : kDigests) {
      SCOPED_TRACE(std::to_string(seconds) + " with " + digest);
      uint64_t time = SourceDateFileTime(seconds, digest);
      EXPECT_EQ(time / 10000000ull, (k1970 / 10000000ull) + static_cast<uint64_t>(seconds));
      EXPECT_EQ(SourceDateFileTime(seconds, digest), time) << "the same bytes, the same time";
      EXPECT_NE(time, previous) << "other bytes, another time";
      previous = time;
    }
  }
}

TEST(MainClassProblem, JavaBinaryNamesInDottedFormAndNothingElse) {
  static const struct {
    const char* name;
    std::string text;    // code-page bytes
    const char* reason;  // nullptr: a class name
  } kCases[] = {
      {"one class", "Main", nullptr},
      {"a package", "com.example.Main", nullptr},
      {"nested class and underscores", "com.example.Outer$Inner_2", nullptr},
      {"dollar and underscore first", "$a._b", nullptr},
      {"digits after the first", "a1.b22.C333", nullptr},
      {"Latin letters of the code page", "caf\xE9.\xC0\xFF\x8A.\xAA\xB5\xBA", nullptr},
      {"euro sign, a currency sign as Java allows", "\x80.Main", nullptr},
      {"slashes", "com/example/Main", "it holds a slash"},
      {"backslash", "com\\example", "it holds a slash"},
      {"trailing blank", "com.example.Main ", "it holds a blank"},
      {"blank inside", "com example", "it holds a blank"},
      {"no-break space",
       "com\xA0"
       "example",
       "it holds a blank"},
      {"two dots", "..", "an empty name between its dots"},
      {"leading dot", ".Main", "an empty name between its dots"},
      {"trailing dot", "a.a.a.", "an empty name between its dots"},
      {"dots in a row", "a..b", "an empty name between its dots"},
      {"control character",
       "a.\x01"
       "b",
       "a control character"},
      {"tab", "a\tb", "a control character"},
      {"delete", "a\x7F", "a control character"},
      {"digit first", "com.1st.Main", "begins with a digit"},
      {"hyphen", "com.my-app.Main", "Java names cannot hold"},
      {"semicolon", "a;b", "Java names cannot hold"},
      {"array bracket", "[La", "Java names cannot hold"},
      {"multiplication sign among the letters",
       "a\xD7"
       "b",
       "Java names cannot hold"},
      {"guillemet",
       "\xAB"
       "a",
       "Java names cannot hold"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Shown(c.text));
    const char* reason = MainClassProblem(c.text);
    if (!c.reason) {
      EXPECT_EQ(reason, nullptr) << "refused: " << reason;
      continue;
    }
    ASSERT_NE(reason, nullptr) << "taken, expected: " << c.reason;
    EXPECT_NE(std::string(reason).find(c.reason), std::string::npos)
        << "got: " << reason << ", expected: " << c.reason;
  }
}
