// Classifying controls, the window stack, the dialog font, relayout and
// stretching, column widths and the mark table.
#include <gtest/gtest.h>

#include "kfUiUtils/controls/BitmapStatic.h"
#include "kfUiUtils/controls/KeyboardEdit.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/PlainStatic.h"
#include "kfUiUtils/tests/DialogFixture.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "testsupport/LogCapture.h"

namespace dialogtest {
namespace {

using namespace kfUiUtils;

class DlgUtilsTest : public DialogTest {
 protected:
  // The caller destroys the returned window, and the children go with it. That is why the tests
  // clean up parents and not each control.
  HWND makeParent() {
    return CreateWindowExW(0, AfxRegisterWndClass(0), u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                           240, nullptr, nullptr, nullptr, nullptr);
  }
  // For a child window the menu argument of CreateWindowExW carries the control's id, which
  // GetDlgItem later searches for.
  static HWND child(HWND parent, LPCWSTR className, DWORD style, int id = 1) {
    return CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 20, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
};

LRESULT plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(DlgUtilsTest, ClassifiesControlsByClassStyleAndUserData) {
  WNDCLASSW trackbar{};
  trackbar.lpfnWndProc = plainProcedure;
  trackbar.lpszClassName = u"msctls_trackbar32";
  RegisterClassW(&trackbar);
  // The copy keeps the same procedure and changes just the name, so the differing kinds expected
  // below come from the class name.
  WNDCLASSW unknown = trackbar;
  unknown.lpszClassName = u"SomethingElse";
  RegisterClassW(&unknown);

  HWND parent = makeParent();
  // Class and style settle most rows, but an owner-drawn button also depends on its user data: 0
  // leaves it owner-drawn, 4 makes it a radio button and 12 is Other. On an icon static the 0x800
  // bit changes Image to FramedImage.
  struct Case {
    LPCWSTR className;
    DWORD style;
    LONG_PTR userData;
    ControlKind kind;
  } const cases[] = {
      {u"Static", SS_CENTER, 0, ControlKindText},
      {u"Static", SS_ICON, 0, ControlKindImage},
      {u"Static", SS_ICON | 0x800, 0, ControlKindFramedImage},
      {u"Static", SS_BITMAP, 0, ControlKindImage},
      {u"Button", BS_PUSHBUTTON, 0, ControlKindPushButton},
      {u"Button", BS_DEFPUSHBUTTON, 0, ControlKindPushButton},
      {u"Button", BS_AUTORADIOBUTTON, 0, ControlKindRadioButton},
      {u"Button", BS_AUTOCHECKBOX, 0, ControlKindCheckBox},
      {u"Button", BS_GROUPBOX, 0, ControlKindGroupBox},
      {u"Button", BS_OWNERDRAW, 0, ControlKindOwnerDrawn},
      {u"Button", BS_OWNERDRAW, 4, ControlKindRadioButton},
      {u"Button", BS_OWNERDRAW, 12, ControlKindOther},
      {u"Button", 8, 0, ControlKindOther},
      {u"Edit", 0, 0, ControlKindEdit},
      {u"ComboBox", CBS_DROPDOWNLIST, 0, ControlKindComboBox},
      {u"SysListView32", 0, 0, ControlKindListView},
      {u"msctls_trackbar32", 0, 0, ControlKindTrackBar},
      {u"SomethingElse", 0, 0, ControlKindOther},
  };
  for (const Case& c : cases) {
    HWND control = child(parent, c.className, c.style);
    ASSERT_NE(control, nullptr);
    // The user data cannot be passed at creation, so it has to be set before the control is
    // classified.
    SetWindowLongPtrW(control, GWL_USERDATA, c.userData);
    EXPECT_EQ(classifyWindow(control), c.kind)
        << "style " << c.style << " user data " << c.userData;
  }
  DestroyWindow(parent);
}

TEST_F(DlgUtilsTest, WindowStackOrdersOwnersAndSkipsDestroyedWindows) {
  HWND a = makeParent();
  HWND b = makeParent();
  HWND c = makeParent();
  // With an empty stack and no default owner, the desktop window is the last resort.
  EXPECT_EQ(getMessageBoxOwner(), GetDesktopWindow());
  setDefaultOwnerWindow(a);
  EXPECT_EQ(getMessageBoxOwner(), a);

  // Bottom to top, the stack goes a; a b; unchanged by the second b; a b c; then a c b, because
  // pushing a window already present moves it instead of adding it twice. Removing b therefore
  // uncovers c.
  pushOnWindowStack(a);
  pushOnWindowStack(b);
  pushOnWindowStack(b);  // already on top: unchanged
  pushOnWindowStack(c);
  pushOnWindowStack(b);  // lower: moves up
  EXPECT_EQ(topOfWindowStack(), b);
  removeFromWindowStack(b);
  EXPECT_EQ(topOfWindowStack(), c);

  DestroyWindow(c);  // a dead top is popped, the next living window owns
  EXPECT_EQ(getMessageBoxOwner(), a);
  removeFromWindowStack(a);
  // An empty stack gives null here, while getMessageBoxOwner still finds an owner.
  EXPECT_EQ(topOfWindowStack(), nullptr);
  EXPECT_EQ(getMessageBoxOwner(), a);  // the default owner
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(DlgUtilsTest, DialogDepthReportsFallingBelowZero) {
  const int before = checks();
  EXPECT_EQ(changeDialogDepth(true), 1);
  EXPECT_EQ(changeDialogDepth(false), 0);
  EXPECT_EQ(checks(), before);
  // The depth is not held at zero: the call returns -1 and adds one report.
  EXPECT_EQ(changeDialogDepth(false), -1);
  EXPECT_EQ(checks(), before + 1);
}

TEST_F(DlgUtilsTest, ApplyToItemsChangesEveryFoundControlAndReportsAMissingOne) {
  HWND parent = makeParent();
  HWND first = child(parent, u"Edit", 0, 11);
  HWND second = child(parent, u"Edit", 0, 12);
  const int ids[] = {11, 0, 99, 12};
  // Id 99 has no control, which makes the result false, yet 12 comes after it in the list and must
  // still be disabled. A missing control does not stop the loop.
  EXPECT_FALSE(applyToItems(parent, ids, 4, static_cast<int>(ItemsMode::Disable)));
  EXPECT_FALSE(IsWindowEnabled(first));
  EXPECT_FALSE(IsWindowEnabled(second));
  const int present[] = {11, 12};
  EXPECT_TRUE(applyToItems(parent, present, 2, static_cast<int>(ItemsMode::EnableAndShow)));
  EXPECT_TRUE(IsWindowEnabled(second));
  // An empty list and a mode outside the known ones both answer false.
  EXPECT_FALSE(applyToItems(parent, present, 0, 0));
  EXPECT_FALSE(applyToItems(parent, present, 2, 7));
  DestroyWindow(parent);
}

// DefWindowProcW does not remember a font, so this procedure keeps the handle in the window's user
// data. WM_GETFONT can then tell what applyDialogFont sent.
LRESULT fontKeepingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFONT) {
    SetWindowLongPtrW(window, GWL_USERDATA, static_cast<LONG_PTR>(wParam));
    return 0;
  }
  if (message == WM_GETFONT) return GetWindowLongPtrW(window, GWL_USERDATA);
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(DlgUtilsTest, DialogFontComesFromTheMessageBoxTemplate) {
  const LOGFONTW& font = getDialogLogFont();
  EXPECT_EQ(std::u16string_view(font.lfFaceName), u"Tahoma");
  // 9 x 96 / 72 = 12. The negative sign asks for character height, not cell height.
  EXPECT_EQ(font.lfHeight, -12);  // 9 points at 96 dpi
  LOGFONTW bold{};
  LOGFONTW normal{};
  GetObjectW(getBoldDialogFont(), sizeof(bold), &bold);
  GetObjectW(getNormalDialogFont(), sizeof(normal), &normal);
  EXPECT_EQ(bold.lfWeight, 700);
  EXPECT_EQ(normal.lfWeight, 400);
  // Bold is in use until applyDialogFont chooses otherwise.
  EXPECT_EQ(getDialogFont(), getBoldDialogFont());

  WNDCLASSW tabs{};
  tabs.lpfnWndProc = fontKeepingProcedure;
  tabs.lpszClassName = u"SysTabControl32";
  RegisterClassW(&tabs);
  HWND parent = makeParent();
  HWND edit = child(parent, u"Edit", 0, 1);
  HWND tab = child(parent, u"SysTabControl32", 0, 2);
  // A dialog nested in the parent, whose procedure leaves every message to the default handling.
  // It is there to show that applying the font passes it by.
  HWND inner = CreateDialogIndirectParamW(
      nullptr, shim::findDialogTemplate(nullptr, MAKEINTRESOURCEW(kPageDialog)), parent,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(inner, nullptr);
  // Remembered before the font is applied, for the comparison with the nested dialog's font
  // afterwards.
  const HFONT innerFont = reinterpret_cast<HFONT>(SendMessageW(inner, WM_GETFONT, 0, 0));

  applyDialogFont(parent, false);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), getNormalDialogFont());
  const HFONT tabFont = reinterpret_cast<HFONT>(SendMessageW(tab, WM_GETFONT, 0, 0));
  EXPECT_NE(tabFont, nullptr);
  // The tab control gets a font of its own, and the second call with bold set must leave it the
  // same.
  EXPECT_NE(tabFont, getNormalDialogFont());
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(inner, WM_GETFONT, 0, 0)), innerFont);
  // Applying a font to a window also changes what getDialogFont returns from then on.
  EXPECT_EQ(getDialogFont(), getNormalDialogFont());
  applyDialogFont(parent, true);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(tab, WM_GETFONT, 0, 0)), tabFont);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), getBoldDialogFont());
  DestroyWindow(parent);
}

