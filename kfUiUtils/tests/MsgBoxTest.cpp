// The toolkit's message box and the message-box service: the buttons, icons
// and answers of every button set, the ways a box ends (modal, modeless,
// automatic), the owner and caption a box gets, the filtered loop, boxes from
// other threads and the display the foundation library talks through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/msgbox/MsgBoxDialog.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "kfUiUtils/tests/DialogFixture.h"
#include "kfutils/TicTimer.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Threads.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ToolkitBoxAnswers.h"
#include "testsupport/TranslationFile.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

using testsupport::ShownBox;
using zelutils::CowString;
using Labels = std::vector<std::u16string>;
using kfUiUtils::tests::RecordedMessage;

class MsgBoxTest : public dialogtest::DialogTest {
 protected:
  // Records the test's thread as the user-interface thread. The thread tests depend on it: a
  // message from another thread is posted, one from this thread is sent.
  MsgBoxTest() { rememberUiThread(); }
  // The translation is process-wide, so it is unloaded after each test, whether or not loadPairs
  // was called.
  ~MsgBoxTest() override { zelutils::unloadTranslation(); }

  // The one box answered so far.
  static ShownBox onlyBox(const testsupport::ToolkitBoxAnswers& answers) {
    const std::vector<ShownBox> shown = answers.shown();
    EXPECT_EQ(shown.size(), 1u);
    // An empty record stands in when nothing was shown, so the failed check above is reported and
    // front() is not called on an empty vector.
    return shown.empty() ? ShownBox{} : shown.front();
  }

  static bool beeped(const std::string& line) {
    for (const std::string& logged : shim::ui::callLog()) {
      // The whole line must match, so "MessageBeep 0x3" would not pass for "MessageBeep 0x30".
      if (logged == line) return true;
    }
    return false;
  }

  // Loads a translation of the given "[source][target]" pairs.
  void loadPairs(const std::u16string& pairs) {
    testsupport::writeTranslationFile(deviceFsRoot() / "de.lng", pairs);
    // A failure here returns from this helper alone; the test that called it carries on and is
    // marked as failed.
    ASSERT_TRUE(zelutils::loadTranslation(u"\\de.lng"));
  }
};

// ---- Buttons, icons, default and Enter ----------------------------------------

struct LayoutCase {
  const char* name;
  // The low digit picks the button set, the next one the icon and the third the default button.
  // 0x131 is thus OK and Cancel (0x1), exclamation (0x30) and the second button as default
  // (0x100).
  std::uint32_t style;
  bool yesToAll;
  bool noToAll;
  Labels labels;
  // The labels of every button that carries the default style, which can be more than one.
  Labels defaults;
  const char16_t* focused;  // null: no button has the focus
  int picture;
  const char* beep;
  std::int32_t enterAnswer;  // Enter, or the cross when no button has the focus
};

// A lone button reads "Close", while next to Cancel it reads "Ok". In the yes_no_cancel row Enter
// answers 6 although Cancel has the focus, so the first default button wins over the focused one.
// Style 0x6 names no button set, and its box ends with 2 through the cross.
const LayoutCase kLayouts[] = {
    {"ok", 0x0, false, false, {u"Close"}, {u"Close"}, u"Close", 0, "MessageBeep 0x0", 1},
    {"ok_cancel_exclamation",
     0x31,
     false,
     false,
     {u"Ok", u"Cancel"},
     {u"Ok"},
     u"Ok",
     kMsgBoxExclamationPicture,
     "MessageBeep 0x30",
     1},
    {"ok_cancel_second",
     0x131,
     false,
     false,
     {u"Ok", u"Cancel"},
     {u"Cancel"},
     u"Cancel",
     kMsgBoxExclamationPicture,
     "MessageBeep 0x30",
     2},
    {"abort_retry_ignore_third",
     0x202,
     false,
     false,
     {u"Abort", u"Retry", u"Ignore"},
     {u"Ignore"},
     u"Ignore",
     0,
     "MessageBeep 0x0",
     5},
    // Yes comes first among the default buttons, while Cancel has the focus.
    {"yes_no_cancel",
     0x3,
     false,
     false,
     {u"Yes", u"No", u"Cancel"},
     {u"Yes", u"Cancel"},
     u"Cancel",
     0,
     "MessageBeep 0x0",
     6},
    {"yes_no_cancel_no_to_all",
     0x103,
     false,
     true,
     {u"Yes", u"No", u"Cancel", u"No to All"},
     {u"No"},
     u"No",
     0,
     "MessageBeep 0x0",
     7},
    {"yes_no_both_to_all",
     0x4,
     true,
     true,
     {u"Yes to All", u"No to All", u"Yes", u"No"},
     {u"Yes"},
     u"Yes",
     0,
     "MessageBeep 0x0",
     6},
    {"yes_no_yes_to_all",
     0x4,
     true,
     false,
     {u"Yes to All", u"Yes", u"No"},
     {u"Yes"},
     u"Yes",
     0,
     "MessageBeep 0x0",
     6},
    {"retry_cancel_second",
     0x105,
     false,
     false,
     {u"Retry", u"Cancel"},
     {u"Cancel"},
     u"Cancel",
     0,
     "MessageBeep 0x0",
     2},
    // Nothing to press: only the cross ends it.
    {"no_buttons", 0x6, false, false, {}, {}, nullptr, 0, "MessageBeep 0x0", 2},
};

