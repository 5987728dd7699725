// The list view: selection notifications, check boxes, geometry, columns and
// custom draw.
#include <gtest/gtest.h>

#include <string>

#include "shim/commctrl/tests/NotifyRecorder.h"
#include "shim/user/Harness.h"

namespace {

// Builds small two-column lists and reads them back by message. The base fixture collects the
// parent's notifications in notices, and a test that wants to influence the control sets answer,
// whose result is returned to it.
class ListViewTest : public commontest::CommonControlTest {
 protected:
  // Makes a list with two columns of 100 pixels, which exactly fill the default width of 200.
  // Messages caused by the filling are pumped and dropped, so a test starts with no notices.
  HWND list(DWORD style, int rows, RECT rect = {0, 0, 200, 150}) {
    HWND made = control(WC_LISTVIEWW, style, rect);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(made, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = const_cast<LPWSTR>(u"Size");
    column.mask |= LVCF_FMT;
    column.fmt = LVCFMT_RIGHT;
    SendMessageW(made, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < rows; ++i) {
      // The letters repeat after 26 rows, so row 26 is "Row A" again; the item data 1000 + i stays
      // unique.
      std::u16string text = u"Row " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = text.data();
      item.lParam = 1000 + i;
      SendMessageW(made, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // The same structure is reused for the second column; LVM_SETITEMTEXTW takes the row from
      // wParam.
      item.iSubItem = 1;
      item.pszText = const_cast<LPWSTR>(u"12 KB");
      SendMessageW(made, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    shim::ui::pumpUntilIdle();
    notices.clear();
    return made;
  }
  static RECT rowRect(HWND made, int index) {
    // LVM_GETITEMRECT reads the wanted part from rect.left and then overwrites the whole rectangle
    // with the result.
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(made, LVM_GETITEMRECT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  static POINT labelOf(HWND made, int index) {
    const RECT rect = rowRect(made, index);
    return POINT{rect.left + 6, (rect.top + rect.bottom) / 2};
  }
  static UINT state(HWND made, int index, UINT mask = 0xFFFF) {
    return static_cast<UINT>(
        SendMessageW(made, LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
  }
  // Only the bits in mask change, and index -1 applies the change to every item.
  static void setState(HWND made, int index, UINT value, UINT mask) {
    LVITEMW item{};
    item.state = value;
    item.stateMask = mask;
    SendMessageW(made, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
  }
  // "code item old->new" per notification among the codes given.
  std::vector<std::string> pairs() const {
    std::vector<std::string> out;
    for (const auto& n : notices) {
      // Clicks and other notifications are left out. With LVIS_FOCUSED 1 and LVIS_SELECTED 2, a
      // first tap on item 1 reads "ing 1 0>3", then "ed 1 0>3".
      if (n.code != LVN_ITEMCHANGING && n.code != LVN_ITEMCHANGED) continue;
      out.push_back(std::string(n.code == LVN_ITEMCHANGING ? "ing " : "ed ") +
                    std::to_string(n.item) + " " + std::to_string(n.oldState) + ">" +
                    std::to_string(n.newState));
    }
    return out;
  }
};

constexpr UINT kSelFocus = LVIS_SELECTED | LVIS_FOCUSED;

TEST_F(ListViewTest, SelectionChangesComeAsPairsLosersFirst) {
  HWND made = list(LVS_REPORT, 5);
  const std::string both = std::to_string(kSelFocus);
  const std::string focus = std::to_string(LVIS_FOCUSED);
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> expected;
  };
  // Taken once up front; no step scrolls the list, so the points stay valid.
  const POINT second = labelOf(made, 1);
  const POINT third = labelOf(made, 2);
  // The steps build on each other and must keep their order. After the first tap item 1 has state
  // 3; tapping item 2 first takes item 1 from 3 to 0 and only then item 2 from 0 to 3. In the last
  // step the mask holds just the selection bit, so a focus bit already there survives: 0 becomes 2
  // and 1 becomes 3.
  const std::vector<Step> steps = {
      {"tap", [&] { shim::ui::tap(made, second); }, {"ing 1 0>" + both, "ed 1 0>" + both}},
      {"tap another",
       [&] { shim::ui::tap(made, third); },
       {"ing 1 " + both + ">0", "ed 1 " + both + ">0", "ing 2 0>" + both, "ed 2 0>" + both}},
      {"control tap adds",
       [&] {
         SendMessageW(made, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL,
                      MAKELPARAM(second.x, second.y));
       },
       {"ing 1 0>" + both, "ed 1 0>" + both}},
      {"control tap removes",
       [&] {
         SendMessageW(made, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL,
                      MAKELPARAM(second.x, second.y));
       },
       {"ing 1 " + both + ">" + focus, "ed 1 " + both + ">" + focus}},
      {"tap on no item",
       [&] {
         shim::ui::tap(made, {20, 140});
       },
       {"ing 2 " + both + ">" + focus, "ed 2 " + both + ">" + focus}},
      {"all",
       [&] { setState(made, -1, LVIS_SELECTED, LVIS_SELECTED); },
       {"ing 0 0>2", "ed 0 0>2", "ing 1 1>3", "ed 1 1>3", "ing 2 1>3", "ed 2 1>3", "ing 3 0>2",
        "ed 3 0>2", "ing 4 0>2", "ed 4 0>2"}},
  };
  for (const Step& step : steps) {
    // Cleared for each step, so pairs() returns the changes of that step alone.
    notices.clear();
    step.act();
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(pairs(), step.expected) << step.what;
  }
  EXPECT_EQ(SendMessageW(made, LVM_GETSELECTEDCOUNT, 0, 0), 5);
  EXPECT_EQ(SendMessageW(made, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1);
  // A refused change leaves the item as it was; the release still clicks.
  answer = [](NMHDR& hdr, const commontest::Notice& n) -> LRESULT {
    // Answering LVN_ITEMCHANGING with non-zero forbids the change. All five rows are selected
    // here, so the tap on row 0 tries to deselect row 4 and is refused.
    return hdr.code == LVN_ITEMCHANGING && n.item == 4 ? 1 : 0;
  };
  notices.clear();
  shim::ui::tap(made, labelOf(made, 0));
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(state(made, 4, LVIS_SELECTED), LVIS_SELECTED);
  EXPECT_EQ(state(made, 0, kSelFocus), kSelFocus);
  EXPECT_EQ(codes().back(), NM_CLICK);
  EXPECT_EQ(last().item, 0);
}

TEST_F(ListViewTest, CheckBoxesWithTheSingleCheckRule) {
  HWND made = list(LVS_REPORT, 4);
  SendMessageW(made, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  // The state image index sits in bits 12 to 15 of the item state: 1 is the unchecked box (0x1000)
  // and 2 the checked one (0x2000). Turning on the check box style gives every row index 1.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(state(made, i, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  // The handler of a single-check list unchecks the others when one is
  // being checked.
  answer = [&](NMHDR& hdr, const commontest::Notice& n) -> LRESULT {
    // The setState calls below send LVN_ITEMCHANGING again from inside this handler. They carry
    // index 1 and so fail this test, which ends the recursion after one level.
    if (hdr.code == LVN_ITEMCHANGING &&
        (n.newState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2)) {
      for (int i = 0; i < 4; ++i) {
        if (i != n.item) setState(made, i, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
      }
    }
    return 0;
  };
  // Eight pixels from the row's left edge falls on the check box rather than on the label.
  const auto tapBox = [&](int index) {
    const RECT rect = rowRect(made, index);
    shim::ui::tap(made, {rect.left + 8, (rect.top + rect.bottom) / 2});
    shim::ui::pumpUntilIdle();
  };
  tapBox(0);
  // Checking row 2 makes the handler uncheck row 0, so one box remains checked.
  tapBox(2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(state(made, i, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(i == 2 ? 2 : 1)) << i;
  }
  EXPECT_EQ(SendMessageW(made, LVM_GETSELECTEDCOUNT, 0, 0), 0) << "a box tap selects nothing";
  tapBox(2);
  EXPECT_EQ(state(made, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1)) << "back after the last";
  // Space advances the focus item after LVN_KEYDOWN.
  setState(made, 3, LVIS_FOCUSED, LVIS_FOCUSED);
  // Key presses go to the window with the focus, so the list needs it before Space is sent.
  SetFocus(made);
  notices.clear();
  shim::ui::keyPress(VK_SPACE);
  shim::ui::pumpUntilIdle();
  // The parent hears of the key first, before any notification for the changed box.
  EXPECT_EQ(codes().front(), LVN_KEYDOWN);
  EXPECT_EQ(state(made, 3, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  // The box drawn for index 2 is the list's image 1 (checked): it differs
  // from the unchecked box of row 0.
  shim::ui::pumpUntilIdle();
  HDC dc = GetDC(made);
  const RECT checked = rowRect(made, 3);
  const RECT unchecked = rowRect(made, 0);
  // Compares the same 16 x 16 area of both rows pixel by pixel and asks for a handful of
  // differences, not for an exact picture.
  int differing = 0;
  for (int x = 0; x < 16; ++x) {
    for (int y = 0; y < 16; ++y) {
      differing += GetPixel(dc, checked.left + 2 + x, checked.top + y) !=
                   GetPixel(dc, unchecked.left + 2 + x, unchecked.top + y);
    }
  }
  ReleaseDC(made, dc);
  EXPECT_GT(differing, 4);
}

TEST_F(ListViewTest, GeometryScrollingAndViews) {
  // Wide enough for both columns beside the vertical bar.
  HWND made = list(LVS_REPORT, 30, {0, 0, 230, 150});
  // Sets the selection together with the focus, despite the name.
  LVITEMW focusOnly{};
  focusOnly.state = LVIS_FOCUSED | LVIS_SELECTED;
  focusOnly.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  HIMAGELIST images = ImageList_Create(24, 24, ILC_COLORDDB, 1, 1);
  // The small images decide the row height, 24 here. Without LVS_SHAREIMAGELISTS the list view
  // takes ownership, so the test must not destroy the images while the window lives.
  SendMessageW(made, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  const RECT first = rowRect(made, 0);
  EXPECT_EQ(first.bottom - first.top, 24);
  HWND header = reinterpret_cast<HWND>(SendMessageW(made, LVM_GETHEADER, 0, 0));
  RECT headerRect{};
  GetClientRect(header, &headerRect);
  EXPECT_TRUE(IsWindowVisible(header));
  EXPECT_EQ(first.top, headerRect.bottom);
  const int page = static_cast<int>(SendMessageW(made, LVM_GETCOUNTPERPAGE, 0, 0));
  // Only whole rows below the header count.
  EXPECT_EQ(page, (150 - headerRect.bottom) / 24);
  SendMessageW(made, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(SendMessageW(made, LVM_GETTOPINDEX, 0, 0), page);
  SendMessageW(made, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  // One wheel notch scrolls three rows.
  EXPECT_EQ(SendMessageW(made, LVM_GETTOPINDEX, 0, 0), page + 3);
  SendMessageW(made, LVM_ENSUREVISIBLE, 29, FALSE);
  // Scrolls no further than needed: row 29 becomes the last whole row, which puts 30 - page at the
  // top. Row 1 then lies above the view and becomes the top row itself.
  EXPECT_EQ(SendMessageW(made, LVM_GETTOPINDEX, 0, 0), 30 - page);
  SendMessageW(made, LVM_ENSUREVISIBLE, 1, FALSE);
  EXPECT_EQ(SendMessageW(made, LVM_GETTOPINDEX, 0, 0), 1);
  // Page Down and Page Up move the focus by a page and keep it in view.
  SendMessageW(made, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&focusOnly));
  SendMessageW(made, WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(SendMessageW(made, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1 + page);
  // A page has at most 150 / 24 = 6 rows, so two pages down from row 1 reach row 13 at the
  // furthest. The end of the list is not touched, and Page Up undoes the second step exactly.
  SendMessageW(made, WM_KEYDOWN, VK_NEXT, 0);
  SendMessageW(made, WM_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(SendMessageW(made, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1 + page);
  SendMessageW(made, LVM_ENSUREVISIBLE, 1, FALSE);
  // The string width is the text extent in the list's font.
  HDC dc = GetDC(made);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(made, WM_GETFONT, 0, 0)));
  // WM_GETFONT answers 0 when the control uses the system font, so that font is measured instead.
  if (SendMessageW(made, WM_GETFONT, 0, 0) == 0) SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SIZE extent{};
  GetTextExtentPoint32W(dc, u"Modified", 8, &extent);
  SelectObject(dc, old);
  ReleaseDC(made, dc);
  EXPECT_EQ(SendMessageW(made, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"Modified")),
            extent.cx);
  // Columns: read until failure, sub-item text, a hit on the second column.
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_FMT;
  EXPECT_TRUE(SendMessageW(made, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)));
  EXPECT_EQ(column.fmt, LVCFMT_RIGHT);
  // There are two columns, so index 2 fails; a caller can count columns this way.
  EXPECT_FALSE(SendMessageW(made, LVM_GETCOLUMNW, 2, reinterpret_cast<LPARAM>(&column)));
  SendMessageW(made, LVM_SETCOLUMNWIDTH, 1, 70);
  EXPECT_EQ(SendMessageW(made, LVM_GETCOLUMNWIDTH, 1, 0), 70);
  char16_t buffer[4];
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = buffer;
  item.cchTextMax = 4;
  // The size of 4 includes the terminator, so "12 KB" is cut to three characters and the count
  // returned is 3.
  EXPECT_EQ(SendMessageW(made, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&item)), 3);
  EXPECT_EQ(std::u16string(buffer), u"12 ");
  // A header click becomes LVN_COLUMNCLICK.
  notices.clear();
  // Column 0 covers 0 to 100 and column 1, now 70 wide, 100 to 170; 150 is inside the second and
  // clear of both dividers.
  shim::ui::tap(header, {150, 5});
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(codes(), (std::vector<UINT>{LVN_COLUMNCLICK}));
  // A column click concerns no row, so the item is -1 and the column comes in subItem.
  EXPECT_EQ(last().item, -1);
  EXPECT_EQ(last().subItem, 1);
  // List style: no header, column-major.
  SetWindowLongW(made, GWL_STYLE, (GetWindowLongW(made, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_LIST);
  SendMessageW(made, LVM_ENSUREVISIBLE, 0, FALSE);
  // With the header hidden the full height is available: 150 / 24 gives 6 rows.
  const int rows = 150 / 24;
  // Two whole columns of 100 fit into 230, so a page holds 12 items, and item 6 starts the second
  // column at the top.
  EXPECT_EQ(SendMessageW(made, LVM_GETCOUNTPERPAGE, 0, 0), rows * 2);
  EXPECT_FALSE(IsWindowVisible(header));
  EXPECT_EQ(rowRect(made, rows).left, 100);
  EXPECT_EQ(rowRect(made, rows).top, 0);
  DestroyWindow(made);
  EXPECT_FALSE(ImageList_Destroy(images)) << "the list view destroyed its image list";
}

// A report whose columns are wider than its rows' area shows a horizontal
// scroll bar and scrolls rows and header sideways together, no further
// than its last column's right edge; a narrower one has none.
TEST_F(ListViewTest, AReportWiderThanItsViewScrollsSideways) {
  HWND made = list(LVS_REPORT, 3);
  HWND header = reinterpret_cast<HWND>(SendMessageW(made, LVM_GETHEADER, 0, 0));
  // The style bit tells whether the control shows the bar at the moment.
  const auto hasBar = [&] { return (GetWindowLongW(made, GWL_STYLE) & WS_HSCROLL) != 0; };
  const auto headerLeft = [&] {
    RECT place{};
    GetWindowRect(header, &place);
    // The rectangle is passed as its two corner points, turning screen coordinates into the list's
    // own.
    MapWindowPoints(nullptr, made, reinterpret_cast<POINT*>(&place), 2);
    return place.left;
  };
  EXPECT_FALSE(hasBar());  // 100 + 100 in 200
  SendMessageW(made, LVM_SETCOLUMNWIDTH, 1, 250);
  ASSERT_TRUE(hasBar());
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  ASSERT_TRUE(GetScrollInfo(made, SB_HORZ, &info));
  // The columns add up to 100 + 250 = 350 pixels, and nMax is the last position, 349. The page is
  // the view's width.
  EXPECT_EQ(info.nMax, 349);
  EXPECT_EQ(info.nPage, 200u);
  SendMessageW(made, WM_HSCROLL, SB_PAGERIGHT, 0);
  // The furthest offset is 350 - 200 = 150, so a page to the right stops there.
  EXPECT_EQ(rowRect(made, 0).left, -150);
  EXPECT_EQ(headerLeft(), -150);
  GetScrollInfo(made, SB_HORZ, &info);
  EXPECT_EQ(info.nPos, 150);
  SendMessageW(made, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  LVHITTESTINFO hit{};
  // At offset 150, x = 10 in the view is x = 160 in the row, which is past the first 100 pixels
  // and so in column 1.
  hit.pt = POINT{10, rowRect(made, 0).top + 2};
  EXPECT_EQ(SendMessageW(made, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_EQ(hit.iSubItem, 1);
  SendMessageW(made, WM_HSCROLL, SB_LINELEFT, 0);
  // One line is 16 pixels: -150 + 16 = -134.
  EXPECT_EQ(rowRect(made, 0).left, -134);
  // Narrower again: back to the left edge, the bar gone.
  SendMessageW(made, LVM_SETCOLUMNWIDTH, 1, 50);
  // 100 + 50 = 150 fits into 200 again, so the offset must return to 0 as well; otherwise rows
  // would stay shifted with no bar to bring them back.
  EXPECT_FALSE(hasBar());
  EXPECT_EQ(rowRect(made, 0).left, 0);
  EXPECT_EQ(headerLeft(), 0);
  DestroyWindow(made);
}

TEST_F(ListViewTest, CustomDrawStagesColoursAndSkippedRows) {
  // The test does not give the list the focus, and without LVS_SHOWSELALWAYS an unfocused list
  // hides its selection.
  HWND made = list(LVS_REPORT | LVS_SHOWSELALWAYS, 3);
  setState(made, 1, LVIS_SELECTED, LVIS_SELECTED);
  setState(made, 2, LVIS_SELECTED, LVIS_SELECTED);
  answer = [](NMHDR& hdr, const commontest::Notice& n) -> LRESULT {
    if (hdr.code != NM_CUSTOMDRAW) return 0;
    // Notifications for single rows come only if the first stage asks for them with this answer.
    if (n.stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(hdr);
    // The handler claims to have drawn row 0, so the control paints nothing there and sends no
    // post-paint stage for it.
    if (n.stage == CDDS_ITEMPREPAINT && n.item == 0) return CDRF_SKIPDEFAULT;
    if (n.stage == CDDS_ITEMPREPAINT && n.item == 1) {
      // Row 1 stays selected, so the highlight wins over this background colour.
      draw.clrTextBk = RGB(0, 0, 128);
      return CDRF_NOTIFYPOSTPAINT | CDRF_NEWFONT;
    }
    if (n.stage == CDDS_ITEMPREPAINT && n.item == 2) {
      // Clearing the state takes away the selected look for this paint alone; the background
      // colour set next then shows.
      draw.nmcd.uItemState = CDIS_DEFAULT;  // no highlight of the list's own
      draw.clrTextBk = RGB(0, 128, 0);
      return 16;
    }
    return 0;
  };
  InvalidateRect(made, nullptr, TRUE);
  // Invalidating only marks the window; the painting happens in the pump below, so its notices are
  // all collected after this point.
  notices.clear();
  shim::ui::pumpUntilIdle();
  std::vector<std::pair<DWORD, int>> stages;
  for (const auto& n : notices) {
    if (n.code == NM_CUSTOMDRAW)
      stages.emplace_back(n.stage, n.stage == CDDS_PREPAINT ? 0 : n.item);
  }
  EXPECT_EQ(stages, (std::vector<std::pair<DWORD, int>>{{CDDS_PREPAINT, 0},
                                                        {CDDS_ITEMPREPAINT, 0},
                                                        {CDDS_ITEMPREPAINT, 1},
                                                        {CDDS_ITEMPOSTPAINT, 1},
                                                        {CDDS_ITEMPREPAINT, 2},
                                                        {CDDS_ITEMPOSTPAINT, 2}}));
  HDC dc = GetDC(made);
  // Reads close to the row's top left corner, where the background is expected rather than the
  // label's text.
  const auto pixelIn = [&](int index) {
    const RECT rect = rowRect(made, index);
    return GetPixel(dc, rect.left + 3, rect.top + 1);
  };
  EXPECT_EQ(pixelIn(0), GetSysColor(COLOR_WINDOW)) << "a skipped row stays blank";
  EXPECT_EQ(pixelIn(1), GetSysColor(COLOR_HIGHLIGHT)) << "still selected: highlighted";
  EXPECT_EQ(pixelIn(2), RGB(0, 128, 0)) << "selection cleared by the handler";
  ReleaseDC(made, dc);
}

TEST_F(ListViewTest, LabelEditingRefusedAndAccepted) {
  HWND made = list(LVS_LIST | LVS_SINGLESEL | LVS_EDITLABELS | LVS_NOCOLUMNHEADER, 3);
  std::vector<std::u16string> ended;  // the texts LVN_ENDLABELEDITW carried ("<null>" for none)
  // The two answers have opposite senses: non-zero refuses the start of an edit, but accepts the
  // text at its end.
  LRESULT beginAnswer = 1;
  LRESULT endAnswer = 1;
  // Captures by reference, so later assignments to the two answers take effect without setting the
  // handler again.
  answer = [&](NMHDR& hdr, const commontest::Notice&) -> LRESULT {
    if (hdr.code == LVN_BEGINLABELEDITW) return beginAnswer;
    if (hdr.code == LVN_ENDLABELEDITW) {
      const auto& info = reinterpret_cast<NMLVDISPINFOW&>(hdr);
      // A cancelled edit carries a null text pointer, which must not reach the string constructor.
      ended.push_back(info.item.pszText != nullptr ? info.item.pszText : u"<null>");
      return endAnswer;
    }
    return 0;
  };
  const auto textOf = [&](int index) {
    char16_t buffer[32] = {};
    LVITEMW item{};
    item.pszText = buffer;
    item.cchTextMax = 32;
    SendMessageW(made, LVM_GETITEMTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    return std::u16string(buffer);
  };
  // Refused: no edit, by message and by a second tap on the focus item.
  EXPECT_EQ(SendMessageW(made, LVM_EDITLABELW, 1, 0), 0);
  shim::ui::tap(made, labelOf(made, 1));
  shim::ui::pumpUntilIdle();
  // Moves the clock on so that the next tap counts as a second single tap and not as a double
  // click.
  shim::ui::advanceClock(2000);
  shim::ui::tap(made, labelOf(made, 1));
  // The edit starts only after a delay following the tap, so the pump is allowed enough time for
  // it.
  shim::ui::pumpUntilIdle(5000);
  // The first entry comes from the message, the next three from the tap that selects row 1, and
  // the last two from the tap on the row that already has the focus.
  EXPECT_EQ(codes(), (std::vector<UINT>{LVN_BEGINLABELEDITW, LVN_ITEMCHANGING, LVN_ITEMCHANGED,
                                        NM_CLICK, NM_CLICK, LVN_BEGINLABELEDITW}));
  // Accepted: Enter keeps the typed text when the parent answers non-zero.
  beginAnswer = 0;
  HWND edit = reinterpret_cast<HWND>(SendMessageW(made, LVM_EDITLABELW, 1, 0));
  ASSERT_NE(edit, nullptr);
  // The edit takes the focus itself, so the typed keys go to it.
  EXPECT_EQ(GetFocus(), edit);
  shim::ui::type(u"Renamed");
  shim::ui::keyPress(VK_RETURN);
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(IsWindow(edit));
  // The typed text replaces the whole label, with nothing left of "Row B".
  EXPECT_EQ(textOf(1), u"Renamed");
  // Escape ends with no text; an answer 0 keeps the old one.
  edit = reinterpret_cast<HWND>(SendMessageW(made, LVM_EDITLABELW, 2, 0));
  shim::ui::type(u"Lost");
  shim::ui::keyPress(VK_ESCAPE);
  shim::ui::pumpUntilIdle();
  // The text is still reported to the parent, but the answer 0 makes the list discard it.
  endAnswer = 0;
  edit = reinterpret_cast<HWND>(SendMessageW(made, LVM_EDITLABELW, 0, 0));
  shim::ui::type(u"Also lost");
  // Lets the typed characters reach the edit before the focus moves away and ends it.
  shim::ui::pumpUntilIdle();
  SetFocus(made);  // losing the focus ends the edit
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(ended, (std::vector<std::u16string>{u"Renamed", u"<null>", u"Also lost"}));
  EXPECT_EQ(textOf(2), u"Row C");
  EXPECT_EQ(textOf(0), u"Row A");
}

}  // namespace
