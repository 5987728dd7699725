// The owner-drawn menu: measuring, copying a platform menu, tracking and
// drawing.
#include <gtest/gtest.h>

#include <vector>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/tests/ControlFixture.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"

namespace controltest {
namespace {

using kfUiUtils::CZelMenu;
using kfUiUtils::schemeColour;

// The index goes into itemData, the last field, and that is how the menu knows which item is
// meant. Both sizes start at 0, so a height of 0 afterwards means that MeasureItem supplied none.
MEASUREITEMSTRUCT measured(CZelMenu& menu, ULONG_PTR index) {
  MEASUREITEMSTRUCT item{ODT_MENU, 0, 0, 0, 0, index};
  menu.MeasureItem(&item);
  return item;
}

class ZelMenuTest : public ControlTest {};

TEST_F(ZelMenuTest, FirstAndLastItemsMeasureTwoPixelsTaller) {
  CZelMenu menu;
  EXPECT_EQ(menu.markWidth(), 13);  // the QVGA check mark
  ASSERT_TRUE(menu.appendItem(0, 1, u"One"));
  ASSERT_TRUE(menu.appendItem(0, 2, u"Two"));
  CMenu sub;
  ASSERT_TRUE(sub.CreatePopupMenu());
  ASSERT_TRUE(menu.appendItem(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.m_hMenu), u"Three"));
  const MEASUREITEMSTRUCT first = measured(menu, 0);
  const MEASUREITEMSTRUCT middle = measured(menu, 1);
  const MEASUREITEMSTRUCT last = measured(menu, 2);
  EXPECT_EQ(first.itemHeight, middle.itemHeight + 2);
  EXPECT_EQ(last.itemHeight, middle.itemHeight + 2);
  EXPECT_GE(middle.itemHeight, 15u);  // the mark and its margin
  // With the mark 13 high, an even remainder leaves equal space above and below it.
  EXPECT_EQ((middle.itemHeight - 13) % 2, 0u);
  EXPECT_GT(last.itemWidth, middle.itemWidth + 12);  // a popup item's arrow room

  menu.setMinimumWidth(300);
  // Measuring gives the minimum less 28: 300 - 28 = 272.
  EXPECT_EQ(measured(menu, 1).itemWidth, 272u);
  EXPECT_FALSE(menu.appendItem(0, 4, u""));  // no text, no item
  EXPECT_EQ(menu.GetMenuItemCount(), 3);
  menu.appendSeparator(1);
  EXPECT_EQ(menu.GetMenuItemID(3), 0xFFFEu);
  // The separator now ends the menu, so its own height of 4 gets the extra 2 of a last item.
  EXPECT_EQ(measured(menu, 3).itemHeight, 4u + 2u);  // now the last one

  // Index 9 lies past the four items and -1 is no index at all. Both must give height 0, but just
  // one of the two calls may raise the count.
  const int before = checks();
  EXPECT_EQ(measured(menu, 9).itemHeight, 0u);
  EXPECT_EQ(measured(menu, static_cast<ULONG_PTR>(-1)).itemHeight, 0u);
  EXPECT_EQ(checks(), before + 1);
}

TEST_F(ZelMenuTest, AnEmptyMenuOpensNoPopup) {
  CMenu empty;
  ASSERT_TRUE(empty.CreatePopupMenu());
  int asked = 0;
  // The responder answers in place of a user. Cancelling also gives 0, so the result alone could
  // not tell a cancelled popup from one that was not opened; the count of calls can.
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView&) {
    ++asked;
    return shim::ui::PopupMenuAnswer::cancel();
  });
  EXPECT_EQ(kfUiUtils::trackPopupMenu(empty, TPM_RETURNCMD, 10, 10, &parent, 0), 0);
  EXPECT_EQ(
      kfUiUtils::trackPopupMenu(static_cast<HMENU>(nullptr), TPM_RETURNCMD, 10, 10, &parent, 0), 0);
  EXPECT_EQ(asked, 0);
}

