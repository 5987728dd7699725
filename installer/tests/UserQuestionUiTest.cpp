// The windowed questions: every text with its caption, buttons and answer,
// the plain messages by kind, the owner of the boxes before the wizard, with
// a page and between pages, and a question from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer/wizard/UserQuestionUi.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageSwitching.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "shim/user/Harness.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using zelutils::CowString;

// The numbers ShownBox::picture is compared with below. A box with none of these pictures is
// expected to hold 0, as in the row for kind 7.
constexpr int kPictureStop = 20089;
constexpr int kPictureExclamation = 20092;
constexpr int kPictureInformation = 20090;
constexpr int kPictureQuestion = 20091;

class UserQuestionUiTest : public testsupport::WizardTest {
 protected:
  // The test logics are in place before the controller starts. A fatal failure in
  // startController() ends SetUp() here, and gtest then skips the test body, so no test goes on
  // without a controller.
  void SetUp() override {
    useTestLogics();
    ASSERT_NO_FATAL_FAILURE(startController());
  }
};

// Each question is asked twice, answered Yes and then No. The return value must follow the button,
// while text, caption, buttons and picture must be the same both times.
TEST_F(UserQuestionUiTest, EveryQuestionShowsItsTextAndAnswersYesAsTrue) {
  // The two revision questions capture this by reference, so it has to outlive the table. Its text
  // form, 2.0.1, is what their messages must contain.
  const core::VersionNumber version(u"2.0.1");
  // Texts are written out in full, with the arguments already in place. The name "Maps {1}" looks
  // like a placeholder itself and must come out unchanged, so an inserted argument may not be
  // expanded a second time.
  const struct {
    std::function<bool(UserQuestionUi&)> ask;
    std::u16string text;
  } cases[] = {
      {[](UserQuestionUi& q) { return q.confirmExit(); },
       u"Are you sure you want to exit Test Program Installer?"},
      {[](UserQuestionUi& q) { return q.askFixRapiSettings(); },
       u"The installer has detected some problems in the RAPI settings that could prevent the "
       u"comunication with the device.\n\nDo you want to fix them?"},
      {[](UserQuestionUi& q) { return q.askDowngrade(u"1.5"); },
       u"A more recent version is already installed.\nContinuing with this installation will "
       u"downgrade the installed program to version 1.5.\n\nDo you want to proceed?"},
      {[](UserQuestionUi& q) { return q.askRemoveInstalled(u"Old Tool"); },
       u"Old Tool has already been installed. Continuing with the installation will remove "
       u"it.\n\nDo you want to continue?"},
      {[](UserQuestionUi& q) { return q.askUseProxy(); },
       u"Proxy settings found. Do you want to use them?"},
      {[](UserQuestionUi& q) { return q.confirmStopUpdateSearch(); },
       u"Are you sure you want to stop the research for new updates?"},
      {[](UserQuestionUi& q) { return q.askProceedWithoutServer(); },
       u"Without connecting to the update server you cannot install or update features.\nDo you "
       u"want to proceed anyway?"},
      {[&](UserQuestionUi& q) { return q.askDownloadRevision(version); },
       u"Revision number 2.0.1 is available.\n\nDo you want to download it?"},
      {[&](UserQuestionUi& q) { return q.askRevertToRevision(version); },
       u"A more recent revision is already installed.\n\nDo you want to revert to revision "
       u"2.0.1?"},
      {[](UserQuestionUi& q) { return q.askUpdateInstaller(); },
       u"A new version of the installation manager has been released.\n\nDo you want to update "
       u"it?"},
      {[](UserQuestionUi& q) { return q.confirmStopEulaDownload(); },
       u"Are you sure you want to stop the EULA download in progress?"},
      {[](UserQuestionUi& q) { return q.askRetryDownload(u"Maps {1}"); },
       u"An error occurred while trying to download the feature: Maps {1}\n\nDo you want to try "
       u"to download it again?\n\nChoosing No will abort installation."},
      {[](UserQuestionUi& q) { return q.askResumeInstallation(); },
       u"An error occurred while installing features to the destination folder.\nDo you want to "
       u"resume installation?\n\nChoosing No will abort installation."},
      {[](UserQuestionUi& q) { return q.askSkipFailedDownload(u"Maps"); },
       u"An error occurred while trying to download the feature: Maps\nThe installation of this "
       u"feature can be skipped and retried in the future.\n\nDo you want to skip it and continue "
       u"the installation?"},
      {[](UserQuestionUi& q) { return q.askSkipFailedFeature(u"Maps"); },
       u"An error occurred while installing the feature: Maps\nThe installation of this feature "
       u"can be skipped and retried in the future.\n\nDo you want to skip it and continue the "
       u"installation?"},
      {[](UserQuestionUi& q) { return q.askRetryUninstall(); },
       u"An error occurred while trying to uninstall the program.\n\nPlease make sure that the "
       u"application is not running and the destination folder isn't write-protected.\nDo you "
       u"want to retry the uninstallation?\n\nChoosing No will abort installation."},
      {[](UserQuestionUi& q) { return q.askForceUninstall(); },
       u"An error occurred while trying to uninstall the program.\n\nYou can force the "
       u"uninstallation but this could leave some file on your device.\nDo you want to force the "
       u"uninstallation?\n\nChoosing No will abort installation."},
      {[](UserQuestionUi& q) { return q.askResumeUninstall(); },
       u"An error occurred while trying to uninstall the program.\n\nPlease make sure that your "
       u"device is correctly connected to your computer.\nDo you want to resume your "
       u"uninstallation?\n\nChoosing No will abort installation."},
      {[](UserQuestionUi& q) { return q.askRollback(); },
       u"Do you want to rollback to your previous installation?\n\nChoosing No will leave the "
       u"program at the current update state."},
      {[](UserQuestionUi& q) { return q.askReboot(); },
       u"In order to complete the installation, a system reboot is necessary.\n\nWould you like "
       u"to reboot now?"},
      {[](UserQuestionUi& q) { return q.askInstallPcVersion(); },
       u"Controller not found. Do you want to install the PC version?"},
  };
  for (const auto& c : cases) {
    // The list of shown boxes grows through the whole test, so each case looks only at what it
    // added: the third case starts at 4 and must end at 6.
    const std::size_t before = boxes().shown().size();
    // The answer is set up before the question, because the asking call comes back only once its
    // box has been answered.
    answerBox(u"Yes");
    EXPECT_TRUE(c.ask(questions()));
    answerBox(u"No");
    EXPECT_FALSE(c.ask(questions()));
    const std::vector<testsupport::ShownBox> shown = boxes().shown();
    // Stops the test when a box is missing or there is one too many, since the later cases would
    // then be compared out of step. The expected text names the case that failed.
    ASSERT_EQ(shown.size(), before + 2) << testsupport::utf8(CowString(c.text.c_str()));
    for (std::size_t i = before; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].text, c.text);
      EXPECT_EQ(shown[i].caption, u"Test Program Installer");
      EXPECT_EQ(shown[i].labels(), (std::vector<std::u16string>{u"Yes", u"No"}));
      EXPECT_EQ(shown[i].picture, kPictureQuestion);
    }
  }
}

