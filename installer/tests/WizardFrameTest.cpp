// The wizard frame over a real controller: pages made by the factory for the
// current kind, Next and Back (taps that come before a new page was shown
// dropped), kinds without a page, the end, Cancel, the keys of the page
// base, boxes handed over by other threads, the title-bar menu and the
// screen's orientation.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/model/InstallData.h"
#include "installer/pages/PrerequisitesPage.h"
#include "installer/tests/SmallDialogFixture.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/web/HttpClient.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageSwitching.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/msgbox/MsgBoxLayout.h"
#include "shim/gdi/Screen.h"
#include "shim/screen/EventMapping.h"
#include "shim/user/Harness.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using testsupport::TestWizardPage;
using zelutils::CowString;

constexpr int kPictureStop = 20089;
constexpr int kPictureExclamation = 20092;
constexpr int kPictureInformation = 20090;

std::u16string windowText(HWND window) {
  char16_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

std::size_t countLines(const std::vector<std::u16string>& lines, const std::u16string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [&](const std::u16string& line) { return line.starts_with(prefix); }));
}

class WizardFrameTest : public testsupport::WizardTest {
 protected:
  // Test pages and logics over a started controller, on the sequence.
  void startOn(const std::vector<std::int32_t>& kinds, std::set<std::int32_t> pages = {},
               std::int32_t mode = instlogic::WizardModeInstall) {
    useTestLogics();
    useTestPages(std::move(pages));
    ASSERT_NO_FATAL_FAILURE(startController());
    setSequence(kinds, mode);
  }
  std::u16string caption() const { return windowText(frame()->m_hWnd); }
  std::u16string controlText(int id) const {
    return windowText(GetDlgItem(testPage()->m_hWnd, id));
  }
  std::int32_t currentKind() { return controller().getPageSequence().getCurrentKind(); }
  // A tap (press and release) at a point of the screen as the live screen
  // gives it: through its mapping of the window's events.
  static void tapOnScreen(POINT point) {
    shim::screen::HarnessInputSink screen;
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event event{};
      event.button.type = type;
      event.button.button = SDL_BUTTON_LEFT;
      event.button.x = point.x;
      event.button.y = point.y;
      shim::screen::mapEvent(event, 1, screen);
    }
  }
  // A key pressed and released as the live screen gives it.
  static void keyOnScreen(SDL_Keycode key) {
    shim::screen::HarnessInputSink screen;
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event{};
      event.key.type = type;
      event.key.keysym.sym = key;
      shim::screen::mapEvent(event, 1, screen);
    }
  }
  // The centre of a window on the screen.
  static POINT centreOnScreen(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  // The real pages over the real logics, the kinds made recorded; the
  // prerequisites page with its checks passed (Next enabled).
  void startOnPassedPrerequisites(std::vector<std::int32_t>& made) {
    setWizardPageFactoryForTesting(
        [&made](std::int32_t kind, instlogic::PageLogic* logic, InstallerWizardDlg& wizard) {
          made.push_back(kind);
          return makeBuiltInWizardPage(kind, logic, wizard);
        });
    ASSERT_NO_FATAL_FAILURE(startController());
    waitForPage(instlogic::PageKindPrerequisites);
    then([] { shim::ui::advanceClock(PrerequisitesPage::kStartDelayMs); });
    waitUntil([this] {
      return IsWindowEnabled(GetDlgItem(frame()->currentPage()->m_hWnd, kPageNextId)) != FALSE;
    });
  }
  // The centre of the current page's control on the screen.
  POINT centreOf(int id) const {
    RECT button{};
    GetWindowRect(GetDlgItem(frame()->currentPage()->m_hWnd, id), &button);
    return {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  }
  // Cancel, confirmed: the end of most scripts.
  void cancelAndConfirm() {
    tapCancel();
    answerBox(u"Yes");
  }
};

TEST_F(WizardFrameTest, WalksThePagesOfTheSequenceForwardAndBack) {
  ASSERT_NO_FATAL_FAILURE(startOn({2, 4, 7, 11, 12}));
  std::vector<std::u16string> captions;
  std::vector<std::u16string> nextTexts;
  const auto record = [&] {
    captions.push_back(caption());
    nextTexts.push_back(controlText(kPageNextId));
  };
  for (std::int32_t kind : {2, 4, 7}) {
    waitForPage(kind);
    then(record);
    tapControl(kPageNextId);
  }
  waitForPage(11);
  then(record);
  tapControl(kPageBackId);
  waitForPage(7);
  then(record);
  then([this] {
    EXPECT_EQ(controlText(kPageTitleId), u"Test page 7");
    EXPECT_EQ(controlText(kPageBackId), u"Back");
    saveSnapshot("wizard_frame_test_page.png");
  });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(captions, (std::vector<std::u16string>{
                          u"Test Program Installer", u"Test Program Installer (2/5)",
                          u"Test Program Installer (3/5)", u"Test Program Installer (4/5)",
                          u"Test Program Installer (3/5)"}));
  EXPECT_EQ(nextTexts,
            (std::vector<std::u16string>{u"Next", u"Next", u"Install", u"Next", u"Install"}));
}

TEST_F(WizardFrameTest, AKindWithoutAPagePassesByItselfInTheDirectionOfTravel) {
  // Kind 10 (the redistributables) has no page dialog.
  ASSERT_NO_FATAL_FAILURE(startOn({2, 7, 10, 11, 12}, {2, 7, 11, 12}));
  testsupport::LogCapture log;
  std::vector<std::int32_t> shown;
  waitForPage(7);
  tapControl(kPageNextId);
  waitForPage(11);
  then([&] {
    shown.push_back(currentKind());
    EXPECT_EQ(countLines(log.lines(), u"Page kind 10 has no page; passing it forwards"), 1u);
  });
  tapControl(kPageBackId);
  waitForPage(7);
  then([&] {
    shown.push_back(currentKind());
    EXPECT_EQ(countLines(log.lines(), u"Page kind 10 has no page; passing it backwards"), 1u);
  });
  cancelAndConfirm();
  controller().getPageSequence().jumpToKind(7);
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(shown, (std::vector<std::int32_t>{11, 7}));
  // The pages went in order, and each page's logic() was already gone when
  // the frame destroyed it after a switch.
  EXPECT_EQ(destroyedPages(),
            (std::vector<std::pair<std::int32_t, bool>>{{7, false}, {11, false}, {7, true}}));
}

// Two taps on Next in quick succession move one page: a tap that arrives
// while the frame switches pages, or before the new page was shown, is
// dropped, whether both wait in the input queue together or the second comes
// from the screen during the switch. The taps go through the live screen's
// mapping of its events.
TEST_F(WizardFrameTest, ASecondTapOnNextBeforeTheNewPageIsShownIsDropped) {
  struct Row {
    const char* what;
    bool secondDuringTheSwitch;
  };
  for (const Row row : {Row{"queued together", false}, Row{"during the switch", true}}) {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 9, 11, 12}));
    POINT next{};
    bool armed = false;
    setWizardPageFactoryForTesting([&](std::int32_t kind, instlogic::PageLogic* logic,
                                       InstallerWizardDlg& wizard) -> std::unique_ptr<WizardPage> {
      if (kind == 7 && armed) {
        armed = false;
        tapOnScreen(next);
      }
      return std::make_unique<TestWizardPage>(kind, logic, wizard);
    });
    std::vector<std::int32_t> shown;
    waitForPage(4);
    then([&] {
      next = centreOf(kPageNextId);
      armed = row.secondDuringTheSwitch;
      // The first tap is a deliberate one.
      shim::ui::advanceClock(testPage()->millisecondsBeforePressesAct());
      tapOnScreen(next);
      if (!row.secondDuringTheSwitch) tapOnScreen(next);
    });
    waitUntil([&] { return testPage() != nullptr && testPage()->isShown() && !armed; });
    then([&] { shown.push_back(currentKind()); });
    // Nothing further arrives later.
    then([&] { shown.push_back(currentKind()); });
    cancelAndConfirm();
    EXPECT_EQ(runWizard(), IDCANCEL);
    EXPECT_EQ(shown, (std::vector<std::int32_t>{7, 7}));
  }
}

