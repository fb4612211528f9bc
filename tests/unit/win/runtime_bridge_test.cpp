// Application start, the Java bridge and the teardown against a scripted JNI
// environment: the properties and their conditions, the argument array, every
// failure with its message, the attached-thread form, StopApplication and
// ShutdownRuntime.
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_testing.h"
#include "console/console.h"
#include "console/console_testing.h"
#include "report/report.h"
#include "report/report_testing.h"
#include "runtime/java_bridge.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "runtime_fake_jni.h"
#include "runtime_test_support.h"
#include "settings/launch_state.h"
#include "settings/settings.h"
#include "settings/settings_testing.h"

namespace {

using runtime_test::BoxCatcher;
using runtime_test::FakeJvm;
using runtime_test::Narrow;

std::string Joined(const std::vector<std::string>& items) {
  std::string all;
  for (const auto& item : items) all += "\n  " + item;
  return all;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllMessages();
    SetSettingText(StaticOptions, "/t");
    SetSettingText(AppOptions, "");
    SetSettingText(ChangeDirectoryBeforeJvm, "1");  // no working-directory step here
    SetSettingText(RestoreStartDirectory, "0");
    SetSettingText(WorkingDirectory, "");
    SetSettingText(ServiceName, "CorvaneTestService");
    SetSettingText(ServiceDescription, "A test service");
    SetSettingText(ServiceManualStart, "0");
    SetMainClassNameForTesting("com/example/Main");
    SetExtractionFolderForTesting("C:\\extract\\here");
    SetShowConsoleForTesting(false);
    LeaveServiceModeForTesting();
  }
  void TearDown() override {
    // Service mode cannot be left through the report interface; the tests reset it.
    LeaveServiceModeForTesting();
    SetRuntimeForTesting(nullptr, nullptr, nullptr);
  }
  void Use(FakeJvm& fake) { SetRuntimeForTesting(nullptr, &fake.vm, &fake.env); }
};

std::string CurrentDirectory() {
  char buffer[261] = "";
  GetCurrentDirectoryA(sizeof buffer, buffer);
  return buffer;
}

std::string ModulePath() {
  char buffer[261] = "";
  GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return buffer;
}

std::string SpecialFolder(int csidl) {
  char buffer[MAX_PATH] = "";
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE)) << "special folder " << csidl;
  return buffer;
}

