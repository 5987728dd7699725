/*
 * Drives a subclassed combo box inside a dialog with taps, keys and messages, and checks how its
 * list opens, closes and is placed and sized. It also checks what an open list does to its
 * surroundings: the toolkit's list-open answer, the wait cursor and the dialog's key map. The
 * fixture's prepare opens the dialog, takes over one of its combo boxes and fills it. Input is
 * queued, so the tests pump the messages before they look at its results, and each test destroys
 * the dialog it opened.
 */
#include "kfUiUtils/controls/ZelComboBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kfUiUtils/controls/ComboEdit.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/tests/EntryControlsFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Harness.h"

using kfUiUtils::CZelComboBox;
using kfUiUtils::isComboListOpen;

namespace entrytest {
namespace {

class ComboBoxTest : public EntryControlsTest {
 protected:
  // The dialog's combo box of that id subclassed with `combo`, with `count`
  // items "Item 0", "Item 1", ...
  void prepare(EntryDlg& dialog, CZelComboBox& combo, int id, int count) {
    open(dialog);
    // A failed ASSERT leaves only this helper, so the calling test would go on with an empty combo
    // box.
    ASSERT_TRUE(combo.SubclassWindow(item(dialog, id)));
    for (int i = 0; i < count; ++i) {
      const std::u16string text = u"Item " + toU16(i);
      combo.AddString(text.c_str());
    }
  }
  static std::u16string toU16(int value) {
    std::u16string out;
    // Widening byte by byte is enough here, since std::to_string yields only ASCII digits and a
    // minus sign.
    for (char c : std::to_string(value)) out += static_cast<char16_t>(c);
    return out;
  }
  // The drop-down list is a window of its own, so its rectangle is in screen coordinates. If the
  // combo box gives no information the result is an empty rectangle, which fails the size checks.
  // cbSize has to be set before the call.
  static RECT listRect(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    RECT list{};
    if (GetComboBoxInfo(combo, &info) != FALSE) GetWindowRect(info.hwndList, &list);
    return list;
  }
  static void press(int key) {
    shim::ui::keyPress(key);
    pumpWithPreTranslation();
  }
};

TEST_F(ComboBoxTest, DropButtonOpensTheListAndClosingThroughItRestoresTheSelection) {
  EntryDlg dialog;
  CZelComboBox combo;
  prepare(dialog, combo, kListCombo, 5);
  ASSERT_NE(combo.dropButton(), nullptr);
  EXPECT_EQ(combo.dropButton()->GetDlgCtrlID(), kfUiUtils::kComboDropButtonId);
  EXPECT_EQ(combo.dropButton()->kind(), 3);
  combo.SetCurSel(1);

  RECT button{};
  combo.dropButton()->GetClientRect(&button);
  // A client rectangle starts at 0, 0, so half of right and bottom is the middle of the button.
  shim::ui::tap(combo.dropButton()->m_hWnd, {button.right / 2, button.bottom / 2});
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(combo.GetDroppedState());
  EXPECT_TRUE(isComboListOpen());
  EXPECT_EQ(combo.selectionAtOpen(), 1);
  EXPECT_EQ(dialog.commands(kListCombo, CBN_DROPDOWN), 1);  // passed on to the parent

  // Stands for a choice made while the list is open. Closing through the button must drop it and
  // go back to 1, the selection noted at opening.
  combo.SetCurSel(3);
  // The open list holds the capture, so the button's click comes as BM_CLICK.
  combo.dropButton()->SendMessage(BM_CLICK);
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_FALSE(isComboListOpen());
  EXPECT_EQ(combo.GetCurSel(), 1);
  dialog.DestroyWindow();
}

TEST_F(ComboBoxTest, TheOpenListKeepsTheWaitCursorOffAndGivesItBackItsState) {
  // A dialog that keeps the cursor off must not find it on after a list.
  kfUiUtils::startWaitCursor();
  // Both states are tried because a close that simply switched the cursor on would pass with true
  // and fail with false.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    kfUiUtils::setEnabled(enabled, true);
    EntryDlg dialog;
    CZelComboBox combo;
    prepare(dialog, combo, kListCombo, 3);
    combo.ShowDropDown(true);
    shim::ui::pumpUntilIdle();
    EXPECT_FALSE(kfUiUtils::isWaitCursorEnabled());
    combo.ShowDropDown(false);
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(kfUiUtils::isWaitCursorEnabled(), enabled);
    dialog.DestroyWindow();
  }
}

TEST_F(ComboBoxTest, EnterOpensAndClosesWithSelEndOkAndEscapeRestores) {
  EntryDlg dialog;
  CZelComboBox combo;
  prepare(dialog, combo, kListCombo, 5);
  combo.SetCurSel(0);
  dialog.focusItem(kListCombo);
  shim::ui::pumpUntilIdle();

  press(VK_RETURN);
  EXPECT_TRUE(combo.GetDroppedState());
  press(VK_DOWN);
  EXPECT_EQ(combo.GetCurSel(), 1);
  press(VK_RETURN);
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_EQ(dialog.commands(kListCombo, CBN_SELENDOK), 1);
  EXPECT_EQ(combo.GetCurSel(), 1);

  // This key only opens the list. The selection stays at 1, which is why the next Down arrives at
  // 2.
  press(VK_DOWN);  // a closed list opens
  EXPECT_TRUE(combo.GetDroppedState());
  press(VK_DOWN);
  EXPECT_EQ(combo.GetCurSel(), 2);
  press(VK_ESCAPE);
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_FALSE(isComboListOpen());
  // Escape goes back to the selection of this opening, 1, and not to the 0 the test began with.
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_TRUE(dialog.IsWindow());  // Escape closed the list, not the dialog
  dialog.DestroyWindow();
}

TEST_F(ComboBoxTest, ListWidthFollowsTheLongestOfTheFirstHundredItems) {
  EntryDlg dialog;
  CZelComboBox combo;
  open(dialog);
  ASSERT_TRUE(combo.SubclassWindow(item(dialog, kListCombo)));
  const std::u16string longest = u"An item much longer than any of the others";
  for (int i = 0; i < 150; ++i) {
    std::u16string text = u"Item " + toU16(i);
    // Index 99 is the hundredth item and the last one that counts. The item at 119 is longer
    // still, so measuring it as well would make the list too wide.
    if (i == 99) text = longest;
    if (i == 119) text = longest + u" and then some more";
    combo.AddString(text.c_str());
  }
  HDC dc = combo.GetDC();
  // The text is measured in the dialog font, and the old font is selected again before the device
  // context is released.
  HGDIOBJ old = SelectObject(dc, kfUiUtils::getDialogFont());
  SIZE size{};
  GetTextExtentPoint32W(dc, longest.c_str(), static_cast<int>(longest.size()), &size);
  SelectObject(dc, old);
  combo.ReleaseDC(dc);
  // One and a half scroll bar widths in whole pixels: a bar of 13 gives 39 / 2 = 19.
  const int margin = 3 * GetSystemMetrics(SM_CXVSCROLL) / 2;

  combo.ShowDropDown(true);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(combo.SendMessage(CB_GETDROPPEDWIDTH), size.cx + margin);
  const RECT list = listRect(combo.m_hWnd);
  // The combo box reports the full width it asked for, while the list window itself is held to the
  // 320 pixels of the screen.
  EXPECT_EQ(list.right - list.left, std::min<LONG>(size.cx + margin, 320));
  combo.ShowDropDown(false);
  dialog.DestroyWindow();
}

TEST_F(ComboBoxTest, ListIsPlacedBelowAboveOrAtTheWorkAreaTop) {
  enum class Where { Below, Above, Top };
  struct Case {
    const char* name;
    int comboTop;  // on the screen
    int items;
    Where where;
  };
  // The list may use the rows from 16 to 230, at most 214 pixels. A combo box at 180 has under 50
  // pixels below it but 164 above. At 110 there are 94 above and under 120 below, so a list of the
  // full 214 fits on neither side and starts at 16.
  const Case cases[] = {
      {"below", 30, 3, Where::Below},
      {"above near the bottom", 180, 3, Where::Above},
      {"neither fits", 110, 40, Where::Top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryDlg dialog;
    CZelComboBox combo;
    prepare(dialog, combo, kListCombo, c.items);
    // Moved to the screen position, its own list made one pixel high.
    RECT comboRect{};
    combo.GetWindowRect(&comboRect);
    // SetWindowPos takes a child's position in its parent's client coordinates, so the screen
    // position is converted first.
    POINT at{comboRect.left, c.comboTop};
    dialog.ScreenToClient(&at);
    combo.SetWindowPos(nullptr, at.x, at.y, comboRect.right - comboRect.left,
                       comboRect.bottom - comboRect.top + 1, SWP_NOZORDER);
    // Read again, because the placement checks compare the list with the combo box where it now
    // stands.
    combo.GetWindowRect(&comboRect);
    ASSERT_EQ(comboRect.top, c.comboTop);

    combo.ShowDropDown(true);
    shim::ui::pumpUntilIdle();
    const RECT list = listRect(combo.m_hWnd);
    const int itemHeight = static_cast<int>(combo.SendMessage(CB_GETITEMHEIGHT, 0));
    const int wanted =
        std::min(itemHeight * c.items + 2 * GetSystemMetrics(SM_CYBORDER), 240 - 10 - 16);
    EXPECT_EQ(list.bottom - list.top, wanted);
    switch (c.where) {
      case Where::Below:
        EXPECT_EQ(list.top, comboRect.bottom);
        break;
      case Where::Above:
        EXPECT_EQ(list.bottom, comboRect.top);
        break;
      case Where::Top:
        EXPECT_EQ(list.top, 16);
        break;
    }
    EXPECT_GE(list.top, 16);
    EXPECT_LE(list.bottom, 230);
    EXPECT_GE(list.left, 0);
    EXPECT_LE(list.right, 320);
    combo.ShowDropDown(false);
    dialog.DestroyWindow();
  }
}

TEST_F(ComboBoxTest, OnlyComboBoxesWithAnEditFieldGetTheSuggestionEdit) {
  EntryDlg dialog;
  open(dialog);
  CZelComboBox list;
  CZelComboBox dropDown;
  ASSERT_TRUE(list.SubclassWindow(item(dialog, kListCombo)));
  ASSERT_TRUE(dropDown.SubclassWindow(item(dialog, kDropDownCombo)));
  EXPECT_EQ(list.innerEdit(), nullptr);
  ASSERT_NE(dropDown.innerEdit(), nullptr);
  HWND edit = GetDlgItem(dropDown.m_hWnd, kComboEditId);
  // FromHandlePermanent returns only an object already attached to the window and never makes a
  // temporary one, so equality proves that innerEdit owns this very edit.
  EXPECT_EQ(CWnd::FromHandlePermanent(edit), dropDown.innerEdit());
  // The cast to SuggestionDict comes first because a base class part can lie at another address
  // than the whole object, and the receiver of the message reads the number as a SuggestionDict
  // pointer.
  EXPECT_EQ(SendMessageW(edit, kfUiUtils::kMessageSuggestionDict, 0, 0),
            reinterpret_cast<LRESULT>(static_cast<kfutils::SuggestionDict*>(dropDown.innerEdit())));
  // The edit ends where the drop button starts.
  RECT editRect{};
  RECT buttonRect{};
  GetWindowRect(edit, &editRect);
  dropDown.dropButton()->GetWindowRect(&buttonRect);
  EXPECT_EQ(editRect.right, buttonRect.left);
  dialog.DestroyWindow();
}

// isComboListOpen names no combo box, so an answer left at true would outlive the one destroyed
// here. No messages are pumped in between: the answer must be right as soon as DestroyWindow
// returns.
TEST_F(ComboBoxTest, ComboDestroyedWithItsListOpenLeavesNoListOpen) {
  EntryDlg dialog;
  CZelComboBox combo;
  prepare(dialog, combo, kDropDownCombo, 3);
  combo.ShowDropDown(true);
  ASSERT_TRUE(isComboListOpen());
  combo.DestroyWindow();
  EXPECT_FALSE(isComboListOpen());
  dialog.DestroyWindow();
}

TEST_F(ComboBoxTest, AnOpenListKeepsTheDialogKeyMapOut) {
  dialogtest::TestDlg dialog;
  ASSERT_TRUE(dialog.Create(dialogtest::kTestDialog));
  shim::ui::pumpUntilIdle();
  dialog.upKeyAnswer = 1;
  CZelComboBox combo;
  ASSERT_TRUE(combo.SubclassWindow(dialog.GetDlgItem(dialogtest::kCombo)->m_hWnd));
  combo.AddString(u"One");
  // The message is handed straight to PreTranslateMessage and never dispatched, so the same one
  // serves for the open and the closed list. False means the key goes on to its window, true that
  // the dialog has used it up.
  MSG up{dialog.m_hWnd, WM_KEYDOWN, VK_UP, 0, 0, {0, 0}};

  combo.ShowDropDown(true);
  EXPECT_FALSE(dialog.PreTranslateMessage(&up));
  EXPECT_TRUE(dialog.calls.empty());
  combo.ShowDropDown(false);
  EXPECT_TRUE(dialog.PreTranslateMessage(&up));
  EXPECT_EQ(dialog.calls, std::vector<std::string>{"up"});
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace entrytest