// A double tap on Next moves one page, whatever the gap between the taps:
// its second tap lands on the new page's button in the same place once the
// page is shown, and acts only from the double-tap time after that. On the
// prerequisites page it never skips the welcome page; on the custom page it
// never starts the installation from the feature page. A tap later than that
// is a person's next answer and acts at once. Real pages over the real
// logics, the taps through the live screen's mapping.
TEST_F(WizardFrameTest, ADoubleTapOnNextMovesOnePageAndStartsNoInstallation) {
  for (const bool custom : {false, true}) {
    for (const std::uint32_t gap : {40u, 150u, 300u, 600u}) {
      SCOPED_TRACE(testing::Message()
                   << (custom ? "custom page" : "prerequisites page") << ", " << gap << " ms");
      std::vector<std::int32_t> made;
      setWizardPageFactoryForTesting(
          [&](std::int32_t kind, instlogic::PageLogic* logic, InstallerWizardDlg& wizard) {
            made.push_back(kind);
            return makeBuiltInWizardPage(kind, logic, wizard);
          });
      ASSERT_NO_FATAL_FAILURE(startController());
      const std::int32_t first =
          custom ? instlogic::PageKindFirstCustom : instlogic::PageKindPrerequisites;
      if (custom) {
        // The custom page stands right before the feature page.
        core::InstallData& data = controller().getInstallData();
        data.addCustomPage(tests::surveyPage());
        data.setCustomPagesSequence(u"[Destination page]Survey;");
        instlogic::PageSequence& sequence = controller().getPageSequence();
        sequence.setMode(instlogic::WizardModeNone);
        sequence.setMode(instlogic::WizardModeInstall);
        sequence.jumpToKind(first);
        ASSERT_EQ(sequence.getCurrentKind(), first);
      }
      waitForPage(first);
      if (!custom) {
        // The checks start on a timer; Next waits for them.
        then([] { shim::ui::advanceClock(PrerequisitesPage::kStartDelayMs); });
        waitUntil([this] {
          return IsWindowEnabled(GetDlgItem(frame()->currentPage()->m_hWnd, kPageNextId)) != FALSE;
        });
      }
      POINT next{};
      then([&] {
        next = centreOf(kPageNextId);
        shim::ui::advanceClock(frame()->currentPage()->millisecondsBeforePressesAct());
        tapOnScreen(next);
      });
      waitUntil([&] {
        return currentKind() != first && frame()->currentPage() != nullptr &&
               frame()->currentPage()->isShown();
      });
      then([&] {
        shim::ui::advanceClock(gap);
        tapOnScreen(next);
      });
      std::vector<std::int32_t> moved;
      then([&] {
        moved = made;
        if (gap == 300)
          saveSnapshot(custom ? "double_tap_custom.png" : "double_tap_prerequisites.png");
      });
      if (gap < GetDoubleClickTime()) {
        cancelAndConfirm();
        EXPECT_EQ(runWizard(), IDCANCEL);
        const std::int32_t second =
            custom ? instlogic::PageKindFeatureSelection : instlogic::PageKindWelcome;
        EXPECT_EQ(moved, (std::vector<std::int32_t>{first, second}));
        EXPECT_EQ(std::count(made.begin(), made.end(), instlogic::PageKindInstallation), 0);
      } else {
        // A deliberate tap: Install on the feature page starts the run.
        if (custom) {
          waitForPage(instlogic::PageKindEndInstall);
          tapControl(kPageNextId);
        } else {
          cancelAndConfirm();
        }
        runWizard();
        ASSERT_EQ(moved.size(), 3u);
        if (custom) {
          EXPECT_EQ(moved[2], instlogic::PageKindInstallation);
        }
      }
    }
  }
}