TEST_F(DlgUtilsTest, WrappingPutsToolkitObjectsOnTextPicturesAndEditsOnly) {
  CDialog dialog(kTestDialog);
  ASSERT_TRUE(dialog.Create(kTestDialog));
  // FromHandlePermanent finds objects attached to a window and not the temporary ones GetDlgItem
  // may make. A null result below therefore means that the control was not wrapped.
  wrapChildControls(dialog);
  auto* text =
      dynamic_cast<CPlainStatic*>(CWnd::FromHandlePermanent(dialog.GetDlgItem(kText)->m_hWnd));
  ASSERT_NE(text, nullptr);
  auto* picture =
      dynamic_cast<CBitmapStatic*>(CWnd::FromHandlePermanent(dialog.GetDlgItem(kPicture)->m_hWnd));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->ownsBitmap());
  EXPECT_NE(
      dynamic_cast<CKeyboardEdit*>(CWnd::FromHandlePermanent(dialog.GetDlgItem(kEdit)->m_hWnd)),
      nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(dialog.GetDlgItem(kList)->m_hWnd), nullptr);
  EXPECT_FALSE(wrapControl(dialog, text->m_hWnd));  // known already

  // The text object answers this message with 0 until a WM_SETTEXT has arrived and with 1
  // afterwards, even though the text sent is null.
  EXPECT_EQ(text->SendMessage(WM_USER + 1), 0);
  text->SendMessage(WM_SETTEXT, 0, 0);
  EXPECT_EQ(text->SendMessage(WM_USER + 1), 1);
  dialog.DestroyWindow();
}

