// The joined second-instance text at the edges of its 4096-byte buffer: a text of
// exactly 4095 characters keeps its last argument, one that would need 4096 loses
// it, and nothing is ever written past the buffer (a guard byte follows it). Runs
// natively under the sanitizers and under Wine.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "launch/second_instance.h"

namespace {

const size_t kTextSize = 4096;

// Text of the given length, so that a case can say how long each piece is.
std::string Filler(size_t length, char c) {
  return std::string(length, c);
}

TEST(SecondInstanceText, KeepsWholeArgumentsThatFitAndNothingPastTheBuffer) {
  static const struct {
    const char* name;
    std::string leading;
    std::vector<std::string> arguments;  // elements 1 on; element 0 is the program's slot
    std::string expected;
  } kCases[] = {
      {"leading text and two arguments", "-open", {"a b", "c"}, "-open a b c"},
      {"no arguments", "-open", {}, "-open"},
      {"no leading text: the blank still comes first", "", {"a", "b"}, " a b"},
      {"empty argument keeps its blank", "-open", {"", "x"}, "-open  x"},
      {"4095 characters keep the last argument",
       "-open",
       {Filler(2000, 'a'), Filler(4095 - 6 - 2000 - 1, 'b')},
       "-open " + Filler(2000, 'a') + " " + Filler(4095 - 6 - 2000 - 1, 'b')},
      {"4096 characters lose the last argument",
       "-open",
       {Filler(2000, 'a'), Filler(4096 - 6 - 2000 - 1, 'b')},
       "-open " + Filler(2000, 'a')},
      {"an argument that does not fit ends the text, later ones too",
       "-open",
       {Filler(4090, 'a'), "z"},
       "-open"},
      {"a single argument of 4089 characters fits exactly",
       "-open",
       {Filler(4089, 'a')},
       "-open " + Filler(4089, 'a')},
      {"leading text of 4095 characters leaves no room",
       Filler(4095, 'l'),
       {"a"},
       Filler(4095, 'l')},
      {"leading text of one argument longer than the buffer is left out",
       Filler(5000, 'l'),
       {"a"},
       ""},
      {"overlong leading text is cut after its last whole argument",
       "-open " + Filler(3000, 'l') + " " + Filler(2000, 'm'),
       {"a"},
       "-open " + Filler(3000, 'l')},
      {"a blank that ends exactly at the buffer's last byte is a boundary",
       Filler(4095, 'l') + " x",
       {"a"},
       Filler(4095, 'l')},
      {"blanks in front of the first argument are no boundary (alone they split into an "
       "empty argument)",
       "  " + Filler(5000, 'l'),
       {"a"},
       ""},
      {"blanks in front, then a whole argument", "  -open " + Filler(5000, 'l'), {"a"}, "  -open"},
      {"a blank inside quotes is no boundary",
       "-open \"" + Filler(3000, 'l') + " " + Filler(2000, 'm') + "\"",
       {"a"},
       "-open"},
      {"an escaped quote does not open quotes",
       "-open \\\"x " + Filler(3000, 'l') + " " + Filler(2000, 'm'),
       {"a"},
       "-open \\\"x " + Filler(3000, 'l')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<char*> items;
    std::string program = "program";
    items.push_back(&program[0]);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) items.push_back(&argument[0]);

    std::vector<char> buffer(kTextSize + 1, '#');  // the last byte guards the buffer's end
    JoinSecondInstanceText(c.leading.c_str(), static_cast<int>(items.size()), items.data(),
                           buffer.data(), kTextSize);
    EXPECT_EQ(buffer[kTextSize], '#') << "written past the buffer";
    if (!memchr(buffer.data(), '\0', kTextSize)) {
      ADD_FAILURE() << "text not terminated within the buffer";
      continue;
    }
    std::string text = buffer.data();
    EXPECT_EQ(text.size(), c.expected.size());
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
