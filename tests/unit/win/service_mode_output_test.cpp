// The runtime's words on the standard error of a service, which Wine cannot show: a
// service there has no standard handles at all. On Windows a service's standard
// error may be a file or a pipe, which the C library buffers in full; a line that
// waited in that buffer would be seen only when the process ends, so the output
// hook's line must be in the pipe as soon as the hook returns, while the
// application still runs. Outside service mode the hook writes nothing there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <windows.h>

#include <string>

#include "console/console.h"
#include "console/console_testing.h"
#include "report/report.h"
#include "report/report_testing.h"

namespace {

int CallOutputHook(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = OutputHook(StandardStream(2), format, arguments);
  va_end(arguments);
  return result;
}

// The C library's standard error made the write end of a pipe, buffered in full as
// the library buffers a file or pipe; restored when the test ends.
class BufferedStandardError {
 public:
  BufferedStandardError() {
    fflush(StandardStream(2));
    saved_ = _dup(2);
    HANDLE write = nullptr;
    ok_ = saved_ >= 0 && CreatePipe(&read_, &write, nullptr, 1 << 16);
    int fd = ok_ ? _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY) : -1;
    ok_ = fd >= 0 && _dup2(fd, 2) == 0;
    if (fd >= 0) _close(fd);
    ok_ = ok_ && setvbuf(StandardStream(2), nullptr, _IOFBF, 4096) == 0;
  }
  ~BufferedStandardError() {
    setvbuf(StandardStream(2), nullptr, _IONBF, 0);
    if (saved_ >= 0) {
      _dup2(saved_, 2);
      _close(saved_);
    }
    if (read_) CloseHandle(read_);
  }
  bool ok() const { return ok_; }
  // What the pipe holds now, without waiting for more.
  std::string Pending() {
    DWORD available = 0;
    if (!PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) || available == 0)
      return "";
    std::string text(available, '\0');
    DWORD read = 0;
    ReadFile(read_, &text[0], available, &read, nullptr);
    text.resize(read);
    return text;
  }

 private:
  int saved_ = -1;
  HANDLE read_ = nullptr;
  bool ok_ = false;
};

TEST(ServiceModeOutput, RuntimeLineIsOnStandardErrorAtOnceInServiceModeOnly) {
  static const struct {
    const char* name;
    bool serviceMode;
    std::string expected;
  } kCases[] = {
      {"service mode", true, "Error: Could not reserve the heap\r\n"},
      {"not in service mode", false, ""},
  };
  PrepareCaptureLock();
  SetWindows9xForTesting(false);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BufferedStandardError err;
    ASSERT_TRUE(err.ok()) << "standard error could not be made a pipe";
    if (c.serviceMode) EnterServiceMode();
    CallOutputHook("Error: %s\n", "Could not reserve the heap");
    std::string pending = err.Pending();
    LeaveServiceModeForTesting();
    EXPECT_EQ(pending, c.expected);
  }
}

}  // namespace
