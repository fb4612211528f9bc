// The exit and abort hooks' service handshake: it waits for the service to report
// its stop only in service mode and only while the application counts as running.
#include <gtest/gtest.h>
#include <windows.h>

#include "report/report.h"
#include "report/report_testing.h"
#include "service/service.h"
#include "service/service_testing.h"

namespace {

// Plays the service main thread: waits for the stop event, then (after a pause the
// handshake must sit through) reports the stopped state.
DWORD WINAPI ServiceMainStandIn(void*) {
  if (WaitForSingleObject(ServiceStopEventForTesting(), 10000) != WAIT_OBJECT_0) return 1;
  Sleep(300);
  MarkServiceStopped();
  return 0;
}

TEST(ServiceHandshake, WaitsForTheStoppedStateOnlyWhenItShould) {
  static const struct {
    const char* name;
    bool serviceMode, running, waits;
  } kCases[] = {
      {"service mode, application running", true, true, true},
      {"service mode, application not running", true, false, false},
      {"not in service mode", false, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PrepareServiceStateForTesting(c.running);
    ASSERT_NE(ServiceStopEventForTesting(), nullptr);
    if (c.serviceMode) EnterServiceMode();
    HANDLE serviceMain = CreateThread(nullptr, 0, ServiceMainStandIn, nullptr, 0, nullptr);
    ASSERT_NE(serviceMain, nullptr);
    ULONGLONG start = GetTickCount64();
    HandOverServiceStop(0, false);
    ULONGLONG waited = GetTickCount64() - start;
    LeaveServiceModeForTesting();
    if (c.waits) {
      EXPECT_TRUE(ServiceHasStoppedForTesting())
          << "returned before the stopped state was reported";
      EXPECT_EQ(WaitForSingleObject(serviceMain, 5000), WAIT_OBJECT_0);
    } else {
      EXPECT_FALSE(ServiceHasStoppedForTesting());
      EXPECT_LT(waited, 250u) << "no wait without a running service application";
      EXPECT_EQ(WaitForSingleObject(ServiceStopEventForTesting(), 0),
                static_cast<DWORD>(WAIT_TIMEOUT))
          << "the stop event stays unsignalled";
      SetEvent(ServiceStopEventForTesting());  // lets the stand-in end
      WaitForSingleObject(serviceMain, 5000);
    }
    CloseHandle(serviceMain);
    ReleaseServiceStateForTesting();
  }
}

}  // namespace
