// The Windows 9x road of the error report with output: the hidden console's screen
// read back in chunks of rows, joined by line breaks, then cleared. Under the test
// watcher Wine gives the launcher a console without a screen, whose title cannot be
// set, so the read-back is shown here on a screen buffer of this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "console/console.h"
#include "console/console_testing.h"
#include "runtime_test_support.h"
#include "settings/settings.h"

namespace {

using runtime_test::BoxCatcher;

class ConsoleCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();
    AllocConsole();
    original_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetWindows9xForTesting(true);
    SetSettingText(StdOutRedirect, "0");
    SetSettingText(StdErrRedirect, "2");
  }
  void TearDown() override {
    SetStdHandle(STD_OUTPUT_HANDLE, original_);
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
    SetWindows9xForTesting(false);
    SetSettingText(StdErrRedirect, "0");
  }
  // A screen buffer of width x height as the standard output.
  void UseScreen(SHORT width, SHORT height) {
    screen_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE)
        << "CreateConsoleScreenBuffer, error " << GetLastError();
    ASSERT_TRUE(SetConsoleScreenBufferSize(screen_, COORD{width, height}))
        << "SetConsoleScreenBufferSize, error " << GetLastError();
    SetStdHandle(STD_OUTPUT_HANDLE, screen_);
  }
  void Write(SHORT row, const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleOutputCharacterA(screen_, text.c_str(), static_cast<DWORD>(text.size()),
                                             COORD{0, row}, &written));
  }
  std::string Row(SHORT row, SHORT width) {
    std::string text(width, '\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(screen_, &text[0], width, COORD{0, row}, &read);
    text.resize(read);
    return text;
  }
  HANDLE original_ = nullptr;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleCapture, RowsJoinedAcrossChunksThenCleared) {
  struct Case {
    const char* name;
    SHORT width, height;
    std::vector<std::pair<SHORT, std::string>> rows;
    std::string details;  // empty: a plain report
  };
  const std::string wide(300, 'w');
  const Case kCases[] = {
      {"two rows, the second with leading blanks",
       80,
       25,
       {{0, "first row"}, {1, "    second row"}},
       "first row\r\n    second row"},
      {"80 by 300: rows around the chunk boundaries 102 and 204",
       80,
       300,
       {{0, "top"}, {101, "row 101"}, {102, "row 102"}, {204, "row 204"}, {299, "last"}},
       "top\r\nrow 101\r\nrow 102\r\nrow 204\r\nlast"},
      {"only blank rows: a plain report", 80, 25, {}, ""},
      {"wider than 255 columns: rows cut", 300, 30, {{2, wide}}, std::string(255, 'w')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UseScreen(c.width, c.height);
    for (const auto& row : c.rows) Write(row.first, row.second);
    BoxCatcher catcher;
    ReportErrorWithOutput("%s", "Message with 100% of it");
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    const auto& box = catcher.boxes()[0];
    if (c.details.empty()) {
      EXPECT_EQ(box.text, "Message with 100% of it");
    } else {
      EXPECT_EQ(box.text, "Details:") << "not the details dialog";
      EXPECT_EQ(box.details, c.details);
    }
    for (const auto& row : c.rows) EXPECT_EQ(Row(row.first, c.width), std::string(c.width, ' '));
    CloseHandle(screen_);
    screen_ = INVALID_HANDLE_VALUE;
  }
}

TEST_F(ConsoleCapture, NoScreenBufferReportsRC0000042) {
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  BoxCatcher catcher;
  ReportErrorWithOutput("%s", "not shown");
  ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
  EXPECT_EQ(catcher.boxes()[0].text.rfind("Internal error RC0000042\n\nReason: ", 0), 0u)
      << catcher.boxes()[0].text;
}

// OutputHook through its va_list, as the runtime calls it.
int CallOutputHook(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = OutputHook(stderr, format, arguments);
  va_end(arguments);
  return result;
}

// The NT road: the runtime's messages in the capture buffer, shown once as details.
TEST(CaptureReport, ShownOnceAsDetailsThenEmpty) {
  PrepareCaptureLock();
  SetWindows9xForTesting(false);
  SetSettingText(StdOutRedirect, "0");
  SetSettingText(StdErrRedirect, "2");
  EXPECT_EQ(
      CallOutputHook("%s\n%s\n", "Error occurred during initialization of VM", "third % line"), 56);
  {
    BoxCatcher catcher;
    ReportErrorWithOutput("%s", "JVM has aborted: 100% sure");
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text, "Details:") << "not the details dialog";
    EXPECT_EQ(catcher.boxes()[0].details,
              "Error occurred during initialization of VM\r\nthird % line\r\n");
  }
  {
    BoxCatcher catcher;
    ReportErrorWithOutput("%s", "again");
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text, "again") << "the buffer was not emptied";
  }
  // Nothing redirected: the runtime's own words are still shown.
  SetSettingText(StdErrRedirect, "0");
  CallOutputHook("%s\n", "captured");
  {
    BoxCatcher catcher;
    ReportErrorWithOutput("%s", "with the runtime's words");
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text, "Details:") << "not the details dialog";
    EXPECT_EQ(catcher.boxes()[0].details, "captured\r\n");
  }
  {
    BoxCatcher catcher;
    ReportErrorWithOutput("%s", "plain");
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].text, "plain") << "nothing captured: a plain report";
  }
  // Leave the buffer empty for other tests.
  SetSettingText(StdErrRedirect, "2");
  {
    BoxCatcher catcher;
    ReportErrorWithOutput("%s", "emptying");
  }
  SetSettingText(StdErrRedirect, "0");
}