// Return pressed twice, 150 ms apart, moves one page: the second press lands
// on the welcome page, shown less than the double-tap time before, and never
// skips it with its restore choice. A deliberate Return after that time
// acts. Real pages, the keys through the live screen's mapping.
TEST_F(WizardFrameTest, ReturnPressedTwiceMovesOnePage) {
  std::vector<std::int32_t> made;
  ASSERT_NO_FATAL_FAILURE(startOnPassedPrerequisites(made));
  then([&] {
    shim::ui::advanceClock(frame()->currentPage()->millisecondsBeforePressesAct());
    keyOnScreen(SDLK_RETURN);
  });
  waitUntil([&] {
    return currentKind() == instlogic::PageKindWelcome && frame()->currentPage() != nullptr &&
           frame()->currentPage()->isShown();
  });
  then([] {
    shim::ui::advanceClock(150);
    keyOnScreen(SDLK_RETURN);
  });
  std::vector<std::int32_t> afterTheSecond;
  then([&] {
    afterTheSecond = made;
    EXPECT_EQ(currentKind(), instlogic::PageKindWelcome);
    shim::ui::advanceClock(frame()->currentPage()->millisecondsBeforePressesAct());
    keyOnScreen(SDLK_RETURN);
  });
  waitUntil([&] { return made.size() == 3; });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(afterTheSecond, (std::vector<std::int32_t>{instlogic::PageKindPrerequisites,
                                                       instlogic::PageKindWelcome}));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_NE(made[2], instlogic::PageKindWelcome);
}

