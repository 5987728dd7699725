#include "testsupport/UiTest.h"

#include "shim/shell/StandIn.h"
#include "shim/user/Harness.h"

namespace testsupport {

UiTest::UiTest() {
  clock_.install();
  shim::ui::resetWindowStandIn();
  shim::initWindowStandIn();
  shim::ui::setScreen(320, 240, 96);
  shim::ui::clearCallLog();
  shim::ui::setWatchdogFailureHandler(
      [](const std::string& report) { ADD_FAILURE() << "watchdog: " << report; });
}

UiTest::~UiTest() {
  for (const std::string& left : shim::ui::resetWindowStandIn()) {
    ADD_FAILURE() << "left open: " << left;
  }
}

}  // namespace testsupport