// The same question has two wordings, chosen by the mode of the controller's page sequence.
// Without a controller it falls back to the installation wording and a general caption.
TEST_F(UserQuestionUiTest, TheRebootQuestionFollowsTheModeAndWorksWithoutAController) {
  controller().getPageSequence().setMode(instlogic::WizardModeUninstall);
  answerBox(u"Yes");
  EXPECT_TRUE(questions().askReboot());
  // Built without a controller, so it has neither a mode nor a product name to read: the box says
  // "installation" and is captioned "KORVAN Installer".
  UserQuestionUi alone;
  answerBox(u"No");
  EXPECT_FALSE(alone.askReboot());
  const std::vector<testsupport::ShownBox> shown = boxes().shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text,
            u"In order to complete the uninstallation, a system reboot is necessary.\n\nWould you "
            u"like to reboot now?");
  EXPECT_EQ(shown[1].text,
            u"In order to complete the installation, a system reboot is necessary.\n\nWould you "
            u"like to reboot now?");
  EXPECT_EQ(shown[1].caption, u"KORVAN Installer");
}

// One message per kind. The box gets the text as it was given, while the log line of an error is
// framed by asterisks: "Note 2" is logged as "********** Note 2 **********".
TEST_F(UserQuestionUiTest, MessagesAreLoggedAndShownWithTheIconOfTheirKind) {
  const struct {
    // The last row uses 7, a value outside the three named kinds: its message must still be shown
    // and logged, without a picture and without a frame.
    std::int32_t kind;
    int picture;
    const char16_t* line;
  } cases[] = {
      {instlogic::MessageInformation, kPictureInformation, u"Note 0"},
      {instlogic::MessageWarning, kPictureExclamation, u"Note 1"},
      {instlogic::MessageError, kPictureStop, u"********** Note 2 **********"},
      {7, 0, u"Note 7"},
  };
  for (const auto& c : cases) {
    // A new capture for each row, so that a line logged for an earlier kind is not searched again.
    testsupport::LogCapture log;
    const CowString text = CowString(u"Note ") + zelutils::formatInt(c.kind);
    // Enter takes the box's default button, which must come back as IDOK.
    boxes().pressEnter();
    EXPECT_EQ(questions().showMessage(text, c.kind, 1), IDOK);
    const testsupport::ShownBox box = boxes().shown().back();
    EXPECT_EQ(box.text, text.view());
    EXPECT_EQ(box.picture, c.picture) << c.kind;
    bool logged = false;
    // Other lines may be logged as well, so one exact match anywhere is enough.
    for (const std::u16string& line : log.lines()) logged = logged || line == c.line;
    EXPECT_TRUE(logged) << c.kind;
  }
}

