// The small dialogs from their callers in the wizard: the file-exists and
// files-in-use questions of UserQuestionUi (also from a worker thread) and
// the About box from the frame's title menu.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "installer/dialogs/AboutDlg.h"
#include "installer/dialogs/FileExistsDlg.h"
#include "installer/dialogs/FilesInUseDlg.h"
#include "installer/resources/SmallDialogIds.h"
#include "installer/tests/SmallDialogFixture.h"
#include "kfUiUtils/controls/KeyboardEdit.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Threads.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

namespace ids = resources;

// Answers the installer's dialogs of one template as a person would, one
// answer at a time, on whichever thread shows them: whenever that thread is
// idle and its newest such dialog is visible and enabled (no box over it),
// the next answer acts on it (taps, after a look). A dialog an answer leaves
// open gets the next answer.
class DialogAnswers {
 public:
  using Answer = std::function<void(HWND dialog)>;
  explicit DialogAnswers(int templateId)
      : templateId_(templateId), hook_(shim::ui::onIdle([this] { answerShown(); })) {}

  void add(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  struct Shown {
    HWND owner;
    DWORD thread;
  };
  // One entry per answer given.
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void answerShown() {
    HWND window = shim::ui::findDialog(templateId_);
    if (window == nullptr || IsWindowEnabled(window) == FALSE || IsWindowVisible(window) == FALSE ||
        CWnd::FromHandlePermanent(window) == nullptr) {
      return;
    }
    Answer next;
    {
      std::lock_guard lock(mutex_);
      if (answers_.empty()) return;
      shown_.push_back({GetWindow(window, GW_OWNER), GetCurrentThreadId()});
      next = std::move(answers_.front());
      answers_.erase(answers_.begin());
    }
    // A person answers what they have seen.
    shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(window));
    next(window);
  }

  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
  std::vector<Shown> shown_;
  int templateId_;
  shim::ui::IdleHookScope hook_;
};

std::function<void(HWND)> tap(int id) {
  return [id](HWND dialog) { shim::ui::tapControl(dialog, id); };
}

class QuestionDialogsTest : public testsupport::WizardTest {
 protected:
  void startOnAPage() {
    useTestLogics();
    useTestPages();
    ASSERT_NO_FATAL_FAILURE(startController());
    setSequence({4, 12});
    waitForPage(4);
  }
  void endWithCancel() {
    tapCancel();
    answerBox(u"Yes");
  }
};