// Edges that merely touch do not count: a rectangle ending at x 50 and one starting at x 50 are
// apart.
bool overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(MsgBoxTest, EachButtonSetShowsItsButtonsDefaultFocusAndPicture) {
  for (const LayoutCase& row : kLayouts) {
    SCOPED_TRACE(row.name);
    // Beeps of earlier rows would otherwise satisfy the check for this row's beep.
    shim::ui::clearCallLog();
    testsupport::ToolkitBoxAnswers answers;
    std::vector<RECT> buttonPlaces;
    RECT textPlace{};
    RECT boxClient{};
    // Runs while the box is open and before the scripted answer. Places have to be read here,
    // because the window is gone once the modal call returns.
    answers.beforeAnswer([&](HWND box) {
      // Hidden buttons are measured too, so that a button's index in the vector is its id minus
      // kMsgBoxButton1.
      for (int index = 0; index < kMsgBoxButtonCount; ++index) {
        buttonPlaces.push_back(placeOf(box, kMsgBoxButton1 + index));
      }
      textPlace = placeOf(box, kMsgBoxText);
      GetClientRect(box, &boxClient);
      saveSnapshot(box, (std::string("msgbox_") + row.name + ".png").c_str());
      if (row.focused == nullptr) shim::ui::keyPress(VK_RETURN);
    });
    if (row.focused != nullptr) {
      answers.pressEnter();
    } else {
      answers.closeWithCross();  // after Enter, which does nothing
    }
    MessageBoxOptions options;
    options.yesToAll = row.yesToAll;
    options.noToAll = row.noToAll;
    // Blocks until the box is answered, which is why the answer had to be queued above.
    const std::int32_t answer =
        messageBoxWithOptions(nullptr, u"Copy the files now?", u"Setup", row.style, options);
    const std::vector<ShownBox> shown = answers.shown();
    ASSERT_EQ(shown.size(), 1u);
    const ShownBox& box = shown.front();
    EXPECT_EQ(box.templateId, 13636);
    EXPECT_EQ(box.caption, u"Setup");
    EXPECT_EQ(box.labels(), row.labels);
    EXPECT_EQ(box.defaults(), row.defaults);
    // Stays empty if none of the shown buttons has the focus, which is what the row without
    // buttons expects.
    std::u16string focused;
    for (const ShownBox::Button& button : box.buttons) {
      if (button.id == box.focused) focused = button.label;
    }
    EXPECT_EQ(focused, row.focused != nullptr ? row.focused : u"");
    EXPECT_EQ(box.picture, row.picture);
    EXPECT_TRUE(beeped(row.beep));
    EXPECT_EQ(answer, row.enterAnswer);

    // Shown buttons never overlap; without a picture the text spans the box
    // but for 10 pixels on each side.
    for (std::size_t a = 0; a < box.buttons.size(); ++a) {
      for (std::size_t b = a + 1; b < box.buttons.size(); ++b) {
        EXPECT_FALSE(overlap(buttonPlaces[box.buttons[a].id - kMsgBoxButton1],
                             buttonPlaces[box.buttons[b].id - kMsgBoxButton1]))
            << "buttons " << box.buttons[a].id << " and " << box.buttons[b].id;
      }
    }
    if (row.picture == 0) {
      EXPECT_LE(textPlace.left, 10);
      EXPECT_GE(textPlace.right, boxClient.right - 10);
    } else {
      // The picture takes the left side, so the text has to start further in than the 10 pixels
      // allowed above.
      EXPECT_GT(textPlace.left, 20);
    }
    if (row.yesToAll && row.noToAll) {
      // "Yes to All" and "No to All" stand right below "Yes" and "No".
      EXPECT_EQ(buttonPlaces[0].left, buttonPlaces[3].left);
      // Indexes follow the ids: 0 is "Yes to All", 2 "No to All", 3 "Yes" and 4 "No". A greater
      // top means lower on the screen.
      EXPECT_EQ(buttonPlaces[2].left, buttonPlaces[4].left);
      EXPECT_GT(buttonPlaces[0].top, buttonPlaces[3].top);
    }
  }
}

// The filtered loop has no class-library key mapping, yet Enter chooses the
// same default button as in the modal box.
TEST_F(MsgBoxTest, EnterInTheFilteredLoopChoosesTheDefaultButtonAsInTheModalBox) {
  for (const LayoutCase& row : kLayouts) {
    SCOPED_TRACE(row.name);
    testsupport::ToolkitBoxAnswers answers;
    if (row.focused != nullptr) {
      answers.pressEnter();
    } else {
      answers.beforeAnswer([](HWND) { shim::ui::keyPress(VK_RETURN); });
      answers.closeWithCross();  // after Enter, which does nothing
    }
    // Exactly 0x3 matches the one row where focus and default differ; 0x103 has the same buttons
    // but is left out. That row has a focused button, so the Enter callback above was not set for
    // it.
    if (row.style == 0x3) {
      answers.beforeAnswer(
          [&](HWND box) { saveSnapshot(box, "msgbox_filtered_yes_no_cancel.png"); });
    }
    MessageBoxOptions options;
    options.yesToAll = row.yesToAll;
    options.noToAll = row.noToAll;
    // The expected answers are those of the modal test, row by row, so the two loops cannot drift
    // apart unnoticed.
    EXPECT_EQ(messageBoxWithFiltering(u"Copy the files now?", u"Setup", row.style, options),
              row.enterAnswer);
    EXPECT_EQ(answers.shown().size(), 1u);
  }
}