TEST_F(ZelMenuTest, APlatformMenuIsShownAsAnOwnerDrawnCopy) {
  CMenu sub;
  ASSERT_TRUE(sub.CreatePopupMenu());
  ASSERT_TRUE(sub.AppendMenu(MF_STRING, 41, u"Inner"));
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  ASSERT_TRUE(menu.AppendMenu(MF_STRING, 11, u"Plain"));
  ASSERT_TRUE(menu.AppendMenu(MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(menu.AppendMenu(MF_STRING | MF_CHECKED, 12, u"Checked"));
  ASSERT_TRUE(menu.AppendMenu(MF_STRING | MF_GRAYED, 13, u"Grayed"));
  ASSERT_TRUE(menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.m_hMenu), u"More"));

  std::vector<shim::ui::PopupMenuItemView> seen;
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& view) {
    // The items are copied out because the checks run after trackPopupMenu has returned, when the
    // popup's menu no longer exists.
    seen = view.items;
    return shim::ui::PopupMenuAnswer::choose(12);
  });
  shim::ui::clearCallLog();
  EXPECT_EQ(kfUiUtils::trackPopupMenu(menu, TPM_RETURNCMD, 10, 10, &parent, 0), 12);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(clickSounds(), 1);

  struct Expected {
    UINT id;
    UINT flags;
  };
  // The popup shows one entry more than the source, a leading one with id 0xFFFFFFFF. Source items
  // therefore sit one place later: "Plain" moves from 0 to 1 and "More" from 4 to 5.
  const Expected expected[] = {
      {0xFFFFFFFF, MF_OWNERDRAW},       {11, MF_OWNERDRAW},
      {0, MF_OWNERDRAW | MF_SEPARATOR}, {12, MF_OWNERDRAW | MF_CHECKED},
      {13, MF_OWNERDRAW | MF_GRAYED},
  };
  ASSERT_EQ(seen.size(), 6u);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].id, expected[i].id);
    // Only these four flags are compared, so other bits in the view do not matter here.
    EXPECT_EQ(seen[i].flags & (MF_OWNERDRAW | MF_SEPARATOR | MF_CHECKED | MF_GRAYED),
              expected[i].flags);
  }
  EXPECT_NE(seen[5].flags & MF_POPUP, 0u);
  ASSERT_EQ(seen[5].subMenu.size(), 1u);
  EXPECT_EQ(seen[5].subMenu[0].id, 41u);
  // The copy is gone; the source and its sub-menu are whole.
  EXPECT_EQ(menu.GetMenuItemCount(), 5);
  // DestroyMenu also destroys attached sub-menus, so a copy that still held this handle when it
  // was destroyed would have taken the source's sub-menu with it.
  EXPECT_TRUE(IsMenu(sub.m_hMenu));
}

TEST_F(ZelMenuTest, ItemsDrawBackgroundMarkAndBorder) {
  CZelMenu menu;
  ASSERT_TRUE(menu.appendItem(MF_CHECKED, 1, u"One"));
  ASSERT_TRUE(menu.appendItem(0, 2, u"Two"));
  ASSERT_TRUE(menu.appendItem(0, 3, u"Three"));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made from the screen's context because a new memory context holds a monochrome
  // bitmap, and one compatible with that would lose the colours tested below.
  HBITMAP canvas = CreateCompatibleBitmap(screen, 100, 30);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, canvas);
  // Each call paints one item over the whole 100 by 30 canvas, so column 99 and row 29 are its
  // outermost pixels.
  auto draw = [&](ULONG_PTR index, UINT state) {
    DRAWITEMSTRUCT item{ODT_MENU, 0, 0, ODA_DRAWENTIRE, state, nullptr, dc, RECT{0, 0, 100, 30},
                        index};
    menu.DrawItem(&item);
  };
  auto at = [&](int x, int y) { return GetPixel(dc, x, y) & 0xFFFFFF; };

  draw(1, 0);  // a middle item
  EXPECT_EQ(at(50, 2), schemeColour(0));
  // Each side border is two pixels wide with a colour for each column: 26 then 27 from the left
  // edge, 28 then 29 inward from the right.
  EXPECT_EQ(at(0, 15), schemeColour(26));
  EXPECT_EQ(at(1, 15), schemeColour(27));
  EXPECT_EQ(at(99, 15), schemeColour(28));
  EXPECT_EQ(at(98, 15), schemeColour(29));
  draw(1, ODS_SELECTED);
  EXPECT_EQ(at(50, 2), schemeColour(11));

  // The first, checked: the mark inside its rectangle, the top border lines.
  draw(0, ODS_CHECKED);
  EXPECT_EQ(at(50, 0), schemeColour(26));
  EXPECT_EQ(at(50, 1), schemeColour(27));
  // The first item's top two rows are border, which leaves 28 of the 30. The mark is centred
  // there: 2 + 15 / 2 = 9 in whole numbers, so it covers rows 9 to 21.
  const int markTop = 2 + (28 - 13) / 2;
  int markPixels = 0;
  for (int y = markTop; y < markTop + 13; ++y) {
    for (int x = 6; x < 6 + 13; ++x) markPixels += at(x, y) != schemeColour(0) ? 1 : 0;
  }
  EXPECT_GT(markPixels, 0);
  // The same item is drawn again without ODS_CHECKED. No mark may remain, although it was appended
  // with MF_CHECKED: the draw state decides, and the background must cover the earlier mark.
  draw(0, 0);
  int plain = 0;
  for (int y = markTop; y < markTop + 13; ++y) {
    for (int x = 6; x < 6 + 13; ++x) plain += at(x, y) != schemeColour(0) ? 1 : 0;
  }
  EXPECT_EQ(plain, 0);

  draw(2, 0);  // the last: the bottom border lines
  EXPECT_EQ(at(50, 29), schemeColour(28));
  EXPECT_EQ(at(50, 28), schemeColour(29));

  // The canvas has to leave the context first, since a bitmap cannot be deleted while it is
  // selected.
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
}

}  // namespace
}  // namespace controltest
