// Test fixture for code with windows: a fresh device, a fake clock, a
// 320 x 240 screen at 96 dpi, the watchdog armed, and the window stand-in
// reset at tear-down; the built-in window classes are registered
// (shim::initWindowStandIn).
#pragma once

#include <gtest/gtest.h>

#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"

namespace testsupport {

class UiTest : public DeviceTest {
 protected:
  UiTest();
  ~UiTest() override;

  FakeClock& clock() { return clock_; }

 private:
  FakeClock clock_;
};

}  // namespace testsupport