TEST_F(Bridge, PropertiesInOrderWithTheirConditions) {
  static const struct {
    const char* name;
    bool serviceMode, showConsole, manualStart;
    bool foldersAhead;  // the launch looked the special folders up while the splash started
  } kCases[] = {
      {"normal start", false, false, false, false},
      {"ShowConsole set", false, true, false, false},
      {"service, automatic start", true, false, false, false},
      {"service, manual start", true, false, true, false},
      // As the launch does it: asked while the splash thread makes its window.
      {"special folders looked up ahead", false, false, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeJvm fake;
    Use(fake);
    if (c.serviceMode)
      EnterServiceMode();
    else
      LeaveServiceModeForTesting();
    SetShowConsoleForTesting(c.showConsole);
    SetSettingText(ServiceManualStart, c.manualStart ? "1" : "0");
    if (c.foldersAhead) LookUpSpecialFolders();
    std::vector<std::pair<std::string, std::string>> expected = {
        {"user.dir", CurrentDirectory()},
        {"corvane.exe.path", ModulePath()},
        {"corvane.csidl.appdata", SpecialFolder(0x1a)},
        {"corvane.csidl.local.appdata", SpecialFolder(0x1c)},
        {"corvane.csidl.personal", SpecialFolder(0x05)},
        {"corvane.extract.path", "C:\\extract\\here"},
        {"corvane.appini.showconsole", c.showConsole ? "true" : "false"},
    };
    if (c.serviceMode) {
      expected.push_back({"corvane.service.name", "CorvaneTestService"});
      expected.push_back({"corvane.service.description", "A test service"});
      expected.push_back({"corvane.service.starttype", c.manualStart ? "0" : "1"});
    }
    BoxCatcher catcher;
    EXPECT_TRUE(RunApplication(0, nullptr, false)) << catcher.Describe();
    EXPECT_EQ(fake.properties, expected) << Joined(fake.events);
    EXPECT_TRUE(fake.mainCalled);
    EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
  }
}

TEST_F(Bridge, ArgumentArray) {
  static const struct {
    const char* name;
    const char* staticOptions;
    const char* appOptions;
    std::vector<const char*> commandLine;
    std::vector<std::u16string> expected;
  } kCases[] = {
      {"no arguments: AppOptions", "/t", "first %SECOND%", {}, {u"/t", u"first", u"%SECOND%"}},
      {"arguments given: AppOptions ignored",
       "/t",
       "first second",
       {"a", "b c"},
       {u"/t", u"a", u"b c"}},
      {"command-line arguments stay unexpanded", "/t", "", {"%PATH%"}, {u"/t", u"%PATH%"}},
      {"all empty: an empty array", "", "", {}, {}},
      {"static options split", "-x \"y z\" w", "", {"q"}, {u"-x", u"y z", u"w", u"q"}},
      {"only static options", "/t", "", {}, {u"/t"}},
      {"ANSI code page conversion", "", "", {"caf\xe9", "\x80uro"}, {u"caf\u00e9", u"\u20acuro"}},
      {"empty argument", "", "", {""}, {u""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeJvm fake;
    Use(fake);
    SetSettingText(StaticOptions, c.staticOptions);
    SetSettingText(AppOptions, c.appOptions);
    std::vector<char*> arguments;
    for (const char* a : c.commandLine) arguments.push_back(const_cast<char*>(a));
    BoxCatcher catcher;
    EXPECT_TRUE(RunApplication(static_cast<int>(arguments.size()), arguments.data(), false))
        << catcher.Describe();
    ASSERT_TRUE(fake.mainCalled) << Joined(fake.events);
    EXPECT_EQ(fake.mainArguments, c.expected) << Joined(fake.events);
    EXPECT_EQ(std::string(SettingText(AppOptions)), c.appOptions) << "AppOptions changed";
  }
}

// Every failure, with and without the attached form: the message, the result,
// whether main ran, and that an attached thread is detached again.
TEST_F(Bridge, FailuresAndTheirMessages) {
  enum Plant {
    kNothing,
    kMissingClass,
    kMissingMethod,
    kRaising,
    kUnconvertible,
    kArray,
    kStore,
    kAttach
  };
  static const struct {
    const char* name;
    Plant plant;
    const char* what;
    bool result;
    bool mainCalled;
    const char* message;  // "" for no report
    // The details of a report with the captured output: the exception's description,
    // System.err not being captured here.
    const char* details;
  } kCases[] = {
      {"main class missing", kMissingClass, "com/example/Main", false, false,
       "Error locating class: com/example/Main",
       "java.lang.NoClassDefFoundError: com/example/Main\r\n"},
      {"main missing", kMissingMethod, "main", false, false,
       "Error locating method: main(java/lang/String[])", "java.lang.NoSuchMethodError: main\r\n"},
      {"main throws", kRaising, "main", false, true,
       "Error invoking method: main(java/lang/String[])",
       "java.lang.RuntimeException: from main\r\n"},
      {"String class missing", kMissingClass, "java/lang/String", false, false,
       "Error instantiating object: java/lang/String[]"},
      {"array not made", kArray, "", false, false,
       "Error instantiating object: java/lang/String[]"},
      {"argument not made a string", kUnconvertible, "boom", false, false,
       "Error instantiating object: java/lang/String"},
      {"element not stored", kStore, "", false, false, "Error assigning string argument: /t"},
      {"System class missing", kMissingClass, "java/lang/System", false, false,
       "Error locating class: java/lang/System"},
      {"setProperty missing", kMissingMethod, "setProperty", false, false,
       "Error locating method: setProperty"},
      {"user.dir refused", kRaising, "setProperty user.dir", false, false,
       "Error invoking method: setProperty"},
      {"a special folder refused", kRaising, "setProperty corvane.csidl.personal", false, false,
       "Error invoking method: setProperty"},
      {"a property name not made a string", kUnconvertible, "corvane.exe.path", false, false,
       "Error instantiating object: java/lang/String"},
      {"extract path refused: the start goes on", kRaising, "setProperty corvane.extract.path",
       true, true, "Error invoking method: setProperty"},
      {"showconsole refused: the start goes on", kRaising, "setProperty corvane.appini.showconsole",
       true, true, "Error invoking method: setProperty"},
      {"attach refused", kAttach, "", false, false, "Unable to attach thread to the JVM."},
      {"nothing fails", kNothing, "", true, true, ""},
  };
  for (bool attach : {false, true}) {
    for (const auto& c : kCases) {
      if (c.plant == kAttach && !attach) continue;
      SCOPED_TRACE(std::string(c.name) + (attach ? ", attached" : ", main thread"));
      SetUp();
      FakeJvm fake;
      Use(fake);
      switch (c.plant) {
        case kMissingClass:
          fake.missingClasses.insert(c.what);
          break;
        case kMissingMethod:
          fake.missingMethods.insert(c.what);
          break;
        case kRaising:
          fake.raisingCalls.insert(c.what);
          break;
        case kUnconvertible:
          fake.unconvertibleTexts.insert(c.what);
          break;
        case kArray:
          fake.arrayFails = true;
          break;
        case kStore:
          fake.storeFails = true;
          break;
        case kAttach:
          fake.attachResult = JNI_ERR;
          break;
        case kNothing:
          break;
      }
      char boom[] = "boom";
      char* arguments[] = {boom};
      BoxCatcher catcher;
      EXPECT_EQ(RunApplication(1, arguments, attach), c.result) << Joined(fake.events);
      EXPECT_EQ(fake.mainCalled, c.mainCalled);
      if (c.details) {
        ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
        EXPECT_EQ(catcher.boxes()[0].text, "Details:") << "not the details dialog";
        EXPECT_EQ(catcher.boxes()[0].details, c.details);
      } else if (*c.message) {
        ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
        EXPECT_EQ(catcher.boxes()[0].caption, "Error");
        EXPECT_EQ(catcher.boxes()[0].text, c.message);
      } else {
        EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
      }
      EXPECT_FALSE(fake.pending) << "an exception was left pending";
      EXPECT_EQ(fake.attached, 0) << "attach and detach do not pair up" << Joined(fake.events);
      if (attach) {
        EXPECT_EQ(fake.attachName, "Corvane thread");
        EXPECT_EQ(fake.attachVersion, JNI_VERSION_1_2);
        EXPECT_TRUE(fake.attachGroupNull);
      } else {
        EXPECT_EQ(fake.attachName, "") << "the main thread attached itself";
      }
    }
  }
}

// Each exception is printed on the Java error stream and cleared, right after the
// call that raised it.
TEST_F(Bridge, ExceptionsArePrintedAndCleared) {
  SetUp();
  FakeJvm fake;
  Use(fake);
  fake.raisingCalls.insert("main");
  BoxCatcher catcher;
  EXPECT_FALSE(RunApplication(0, nullptr, false));
  // Described through JNI first (System.err is not captured), thrown again, then
  // printed and cleared.
  auto from = std::find(fake.events.begin(), fake.events.end(), "call main /t");
  std::vector<std::string> tail(from, fake.events.end());
  std::vector<std::string> expected = {
      "call main /t",
      "ExceptionCheck",
      "ExceptionOccurred",
      "ExceptionClear",
      "FindClass java/lang/Throwable",
      "GetMethodID java/lang/Throwable.toString()Ljava/lang/String;",
      "GetMethodID java/lang/Throwable.getCause()Ljava/lang/Throwable;",
      "call toString of java.lang.RuntimeException: from main",
      "ExceptionCheck",
      "call getCause of java.lang.RuntimeException: from main",
      "ExceptionCheck",
      "ExceptionClear",
      "Throw java.lang.RuntimeException: from main",
      "ExceptionCheck",
      "ExceptionDescribe java.lang.RuntimeException: from main",
      "ExceptionClear"};
  EXPECT_EQ(tail, expected) << Joined(fake.events);
  EXPECT_FALSE(fake.pending);

  FakeJvm quiet;
  Use(quiet);
  EXPECT_FALSE(CheckJavaException(&quiet.env));
  EXPECT_EQ(quiet.events, std::vector<std::string>{"ExceptionCheck"});
  quiet.Raise("java.lang.Error: x");
  EXPECT_TRUE(CheckJavaException(&quiet.env));
  EXPECT_FALSE(quiet.pending);
}

// Main class and main are looked up in this order, after the properties.
TEST_F(Bridge, CallOrder) {
  SetUp();
  FakeJvm fake;
  Use(fake);
  BoxCatcher catcher;
  ASSERT_TRUE(RunApplication(0, nullptr, false)) << catcher.Describe();
  std::vector<std::string> calls = fake.CallEvents();
  std::vector<std::string> tail(calls.end() - 5, calls.end());
  std::vector<std::string> expected = {
      "FindClass com/example/Main",
      "GetStaticMethodID com/example/Main.main([Ljava/lang/String;)V",
      "FindClass java/lang/String",
      "NewObjectArray 1 of java/lang/String",
      "call main /t",
  };
  EXPECT_EQ(tail, expected) << Joined(calls);
  EXPECT_EQ(calls[0], "FindClass java/lang/System");
  EXPECT_EQ(calls[1],
            "GetStaticMethodID "
            "java/lang/System.setProperty(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
}

TEST_F(Bridge, NewJavaStringConvertsFromTheAnsiCodePage) {
  static const struct {
    const char* text;
    std::u16string expected;
  } kCases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xe9", u"caf\u00e9"},
      {"\x80", u"\u20ac"},
      {"C:\\Program Files\\x", u"C:\\Program Files\\x"},
  };
  FakeJvm fake;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    jstring made = NewJavaString(&fake.env, c.text);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<runtime_test::FakeString*>(made)->units, c.expected)
        << Narrow(static_cast<runtime_test::FakeString*>(made)->units);
  }
  fake.unconvertibleTexts.insert("no");
  EXPECT_EQ(NewJavaString(&fake.env, "no"), nullptr);
  EXPECT_FALSE(fake.pending) << "the exception of NewString was left pending";
}

TEST_F(Bridge, StopApplication) {
  enum Plant { kNothing, kMissingClass, kMissingMethod, kDenied, kAttach };
  static const struct {
    const char* name;
    Plant plant;
    bool result;
    const char* message;
    bool exitCalled;
  } kCases[] = {
      {"exit called", kNothing, true, "", true},
      {"System missing", kMissingClass, false, "Error locating class: java/lang/System", false},
      {"exit missing", kMissingMethod, false, "Error locating method: exit(int)", false},
      {"exit denied", kDenied, false, "Error invoking method: exit(int)", true},
      {"attach refused", kAttach, false, "Unable to attach thread to the JVM.", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeJvm fake;
    Use(fake);
    if (c.plant == kMissingClass) fake.missingClasses.insert("java/lang/System");
    if (c.plant == kMissingMethod) fake.missingMethods.insert("exit");
    if (c.plant == kDenied) fake.raisingCalls.insert("exit");
    if (c.plant == kAttach) fake.attachResult = JNI_ERR;
    BoxCatcher catcher;
    EXPECT_EQ(StopApplication(), c.result) << Joined(fake.events);
    if (*c.message) {
      ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
      EXPECT_EQ(catcher.boxes()[0].text, c.message);
    } else {
      EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
    }
    EXPECT_EQ(fake.attachName, "Corvane stopper thread");
    EXPECT_EQ(fake.attachVersion, JNI_VERSION_1_2);
    EXPECT_TRUE(fake.attachGroupNull);
    EXPECT_EQ(fake.attached, 0) << "attach and detach do not pair up" << Joined(fake.events);
    bool exitCalled = false;
    for (const auto& e : fake.events) exitCalled |= e == "call exit 0";
    EXPECT_EQ(exitCalled, c.exitCalled) << Joined(fake.events);
    if (c.exitCalled) {
      bool looked = false;
      for (const auto& e : fake.events)
        looked |= e == "GetStaticMethodID java/lang/System.exit(I)V";
      EXPECT_TRUE(looked) << Joined(fake.events);
    }
    EXPECT_FALSE(fake.pending);
  }
}

TEST_F(Bridge, ShutdownDetachesDestroysAndFrees) {
  FakeJvm fake;
  Use(fake);
  SetLastError(0xDEADBEEF);
  HMODULE module = LoadLibraryA("version.dll");
  ASSERT_NE(module, nullptr) << "LoadLibraryA(version.dll) failed, error " << GetLastError();
  SetRuntimeForTesting(module, &fake.vm, &fake.env);
  ShutdownRuntime();
  std::vector<std::string> expected = {"DetachCurrentThread", "DestroyJavaVM"};
  EXPECT_EQ(fake.events, expected);
  EXPECT_EQ(RuntimeVm(), nullptr);
  EXPECT_EQ(MainJniEnv(), nullptr);
  EXPECT_EQ(RuntimeModule(), nullptr);
}

}  // namespace

// The stream events of a fake run: objects made and setters called.
static std::vector<std::string> StreamEvents(const FakeJvm& fake) {
  std::vector<std::string> found;
  for (const std::string& e : fake.events) {
    if (e.rfind("new ", 0) == 0 || e.rfind("call set", 0) == 0) found.push_back(e);
  }
  return found;
}

TEST_F(Bridge, JavaStreamsForTheConsoleAndWhenRedirectionFails) {
  static const struct {
    const char* name;
    bool showConsole;
    const char *out, *err, *failing;
    bool result;
    std::vector<std::string> events;
    std::vector<std::string> boxes;
    const char* targetsAfter;  // of System.out and System.err, as JavaStreamTarget reads them
  } kCases[] = {
      {"ShowConsole: one stream on the console for both",
       true,
       "0",
       "0",
       "",
       true,
       {"new java/io/FileOutputStream CONOUT$ truncate = object3",
        "new java/io/PrintStream over object3 in windows-1252 = object5", "call setOut object5",
        "call setErr object5"},
       {},
       "00"},
      {"pipe refused by the Java side: silent, no capture",
       false,
       "2",
       "0",
       "\\\\.\\pipe\\",
       true,
       {"new java/io/FileOutputStream \\\\.\\pipe\\%lu truncate failed"},
       {},
       "00"},
      {"file that cannot be opened ends the start",
       false,
       "1",
       "0",
       "stdout.log",
       false,
       {"new java/io/FileOutputStream stdout.log truncate failed"},
       {"Error instantiating object: java/io/FileOutputStream"},
       "10"},
  };
  // Without a console the console's stream takes the ANSI code page too.
  ASSERT_EQ(GetACP(), 1252u) << "the cases are written for a Windows-1252 system";
  ASSERT_EQ(GetConsoleOutputCP(), 0u) << "the cases are written for a process without a console";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeJvm fake;
    Use(fake);
    fake.failingPathPrefix = c.failing;
    SetShowConsoleForTesting(c.showConsole);
    ResetCaptureForTesting();
    SetSettingText(StdOutRedirect, c.out);
    SetSettingText(StdErrRedirect, c.err);
    SetSettingText(StdOutFile, "stdout.log");
    SetSettingText(StdOutFileAppend, "0");
    SetSettingText(StdErrFileAppend, "0");
    std::vector<std::string> expected;
    for (const std::string& e : c.events) {
      char text[256];
      snprintf(text, sizeof text, e.c_str(), static_cast<unsigned long>(GetCurrentProcessId()));
      expected.push_back(text);
    }
    BoxCatcher catcher;
    EXPECT_EQ(PrepareJavaStreams(&fake.env), c.result) << Joined(fake.events);
    EXPECT_EQ(StreamEvents(fake), expected) << Joined(fake.events);
    std::vector<std::string> shown;
    for (const auto& box : catcher.boxes()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.boxes) << catcher.Describe();
    std::string after = std::to_string(JavaStreamTarget(StdOutRedirect)) +
                        std::to_string(JavaStreamTarget(StdErrRedirect));
    EXPECT_EQ(after, c.targetsAfter);
    EXPECT_FALSE(CapturePipeOpen());
  }
  // The reporting switch is on again after the silent step.
  BoxCatcher catcher;
  ReportError("%s", "shown again");
  ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
  ResetCaptureForTesting();
  SetSettingText(StdOutRedirect, "0");
  SetSettingText(StdErrRedirect, "0");
}

