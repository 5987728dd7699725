/*
 * These tests drive keyboard edits inside an entry dialog and then read back what a user would
 * meet: frame pixels, text, clipboard, menu flags, button places and the reports sent to the
 * dialog. Each test opens its own dialog, takes a control's handle by its id and destroys the
 * window at the end. Input goes in either as a sent message, whose effect is checked at once, or
 * as simulated typing and tapping, after which the message queue is pumped before anything is
 * compared. Popup menus are answered by a responder that has to be installed before the menu
 * opens.
 */
#include "kfUiUtils/controls/KeyboardEdit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/tests/EntryControlsFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Memory.h"
#include "shim/user/Clipboard.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"

using kfUiUtils::CKeyboardEdit;

namespace entrytest {
namespace {

// The frame of a required field that is empty.
constexpr COLORREF kRequiredFrame = 0x000A92DF;

class KeyboardEditTest : public EntryControlsTest {
 protected:
  // Gives null when the handle has no permanent class-library object or one of another class, so
  // the tests assert on it before they call members through it.
  static CKeyboardEdit* edit(HWND control) {
    return dynamic_cast<CKeyboardEdit*>(CWnd::FromHandlePermanent(control));
  }
  static std::u16string text(HWND control) {
    return kfUiUtils::getWindowTextString(control).c_str();
  }
  // The top-left pixel of the window's frame after a full repaint.
  static COLORREF framePixel(HWND control) {
    // RDW_UPDATENOW paints before the call returns and the pump lets queued work finish, so the
    // pixel shows the state that was just set.
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    shim::ui::pumpUntilIdle();
    // A window device context starts at the window's outer corner, so (0, 0) is frame and not
    // client area.
    HDC dc = GetWindowDC(control);
    const COLORREF pixel = GetPixel(dc, 0, 0);
    ReleaseDC(control, dc);
    return pixel;
  }
};

TEST_F(KeyboardEditTest, RequiredFrameMarksAnEmptyOrBlankField) {
  struct Case {
    const char* name;
    const char16_t* text;
    bool disabled;
    bool readOnly;
    bool framed;
  };
  const Case cases[] = {
      {"empty", u"", false, false, true},          {"one character", u"a", false, false, false},
      {"spaces only", u"   ", false, false, true}, {"disabled", u"", true, false, false},
      {"read-only", u"", false, true, true},
  };
  EntryDlg dialog;
  open(dialog);
  HWND control = item(dialog, kRequiredEdit);
  ASSERT_NE(edit(control), nullptr);
  EXPECT_NE(framePixel(control), kRequiredFrame);  // not required yet
  EXPECT_EQ(SendMessageW(control, kfUiUtils::kMessageSetInputKind, 7, MAKELONG(2, 3)), 1);
  EXPECT_EQ(SendMessageW(control, kfUiUtils::kMessageGetInputKind, 0, 0), 7);
  EXPECT_TRUE(edit(control)->isRequired());
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read-only bit is added to the saved style, so a row without it also clears what the row
    // before left behind.
    SetWindowLongW(control, GWL_STYLE, c.readOnly ? style | ES_READONLY : style);
    EnableWindow(control, c.disabled ? FALSE : TRUE);
    SetWindowTextW(control, c.text);
    EXPECT_EQ(framePixel(control) == kRequiredFrame, c.framed);
  }
  // The last row left the edit read-only, and in that state it would refuse the typed x below.
  SetWindowLongW(control, GWL_STYLE, style);
  EnableWindow(control, TRUE);
  SetWindowTextW(control, u"");
  // Typing a character takes the frame away.
  dialog.focusItem(kRequiredEdit);
  shim::ui::pumpUntilIdle();
  shim::ui::type(u"x");
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(text(control), u"x");
  EXPECT_NE(framePixel(control), kRequiredFrame);
  dialog.DestroyWindow();
}

TEST_F(KeyboardEditTest, PasteDropsLineBreaksAndLeavesTheOneLineOnTheClipboard) {
  EntryDlg dialog;
  open(dialog);
  HWND control = item(dialog, kRequiredEdit);
  // The 4 counts a, carriage return, line feed and b, without the closing null of the literal.
  ASSERT_TRUE(shim::ui::putOnClipboard(CF_TEXT, "a\r\nb", 4));
  SendMessageW(control, WM_PASTE, 0, 0);
  EXPECT_EQ(text(control), u"ab");
  EXPECT_EQ(shim::ui::clipboardText(), u"ab");
  dialog.DestroyWindow();
}

TEST_F(KeyboardEditTest, ContextMenuEnablesWhatTheEditCanDo) {
  struct Case {
    const char* name;
    const char16_t* text;
    int selectionEnd;  // the selection runs from 0
    bool readOnly;
    bool clipboardText;
    const char* enabled;  // of Cut, Copy, Paste, Delete, Select All: 1 enabled
  };
  const Case cases[] = {
      {"no selection", u"hello", 0, false, true, "00101"},
      {"a selection", u"hello", 3, false, true, "11111"},
      {"read-only", u"hello", 3, true, true, "01001"},
      {"clipboard without text", u"hello", 3, false, false, "11011"},
      {"empty text", u"", 0, false, true, "00100"},
  };
  EntryDlg dialog;
  open(dialog);
  HWND control = item(dialog, kRequiredEdit);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  std::map<UINT, UINT> flagsById;
  // Keeps the flags of the menu just opened and cancels it, so no command runs and the row's text
  // stays as it was. Clearing first stops flags of an earlier row from counting.
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& popup) {
    flagsById.clear();
    for (const auto& entry : popup.items) flagsById[entry.id] = entry.flags;
    return shim::ui::PopupMenuAnswer::cancel();
  });
  // WM_CONTEXTMENU carries screen coordinates, hence the window rectangle; 5 pixels in from its
  // corner is a point on the edit.
  RECT window{};
  GetWindowRect(control, &window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowLongW(control, GWL_STYLE, c.readOnly ? style | ES_READONLY : style);
    SetWindowTextW(control, c.text);
    // Set after the text, because replacing the text drops the selection. An end of 3 selects
    // "hel", an end of 0 selects nothing.
    SendMessageW(control, EM_SETSEL, 0, c.selectionEnd);
    if (c.clipboardText) {
      ASSERT_TRUE(shim::ui::putOnClipboard(CF_UNICODETEXT, u"x", 2));
    } else {
      ASSERT_TRUE(OpenClipboard(nullptr));
      EmptyClipboard();
      CloseClipboard();
    }
    SendMessageW(control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control),
                 MAKELPARAM(window.left + 5, window.top + 5));
    std::string enabled;
    for (UINT id : {16u, 15u, 26u, 17u, 31u}) {
      // Without this check a missing item would be inserted by the lookup below with flags 0 and
      // pass as enabled.
      ASSERT_EQ(flagsById.count(id), 1u) << id;
      enabled += (flagsById[id] & MF_GRAYED) != 0 ? '0' : '1';
    }
    EXPECT_EQ(enabled, c.enabled);
  }
  // A tap-and-hold opens the menu; Select All selects the whole text.
  SetWindowLongW(control, GWL_STYLE, style);
  SetWindowTextW(control, u"hello");
  // An empty selection at 1, so that the range 0 to 5 can come only from the menu command.
  SendMessageW(control, EM_SETSEL, 1, 1);
  shim::ui::setPopupMenuResponder(
      [](const shim::ui::PopupMenuView&) { return shim::ui::PopupMenuAnswer::choose(31); });
  shim::ui::tapAndHold(control, {5, 5});
  shim::ui::pumpUntilIdle();
  // 9 lies beyond the five characters, so a query that fills in nothing is noticed.
  DWORD start = 9;
  DWORD end = 9;
  SendMessageW(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  dialog.DestroyWindow();
}

