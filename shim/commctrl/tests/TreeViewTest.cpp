// The tree view: state images and taps, navigation, deletion, sorting, hit
// tests and custom draw.
#include <gtest/gtest.h>

#include <string>

#include "shim/commctrl/tests/NotifyRecorder.h"
#include "shim/user/Harness.h"

namespace {

// Puts tree views under the recording parent and wraps the tree messages that the tests repeat.
// The item helpers are static and work by messages alone, so a notification handler can call them
// too. The data given to add() comes back as the item of a recorded tree Notice, which is why
// tests give their items different numbers.
class TreeViewTest : public commontest::CommonControlTest {
 protected:
  HWND tree(DWORD style) {
    HWND made = control(WC_TREEVIEWW, style, {0, 0, 200, 150});
    // Gets the first painting done before a test begins to look at the tree.
    shim::ui::pumpUntilIdle();
    return made;
  }
  // Answers null when the tree refuses the item, for example under a parent that has been deleted.
  static HTREEITEM add(HWND made, HTREEITEM parentItem, LPCWSTR text, LPARAM data,
                       HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parentItem;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    // The structure's text pointer is not const because TVM_GETITEMW uses the same field as an
    // output buffer.
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(made, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  }
  // The state image index sits in bits 12 to 15 of the item state, so a state of 0x2000 gives 2.
  static UINT stateImage(HWND made, HTREEITEM item) {
    return static_cast<UINT>(SendMessageW(made, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item),
                                          TVIS_STATEIMAGEMASK)) >>
           12;
  }
  // TRUE asks for the text's rectangle instead of the whole row. The answer is not checked, so the
  // item must be in an expanded branch for the rectangle, and the points taken from it, to mean
  // anything.
  static RECT label(HWND made, HTREEITEM item) {
    RECT rect{};
    TreeView_GetItemRect(made, item, &rect, TRUE);
    return rect;
  }
  // The state image stands directly left of the label as long as the tree has no TVSIL_NORMAL
  // list; with one, this point would fall on the icon.
  static POINT onBox(HWND made, HTREEITEM item) {
    const RECT rect = label(made, item);
    return POINT{rect.left - 6, (rect.top + rect.bottom) / 2};
  }
  static POINT onLabel(HWND made, HTREEITEM item) {
    const RECT rect = label(made, item);
    return POINT{rect.left + 4, (rect.top + rect.bottom) / 2};
  }
  // The item may stay null for codes that need no starting point, such as TVGN_ROOT and
  // TVGN_CARET.
  static HTREEITEM next(HWND made, WPARAM code, HTREEITEM item = nullptr) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(made, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  // The capacity counts the terminating null, so 3 leaves room for two characters. The text is cut
  // at its first null, and a refused message gives "<fail>", which can't be mistaken for an empty
  // label.
  static std::u16string text(HWND made, HTREEITEM item, int capacity = 64) {
    std::u16string buffer(static_cast<size_t>(capacity), u'\0');
    TVITEMW get{};
    get.mask = TVIF_TEXT | TVIF_HANDLE;
    get.hItem = item;
    get.pszText = buffer.data();
    get.cchTextMax = capacity;
    if (!SendMessageW(made, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get))) return u"<fail>";
    return std::u16string(buffer.c_str());
  }
};

TEST_F(TreeViewTest, StateImagesAdvanceAfterTheClickAndOnlyByUsers) {
  // TVS_CHECKBOXES gives new items state image 1, the empty box; index 0 means no state image.
  HWND made = tree(TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_LINESATROOT);
  HTREEITEM group = add(made, TVI_ROOT, u"Group", 1);
  HTREEITEM child = add(made, group, u"Child", 2);
  EXPECT_EQ(stateImage(made, group), 1u);
  EXPECT_EQ(stateImage(made, child), 1u);
  // The click handler reads the old index; a message it posts reads the new.
  std::vector<std::pair<UINT, UINT>> seen;  // (at NM_CLICK, at the posted message)
  // The answer reads this by reference, so the test can switch between accepting and refusing a
  // click without a new handler.
  LRESULT refuse = 0;
  answer = [&](NMHDR& hdr, const commontest::Notice&) -> LRESULT {
    if (hdr.code == NM_CLICK) {
      seen.emplace_back(stateImage(made, group), 0);
      // A posted message waits until the click has been dealt with, so its handler sees the state
      // that the click left and completes the pair.
      PostMessageW(parent, WM_USER + 1, 0, 0);
      return refuse;
    }
    return 0;
  };
  // Takes the place of the recorder's own handler, because WM_USER + 1 must be seen as well. It
  // looks up answer at each notification, so the later assignments to answer still take effect.
  setHandler([&, old = answer](HWND window, UINT message, WPARAM,
                               LPARAM lParam) -> std::optional<LRESULT> {
    if (window != parent) return std::nullopt;
    if (message == WM_USER + 1) {
      seen.back().second = stateImage(made, group);
      return 0;
    }
    if (message != WM_NOTIFY) return std::nullopt;
    auto& header = *reinterpret_cast<NMHDR*>(lParam);
    // Records the code and leaves the other fields at their defaults, which is enough for codes().
    notices.push_back({header.code});
    return answer(header, notices.back());
  });
  shim::ui::tap(made, onBox(made, group));
  shim::ui::pumpUntilIdle();
  refuse = 1;
  shim::ui::advanceClock(2000);
  shim::ui::tap(made, onBox(made, group));
  shim::ui::pumpUntilIdle();
  // The first click reads 1 and its posted message 2. The second is answered with 1, which refuses
  // the advance, so both read 2.
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, UINT>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(next(made, TVGN_CARET), nullptr) << "a box tap selects nothing";
  refuse = 0;

  // Four images of the page's own (blank, checked, empty, mixed) cycle 1, 2, 3, 1.
  HIMAGELIST four = ImageList_Create(13, 13, ILC_MASK, 4, 1);
  HDC screen = GetDC(nullptr);
  // The strip is 4 * 13 = 52 pixels wide, so a single ImageList_Add cuts it into four images.
  HBITMAP strip = CreateCompatibleBitmap(screen, 52, 13);
  ReleaseDC(nullptr, screen);
  ImageList_Add(four, strip, nullptr);
  const auto own = SendMessageW(made, TVM_GETIMAGELIST, TVSIL_STATE, 0);
  EXPECT_EQ(ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(own)), 3)
      << "blank, empty, checked";
  SendMessageW(made, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(four));
  EXPECT_EQ(SendMessageW(made, TVM_GETIMAGELIST, TVSIL_STATE, 0), reinterpret_cast<LRESULT>(four));
  std::vector<UINT> cycle;
  for (int i = 0; i < 3; ++i) {
    shim::ui::advanceClock(2000);  // separate taps, not double taps
    shim::ui::tap(made, onBox(made, group));
    shim::ui::pumpUntilIdle();
    cycle.push_back(stateImage(made, group));
  }
  // The new list leaves the item's index at 2, where the refused click left it. Three taps
  // therefore give 3, then 1 past the end, then 2.
  EXPECT_EQ(cycle, (std::vector<UINT>{3, 1, 2}));
  // Space: TVN_KEYDOWN, then one advance of the caret item.
  SendMessageW(made, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(group));
  SetFocus(made);
  // Cleared after the selection and the focus change, so that the first code left is the one
  // caused by the key.
  notices.clear();
  shim::ui::keyPress(VK_SPACE);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(stateImage(made, group), 3u);
  EXPECT_EQ(codes().front(), TVN_KEYDOWN);

