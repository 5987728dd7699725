#include "shim/kernel/Events.h"

#include <gtest/gtest.h>

#include <thread>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/tests/HelperProcess.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/RealTimeWait.h"

namespace {

TEST(Events, AutomaticResetLetsOneWaitThrough) {
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Events, ManualResetStaysSignalledUntilReset) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Events, NamesReachTheSameEventWhileAHandleIsOpen) {
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"Korvan.Ready");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateEventW(nullptr, FALSE, FALSE, u"Korvan.Ready");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Korvan.Ready");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"korvan.ready"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(SetEvent(opened));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // still manual reset
  for (HANDLE handle : {first, second, opened}) EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Korvan.Ready"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Events, WaitsForAnotherThread) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] { SetEvent(event); });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(event);
}

// On the host clock a timed wait takes the event another thread sets, for
// an event of this process and for a named one alike, and times out unset.
TEST(Events, TimedWaitsOnTheHostClockTakeTheEventWhenSet) {
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"Korvan.Timed"}) {
    SCOPED_TRACE(name == nullptr ? "unnamed" : "named");
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
    std::thread setter([event] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, 600000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "taken by the wait";
    CloseHandle(event);
  }
}

TEST(Events, TimedWaitsRunOnTheReplaceableClock) {
  testsupport::FakeClock clock;
  clock.install();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_TIMEOUT);
  EXPECT_EQ(clock.monotonicMilliseconds(), 60000u);
  CloseHandle(event);
}

TEST(Events, StaleAndForeignHandlesFail) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Named events reach the other processes of the device: the helper holds
// one until it is set, and the name goes with the last holder.
class NamedEventsAcrossProcesses : public testsupport::DeviceTest {
 protected:
  // The event another process holds, once it holds it; null when it never
  // does.
  static HANDLE openWhenHeld(const char16_t* name) {
    HANDLE event = nullptr;
    testsupport::waitForReal([&] {
      event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
      return event != nullptr;
    });
    return event;
  }
};

TEST_F(NamedEventsAcrossProcesses, AnotherProcessHoldsSeesAndWaitsForTheSameEvent) {
  // The helper makes the event and waits for it; this process sets it.
  const pid_t holder = helperprocess::start({"hold-event", "Korvan.Busy"});
  ASSERT_GT(holder, 0);
  HANDLE held = openWhenHeld(u"Korvan.Busy");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(held));
  EXPECT_EQ(helperprocess::wait(holder), 0) << "the helper made the event";
  EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0) << "manual reset: still set";
  EXPECT_TRUE(CloseHandle(held));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Korvan.Busy"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // This process makes it (automatic reset); the helper finds it there and
  // keeps its state, and its wait takes the one signal.
  HANDLE mine = CreateEventW(nullptr, FALSE, FALSE, u"Korvan.Busy");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  const pid_t second = helperprocess::start({"hold-event", "Korvan.Busy"});
  ASSERT_GT(second, 0);
  EXPECT_TRUE(SetEvent(mine));
  EXPECT_EQ(helperprocess::wait(second), 1) << "the event existed";
  EXPECT_TRUE(CloseHandle(mine));
}

}  // namespace
