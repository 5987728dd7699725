// One control of each class on a QVGA dialog, drawn and saved as a PNG: the
// geometry, and pixels where each control drew its frame, face, selection or
// bar (never under text, whose pixels depend on the font).
#include <gtest/gtest.h>

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/gdi/Png.h"
#include "shim/gdi/Surface.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

class DialogSnapshotTest : public usertest::WindowTestBase {
 protected:
  DialogSnapshotTest() { dialog_ = create(WS_VISIBLE, nullptr, {0, 0, 320, 240}); }

  HWND child(LPCWSTR className, LPCWSTR text, DWORD style, RECT rect, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, rect.left,
                           rect.top, rect.right - rect.left, rect.bottom - rect.top, dialog_,
                           nullptr, nullptr, nullptr);
  }

  HWND dialog_;
};

TEST_F(DialogSnapshotTest, QvgaDialogWithEveryControlClass) {
  HWND label = child(WC_STATIC, u"Name:", SS_LEFT | WS_BORDER, {8, 8, 88, 26});
  HWND edit = child(WC_EDIT, u"Alice", ES_AUTOHSCROLL, {96, 8, 216, 28}, WS_EX_CLIENTEDGE);
  HWND button = child(WC_BUTTON, u"OK", BS_DEFPUSHBUTTON, {232, 8, 312, 32});
  HWND check = child(WC_BUTTON, u"Check", BS_AUTOCHECKBOX, {8, 36, 108, 56});
  HWND list = child(WC_LISTBOX, u"", WS_BORDER | WS_VSCROLL, {8, 64, 148, 164});
  HWND combo = child(WC_COMBOBOX, u"", CBS_DROPDOWNLIST, {160, 64, 310, 164});
  HWND bar = child(PROGRESS_CLASSW, u"", 0, {8, 200, 312, 212});
  for (const LPCWSTR text : {u"Item 0", u"Item 1", u"Item 2", u"Item 3", u"Item 4", u"Item 5",
                             u"Item 6", u"Item 7", u"Item 8", u"Item 9", u"Item 10"}) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(bar, PBM_SETPOS, 50, 0);

  const auto file = deviceFolder() / "controls.png";
  ASSERT_TRUE(shim::ui::snapshot(dialog_, file));
  const auto picture = shim::gdi::readPng(file);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width(), 320);
  ASSERT_EQ(picture->height(), 240);
  const auto pixel = [&](int x, int y) { return picture->get(x, y) & 0xFFFFFF; };
  const auto system = [](int index) { return shim::gdi::pixelOf(GetSysColor(index)); };

  // Geometry: a drop-down combo keeps its field's height; the others their own.
  RECT rect{};
  GetWindowRect(combo, &rect);
  const auto field = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0));
  EXPECT_EQ(rect.bottom - rect.top, field + 6);
  GetWindowRect(list, &rect);
  EXPECT_EQ(rect.bottom - rect.top, 100);

  // Every control changed the pixels it covers (the dialog itself draws
  // nothing: black).
  for (HWND control : {label, edit, button, check, list, combo, bar}) {
    GetWindowRect(control, &rect);
    int changed = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) changed += pixel(x, y) != 0 ? 1 : 0;
    }
    EXPECT_GT(changed, (rect.right - rect.left) * (rect.bottom - rect.top) / 2) << control;
  }
  // The WS_BORDER frame of the static and the client edge of the edit.
  EXPECT_EQ(pixel(8, 17), system(COLOR_WINDOWFRAME));
  EXPECT_EQ(pixel(87, 17), system(COLOR_WINDOWFRAME));
  EXPECT_EQ(pixel(80, 17), system(COLOR_STATIC));
  EXPECT_EQ(pixel(96, 18), system(COLOR_WINDOWFRAME));
  EXPECT_EQ(pixel(210, 18), system(COLOR_WINDOW));
  // The list's selected second row, right of its text, and its scroll bar.
  const auto itemHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  const int scrollBar = GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_EQ(pixel(147 - scrollBar - 4, 65 + itemHeight + itemHeight / 2), system(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixel(147 - scrollBar - 4, 65 + itemHeight / 2), system(COLOR_WINDOW));
  EXPECT_NE(pixel(147 - scrollBar / 2, 120), system(COLOR_WINDOW));
  // The combo box: its frame, field and arrow button.
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof(parts);
  ASSERT_TRUE(GetComboBoxInfo(combo, &parts));
  EXPECT_EQ(pixel(160, 64 + field / 2), system(COLOR_WINDOWFRAME));
  EXPECT_EQ(pixel(160 + parts.rcItem.right - 3, 64 + field / 2), system(COLOR_WINDOW));
  int buttonPixels = 0;
  for (int y = parts.rcButton.top; y < parts.rcButton.bottom; ++y) {
    for (int x = parts.rcButton.left; x < parts.rcButton.right; ++x) {
      buttonPixels += pixel(160 + x, 64 + y) != system(COLOR_WINDOW) ? 1 : 0;
    }
  }
  EXPECT_GT(buttonPixels, 10);
  // The progress bar at half.
  EXPECT_EQ(pixel(10, 206), system(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixel(300, 206), system(COLOR_BTNFACE));
}

}  // namespace

namespace {

// Templates make the group box before the controls inside it: those paint
// over it, and it draws only its frame and caption.
TEST_F(DialogSnapshotTest, ACheckBoxInsideAGroupBoxStaysVisibleAfterAFullRedraw) {
  HWND group = child(WC_BUTTON, u"Options", BS_GROUPBOX, {8, 8, 200, 120});
  HWND check = child(WC_BUTTON, u"Keep settings", BS_AUTOCHECKBOX, {20, 40, 180, 60});
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  shim::ui::pumpUntilIdle();
  RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  const auto file = deviceFolder() / "group-box.png";
  ASSERT_TRUE(shim::ui::snapshot(dialog_, file));
  const auto picture = shim::gdi::readPng(file);
  ASSERT_TRUE(picture.has_value());
  const auto pixel = [&](int x, int y) { return picture->get(x, y) & 0xFFFFFF; };
  const auto system = [](int index) { return shim::gdi::pixelOf(GetSysColor(index)); };
  RECT rect{};
  GetWindowRect(check, &rect);
  // Its mark and text: pixels other than the face colour the group box used
  // to cover it with.
  int drawn = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) drawn += pixel(x, y) != system(COLOR_STATIC);
  }
  EXPECT_GT(drawn, 50);
  // The group box's frame, and its interior left to the dialog (black) where
  // no control lies.
  EXPECT_EQ(pixel(8, 100), system(COLOR_BTNSHADOW));
  EXPECT_EQ(pixel(100, 100), 0u);
  EXPECT_TRUE(IsWindow(group));
}

}  // namespace
