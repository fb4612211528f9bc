// How the generator reports a failure: one line on standard error ("corvane: ..."),
// written where the failure is met; the first failure decides the exit status.
// The tool uses the C99 printf family everywhere (MinGW's own on Windows: %zu, %llu).
#pragma once

#include <stdio.h>

#include <string>

struct GeneratorState {
  int failureStatus;  // exit status of the first failure: 2 for usage errors, 1 for the rest
  FILE* errors;       // where failures are reported; none: standard error
};

extern GeneratorState g_generator;

// GCC checks the formats as the C99 family's (gnu_printf); clang, which only
// clang-tidy uses here, knows no such name and checks them as its printf.
#ifdef __clang__
#define CORVANE_PRINTF_FORMAT(formatAt, argumentsAt) \
  __attribute__((format(printf, formatAt, argumentsAt)))
#else
#define CORVANE_PRINTF_FORMAT(formatAt, argumentsAt) \
  __attribute__((format(gnu_printf, formatAt, argumentsAt)))
#endif

// Both return false, so that a failing operation can end with return Fail(...).
bool Fail(const char* format, ...) CORVANE_PRINTF_FORMAT(1, 2);
bool UsageError(const char* format, ...) CORVANE_PRINTF_FORMAT(1, 2);

// The INI line that named the input being read ("app.ini:3"), put before every
// report until it is set again; "" for none.
void SetFailureOrigin(const std::string& origin);
// Flushes standard output: false (reported) when anything written there was lost, as
// into a full disk, so that a script never takes cut output for the whole.
bool FinishStandardOutput();
