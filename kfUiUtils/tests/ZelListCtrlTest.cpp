/*
 * Drives list views subclassed by CZelListCtrl inside an owner window, and checks the check marks,
 * the tap-and-hold menu, the selection, the column fitting, the custom drawing and the header.
 * TestList sits between the messages and the control and answers texts such as "w70" with a fixed
 * width, so that expected column widths need no font. ListTest opens the owner before each test
 * and destroys it afterwards; its helpers turn items into tap points and read back selection,
 * checks and widths. Time comes from a simulated clock, which the tests move on to part one tap
 * from the next or to let a timer run out.
 */
#include "kfUiUtils/controls/ZelListCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/tests/OwnerDialogFixture.h"
#include "shim/gdi/Png.h"
#include "shim/mfc/Wnd.h"
#include "shim/user/Harness.h"

namespace ownertest {
namespace {

using kfUiUtils::CZelListCtrl;
using kfUiUtils::schemeColour;
using kfUiUtils::tests::pixelOf;

// The list is created with this id, and the custom-draw test sends its notifications under the
// same one.
constexpr int kListId = 2101;

// Counts the row texts it measures ("row..."), answers "w<n>" with n pixels,
// adds entries of its own to the context menu and records their commands.
class TestList : public CZelListCtrl {
 public:
  using CZelListCtrl::CZelListCtrl;
  // Headings such as "Name" do not begin with "row", so the count covers row texts alone.
  int rowMeasures = 0;
  std::vector<std::pair<UINT, std::u16string>> ownEntries;
  std::vector<UINT> commands;

  // The text arrives in lParam, which is checked for null before a string is made of it. "w70" is
  // answered here with 70 and goes no further. A "row" text is only counted and then measured by
  // the base class like any other.
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == LVM_GETSTRINGWIDTHW && lParam != 0) {
      const std::u16string text(reinterpret_cast<LPCWSTR>(lParam));
      if (text.rfind(u"row", 0) == 0) ++rowMeasures;
      if (text.size() > 1 && text[0] == u'w' && text[1] >= u'0' && text[1] <= u'9') {
        result = std::stoi(std::string(text.begin() + 1, text.end()));
        return true;
      }
    }
    return CZelListCtrl::onMessage(message, wParam, lParam, result);
  }
  // The own entries must go in before the base class adds its own, which then sets a separator
  // between the two groups. Without own entries there is no separator.
  void fillContextMenu(kfUiUtils::CZelMenu& menu) override {
    for (const auto& [id, text] : ownEntries) menu.appendItem(MF_STRING, id, text.c_str());
    CZelListCtrl::fillContextMenu(menu);
  }
  void onContextCommand(UINT command) override { commands.push_back(command); }
};

class ListTest : public OwnerDialogTest {
 protected:
  void SetUp() override { openOwner(); }
  void TearDown() override {
    // The responders hold references to locals of the test body, which are gone by now, so the
    // responder is removed before the owner is taken down.
    shim::ui::setPopupMenuResponder(nullptr);
    owner.DestroyWindow();
  }