// A double tap on the title bar's close cross, or Escape twice, opens the
// exit question once: the second press lands on the question, shown less
// than the double-tap time before (its own close cross lies where the
// frame's was), and answers nothing; the person's answer then counts. A
// second tap after that time is a deliberate answer and acts. Real pages,
// the taps and keys through the live screen's mapping.
TEST_F(WizardFrameTest, ADoubleTapOnTheCloseCrossLeavesTheExitQuestionToThePerson) {
  const struct {
    const char* what;
    bool escape;  // else the close cross
    std::uint32_t gap;
  } rows[] = {{"cross, 40 ms", false, 40},
              {"cross, 150 ms", false, 150},
              {"cross, 300 ms", false, 300},
              {"Escape, 150 ms", true, 150},
              {"cross, 600 ms: deliberate", false, 600}};
  const shim::ui::BoxLayout layout = kfUiUtils::msgBoxLayout();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t before = boxes().shown().size();
    std::vector<std::int32_t> made;
    ASSERT_NO_FATAL_FAILURE(startOnPassedPrerequisites(made));
    POINT cross{};
    const auto press = [&] { row.escape ? keyOnScreen(SDLK_ESCAPE) : tapOnScreen(cross); };
    then([&] {
      cross = centreOnScreen(shim::ui::titleBarCloseButton(frame()->m_hWnd));
      shim::ui::advanceClock(GetDoubleClickTime());
      press();
    });
    bool stillAsking = false;
    std::optional<shim::ui::IdleHookScope> personAnswers;
    boxes().act([&](HWND box) {
      // The second press comes as the person gave it, the question on the
      // screen by then.
      ASSERT_EQ(WindowFromPoint(cross), shim::ui::titleBarCloseButton(box));
      shim::ui::advanceClock(row.gap);
      press();
      if (row.gap >= GetDoubleClickTime()) return;
      // Once the box's loop handled it: still asking, the person answers.
      personAnswers.emplace(shim::ui::onIdle(
          [&, box] {
            if (stillAsking || IsWindow(box) == FALSE) return;
            stillAsking = IsWindowVisible(box) != FALSE;
            shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(box));
            shim::ui::answerBox(shim::ui::readBox(box, layout), shim::ui::BoxAnswer::tap(u"Yes"),
                                layout);
          },
          GetCurrentThreadId()));
    });
    if (row.gap >= GetDoubleClickTime()) {
      // The second tap answered the question with its close cross (No): the
      // wizard goes on.
      then([&] { EXPECT_EQ(currentKind(), instlogic::PageKindPrerequisites); });
      cancelAndConfirm();
    }
    EXPECT_EQ(runWizard(), IDCANCEL);
    const std::vector<testsupport::ShownBox> shown = boxes().shown();
    ASSERT_GT(shown.size(), before);
    EXPECT_EQ(shown[before].labels(), (std::vector<std::u16string>{u"Yes", u"No"}));
    if (row.gap < GetDoubleClickTime()) {
      EXPECT_TRUE(stillAsking);
      EXPECT_EQ(shown.size(), before + 1);
    } else {
      EXPECT_EQ(shown.size(), before + 2);
    }
  }
}