TEST_F(MsgBoxTest, OnAPortraitScreenTheBoxComesFromItsOwnTemplateAndFits) {
  shim::ui::setScreen(480, 640, 192);
  // Comes after the new screen size and before the first box, so that nothing the toolkit kept
  // from the former screen decides the layout.
  resetToolkitStateForTesting();
  testsupport::ToolkitBoxAnswers answers;
  std::vector<std::pair<int, RECT>> shownControls;
  RECT screen{0, 0, 480, 640};
  answers.beforeAnswer([&](HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      // Controls the box does not use stay in the template as hidden windows; their places are of
      // no interest for fit or overlap.
      if (IsWindowVisible(child) == FALSE) continue;
      RECT place{};
      // Screen coordinates, so each place can be compared directly with the screen rectangle of
      // 480 x 640.
      GetWindowRect(child, &place);
      shownControls.emplace_back(GetDlgCtrlID(child), place);
    }
    saveSnapshot(box, "msgbox_portrait.png");
  });
  answers.tap(u"No to All");
  MessageBoxOptions options;
  options.yesToAll = true;
  options.noToAll = true;
  bool dontShow = false;
  // Passing this pointer is what makes the check box appear. With both to-all buttons as well, the
  // box has a lot to fit on the narrow screen.
  options.doNotShowAgain = &dontShow;
  // 0x24 is a question icon (0x20) with Yes and No (0x4). "No to All" answers one more than "Yes
  // to All": 25 after 24.
  EXPECT_EQ(messageBoxWithOptions(nullptr,
                                  u"The file \\Program Files\\Tool\\tool.exe exists. Replace it?",
                                  u"Setup", 0x24, options),
            kAnswerYesToAll + 1);
  EXPECT_EQ(onlyBox(answers).templateId, 13638);
  // With an empty list the loops below would pass without checking anything.
  ASSERT_FALSE(shownControls.empty());
  for (const auto& [id, place] : shownControls) {
    EXPECT_TRUE(place.left >= screen.left && place.top >= screen.top &&
                place.right <= screen.right && place.bottom <= screen.bottom)
        << "control " << id;
  }
  // Title-bar buttons (ids below 100) sit in the bar, above the box's controls.
  for (std::size_t a = 0; a < shownControls.size(); ++a) {
    for (std::size_t b = a + 1; b < shownControls.size(); ++b) {
      if (shownControls[a].first < 100 || shownControls[b].first < 100) continue;
      EXPECT_FALSE(overlap(shownControls[a].second, shownControls[b].second))
          << "controls " << shownControls[a].first << " and " << shownControls[b].first;
    }
  }
}

// ---- Endings ------------------------------------------------------------------

struct TapCase {
  std::uint32_t style;
  bool yesToAll;
  bool noToAll;
  const char16_t* label;
  std::int32_t answer;
};

TEST_F(MsgBoxTest, EachButtonAnswersItsResult) {
  // Answers 1 to 7 are the platform's own numbers for its message boxes; 24 and 25 are added for
  // the two to-all buttons. The same button answers the same number in each set it appears in:
  // "Cancel" is 2 with 0x1, 0x3 and 0x5.
  const TapCase cases[] = {
      {0x0, false, false, u"Close", 1},     {0x1, false, false, u"Ok", 1},
      {0x1, false, false, u"Cancel", 2},    {0x2, false, false, u"Abort", 3},
      {0x2, false, false, u"Retry", 4},     {0x2, false, false, u"Ignore", 5},
      {0x3, true, true, u"Yes", 6},         {0x3, true, true, u"No", 7},
      {0x3, true, true, u"Cancel", 2},      {0x3, true, true, u"Yes to All", 24},
      {0x3, true, true, u"No to All", 25},  {0x4, true, true, u"No to All", 25},
      {0x4, false, true, u"No to All", 25}, {0x4, false, false, u"No", 7},
      {0x5, false, false, u"Retry", 4},     {0x5, false, false, u"Cancel", 2},
  };
  testsupport::ToolkitBoxAnswers answers;
  for (const TapCase& row : cases) {
    SCOPED_TRACE(testing::Message() << "style " << row.style << ", answer " << row.answer);
    // Queued before the call below, which does not return until a button has been pressed.
    answers.tap(row.label);
    MessageBoxOptions options;
    options.yesToAll = row.yesToAll;
    options.noToAll = row.noToAll;
    EXPECT_EQ(messageBoxWithOptions(nullptr, u"Text", u"Setup", row.style, options), row.answer);
  }
  // One object serves all rows, so an empty queue shows that each tap found its box.
  EXPECT_EQ(answers.pendingAnswers(), 0u);
}

TEST_F(MsgBoxTest, CrossAndEscapeCancelAndCloseInsideTheModalLoopIsSwallowed) {
  {
    // The responder lives in this block, so it is gone before the scripted answers below take over
    // the same kind of box.
    auto escape = shim::ui::answerWindows(&testsupport::isToolkitBox, [](HWND box) {
      // The clock is moved on by the time reported for this box before the key is pressed, so that
      // the press counts.
      shim::ui::advanceClock(millisecondsBeforePressesAct(box));
      shim::ui::keyPress(VK_ESCAPE);
    });
    // Style 0x4 has no Cancel button, yet Escape still answers 2.
    EXPECT_EQ(messageBoxWithOptions(nullptr, u"Text", u"Setup", 0x4, {}), 2);
  }

  testsupport::ToolkitBoxAnswers answers;
  answers.closeWithCross();
  EXPECT_EQ(messageBoxWithOptions(nullptr, u"Text", u"Setup", 0x4, {}), 2);

  // Starts as false, so the check at the end also fails if the callback did not run.
  bool stillOpen = false;
  answers.beforeAnswer([&](HWND box) {
    SendMessageW(box, WM_CLOSE, 0, 0);
    stillOpen = IsWindowVisible(box) != FALSE;
  });
  // Retry answers 4, which tells this tap apart from a close that would have answered 2.
  answers.tap(u"Retry");
  EXPECT_EQ(messageBoxWithOptions(nullptr, u"Text", u"Setup", 0x5, {}), 4);
  EXPECT_TRUE(stillOpen);
}

