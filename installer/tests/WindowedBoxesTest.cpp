// Runs with windows: a run that is not silent and has a screen shows the
// toolkit's boxes; silent runs and runs without a screen answer without
// windows, as before; and when setup opens the live screen by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "installer/CInstallerApp.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "platform/InstallerFiles.h"
#include "shim/user/Harness.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/ToolkitBoxAnswers.h"
#include "testsupport/UiTest.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/tests/RecordingMessageDisplay.h"

namespace installer {
namespace {

using zelutils::CowString;

// The damaged-payload test writes its file to this path and also names it on the command line, so
// both uses must stay the same string.
constexpr const char16_t* kPayload = u"\\product.kires";

// Runs the application with a recording display in place of the program's console, so a test can
// tell whether a message went to a toolkit box or to the console.
class WindowedBoxesTest : public testsupport::UiTest {
 protected:
  WindowedBoxesTest() : platform_(std::make_shared<testsupport::DevicePlatformAccess>()) {
    testsupport::resetInstallerProcessState();
    zelutils::setMessageDisplay(&console_);
  }
  ~WindowedBoxesTest() override {
    // The global display points at console_, a member of this fixture. It is withdrawn here
    // because the members are destroyed right after this body, which would leave the pointer
    // dangling.
    zelutils::setMessageDisplay(nullptr);
    testsupport::resetInstallerProcessState();
    kfUiUtils::resetToolkitStateForTesting();
  }

  // Makes a fresh application for each call and returns its exit code. The platform and the screen
  // flag are set before InitInstance because the whole run happens inside it; false means there is
  // no message loop left to enter.
  std::int32_t run(const std::u16string& commandText, bool screen) {
    CInstallerApp app;
    app.setPlatformAccessForTesting(platform_);
    app.setScreenAvailable(screen);
    EXPECT_FALSE(app.InitInstance(CowString(commandText.c_str())));
    return app.exitCode();
  }

  // Shared with each application that run() makes, so a file a test writes through it is there for
  // the run to read.
  std::shared_ptr<testsupport::DevicePlatformAccess> platform_;
  // What the program's console display shows in runs without windows.
  zelutils::tests::RecordingMessageDisplay console_;
};

TEST_F(WindowedBoxesTest, TheVersionQueryShowsOneToolkitBoxAndEndsOnceItIsClosed) {
  testsupport::ToolkitBoxAnswers answers;
  const std::filesystem::path picture = deviceFolder() / "setup_version_box.png";
  // The hook and the queued tap must be in place before run(), which returns only after the box
  // has been closed. The snapshot therefore shows the box still open.
  answers.beforeAnswer([&](HWND) {
    ASSERT_TRUE(shim::ui::snapshot(nullptr, picture));
    if (const char* keep = std::getenv("KORVAN_SNAPSHOT_DIR")) {
      std::filesystem::copy_file(picture, std::filesystem::path(keep) / picture.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  });
  answers.tap(u"Close");
  EXPECT_EQ(run(u"query_version_info", true), 510);
  const std::vector<testsupport::ShownBox> shown = answers.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].templateId, 13636);
  EXPECT_EQ(shown[0].text, u"Version 5.1 (build 168891)");
  // An answer, not a warning: the program's name and the information picture.
  EXPECT_EQ(shown[0].caption, u"KORVAN Installer");
  EXPECT_EQ(shown[0].picture, 20090);
  EXPECT_TRUE(console_.shown.empty());
  // The run's end put the console display and the windowless body back.
  EXPECT_EQ(&zelutils::messageDisplay(), &console_);
  // The setter hands back the handler it replaces, so passing null reads the current one; null
  // here means the run left none behind.
  EXPECT_EQ(zelutils::setMessageBoxHandler(nullptr), nullptr);
}

TEST_F(WindowedBoxesTest, SilentRunsAndRunsWithoutAScreenMakeNoWindow) {
  // A box here would be reported: no answer is queued.
  testsupport::ToolkitBoxAnswers answers;
  // Silence wins over an available screen: both spellings keep the exit code 510 and show nothing.
  // The console is checked before the third run, which does write to it.
  EXPECT_EQ(run(u"query_version_info silent_mode", true), 510);
  EXPECT_EQ(run(u"query_version_info /qn", true), 510);
  EXPECT_TRUE(console_.shown.empty());
  EXPECT_EQ(run(u"query_version_info", false), 510);
  EXPECT_EQ(console_.shown, std::vector<std::string>{"info: Version 5.1 (build 168891)"});
  EXPECT_TRUE(answers.shown().empty());
}

TEST_F(WindowedBoxesTest, ADamagedPayloadShowsItsStartupErrorInAToolkitBox) {
  testsupport::PayloadBuilder payload;
  const std::string xml = testsupport::installDataXml({});
  payload.add(u"Data", testsupport::Bytes(xml.begin(), xml.end()));
  payload.add(u"InstallerInfo",
              testsupport::installerInfoBytes(
                  core::InstallerKindFull, core::InstallerPlatformController, core::PlatformWm6));
  testsupport::Bytes bytes = payload.build();
  // Flipping a single bit changes the byte whatever its value was, and the payload keeps its
  // length.
  bytes[10] ^= 0x20;  // inside the stored install data
  ASSERT_TRUE(platform::writeWholeFile(*platform_, bytes, kPayload));

  testsupport::ToolkitBoxAnswers answers;
  answers.tap(u"Close");
  EXPECT_EQ(run(u"use_full_installer " + std::u16string(kPayload), true), kExitStartFailed);
  const std::vector<testsupport::ShownBox> shown = answers.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, kStartupCaption);
  // Either text passes, so the test fixes the caption and exit code but not which check notices
  // the damage.
  EXPECT_TRUE(shown[0].text == u"Failed CRC comparison." ||
              shown[0].text == u"Error reading resources.");
  EXPECT_TRUE(console_.shown.empty());
}

TEST(LiveScreenChoiceTest, SetupOpensTheScreenWhenADisplayIsThereAndTheRunIsNotSilent) {
  // With no mode, the screen opens only for a display and a run that is not silent: true, true
  // gives false. In these rows "window" opens even with false, true, and "none" stays closed even
  // with true, false.
  const struct {
    const char* mode;
    bool display;
    bool silent;
    bool opens;
  } cases[] = {
      {nullptr, true, false, true},  {nullptr, true, true, false},  {nullptr, false, false, false},
      {nullptr, false, true, false}, {"window", false, true, true}, {"window", true, false, true},
      {"none", true, false, false},  {"none", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wantsLiveScreen(c.mode, c.display, c.silent), c.opens)
        << (c.mode != nullptr ? c.mode : "unset") << " display " << c.display << " silent "
        << c.silent;
  }
  EXPECT_TRUE(isSilentCommand(u"silent_mode"));
  EXPECT_TRUE(isSilentCommand(u"/quiet"));
  EXPECT_FALSE(isSilentCommand(u"query_version_info"));
  // The silent word is present here but follows other words, and the command still does not count
  // as silent.
  EXPECT_FALSE(isSilentCommand(u"update_mode bad silent_mode"));
}

}  // namespace
}  // namespace installer
