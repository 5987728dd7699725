// A check-box tree and a report list side by side on a QVGA screen, saved as a
// PNG: the geometry, and pixels where each drew its boxes, header, selection
// and lines (never under text, whose pixels depend on the font).
#include <gtest/gtest.h>

#include "shim/commctrl/CommonControls.h"
#include "shim/gdi/Png.h"
#include "shim/gdi/Surface.h"
#include "shim/user/Harness.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

// Adds nothing to the base fixture; it only gives the test its own suite name.
class CommonControlsSnapshotTest : public usertest::WindowTestBase {};

TEST_F(CommonControlsSnapshotTest, QvgaTreeAndReportList) {
  // The screen lies at the origin, so window coordinates are also coordinates in the saved
  // picture.
  HWND screen = create(WS_VISIBLE, nullptr, {0, 0, 320, 240});
  HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"",
                              WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES | TVS_HASBUTTONS |
                                  TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                              0, 0, 160, 240, screen, nullptr, nullptr, nullptr);
  HWND list =
      CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS,
                      160, 0, 160, 240, screen, nullptr, nullptr, nullptr);
  TVINSERTSTRUCTW insert{};
  insert.hParent = TVI_ROOT;
  // Each insert goes after its siblings, so `children[0]` ends up directly above `children[1]`.
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<LPWSTR>(u"Program");
  auto group = reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  insert.hParent = group;
  HTREEITEM children[3];
  for (HTREEITEM& child : children) {
    insert.item.pszText = const_cast<LPWSTR>(u"Part");
    child = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  }
  // Must come before the item rectangles are asked for: an item under a collapsed parent has none,
  // and `TreeView_GetItemRect` would return FALSE.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(group));
  TVITEMW checked{};
  checked.mask = TVIF_STATE | TVIF_HANDLE;
  checked.hItem = children[1];
  // The check mark is a state image index kept in bits 12 to 15: 1 is the empty box and 2 the
  // checked one, so this gives 0x2000. The mask below keeps other state bits untouched.
  checked.state = INDEXTOSTATEIMAGEMASK(2);
  checked.stateMask = TVIS_STATEIMAGEMASK;
  SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&checked));

  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 90;
  column.pszText = const_cast<LPWSTR>(u"Name");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  // 90 + 70 fills the list's 160 pixels: the columns cover x 160 to 249 and 250 to 319 in the
  // picture.
  column.cx = 70;
  column.pszText = const_cast<LPWSTR>(u"Size");
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 4; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(u"File");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&select));

  const auto file = deviceFolder() / "common-controls.png";
  ASSERT_TRUE(shim::ui::snapshot(screen, file));
  const auto picture = shim::gdi::readPng(file);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width(), 320);
  ASSERT_EQ(picture->height(), 240);
  // Drops the top byte, so that only the colour is compared.
  const auto pixel = [&](int x, int y) { return picture->get(x, y) & 0xFFFFFF; };
  const auto system = [](int index) { return shim::gdi::pixelOf(GetSysColor(index)); };

  // Tree: the checked box differs from the empty one above it.
  RECT one{};
  RECT two{};
  // TRUE asks for the rectangle of the label alone, so `left` is where the text begins and the
  // check box lies to the left of it.
  ASSERT_TRUE(TreeView_GetItemRect(tree, children[0], &one, TRUE));
  ASSERT_TRUE(TreeView_GetItemRect(tree, children[1], &two, TRUE));
  EXPECT_EQ(two.top - one.top, one.bottom - one.top);
  int differing = 0;
  // Compares the 13 columns before the labels, pixel by pixel at the same height within each row.
  // Whatever both rows draw alike cancels out, leaving the check mark.
  for (int x = one.left - 13; x < one.left; ++x) {
    for (int y = 0; y < one.bottom - one.top; ++y) {
      differing += pixel(x, one.top + y) != pixel(x, two.top + y) ? 1 : 0;
    }
  }
  EXPECT_GT(differing, 4);
  EXPECT_NE(pixel(one.left - 13 - 8, (one.top + one.bottom) / 2), system(COLOR_WINDOW))
      << "the line to the item";
  EXPECT_EQ(pixel(150, (one.top + one.bottom) / 2), system(COLOR_WINDOW));

  // List: the header on top, the selected row highlighted at its label.
  RECT header{};
  GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
  EXPECT_EQ(header.left, 160);
  EXPECT_EQ(header.top, 0);
  // x 240 is in the first column, right of its short caption and left of the divider at 250.
  EXPECT_EQ(pixel(160 + 80, header.bottom / 2), system(COLOR_BTNFACE));
  // `left` carries the requested part in, and the message then overwrites it with the rectangle.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
  // Item 2 has two rows above it: with a header 20 high and rows of 14, its top is 20 + 28 = 48.
  EXPECT_EQ(row.top, header.bottom + 2 * (row.bottom - row.top));
  // One pixel below the row's top stays above the glyphs. Two pixels above it belongs to the
  // unselected row 1, and x 310 to the second column, which the highlight leaves alone.
  EXPECT_EQ(pixel(160 + 3, row.top + 1), system(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixel(160 + 3, row.top - 2), system(COLOR_WINDOW));
  EXPECT_EQ(pixel(160 + 150, row.top + 1), system(COLOR_WINDOW));
}

}  // namespace