TEST_F(MsgBoxTest, ABoxThatCannotBeMadeAnswersCancel) {
  // Without the program's resources there is no template to make a box from.
  shim::unregisterResources(nullptr);
  testsupport::LogCapture log;
  EXPECT_EQ(messageBoxWithOptions(nullptr, u"Text", u"Setup", 0x4, {}), 2);
  EXPECT_EQ(messageBoxFiltered(u"Text", u"Setup", 0x4), 2);
  MessageBoxOptions modeless;
  modeless.modeless = true;
  // A modeless request answers 2 on success as well, so for this call the log line counted below
  // is the real sign of failure.
  EXPECT_EQ(messageBoxWithOptions(nullptr, u"Text", u"Setup", 0x4, modeless), 2);
  int logged = 0;
  for (const std::u16string& line : log.lines()) {
    logged += line.find(u"could not be") != std::u16string::npos ? 1 : 0;
  }
  // One line for each of the three ways to show a box: modal, filtered and modeless.
  EXPECT_EQ(logged, 3);
}

// ---- The modeless box ------------------------------------------------------------------

// Counts the boxes that deleted themselves.
int gDeletedBoxes = 0;

class CountedBox : public CModelessMsgBoxDialog {
 public:
  using CModelessMsgBoxDialog::CModelessMsgBoxDialog;
  // Counts actual deletions, which a check on the window handle alone would not show.
  ~CountedBox() override { ++gDeletedBoxes; }
};

TEST_F(MsgBoxTest, ModelessBoxesAnswerThroughTheirCloseResult) {
  // The last argument is false because the object is on the stack; a box that deletes itself has
  // to come from new.
  CModelessMsgBoxDialog crossed(nullptr, u"Text", u"Setup", 0x5, 0, false, false, false);
  ASSERT_TRUE(crossed.created());
  // 0 means the box is still open; the user's answer replaces it on closing.
  EXPECT_EQ(crossed.modalResult(), 0);
  shim::ui::pumpUntilIdle();
  shim::ui::tapControl(crossed.m_hWnd, IDCANCEL);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(crossed.modalResult(), 2);
  // The window is destroyed but the object lives on, so the result can still be read from it.
  EXPECT_EQ(crossed.m_hWnd, nullptr);

  CModelessMsgBoxDialog retried(nullptr, u"Text", u"Setup", 0x5, 0, false, false, false);
  shim::ui::pumpUntilIdle();
  shim::ui::tapControl(retried.m_hWnd, kMsgBoxButton1 + 3);
  shim::ui::pumpUntilIdle();
  // Both readings agree: Retry is the fourth button id and answers 4.
  EXPECT_EQ(retried.closeResult(), 4);
  EXPECT_EQ(retried.modalResult(), 4);
}

