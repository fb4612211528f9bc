// The service's text rules: the dependency list as the service manager reads it,
// the service command line (which must split back into the values installed) and
// the registry key paths, each refused whole when it would not fit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "service/service_rules.h"

namespace {

// The names of a list in the service manager's form, read as it reads them: up to
// the first empty name. Also the list's byte length up to that empty name's end.
std::vector<std::string> ReadDependencyList(const char* list, size_t* bytes) {
  std::vector<std::string> names;
  const char* p = list;
  while (*p) {
    names.push_back(p);
    p += strlen(p) + 1;
  }
  *bytes = static_cast<size_t>(p - list) + 1;
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += "[" + name + "]";
  return all;
}

TEST(ServiceRules, DependencyListInTheServiceManagersForm) {
  static const struct {
    const char* name;
    const char* setting;
    std::vector<std::string> expected;
  } kCases[] = {
      {"two names", "A;B", {"A", "B"}},
      {"one name", "Tcpip", {"Tcpip"}},
      {"a trailing separator adds nothing", "A;B;", {"A", "B"}},
      {"names with blanks stay whole",
       "Remote Access;LanmanServer",
       {"Remote Access", "LanmanServer"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    char* list = BuildDependencyList(c.setting);
    ASSERT_NE(list, nullptr);
    size_t bytes = 0;
    EXPECT_EQ(Join(ReadDependencyList(list, &bytes)), Join(c.expected));
    // Every byte of the copy, then the two zero bytes that end the list.
    size_t length = strlen(c.setting);
    std::string expectedBytes(c.setting, length);
    for (char& ch : expectedBytes)
      if (ch == ';') ch = '\0';
    expectedBytes += std::string(3, '\0');
    EXPECT_EQ(std::string(list, length + 3), expectedBytes);
    free(list);
  }
  EXPECT_EQ(BuildDependencyList(""), nullptr) << "an empty setting gives no list";
  EXPECT_EQ(BuildDependencyList(nullptr), nullptr);
}

std::vector<std::string> SplitBack(const char* commandLine) {
  ArgumentList list = SplitArguments(commandLine, false);
  std::vector<std::string> items;
  for (int i = 0; i < list.count; i++) items.push_back(list.items[i]);
  FreeArgumentList(&list);
  return items;
}

TEST(ServiceRules, CommandLineQuotesAndSplitsBackUnchanged) {
  static const char kLauncher[] = "C:\\Program Files\\My App\\app.exe";
  static const char kSwitch[] = "-startlauncherinservicemode";
  static const struct {
    const char* name;
    bool withName;
    const char* serviceName;
    const char* description;
    bool manualStart;
    const char* expected;
  } kCases[] = {
      {"switch only", false, "Svc", "ignored", true,
       "\"C:\\Program Files\\My App\\app.exe\" -startlauncherinservicemode"},
      {"name, description, demand start", true, "My Svc", "Does things", true,
       "\"C:\\Program Files\\My App\\app.exe\" -startlauncherinservicemode \"My Svc\" "
       "\"Does things\" 0"},
      {"automatic start", true, "Svc", "", false,
       "\"C:\\Program Files\\My App\\app.exe\" -startlauncherinservicemode \"Svc\" \"\" 1"},
      {"a backslash inside a value", true, "Svc", "C:\\data\\x", true,
       "\"C:\\Program Files\\My App\\app.exe\" -startlauncherinservicemode \"Svc\" "
       "\"C:\\data\\x\" 0"},
      {"blanks at the end of a value, and a backslash before a blank", true, "Svc  ",
       "C:\\my data\\ x", true,
       "\"C:\\Program Files\\My App\\app.exe\" -startlauncherinservicemode \"Svc  \" "
       "\"C:\\my data\\ x\" 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    char out[kServiceTextSize];
    ASSERT_EQ(BuildServiceCommandLine(
                  {kLauncher, kSwitch, c.withName, c.serviceName, c.description, c.manualStart},
                  out, sizeof out),
              kCommandLineBuilt);
    EXPECT_STREQ(out, c.expected);
    std::vector<std::string> expected = {kLauncher, kSwitch};
    if (c.withName) {
      expected.push_back(c.serviceName);
      expected.push_back(c.description);
      expected.push_back(c.manualStart ? "0" : "1");
    }
    EXPECT_EQ(Join(SplitBack(out)), Join(expected)) << "as the launcher splits it back";
  }
}

TEST(ServiceRules, CommandLineThatWouldNotSplitBackIsRefused) {
  static const struct {
    const char* name;
    const char* serviceName;
    const char* description;
  } kCases[] = {
      {"a quote in the description", "Svc", "say \"hi\""},
      {"a quote in the name", "S\"vc", "d"},
      {"a description ending in a backslash", "Svc", "C:\\data\\"},
      {"a name ending in a backslash", "Svc\\", "d"},
      {"a name ending in a backslash and a blank", "Svc\\ ", "d"},
      {"a description ending in a backslash and blanks", "Svc", "C:\\data\\  "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    char out[kServiceTextSize] = "sentinel";
    EXPECT_EQ(BuildServiceCommandLine(
                  {"C:\\a.exe", "-s", true, c.serviceName, c.description, false}, out, sizeof out),
              kCommandLineUnsafe);
  }
  // Without the name on the command line these values are not written there.
  char out[kServiceTextSize];
  EXPECT_EQ(
      BuildServiceCommandLine({"C:\\a.exe", "-s", false, "S\"vc", "x\\", false}, out, sizeof out),
      kCommandLineBuilt);
}

TEST(ServiceRules, TextsThatWouldNotFitAreRefusedWhole) {
  // "\"C:\\a.exe\" -s \"N\" \"<description>\" 1" is 22 characters and the description.
  const std::string fits(kServiceTextSize - 1 - 22, 'd');
  const std::string tooLong = fits + "d";
  char out[kServiceTextSize];
  ASSERT_EQ(
      BuildServiceCommandLine({"C:\\a.exe", "-s", true, "N", fits.c_str(), false}, out, sizeof out),
      kCommandLineBuilt);
  EXPECT_EQ(strlen(out), static_cast<size_t>(kServiceTextSize - 1));
  EXPECT_EQ(BuildServiceCommandLine({"C:\\a.exe", "-s", true, "N", tooLong.c_str(), false}, out,
                                    sizeof out),
            kCommandLineTooLong);
  EXPECT_STREQ(out, "") << "nothing of a refused command line is left";

  const std::string base = "SYSTEM\\CurrentControlSet\\Services";
  const std::string name(kServiceTextSize - 1 - base.size() - 1, 'n');
  ASSERT_TRUE(BuildServiceKeyPath(out, sizeof out, base.c_str(), name.c_str()));
  EXPECT_EQ(std::string(out), base + "\\" + name);
  EXPECT_FALSE(BuildServiceKeyPath(out, sizeof out, base.c_str(), (name + "n").c_str()));
  EXPECT_STREQ(out, "");
}

}  // namespace
