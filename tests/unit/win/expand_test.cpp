// Variable expansion with the system's own values: each compared with what the
// test reads from the same calls (the rules themselves are table-tested in the
// portable tests), and JAVA_HOME through the query the launch sequence registers.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "settings/expand.h"
#include "settings/expand_rules.h"
#include "settings/settings_testing.h"

namespace {

std::string Expand(const char* text) {
  char* expanded = ExpandVariables(text);
  std::string result = expanded;
  free(expanded);
  return result;
}

const bool kHeld = sizeof(void*) == 4;  // the 32-bit launcher holds memory at 1 GiB

std::string Share(bool available, const char* percent) {
  MEMORYSTATUSEX status = {sizeof status};
  EXPECT_TRUE(GlobalMemoryStatusEx(&status));
  char value[32];
  snprintf(value, sizeof value, "%dm",
           MemoryShareMiB(available ? status.ullAvailPhys : status.ullTotalPhys, percent, kHeld));
  return value;
}

// The memory source in bytes, before any hold: total memory exactly as the system
// gives it, available memory between two readings taken around it (with room for
// what other processes take or free meanwhile). Both are far apart on any machine
// that runs these tests, so reading one for the other is seen.
TEST(ExpandVariables, MemorySourceGivesRawBytes) {
  const ExpansionSources* sources = SystemExpansionSourcesForTesting();
  ASSERT_NE(sources, nullptr);
  EXPECT_EQ(sources->memoryHeld, kHeld);
  const uint64_t kSlack = 256ull << 20;
  MEMORYSTATUSEX before = {sizeof before}, after = {sizeof after};
  ASSERT_TRUE(GlobalMemoryStatusEx(&before));
  uint64_t available = 1, total = 1;
  SetLastError(0xC0DE0001u);
  ASSERT_TRUE(sources->memory(true, &available));
  ASSERT_TRUE(sources->memory(false, &total));
  EXPECT_EQ(GetLastError(), 0xC0DE0001u) << "a successful reading changed the last error";
  ASSERT_TRUE(GlobalMemoryStatusEx(&after));
  ASSERT_GT(before.ullTotalPhys - before.ullAvailPhys, 2 * kSlack)
      << "this machine's available memory (" << before.ullAvailPhys << ") is too close to its "
      << "total (" << before.ullTotalPhys << ") to tell them apart";
  EXPECT_EQ(total, before.ullTotalPhys);
  uint64_t low =
      before.ullAvailPhys < after.ullAvailPhys ? before.ullAvailPhys : after.ullAvailPhys;
  uint64_t high =
      before.ullAvailPhys > after.ullAvailPhys ? before.ullAvailPhys : after.ullAvailPhys;
  EXPECT_GE(available + kSlack, low)
      << "available " << available << ", system " << low << "-" << high;
  EXPECT_LE(available, high + kSlack)
      << "available " << available << ", system " << low << "-" << high;
}

TEST(ExpandVariables, SystemValues) {
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  *strrchr(module, '\\') = '\0';
  char date[256], before[256], after[256];
  ASSERT_NE(GetDateFormatA(GetThreadLocale(), 0, nullptr, "yyyyMMdd", date, sizeof date), 0);
  ASSERT_NE(GetTimeFormatA(GetThreadLocale(), 0, nullptr, "HHmm", before, sizeof before), 0);
  std::string now = Expand("%TIME%");
  ASSERT_NE(GetTimeFormatA(GetThreadLocale(), 0, nullptr, "HHmm", after, sizeof after), 0);
  EXPECT_EQ(Expand("%APPDIR%\\lib"), std::string(module) + "\\lib");
  EXPECT_EQ(Expand("%DATE%"), date);
  // The minute may turn between the readings: either side will do.
  EXPECT_EQ(now.size(), 6u) << now;
  EXPECT_TRUE(now.substr(0, 4) == before || now.substr(0, 4) == after)
      << now << " between " << before << " and " << after;
  // Total memory does not move; the available amount may between two readings,
  // but not by the 64 MiB floor's worth in a test this short.
  EXPECT_EQ(Expand("%TOTALRAM%/%TOTALRAM25%"), Share(false, "") + "/" + Share(false, "25"));
  EXPECT_EQ(Expand("%AVAILRAM1%"), Share(true, "1"));

  ASSERT_EQ(_putenv("CORVANE_EXPAND_TEST=\"C:\\Program Files\\x\""), 0);
  EXPECT_EQ(Expand("[%corvane_expand_test%]"), "[C:\\Program Files\\x]");
  _putenv("CORVANE_EXPAND_TEST=");
  EXPECT_EQ(Expand("%CORVANE_EXPAND_TEST%"), "%CORVANE_EXPAND_TEST%");
}

TEST(ExpandVariables, JavaHomeIsTheRegisteredRuntimeHome) {
  SetRuntimeHomeQuery(nullptr);
  SetRuntimeHomeForTesting("C:\\Java\\jre8");
  EXPECT_EQ(Expand("x%JAVA_HOME%\\bin"), "x\\bin") << "expanded before anything was registered";
  SetRuntimeHomeQuery(RuntimeHome);
  EXPECT_EQ(Expand("-Dhome=%JAVA_HOME%\\bin"), "-Dhome=C:\\Java\\jre8\\bin");
  SetRuntimeHomeForTesting("");
  EXPECT_EQ(Expand("%JAVA_HOME%\\bin"), "\\bin");
  SetRuntimeHomeQuery(nullptr);
}

}  // namespace