TEST_F(MsgBoxTest, AModelessRequestAnswersAtOnceAndTheBoxFreesItselfWhenClosed) {
  MessageBoxOptions options;
  options.modeless = true;
  // This 2 comes back while the box is still on screen, so it says nothing about what the user
  // will choose.
  EXPECT_EQ(messageBoxWithOptions(nullptr, u"Saved.", u"Setup", 0x40, options), 2);
  // The call hands out no handle, so the box is looked up by its template id.
  HWND box = shim::ui::findDialog(13636);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_EQ(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  shim::ui::pumpUntilIdle();
  shim::ui::tapControl(box, kMsgBoxButton1 + 1);
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(IsWindow(box));

  gDeletedBoxes = 0;
  // With true as the last argument the box owns itself. The test must not delete it, nor use the
  // pointer after the window is destroyed.
  auto* counted = new CountedBox(nullptr, u"Text", u"Setup", 0, 0, false, false, true);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(gDeletedBoxes, 0);
  counted->DestroyWindow();
  // Checked without pumping, so the deletion has to happen inside DestroyWindow.
  EXPECT_EQ(gDeletedBoxes, 1);
}

// ---- Automatic close and the lock
// ------------------------------------------------------------------

// The tick service is process-wide, runs threads of its own on the clock and
// never comes back once shut down: each test of it runs in a child process.
// Failures there end the child with a code naming the first check that
// failed.

TEST_F(MsgBoxTest, TheTickMessageClosesTheBoxAndTheLockLeavesNothingElseToPress) {
  // The child reports through its exit code: 0 if all holds, else 11 to 15 for the first check
  // that failed. It leaves by _Exit, which runs no destructors and so does not wait on the tick
  // service. The automatic close answers 1 even though the box offers Yes and No.
  EXPECT_EXIT(
      {
        // Only this thread moves time: the service's own tick never comes.
        clock().onlyThisThreadMovesTime();
        int slotsWhileOpen = -1;
        bool openAfterOtherId = false;
        int enabledControls = 0;
        auto tick = shim::ui::answerWindows(&testsupport::isToolkitBox, [&](HWND box) {
          // One slot must be in use while the box waits, and none after it has closed.
          slotsWhileOpen = kfutils::TicTimer::instance()->activeCount();
          // A tick with another timer's id must leave the box open. It is sent, so the result can
          // be read on the next line.
          SendMessageW(box, kfutils::TicTimer::kTimerMessage, 7, 0);
          openAfterOtherId = IsWindowVisible(box) != FALSE;
          for (int id = kMsgBoxButton1; id < kMsgBoxButton1 + kMsgBoxButtonCount; ++id) {
            enabledControls += IsWindowEnabled(GetDlgItem(box, id)) ? 1 : 0;
          }
          // The cross is outside the range of button ids and is counted separately; the total has
          // to be 0.
          enabledControls += IsWindowEnabled(GetDlgItem(box, IDCANCEL)) ? 1 : 0;
          // Posted and not sent, so the box closes from its own loop after this callback has
          // returned.
          PostMessageW(box, kfutils::TicTimer::kTimerMessage, kMsgBoxAutoCloseTimer, 0);
        });
        MessageBoxOptions options;
        options.autoCloseMs = 3000;
        options.lockButtons = true;
        const std::int32_t answer =
            messageBoxWithOptions(nullptr, u"Restarting.", u"Setup", 0x4, options);
        const int slotsAfter = kfutils::TicTimer::instance()->activeCount();
        std::_Exit(answer != 1            ? 11
                   : slotsWhileOpen != 1  ? 12
                   : !openAfterOtherId    ? 13
                   : enabledControls != 0 ? 14
                   : slotsAfter != 0      ? 15
                                          : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MsgBoxTest, TheRealTickServiceClosesTheBoxOnce) {
  // Nobody answers this box, so the call returns only if the service's tick arrives. Failure codes
  // start at 10: a Cancel would give 12, and the right answer with the slot still taken gives 11.
  EXPECT_EXIT(
      {
        MessageBoxOptions options;
        options.autoCloseMs = 200;
        const std::int32_t answer =
            messageBoxWithOptions(nullptr, u"Closing soon.", u"Setup", 0x4, options);
        const bool slotFree = kfutils::TicTimer::instance()->activeCount() == 0;
        std::_Exit(answer == 1 && slotFree ? 0 : 10 + answer);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MsgBoxTest, ABoxClosedOtherwiseGivesBackItsTimerSlot) {
  // The tap on "No" ends the box long before its 3000 milliseconds are up. The slot must still be
  // given back, or later boxes would find one fewer; code 12 reports that case.
  EXPECT_EXIT(
      {
        clock().onlyThisThreadMovesTime();
        testsupport::ToolkitBoxAnswers answers;
        answers.tap(u"No");
        MessageBoxOptions options;
        options.autoCloseMs = 3000;
        const std::int32_t answer = messageBoxWithOptions(nullptr, u"Text", u"Setup", 0x4, options);
        const int slotsAfter = kfutils::TicTimer::instance()->activeCount();
        std::_Exit(answer != 7 ? 11 : slotsAfter != 0 ? 12 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// ---- Text, second line, check box
// ------------------------------------------------------------------

TEST_F(MsgBoxTest, TextShowsAmpersandsTheSecondLineAndTheCheckBoxState) {
  // No window is made here: the text is prepared on the object alone and can be read back at once.
  CMsgBoxDialog box(nullptr);
  box.setText(u"Tom & Jerry &&");
  // Static text takes a single ampersand as a shortcut mark, so each one is doubled: one becomes
  // two and two become four.
  EXPECT_EQ(std::u16string_view(box.text().c_str()), u"Tom && Jerry &&&&");
  box.setText(nullptr);
  EXPECT_TRUE(box.text().isEmpty());

  CModelessMsgBoxDialog modeless(nullptr, u"a&b", u"Setup", 0x40, 0, false, false, false);
  shim::ui::pumpUntilIdle();
  HWND line = GetDlgItem(modeless.m_hWnd, kMsgBoxSecondLine);
  // The second line stays hidden until it is given a text.
  EXPECT_FALSE(IsWindowVisible(line));
  // Sent and not posted, with the text passed as a plain pointer; the answer 1 tells that the box
  // took it.
  EXPECT_EQ(SendMessageW(modeless.m_hWnd, kMessageSecondLine, 0,
                         reinterpret_cast<LPARAM>(u"12 of 40 files")),
            1);
  EXPECT_TRUE(IsWindowVisible(line));
  char16_t text[64] = {};
  GetWindowTextW(line, text, 64);
  EXPECT_EQ(std::u16string_view(text), u"12 of 40 files");
  GetDlgItemTextW(modeless.m_hWnd, kMsgBoxText, text, 64);
  // The control holds the doubled form; on screen it reads a&b.
  EXPECT_EQ(std::u16string_view(text), u"a&&b");
  saveSnapshot(modeless.m_hWnd, "msgbox_second_line.png");
  modeless.DestroyWindow();

  bool dontShow = false;
  testsupport::ToolkitBoxAnswers answers;
  // The box is ticked first and closed after, because the choice is read back once the call has
  // returned.
  answers.beforeAnswer([](HWND box) { shim::ui::tapControl(box, kMsgBoxCheckBox); });
  answers.tap(u"Close");
  MessageBoxOptions options;
  // The flag has to outlive the call, since the box writes its answer through this pointer.
  options.doNotShowAgain = &dontShow;
  EXPECT_EQ(messageBoxWithOptions(nullptr, u"Text", u"Setup", 0, options), 1);
  EXPECT_TRUE(onlyBox(answers).checkBoxShown);
  EXPECT_TRUE(dontShow);
}

// ---- Owner and caption ------------------------------------------------------------------

TEST_F(MsgBoxTest, TheBoxIsOwnedByTheNewestDialogElseTheDefaultOwnerElseNone) {
  testsupport::ToolkitBoxAnswers answers;
  // One tap for each of the five boxes; a box without a queued answer would have nobody to close
  // it.
  for (int i = 0; i < 5; ++i) answers.tap(u"Close");

  // Nothing open, no default owner: the desktop, so no window of ours.
  messageBoxAutoOwner(u"Text", u"Setup", 0);
  // Declared before the windows that record into it, since they keep its address.
  std::vector<RecordedMessage> log;
  HWND frame = kfUiUtils::tests::createRecordingWindow(u"Frame", &log);
  setDefaultOwnerWindow(frame);
  messageBoxAutoOwner(u"Text", u"Setup", 0);
  {
    dialogtest::TestDlg dialog;
    ASSERT_TRUE(dialog.Create(dialogtest::kTestDialog));
    // The default owner is still set, but an open dialog comes before it.
    messageBoxAutoOwner(u"Text", u"Setup", 0);
    // A window that went without leaving the stack is skipped and dropped.
    HWND gone = kfUiUtils::tests::createRecordingWindow(u"Gone", &log);
    pushOnWindowStack(gone);
    DestroyWindow(gone);
    messageBoxAutoOwner(u"Text", u"Setup", 0);
    // The dead entry is gone from the stack, not merely passed over, so the dialog is on top
    // again.
    EXPECT_EQ(topOfWindowStack(), dialog.m_hWnd);
    dialog.DestroyWindow();
  }
  // An owner handle that is no window, and no main window: no owner.
  HWND stale = kfUiUtils::tests::createRecordingWindow(u"Stale", &log);
  DestroyWindow(stale);
  // The frame is still the default owner here, yet it does not step in for a dead handle passed by
  // the caller.
  showMessageBox(stale, u"Text", u"Setup", 0);

  const std::vector<ShownBox> shown = answers.shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_TRUE(shown[0].owner == nullptr || shown[0].owner == GetDesktopWindow());
  EXPECT_EQ(shown[1].owner, frame);
  EXPECT_NE(shown[2].owner, nullptr);
  // The third and fourth boxes share an owner that is neither null nor the frame, so the destroyed
  // window changed nothing.
  EXPECT_EQ(shown[2].owner, shown[3].owner);
  EXPECT_NE(shown[2].owner, frame);
  EXPECT_EQ(shown[4].owner, nullptr);
  DestroyWindow(frame);
}

TEST_F(MsgBoxTest, TheWarningCaptionBringsTheExclamationPicture) {
  struct Case {
    const char16_t* caption;
    std::uint32_t style;
    const char16_t* shownCaption;
    int picture;
  };
  // Each row gets its own answers object, so that onlyBox sees one box.
  auto run = [](const Case& row) {
    testsupport::ToolkitBoxAnswers answers;
    answers.tap(u"Close");
    showMessageBox(nullptr, u"Text", row.caption, row.style);
    const ShownBox box = onlyBox(answers);
    EXPECT_EQ(box.caption, row.shownCaption);
    EXPECT_EQ(box.picture, row.picture);
  };
  const Case english[] = {
      {u"", 0x0, u"Warning", kMsgBoxExclamationPicture},
      {u"Warning", 0x0, u"Warning", kMsgBoxExclamationPicture},
      // Information would otherwise become no picture at all.
      {u"Warning", 0x40, u"Warning", kMsgBoxExclamationPicture},
      {u"Setup", 0x10, u"Setup", kMsgBoxStopPicture},
      {u"Setup", 0x0, u"Setup", 0},
  };
  for (const Case& row : english) run(row);

  // Loaded after the English rows, because from here on captions are compared with the translated
  // word.
  loadPairs(u"[Warning][Warnung]");
  // An empty caption is filled in with the translation. The English word is now an ordinary
  // caption: it is shown as it stands and brings no picture.
  const Case german[] = {
      {u"", 0x0, u"Warnung", kMsgBoxExclamationPicture},
      {u"Warnung", 0x0, u"Warnung", kMsgBoxExclamationPicture},
      {u"Warning", 0x0, u"Warning", 0},
  };
  for (const Case& row : german) run(row);
}

// ---- The filtered loop ------------------------------------------------------------------

int countOf(const std::vector<RecordedMessage>& log, UINT message) {
  int count = 0;
  for (const RecordedMessage& recorded : log) count += recorded.message == message ? 1 : 0;
  return count;
}

TEST_F(MsgBoxTest, TheFilteredLoopHoldsBackLateMessagesAndDropsOne738PerMessage) {
  std::vector<RecordedMessage> log;
  HWND target = kfUiUtils::tests::createRecordingWindow(u"Target", &log);
  testsupport::ToolkitBoxAnswers answers;
  // Posted while the box is open, so it is the box's own loop that has to fetch and sort them.
  answers.beforeAnswer([&](HWND) {
    PostMessageW(target, kMessageUserMessage, 0, 0);
    PostMessageW(target, WM_USER, 0, 0);
    PostMessageW(target, 0x738, 0, 0);
    PostMessageW(target, 0x738, 0, 0);
  });
  answers.tap(u"Ok");
  EXPECT_EQ(messageBoxFiltered(u"Text", u"Setup", 0x1), 1);
  EXPECT_EQ(countOf(log, WM_USER), 1);
  // Two were posted and one arrives.
  EXPECT_EQ(countOf(log, 0x738), 1);
  // Still held back after the box has closed; the pump below then delivers it, so it is delayed
  // and not lost.
  EXPECT_EQ(countOf(log, kMessageUserMessage), 0);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(countOf(log, kMessageUserMessage), 1);
  DestroyWindow(target);
}

TEST_F(MsgBoxTest, TheFilteredLoopEndsOnQuitAndWhenItsOwnerGoes) {
  {
    // The idle callback runs again and again; the flag makes sure that a single quit message is
    // posted.
    bool posted = false;
    auto quit = shim::ui::onIdle([&] {
      // Waits until the box exists, so that the quit message reaches the box's loop.
      if (!posted && shim::ui::findDialog(13636) != nullptr) {
        posted = true;
        PostQuitMessage(0);
      }
    });
    // 0 is none of the button answers and marks an end by quitting.
    EXPECT_EQ(messageBoxFiltered(u"Text", u"Setup", 0x4), 0);
    MSG message{};
    // The loop has taken the quit message out of the queue and not put it back.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  }
  dialogtest::TestDlg owner;
  ASSERT_TRUE(owner.Create(dialogtest::kTestDialog));
  auto destroy = shim::ui::onIdle([&] {
    // The dialog is the newest one and so owns the box; destroying an owner destroys its windows
    // too. The handle is null afterwards, which keeps later idle calls from doing it again.
    if (owner.m_hWnd != nullptr && shim::ui::findDialog(13636) != nullptr) owner.DestroyWindow();
  });
  EXPECT_EQ(messageBoxFiltered(u"Text", u"Setup", 0x4), 2);
  EXPECT_EQ(shim::ui::findDialog(13636), nullptr);
}

// ---- Threads ------------------------------------------------------------------

TEST_F(MsgBoxTest, AWorkersMessageIsPostedToTheDefaultOwnerWithItsText) {
  std::vector<RecordedMessage> log;
  HWND frame = kfUiUtils::tests::createRecordingWindow(u"Frame", &log);
  setDefaultOwnerWindow(frame);
  runOnOtherThread([] { showUserMessage(3, u"Disk full"); });
  // The worker's message was posted, so it reaches the window only when this thread pumps.
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(countOf(log, kMessageUserMessage), 1);
  for (const RecordedMessage& recorded : log) {
    if (recorded.message != kMessageUserMessage) continue;
    EXPECT_EQ(recorded.wParam, 3u);
    // The text travels as a heap object whose ownership passes to the receiver. Taking it into a
    // unique_ptr frees it even if a check fails.
    std::unique_ptr<CowString> text(reinterpret_cast<CowString*>(recorded.lParam));
    EXPECT_EQ(*text, CowString(u"Disk full"));
  }
  DestroyWindow(frame);
}

// Shows the message it gets as 41913 in a filtered box, as the frame does.
LRESULT showingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMessageUserMessage) {
    // This handler owns the text from here on and frees it after the box has closed.
    std::unique_ptr<CowString> text(reinterpret_cast<CowString*>(lParam));
    messageBoxFiltered(*text, u"Error", 0x10);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(MsgBoxTest, OnTheUserInterfaceThreadTheMessageIsSentAndReturnsAfterTheBox) {
  WNDCLASSW windowClass{};
  // A real procedure and not a recording one: the box has to open while the message is being
  // handled.
  windowClass.lpfnWndProc = showingProcedure;
  windowClass.lpszClassName = u"ShowingFrame";
  RegisterClassW(&windowClass);
  HWND frame = CreateWindowExW(0, u"ShowingFrame", u"Frame", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
  setDefaultOwnerWindow(frame);
  testsupport::ToolkitBoxAnswers answers;
  answers.tap(u"Close");
  // On the remembered thread the message is sent, so this returns after the box was answered. The
  // next line can therefore look at the box without pumping.
  showUserMessage(3, u"Disk full");
  EXPECT_EQ(onlyBox(answers).text, u"Disk full");
  DestroyWindow(frame);
}

TEST_F(MsgBoxTest, WithoutADefaultOwnerAWorkersMessageGoesToThePlatformsBox) {
  std::u16string caption;
  UINT type = 0;
  shim::ui::setMessageBoxResponder(
      [&](std::u16string_view, std::u16string_view shownCaption, UINT shownType, HWND) {
        caption = shownCaption;
        type = shownType;
        // Answers the platform's box at once, so the worker does not wait for a user.
        return std::optional<int>(IDOK);
      });
  runOnOtherThread([] { showUserMessage(3, u"Disk full"); });
  EXPECT_EQ(caption, u"Error");
  // 0x10 is the stop icon and 0x40000 keeps the box on top of other windows.
  EXPECT_EQ(type, 0x40010u);
  // The responder refers to the two locals above and must not stay installed after they are gone.
  shim::ui::setMessageBoxResponder(nullptr);

  // A default owner that is gone: the text goes to the log as an error.
  testsupport::LogCapture capture;
  std::vector<RecordedMessage> log;
  HWND gone = kfUiUtils::tests::createRecordingWindow(u"Gone", &log);
  DestroyWindow(gone);
  // The handle is set although its window is already destroyed, which is a different case from
  // having no default owner.
  setDefaultOwnerWindow(gone);
  runOnOtherThread([] { showUserMessage(0, u"Lost?"); });
  bool logged = false;
  for (const std::u16string& line : capture.lines()) {
    // Both words have to be in the same line, so an unrelated error does not count.
    logged = logged || (line.find(u"ERROR") != std::u16string::npos &&
                        line.find(u"Lost?") != std::u16string::npos);
  }
  EXPECT_TRUE(logged);
}

TEST_F(MsgBoxTest, AWorkersQuestionIsShownOnItsOwnThreadOwnedByThePage) {
  // While this object lives, the foundation library's message boxes go to the toolkit's own.
  const WindowedMessageService service;
  dialogtest::TestDlg page;
  ASSERT_TRUE(page.Create(dialogtest::kTestDialog));
  testsupport::ToolkitBoxAnswers answers;
  answers.tap(u"No");
  std::int32_t answer = 0;
  DWORD worker = 0;
  HWND pageWindow = page.m_hWnd;
  runOnOtherThread([&] {
    worker = GetCurrentThreadId();
    answer = zelutils::showMessageBox(pageWindow, u"Roll back?", u"Setup", 0x24);
  });
  EXPECT_EQ(answer, 7);
  const ShownBox box = onlyBox(answers);
  // The question is not handed over to the page's thread: the box runs on the worker that asked,
  // while its owner belongs to this thread.
  EXPECT_EQ(box.thread, worker);
  EXPECT_EQ(box.owner, pageWindow);
  EXPECT_EQ(box.labels(), (Labels{u"Yes", u"No"}));
  page.DestroyWindow();
}

TEST_F(MsgBoxTest, AMessageDroppedWithItsWindowFreesItsText) {
  const WindowedMessageService service;
  std::vector<RecordedMessage> log;
  HWND frame = kfUiUtils::tests::createRecordingWindow(u"Frame", &log);
  setDefaultOwnerWindow(frame);
  // A plain thread joined at once, so nothing pumps in between and the message stays in the queue.
  // Posting does not wait for the receiver, so the join cannot hang on it.
  std::thread worker([] { showUserMessage(0, u"Left behind"); });
  worker.join();
  // Never read: the address sanitizer reports the copy unless it was freed.
  DestroyWindow(frame);
  // Confirms the premise: the window did not receive the message, so its text could not have been
  // freed there.
  EXPECT_EQ(countOf(log, kMessageUserMessage), 0);
}

// ---- The display ------------------------------------------------------------------

TEST_F(MsgBoxTest, AskOffersBothToAllAnswersWithNoAsDefault) {
  testsupport::ToolkitBoxAnswers answers;
  answers.tap(u"Yes to All");
  EXPECT_EQ(msgBoxDisp().ask(u"Overwrite?", 0x10001), kAnswerYesToAll);
  const ShownBox box = onlyBox(answers);
  EXPECT_EQ(box.caption, u"Warning");
  EXPECT_EQ(box.labels(), (Labels{u"Yes to All", u"No to All", u"Yes", u"No"}));
  // The safer "No" is the default, so Enter does not overwrite anything.
  EXPECT_EQ(box.defaults(), Labels{u"No"});
  EXPECT_EQ(box.picture, kMsgBoxQuestionPicture);
}

TEST_F(MsgBoxTest, TheDisplaysKindsShowTheirCaptionsAndPictures) {
  struct Case {
    void (MsgBoxDisp::*show)(const CowString&);
    const char16_t* caption;
    int picture;
    // How many failed checks the call adds; showOther adds one and is then shown as a warning.
    int reports;
  };
  const Case cases[] = {
      {&MsgBoxDisp::showWarning, u"Warning", kMsgBoxExclamationPicture, 0},
      {&MsgBoxDisp::showInfo, u"Info", kMsgBoxInformationPicture, 0},
      {&MsgBoxDisp::showError, u"Error", kMsgBoxStopPicture, 0},
      {&MsgBoxDisp::showOther, u"Warning", kMsgBoxExclamationPicture, 1},
  };
  {
    // The painter reports the missing background once, with the first box.
    testsupport::ToolkitBoxAnswers answers;
    answers.tap(u"Close");
    msgBoxDisp().showWarning(u"Text");
  }
  for (const Case& row : cases) {
    testsupport::ToolkitBoxAnswers answers;
    answers.tap(u"Close");
    // The counter runs on through the test, so each row is judged by the difference.
    const int before = checks();
    (msgBoxDisp().*row.show)(u"Text");
    const ShownBox box = onlyBox(answers);
    EXPECT_EQ(box.caption, row.caption);
    EXPECT_EQ(box.picture, row.picture);
    EXPECT_EQ(checks() - before, row.reports);
  }
}

TEST_F(MsgBoxTest, TheServiceTranslatesAndPutsBackWhatItReplaced) {
  loadPairs(u"[Warning][Warnung][Disk][Platte]");
  // Installed before the service, so that the service has something of the test's own to put back.
  zelutils::MessageDisplay console;
  zelutils::setMessageDisplay(&console);
  {
    const WindowedMessageService service;
    EXPECT_EQ(&zelutils::messageDisplay(), &msgBoxDisp());
    EXPECT_EQ(zelutils::textProvider().fromAscii("Disk"), CowString(u"Platte"));
    EXPECT_EQ(zelutils::textProvider().fromWide(u"Warning"), CowString(u"Warnung"));
    testsupport::ToolkitBoxAnswers answers;
    answers.tap(u"Retry");
    EXPECT_EQ(zelutils::showMessageBox(nullptr, u"Again?", u"Setup", 0x5), 4);
  }
  // Leaving the block has ended the service and restored the earlier display.
  EXPECT_EQ(&zelutils::messageDisplay(), &console);
  // The translation is still loaded at this point; the text stays English because the former text
  // provider is back.
  EXPECT_EQ(zelutils::textProvider().fromAscii("Disk"), CowString(u"Disk"));
  // The body without windows again: Retry/Cancel answers Cancel unseen.
  EXPECT_EQ(zelutils::showMessageBox(nullptr, u"Again?", u"Setup", 0x5), 2);
  EXPECT_EQ(shim::ui::findDialog(13636), nullptr);
  // The display is a local object, so the global pointer has to be reset before it goes out of
  // scope.
  zelutils::setMessageDisplay(nullptr);
}

}  // namespace
}  // namespace kfUiUtils
