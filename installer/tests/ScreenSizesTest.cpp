// The wizard on every screen the device profile can name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/msgbox/MsgBoxLayout.h"
#include "shim/kernel/Threads.h"
#include "shim/screen/WalkRunner.h"
#include "shim/user/Harness.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

class ScreenSizesTest : public testsupport::WizardTest {
 protected:
  ~ScreenSizesTest() override { shim::screen::stopWalk(); }

  void startWalk(const std::string& text) {
    shim::screen::Walk walk;
    std::string error;
    ASSERT_TRUE(shim::screen::parseWalk("sizes.walk", text, walk, error)) << error;
    shim::screen::WalkOptions options;
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    options.boxes = kfUiUtils::msgBoxLayout();
    options.timeoutMilliseconds = 30000;
    options.snapshots = std::getenv("KORVAN_SNAPSHOT_DIR");
    ASSERT_TRUE(shim::screen::startWalk(std::move(walk), std::move(options)));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(ScreenSizesTest, Explore) {
  struct Size {
    int w, h, dpi;
    const char* name;
  } sizes[] = {{240, 320, 96, "p240"}, {480, 640, 192, "p480"}, {640, 480, 96, "l640"}};
  const char* which = std::getenv("SIZE_INDEX");
  const Size s = sizes[which ? std::atoi(which) : 0];
  shim::ui::setScreen(s.w, s.h, s.dpi);
  kfUiUtils::resetToolkitStateForTesting();
  usePayload(testsupport::runPayload(
      {{"Main", {{u"readme.txt", testsupport::Bytes(3000, 'r')}}},
       {"Help", {{u"help.txt", testsupport::Bytes(30, 'h')}}, true, nullptr, {}, "NotPreselected"}},
      core::PlatformWm6));
  std::string n = s.name;
  ASSERT_NO_FATAL_FAILURE(startWalk("page 139\nsnapshot " + n + "-prereq\ntap 1009\npage 101\nsnapshot " + n +
                                    "-welcome\ntap 1009\npage 143\nsnapshot " + n +
                                    "-dest\ntap 1009\npage 122\nsnapshot " + n +
                                    "-features\ncancel\nanswer Yes\n"));
  testsupport::LogCapture log;
  const shim::ui::IdleHookScope time =
      shim::ui::onIdle([] { shim::ui::advanceClock(50); }, GetCurrentThreadId());
  runApplication(u"");
  std::string all;
  for (const std::string& line : lines_) all += line + "\n";
  EXPECT_EQ(shim::screen::waitForWalkEnd(std::chrono::seconds(5)), shim::screen::WalkState::Done)
      << all;
  for (const auto& line : log.lines()) {
    const std::string u = shim::toUtf8(line);
    if (u.find("DBGCHK") != std::string::npos || u.find("issing") != std::string::npos ||
        u.find("failed") != std::string::npos)
      std::printf("LOG %s\n", u.c_str());
  }
}

}  // namespace
}  // namespace installer
