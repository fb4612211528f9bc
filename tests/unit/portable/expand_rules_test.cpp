// Variable expansion with values from a table of fake sources, the memory share
// rule with fixed amounts (so its limits are checked on any machine), and the
// %APPNAME% replacement of the settings-file name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "base/format.h"
#include "settings/expand_rules.h"

namespace {

const uint64_t kMiB = 1048576ull;
const uint64_t kGiB = 1024 * kMiB;

struct Machine {
  const char* home = "C:\\jre";
  const char* folder = "C:\\Apps";  // none: the module path cannot be read
  const char* date = "20240131";
  const char* time = "074509";
  uint64_t available = 3 * kGiB;
  uint64_t total = kGiB;
  bool memoryKnown = true;
  std::map<std::string, std::string> environment = {
      {"PATHX", "C:\\p"}, {"QUOTED", "\"C:\\Program Files\\x\""},
      {"ONEQUOTE", "\""}, {"TWOQUOTES", "\"\""},
      {"INNER", "a\"b"},  {"java_home", "from the environment"},
      {"PCT", "100%"},    {"LOOP", "%PATHX%"},
      {"EMPTY", ""},
  };
};

Machine g_machine;

const char* Home() {
  return g_machine.home;
}
bool Copy(const char* value, char* buffer, size_t size) {
  if (!value) return false;
  FormatText(buffer, size, "%s", value);
  return true;
}
bool Folder(char* buffer, size_t size) {
  return Copy(g_machine.folder, buffer, size);
}
bool Date(char* buffer, size_t size) {
  return Copy(g_machine.date, buffer, size);
}
bool Time(char* buffer, size_t size) {
  return Copy(g_machine.time, buffer, size);
}
bool Memory(bool available, uint64_t* bytes) {
  *bytes = available ? g_machine.available : g_machine.total;
  return g_machine.memoryKnown;
}
const char* Environment(const char* name) {
  auto found = g_machine.environment.find(name);
  return found == g_machine.environment.end() ? nullptr : found->second.c_str();
}

// A 32-bit launcher's sources (memory held at 1 GiB above 2 GiB) and a 64-bit one's.
const ExpansionSources kSources = {Home, Folder, Date, Time, Memory, Environment, true};
const ExpansionSources kWideSources = {Home, Folder, Date, Time, Memory, Environment, false};

std::string Expand(const char* text, const ExpansionSources* sources = &kSources) {
  char* expanded = ExpandVariablesWith(text, sources);
  std::string result = expanded;
  free(expanded);
  return result;
}

TEST(ExpandVariables, EveryVariableAndTheReferenceRules) {
  static const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"%APPDIR%\\lib", "C:\\Apps\\lib"},
      {"%appdir%", "C:\\Apps"},
      {"%Date%-%time%", "20240131-074509"},
      {"%JAVA_HOME%\\bin", "C:\\jre\\bin"},
      {"%java_home%", "from the environment"},
      {"-Xmx%TOTALRAM50%", "-Xmx512m"},
      {"%TOTALRAM%|%TOTALRAM0%|%TOTALRAM150%", "1024m|1024m|1024m"},
      {"%AVAILRAM1%", "64m"},
      {"%AVAILRAM50%", "512m"},
      {"%TOTALRAM99999999999%", "1024m"},
      {"%totalram50%", "%totalram50%"},
      {"%UNSET_NAME%", "%UNSET_NAME%"},
      {"x%UNSET_NAME%", "x"},
      {"50%%", "50"},
      {"%%", "%%"},
      {"%", "%"},
      {"abc%def", "abc%def"},
      {"abc%", "abc"},
      {"%PATHX%%PATHX%", "C:\\pC:\\p"},
      {"%PATHX%;%UNSET%;x", "C:\\p;;x"},
      {"%QUOTED%", "C:\\Program Files\\x"},
      {"a%ONEQUOTE%b", "ab"},
      {"%TWOQUOTES%", "%TWOQUOTES%"},
      {"%EMPTY%", "%EMPTY%"},
      {"%INNER%", "a\"b"},
      {"%PCT%x", "100%x"},
      {"%LOOP%", "%PATHX%"},
      {"-cp %APPDIR%\\a.jar;%APPDIR%\\", "-cp C:\\Apps\\a.jar;C:\\Apps\\"},
  };
  g_machine = Machine();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Expand(c.text), c.expected);
  }
}

// The percentage is read whole, however long: cut to a fixed buffer, zeros or
// blanks in front of its digits left none of them.
TEST(ExpandVariables, MemoryPercentageIsReadWhole) {
  static const struct {
    const char* name;
    std::string text;
    const char* expected;
  } kCases[] = {
      {"300 zeros, then 50", "%TOTALRAM" + std::string(300, '0') + "50%", "512m"},
      {"300 blanks, then 25", "%TOTALRAM" + std::string(300, ' ') + "25%", "256m"},
      {"257 zeros, then 50 (259 characters)", "%TOTALRAM" + std::string(257, '0') + "50%", "512m"},
      {"zeros only", "%TOTALRAM" + std::string(400, '0') + "%", "1024m"},
  };
  g_machine = Machine();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expand(c.text.c_str()), c.expected);
  }
}