TEST_F(DlgUtilsTest, RelayoutMovesControlsToTheOtherTemplate) {
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  shim::ui::pumpUntilIdle();
  const RECT picture = placeOf(dialog.m_hWnd, kPicture);
  const RECT homeButton = placeOf(dialog.m_hWnd, kCommandHome);
  HWND list = dialog.GetDlgItem(kList)->m_hWnd;
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  RECT listClient{};
  GetClientRect(list, &listClient);
  // Adding 99 rounds the width up, so turning it back into a percentage and truncating gives 33.
  // For a client width of 150 it is 5049 / 100 = 50, and 50 of 150 is 33.3 %. Rounding down to 49
  // would give 32.
  column.cx = (listClient.right * 33 + 99) / 100;  // 33 % once truncated
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

  const int before = checks();
  {
    // The keeper has to be made before the relayout, while the list still has its old width. The
    // block ends its life before the column is measured below.
    ColumnWidthKeeper columns(dialog.m_hWnd);
    // The callback tells the relayout which commands sit in the title bar. The home button is one
    // to watch: its left edge must not change.
    relayoutFromTemplate(dialog, kMovedDialog, true, false, [&dialog](int command) {
      return dialog.getTitleBar().hasCommand(command);
    });
  }
  // Where the moved template puts them, in pixels (dialog units x 7 / 4, x 14 / 8).
  const RECT text = placeOf(dialog.m_hWnd, kText);
  // 100 dialog units x 7 / 4 = 175, and the width of 105 is 60 units.
  EXPECT_EQ(text.left, 175);
  EXPECT_EQ(text.right - text.left, 105);
  const RECT movedPicture = placeOf(dialog.m_hWnd, kPicture);
  EXPECT_EQ(movedPicture.left, 14);
  EXPECT_EQ(movedPicture.top, 193);  // 110 x 14 / 8, rounded
  // The picture takes its new position from the template but keeps the size it had.
  EXPECT_EQ(movedPicture.right - movedPicture.left, picture.right - picture.left);
  EXPECT_EQ(movedPicture.bottom - movedPicture.top, picture.bottom - picture.top);
  // The combo box's list now reaches the nominal screen's bottom.
  EXPECT_EQ(droppedListRect(dialog.GetDlgItem(kCombo)->m_hWnd).bottom, 240);
  const RECT home = placeOf(dialog.m_hWnd, kCommandHome);
  EXPECT_EQ(home.left, homeButton.left);
  EXPECT_EQ(checks(), before + 1);  // kSecondText is missing from the moved template

  RECT newClient{};
  GetClientRect(list, &newClient);
  const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
  // The column keeps its share and not its pixels: a client width of 210 would give 69.3,
  // truncated to 69.
  EXPECT_EQ(width, static_cast<int>(newClient.right * 33 * 0.01));
  // Without a change in the list's width, the column check would pass even if nothing had been
  // adjusted.
  EXPECT_NE(newClient.right, listClient.right);
  dialog.DestroyWindow();
}

