/*
 * Checks what the wizard's last page says and how it ends the wizard. The first test calls the two
 * text functions directly on a table of outcomes, with no window. The later ones start a
 * controller, set a sequence holding just the end page, and line up steps with waitForPage, then,
 * tapControl and waitUntil before runWizard, whose return value is the dialog's end code. For the
 * post-installation action, a page derived from the real one records the frame's state in the
 * fixture, and files in the device's root folder tell the test and the action's script how far the
 * other has got.
 */
#include "installer/pages/EndInstallPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/model/CustomAction.h"
#include "installer/tests/PageTestSupport.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageSequence.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using testsupport::text;
using testsupport::utf8;

// Each row pairs an outcome with the full text and title expected, so a changed blank line or a
// piece in another order fails as well as a changed word. Mode and state choose the main sentence;
// the optional members add to it or replace it.
TEST(EndOutcomeTest, TextAndTitleByModeStateAndTheOptionalPieces) {
  struct Case {
    EndOutcome outcome;
    std::string text;
    std::string title;
  };
  // Sets the name, mode and state and leaves the optional members at their defaults, so a row
  // built from run alone expects no sentence about features, restore or configuration.
  auto run = [](std::int32_t mode, std::int32_t state) {
    EndOutcome outcome;
    outcome.programName = u"Surveyor";
    outcome.mode = mode;
    outcome.state = state;
    return outcome;
  };
  // Fixes the order of the pieces: main sentence, skipped features, restore result, then the
  // closing line, which asks for the reboot. A restoreResult of 1 reads as files that couldn't be
  // restored; the next outcome uses 2, which reads as all files restored.
  EndOutcome everything = run(2, 0);
  everything.failedFeatures = true;
  everything.restoreResult = 1;
  everything.autoReboot = true;
  EndOutcome restored = run(7, 0);
  restored.restoreResult = 2;
  // With state 2 an update normally reads as already up to date, as run(3, 2) shows. Failed
  // features turn that text into "unsuccessful", while the title stays "Update completed".
  EndOutcome skipped = run(4, 2);
  skipped.failedFeatures = true;
  // makeConfig replaces the installation's text and title: mode 2 with state 0 would otherwise
  // report a successful installation.
  EndOutcome configSaved = run(2, 0);
  configSaved.makeConfig = true;
  configSaved.configFile = u"\\admin.xml";
  // Copied after the configuration members are set, so the two outcomes differ in state alone.
  // That changes the text from saved to error but leaves the title the same.
  EndOutcome configFailed = configSaved;
  configFailed.state = 1;
  const Case cases[] = {
      {everything,
       "Surveyor was successfully installed on your device.\n\nSome features have been skipped "
       "due to an installation/download error. They can be installed afterwards.\nSome files of "
       "the full backup couldn't be restored\n\nClick 'Finish' to exit the wizard and reboot the "
       "total station.",
       "Installation completed"},
      {restored,
       "Surveyor was successfully installed on your device.\n\nAll files of the full backup were "
       "successfully restored\n\nClick 'Finish' to exit the wizard.",
       "Maintenance completed"},
      {run(2, 3), "Installation failed.\nClick 'Finish' to exit the wizard.",
       "Installation canceled"},
      {run(3, 2),
       "The program was already updated to the latest version.\n\nClick 'Finish' to exit the "
       "wizard.",
       "Update completed"},
      {run(3, 4),
       "Update of Surveyor installation was unsuccessful.\nIt was not possible to rollback to the "
       "previous installed program.\nClick 'Finish' to exit the wizard.",
       "Update failed"},
      {run(5, 1), "Uninstallation failed.\nClick 'Finish' to exit the wizard.",
       "Uninstallation failed"},
      {run(5, 0),
       "Surveyor was successfully removed from your device\n\nClick 'Finish' to exit the wizard.",
       "Uninstallation completed"},
      {run(8, 0),
       "The installer of the new version has been downloaded.\n\nClick 'Start' to begin the "
       "installation.",
       "Download completed"},
      {run(8, 2),
       "Failed to download the installer of the new version.\nClick 'Finish' to exit the wizard.",
       "Download failed"},
      {run(11, 3), "Backup operation terminated by user.\n\nClick 'Finish' to exit the wizard.",
       "Backup canceled"},
      {run(11, 5),
       "Update of Surveyor installation was unsuccessful.\nThe program has been successfully "
       "rolled back to the previous state.\nClick 'Finish' to exit the wizard.",
       ""},
      {skipped,
       "Update of Surveyor installation was unsuccessful.\nClick 'Finish' to exit the wizard.",
       "Update completed"},
      {run(6, 2),
       "The program was already updated to the latest version.\n\nClick 'Finish' to exit the "
       "wizard.",
       "Maintenance completed"},
      {run(9, 0),
       "Successfully finished performing maintenance of Surveyor.\n\nClick 'Finish' to exit the "
       "wizard.",
       "Repair completed"},
      {run(10, 1),
       "Update of Surveyor installation was unsuccessful.\nClick 'Finish' to exit the wizard.",
       "Repair failed"},
      {run(1, 1),
       "It is not possible to update the current installed version with this installer.\nPlease, "
       "uninstall the program and then execute this installer again.",
       "Installation failed"},
      {run(1, 0), "", ""},
      {run(12, 0), "", ""},
      {configSaved, "Administrative log file \\admin.xml correctly saved.",
       "Administrative config"},
      {configFailed, "Error saving administrative log file: \\admin.xml", "Administrative config"},
  };
  for (const Case& c : cases) {
    // The trace gives mode and state only. Rows that share both, such as everything and
    // configSaved (mode 2, state 0), are told apart by the compared strings.
    SCOPED_TRACE("mode " + std::to_string(c.outcome.mode) + " state " +
                 std::to_string(c.outcome.state));
    EXPECT_EQ(utf8(endOutcomeText(c.outcome)), c.text);
    EXPECT_EQ(utf8(endTitleText(c.outcome)), c.title);
  }
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

class EndInstallPageTest : public testsupport::WizardTest {
 protected:
  // Looks up the frame's current page at each call, so use it in steps that come after waitForPage
  // has seen the end page.
  EndInstallPage& page() const {
    auto* page = dynamic_cast<EndInstallPage*>(frame()->currentPage());
    EXPECT_NE(page, nullptr);
    return *page;
  }
  std::string textOf(int id) const { return pagetest::textOf(page(), id); }
};

// Runs a whole wizard per row. State 1 ends it with IDCANCEL; state 0 gives IDOK, or kResultLaunch
// when the launch box is offered and still ticked.
TEST_F(EndInstallPageTest, FinishEndsTheWizardByTheRunsStateAndTheChoices) {
  struct Case {
    const char* name;
    std::int32_t state;
    bool launchProgram;  // the product names a program to launch
    bool untickLaunch;
    INT_PTR result;
  } cases[] = {
      {"finished", 0, false, false, IDOK},
      {"failed", 1, false, false, IDCANCEL},
      {"launch ticked", 0, true, false, EndInstallPage::kResultLaunch},
      {"launch unticked", 0, true, true, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are built afresh in each round, so a LaunchApp from one row cannot reach another
    // and the order of the table does not matter.
    product().settings.clear();
    if (c.launchProgram) product().settings = {{"LaunchApp", "\\Windows\\tool.exe"}};
    // The device path \Windows\tool.exe corresponds to Windows/tool.exe under deviceFsRoot().
    // Repeating this in each round is harmless: an existing folder is accepted and the file is
    // rewritten.
    std::filesystem::create_directories(deviceFsRoot() / "Windows");
    std::ofstream(deviceFsRoot() / "Windows" / "tool.exe") << "#!/bin/sh\n";
    ASSERT_NO_FATAL_FAILURE(startController());
    setSequence({instlogic::PageKindEndInstall});
    // The sequence has no page that installs, so the test itself sets the state the end page has
    // to report.
    controller().setInstallState(c.state);
    waitForPage(instlogic::PageKindEndInstall);
    then([this, c] {
      EXPECT_EQ(IsWindowVisible(page().launchBox()) != FALSE, c.launchProgram);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page().m_hWnd, kPageBackId)));
      if (c.launchProgram) {
        EXPECT_EQ(textOf(1096), "Launch Test Program");
        EXPECT_TRUE(page().launchBox().isChecked());
        saveSnapshot("end-page.png");
      }
      // Comes after the check that the box starts out ticked, and before the tap on Next that
      // reads the choice.
      if (c.untickLaunch) page().launchBox().setCheck(0);
    });
    tapControl(kPageNextId);
    EXPECT_EQ(runWizard(), c.result);
  }
}