  // A list view of the owner, subclassed as a dialog template's would be.
  void makeList(TestList& list, DWORD style, const RECT& rect, bool fitTimer = false) {
    // For a child window the menu argument of CreateWindowExW carries the control id, hence the
    // casts of kListId.
    HWND window =
        CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top, owner,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Chosen before the list is attached, so that it already holds for the first messages the
    // subclassed window gets.
    list.setFitTimer(fitTimer);
    ASSERT_TRUE(list.SubclassWindow(window));
    shim::ui::pumpUntilIdle();
  }
  static void addRows(TestList& list, int count, const char16_t* prefix = u"row") {
    list.SetRedraw(false);
    // The texts end in the last digit of the row number, so row 12 reads "row2" and a thousand
    // rows share ten texts. Measurements are therefore counted by call and not by text.
    for (int i = 0; i < count; ++i) {
      list.InsertItem(i, (std::u16string(prefix) + std::u16string(1, u'0' + i % 10)).c_str());
    }
    list.SetRedraw(true);
  }
  static RECT rowRect(const TestList& list, int item) {
    // On the way in, the left field names the wanted part of the item; LVM_GETITEMRECT then
    // overwrites it with the result.
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    list.SendMessage(LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  static POINT onLabel(const TestList& list, int item) {
    const RECT rect = rowRect(list, item);
    const int y = (rect.top + rect.bottom) / 2;
    // The label's start depends on the images before it, so it is looked up by hit testing along
    // the middle of the row. The 3 pixels step inside from its edge.
    return {firstXWithHit(list, y, LVHT_ONITEMLABEL, false) + 3, y};
  }
  static POINT onBox(const TestList& list, int item) {
    const RECT rect = rowRect(list, item);
    const int y = (rect.top + rect.bottom) / 2;
    return {firstXWithHit(list, y, LVHT_ONITEMSTATEICON, false) + 2, y};
  }
  static void tapAt(const TestList& list, POINT point) {
    shim::ui::advanceClock(2000);  // a tap of its own, not the second of a double tap
    shim::ui::tap(list, point);
    shim::ui::pumpUntilIdle();
  }
  static std::vector<int> selected(const TestList& list) {
    std::vector<int> out;
    // The search starts before the first item at -1 and goes on after the last one found, so the
    // result is in ascending order. An empty selection gives an empty vector.
    for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0;
         i = list.GetNextItem(i, LVNI_SELECTED)) {
      out.push_back(i);
    }
    return out;
  }
  static std::vector<int> widths(const TestList& list) {
    std::vector<int> out;
    // lastColumn is an index and not a count, so the loop includes it. It is not a const method,
    // which is why the cast is needed.
    for (int i = 0; i <= const_cast<TestList&>(list).lastColumn(); ++i) {
      out.push_back(list.GetColumnWidth(i));
    }
    return out;
  }
  static UINT checkOf(const TestList& list, int item) {
    // The state image index sits in bits 12 to 15. A state of 0x2000 gives 2, the checked image; 1
    // is the unchecked one.
    return list.GetItemState(item, LVIS_STATEIMAGEMASK) >> 12;
  }
};

TEST_F(ListTest, SingleCheckKeepsExactlyOneItemChecked) {
  TestList list(true);
  makeList(list, LVS_REPORT, {10, 30, 230, 150});
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 200, -1);
  addRows(list, 3, u"item ");
  auto images = reinterpret_cast<HIMAGELIST>(list.SendMessage(LVM_GETIMAGELIST, LVSIL_STATE));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 2) << "ball and tick";
  CBitmap tick;
  ASSERT_TRUE(kfUiUtils::loadBitmapResource(tick, 15780));
  int cx = 0;
  int cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  // The state images must leave at least 4 pixels of height beyond the tick bitmap.
  EXPECT_GE(cy, kfUiUtils::detail::bitmapSize(tick).cy + 4);
  EXPECT_NE(list.SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE) & LVS_EX_FULLROWSELECT, 0);

  list.SetItemState(0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  shim::ui::pumpUntilIdle();
  // Cleared after the pump, so that the check set up above is not taken for a result of the tap.
  owner.itemChanges.clear();
  tapAt(list, onBox(list, 0));
  EXPECT_EQ(checkOf(list, 0), 2u) << "the only checked item stays checked";
  EXPECT_TRUE(owner.itemChanges.empty());

  tapAt(list, onBox(list, 2));
  EXPECT_EQ(checkOf(list, 0), 1u);
  EXPECT_EQ(checkOf(list, 2), 2u);
  std::vector<std::pair<int, UINT>> changed;
  for (const auto& change : owner.itemChanges)
    changed.emplace_back(change.item, change.newState >> 12);
  // The order matters: item 0 loses its check before item 2 gets one, so the owner never sees two
  // checked items.
  EXPECT_EQ(changed, (std::vector<std::pair<int, UINT>>{{0, 1}, {2, 2}}));
  EXPECT_EQ(newChecks(), 0);
  saveSnapshot(owner, "list-single-check.png");

  // With selection not allowed a tap selects nothing.
  list.setSelectionAllowed(false);
  tapAt(list, onLabel(list, 1));
  EXPECT_TRUE(selected(list).empty());
}

