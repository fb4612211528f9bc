// Rules of the settings and message tables: booleans, numbers, the message escape
// rule, main class scrambling, the start-up command-line cut, the launcher name and
// the settings' descriptions.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/settings_rules.h"
#include "resources/tables.h"

namespace {

TEST(SettingRules, BooleansAndNumbers) {
  static const struct {
    const char* text;
    bool flag;
    int number;
  } kCases[] = {
      {"", true, 0},  {"0", false, 0},   {"00", false, 0},    {"0abc", false, 0}, {"1", true, 1},
      {"2", true, 2}, {"yes", true, 0},  {" 42", true, 42},   {"-1", true, -1},   {"+7x", true, 7},
      {"7", true, 7}, {"  -0", true, 0}, {"12abc", true, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    EXPECT_EQ(SettingTextIsTrue(c.text), c.flag);
    EXPECT_EQ(SettingTextNumber(c.text), c.number);
  }
}

// atoi's result beyond the int range is the C library's own (glibc wraps
// "4294967296" to 0, which would pick the realtime priority class or extract into
// the launcher folder); such a number is held at the end of the range instead.
TEST(SettingRules, NumbersBeyondTheIntRangeAreHeldAtItsEnds) {
  static const struct {
    const char* text;
    int number;
  } kCases[] = {
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"4294967296", INT_MAX},
      {"4294967299", INT_MAX},
      {" +99999999999999999999999x", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
      {"0004294967296", INT_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    EXPECT_EQ(SettingTextNumber(c.text), c.number);
  }
}

TEST(SettingRules, MessageEscapes) {
  static const struct {
    const char* stored;
    const char* expected;
  } kCases[] = {
      {"Line one\\nLine two", "Line one\nLine two"},
      {"C:\\temp", "C:\\temp"},
      {"ends in one\\", "ends in one"},
      {"\\\\n", "\\\\n"},
      {"\\n\\n", "\n\n"},
      {"", ""},
      {"no escapes", "no escapes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    char* actual = ApplyMessageEscapes(c.stored);
    EXPECT_STREQ(actual, c.expected);
    free(actual);
  }
}

// A stored message is only used when formatting it reads no more arguments than
// the built-in text's reports pass.
TEST(SettingRules, MessageConversionsFitTheBuiltInText) {
  static const struct {
    const char* stored;
    const char* builtIn;
    bool fits;
  } kCases[] = {
      {"Error: %s", "Error accessing file/directory: %s", true},
      {"no conversion", "Error accessing file/directory: %s", true},
      {"100%% done: %s", "Error accessing file/directory: %s", true},
      {"%s and %s", "Error accessing file/directory: %s", false},
      {"%s", "An instance of this program is already running.", false},
      {"wrote %n", "Error accessing file/directory: %s", false},
      {"%d items", "Error accessing file/directory: %s", false},
      {"%-20s", "Error accessing file/directory: %s", false},
      {"ends in %", "An instance of this program is already running.", false},
      {"%%s is literal", "An instance of this program is already running.", true},
      {"", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(MessageConversionsFit(c.stored, c.builtIn), c.fits);
  }
  for (const MessageDefinition& m : kMessageDefinitions) {
    SCOPED_TRACE(m.text);
    EXPECT_TRUE(MessageConversionsFit(m.text, m.text)) << "a built-in text must fit itself";
  }
}

TEST(SettingRules, ScrambleRoundTripsAndLeavesEvery17thByte) {
  static const int kLengths[] = {1, 16, 17, 33, 255};
  for (int length : kLengths) {
    SCOPED_TRACE(length);
    std::string name;
    for (int i = 0; i < length; i++) name += static_cast<char>('a' + (i * 7) % 26);
    char stored[2 * 255 + 1];
    ScrambleSetting(name.c_str(), stored);
    ASSERT_EQ(strlen(stored), 2u * length);
    for (int k = 16; k < length; k += 17) {
      char byte[3] = {stored[2 * k], stored[2 * k + 1], 0};
      EXPECT_EQ(strtol(byte, nullptr, 16), name[k]) << "byte " << k << " meets the key's zero byte";
    }
    for (const char* p = stored; *p; p++) EXPECT_TRUE(strchr("0123456789ABCDEF", *p)) << stored;
    EXPECT_EQ(std::string(DescrambleSetting(stored)), name);
  }
  EXPECT_STREQ(DescrambleSetting(CORVANE_PLACEHOLDER_MAIN_CLASS_STORED),
               CORVANE_PLACEHOLDER_MAIN_CLASS)
      << "the prebuilt launcher's stored main class";
  EXPECT_STREQ(DescrambleSetting(""), "");
}

TEST(SettingRules, DescrambleNeverOverrunsItsBuffer) {
  std::string stored(600, '4');  // longer than 255 bytes of name
  const char* result = DescrambleSetting(stored.c_str());
  EXPECT_EQ(strlen(result), 255u);
}

TEST(SettingRules, SkipProgramName) {
  static const struct {
    const char* commandLine;
    const char* rest;
  } kCases[] = {
      {"tool.exe a b", "a b"},
      {"\"C:\\My Apps\\tool.exe\" a", "a"},
      {"\"C:\\My Apps\\tool.exe\"a", ""},
      {"tool.exe \t\x01 x", "x"},
      {"tool.exe", ""},
      {"", ""},
      {"t\xe9l.exe \xe9", "\xe9"},
      {"a\"b c\"d e", "e"},
      {"tool.exe   \"q r\"  ", "\"q r\"  "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_STREQ(SkipProgramName(c.commandLine), c.rest);
  }
}

TEST(SettingRules, LauncherName) {
  static const struct {
    const char* path;
    const char* name;
  } kCases[] = {
      {"C:\\Apps\\tool.beta.exe", "tool.beta"},
      {"C:\\Apps\\tool.exe", "tool"},
      {"C:\\Apps.d\\tool", "tool"},
      {"tool.exe", "tool"},
      {"Z:\\x\\.exe", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    char name[261];
    LauncherNameFromPath(c.path, name, sizeof name);
    EXPECT_STREQ(name, c.name);
  }
}

// The name is cut to the buffer, and a buffer of no bytes is left alone: the
// bytes after outSize keep their guard.
TEST(SettingRules, LauncherNameStaysInsideItsBuffer) {
  static const struct {
    uint32_t outSize;
    const char* name;
  } kCases[] = {
      {0, nullptr}, {1, ""}, {2, "t"}, {5, "tool"}, {6, "tool"}, {8, "tool"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("outSize " + std::to_string(c.outSize));
    char out[8];
    memset(out, '#', sizeof out);
    LauncherNameFromPath("C:\\Apps\\tool.exe", out, c.outSize);
    if (c.name) {
      EXPECT_STREQ(out, c.name);
    }
    size_t written = c.name ? strlen(c.name) + 1 : 0;
    EXPECT_EQ(std::string(out + written, sizeof out - written),
              std::string(sizeof out - written, '#'))
        << "written past " << written << " bytes";
  }
}

// The descriptions are shown one per line by the generator and in the settings
// reference, so each must be a single line of its own, without a table bar.
TEST(SettingRules, EverySettingHasAOneLineDescription) {
  for (int i = 0; i < kSettingCount; i++) {
    const char* text = kSettingDescriptions[i];
    SCOPED_TRACE(kSettingDefinitions[i].name);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(strlen(text), 10u) << text;
    EXPECT_EQ(strpbrk(text, "\r\n|"), nullptr) << text;
  }
}

}  // namespace
