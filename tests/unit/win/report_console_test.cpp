// Reports of a console launcher: on standard error (information on standard
// output) with "\r\n" line breaks, and in a box as well when the stream is no
// console the starter sees; the output mode read from the program's own headers.
// The console cases themselves run through real launchers in the scenario tests;
// here the streams are pipes, so every report comes with its box.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "report/report.h"
#include "report/report_testing.h"
#include "runtime_test_support.h"

namespace {

using runtime_test::SystemText;

// One standard stream replaced by a pipe for the length of a test; what was
// written is read back whole.
class PipedStream {
 public:
  explicit PipedStream(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
    EXPECT_TRUE(CreatePipe(&read_, &write_, nullptr, 1 << 16)) << GetLastError();
    SetStdHandle(which_, write_);
  }
  ~PipedStream() {
    SetStdHandle(which_, saved_);
    CloseHandle(read_);
    if (write_) CloseHandle(write_);
  }
  std::string Written() {
    CloseHandle(write_);
    write_ = nullptr;
    SetStdHandle(which_, saved_);
    std::string all;
    char chunk[4096];
    DWORD got;
    while (ReadFile(read_, chunk, sizeof chunk, &got, nullptr) && got) all.append(chunk, got);
    return all;
  }

 private:
  DWORD which_;
  HANDLE saved_, read_ = nullptr, write_ = nullptr;
};

class ConsoleReports : public ::testing::Test {
 protected:
  void SetUp() override { SetConsoleOutputForTesting(true); }
  void TearDown() override {
    SetConsoleOutputForTesting(false);
    SetReportingSwitch(true);
  }
};

TEST_F(ConsoleReports, EachReportOnItsStreamWithABoxBesideAPipe) {
  const std::string reason = SystemText(ERROR_FILE_NOT_FOUND);
  ASSERT_GE(reason.size(), 2u);
  ASSERT_EQ(reason.substr(reason.size() - 2), "\r\n") << "the system's text: " << reason;
  const std::string reasonLine = reason.substr(0, reason.size() - 2);
  const struct {
    const char* name;
    int operation;
    DWORD stream;
    std::string written;  // on the stream
    const char* caption;
    std::string boxText;
  } kCases[] = {
      {"error", 0, STD_ERROR_HANDLE, "Cannot read settings.ini\r\n", "Error",
       "Cannot read settings.ini"},
      {"two lines", 1, STD_ERROR_HANDLE, "first\r\nsecond\r\n", "Error", "first\nsecond"},
      {"information on standard output", 2, STD_OUTPUT_HANDLE, "Service Demo installed.\r\n",
       "Information", "Service Demo installed."},
      {"with the system's reason", 3, STD_ERROR_HANDLE,
       "Error accessing file/directory: C:\\x.jar\r\n\r\nReason: " + reasonLine + "\r\n", "Error",
       "Error accessing file/directory: C:\\x.jar\n\nReason: " + reason},
      {"with details: no dialog, the details after the message", 4, STD_ERROR_HANDLE,
       "JVM aborted\r\n\r\nDetails:\r\nline one\r\nline two\r\n", "Error",
       "JVM aborted\n\nDetails:\nline one\nline two"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PipedStream stream(c.stream);
    runtime_test::BoxCatcher catcher;
    switch (c.operation) {
      case 0:
        ReportError("Cannot read %s", "settings.ini");
        break;
      case 1:
        ReportError("first\nsecond");
        break;
      case 2:
        ReportInformation("Service %s installed.", "Demo");
        break;
      case 3:
        SetLastError(ERROR_FILE_NOT_FOUND);
        ReportErrorWithReason("Error accessing file/directory: %s", "C:\\x.jar");
        break;
      default:
        ReportErrorWithDetails("line one\nline two", "JVM %s", "aborted");
        break;
    }
    EXPECT_EQ(stream.Written(), c.written);
    ASSERT_EQ(catcher.boxes().size(), 1u) << catcher.Describe();
    EXPECT_EQ(catcher.boxes()[0].caption, c.caption);
    EXPECT_EQ(catcher.boxes()[0].text, c.boxText);
  }
}

TEST_F(ConsoleReports, TheSwitchStillSilencesErrors) {
  PipedStream stream(STD_ERROR_HANDLE);
  runtime_test::BoxCatcher catcher;
  SetReportingSwitch(false);
  SetLastError(0xC0DE0002u);
  ReportError("hidden");
  ReportErrorWithReason("hidden too");
  EXPECT_EQ(GetLastError(), 0xC0DE0002u);
  SetReportingSwitch(true);
  EXPECT_EQ(stream.Written(), "");
  EXPECT_EQ(catcher.boxes().size(), 0u) << catcher.Describe();
}

// A console with the launcher alone on it was made for it (started from Explorer)
// and closes when it ends; with others on it, it is the starter's. Unknown (0, a
// system without the count) counts as the starter's.
TEST(ConsoleSeenByStarter, ByTheProcessesOnTheConsole) {
  const struct {
    DWORD attached;
    bool seen;
  } kCases[] = {{0, true}, {1, false}, {2, true}, {3, true}, {64, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.attached) + " processes");
    EXPECT_EQ(ConsoleSeenByStarter(c.attached), c.seen);
  }
}

// An image's headers as far as the subsystem field, at the place the DOS header
// points to.
std::vector<unsigned char> ImageHeaders(LONG ntAt, WORD subsystem) {
  std::vector<unsigned char> image(ntAt + sizeof(IMAGE_NT_HEADERS), 0);
  IMAGE_DOS_HEADER* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image.data());
  dos->e_magic = IMAGE_DOS_SIGNATURE;
  dos->e_lfanew = ntAt;
  IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(image.data() + ntAt);
  nt->Signature = IMAGE_NT_SIGNATURE;
  nt->OptionalHeader.Subsystem = subsystem;
  return image;
}

TEST(OutputMode, FromTheProgramsSubsystem) {
  const struct {
    const char* name;
    LONG ntAt;
    WORD subsystem;
    bool console;
  } kCases[] = {
      {"console at 0x80", 0x80, IMAGE_SUBSYSTEM_WINDOWS_CUI, true},
      {"GUI at 0x80", 0x80, IMAGE_SUBSYSTEM_WINDOWS_GUI, false},
      {"console at 0xF8", 0xF8, IMAGE_SUBSYSTEM_WINDOWS_CUI, true},
      {"GUI at 0x40", 0x40, IMAGE_SUBSYSTEM_WINDOWS_GUI, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> image = ImageHeaders(c.ntAt, c.subsystem);
    RecordOutputMode(reinterpret_cast<HINSTANCE>(image.data()));
    EXPECT_EQ(ConsoleOutput(), c.console);
  }
  // The test program itself is a console program.
  RecordOutputMode(GetModuleHandleA(nullptr));
  EXPECT_TRUE(ConsoleOutput());
  SetConsoleOutputForTesting(false);
}

}  // namespace