// When nobody sees the screen any more (the live window's display went
// away), the run ends as the close cross would end it, whichever page
// shows: the questions on the way answer themselves as for nobody, none is
// left for a person, and the exit code is a cancelled run's. Real pages.
TEST_F(WizardFrameTest, WhenNobodySeesTheScreenTheRunEndsCancelled) {
  for (const bool onWelcome : {false, true}) {
    SCOPED_TRACE(onWelcome ? "the welcome page" : "the prerequisites page");
    const std::size_t before = boxes().shown().size();
    waitForPage(instlogic::PageKindPrerequisites);
    if (onWelcome) {
      then([] { shim::ui::advanceClock(PrerequisitesPage::kStartDelayMs); });
      waitUntil([this] {
        return IsWindowEnabled(GetDlgItem(frame()->currentPage()->m_hWnd, kPageNextId)) != FALSE;
      });
      tapControl(kPageNextId);
      waitForPage(instlogic::PageKindWelcome);
    }
    then([] { kfUiUtils::loseScreen(); });
    EXPECT_EQ(runApplication(u""), 1);
    EXPECT_EQ(boxes().shown().size(), before);
    kfUiUtils::uiState().screenLost = false;
  }
}

TEST_F(WizardFrameTest, AnEndKindWithoutAPageEndsTheWizardAsItsNextWould) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 12}, {4}));
  waitForPage(4);
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
}

TEST_F(WizardFrameTest, NextOnTheEndPageEndsTheWizardByTheInstallState) {
  const struct {
    std::int32_t state;
    std::int32_t mode;
    INT_PTR result;
    bool launchBox;
  } cases[] = {
      {instlogic::InstallStateChanged, instlogic::WizardModeInstall, IDOK, false},
      {instlogic::InstallStateUnchanged, instlogic::WizardModeInstall, IDOK, false},
      {instlogic::InstallStateFailed, instlogic::WizardModeInstall, IDCANCEL, false},
      {instlogic::InstallStateCancelled, instlogic::WizardModeInstall, IDCANCEL, false},
      // No new installer was downloaded: its start fails.
      {instlogic::InstallStateChanged, instlogic::WizardModeNewVersion, IDCANCEL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " mode " << c.mode);
    ASSERT_NO_FATAL_FAILURE(startOn({12}, {}, c.mode));
    controller().setInstallState(c.state);
    const std::size_t boxesBefore = boxes().shown().size();
    waitForPage(12);
    tapControl(kPageNextId);
    if (c.launchBox) answerBox(u"Close");
    EXPECT_EQ(runWizard(), c.result);
    const std::vector<testsupport::ShownBox> shown = boxes().shown();
    ASSERT_EQ(shown.size() - boxesBefore, c.launchBox ? 1u : 0u);
    if (c.launchBox) {
      EXPECT_EQ(shown.back().text, u"Failed to launch the installer of the new version");
      EXPECT_EQ(shown.back().caption, u"Test Program Installer");
      EXPECT_EQ(shown.back().picture, kPictureExclamation);
    }
  }
}

TEST_F(WizardFrameTest, CancelAsksUnlessThePageBlocksItAndEndsOnlyWhenThePageLetsIt) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  waitForPage(4);
  // Blocked: no question.
  then([this] { testPage()->cancelBlockedAnswer = 1; });
  tapCancel();
  then([this] {
    EXPECT_TRUE(boxes().shown().empty());
    testPage()->cancelBlockedAnswer = 0;
  });
  // No keeps the frame.
  tapCancel();
  answerBox(u"No");
  // Yes on a page that does not close on Cancel keeps it too.
  then([this] {
    EXPECT_EQ(boxes().shown().size(), 1u);
    testPage()->closeOnCancelAnswer = false;
  });
  cancelAndConfirm();
  then([this] {
    EXPECT_EQ(boxes().shown().size(), 2u);
    EXPECT_EQ(currentKind(), 4);
    testPage()->closeOnCancelAnswer = true;
  });
  // Yes ends with 2.
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
  const std::vector<testsupport::ShownBox> shown = boxes().shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, u"Are you sure you want to exit Test Program Installer?");
  EXPECT_EQ(shown[0].caption, u"Test Program Installer");
  EXPECT_EQ(currentKind(), 4);
}