// The capture pipe with its reader, and the client end the Java side would hold.
class CapturePipe : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareCaptureLock();
    SetWindows9xForTesting(false);
    SetSettingText(StdOutRedirect, "0");
    SetSettingText(StdErrRedirect, "2");
    ASSERT_TRUE(CreateCapturePipe()) << "CreateNamedPipeA failed, error " << GetLastError();
    client_ = CreateFileA(CapturePipeName(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client_, INVALID_HANDLE_VALUE) << "client open failed, error " << GetLastError();
    ASSERT_TRUE(StartPipeReader());
  }
  void TearDown() override {
    if (client_ != INVALID_HANDLE_VALUE) CloseHandle(client_);
    SetSettingText(StdErrRedirect, "0");
  }
  void Write(const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        << "error " << GetLastError();
    ASSERT_EQ(written, text.size());
  }
  // The details of the one report that stops the reader.
  std::string Report() {
    BoxCatcher catcher;
    ReportErrorWithOutput("%s", "the report");
    EXPECT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_FALSE(CapturePipeOpen()) << "the report left the pipe open";
    return catcher.boxes().empty() ? std::string() : catcher.boxes()[0].details;
  }
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

// Output the application wrote before the runtime's message stays ahead of it,
// however soon after the write the runtime prints; a last line without a line
// break still reaches the report when the reader stops.
TEST_F(CapturePipe, ApplicationOutputStaysAheadAndTheLastLineIsKept) {
  std::string expected;
  // Within the buffer's 8191 bytes: 8 rounds of 40 lines of 23 bytes and one more.
  for (int i = 0; i < 8; ++i) {
    // Several reads' worth, so that the reader is still at it when the runtime prints.
    std::string burst;
    for (int line = 0; line < 40; ++line)
      burst += "application " + std::to_string(i) + " line " + std::to_string(line) + "\r\n";
    Write(burst);
    CallOutputHook("runtime line %d\n", i);
    expected += burst + "runtime line " + std::to_string(i) + "\r\n";
  }
  Write("step 3 of 5: loading config");
  expected += "step 3 of 5: loading config";
  EXPECT_EQ(Report(), expected);
}

}  // namespace
