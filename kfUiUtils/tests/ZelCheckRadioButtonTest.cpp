#include "kfUiUtils/controls/ZelCheckRadioButton.h"

#include <gtest/gtest.h>

#include <vector>

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/tests/EntryControlsFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"

using kfUiUtils::CZelCheckRadioButton;

namespace entrytest {
namespace {

class CheckRadioTest : public EntryControlsTest {
 protected:
  static CZelCheckRadioButton* button(HWND control) {
    return dynamic_cast<CZelCheckRadioButton*>(CWnd::FromHandlePermanent(control));
  }
  // The unchecked check box's mark.
  static BITMAP normalMark() {
    CBitmap normal;
    BITMAP info{};
    EXPECT_TRUE(kfUiUtils::checkMarkBitmap(normal, 0));
    normal.GetBitmap(&info);
    return info;
  }
  static bool checked(HWND control) { return SendMessageW(control, BM_GETCHECK, 0, 0) == 1; }
  // A tap on the middle of the control's mark.
  static void tapMark(HWND control) {
    const CRect hit = button(control)->hitRect();
    shim::ui::tap(control, {hit.left + 3, hit.top + hit.Height() / 2});
    shim::ui::pumpUntilIdle();
  }
};

TEST_F(CheckRadioTest, CheckBoxTappedTwiceIsUncheckedAgainAndTellsTheParentBothTimes) {
  EntryDlg dialog;
  open(dialog);
  const int reportsBefore = checks();
  HWND check = item(dialog, kCheck);
  ASSERT_NE(button(check), nullptr);
  EXPECT_EQ(button(check)->kind(), CZelCheckRadioButton::kKindCheckBox);
  EXPECT_EQ(GetWindowLongW(check, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(GetWindowLongPtrW(check, GWL_USERDATA), static_cast<LONG_PTR>(BS_AUTOCHECKBOX));
  EXPECT_EQ(SendMessageW(check, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);

  tapMark(check);
  EXPECT_TRUE(checked(check));
  EXPECT_TRUE(button(check)->isChecked());
  tapMark(check);
  EXPECT_FALSE(checked(check));
  EXPECT_EQ(dialog.commands(kCheck, BN_CLICKED), 2);
  EXPECT_EQ(clickSounds(), 2);
  EXPECT_EQ(checks(), reportsBefore);
  dialog.DestroyWindow();
}

// The mark shows the focus exactly while the box has it, ticked or not,
// whatever drew it last: the focus arriving or leaving (a focus-only draw)
// leaves the mark a whole redraw gives.
TEST_F(CheckRadioTest, TheMarkShowsTheFocusTickedOrNotHoweverItWasDrawn) {
  EntryDlg dialog;
  open(dialog);
  HWND check = item(dialog, kCheck);
  HWND other = item(dialog, kRadioOne);
  const BITMAP mark = normalMark();
  const auto markPixels = [&] {
    const CRect hit = button(check)->hitRect();
    const int top = hit.top + (hit.Height() - mark.bmHeight) / 2;
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(check);
    for (int y = top; y < top + mark.bmHeight; ++y) {
      for (int x = hit.left; x < hit.left + mark.bmWidth; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(check, dc);
    return pixels;
  };
  const auto redrawn = [&] {
    InvalidateRect(check, nullptr, TRUE);
    shim::ui::pumpUntilIdle();
    return markPixels();
  };
  for (const bool ticked : {false, true}) {
    SCOPED_TRACE(ticked ? "ticked" : "unticked");
    SendMessageW(check, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
    SetFocus(check);
    shim::ui::pumpUntilIdle();
    SetFocus(other);
    shim::ui::pumpUntilIdle();
    const std::vector<COLORREF> unfocused = markPixels();
    EXPECT_EQ(redrawn(), unfocused);
    SetFocus(check);
    shim::ui::pumpUntilIdle();
    const std::vector<COLORREF> focused = markPixels();
    if (ticked) saveSnapshot(dialog.m_hWnd, "check_box_focused_ticked.png");
    EXPECT_EQ(redrawn(), focused);
    EXPECT_NE(focused, unfocused);
  }
  dialog.DestroyWindow();
}

// The focus frame goes round the text, clear of it: focusing the box
// changes no pixel of the text's own rows beside the mark, so that its
// descenders keep their tails ("agreement", not "aqreement").
TEST_F(CheckRadioTest, TheFocusFrameLeavesTheTextWhole) {
  EntryDlg dialog;
  open(dialog);
  HWND check = item(dialog, kCheck);
  HWND other = item(dialog, kRadioOne);
  SetWindowTextW(check, u"I accept the license agreement");
  shim::ui::pumpUntilIdle();
  const BITMAP mark = normalMark();
  RECT client{};
  GetClientRect(check, &client);
  HDC dc = GetDC(check);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(check, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(check, dc);
  const int textTop = (client.bottom - metrics.tmHeight) / 2;
  // The text's columns: past the mark, its gap and the text's margin, and
  // short of the margin at the right (the frame's sides lie beside them).
  const auto pixels = [&](int fromRow, int toRow) {
    std::vector<COLORREF> read;
    HDC screen = GetDC(check);
    for (int y = fromRow; y < toRow; ++y) {
      for (int x = mark.bmWidth + 6; x < client.right - 2; ++x) {
        read.push_back(GetPixel(screen, x, y));
      }
    }
    ReleaseDC(check, screen);
    return read;
  };
  SetFocus(other);
  shim::ui::pumpUntilIdle();
  const std::vector<COLORREF> text = pixels(textTop, textTop + metrics.tmHeight);
  const std::vector<COLORREF> all = pixels(0, client.bottom);
  SetFocus(check);
  shim::ui::pumpUntilIdle();
  saveSnapshot(check, "check_box_focus_frame.png");
  EXPECT_EQ(pixels(textTop, textTop + metrics.tmHeight), text);
  EXPECT_NE(pixels(0, client.bottom), all) << "no focus frame drawn";
  dialog.DestroyWindow();
}

TEST_F(CheckRadioTest, ATapInTheWindowOutsideMarkAndTextDoesNothing) {
  EntryDlg dialog;
  open(dialog);
  HWND check = item(dialog, kCheck);
  RECT client{};
  GetClientRect(check, &client);
  ASSERT_LT(button(check)->hitRect().right, client.right - 4);
  shim::ui::tap(check, {client.right - 2, client.bottom / 2});
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(checked(check));
  EXPECT_EQ(dialog.commands(kCheck, BN_CLICKED), 0);
  EXPECT_EQ(clickSounds(), 0);
  dialog.DestroyWindow();
}

TEST_F(CheckRadioTest, CheckingAnAutoRadioUnchecksItsGroupOnly) {
  EntryDlg dialog;
  open(dialog);
  HWND one = item(dialog, kRadioOne);
  HWND two = item(dialog, kRadioTwo);
  HWND three = item(dialog, kRadioThree);
  HWND lone = item(dialog, kLoneRadio);
  HWND plainOne = item(dialog, kPlainOne);
  HWND plainTwo = item(dialog, kPlainTwo);
  EXPECT_EQ(SendMessageW(one, WM_GETDLGCODE, 0, 0), DLGC_RADIOBUTTON);

  SendMessageW(one, BM_SETCHECK, 1, 0);
  SendMessageW(lone, BM_SETCHECK, 1, 0);
  EXPECT_TRUE(checked(one));
  tapMark(three);
  EXPECT_TRUE(checked(three));
  EXPECT_FALSE(checked(one));
  EXPECT_FALSE(checked(two));
  EXPECT_TRUE(checked(lone));  // after a WS_GROUP control: another group
  // From the middle of the group the walk goes both ways.
  SendMessageW(one, BM_SETCHECK, 1, 0);
  tapMark(two);
  EXPECT_FALSE(checked(one));
  EXPECT_FALSE(checked(three));
  EXPECT_TRUE(checked(two));

  // Plain radio buttons leave their group alone.
  SendMessageW(plainOne, BM_SETCHECK, 1, 0);
  tapMark(plainTwo);
  EXPECT_TRUE(checked(plainTwo));
  EXPECT_TRUE(checked(plainOne));
  dialog.DestroyWindow();
}

TEST_F(CheckRadioTest, ArrowKeysMoveTheCheckInsideTheGroup) {
  EntryDlg dialog;
  open(dialog);
  HWND one = item(dialog, kRadioOne);
  HWND two = item(dialog, kRadioTwo);
  tapMark(one);
  ASSERT_EQ(GetFocus(), one);
  shim::ui::keyPress(VK_DOWN);
  pumpWithPreTranslation();
  EXPECT_EQ(GetFocus(), two);
  EXPECT_TRUE(checked(two));
  EXPECT_FALSE(checked(one));
  dialog.DestroyWindow();
}

TEST_F(CheckRadioTest, ALongerTextWidensTheControlToMarkTextAndMargins) {
  EntryDlg dialog;
  open(dialog);
  HWND check = item(dialog, kCheck);
  const char16_t* text = u"A much longer caption for the box";
  SetWindowTextW(check, text);

  HDC dc = GetDC(check);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(check, WM_GETFONT, 0, 0)));
  RECT measured{};
  DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(check, dc);
  const BITMAP mark = normalMark();

  RECT window{};
  GetWindowRect(check, &window);
  EXPECT_EQ(window.right - window.left, mark.bmWidth + (measured.right - measured.left + 4) + 4);
  dialog.DestroyWindow();
}

TEST_F(CheckRadioTest, AControlLowerThanTheMarkGrowsAroundItsMiddle) {
  EntryDlg dialog;
  open(dialog);
  HWND low = CreateWindowExW(0, WC_BUTTON, u"Low", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 150,
                             80, 6, dialog.m_hWnd, reinterpret_cast<HMENU>(3000), nullptr, nullptr);
  CZelCheckRadioButton wrapper;
  ASSERT_TRUE(wrapper.SubclassWindow(low));
  const BITMAP mark = normalMark();
  ASSERT_GT(mark.bmHeight, 6);
  const RECT placed = placeOf(dialog.m_hWnd, 3000);
  EXPECT_EQ(placed.bottom - placed.top, mark.bmHeight);
  EXPECT_EQ(placed.top, 150 + 3 - mark.bmHeight / 2);
  EXPECT_EQ(placed.left, 10);
  wrapper.DestroyWindow();
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace entrytest