// A tap on the title bar's close cross takes no focus: after the exit
// question's No the page's control has it as before, and the cross shows
// no focus frame.
TEST_F(WizardFrameTest, AfterTheExitQuestionsNoTheFocusIsWhereItWas) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  const auto crossPixels = [this] {
    HWND cross = shim::ui::titleBarCloseButton(frame()->m_hWnd);
    RECT rect{};
    GetClientRect(cross, &rect);
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(cross);
    for (int y = 0; y < rect.bottom; ++y) {
      for (int x = 0; x < rect.right; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(cross, dc);
    return pixels;
  };
  HWND focused = nullptr;
  std::vector<COLORREF> cross;
  waitForPage(4);
  then([&] {
    focused = GetFocus();
    EXPECT_EQ(focused, GetDlgItem(testPage()->m_hWnd, testsupport::kTestPageEdit));
    cross = crossPixels();
  });
  tapCancel();
  answerBox(u"No");
  then([&] {
    EXPECT_EQ(GetFocus(), focused);
    EXPECT_EQ(crossPixels(), cross);
    saveSnapshot("wizard_frame_after_exit_no.png");
  });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(WizardFrameTest, NextAndBackAfterTheEndAreIgnored) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  waitForPage(4);
  then([this] {
    // A page that ends the wizard itself and still answers Next.
    frame()->EndDialog(26);
    frame()->PostMessage(kMessageWizardNext, 0, 0);
    frame()->PostMessage(kMessageWizardBack, 0, 0);
  });
  EXPECT_EQ(runWizard(), 26);
  EXPECT_EQ(currentKind(), 4);
}

TEST_F(WizardFrameTest, EnterAndBackspaceFollowTheButtons) {
  ASSERT_NO_FATAL_FAILURE(startOn({2, 4, 7, 11, 12}));
  controller().getPageSequence().jumpToKind(4);
  waitForPage(4);
  // Enter with Next disabled is eaten and moves nothing.
  then([this] {
    testPage()->nextEnabled = false;
    testPage()->refresh();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(testPage()->m_hWnd, kPageNextId)));
    SetFocus(GetDlgItem(testPage()->m_hWnd, testsupport::kTestPageEdit));
  });
  pressKey(VK_RETURN);
  // Backspace with Back hidden reaches the edit.
  then([this] {
    EXPECT_EQ(currentKind(), 4);
    testPage()->backVisible = false;
    testPage()->refresh();
    HWND edit = GetDlgItem(testPage()->m_hWnd, testsupport::kTestPageEdit);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 3, 3);
  });
  pressKey(VK_BACK);
  then([this] {
    EXPECT_EQ(controlText(testsupport::kTestPageEdit), u"ab");
    EXPECT_EQ(currentKind(), 4);
    testPage()->nextEnabled = true;
    testPage()->refresh();
    SetFocus(GetDlgItem(testPage()->m_hWnd, testsupport::kTestPageEdit));
  });
  // Enter with Next enabled goes on.
  pressKey(VK_RETURN);
  waitForPage(7);
  // Backspace with Back shown goes back.
  then([this] { SetFocus(GetDlgItem(testPage()->m_hWnd, testsupport::kTestPageEdit)); });
  pressKey(VK_BACK);
  waitForPage(4);
  then([this] { EXPECT_EQ(controlText(testsupport::kTestPageEdit), u"abc"); });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(WizardFrameTest, AClickWhoseHandlerRefusesPostsNothing) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  waitForPage(4);
  then([this] { testPage()->nextAnswer = false; });
  tapControl(kPageNextId);
  then([this] { EXPECT_EQ(currentKind(), 4); });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(WizardFrameTest, BoxesHandedOverShowTheirKindAndFreeTheText) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  waitForPage(4);
  for (WPARAM kind : {0, 1, 2, 3}) {
    then([this, kind] {
      frame()->PostMessage(kfUiUtils::kMessageUserMessage, kind,
                           reinterpret_cast<LPARAM>(new CowString(u"Handed over")));
    });
    boxes().pressEnter();
  }
  then([this] {
    // Posted right behind the Next that ends the wizard: dropped with the
    // frame, and freed (the sanitizer build's leak check sees it otherwise).
    controller().getPageSequence().jumpToKind(12);
    frame()->PostMessage(kMessageWizardNext, 0, 0);
    frame()->PostMessage(kfUiUtils::kMessageUserMessage, 3,
                         reinterpret_cast<LPARAM>(new CowString(u"Too late")));
  });
  EXPECT_EQ(runWizard(), IDOK);
  const std::vector<testsupport::ShownBox> shown = boxes().shown();
  ASSERT_EQ(shown.size(), 4u);
  const struct {
    const char16_t* caption;
    int picture;
  } expected[] = {{u"Warning", kPictureExclamation},
                  {u"Info", kPictureInformation},
                  {u"Info", kPictureInformation},
                  {u"Error", kPictureStop}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shown[i].caption, expected[i].caption) << i;
    EXPECT_EQ(shown[i].picture, expected[i].picture) << i;
    EXPECT_EQ(shown[i].text, u"Handed over");
  }
}

