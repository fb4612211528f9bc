// Command-line splitting, unescaping, the tokenizer and the growable text, as
// tables of cases. Runs natively under the sanitizers and under Wine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace {

std::string Describe(const std::vector<std::string>& items) {
  std::string text = "{";
  for (size_t i = 0; i < items.size(); i++) text += (i ? ", [" : "[") + items[i] + "]";
  return text + "}";
}

std::vector<std::string> Split(const char* text, bool reserveFirst) {
  ArgumentList list = SplitArguments(text, reserveFirst);
  std::vector<std::string> items;
  for (int i = 0; i < list.count; i++) items.push_back(list.items[i] ? list.items[i] : "<none>");
  FreeArgumentList(&list);
  return items;
}

struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

TEST(SplitArguments, SplitsAsTheLauncherQuotesAndEscapes) {
  static const SplitCase kCases[] = {
      {"three words", "a b c", {"a", "b", "c"}},
      {"two blanks give an empty argument", "a  b", {"a", "", "b"}},
      {"trailing blank adds nothing", "a b ", {"a", "b"}},
      {"leading blanks are skipped", "   a", {"a"}},
      {"three blanks give one empty argument", "   ", {""}},
      {"empty text", "", {}},
      {"quoted argument", "\"a b\" c", {"a b", "c"}},
      {"character after the closing quote is lost", "\"a b\"c d", {"a b", "d"}},
      {"escaped quotes stay", "say \\\"hi\\\"", {"say", "\"hi\""}},
      {"backslashes in a path stay", "C:\\dir\\file", {"C:\\dir\\file"}},
      {"double backslash stays double", "a\\\\b", {"a\\\\b"}},
      {"backslash before the closing quote keeps the quotes open",
       "\"C:\\dir\\\" x",
       {"C:\\dir\" "}},
      {"tab is ordinary", "a\tb", {"a\tb"}},
      {"only a quote pair", "\"\"", {""}},
      {"a lone quote", "\"", {""}},
      {"only backslashes: a pair stays, the last one drops", "\\\\\\", {"\\\\"}},
      {"one backslash", "\\", {""}},
      {"unclosed quotes ending in a blank", "\"a b ", {}},
      {"quote inside an argument drops", "ab\"cd\"ef", {"abcdef"}},
      {"bytes above 127 are ordinary", "\xe9t\xe9 x", {"\xe9t\xe9", "x"}},
  };
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> actual = Split(c.text, false);
    EXPECT_EQ(actual, c.expected) << "text [" << c.text << "] gave " << Describe(actual)
                                  << ", expected " << Describe(c.expected);
  }
}

TEST(SplitArguments, ReserveFirstLeavesElementZeroEmpty) {
  ArgumentList list = SplitArguments("a b c", true);
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(list.items[0], nullptr);
  EXPECT_STREQ(list.items[1], "a");
  EXPECT_STREQ(list.items[3], "c");
  FreeArgumentList(&list);

  static const char* const kEmptyTexts[] = {nullptr, ""};
  for (const char* text : kEmptyTexts) {
    SCOPED_TRACE(text ? "empty text" : "no text");
    ArgumentList reserved = SplitArguments(text, true);
    EXPECT_EQ(reserved.count, 1);
    ASSERT_NE(reserved.items, nullptr);
    EXPECT_EQ(reserved.items[0], nullptr);
    FreeArgumentList(&reserved);
    ArgumentList plain = SplitArguments(text, false);
    EXPECT_EQ(plain.count, 0);
    EXPECT_EQ(plain.items, nullptr);
  }
}