TEST_F(ListTest, TapAndHoldMenuAndMultiSelectMode) {
  TestList list;
  makeList(list, LVS_REPORT | LVS_SHOWSELALWAYS, {10, 30, 230, 200});
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 200, -1);
  addRows(list, 5);
  std::vector<std::vector<UINT>> offered;
  UINT choice = 0;
  // Notes what each menu offers, with 0 for a separator, and answers with the entry in choice, or
  // cancels when choice is 0.
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& view) {
    std::vector<UINT> ids;
    for (const auto& item : view.items) {
      if ((item.flags & MF_SEPARATOR) != 0) {
        ids.push_back(0);
      } else if (item.id != 0) {
        ids.push_back(item.id);
      }
    }
    // The menu's invisible first item has id 0 and no separator flag: left out above.
    offered.push_back(ids);
    return choice != 0 ? shim::ui::PopupMenuAnswer::choose(choice)
                       : shim::ui::PopupMenuAnswer::cancel();
  });
  // The answer has to be in place before the hold, because the menu is answered while the hold is
  // being handled. The clock moves on so that the hold does not join an earlier tap.
  const auto hold = [&](int item, UINT answer) {
    choice = answer;
    shim::ui::advanceClock(2000);
    shim::ui::tapAndHold(list, onLabel(list, item));
    shim::ui::pumpUntilIdle();
  };

  tapAt(list, onLabel(list, 1));
  hold(1, kfUiUtils::kListSelectMultiple);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], (std::vector<UINT>{10, 11, 12}));
  EXPECT_TRUE(list.multiSelectMode());
  // In multi-select mode a plain tap toggles its item and leaves the others alone, so 3 and 4 join
  // the 1 that was selected before.
  tapAt(list, onLabel(list, 3));
  tapAt(list, onLabel(list, 4));
  EXPECT_EQ(selected(list), (std::vector<int>{1, 3, 4}));
  tapAt(list, onLabel(list, 3));
  EXPECT_EQ(selected(list), (std::vector<int>{1, 4})) << "a second tap deselects";
  hold(4, 0);
  EXPECT_EQ(offered.back(), (std::vector<UINT>{13}));
  shim::ui::advanceClock(2000);
  // A double tap leaves the mode and reduces the selection to its own item, so the next hold
  // starts from 2 alone.
  shim::ui::doubleTap(list, onLabel(list, 2));
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(selected(list), (std::vector<int>{2}));
  EXPECT_FALSE(list.multiSelectMode());

  // The held item is part of the selection: from item 2 of five this gives 2, 3 and 4.
  hold(2, kfUiUtils::kListSelectAllBelow);
  EXPECT_EQ(selected(list), (std::vector<int>{2, 3, 4}));
  hold(2, kfUiUtils::kListCancelSelection);
  EXPECT_TRUE(selected(list).empty());
  EXPECT_FALSE(list.multiSelectMode());
  hold(0, kfUiUtils::kListSelectAll);
  EXPECT_EQ(selected(list), (std::vector<int>{0, 1, 2, 3, 4}));
  // Leaves multi-select mode again, or the menu below would offer entry 13 in place of 10, 11 and
  // 12.
  list.cancelSelection();

  // A subclass's entries come first; its commands reach onContextCommand.
  list.ownEntries = {{100, u"Open"}};
  tapAt(list, onLabel(list, 0));
  hold(0, 100);
  EXPECT_EQ(offered.back(), (std::vector<UINT>{100, 0, 10, 11, 12}));
  EXPECT_EQ(list.commands, (std::vector<UINT>{100}));
  EXPECT_EQ(newChecks(), 0);
}

TEST_F(ListTest, ASingleSelectionListOffersNoMultiSelectEntries) {
  TestList list;
  makeList(list, LVS_REPORT | LVS_SINGLESEL, {10, 30, 230, 200});
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 200, -1);
  addRows(list, 5);
  int asked = 0;
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView&) {
    ++asked;
    return shim::ui::PopupMenuAnswer::cancel();
  });
  // Neither the subclass nor the base class adds an entry here, so the responder must not be asked
  // at all. The hold still selects its item as a tap would.
  shim::ui::tapAndHold(list, onLabel(list, 1));
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(asked, 0) << "an empty menu is not shown";
  EXPECT_EQ(selected(list), (std::vector<int>{1})) << "the held item is selected";
}