// The title-bar menu's entries as "text" (ticked: "text*"), "-" for a
// separator.
std::vector<std::u16string> titleMenuEntries(InstallerWizardDlg& frame) {
  HMENU menu = frame.getTitleBar().itemMenu('A');
  std::vector<std::u16string> entries;
  for (int position = 0; position < GetMenuItemCount(menu); ++position) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if ((state & MF_SEPARATOR) != 0) {
      entries.push_back(u"-");
      continue;
    }
    char16_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
    entries.push_back(std::u16string(text) + ((state & MF_CHECKED) != 0 ? u"*" : u""));
  }
  return entries;
}

TEST_F(WizardFrameTest, TheTitleMenuOffersMinimizeProxyAboutAndExit) {
  product().settings = {{"LiveUpdateUrl", "http://127.0.0.1:9/bulletin.xml"}};
  for (const bool proxy : {false, true}) {
    SCOPED_TRACE(proxy ? "with a proxy" : "without a proxy");
    testsupport::ScopedEnvironment environment("http_proxy",
                                               proxy ? "http://127.0.0.1:9" : nullptr);
    instlogic::setUseSystemProxy(false);
    ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
    std::vector<std::vector<std::u16string>> menus;
    std::vector<UINT> choices;
    shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView&) {
      const UINT choice = choices.front();
      choices.erase(choices.begin());
      return shim::ui::PopupMenuAnswer::choose(choice);
    });
    const auto choose = [&](UINT command) {
      then([this, &choices, &menus, command] {
        menus.push_back(titleMenuEntries(*frame()));
        choices.push_back(command);
        HWND button = frame()->getTitleBar().itemWindow('A');
        ASSERT_NE(button, nullptr);
        tapCentre(button);
      });
    };
    waitForPage(4);
    if (proxy) {
      choose(kCommandUseProxy);
      then([] { EXPECT_TRUE(instlogic::getUseSystemProxy()); });
      choose(kCommandUseProxy);
      then([] { EXPECT_FALSE(instlogic::getUseSystemProxy()); });
    }
    // Exit takes the cancel path.
    choose(IDCANCEL);
    answerBox(u"Yes");
    EXPECT_EQ(runWizard(), IDCANCEL);
    shim::ui::setPopupMenuResponder({});
    EXPECT_TRUE(choices.empty());
    if (proxy) {
      EXPECT_EQ(menus, (std::vector<std::vector<std::u16string>>{
                           {u"Minimize", u"Use Proxy Settings", u"About", u"-", u"Exit"},
                           {u"Minimize", u"Use Proxy Settings*", u"About", u"-", u"Exit"},
                           {u"Minimize", u"Use Proxy Settings", u"About", u"-", u"Exit"}}));
    } else {
      EXPECT_EQ(menus,
                (std::vector<std::vector<std::u16string>>{{u"Minimize", u"About", u"-", u"Exit"}}));
    }
  }
}

