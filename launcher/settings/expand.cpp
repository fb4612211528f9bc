// Variable expansion with the system's values: the rules are in expand_rules.cpp,
// the values come from the calls below. The runtime home is asked of the layer
// that registered it.
#include "settings/expand.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "base/code_placement.h"
#include "settings/expand_rules.h"
#include "settings/launch_state.h"
#include "settings/settings_testing.h"

static const char* (*s_runtimeHomeQuery)() = nullptr;  // registered by the launch sequence

void SetRuntimeHomeQuery(const char* (*query)()) {
  s_runtimeHomeQuery = query;
}

static const char* RegisteredRuntimeHome() {
  return s_runtimeHomeQuery ? s_runtimeHomeQuery() : "";
}

// The formatting calls are given at most 255 characters of the value buffer.
static int PictureSize(size_t size) {
  return size > 255 ? 255 : static_cast<int>(size);
}

static bool DateValue(char* buffer, size_t size) {
  return GetDateFormatA(GetThreadLocale(), 0, nullptr, "yyyyMMdd", buffer, PictureSize(size)) != 0;
}

static bool TimeValue(char* buffer, size_t size) {
  return GetTimeFormatA(GetThreadLocale(), 0, nullptr, "HHmmss", buffer, PictureSize(size)) != 0;
}

static bool MemoryValue(bool available, uint64_t* bytes) {
  MEMORYSTATUSEX status;
  memset(&status, 0, sizeof status);
  status.dwLength = 64;
  if (!GlobalMemoryStatusEx(&status)) return false;
  *bytes = available ? status.ullAvailPhys : status.ullTotalPhys;
  return true;
}

static const char* EnvironmentValue(const char* name) {
  return getenv(name);
}

// A 32-bit launcher's runtime shares its address space: its memory variables are
// held at what such a heap can be; a 64-bit one counts the machine's memory.
static const ExpansionSources kSystemSources = {
    RegisteredRuntimeHome, ReadLauncherFolder, DateValue,         TimeValue,
    MemoryValue,           EnvironmentValue,   sizeof(void*) == 4};

CORVANE_NOT_IN_LAUNCHER const ExpansionSources* SystemExpansionSourcesForTesting() {
  return &kSystemSources;
}

char* ExpandVariables(const char* text) {
  return ExpandVariablesWith(text, &kSystemSources);
}