TEST(ConsoleCtrlHandler, OnlyLogoffIsKept) {
  static const struct {
    DWORD type;
    BOOL kept;
  } kCases[] = {{CTRL_C_EVENT, FALSE},     {CTRL_BREAK_EVENT, FALSE},    {CTRL_CLOSE_EVENT, FALSE},
                {CTRL_LOGOFF_EVENT, TRUE}, {CTRL_SHUTDOWN_EVENT, FALSE}, {99, FALSE}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ConsoleCtrlHandler(c.type), c.kept);
  }
}

namespace {

// What a report of an exception in main carries: the exception's and its causes'
// descriptions when System.err does not reach the launcher, nothing of its own when
// it does (the printed trace is then in the captured output). Run attached, as the
// stop call and a second instance call main, so that the streams stay as set.
TEST_F(Bridge, ExceptionInMainDescribedWithItsCauses) {
  static const struct {
    const char* name;
    bool errorCaptured;
    std::vector<std::string> causes;
    const char* details;  // nullptr: a plain report
  } kCases[] = {
      {"no cause", false, {}, "java.lang.RuntimeException: from main\r\n"},
      {"two causes",
       false,
       {"java.io.IOException: disk full", "java.lang.Error: deep"},
       "java.lang.RuntimeException: from main\r\nCaused by: java.io.IOException: disk full\r\n"
       "Caused by: java.lang.Error: deep\r\n"},
      {"System.err captured: only what was printed", true, {"java.io.IOException: x"}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeJvm fake;
    Use(fake);
    fake.raisingCalls.insert("main");
    fake.causes = c.causes;
    SetErrorStreamShownForTesting(c.errorCaptured);
    BoxCatcher catcher;
    EXPECT_FALSE(RunApplication(0, nullptr, true));
    SetErrorStreamShownForTesting(false);
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    if (c.details) {
      EXPECT_EQ(catcher.boxes()[0].text, "Details:") << "not the details dialog";
      EXPECT_EQ(catcher.boxes()[0].details, c.details);
    } else {
      EXPECT_EQ(catcher.boxes()[0].text, "Error invoking method: main(java/lang/String[])");
    }
    EXPECT_FALSE(fake.pending) << "an exception was left pending";
    EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(),
                         "ExceptionDescribe java.lang.RuntimeException: from main"),
              1)
        << Joined(fake.events);
  }
}