// An uninstall whose product lies on a storage card that is not in the
// device says so: an error box with Close alone that names the folder, on both
// orientations of the screen.
TEST_F(UserQuestionUiTest, TheMissingCardMessageNamesTheProductsFolder) {
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{240, 320}}) {
    shim::ui::setScreen(width, height, 96);
    const std::string picture =
        "storage-missing-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
    // Runs while the box is still up, before Enter closes it; a snapshot taken after
    // storageMissing() returns would no longer show it.
    boxes().beforeAnswer([&](HWND) { saveSnapshot(picture.c_str()); });
    boxes().pressEnter();
    questions().storageMissing(u"\\Storage Card\\Test Program");
    const testsupport::ShownBox box = boxes().shown().back();
    EXPECT_EQ(
        box.text,
        u"Test Program cannot be uninstalled: its folder \\Storage Card\\Test Program is on "
        u"a storage card that is not in the device.\nInsert that card, then uninstall again.");
    EXPECT_EQ(box.caption, u"Test Program Installer");
    EXPECT_EQ(box.labels(), std::vector<std::u16string>{u"Close"});
    EXPECT_EQ(box.picture, kPictureStop);
  }
}

// Follows the owner through four states: no frame yet, a page on screen, a frame without a page,
// and the frame gone again.
TEST_F(UserQuestionUiTest, BoxesBelongToTheDefaultOwnerThePageOrTheFrame) {
  // Before the frame: the foreground window becomes the default owner.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.lpszClassName = u"QuestionOwnerTest";
  RegisterClassW(&windowClass);
  // A visible window of the test's own, so that the foreground window is a known one when the
  // first question is asked.
  HWND other = CreateWindowExW(0, u"QuestionOwnerTest", u"Other", WS_POPUP | WS_VISIBLE, 0, 0, 100,
                               100, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  // With no frame there is no owner to name, so the box has to fall back on the foreground window,
  // which then stays recorded as the default owner.
  EXPECT_EQ(questions().ownerWindow(), nullptr);
  answerBox(u"Yes");
  EXPECT_TRUE(questions().askUseProxy());
  EXPECT_EQ(kfUiUtils::getDefaultOwnerWindow(), other);
  EXPECT_EQ(boxes().shown().back().owner, other);
  DestroyWindow(other);

  // With a page: its window; after a kind without a page that cannot be
  // passed: the frame's.
  instlogic::setPageLogicFactoryForTesting(
      [](instlogic::InstallerController& controller, std::int32_t kind) {
        // Kind 7 refuses to be passed, since 7 != 7 is false, so the sequence stops there; kind 4
        // answers true and lets Next through.
        auto logic = std::make_unique<testsupport::TestPageLogic>(controller);
        logic->nextAnswer = kind != 7;
        return logic;
      });
  // Only kind 4 gets a page. Together with the refusal of kind 7 this holds the wizard at a step
  // where the frame stands without a page.
  useTestPages({4});
  setSequence({4, 7, 11, 12});
  waitForPage(4);
  // The steps from here to the Cancel are only lined up; they are carried out in this order inside
  // runWizard().
  then([this] {
    EXPECT_EQ(questions().ownerWindow(), frame()->currentPageWindow());
    EXPECT_NE(questions().ownerWindow(), nullptr);
    answerBox(u"Yes");
    EXPECT_TRUE(questions().askRollback());
    // A page's box belongs to the page's top-level window, the frame.
    EXPECT_EQ(boxes().shown().back().owner, frame()->m_hWnd);
  });
  tapControl(kPageNextId);
  // Both conditions are needed: the sequence must have reached kind 7 and the page of kind 4 must
  // be gone, or the next step could still find the old page as owner.
  waitUntil([this] {
    return controller().getPageSequence().getCurrentKind() == 7 &&
           frame()->currentPage() == nullptr;
  });
  then([this] {
    EXPECT_EQ(questions().ownerWindow(), frame()->m_hWnd);
    answerBox(u"Yes");
    EXPECT_TRUE(questions().askRollback());
  });
  // Cancel brings up the exit question, and the Yes after it ends the run with IDCANCEL.
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(questions().ownerWindow(), nullptr);
  // The proxy question, the two rollback questions and the exit question.
  EXPECT_EQ(boxes().shown().size(), 4u);
}

// The question is asked on a worker thread while the wizard runs on the test's own thread, and its
// box must appear on the worker's.
TEST_F(UserQuestionUiTest, AQuestionFromAnotherThreadIsAnsweredWhileThePageLives) {
  useTestPages();
  setSequence({4, 7, 11, 12});
  // -1 means not answered yet; the worker stores 1 for Yes and 0 for No. It is atomic because the
  // wizard's thread polls it while the worker writes.
  std::atomic<int> answer{-1};
  std::thread worker;
  waitForPage(4);
  then([&] { worker = std::thread([&] { answer = questions().askRollback() ? 1 : 0; }); });
  answerBox(u"Yes");
  // Cancel may come only after the worker has its answer, so the page is there for as long as the
  // question is open.
  waitUntil([&] { return answer.load() != -1; });
  // By now the answer is stored and the worker has nothing left to do, so the join is short.
  // Without it the destructor of a joinable std::thread would end the whole test program.
  then([&] { worker.join(); });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(answer.load(), 1);
  const std::vector<testsupport::ShownBox> shown = boxes().shown();
  ASSERT_EQ(shown.size(), 2u);
  // The first box is the worker's question, the second the exit question from the wizard's thread.
  EXPECT_NE(shown[0].thread, shown[1].thread);
}

}  // namespace
}  // namespace installer
