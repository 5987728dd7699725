/*
 * Checks which messages input and activation produce, in what order and with which parameters. A
 * test creates windows through the fixture, clears the records its set-up left behind, acts
 * through a Win32 call or a simulated press, tap or key, and compares what was recorded. Simulated
 * input is followed by pumping until idle before the results are read, while calls such as
 * SetFocus are checked straight away. A handler that returns nullopt leaves the message to the
 * default handling.
 */
#include <gtest/gtest.h>

#include "shim/user/tests/UserTestSupport.h"

namespace {

using usertest::Record;

class InputTest : public usertest::WindowTestBase {};

TEST_F(InputTest, FocusMovesWithItsMessagePair) {
  HWND frame = create(WS_VISIBLE);
  HWND first = create(WS_CHILD | WS_VISIBLE, frame, {0, 0, 10, 10});
  HWND second = create(WS_CHILD | WS_VISIBLE, frame, {10, 0, 20, 10});
  SetFocus(first);
  // Creating the windows and the first SetFocus also send focus messages; without this the count
  // of two below would not hold.
  clearRecords();
  EXPECT_EQ(SetFocus(second), first);
  // Each message names the other window in wParam: WM_KILLFOCUS the one gaining the focus,
  // WM_SETFOCUS the one losing it.
  const auto pair = records({WM_KILLFOCUS, WM_SETFOCUS});
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].window, first);
  EXPECT_EQ(reinterpret_cast<HWND>(pair[0].wParam), second);
  EXPECT_EQ(pair[1].window, second);
  EXPECT_EQ(reinterpret_cast<HWND>(pair[1].wParam), first);
  EXPECT_EQ(GetFocus(), second);
  // Disabling clears focus and capture, then WM_ENABLE.
  SetCapture(second);
  clearRecords();
  EnableWindow(second, FALSE);
  // messagesTo keeps only the listed messages for that window, in order of arrival, so this also
  // pins WM_ENABLE as the last of the three.
  EXPECT_EQ(messagesTo(second, {WM_CANCELMODE, WM_KILLFOCUS, WM_ENABLE}),
            (std::vector<UINT>{WM_CANCELMODE, WM_KILLFOCUS, WM_ENABLE}));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(IsWindowEnabled(second));
}

TEST_F(InputTest, ActivationPairsAndClosingAnOwnedPopupActivatesItsOwner) {
  HWND owner = create(WS_VISIBLE);
  EXPECT_EQ(GetForegroundWindow(), owner);
  clearRecords();
  // Showing a new popup activates it without a further call. The owner hears of its deactivation
  // first, and lParam names the other window both times.
  HWND popup = create(WS_POPUP | WS_VISIBLE, owner, {0, 0, 20, 20});
  auto activations = records({WM_ACTIVATE});
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0].window, owner);
  // Only the low word holds the activation code; the high word of wParam tells whether the window
  // is minimized.
  EXPECT_EQ(LOWORD(activations[0].wParam), WA_INACTIVE);
  EXPECT_EQ(reinterpret_cast<HWND>(activations[0].lParam), popup);
  EXPECT_EQ(activations[1].window, popup);
  EXPECT_EQ(LOWORD(activations[1].wParam), WA_ACTIVE);
  EXPECT_EQ(reinterpret_cast<HWND>(activations[1].lParam), owner);
  EXPECT_EQ(GetFocus(), popup);  // the default of WM_ACTIVATE

  // The activation order becomes owner, popup, other, popup. When the popup closes, "other" was
  // active more recently than the owner, so the result below shows that ownership decides, not
  // recency.
  HWND other = create(WS_VISIBLE);
  SetForegroundWindow(popup);
  SendMessageW(popup, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(GetForegroundWindow(), owner);
  // With the owner gone there is no owner to fall back on, so the remaining top-level window takes
  // over, and after that nothing is left.
  DestroyWindow(owner);
  EXPECT_EQ(GetForegroundWindow(), other);
  DestroyWindow(other);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(InputTest, TapActivatesAndCaptureKeepsTheButtonUp) {
  HWND left = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  HWND right = create(WS_VISIBLE, nullptr, {200, 0, 300, 100});
  EXPECT_EQ(GetForegroundWindow(), right);
  // The capture is what sends the later move and release to the left window: the point (250, 50)
  // lies inside the right one, which spans 200 to 300.
  setHandler([](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_LBUTTONDOWN) SetCapture(h);
    if (m == WM_LBUTTONUP) ReleaseCapture();
    return std::nullopt;
  });
  clearRecords();
  shim::ui::press(POINT{10, 20});
  shim::ui::moveTo(POINT{250, 50});
  shim::ui::release(POINT{250, 50});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(GetForegroundWindow(), left);
  // The deactivated window's record comes first, so the last one belongs to the window tapped. A
  // press gives WA_CLICKACTIVE where activation by a call gives WA_ACTIVE.
  EXPECT_EQ(records({WM_ACTIVATE}).back().wParam, static_cast<WPARAM>(WA_CLICKACTIVE));
  const auto mouse = records({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP});
  ASSERT_EQ(mouse.size(), 3u);
  for (const Record& r : mouse) EXPECT_EQ(r.window, left);
  // The left window stands at (0, 0) without a border, so its client coordinates equal the screen
  // coordinates pressed.
  EXPECT_EQ(mouse[0].lParam, MAKELPARAM(10, 20));
  EXPECT_EQ(mouse[0].wParam, MK_LBUTTON);
  EXPECT_EQ(mouse[2].lParam, MAKELPARAM(250, 50));  // outside, in its client coordinates
  EXPECT_TRUE(messagesTo(right, {WM_LBUTTONUP}).empty());
  EXPECT_EQ(GetMessagePos(), MAKELONG(250, 50));
}