TEST_F(ListTest, RowsAreMeasuredAroundTheVisiblePageOnlyOnce) {
  TestList list;
  makeList(list, LVS_REPORT | LVS_SHOWSELALWAYS, {10, 30, 230, 200});
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 100, -1);
  addRows(list, 1000);
  const int page = static_cast<int>(list.SendMessage(LVM_GETCOUNTPERPAGE));
  ASSERT_GT(page, 0);
  // The limit of 300 rows used below takes for granted that ten pages fit into it.
  ASSERT_LE(page * 10, 300);
  // Set to 0 only now, since inserting the column and the rows may already have measured some
  // texts.
  list.rowMeasures = 0;
  list.fitAllColumns(CZelListCtrl::kFitRowTexts | CZelListCtrl::kFitHeadings, -1, -1);
  EXPECT_GT(list.rowMeasures, 0);
  EXPECT_LE(list.rowMeasures, 300 + page);
  EXPECT_EQ(list.measuredRows().first, 0);

  // Page Down, key by key: its key-up asks for a refit, which measures the
  // rows coming into reach, none twice.
  list.SetFocus();
  list.SetItemState(0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  for (int i = 0; i < 30; ++i) {
    shim::ui::keyPress(VK_NEXT);
    shim::ui::pumpUntilIdle();
    MSG up{list.m_hWnd, WM_KEYUP, static_cast<WPARAM>(VK_NEXT), 0, 0, {}};
    shim::mfc::preTranslateThroughParents(up);
    shim::ui::pumpUntilIdle();
  }
  const int top = static_cast<int>(list.SendMessage(LVM_GETTOPINDEX));
  const auto [first, end] = list.measuredRows();
  EXPECT_GT(top, 300 / 2);
  EXPECT_LE(first, top);
  EXPECT_GE(end, top + page);
  // With every row of the range measured once, the count equals its length: a range of 0 to 500
  // takes exactly 500. A row measured twice would push it higher.
  EXPECT_EQ(list.rowMeasures, end - first);

  // Fewer rows than the window: all of them, once.
  TestList small;
  makeList(small, LVS_REPORT, {10, 30, 230, 200});
  small.insertColumn(0, u"Name", LVCFMT_LEFT, 100, -1);
  addRows(small, 50);
  small.rowMeasures = 0;
  small.fitAllColumns(CZelListCtrl::kFitRowTexts, -1, -1);
  // The refit runs, as its 1 shows, but finds all 50 widths known and measures nothing again.
  EXPECT_EQ(small.SendMessage(kfUiUtils::kMessageListRefit, 0), 1);
  EXPECT_EQ(small.rowMeasures, 50);
}