// The device kind is read once per process side, so this device is a test
// of its own.
TEST_F(EndInstallPageTest, ADeviceThatRebootsAfterEveryRunEndsWithTheRebootEvenWithALaunch) {
  // Must come before startController, so that the profile is in place when the device kind is
  // first read.
  testsupport::useDeviceProfile(deviceFolder(), 15);
  product().settings = {{"LaunchApp", "\\Windows\\tool.exe"}};
  std::filesystem::create_directories(deviceFsRoot() / "Windows");
  std::ofstream(deviceFsRoot() / "Windows" / "tool.exe") << "#!/bin/sh\n";
  ASSERT_NO_FATAL_FAILURE(startController());
  setSequence({instlogic::PageKindEndInstall});
  waitForPage(instlogic::PageKindEndInstall);
  then([this] {
    EXPECT_FALSE(IsWindowVisible(page().launchBox())) << "no launch offered before a reboot";
    // Ticks the hidden box on purpose: even then the result has to be kResultReboot and not
    // kResultLaunch.
    page().launchBox().setCheck(1);
    EXPECT_EQ(textOf(1016),
              "Test Program was successfully installed on your device.\n\nClick 'Finish' to exit "
              "the wizard and reboot the total station.");
  });
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), EndInstallPage::kResultReboot);
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// What the frame looked like once the page had handled the action's end.
struct FrameAfterAction {
  // The starting values are the ones the tests reject (not seen, still minimised, nothing shown),
  // so a record that was never filled cannot pass for a restored frame.
  bool seen = false;
  bool minimised = true;
  RECT rect{};
  bool titleBarShown = false;
  bool pageShown = false;
};

