// The text work of runtime loading, as tables of cases: the library folder L, the
// option text with its quoted class path, and the split option list with the three
// hooks. Runs natively under the sanitizers and under Wine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/discovery_rules.h"
#include "runtime/vm_rules.h"

namespace {

// Stand-ins for the hook functions: only their addresses are compared.
char outputHook, abortHook, exitHook;
const VmHooks kHooks = {&outputHook, &abortHook, &exitHook};

TEST(VmRules, LibraryFolder) {
  static const struct {
    const char* library;
    const char* current;
    bool fits;
    const char* expected;
  } kCases[] = {
      {"C:\\java\\jre\\bin\\client\\jvm.dll", "C:\\app", true,
       "C:\\java\\jre\\bin\\client\\jvm.dll\\..\\..\\"},
      {"C:/java/jre/bin/client/jvm.dll", "C:\\app", true,
       "C:\\java\\jre\\bin\\client\\jvm.dll\\..\\..\\"},
      {"jre\\bin\\client\\jvm.dll", "C:\\app", true,
       "C:\\app\\jre\\bin\\client\\jvm.dll\\..\\..\\"},
      {"jre/bin/server/jvm.dll", "C:\\app\\", true, "C:\\app\\jre\\bin\\server\\jvm.dll\\..\\..\\"},
      {"\\\\server\\share\\jvm.dll", "C:\\app", true, "\\\\server\\share\\jvm.dll\\..\\..\\"},
      {"\\java\\jvm.dll", "C:\\app", true, "\\java\\jvm.dll\\..\\..\\"},
      {"x", "C:\\app", true, "x\\..\\..\\"},
      {"D:jvm.dll", "C:\\app", true, "D:jvm.dll\\..\\..\\"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.library) + " in " + c.current);
    char folder[kRuntimePathSize];
    EXPECT_EQ(RuntimeLibraryFolder(c.library, c.current, folder), c.fits);
    EXPECT_STREQ(folder, c.expected);
  }
}

// A folder that would not fit its buffer is refused whole, never cut.
TEST(VmRules, LibraryFolderTooLong) {
  static const struct {
    size_t libraryLength;
    bool fits;
  } kCases[] = {
      {252, true},   // 252 + 7 ("\..\..\") = 259
      {253, false},  // 260 would leave no room for the terminator
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.libraryLength);
    std::string library = "C:\\" + std::string(c.libraryLength - 3, 'j');
    char folder[kRuntimePathSize];
    memset(folder, 'x', sizeof folder);
    EXPECT_EQ(RuntimeLibraryFolder(library.c_str(), "C:\\app", folder), c.fits);
    EXPECT_EQ(std::string(folder), c.fits ? library + "\\..\\..\\" : "");
  }
  char folder[kRuntimePathSize];
  std::string current = "C:\\" + std::string(250, 'c');
  EXPECT_FALSE(RuntimeLibraryFolder("jre\\bin\\client\\jvm.dll", current.c_str(), folder));
  EXPECT_STREQ(folder, "");
}