// The fit by headings gives each column its heading width, and 30 more to all but the last: 100,
// 50 and 30 become 130, 80 and 30, in all 240. At 300 the surplus of 60 goes to one column. At 220
// the 20 too many come off the last one. At 200 the last can give only its 30 and stops at 0, so
// the columns stay 10 too wide.
TEST_F(ListTest, ColumnWidthsFitTheClientWidth) {
  struct Case {
    const char* name;
    int client;
    std::vector<int> headings;  // the heading widths the header measures
    UINT mode;
    // Index of the column that takes the surplus, or gives up the shortage in the next field; -1
    // stands for the last column.
    int grow;
    int shrink;
    std::vector<int> expected;
  };
  constexpr UINT kHead = CZelListCtrl::kFitHeadings;
  constexpr UINT kGrow = CZelListCtrl::kFitGrow;
  constexpr UINT kShrink = CZelListCtrl::kFitShrink;
  // Spreading scales the columns in proportion, cuts to whole pixels and leaves the rest to the
  // last. At 300 the 130 becomes 300 * 130 / 240 = 162, the 80 becomes 100, and 38 remain. At 180
  // the same sum gives 97, 60 and 23. Three empty headings start as 30, 30 and 0 and end as 150,
  // 150 and 0. A single column of width 0 has no proportion to go by and takes all 250.
  const Case cases[] = {
      {"a surplus to the last column", 300, {100, 50, 30}, kHead | kGrow, -1, -1, {130, 80, 90}},
      {"a surplus to the grow column", 300, {100, 50, 30}, kHead | kGrow, 0, -1, {190, 80, 30}},
      {"a shortage off the last column",
       220,
       {100, 50, 30},
       kHead | kShrink,
       -1,
       -1,
       {130, 80, 10}},
      {"a shortage larger than the column",
       200,
       {100, 50, 30},
       kHead | kShrink,
       -1,
       -1,
       {130, 80, 0}},
      {"a shortage without leave to shrink",
       220,
       {100, 50, 30},
       kHead | kGrow,
       -1,
       -1,
       {130, 80, 30}},
      {"a surplus spread",
       300,
       {100, 50, 30},
       kHead | kGrow | CZelListCtrl::kFitSpreadSurplus,
       -1,
       -1,
       {162, 100, 38}},
      {"a shortage spread",
       180,
       {100, 50, 30},
       kHead | kShrink | CZelListCtrl::kFitSpreadShortage,
       -1,
       -1,
       {97, 60, 23}},
      {"no widths at all, spread",
       250,
       {0},
       kGrow | CZelListCtrl::kFitSpreadSurplus,
       -1,
       -1,
       {250}},
      {"no headings, spread",
       300,
       {0, 0, 0},
       kGrow | CZelListCtrl::kFitSpreadSurplus,
       -1,
       -1,
       {150, 150, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestList list;
    makeList(list, LVS_REPORT, {0, 30, c.client, 200});
    // The list adds its text margin on both sides of a heading, so it is taken off the measured
    // width here. With margins of 12 in all, a heading of 100 is written "w88".
    const int margins = 2 * list.listTextMargin();
    for (size_t i = 0; i < c.headings.size(); ++i) {
      const std::string text = "w" + std::to_string(std::max(0, c.headings[i] - margins));
      const std::u16string heading(text.begin(), text.end());
      // The width of 10 is only a start value that the fit below replaces.
      list.insertColumn(static_cast<int>(i), c.headings[i] == 0 ? u"" : heading.c_str(),
                        LVCFMT_LEFT, 10, -1);
    }
    list.fitAllColumns(c.mode, c.grow, c.shrink);
    const std::vector<int> got = widths(list);
    EXPECT_EQ(got, c.expected);
    for (int width : got) EXPECT_GE(width, 0);
    list.DestroyWindow();
  }
}

TEST_F(ListTest, ColumnsMakeRoomForAScrollBarThatComes) {
  TestList list;
  makeList(list, LVS_REPORT, {0, 30, 300, 200});
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 10, -1);
  list.insertColumn(1, u"Size", LVCFMT_LEFT, 10, -1);
  // Fitted while the list is empty, so the two columns fill the full width and have to give way
  // later.
  list.fitAllColumns(CZelListCtrl::kFitHeadings | CZelListCtrl::kFitGrow, -1, -1);
  // Rows that overflow bring the vertical bar: the last column ends at it.
  addRows(list, 40);
  shim::ui::pumpUntilIdle();
  RECT client{};
  list.GetClientRect(&client);
  // Makes sure the scroll bar has really come; otherwise the next check would only confirm the
  // earlier fit.
  ASSERT_LT(client.right, 300);
  EXPECT_EQ(list.GetColumnWidth(0) + list.GetColumnWidth(1), client.right);
  list.DestroyWindow();
}

TEST_F(ListTest, InsertedColumnsTakeTheirHeadingsThenRefitsFitTheLastOrAllColumns) {
  TestList list;
  makeList(list, LVS_REPORT, {0, 30, 300, 200}, true);
  const int margins = 2 * list.listTextMargin();
  const int headings[] = {100, 50, 30};
  for (int i = 0; i < 3; ++i) {
    const std::string text = "w" + std::to_string(headings[i] - margins);
    list.insertColumn(i, std::u16string(text.begin(), text.end()).c_str(), LVCFMT_LEFT, 10, -1);
  }
  // Each insertion replaces the given width of 10 by that of the heading, and no surplus is shared
  // out yet: the three add up to 240 in a list of 300.
  EXPECT_EQ(widths(list), (std::vector<int>{130, 80, 30}));
  EXPECT_EQ(list.header().GetStyle() & HDS_BUTTONS, 0u);
  // The refit of a fresh record fits the last column alone.
  list.SetColumnWidth(0, 50);
  EXPECT_EQ(list.SendMessage(kfUiUtils::kMessageListRefit, 0), 1);
  EXPECT_EQ(widths(list), (std::vector<int>{50, 80, 170}));
  // The first fit's timer fits them all.
  shim::ui::advanceClock(10);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(widths(list), (std::vector<int>{130, 80, 90}));
  // The refit after a size change keeps the last column filling the list.
  list.SetWindowPos(nullptr, 0, 0, 320, 170, SWP_NOMOVE | SWP_NOZORDER);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(widths(list), (std::vector<int>{130, 80, 110}));
  EXPECT_EQ(newChecks(), 0);
}

TEST_F(ListTest, CustomDrawColoursAndFrozenPainting) {
  TestList list;
  makeList(list, LVS_REPORT, {10, 30, 230, 150});
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 200, -1);
  addRows(list, 3);
  list.SetItemState(2, LVIS_CUT, LVIS_CUT);
  struct Case {
    const char* name;
    DWORD stage;
    int item;
    UINT itemState;
    bool enabled;
    bool frozen;
    LRESULT result;
    // Index of the scheme colour expected after the call; -1 means the field must keep the value
    // it came with.
    int text;
    int background;
    // A selected row comes back without CDIS_SELECTED, because the control would otherwise paint
    // its own highlight over the colours chosen here. A disabled list keeps the flag.
    UINT stateAfter;
  } cases[] = {
      {"prepaint", CDDS_PREPAINT, 0, 0, true, false, CDRF_NOTIFYITEMDRAW, -1, -1, 0},
      {"plain row", CDDS_ITEMPREPAINT, 0, 0, true, false, CDRF_NEWFONT, 3, 2, 0},
      {"selected row", CDDS_ITEMPREPAINT, 0, CDIS_SELECTED, true, false, CDRF_NEWFONT, 12, 11,
       CDIS_DEFAULT},
      {"selected sub-item", CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0, CDIS_SELECTED, true, false,
       CDRF_NEWFONT, 12, 11, CDIS_DEFAULT},
      {"cut row", CDDS_ITEMPREPAINT, 2, 0, true, false, CDRF_NEWFONT, 30, 2, 0},
      {"disabled", CDDS_ITEMPREPAINT, 0, CDIS_SELECTED, false, false, CDRF_NEWFONT, 30, 0,
       CDIS_SELECTED},
      {"redraw off", CDDS_ITEMPREPAINT, 0, 0, true, true, CDRF_SKIPDEFAULT, -1, -1, 0},
      {"postpaint", CDDS_POSTPAINT, 0, 0, true, false, 0, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.EnableWindow(c.enabled);
    list.SetRedraw(!c.frozen);
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr = {list.m_hWnd, kListId, NM_CUSTOMDRAW};
    draw.nmcd.dwDrawStage = c.stage;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(c.item);
    draw.nmcd.uItemState = c.itemState;
    // A marker that matches none of the expected colours shows whether the handler wrote to a
    // field at all.
    draw.clrText = draw.clrTextBk = 0x123456;
    // Sent to the owner, as the control itself would do, so the answer also proves that the owner
    // passes the notification back to the list.
    EXPECT_EQ(owner.SendMessage(WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&draw)), c.result);
    EXPECT_EQ(draw.clrText, c.text < 0 ? 0x123456 : schemeColour(c.text));
    EXPECT_EQ(draw.clrTextBk, c.background < 0 ? 0x123456 : schemeColour(c.background));
    EXPECT_EQ(draw.nmcd.uItemState, c.stateAfter);
  }
  // Undoes what the last case left behind, so that the rows are painted normally before their
  // pixels are counted.
  list.EnableWindow(true);
  list.SetRedraw(true);
  list.UpdateWindow();

  // Frozen: an invalidated (even a forced) paint keeps the rows' pixels.
  const RECT row = rowRect(list, 0);
  // Counts the pixels in the area of the three rows that differ from the background, entry 2. It
  // reads the window itself and so sees what was last painted, not what the list now contains.
  const auto inkInRows = [&] {
    HDC dc = ::GetDC(list);
    int ink = 0;
    for (int y = row.top; y < row.top + 3 * (row.bottom - row.top); ++y) {
      for (int x = row.left + 2; x < 120; ++x) ink += pixelOf(dc, x, y) != schemeColour(2) ? 1 : 0;
    }
    ::ReleaseDC(list, dc);
    return ink;
  };
  const int before = inkInRows();
  EXPECT_GT(before, 0);
  list.SetRedraw(false);
  // The rows are gone from the list but must stay on the screen: while redraw is off, neither the
  // invalidation nor the forced paint may change the count.
  list.DeleteAllItems();
  list.Invalidate();
  list.SendMessage(WM_PAINT);
  list.UpdateWindow();
  EXPECT_EQ(inkInRows(), before);
  list.SetRedraw(true);
  list.Invalidate();
  list.UpdateWindow();
  // With redraw on again the empty list is painted, and the old rows disappear.
  EXPECT_EQ(inkInRows(), 0);
}

