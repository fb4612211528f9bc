// The generator's failure reports. Tests point g_generator.errors at a file of their
// own to keep expected failures off the terminal.
#include "generator/failure.h"

#include <stdarg.h>

#include "generator/platform.h"

GeneratorState g_generator = {0, nullptr};

// Where the input being read was named, as SetFailureOrigin gave it.
static std::string s_origin;

void SetFailureOrigin(const std::string& origin) {
  s_origin = origin;
}

static void Report(int status, const char* format, va_list arguments) {
  FILE* errors = g_generator.errors ? g_generator.errors : stderr;
  fputs("corvane: ", errors);
  if (!s_origin.empty()) fprintf(errors, "%s: ", s_origin.c_str());
  vfprintf(errors, format, arguments);
  fputc('\n', errors);
  if (g_generator.failureStatus == 0) g_generator.failureStatus = status;
}

bool Fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Report(1, format, arguments);
  va_end(arguments);
  return false;
}

bool UsageError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Report(2, format, arguments);
  va_end(arguments);
  return false;
}

bool FinishStandardOutput() {
  bool lost = fflush(stdout) != 0;
  std::string reason = WriteErrorText();
  if (!lost && !ferror(stdout)) return true;
  return Fail("standard output: write error: %s", reason.c_str());
}