TEST_F(QuestionDialogsTest, FilesInUseIsAskedInItsDialogOverTheCurrentPage) {
  ASSERT_NO_FATAL_FAILURE(startOnAPage());
  DialogAnswers dialogs(ids::kFilesInUseTemplate);
  dialogs.add([](HWND dialog) {
    EXPECT_EQ(tests::listLines(GetDlgItem(dialog, ids::kFilesInUseList)),
              (std::vector<std::u16string>{u"app (PID: 12)", u"viewer (PID: 40)"}));
    shim::ui::tapControl(dialog, ids::kFilesInUseIgnore);
  });
  dialogs.add(tap(ids::kFilesInUseRetry));
  // Exit asks the exit question: No keeps the dialog, Yes ends it.
  dialogs.add(tap(ids::kFilesInUseExit));
  answerBox(u"No");
  dialogs.add(tap(ids::kFilesInUseExit));
  answerBox(u"Yes");
  // With retryOnly the cross retries and asks nothing.
  dialogs.add(tap(IDCANCEL));
  std::vector<std::int32_t> answers;
  HWND frameWindow = nullptr;
  then([&] {
    frameWindow = frame()->m_hWnd;
    answers.push_back(questions().filesInUse(tests::twoPrograms(), 0));
    answers.push_back(questions().filesInUse(tests::twoPrograms(), 0));
    answers.push_back(questions().filesInUse({}, 0));
  });
  then([&] {
    answers.push_back(questions().filesInUse(tests::twoPrograms(), 1));
    EXPECT_EQ(answers,
              (std::vector<std::int32_t>{instlogic::FilesInUseIgnore, instlogic::FilesInUseRetry,
                                         instlogic::FilesInUseExit, instlogic::FilesInUseRetry}));
    EXPECT_EQ(dialogs.shown().size(), 5u);
    // Made over the current page, they belong to its top-level window.
    for (const auto& shown : dialogs.shown()) EXPECT_EQ(shown.owner, frameWindow);
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
  // Two exit questions in the dialog, then the wizard's own.
  EXPECT_EQ(boxes().shown().size(), 3u);
}

TEST_F(QuestionDialogsTest, FileExistsAnswersWithTheButtonAndTheApplyToAllState) {
  ASSERT_NO_FATAL_FAILURE(startOnAPage());
  DialogAnswers dialogs(ids::kFileExistsTemplate);
  auto tick = [](HWND dialog) {
    shim::ui::tap(GetDlgItem(dialog, ids::kFileExistsApplyToAll), POINT{6, 10});
  };
  using Answer = std::pair<std::int32_t, bool>;
  std::vector<Answer> answers;
  auto ask = [&] {
    bool applyToAll = false;
    const std::int32_t answer = questions().fileExists(u"\\Program Files\\survey.dat", applyToAll);
    answers.push_back({answer, applyToAll});
  };
  then([&] {
    // Skip with "Apply to all" ticked.
    dialogs.add(tick);
    dialogs.add(tap(ids::kFileExistsSkip));
    ask();
  });
  then([&] {
    dialogs.add(tap(ids::kFileExistsOverwrite));
    ask();
  });
  then([&] {
    dialogs.add(tap(ids::kFileExistsRename));
    ask();
    dialogs.add(tap(IDCANCEL));
    ask();
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(answers, (std::vector<Answer>{{instlogic::FileExistsSkip, true},
                                          {instlogic::FileExistsOverwrite, false},
                                          {instlogic::FileExistsRename, false},
                                          {instlogic::FileExistsRename, false}}));
}

TEST_F(QuestionDialogsTest, AWorkersFilesInUseQuestionRunsOnTheWorkerWhileThePagePaints) {
  ASSERT_NO_FATAL_FAILURE(startOnAPage());
  DialogAnswers dialogs(ids::kFilesInUseTemplate);
  dialogs.add([this](HWND dialog) {
    saveSnapshot("files_in_use_over_the_wizard.png");
    shim::ui::tapControl(dialog, ids::kFilesInUseRetry);
  });
  std::int32_t answer = -1;
  DWORD worker = 0;
  then([&] {
    runOnOtherThread([&] {
      worker = GetCurrentThreadId();
      answer = questions().filesInUse(tests::twoPrograms(), 0);
    });
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(answer, instlogic::FilesInUseRetry);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].thread, worker);
  EXPECT_NE(worker, GetCurrentThreadId());
}

TEST_F(QuestionDialogsTest, TheTitleMenusAboutOpensTheAboutBoxOverTheWizard) {
  product().settings = {{"RevisionNumber", "41"},
                        {"RevisionDate", "2019-03-01"},
                        {"Copyright", "Copyright 2019 Example Works"}};
  ASSERT_NO_FATAL_FAILURE(startOnAPage());
  shim::ui::setPopupMenuResponder([](const shim::ui::PopupMenuView&) {
    return shim::ui::PopupMenuAnswer::choose(kCommandAbout);
  });
  DialogAnswers dialogs(ids::kAboutTemplate);
  std::vector<std::u16string> texts;
  HWND frameWindow = nullptr;
  dialogs.add([&](HWND dialog) {
    for (int id :
         {0, ids::kAboutProductName, ids::kAboutVersion, ids::kAboutDate, ids::kAboutNotice}) {
      texts.push_back(std::u16string(
          kfUiUtils::getWindowTextString(id == 0 ? dialog : GetDlgItem(dialog, id)).view()));
    }
    saveSnapshot("about_over_the_wizard.png");
    shim::ui::tapControl(dialog, IDOK);
  });
  then([&] {
    frameWindow = frame()->m_hWnd;
    tapCentre(GetDlgItem(frameWindow, kfUiUtils::kCommandTitleMenu));
  });
  waitUntil([&] { return !dialogs.shown().empty(); });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].owner, frameWindow);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"About Test Program Installer", u"Test Program",
                                                u"Version 1.0.0 (build 41)", u"2019-03-01",
                                                u"Copyright 2019 Example Works"}));
}

}  // namespace
}  // namespace installer