// The end page, noting the frame's state after the finish action's end.
class RecordingEndInstallPage : public EndInstallPage {
 public:
  RecordingEndInstallPage(instlogic::PageEndInstallLogic* logic, InstallerWizardDlg& frame,
                          FrameAfterAction& sink)
      : EndInstallPage(logic, frame), after(sink) {}

  // Refers to the fixture's record, which the test can read after runWizard has returned without
  // touching the page.
  FrameAfterAction& after;

  // The base class handles the message first, because the record is meant to show the frame after
  // that handling. Its answer is passed on unchanged.
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    const bool handled = EndInstallPage::onMessage(message, wParam, lParam, result);
    if (message == kMessageFinishDone) {
      InstallerWizardDlg& frame = getFrame();
      after.seen = true;
      after.minimised = ::IsIconic(frame.m_hWnd) != FALSE;
      ::GetWindowRect(frame.m_hWnd, &after.rect);
      after.titleBarShown = ::IsWindowVisible(frame.getTitleBar().itemWindow('Z')) != FALSE;
      after.pageShown = ::IsWindowVisible(m_hWnd) != FALSE;
    }
    return handled;
  }
};

// An installation that offers a post-installation action (ticked), which
// runs until the test lets it go (the file "\go.txt").
class EndPageActionTest : public EndInstallPageTest {
 protected:
  // The controller has to exist before the action can be added to its data, and the page factory
  // is set before the sequence so that the end page is created as the recording one.
  void start(const instlogic::InstallerOptions& options = {}) {
    ASSERT_NO_FATAL_FAILURE(startController(options));
    auto action = std::make_shared<core::CustomAction>();
    action->setName(u"Tool");
    action->setActionType(core::CustomActionRunScript);
    action->setPostInstallMode(core::CustomActionShowChecked);
    action->setPostInstallText(u"Start the tool");
    // The script writes running.txt, polls until go.txt can be opened, then writes ran.txt. A test
    // that lets it start must therefore create go.txt, or the loop never ends. The backslashes are
    // escaped twice: four here are two in the script and one in the path, so \running.txt lies in
    // the device's root.
    action->setCommand(
        text("function exec()\n local f = io.open('\\\\running.txt', 'w')\n f:close()\n"
             " while true do\n  local go = io.open('\\\\go.txt', 'r')\n"
             "  if go then go:close() break end\n end\n"
             " local done = io.open('\\\\ran.txt', 'w')\n done:close()\nend\n"));
    controller().getInstallData().addCustomAction(action);
    // Refers to the action by name, so "Tool" must match setName above.
    controller().getInstallData().setCustomActionsSequence(u"[POST-EXIT]Tool;");
    setWizardPageFactoryForTesting(
        [this](std::int32_t kind, instlogic::PageLogic* logic,
               InstallerWizardDlg& frame) -> std::unique_ptr<WizardPage> {
          if (kind != instlogic::PageKindEndInstall) return nullptr;
          return std::make_unique<RecordingEndInstallPage>(
              dynamic_cast<instlogic::PageEndInstallLogic*>(logic), frame, after);
        });
    setSequence({instlogic::PageKindEndInstall});
    waitForPage(instlogic::PageKindEndInstall);
  }
  bool onDevice(const char* name) const { return std::filesystem::exists(deviceFsRoot() / name); }
  bool enabled(int id) const { return IsWindowEnabled(GetDlgItem(page().m_hWnd, id)) != FALSE; }

