// The charset names the Java streams are made with, one per kind of code page.
// Runs natively under the sanitizers and under Wine.
#include <gtest/gtest.h>

#include <string>

#include "runtime/stream_rules.h"

namespace {

TEST(JavaCharsetName, Cases) {
  struct Case {
    uint32_t codePage;
    const char* expected;
  };
  static const Case kCases[] = {
      {1252, "windows-1252"},
      {1250, "windows-1250"},
      {1258, "windows-1258"},
      {1251, "windows-1251"},
      {874, "windows-874"},
      {932, "windows-932"},
      {936, "windows-936"},
      {949, "windows-949"},
      {950, "windows-950"},
      {65001, "UTF-8"},
      {437, "cp437"},
      {850, "cp850"},
      {866, "cp866"},
      {1249, "cp1249"},
      {1259, "cp1259"},
      {933, "cp933"},
      {4294967295u, "cp4294967295"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.codePage);
    char name[16];
    memset(name, 'x', sizeof name);
    JavaCharsetName(c.codePage, name);
    EXPECT_EQ(std::string(name), c.expected);
  }
}

}  // namespace