TEST(VmRules, OptionText) {
  static const struct {
    const char* options;
    const char* classPath;
    const char* expected;
  } kCases[] = {
      {"-Xmx384M", "", "-Xmx384M"},
      {"-Xmx384M", "C:\\app\\a.jar", "-Xmx384M \"-Djava.class.path=C:\\app\\a.jar\""},
      {"", "", ""},
      {"", "a.jar;b.jar", " \"-Djava.class.path=a.jar;b.jar\""},
      {"-Da=1 -Db=2", "lib\\", "-Da=1 -Db=2 \"-Djava.class.path=lib\\\\\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("[") + c.options + "] [" + c.classPath + "]");
    char* text = BuildOptionText(c.options, c.classPath);
    EXPECT_STREQ(text, c.expected);
    free(text);
  }
}

// The option list as the VM receives it: the split option text, then the hooks
// with the addresses the caller gave.
TEST(VmRules, OptionListEndsWithTheThreeHooks) {
  static const struct {
    const char* options;
    const char* classPath;
    std::vector<const char*> expected;  // before the hooks
  } kCases[] = {
      {"-Xmx384M", "C:\\app\\a.jar", {"-Xmx384M", "-Djava.class.path=C:\\app\\a.jar"}},
      {"", "", {}},
      {"-Xmx384M -Dx=\"a b\"", "", {"-Xmx384M", "-Dx=a b"}},
      {"-Xss1m",
       "C:\\My Apps\\lib dir\\a.jar;C:\\b c.jar",
       {"-Xss1m", "-Djava.class.path=C:\\My Apps\\lib dir\\a.jar;C:\\b c.jar"}},
      // A class path ending in a backslash keeps a backslash there ("D:\" is not "D:").
      {"", "D:\\", {"-Djava.class.path=D:\\\\"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("[") + c.options + "] [" + c.classPath + "]");
    char* text = BuildOptionText(c.options, c.classPath);
    jint count = -1;
    JavaVMOption* options = BuildVmOptions(text, &kHooks, &count);
    free(text);
    ASSERT_EQ(count, static_cast<jint>(c.expected.size()) + 3);
    // The hooks come first: the runtime takes its options in order, and a refusal
    // goes through the "vfprintf" hook only when that hook stands before it.
    const JavaVMOption* hooks = options;
    for (size_t i = 0; i < c.expected.size(); i++) {
      EXPECT_STREQ(options[3 + i].optionString, c.expected[i]) << "option " << i;
      EXPECT_EQ(options[3 + i].extraInfo, nullptr) << "option " << i;
    }
    EXPECT_STREQ(hooks[0].optionString, "vfprintf");
    EXPECT_EQ(hooks[0].extraInfo, &outputHook);
    EXPECT_STREQ(hooks[1].optionString, "abort");
    EXPECT_EQ(hooks[1].extraInfo, &abortHook);
    EXPECT_STREQ(hooks[2].optionString, "exit");
    EXPECT_EQ(hooks[2].extraInfo, &exitHook);
    // The launcher keeps the list for the life of the process; the test lets it go.
    for (jint i = 0; i < count; i++) free(options[i].optionString);
    free(options);
  }
}

// The options are closed against the class path joined after them: the split
// gives the options' own arguments (as SplitArguments gives them without a class
// path) and then the class path whole. A backslash at the end of a value neither
// escapes the class path's quote nor survives (the splitter drops it there).
TEST(VmRules, JoinedPiecesSplitBackWhole) {
  static const struct {
    const char* name;
    const char* options;
    const char* classPath;
    const char* text;                   // the joined option text
    std::vector<const char*> expected;  // its split, before the hooks
  } kCases[] = {
      {"value ending in a backslash, class path with a blank",
       R"(-Dx=C:\dir\)",
       R"(my lib\app.jar)",
       R"("-Dx=C:\dir" "-Djava.class.path=my lib\app.jar")",
       {R"(-Dx=C:\dir)", R"(-Djava.class.path=my lib\app.jar)"}},
      {"value ending in a backslash, no class path: options as given",
       R"(-Dx=C:\dir\)",
       "",
       R"(-Dx=C:\dir\)",
       {R"(-Dx=C:\dir)"}},
      {"backslash values before and after another option",
       R"(-Xss1m -Dx=C:\dir\ -Dy=1\)",
       "a.jar",
       R"("-Xss1m" "-Dx=C:\dir" "-Dy=1" "-Djava.class.path=a.jar")",
       {"-Xss1m", R"(-Dx=C:\dir)", "-Dy=1", "-Djava.class.path=a.jar"}},
      {"backslash value before trailing blanks",
       R"(-Dx=C:\dir\  )",
       "a.jar",
       R"("-Dx=C:\dir" "" "-Djava.class.path=a.jar")",
       {R"(-Dx=C:\dir)", "", "-Djava.class.path=a.jar"}},
      {"two backslashes stay two and close",
       R"(-Dx=C:\dir\\)",
       "a.jar",
       R"(-Dx=C:\dir\\ "-Djava.class.path=a.jar")",
       {R"(-Dx=C:\dir\\)", "-Djava.class.path=a.jar"}},
      {"three backslashes give two",
       R"(-Dx=\\\)",
       "a.jar",
       R"("-Dx=\\" "-Djava.class.path=a.jar")",
       {R"(-Dx=\\)", "-Djava.class.path=a.jar"}},
      {"escaped quotes in a closed text untouched",
       R"(-Dq=say\"hi\" -Dz=1)",
       "a.jar",
       R"(-Dq=say\"hi\" -Dz=1 "-Djava.class.path=a.jar")",
       {R"(-Dq=say"hi")", "-Dz=1", "-Djava.class.path=a.jar"}},
      {"escaped quote kept when written again",
       R"(-Dq=a\"b -Dx=c\)",
       "a.jar",
       R"("-Dq=a\"b" "-Dx=c" "-Djava.class.path=a.jar")",
       {R"(-Dq=a"b)", "-Dx=c", "-Djava.class.path=a.jar"}},
      {"quoted value ending in a backslash",
       R"("-Dx=C:\my dir\)",
       "a.jar",
       R"("-Dx=C:\my dir" "-Djava.class.path=a.jar")",
       {R"(-Dx=C:\my dir)", "-Djava.class.path=a.jar"}},
      {"unclosed quote closed before the class path",
       R"(-Xss1m -Dx="a b)",
       "c.jar",
       R"("-Xss1m" "-Dx=a b" "-Djava.class.path=c.jar")",
       {"-Xss1m", "-Dx=a b", "-Djava.class.path=c.jar"}},
      {"a trailing blank adds no empty option",
       "-Xmx64m ",
       "a.jar",
       R"("-Xmx64m" "-Djava.class.path=a.jar")",
       {"-Xmx64m", "-Djava.class.path=a.jar"}},
      {"blanks only keep their one empty option",
       "   ",
       "a.jar",
       R"("" "-Djava.class.path=a.jar")",
       {"", "-Djava.class.path=a.jar"}},
      {"empty argument inside closed options stays",
       "-Da=1  -Db=2",
       "a.jar",
       R"(-Da=1  -Db=2 "-Djava.class.path=a.jar")",
       {"-Da=1", "", "-Db=2", "-Djava.class.path=a.jar"}},
      {"escaped blank at the end of a quoted value",
       R"(-Xss1m "\\\\\  ".)",
       "a.jar",
       R"("-Xss1m" "\\\\\  "" "-Djava.class.path=a.jar")",
       {"-Xss1m", R"(\\\\\  )", "-Djava.class.path=a.jar"}},
      {"escaped blank before a backslash",
       R"("a\ \\b)",
       "a.jar",
       R"("a\ "\\" "-Djava.class.path=a.jar")",
       {R"(a\ \\)", "-Djava.class.path=a.jar"}},
      {"class path ending in two backslashes",
       "",
       R"(D:\\)",
       R"( "-Djava.class.path=D:\\")",
       {R"(-Djava.class.path=D:\\)"}},
      {"class path ending in three backslashes",
       "",
       R"(D:\x\\\)",
       R"( "-Djava.class.path=D:\x\\\\")",
       {R"(-Djava.class.path=D:\x\\\\)"}},
      {"server share class path",
       "-Xmx1m",
       R"(\\server\share\a.jar;b dir\)",
       R"(-Xmx1m "-Djava.class.path=\\server\share\a.jar;b dir\\")",
       {"-Xmx1m", R"(-Djava.class.path=\\server\share\a.jar;b dir\\)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    char* text = BuildOptionText(c.options, c.classPath);
    EXPECT_STREQ(text, c.text);
    jint count = -1;
    JavaVMOption* options = BuildVmOptions(text, &kHooks, &count);
    free(text);
    std::vector<std::string> actual;
    for (jint i = 3; i < count; i++) actual.emplace_back(options[i].optionString);
    EXPECT_EQ(actual, std::vector<std::string>(c.expected.begin(), c.expected.end()));
    for (jint i = 0; i < count; i++) free(options[i].optionString);
    free(options);
  }
}

}  // namespace