TEST_F(DlgUtilsTest, MarkBitmapTable) {
  // Flags 0x100 and 0x300 share one entry. Bit 4 moves to a second set 12 ids higher: 0x500 gives
  // 15700 and 0x504 gives 15712, 0x000 gives 15710 and 0x004 gives 15722.
  struct Case {
    UINT flags;
    UINT id;
  } const cases[] = {
      {0x500, 15700}, {0x600, 15702}, {0x400, 15704}, {0x300, 15706}, {0x100, 15706},
      {0x200, 15708}, {0x000, 15710}, {0x504, 15712}, {0x004, 15722},
  };
  // Just the first id of each returned entry is compared.
  for (const Case& c : cases) EXPECT_EQ(checkMarkBitmaps(c.flags)[0], c.id) << c.flags;
  CBitmap mark;
  EXPECT_TRUE(checkMarkBitmap(mark, 0x100));
}

TEST_F(DlgUtilsTest, KeyboardTapNeedsDownAndUpOnTheSameEditableControl) {
  CDialog dialog(kTestDialog);
  ASSERT_TRUE(dialog.Create(kTestDialog));
  HWND edit = dialog.GetDlgItem(kEdit)->m_hWnd;
  HWND readOnly = dialog.GetDlgItem(kReadOnlyEdit)->m_hWnd;
  auto message = [](HWND window, UINT what) { return MSG{window, what, 0, 0, 0, {}}; };
  // The press itself is not a tap. It is remembered, and the release on the same control then
  // answers true and clears it, so a second release answers false.
  EXPECT_FALSE(isKeyboardTap(message(edit, WM_LBUTTONDOWN)));
  EXPECT_TRUE(isKeyboardTap(message(edit, WM_LBUTTONUP)));
  EXPECT_FALSE(isKeyboardTap(message(edit, WM_LBUTTONUP)));  // forgotten
  EXPECT_FALSE(isKeyboardTap(message(readOnly, WM_LBUTTONDOWN)));
  EXPECT_FALSE(isKeyboardTap(message(readOnly, WM_LBUTTONUP)));
  // A press on the edit followed by a release on another control is not a tap, which covers a
  // finger sliding off.
  EXPECT_FALSE(isKeyboardTap(message(edit, WM_LBUTTONDOWN)));
  EXPECT_FALSE(isKeyboardTap(message(readOnly, WM_LBUTTONUP)));
  dialog.DestroyWindow();
}

TEST_F(DlgUtilsTest, ImageListTakesTheBitmapScaledToItsSize) {
  CImageList list;
  // The last argument of -1 appends, and the result is the new image's index: 0 for the first and
  // 1 for the second.
  EXPECT_EQ(addBitmapResourceToImageList(list, 13650, nullptr, static_cast<COLORREF>(-1), true, -1),
            0);
  EXPECT_EQ(addBitmapResourceToImageList(list, 11002, nullptr, RGB(255, 0, 255), true, -1), 1);
  // An index instead of -1 replaces that image, so the result is 0 and the count stays at 2.
  EXPECT_EQ(addBitmapResourceToImageList(list, 11004, nullptr, RGB(255, 0, 255), true, 0), 0);
  EXPECT_EQ(list.GetImageCount(), 2);
  // An id that yields no bitmap gives -1, which cannot be mistaken for an index.
  EXPECT_EQ(addBitmapResourceToImageList(list, 4242, nullptr, 0, false, -1), -1);
  list.DeleteImageList();
}

}  // namespace
}  // namespace dialogtest
