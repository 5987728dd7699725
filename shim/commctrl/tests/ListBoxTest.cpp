/*
 * Drives a list box purely through window messages, taps and key presses, and checks the answers,
 * the WM_COMMAND messages its parent receives and the WM_DRAWITEM requests it makes. The fixture
 * owns one visible parent, and each test puts its own child list into it under control id 100.
 * Input and painting take effect only while messages are pumped, so a test acts, pumps until idle
 * and then reads the state. Records are cleared just before the action under test, so that set-up
 * traffic is not counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shim/commctrl/StandardControls.h"
#include "shim/user/Harness.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

class ListBoxTest : public usertest::WindowTestBase {
 protected:
  ListBoxTest() { parent_ = create(WS_VISIBLE, nullptr, {0, 0, 320, 240}); }

  // For a child window the menu argument carries the control id; the tests expect this 100 back in
  // WM_COMMAND and in CtlID.
  HWND list(DWORD style) {
    return CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 150,
                           parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), nullptr,
                           nullptr);
  }

  // LB_GETTEXTLEN leaves out the terminator but LB_GETTEXT writes it, so the buffer is one
  // character longer and is trimmed afterwards. A bad index gives a negative length and the text
  // "<err>".
  static std::u16string item(HWND control, int index) {
    const auto length = SendMessageW(control, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return u"<err>";
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    SendMessageW(control, LB_GETTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
  }

  HWND parent_;
};

TEST_F(ListBoxTest, SortsStablyFindsByPrefixAndRefusesBadIndexes) {
  HWND control = list(LBS_SORT | LBS_HASSTRINGS);
  for (LPCWSTR text : {u"beta", u"Alpha", u"alpha", u"gamma", u"ALPHA"}) {
    SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  // Sorting ignores case, so the three spellings of alpha compare equal and stay in the order they
  // were added.
  const std::vector<std::u16string> expected = {u"Alpha", u"alpha", u"ALPHA", u"beta", u"gamma"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(item(control, i), expected[static_cast<size_t>(i)]);
  // Index -1 starts the search at the first item.
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"GAM")),
            4);
  // After the last alpha the search wraps to the first.
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRING, 2, reinterpret_cast<LPARAM>(u"al")), 0);
  // The search begins after the index given, so from 0 the next match is 1, not 0 itself.
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>(u"al")), 1);
  // "bet" is only a prefix of "beta"; the exact search wants the whole string, though still in
  // either case.
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"bet")),
            LB_ERR);
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"BETA")),
            3);
  EXPECT_EQ(SendMessageW(control, LB_SETITEMDATA, 3, 77), TRUE);
  EXPECT_EQ(SendMessageW(control, LB_GETITEMDATA, 3, 0), 77);
  // With five items, 5 is the first index past the end.
  for (WPARAM bad : {static_cast<WPARAM>(-1), WPARAM{5}}) {
    EXPECT_EQ(SendMessageW(control, LB_GETTEXTLEN, bad, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(control, LB_GETITEMDATA, bad, 0), LB_ERR);
  }
  // Nothing was selected before, so the refused index must leave the list without a selection.
  EXPECT_EQ(SendMessageW(control, LB_SETCURSEL, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), LB_ERR);
  // Gives LB_RESETCONTENT a selection to drop along with the items.
  EXPECT_EQ(SendMessageW(control, LB_SETCURSEL, 2, 0), 2);
  SendMessageW(control, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(control, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxTest, TapSelectsAndNotifiesOnlyWithNotifyStyle) {
  for (const DWORD style : {DWORD{0}, LBS_NOTIFY}) {
    HWND control = list(style);
    for (LPCWSTR text : {u"one", u"two", u"three"}) {
      SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    clearRecords();
    // One pixel below the top edge lies in the first row, so item 0 is expected.
    shim::ui::tap(control, POINT{5, 1});
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), 0);
    const auto commands = records({WM_COMMAND});
    if (style == LBS_NOTIFY) {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0].wParam, MAKEWPARAM(100, LBN_SELCHANGE));
    } else {
      EXPECT_TRUE(commands.empty());
    }
    EXPECT_EQ(SendMessageW(control, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_WANTARROWS);
    // Both passes use the same place and control id, so the first list goes before the second is
    // made.
    DestroyWindow(control);
  }
}

TEST_F(ListBoxTest, OwnerDrawnListMeasuresOnceAndDrawsOnlyVisibleRows) {
  std::vector<MEASUREITEMSTRUCT> measured;
  std::vector<DRAWITEMSTRUCT> drawn;
  // The handler must be in place before the list is created, because WM_MEASUREITEM arrives during
  // creation.
  setHandler([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_MEASUREITEM) {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // Copied before the height is filled in, so the record shows what the control sent.
      measured.push_back(*item);
      item->itemHeight = 20;
      return TRUE;
    }
    if (message == WM_DRAWITEM) {
      drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    }
    return std::nullopt;
  });
  HWND control = list(LBS_OWNERDRAWFIXED | LBS_NOTIFY);
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_EQ(measured[0].CtlType, ODT_LISTBOX);
  EXPECT_EQ(measured[0].CtlID, 100u);
  EXPECT_EQ(SendMessageW(control, LB_GETITEMHEIGHT, 0, 0), 20);
  // Without LBS_HASSTRINGS an owner-drawn list keeps the lParam itself as item data, so no string
  // is read from these numbers.
  for (LPARAM value = 0; value < 50; ++value) SendMessageW(control, LB_ADDSTRING, 0, 1000 + value);
  EXPECT_EQ(SendMessageW(control, LB_GETITEMDATA, 3, 0), 1003);
  // Selected before the first paint is pumped, so each visible row is drawn just once and row 2
  // already carries ODS_SELECTED.
  SendMessageW(control, LB_SETCURSEL, 2, 0);
  shim::ui::pumpUntilIdle();
  // 150 pixels of 20-pixel rows: eight rows show, partly the last.
  ASSERT_EQ(drawn.size(), 8u);
  for (size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].itemID, i);
    EXPECT_EQ(drawn[i].itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(drawn[i].itemData, 1000 + i);
    EXPECT_EQ(drawn[i].rcItem.top, static_cast<LONG>(20 * i));
    EXPECT_EQ((drawn[i].itemState & ODS_SELECTED) != 0, i == 2);
    EXPECT_EQ(drawn[i].hwndItem, control);
  }
  // The handler refers to the local vectors and has to go before they do.
  setHandler(nullptr);
}

TEST_F(ListBoxTest, ScrollsByBarWheelAndKeys) {
  HWND control = list(WS_VSCROLL | LBS_NOTIFY);
  for (int i = 0; i < 1000; ++i) {
    const std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  const auto height = static_cast<int>(SendMessageW(control, LB_GETITEMHEIGHT, 0, 0));
  RECT client{};
  GetClientRect(control, &client);
  // Counts whole rows only; a row cut off at the bottom does not belong to the page.
  const int page = client.bottom / height;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(control, SB_VERT, &info));
  EXPECT_EQ(info.nMax, 999);
  EXPECT_EQ(info.nPage, static_cast<UINT>(page));
  struct Step {
    UINT message;
    WPARAM wParam;
    int top;
  };
  // Each step starts where the one before it ended. A wheel notch of 120 moves three rows: from
  // page, -120 gives page + 3, then 240 goes back six to page - 3. The top index stays between 0
  // and 1000 - page, so a line down at the bottom or up at the top changes nothing.
  const Step steps[] = {
      {WM_VSCROLL, SB_PAGEDOWN, page},
      {WM_VSCROLL, SB_LINEDOWN, page + 1},
      {WM_VSCROLL, SB_LINEUP, page},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, -120), page + 3},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 240), page - 3},
      {WM_VSCROLL, SB_BOTTOM, 1000 - page},
      {WM_VSCROLL, SB_LINEDOWN, 1000 - page},
      {WM_VSCROLL, SB_TOP, 0},
      {WM_VSCROLL, SB_LINEUP, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.message << " " << step.wParam);
    SendMessageW(control, step.message, step.wParam, 0);
    EXPECT_EQ(SendMessageW(control, LB_GETTOPINDEX, 0, 0), step.top);
    EXPECT_EQ(GetScrollPos(control, SB_VERT), step.top);
  }
  // Keys move the selection, keep it in view and notify.
  SetFocus(control);
  clearRecords();
  shim::ui::keyPress(VK_DOWN);
  shim::ui::keyPress(VK_END);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), 999);
  EXPECT_EQ(SendMessageW(control, LB_GETTOPINDEX, 0, 0), 1000 - page);
  EXPECT_EQ(records({WM_COMMAND}).size(), 2u);
  // Page Up moves page - 1 rows, from 999 to 1000 - page, which is the row already at the top. Up
  // then goes to 999 - page and scrolls the view by one.
  shim::ui::keyPress(VK_PRIOR);
  shim::ui::keyPress(VK_UP);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), 999 - page);
  EXPECT_EQ(SendMessageW(control, LB_GETTOPINDEX, 0, 0), 999 - page);
  // A character selects the next item starting with it.
  shim::ui::type(u"i");
  shim::ui::pumpUntilIdle();
  // All items start with "item", so the next match is simply the row after the selected one.
  EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), 1000 - page);
}

}  // namespace
