// Test fixture for code with windows: a fresh device, a fake clock, a
// 320 x 240 screen at 96 dpi, the watchdog armed (at the bound of the tests'
// real-time waits, RealTimeWait.h, unless KORVAN_UI_WATCHDOG_SECONDS says
// otherwise), and the window stand-in reset at tear-down; the built-in window
// classes are registered (shim::initWindowStandIn).
//
// Time: by default any thread's Sleep or timed wait moves the fake clock.
// A test with more than one thread makes time its own with
// clock().onlyThisThreadMovesTime(): then only the test moves the clock
// (shim::ui::advanceClock, pumpUntilIdle with a limit, or its own Sleep);
// every thread's timers that fall due fire, each in its thread's loop, and
// another thread's Sleep or timed wait ends only once the test has advanced
// the clock past it. Pictures and orders of events then no longer depend on
// how the threads happen to be scheduled.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "shim/kernel/Types.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"

namespace testsupport {

class UiTest : public DeviceTest {
 protected:
  UiTest();
  ~UiTest() override;

  FakeClock& clock() { return clock_; }

  // Runs `body` on a new thread while this one reads and dispatches its
  // messages (the sends, activations and input of that thread's windows),
  // until `body` has returned.
  static void runOnOtherThread(const std::function<void()>& body);

  // A PNG snapshot of the window (null: the screen) in the device folder,
  // copied to the folder named by KORVAN_SNAPSHOT_DIR when that is set (to
  // look at).
  void saveSnapshot(HWND window, const char* name) const;

 private:
  FakeClock clock_;
};

}  // namespace testsupport