TEST_F(KeyboardEditTest, EyeButtonShowsAndHidesThePasswordWithItsOwnCharacter) {
  EntryDlg dialog;
  open(dialog);
  HWND control = item(dialog, kPasswordEdit);
  ASSERT_NE(edit(control), nullptr);
  // Set before the first tap, so that hiding the text again must bring back this character and not
  // a default one.
  SendMessageW(control, EM_SETPASSWORDCHAR, u'#', 0);
  HWND eye = GetDlgItem(control, kfUiUtils::kEyeButtonId);
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(eye), edit(control)->eyeButton());
  EXPECT_EQ(edit(control)->eyeButton()->kind(), 0);
  EXPECT_TRUE(IsWindowVisible(eye));

  BITMAP info{};
  HBITMAP eyeBitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kfUiUtils::kDarkEyeBitmaps[0]));
  GetObjectW(eyeBitmap, sizeof(info), &info);
  DeleteObject(eyeBitmap);
  // A bitmap that failed to load leaves the width at 0, and the sums below would then say nothing
  // about the picture.
  ASSERT_GT(info.bmWidth, 0);
  RECT client{};
  GetClientRect(control, &client);
  RECT eyeRect{};
  GetWindowRect(eye, &eyeRect);
  // Converts the rectangle as two points from screen to client coordinates of the edit, to compare
  // it with the client rectangle.
  MapWindowPoints(nullptr, control, reinterpret_cast<POINT*>(&eyeRect), 2);
  EXPECT_EQ(eyeRect.right, client.right);
  EXPECT_EQ(eyeRect.right - eyeRect.left, info.bmWidth + 8);
  // The high word is the right margin. It is 4 pixels wider than the button, so text stops short
  // of it: a bitmap 16 wide gives a button of 24 and a margin of 28.
  EXPECT_EQ(HIWORD(SendMessageW(control, EM_GETMARGINS, 0, 0)), info.bmWidth + 12);

  shim::ui::tap(eye, {3, 3});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageW(control, EM_GETPASSWORDCHAR, 0, 0), 0);
  shim::ui::tap(eye, {3, 3});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageW(control, EM_GETPASSWORDCHAR, 0, 0), u'#');

  EnableWindow(control, FALSE);
  EXPECT_FALSE(IsWindowVisible(eye));
  EnableWindow(control, TRUE);
  EXPECT_TRUE(IsWindowVisible(eye));
  dialog.DestroyWindow();
}

TEST_F(KeyboardEditTest, FocusGainAndLossAreReportedToTheDialog) {
  EntryDlg dialog;
  open(dialog);
  HWND control = item(dialog, kRequiredEdit);
  dialog.focusItem(kRequiredEdit);
  shim::ui::pumpUntilIdle();
  dialog.focusItem(kCheck);
  shim::ui::pumpUntilIdle();
  const auto reports = dialog.logged(kfUiUtils::kMessageKeyboardEditFocus);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].wParam, 1u);
  EXPECT_EQ(reports[1].wParam, 0u);
  EXPECT_EQ(reinterpret_cast<HWND>(reports[0].lParam), control);
  EXPECT_EQ(reinterpret_cast<HWND>(reports[1].lParam), control);
  // The dialog still names this edit after the focus has moved on to the check box.
  EXPECT_EQ(dialog.lastKeyboardEdit(), control);
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace entrytest