TEST(ExpandVariables, ValuesThatCannotBeObtained) {
  static const struct {
    const char* name;
    void (*change)(Machine*);
    const char* text;
    const char* expected;
  } kCases[] = {
      {"runtime home before discovery", [](Machine* m) { m->home = ""; }, "%JAVA_HOME%\\bin",
       "\\bin"},
      {"runtime home alone before discovery", [](Machine* m) { m->home = ""; }, "%JAVA_HOME%",
       "%JAVA_HOME%"},
      {"no runtime home query", [](Machine* m) { m->home = nullptr; }, "x%JAVA_HOME%", "x"},
      {"runtime home keeps its quotes", [](Machine* m) { m->home = "\"C:\\q\""; }, "%JAVA_HOME%",
       "\"C:\\q\""},
      {"module path not read", [](Machine* m) { m->folder = nullptr; }, "x%APPDIR%y", "xy"},
      {"date not formatted", [](Machine* m) { m->date = nullptr; }, "%DATE%", "%DATE%"},
      {"memory status unknown", [](Machine* m) { m->memoryKnown = false; }, "-Xmx%AVAILRAM%",
       "-Xmx"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_machine = Machine();
    c.change(&g_machine);
    EXPECT_EQ(Expand(c.text), c.expected);
  }
  g_machine = Machine();
}

TEST(MemoryShare, LimitFloorAndPercentage) {
  static const struct {
    uint64_t bytes;
    const char* percent;
    bool held;
    int expected;
  } kCases[] = {
      {kGiB, "50", true, 512},
      {8 * kGiB, "50", true, 512},
      {2 * kGiB, "50", true, 1024},
      {2 * kGiB, "", true, 2048},
      {2 * kGiB + 1, "", true, 1024},
      {3 * kGiB, "1", true, 64},
      {kGiB, "1", true, 64},
      {0, "", true, 64},
      {kGiB, "abc", true, 1024},
      {kGiB, " 50", true, 512},
      {kGiB, "-5", true, 1024},
      {kGiB, "100", true, 1024},
      {kGiB, "101", true, 1024},
      {kGiB, "0", true, 1024},
      {512 * kMiB, "33", true, 168},
      {kGiB, "4294967346", true, 1024},
      {kGiB, "50x", true, 512},
      {100 * kMiB, "", true, 100},
      // Unheld (the 64-bit launcher): the whole amount counts, the floor stays.
      {8 * kGiB, "50", false, 4096},
      {23 * kGiB, "25", false, 5888},
      {2 * kGiB + 1, "", false, 2048},
      {3 * kGiB, "1", false, 64},
      {64 * kGiB, "1", false, 655},
      {kGiB, "50", false, 512},
      {0, "", false, 64},
      {1024 * kGiB, "", false, 1048576},
      // An amount beyond an int's MiB gives the largest int, not a wrapped value.
      {~0ull, "", false, 2147483647},
      {~0ull, "", true, 1024},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, [" + c.percent + "], " +
                 (c.held ? "held" : "unheld"));
    EXPECT_EQ(MemoryShareMiB(c.bytes, c.percent, c.held), c.expected);
  }
}

// Available and total memory each reach their own variable: on machines whose
// amounts both stay below the hold (and on a large one unheld) every pair differs.
TEST(ExpandVariables, MemoryVariablesOnMachineModels) {
  static const struct {
    const char* name;
    uint64_t available, total;
    bool held;
    const char* expected;  // "%AVAILRAM%|%TOTALRAM%|%AVAILRAM50%|%TOTALRAM50%"
  } kCases[] = {
      {"1.5 GiB in all, 600 MiB free, 32-bit", 600 * kMiB, 1536 * kMiB, true,
       "600m|1536m|300m|768m"},
      {"1.5 GiB in all, 600 MiB free, 64-bit", 600 * kMiB, 1536 * kMiB, false,
       "600m|1536m|300m|768m"},
      {"512 MiB in all, 100 MiB free, 32-bit", 100 * kMiB, 512 * kMiB, true, "100m|512m|64m|256m"},
      {"exactly 2 GiB in all, 1 GiB free, 32-bit", kGiB, 2 * kGiB, true, "1024m|2048m|512m|1024m"},
      {"23 GiB in all, 20 GiB free, 32-bit", 20 * kGiB, 23 * kGiB, true, "1024m|1024m|512m|512m"},
      {"23 GiB in all, 20 GiB free, 64-bit", 20 * kGiB, 23 * kGiB, false,
       "20480m|23552m|10240m|11776m"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_machine = Machine();
    g_machine.available = c.available;
    g_machine.total = c.total;
    EXPECT_EQ(Expand("%AVAILRAM%|%TOTALRAM%|%AVAILRAM50%|%TOTALRAM50%",
                     c.held ? &kSources : &kWideSources),
              c.expected);
  }
  g_machine = Machine();
}

TEST(ReplaceAppName, OnlyAppNameIsKnown) {
  static const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"%APPNAME%.ini", "tool.ini"}, {"%appname%.ini", "tool.ini"},      {"%OTHER%.ini", ".ini"},
      {"%OTHER%", "%OTHER%"},        {"my%app.ini", "myapp.ini"},        {"", ""},
      {"a%APPNAME%", "atool"},       {"%APPNAME%%APPNAME%", "tooltool"}, {"%", "%"},
      {"plain.ini", "plain.ini"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    char* replaced = ReplaceAppName(c.text, "tool");
    EXPECT_STREQ(replaced, c.expected);
    free(replaced);
  }
}

}  // namespace
