#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shim/commctrl/StandardControls.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

class ListBoxTest : public usertest::WindowTestBase {
 protected:
  ListBoxTest() { parent_ = create(WS_VISIBLE, nullptr, {0, 0, 320, 240}); }

  HWND list(DWORD style) {
    return CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 150,
                           parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), nullptr,
                           nullptr);
  }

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
  const std::vector<std::u16string> expected = {u"Alpha", u"alpha", u"ALPHA", u"beta", u"gamma"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(item(control, i), expected[static_cast<size_t>(i)]);
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"GAM")),
            4);
  // After the last alpha the search wraps to the first.
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRING, 2, reinterpret_cast<LPARAM>(u"al")), 0);
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>(u"al")), 1);
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"bet")),
            LB_ERR);
  EXPECT_EQ(SendMessageW(control, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"BETA")),
            3);
  EXPECT_EQ(SendMessageW(control, LB_SETITEMDATA, 3, 77), TRUE);
  EXPECT_EQ(SendMessageW(control, LB_GETITEMDATA, 3, 0), 77);
  for (WPARAM bad : {static_cast<WPARAM>(-1), WPARAM{5}}) {
    EXPECT_EQ(SendMessageW(control, LB_GETTEXTLEN, bad, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(control, LB_GETITEMDATA, bad, 0), LB_ERR);
  }
  EXPECT_EQ(SendMessageW(control, LB_SETCURSEL, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), LB_ERR);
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
    DestroyWindow(control);
  }
}

}  // namespace
