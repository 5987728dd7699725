// The walk runner over the real wizard, in process: the application object
// with a screen, the real pages and engine over a small product, a walk from
// the welcome page's Next to the end page's Finish.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "kfUiUtils/msgbox/MsgBoxLayout.h"
#include "shim/kernel/Threads.h"
#include "shim/screen/WalkRunner.h"
#include "shim/user/Harness.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

class WalkedWizardTest : public testsupport::WizardTest {
 protected:
  ~WalkedWizardTest() override { shim::screen::stopWalk(); }

  void startWalk(const std::string& text) {
    shim::screen::Walk walk;
    std::string error;
    ASSERT_TRUE(shim::screen::parseWalk("install.walk", text, walk, error)) << error;
    shim::screen::WalkOptions options;
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    options.boxes = kfUiUtils::msgBoxLayout();
    options.timeoutMilliseconds = 30000;
    options.snapshots = deviceFolder();
    ASSERT_TRUE(shim::screen::startWalk(std::move(walk), std::move(options)));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(WalkedWizardTest, AWalkTakesTheWizardFromWelcomeToTheEndPage) {
  usePayload(testsupport::runPayload({{"Main", {{u"readme.txt", testsupport::Bytes(3000, 'r')}}}},
                                     core::PlatformWm6));
  ASSERT_NO_FATAL_FAILURE(
      startWalk("# prerequisites, welcome, destination, features, installation, end\n"
                "page 139\n"
                "tap 1009\n"
                "page 101\n"
                "tap 1009\n"
                "page 143\n"
                "tap 1009\n"
                "page 122\n"
                "tap 1009\n"
                "page 118\n"
                "expect 1006 \"Installation completed\"\n"
                "snapshot end\n"
                "tap 1009\n"));
  // The program's timers (the prerequisites page's start) run on the fake
  // clock: time passes whenever the user-interface thread is idle, as it
  // would for a person.
  const shim::ui::IdleHookScope time =
      shim::ui::onIdle([] { shim::ui::advanceClock(50); }, GetCurrentThreadId());
  const std::int32_t exitCode = runApplication(u"");
  const std::vector<std::string> log = lines();
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  EXPECT_EQ(shim::screen::waitForWalkEnd(std::chrono::seconds(5)), shim::screen::WalkState::Done)
      << all;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Walk done: install.walk") << all;
  EXPECT_EQ(exitCode, 0) << all;
  if (const char* keep = std::getenv("KORVAN_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(deviceFolder() / "end.png",
                               std::filesystem::path(keep) / "walked-wizard-end.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace installer