  // A double tap on a box: two clicks, two advances, then NM_DBLCLK, whose
  // answer 1 keeps the group as it was.
  answer = [](NMHDR& hdr, const commontest::Notice&) -> LRESULT { return hdr.code == NM_DBLCLK; };
  notices.clear();
  shim::ui::advanceClock(2000);
  shim::ui::doubleTap(made, onBox(made, group));
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(codes(), (std::vector<UINT>{NM_CLICK, NM_CLICK, NM_DBLCLK}));
  // From 3 the two clicks lead to 1 and then 2; the refusal of NM_DBLCLK does not undo them.
  EXPECT_EQ(stateImage(made, group), 2u);
  // The group is still collapsed, so the refusing answer comes first and must leave it so. The
  // second round, answered with 0, lets the double tap expand it.
  for (const LRESULT dblAnswer : {LRESULT{1}, LRESULT{0}}) {
    answer = [&](NMHDR& hdr, const commontest::Notice&) -> LRESULT {
      return hdr.code == NM_DBLCLK ? dblAnswer : 0;
    };
    shim::ui::advanceClock(2000);
    shim::ui::doubleTap(made, onLabel(made, group));
    shim::ui::pumpUntilIdle();
    const bool expanded =
        (SendMessageW(made, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(group), TVIS_EXPANDED) != 0);
    EXPECT_EQ(expanded, dblAnswer == 0);
  }
  // TVM_EXPAND and TVM_SETITEM notify nothing.
  notices.clear();
  // The last round left the group expanded, so this is a real change and its silence means
  // something.
  SendMessageW(made, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(group));
  TVITEMW set{};
  set.mask = TVIF_STATE | TVIF_HANDLE;
  set.hItem = child;
  set.state = INDEXTOSTATEIMAGEMASK(3);
  // The mask limits the change to the state image bits; index 3 is 0x3000 there, and the item's
  // other states stay as they are.
  set.stateMask = TVIS_STATEIMAGEMASK;
  SendMessageW(made, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set));
  EXPECT_EQ(stateImage(made, child), 3u);
  EXPECT_TRUE(codes().empty());
  DestroyWindow(made);
  // The window goes first: destroying the list succeeds only if the tree has left it alone.
  EXPECT_TRUE(ImageList_Destroy(four)) << "a tree never destroys lists it was given";
  DeleteObject(strip);
}