// A runtime that does not know the charset's name keeps the stream in its default
// charset, silently: the start goes on.
TEST_F(Bridge, CharsetUnknownToTheRuntimeFallsBackToItsDefault) {
  FakeJvm fake;
  Use(fake);
  fake.unknownCharsets.insert("windows-1252");
  ASSERT_EQ(GetACP(), 1252u) << "the case is written for a Windows-1252 system";
  SetShowConsoleForTesting(false);
  SetSettingText(StdOutRedirect, "1");
  SetSettingText(StdErrRedirect, "0");
  SetSettingText(StdOutFile, "stdout.log");
  SetSettingText(StdOutFileAppend, "1");
  BoxCatcher catcher;
  EXPECT_TRUE(PrepareJavaStreams(&fake.env)) << Joined(fake.events);
  std::vector<std::string> expected = {
      "new java/io/FileOutputStream stdout.log append = object3",
      "new java/io/PrintStream over object3 in windows-1252 failed",
      "new java/io/PrintStream over object3 = object5", "call setOut object5"};
  EXPECT_EQ(StreamEvents(fake), expected) << Joined(fake.events);
  EXPECT_TRUE(catcher.boxes().empty()) << catcher.Describe();
  EXPECT_FALSE(fake.pending) << "an exception was left pending";
  EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(),
                       "ExceptionDescribe java.io.UnsupportedEncodingException: windows-1252"),
            0)
      << "the refusal was printed on the application's error stream";
  SetSettingText(StdOutRedirect, "0");
  DeleteFileA("stdout.log");
}

}  // namespace