// ---- The header ----

TEST_F(ListTest, HeaderDividerDragStopsTheRefitAndADoubleTapFitsTheColumn) {
  TestList list;
  makeList(list, LVS_REPORT, {0, 30, 300, 200});
  HWND header = reinterpret_cast<HWND>(list.SendMessage(LVM_GETHEADER));
  EXPECT_NE(GetWindowLongW(header, GWL_STYLE) & HDS_BUTTONS, 0) << "the control's own style";
  list.insertColumn(0, u"w20", LVCFMT_LEFT, 60, -1);
  list.insertColumn(1, u"w20", LVCFMT_LEFT, 60, -1);
  // The header object takes over the window the control made and does not create another. Once
  // columns have been inserted, its button style is gone.
  EXPECT_EQ(list.header().m_hWnd, header);
  EXPECT_EQ(GetWindowLongW(header, GWL_STYLE) & HDS_BUTTONS, 0);
  list.InsertItem(0, u"w40");
  list.InsertItem(1, u"w70");

  RECT item{};
  list.header().GetItemRect(0, &item);
  // One pixel left of the column's right edge, which is within reach of the divider.
  const POINT divider{item.right - 1, (item.top + item.bottom) / 2};
  // A double tap on the divider: the widest text and the heading, plus the gaps.
  shim::ui::doubleTap(header, divider);
  shim::ui::pumpUntilIdle();
  const int gap = list.header().gap();
  // The wider of the two row texts counts, 70 and not 40. With a gap of 3 it needs 70 + 12 = 82,
  // and the column becomes 112 unless the heading is wider than 82.
  const int expected = std::max(70 + 4 * gap, list.header().headerTextWidth(0)) + 30;
  EXPECT_EQ(list.GetColumnWidth(0), expected);
  EXPECT_TRUE(list.header().userResized());

  // After a drag the list no longer refits on scrolling or resizing.
  list.DestroyWindow();
  TestList dragged;
  makeList(dragged, LVS_REPORT, {0, 30, 300, 200});
  dragged.insertColumn(0, u"w20", LVCFMT_LEFT, 60, -1);
  dragged.insertColumn(1, u"w20", LVCFMT_LEFT, 60, -1);
  HWND draggedHeader = dragged.header().m_hWnd;
  dragged.header().GetItemRect(0, &item);
  // Keeps the press below from being joined to the double tap on the first list.
  shim::ui::advanceClock(2000);
  shim::ui::press(draggedHeader, {item.right - 1, 5});
  // The pointer travels 20 pixels to the right of where it was pressed, which makes this a drag
  // and not a tap.
  shim::ui::moveTo(draggedHeader, {item.right + 19, 5});
  shim::ui::release(draggedHeader, {item.right + 19, 5});
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(dragged.header().userResized());
  const std::vector<int> kept = widths(dragged);
  dragged.SetWindowPos(nullptr, 0, 0, 250, 170, SWP_NOMOVE | SWP_NOZORDER);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(widths(dragged), kept);
  // The answer 0 means that the refit was refused, where a list not resized by hand answers 1.
  EXPECT_EQ(dragged.SendMessage(kfUiUtils::kMessageListRefit, 0), 0);
  // A direct call still fits columns after a drag; only the automatic refits are held back. It
  // returns the width of the two columns together.
  const int total = dragged.fitColumn(0, 2);
  EXPECT_EQ(total, dragged.GetColumnWidth(0) + dragged.GetColumnWidth(1));
  EXPECT_EQ(dragged.GetColumnWidth(0), dragged.header().headerTextWidth(0) + 30);
}