TEST_F(InputTest, MouseMessagesComeAfterSetCursorUnlessCaptured) {
  HWND frame = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  HWND button = create(WS_CHILD | WS_VISIBLE, frame, {10, 10, 50, 50});
  setHandler([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h == button && m == WM_LBUTTONDOWN) SetCapture(h);
    if (h == button && m == WM_LBUTTONUP) ReleaseCapture();
    return std::nullopt;
  });
  clearRecords();
  // The point is relative to the button, which starts at (10, 10).
  shim::ui::tap(button, POINT{5, 5});
  shim::ui::pumpUntilIdle();
  // There is one WM_SETCURSOR, for the press. The release comes while the button holds the
  // capture, so none precedes it.
  EXPECT_EQ(messagesTo(button, {WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP}),
            (std::vector<UINT>{WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // The child's default handling asks its parent, with the same parameters.
  const auto asked = records({WM_SETCURSOR});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].window, frame);
  // wParam stays the window under the cursor even in the frame's copy, and lParam joins the
  // hit-test code with the mouse message that is about to follow.
  for (const Record& r : asked) {
    EXPECT_EQ(reinterpret_cast<HWND>(r.wParam), button);
    EXPECT_EQ(r.lParam, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  }
}

TEST_F(InputTest, TapOnADisabledWindowReachesNothing) {
  HWND frame = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  HWND button = create(WS_CHILD | WS_VISIBLE | WS_DISABLED, frame, {10, 10, 50, 50});
  clearRecords();
  shim::ui::tap(button, POINT{5, 5});
  shim::ui::pumpUntilIdle();
  // The records are not filtered by window here, so this also shows that the tap does not fall
  // through to the frame.
  EXPECT_TRUE(records({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
  // A refused tap leaves its reason as the last entry of the call log, which lets a test writer
  // see why nothing happened.
  const auto log = shim::ui::callLog();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("disabled"), std::string::npos);
}

TEST_F(InputTest, HitTestingPassesTransparentWindowsAndDoubleTapsNeedTheClassStyle) {
  HWND below = create(WS_VISIBLE, nullptr, {0, 0, 100, 100}, 0, u"TestDoubleTap");
  // This window covers the same area and lies on top, so without the HTTRANSPARENT answer below it
  // would take every tap at (50, 50).
  HWND glass = create(WS_VISIBLE | WS_POPUP, nullptr, {0, 0, 100, 100}, WS_EX_TOPMOST);
  setHandler([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_NCHITTEST && h == glass) return HTTRANSPARENT;
    return std::nullopt;
  });
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), below);
  clearRecords();
  shim::ui::doubleTap(POINT{50, 50});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(messagesTo(below, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
  // The second half repeats the double tap on a window of the fixture's default class. There the
  // second press arrives as another plain WM_LBUTTONDOWN.
  DestroyWindow(below);
  HWND plain = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  clearRecords();
  shim::ui::doubleTap(POINT{50, 50});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(messagesTo(plain, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
}

TEST_F(InputTest, TapAndHoldSendsTheContextMenuToTheParent) {
  HWND frame = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  HWND list = create(WS_CHILD | WS_VISIBLE, frame, {10, 10, 60, 60});
  std::optional<shim::ui::Press> pressSeen;
  setHandler([&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The current press can only be read while it is being handled, so it is copied here; after
    // pumping it is empty again, as the last check shows.
    if (m == WM_LBUTTONDOWN) pressSeen = shim::ui::currentPress();
    return std::nullopt;
  });
  clearRecords();
  shim::ui::tapAndHold(list, POINT{5, 5});
  shim::ui::pumpUntilIdle();
  ASSERT_TRUE(pressSeen.has_value());
  EXPECT_TRUE(pressSeen->hold);
  const auto menus = records({WM_CONTEXTMENU});
  ASSERT_EQ(menus.size(), 2u);  // the list's default hands it to its parent
  EXPECT_EQ(menus[0].window, list);
  EXPECT_EQ(menus[1].window, frame);
  EXPECT_EQ(reinterpret_cast<HWND>(menus[1].wParam), list);
  // The position is in screen coordinates: the list starts at (10, 10) and the tap is at (5, 5)
  // inside it, which gives (15, 15).
  EXPECT_EQ(menus[1].lParam, MAKELPARAM(15, 15));
  EXPECT_FALSE(shim::ui::currentPress().has_value());
}

TEST_F(InputTest, TypedTextGivesCharactersAndKeys) {
  HWND edit = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  SetFocus(edit);
  clearRecords();
  shim::ui::type(u"ab\r");
  shim::ui::key(VK_F1, true, true);
  shim::ui::pumpUntilIdle();
  const auto keys = records({WM_CHAR, WM_KEYDOWN, WM_SYSKEYDOWN});
  // The five are the characters a and b, the key press and the character of Return, and the system
  // key press of F1. Plain letters come as WM_CHAR without a WM_KEYDOWN.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].message, WM_CHAR);
  EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(u'a'));
  EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(u'b'));
  EXPECT_EQ(keys[2].message, WM_KEYDOWN);
  EXPECT_EQ(keys[2].wParam, static_cast<WPARAM>(VK_RETURN));
  EXPECT_EQ(keys[3].message, WM_CHAR);  // made by TranslateMessage
  EXPECT_EQ(keys[3].wParam, static_cast<WPARAM>(u'\r'));
  EXPECT_EQ(keys[4].message, WM_SYSKEYDOWN);
  // Bit 29 of lParam is the context code, set while Alt is held.
  EXPECT_EQ(keys[4].lParam & (LPARAM{1} << 29), LPARAM{1} << 29);
  const auto ups = records({WM_KEYUP});
  ASSERT_EQ(ups.size(), 1u);
  // A key release has both bit 30 (was down before) and bit 31 (is going up) set. The cast to 32
  // bits comes first so that the shift leaves just those two, 3.
  EXPECT_EQ(static_cast<DWORD>(ups[0].lParam) >> 30, 3u);
}

TEST_F(InputTest, TapOnAScrollBarArrowScrolls) {
  HWND list = create(WS_VISIBLE | WS_VSCROLL | WS_BORDER, nullptr, {0, 0, 100, 100});
  // The fields run size, mask, minimum 0, maximum 50, page 10, position 60. The position asked for
  // is too high, and 50 - 10 + 1 gives the 41 expected.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 50, 10, 60, 0};
  EXPECT_EQ(SetScrollInfo(list, SB_VERT, &info, TRUE), 41);  // clamped to max - page + 1
  clearRecords();
  shim::ui::tap(POINT{93, 95});  // the down arrow at the bottom of the bar
  shim::ui::pumpUntilIdle();
  const auto scrolls = records({WM_VSCROLL});
  // The press scrolls one line and the release reports the end of scrolling, so one tap gives two
  // messages.
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(LOWORD(scrolls[0].wParam), SB_LINEDOWN);
  EXPECT_EQ(LOWORD(scrolls[1].wParam), SB_ENDSCROLL);
  ShowScrollBar(list, SB_VERT, FALSE);
  RECT client;
  GetClientRect(list, &client);
  // Without the bar only the one-pixel border on each side is taken off: 100 - 2 = 98.
  EXPECT_EQ(client.right, 98);
}

TEST_F(InputTest, WatchdogEndsAnUnansweredModalLoop) {
  std::string report;
  shim::ui::setWatchdogFailureHandler([&](const std::string& text) { report = text; });
  shim::ui::setWatchdogMilliseconds(100);
  HWND box = CreateWindowExW(0, u"TestWindow", u"Unanswered", WS_VISIBLE, 0, 0, 50, 50, nullptr,
                             nullptr, nullptr, nullptr);
  MSG m;
  int loops = 0;
  // Nothing here answers the window, so the watchdog has to make GetMessageW return zero or less.
  // The bound of 1000 keeps a steady flow of messages from looping forever.
  while (GetMessageW(&m, nullptr, 0, 0) > 0 && loops < 1000) {
    ++loops;
    DispatchMessageW(&m);
  }
  EXPECT_TRUE(shim::ui::watchdogTripped());
  // The report must name the caption of the window left open, so that a hanging test can be traced
  // to its dialog.
  EXPECT_NE(report.find("Unanswered"), std::string::npos);
  shim::ui::resetWatchdog();
  DestroyWindow(box);
}

}  // namespace