TEST(UnescapeArgument, RewritesInPlace) {
  static const struct {
    const char* input;
    const char* expected;
  } kCases[] = {
      {"plain", "plain"},   {"a\\\"b", "a\"b"},         {"a\"b", "ab"}, {"a\\b", "a\\b"},
      {"a\\\\b", "a\\\\b"}, {"trailing\\", "trailing"}, {"", ""},       {"\\\"\\\"", "\"\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    char buffer[64];
    strcpy(buffer, c.input);
    UnescapeArgument(buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

std::vector<std::string> Tokens(const char* text, const char* separators) {
  char* copy = strdup(text);
  std::vector<std::string> items;
  char* cursor = nullptr;
  while (char* item = NextToken(copy, separators, &cursor)) items.push_back(item);
  EXPECT_EQ(cursor, nullptr) << "the cursor is none once the list is exhausted";
  free(copy);
  return items;
}

TEST(NextToken, SkipsRunsAndEnds) {
  static const struct {
    const char* text;
    const char* separators;
    std::vector<std::string> expected;
  } kCases[] = {
      {";a;;b;", ";", {"a", "b"}},
      {"a", ";", {"a"}},
      {"", ";", {}},
      {";;;", ";", {}},
      {"1.8.0_351", "._", {"1", "8", "0", "351"}},
      {"C:\\x\\jvm.dll;lib\\y.dll", ";", {"C:\\x\\jvm.dll", "lib\\y.dll"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> actual = Tokens(c.text, c.separators);
    EXPECT_EQ(actual, c.expected) << Describe(actual);
  }
  char* cursor = reinterpret_cast<char*>(1);
  EXPECT_EQ(NextToken(nullptr, ";", &cursor), nullptr);
  EXPECT_EQ(cursor, nullptr);
}

TEST(GrowableText, ReservesInSteps) {
  GrowableText text = {nullptr, 0, 0};
  AppendText(&text, nullptr);
  AppendText(&text, "");
  EXPECT_EQ(text.data, nullptr) << "empty pieces collect nothing";

  std::string ten(10, 'x');
  AppendText(&text, ten.c_str());
  EXPECT_EQ(text.capacity, 1024u);
  EXPECT_EQ(text.length, 10u);
  FreeText(&text);

  std::string big(300, 'y');
  AppendText(&text, big.c_str());
  EXPECT_EQ(text.capacity, 1200u);
  std::string filler(1200 - 1 - 300, 'z');
  AppendText(&text, filler.c_str());
  EXPECT_EQ(text.capacity, 1200u) << "a piece that exactly fits does not grow the text";
  AppendText(&text, "12345");
  EXPECT_EQ(text.capacity, 2224u) << "a 5-character piece that does not fit adds 1024 bytes";
  EXPECT_EQ(text.length, 1204u);
  EXPECT_EQ(strlen(text.data), text.length);
  EXPECT_EQ(std::string(text.data + 1199), "12345");
  char* taken = TakeText(&text);
  EXPECT_EQ(text.data, nullptr);
  free(taken);
  char* nothing = TakeText(&text);
  EXPECT_STREQ(nothing, "");
  free(nothing);
}

// The reserved size in 64-bit arithmetic: 4 x count of a piece of 1 GiB wrapped to
// 0 in 32 bits, so such a piece was copied into 1024 bytes.
TEST(GrowableText, ReservedSizeNeverWraps) {
  static const struct {
    const char* name;
    uint32_t capacity, length, count;
    uint32_t expected;
  } kCases[] = {
      {"a first piece of 10", 0, 0, 10, 1024},
      {"a first piece of 300", 0, 0, 300, 1200},
      {"a piece that exactly fits", 1200, 899, 300, 1200},
      {"a piece one byte too long adds 1024", 1200, 1199, 1, 2224},
      {"a first piece of 1 GiB is held at the limit", 0, 0, 0x40000000u, 0xFFFFFFFFu},
      {"a piece of 1 GiB onto a short text", 1024, 10, 0x40000000u, 0xFFFFFFFFu},
      {"a piece of 900 MiB adds four times its size", 1024, 10, 900u << 20, 1024 + (3600u << 20)},
      {"a text of exactly 4 GiB - 1 with its terminator", 0xF0000000u, 0xEFFFFFFFu, 0x0FFFFFFFu,
       0xFFFFFFFFu},
      {"a text one byte longer cannot be held", 0xF0000000u, 0xEFFFFFFFu, 0x10000000u, 0},
      {"a count near 4 GiB cannot be held", 1024, 10, 0xFFFFFFF8u, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t grown = GrownTextCapacity(c.capacity, c.length, c.count);
    EXPECT_EQ(grown, c.expected) << "capacity " << c.capacity << ", length " << c.length
                                 << ", count " << c.count;
    if (grown) {
      EXPECT_GE(static_cast<uint64_t>(grown), static_cast<uint64_t>(c.length) + c.count + 1)
          << "no room for the piece and its terminator";
    }
  }
}

}  // namespace