TEST_F(ListTest, HeaderWidthOfAnImageOnlyHeadingAndItsColours) {
  TestList list;
  makeList(list, LVS_REPORT, {0, 30, 300, 200});
  list.insertColumn(0, u"Name", LVCFMT_LEFT, 120, -1);
  list.insertColumn(1, u"Size", LVCFMT_RIGHT, 120, -1);
  addRows(list, 4);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLORDDB, 1, 1);
  HBITMAP picture = kfUiUtils::detail::makeFilledBitmap(16, 16, RGB(200, 0, 0));
  // ImageList_Add copies the picture, so the bitmap can be deleted straight away.
  ImageList_Add(images, picture, nullptr);
  DeleteObject(picture);
  list.header().SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  HDITEMW imageOnly{};
  // The format has HDF_IMAGE without HDF_STRING, which turns the heading into an image alone. The
  // old text "Name" must then neither be reported nor add to the width.
  imageOnly.mask = HDI_FORMAT | HDI_IMAGE;
  imageOnly.fmt = HDF_IMAGE;
  imageOnly.iImage = 0;
  list.header().SetItem(0, &imageOnly);
  EXPECT_EQ(list.header().columnImage(0), 0);
  EXPECT_TRUE(list.header().columnText(0).IsEmpty());
  // The image takes the place of the text: its 16 pixels plus the text margin on both sides.
  EXPECT_EQ(list.header().headerTextWidth(0), 16 + 2 * list.listTextMargin());
  EXPECT_EQ(list.header().columnImage(1), -1);

  // Colours beside the text: 6, and 7 on the pressed item (a clickable
  // header, as the file dialog makes it).
  list.header().ModifyStyle(0, HDS_BUTTONS);
  RECT size{};
  list.header().GetItemRect(1, &size);
  shim::ui::advanceClock(2000);
  // Pressed and held: the release comes only after the pixels are read and the picture is saved,
  // since entry 7 shows only while the item is down.
  shim::ui::press(list.header(), {size.left + 20, (size.top + size.bottom) / 2});
  shim::ui::pumpUntilIdle();
  list.header().UpdateWindow();
  HDC dc = ::GetDC(list.header());
  // Both points lie 4 pixels above the lower edge, away from image and text, so they show plain
  // background.
  EXPECT_EQ(pixelOf(dc, 60, size.bottom - 4), schemeColour(6));
  EXPECT_EQ(pixelOf(dc, size.left + 10, size.bottom - 4), schemeColour(7));
  ::ReleaseDC(list.header(), dc);
  saveSnapshot(owner, "list-report-header-pressed.png");
  shim::ui::release(list.header(), {size.left + 20, (size.top + size.bottom) / 2});
  shim::ui::pumpUntilIdle();
  // Reads the saved picture back to make sure that it is a valid PNG of the full 320 by 240
  // pixels.
  const auto picture320 = shim::gdi::readPng(snapshotFile("list-report-header-pressed.png"));
  ASSERT_TRUE(picture320.has_value());
  EXPECT_EQ(picture320->width(), 320);
  EXPECT_EQ(picture320->height(), 240);
  // A header does not own the image list it is given, so the test destroys it.
  ImageList_Destroy(images);
}

}  // namespace
}  // namespace ownertest