TEST_F(WizardFrameTest, ANewOrientationReachesThePageOnceAndTheSameSizeNothing) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  waitForPage(4);
  then([this] {
    // The same size again changes nothing.
    RECT rect{};
    frame()->GetClientRect(&rect);
    frame()->SendMessage(WM_SIZE, 0, MAKELPARAM(rect.right, rect.bottom));
    EXPECT_EQ(testPage()->screenClassChanges, 0);
    shim::ui::rotateScreen();
  });
  waitUntil([this] { return testPage()->screenClassChanges > 0; });
  then([this] {
    EXPECT_EQ(kfUiUtils::getScreenClass(), kfUiUtils::ScreenClassPpc);
    EXPECT_EQ(testPage()->screenClassChanges, 1);
    RECT page{};
    testPage()->GetWindowRect(&page);
    EXPECT_EQ(page.right - page.left, 240);
    EXPECT_EQ(page.bottom - page.top, 320);
    RECT rect{};
    frame()->GetClientRect(&rect);
    frame()->SendMessage(WM_SIZE, 0, MAKELPARAM(rect.right, rect.bottom));
    EXPECT_EQ(testPage()->screenClassChanges, 1);
    saveSnapshot("wizard_frame_portrait.png");
  });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(WizardFrameTest, AMinimisedFrameComesBackWhole) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  RECT before{};
  waitForPage(4);
  then([&] {
    frame()->GetWindowRect(&before);
    frame()->SendMessage(WM_COMMAND, kCommandMinimize, 0);
    EXPECT_TRUE(IsIconic(frame()->m_hWnd));
    // What a tap on the empty live screen sends.
    frame()->PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  });
  then([&] {
    EXPECT_FALSE(IsIconic(frame()->m_hWnd));
    RECT after{};
    frame()->GetWindowRect(&after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(testPage()->screenClassChanges, 0);
    EXPECT_TRUE(testPage()->IsWindowVisible());
  });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// Minimize from the title-bar menu, as a person goes through it (opened by a
// tap, chosen with the keys): the screen then shows the device without the
// wizard, menu and page gone. A tap on it, where Next was, brings the wizard
// back whole and acts on nothing; what the screen shows is what the tap
// met. The next tap on Next acts. Taps through the live screen's mapping.
TEST_F(WizardFrameTest, MinimizeShowsTheDeviceWithoutTheWizardAndATapBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  // The screen's pixels, row by row.
  const auto screenPixels = [] {
    std::vector<COLORREF> shown;
    const auto lock = shim::gdi::lockScreen();
    const shim::gdi::Surface& screen = shim::gdi::screen();
    for (int y = 0; y < screen.height(); ++y) {
      for (int x = 0; x < screen.width(); ++x)
        shown.push_back(shim::gdi::colorOf(screen.get(x, y)));
    }
    return shown;
  };
  std::vector<COLORREF> before;
  POINT next{};
  waitForPage(4);
  then([&] {
    before = screenPixels();
    next = centreOf(kPageNextId);
    tapCentre(frame()->getTitleBar().itemWindow('A'));
  });
  then([&] {
    shim::ui::keyPress(VK_DOWN);
    shim::ui::keyPress(VK_RETURN);
  });
  waitUntil([&] { return IsIconic(frame()->m_hWnd) != FALSE; });
  then([&] {
    saveSnapshot("wizard_frame_minimized.png");
    const std::vector<COLORREF> minimized = screenPixels();
    EXPECT_TRUE(std::all_of(minimized.begin(), minimized.end(),
                            [](COLORREF pixel) { return pixel == RGB(0, 0, 0); }));
    tapOnScreen(next);
  });
  then([&] {
    EXPECT_FALSE(IsIconic(frame()->m_hWnd));
    EXPECT_EQ(currentKind(), 4);
    EXPECT_TRUE(testPage()->IsWindowVisible());
    EXPECT_EQ(testPage()->screenClassChanges, 0);
    saveSnapshot("wizard_frame_restored.png");
    // The page as it was; the title bar keeps the menu button's state.
    RECT page{};
    testPage()->GetWindowRect(&page);
    const std::vector<COLORREF> after = screenPixels();
    const int width = shim::gdi::screen().width();
    for (int y = page.top; y < page.bottom; ++y) {
      for (int x = page.left; x < page.right; ++x) {
        const auto at = static_cast<std::size_t>(y * width + x);
        ASSERT_EQ(after[at], before[at]) << x << ", " << y;
      }
    }
    shim::ui::advanceClock(testPage()->millisecondsBeforePressesAct());
    tapOnScreen(next);
  });
  waitForPage(7);
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(WizardFrameTest, TheTaskBarIsHiddenWhileTheWizardIsShown) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.lpszClassName = u"HHTaskBar";
  RegisterClassW(&windowClass);
  HWND bar = CreateWindowExW(0, u"HHTaskBar", u"", WS_POPUP | WS_VISIBLE, 0, 214, 320, 26, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(startOn({4, 7, 11, 12}));
  waitForPage(4);
  then([bar] { EXPECT_FALSE(IsWindowVisible(bar)); });
  cancelAndConfirm();
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_TRUE(IsWindowVisible(bar));
  DestroyWindow(bar);
}

}  // namespace
}  // namespace installer