TEST_F(TreeViewTest, NavigationOrderDeletionAndHitTests) {
  HWND made = tree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
  HTREEITEM a = add(made, TVI_ROOT, u"a", 1);
  HTREEITEM b = add(made, TVI_ROOT, u"b", 2);
  HTREEITEM a1 = add(made, a, u"a1", 11);
  HTREEITEM a2 = add(made, a, u"a2", 12);
  HTREEITEM a1x = add(made, a1, u"a1x", 111);
  // Goes in front of a, so the top level reads first, a, b.
  HTREEITEM first = add(made, TVI_ROOT, u"first", 0, TVI_FIRST);
  SendMessageW(made, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));  // a1 stays collapsed
  struct Case {
    WPARAM code;
    HTREEITEM from;
    HTREEITEM expected;
  };
  // Next and previous stay among siblings. TVGN_NEXTVISIBLE follows the rows on screen: from a1 it
  // passes over the hidden a1x to a2, and from a2 it climbs to b. Inserting items sets no caret.
  const Case cases[] = {
      {TVGN_ROOT, nullptr, first},
      {TVGN_NEXT, first, a},
      {TVGN_NEXT, b, nullptr},
      {TVGN_PREVIOUS, a, first},
      {TVGN_CHILD, a, a1},
      {TVGN_CHILD, a1, a1x},
      {TVGN_PARENT, a1x, a1},
      {TVGN_PARENT, a, nullptr},
      {TVGN_NEXTVISIBLE, a1, a2},
      {TVGN_NEXTVISIBLE, a2, b},
      {TVGN_FIRSTVISIBLE, nullptr, first},
      {TVGN_CARET, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next(made, c.code, c.from), c.expected) << "code " << c.code;
  }
  // Sorted insertion and sorting without regard to case, stable.
  HTREEITEM sorted = add(made, a, u"A15", 13, TVI_SORT);
  EXPECT_EQ(next(made, TVGN_NEXT, a1), sorted);
  add(made, TVI_ROOT, u"B", 3);
  SendMessageW(made, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  std::u16string order;
  for (HTREEITEM item = next(made, TVGN_ROOT); item != nullptr;
       item = next(made, TVGN_NEXT, item)) {
    order += text(made, item) + u" ";
  }
  // B was added after b and equals it when case is ignored, so a stable sort keeps b in front.
  EXPECT_EQ(order, u"a b B first ");
  EXPECT_EQ(text(made, a1x, 3), u"a1");  // cut to cchTextMax
  // Hit tests over every area of a row at level 1 with a button.
  const RECT rect = label(made, a1);
  const int y = (rect.top + rect.bottom) / 2;
  struct Hit {
    POINT point;
    UINT flags;
    HTREEITEM item;
  };
  // The label is the starting point for most probes. With neither state image nor icon, the button
  // is what lies 8 pixels to its left. y 149 is the last line of the client area, below the rows,
  // and a point left of the window also counts as nowhere.
  const Hit hits[] = {
      {{rect.left + 2, y}, TVHT_ONITEMLABEL, a1},  {{rect.right + 5, y}, TVHT_ONITEMRIGHT, a1},
      {{rect.left - 8, y}, TVHT_ONITEMBUTTON, a1}, {{2, y}, TVHT_ONITEMINDENT, a1},
      {{5, 149}, TVHT_NOWHERE, nullptr},           {{-5, y}, TVHT_NOWHERE, nullptr},
  };
  for (const Hit& hit : hits) {
    TVHITTESTINFO info{};
    info.pt = hit.point;
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(
                  SendMessageW(made, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))),
              hit.item);
    EXPECT_EQ(info.flags, hit.flags) << hit.point.x << "," << hit.point.y;
  }
  HIMAGELIST icons = ImageList_Create(16, 16, ILC_MASK, 1, 1);
  SendMessageW(made, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(icons));
  TVHITTESTINFO info{};
  // The label is measured again because an icon now stands between it and the button; 4 pixels to
  // its left falls inside the 16-pixel icon.
  info.pt = {label(made, a1).left - 4, y};
  SendMessageW(made, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.flags, TVHT_ONITEMICON);

  // Selection, then deleting everything: one TVN_DELETEITEMW per item,
  // children first; the caret goes silently; stale handles fail.
  SendMessageW(made, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1));
  // The list has not been cleared since the tree was made, so this also shows that inserting,
  // expanding and sorting sent nothing besides custom draw. Selecting by message does notify,
  // unlike expanding.
  EXPECT_EQ(codes(), (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
  notices.clear();
  SendMessageW(made, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  std::vector<int> deleted;
  for (const auto& n : notices) {
    EXPECT_EQ(n.code, TVN_DELETEITEMW);
    deleted.push_back(n.item);
  }
  // Siblings go from last to first and children before their parent: first, B, b, then a2, A15,
  // a1x, a1 and finally a.
  EXPECT_EQ(deleted, (std::vector<int>{0, 3, 2, 12, 13, 111, 11, 1}));
  EXPECT_EQ(next(made, TVGN_CARET), nullptr);
  EXPECT_EQ(SendMessageW(made, TVM_GETCOUNT, 0, 0), 0);
  // The old handles must be turned down by each message that takes one, including b as the parent
  // of a new item.
  EXPECT_EQ(text(made, a), u"<fail>");
  EXPECT_FALSE(SendMessageW(made, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a1)));
  EXPECT_FALSE(SendMessageW(made, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
  EXPECT_EQ(add(made, b, u"orphan", 9), nullptr);
  HTREEITEM fresh = add(made, TVI_ROOT, u"fresh", 4);
  // Otherwise a handle kept from before the deletion could suddenly name a different item.
  EXPECT_NE(fresh, a) << "handles are never reused";
  DestroyWindow(made);
  ImageList_Destroy(icons);
}

TEST_F(TreeViewTest, AnOverflowingTreeShowsItsBarAndScrollsToItsLastItem) {
  HWND made = tree(TVS_HASLINES);
  // The tree adds and removes its scroll bar through its own window style, so the style tells
  // whether there is one.
  const auto hasBar = [&] {
    return (GetWindowLongW(made, GWL_STYLE) & static_cast<LONG>(WS_VSCROLL)) != 0;
  };
  add(made, TVI_ROOT, u"First", 0);
  EXPECT_FALSE(hasBar());
  HTREEITEM last = nullptr;
  for (int i = 1; i < 200; ++i) last = add(made, TVI_ROOT, u"Item", i);
  ASSERT_TRUE(hasBar());
  SCROLLINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  ASSERT_TRUE(GetScrollInfo(made, SB_VERT, &bar));
  // The range counts items, not pixels: 200 of them are numbered 0 to 199.
  EXPECT_EQ(bar.nMax, 199);
  EXPECT_GT(bar.nPage, 0u);
  // Paging down by the bar reaches the last item.
  RECT client{};
  GetClientRect(made, &client);
  // The count bounds the loop, so a tree that does not scroll fails the checks below instead of
  // hanging the test.
  for (int i = 0; i < 200 && label(made, last).bottom > client.bottom; ++i) {
    SendMessageW(made, WM_VSCROLL, SB_PAGEDOWN, 0);
  }
  EXPECT_LE(label(made, last).bottom, client.bottom);
  EXPECT_GE(label(made, last).top, 0);
  GetScrollInfo(made, SB_VERT, &bar);
  // The highest position is nMax - nPage + 1, here 200 - nPage, which puts the last item at the
  // foot of the page.
  EXPECT_EQ(bar.nPos, 200 - static_cast<int>(bar.nPage));
  // Emptied, it needs its bar no more.
  SendMessageW(made, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  EXPECT_FALSE(hasBar());
}

TEST_F(TreeViewTest, CustomDrawColoursAndSkippedItems) {
  // The tree has no focus in this test; the style keeps the selection drawn, so its colours can be
  // checked.
  HWND made = tree(TVS_SHOWSELALWAYS);
  HTREEITEM plain = add(made, TVI_ROOT, u"Plain", 1);
  add(made, TVI_ROOT, u"Unavailable", 2);
  add(made, TVI_ROOT, u"Skipped", 3);
  SendMessageW(made, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(plain));
  std::vector<DWORD> stages;
  setHandler([&](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (window != parent || message != WM_NOTIFY) return std::nullopt;
    auto& header = *reinterpret_cast<NMHDR*>(lParam);
    if (header.code != NM_CUSTOMDRAW) return 0;
    auto& draw = reinterpret_cast<NMTVCUSTOMDRAW&>(header);
    stages.push_back(draw.nmcd.dwDrawStage);
    // Asks for a notification for each item; with the default answer the tree would send none of
    // the item stages.
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    // The tree has filled in the selected item's colours before it asks, so a handler can read
    // them or write others into the same structure.
    if (draw.nmcd.lItemlParam == 1) {
      EXPECT_EQ(draw.nmcd.uItemState & CDIS_SELECTED, CDIS_SELECTED);
      EXPECT_EQ(draw.clrTextBk, GetSysColor(COLOR_HIGHLIGHT));
    }
    if (draw.nmcd.lItemlParam == 2) {
      draw.clrText = GetSysColor(COLOR_GRAYTEXT);
      draw.clrTextBk = RGB(0, 0, 128);
      return 16;  // CDRF_NOTIFYPOSTPAINT with the colours set
    }
    return draw.nmcd.lItemlParam == 3 ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;
  });
  InvalidateRect(made, nullptr, TRUE);
  shim::ui::pumpUntilIdle();
  // One painting in order: the whole tree, Plain, Unavailable and its postpaint, then Skipped.
  // Only Unavailable's answer asked for a postpaint, so no other appears.
  EXPECT_EQ(stages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT,
                                        CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT}));
  HTREEITEM unavailable = next(made, TVGN_NEXT, plain);
  HTREEITEM skipped = next(made, TVGN_NEXT, unavailable);
  HDC dc = GetDC(made);
  const RECT second = label(made, unavailable);
  const RECT third = label(made, skipped);
  const RECT firstLabel = label(made, plain);
  // One pixel inside the label's corner shows its background, clear of the letters.
  EXPECT_EQ(GetPixel(dc, second.left + 1, second.top + 1), RGB(0, 0, 128));
  EXPECT_EQ(GetPixel(dc, firstLabel.left + 1, firstLabel.top + 1), GetSysColor(COLOR_HIGHLIGHT));
  bool blank = true;
  // A skipped item still has a label rectangle, so every pixel in it can be compared with the
  // window colour.
  for (int x = third.left; x < third.right; ++x) {
    for (int y = third.top; y < third.bottom; ++y)
      blank &= GetPixel(dc, x, y) == GetSysColor(COLOR_WINDOW);
  }
  EXPECT_TRUE(blank) << "a skipped item stays undrawn";
  ReleaseDC(made, dc);
}

}  // namespace