  FrameAfterAction after;
};

TEST_F(EndPageActionTest, TheTickedActionRunsWithTheFrameMinimisedAndCancelWaits) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Declared outside the steps because one step fills it by reference and the comparison follows
  // runWizard.
  RECT before{};
  then([&] {
    EXPECT_TRUE(IsWindowVisible(page().actionBox()));
    EXPECT_TRUE(page().actionBox().isChecked());
    EXPECT_EQ(textOf(1070), "Start the tool");
    GetWindowRect(frame()->m_hWnd, &before);
    saveSnapshot("end-page-action.png");
  });
  tapControl(kPageNextId);
  // The file proves that the script has started; without this wait the next step could look at the
  // frame before it is minimised.
  waitUntil([this] { return onDevice("running.txt"); });
  then([this] {
    EXPECT_TRUE(IsIconic(frame()->m_hWnd));
    EXPECT_FALSE(enabled(kPageNextId));
    EXPECT_FALSE(enabled(1070));
    // Cancel (the close cross's command) does nothing while it runs.
    frame()->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(boxes().shown().empty()) << "no question";
    EXPECT_EQ(frame()->currentPage(), &page());
    EXPECT_TRUE(IsIconic(frame()->m_hWnd));
    EXPECT_FALSE(onDevice("ran.txt"));
    // Last in the step: the script is held until this file exists, so the checks above cannot race
    // with its end.
    std::ofstream(deviceFsRoot() / "go.txt") << "go";
  });
  EXPECT_EQ(runWizard(), IDOK);
  EXPECT_TRUE(onDevice("ran.txt"));
  // The frame came back as it was before it ended.
  ASSERT_TRUE(after.seen);
  // Compares with the rectangle taken before the tap, so coming back at another place or size
  // fails too.
  EXPECT_FALSE(after.minimised);
  EXPECT_EQ(after.rect.left, before.left);
  EXPECT_EQ(after.rect.top, before.top);
  EXPECT_EQ(after.rect.right, before.right);
  EXPECT_EQ(after.rect.bottom, before.bottom);
  EXPECT_TRUE(after.titleBarShown);
  EXPECT_TRUE(after.pageShown);
}

// The action is set up just as in the test before; only the options differ. No go.txt is created,
// so a script started by mistake would not finish.
TEST_F(EndPageActionTest, AMakeConfigRunNeverOffersOrRunsTheAction) {
  instlogic::InstallerOptions options;
  options.configurationMode = instlogic::ConfigurationModeMake;
  options.configurationFile = u"\\admin.xml";
  ASSERT_NO_FATAL_FAILURE(start(options));
  then([this] { EXPECT_FALSE(IsWindowVisible(page().actionBox())); });
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
  ASSERT_TRUE(after.seen);
  EXPECT_FALSE(after.minimised);
  // Writing running.txt is the script's first act, so its absence shows that the script never
  // began. The finish message still arrived, as the record's seen flag confirms.
  EXPECT_FALSE(onDevice("running.txt"));
}

}  // namespace
}  // namespace installer
