/*
 * Checks the window calls from outside, through handles, return values, last errors and the
 * messages that the recording window classes log. Most tests create windows, act on them and
 * compare the logged messages or the window order with an exact list. Others install a handler
 * that refuses, destroys or throws from inside a message, to see what the caller gets back. The
 * last part wraps the window procedures in a guard and follows an exception through a subclassed
 * window.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "shim/kernel/Errors.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

using usertest::Record;

class WindowsTest : public usertest::WindowTestBase {};

TEST_F(WindowsTest, LifeCycleOfParentChildrenAndOwnedPopup) {
  HWND parent = create(WS_VISIBLE);
  HWND first = create(WS_CHILD | WS_VISIBLE, parent, {0, 0, 10, 10});
  HWND second = create(WS_CHILD | WS_VISIBLE, parent, {10, 0, 20, 10});
  HWND popup = create(WS_POPUP | WS_VISIBLE, parent);
  ASSERT_TRUE(parent && first && second && popup);

  // The recorder sees messages sent during CreateWindowExW too, so the whole creation sequence is
  // already logged when the handle comes back.
  EXPECT_EQ(messagesTo(first, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  // Creation order is the child order (a dialog's tab order).
  EXPECT_EQ(GetWindow(parent, GW_CHILD), first);
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetParent(first), parent);
  EXPECT_EQ(GetParent(popup), parent);  // a popup's owner
  EXPECT_EQ(GetWindow(popup, GW_OWNER), parent);
  EXPECT_TRUE(IsChild(parent, second));
  EXPECT_FALSE(IsChild(parent, popup));
  // The owned popup stays above its owner.
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), popup);

  // Drops the creation messages, so that the log read below holds the destruction alone.
  clearRecords();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Record& r : records({WM_DESTROY, WM_NCDESTROY}))
    order.emplace_back(r.window, r.message);
  // The owned popup goes completely before its owner gets WM_DESTROY. Within the parent,
  // WM_DESTROY travels from the parent down to the children, while WM_NCDESTROY reaches the
  // children first and the parent last.
  const std::vector<std::pair<HWND, UINT>> expected{
      {popup, WM_DESTROY},  {popup, WM_NCDESTROY}, {parent, WM_DESTROY},   {first, WM_DESTROY},
      {second, WM_DESTROY}, {first, WM_NCDESTROY}, {second, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND h : {parent, first, second, popup}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowsTest, AbortedCreationGivesNull) {
  for (UINT refusing : {WM_NCCREATE, WM_CREATE}) {
    SCOPED_TRACE(refusing);
    clearRecords();
    setHandler([&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // The two messages refuse in different ways: WM_NCCREATE with 0 (FALSE), WM_CREATE with -1.
      // A 0 from WM_CREATE would let the creation go on.
      if (m == refusing) return refusing == WM_CREATE ? -1 : 0;
      return std::nullopt;
    });
    EXPECT_EQ(create(WS_VISIBLE), nullptr);
    std::vector<UINT> seen;
    for (const Record& r : records({WM_DESTROY, WM_NCDESTROY})) seen.push_back(r.message);
    // A window refused in WM_NCCREATE never got as far as WM_CREATE, so it owes no WM_DESTROY and
    // only WM_NCDESTROY is expected.
    if (refusing == WM_CREATE) {
      EXPECT_EQ(seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    } else {
      EXPECT_EQ(seen, (std::vector<UINT>{WM_NCDESTROY}));
    }
    // The half-made window must not stay findable either. This relies on the test having no other
    // window of the class.
    EXPECT_EQ(FindWindowW(u"TestWindow", nullptr), nullptr);
  }
}

TEST_F(WindowsTest, RefusedCallsSetTheirErrors) {
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  // Also needed by the "class with windows" case: the class can't be unregistered while this
  // window lives.
  HWND window = create(0);
  WNDCLASSW again{};
  again.lpszClassName = u"testwindow";  // the same name in other case
  WNDCLASSW large{};
  large.lpszClassName = u"Large";
  large.cbWndExtra = 2000;
  // The fixture registers TestWindow with 16 extra bytes. A pointer read at offset 12 would need
  // bytes 12 to 19, past the end, so it must fail although 12 itself is within the range.
  const std::vector<Case> cases{
      {"unknown class",
       [&] {
         return create(0, nullptr, {0, 0, 1, 1}, 0, u"Nothing") == nullptr;
       },
       ERROR_CANNOT_FIND_WND_CLASS},
      {"child without parent", [&] { return create(WS_CHILD) == nullptr; }, ERROR_TLW_WITH_WSCHILD},
      {"class twice", [&] { return RegisterClassW(&again) == 0; }, ERROR_CLASS_ALREADY_EXISTS},
      {"class with windows", [] { return !UnregisterClassW(u"TestWindow", nullptr); },
       ERROR_CLASS_HAS_WINDOWS},
      {"unknown class info",
       [] {
         WNDCLASSW info;
         return !GetClassInfoW(nullptr, u"Nothing", &info);
       },
       ERROR_CLASS_DOES_NOT_EXIST},
      {"2000 extra bytes", [&] { return RegisterClassW(&large) == 0; }, ERROR_INVALID_PARAMETER},
      {"unknown index", [&] { return GetWindowLongW(window, -99) == 0; }, ERROR_INVALID_INDEX},
      {"procedure in 32 bits", [&] { return SetWindowLongW(window, GWL_WNDPROC, 1) == 0; },
       ERROR_INVALID_INDEX},
      {"extra bytes past the end", [&] { return GetWindowLongPtrW(window, 12) == 0; },
       ERROR_INVALID_INDEX},
      {"stale handle",
       [] { return GetWindowLongW(reinterpret_cast<HWND>(0x12345678), GWL_STYLE) == 0; },
       ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before each call, so an error left by the previous case can't pass for this one's.
    SetLastError(0);
    EXPECT_TRUE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(WindowsTest, WindowDataAndUserDataHoldPointers) {
  HWND window = create(WS_BORDER);
  // Wider than 32 bits on purpose: a path that cuts the value to a LONG would lose the leading
  // 0x1234. The 32-bit read below returns just the low half, 0x56789ABC.
  const LONG_PTR pointer = static_cast<LONG_PTR>(0x123456789ABCLL);
  SetWindowLongPtrW(window, GWL_USERDATA, pointer);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_USERDATA), pointer);
  EXPECT_EQ(GetWindowLongW(window, GWL_USERDATA), static_cast<LONG>(0x56789ABC));
  // Offset 8 is the last one at which an 8-byte pointer fits in the 16 extra bytes.
  SetWindowLongPtrW(window, 8, pointer);
  EXPECT_EQ(GetWindowLongPtrW(window, 8), pointer);
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_BORDER),
            static_cast<LONG>(WS_BORDER));
  // The top-most state changes through SetWindowPos only.
  SetWindowLongW(window, GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_CLIENTEDGE);
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), static_cast<LONG>(WS_EX_CLIENTEDGE));
}

// A handler that destroys its own window often still reads its data before it returns. The handle
// must already fail IsWindow by then, yet give the user data until the message is finished;
// afterwards the same read fails with an error.
TEST_F(WindowsTest, DestroyedInItsOwnButtonDownStaysReadableUntilItReturns) {
  HWND window = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  SetWindowLongPtrW(window, GWL_USERDATA, 42);
  LONG_PTR readAfter = 0;
  BOOL aliveAfter = TRUE;
  setHandler([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_LBUTTONDOWN) return std::nullopt;
    DestroyWindow(h);
    aliveAfter = IsWindow(h);
    readAfter = GetWindowLongPtrW(h, GWL_USERDATA);
    return 0;
  });
  shim::ui::tap(POINT{50, 50});
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(aliveAfter);
  EXPECT_EQ(readAfter, 42);
  // A result of 0 could also be a stored value, so the last error has to tell the failure apart.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowsTest, NoHandleIsEverReused) {
  std::set<HWND> seen;
  for (int i = 0; i < 1000; ++i) {
    HWND h = create(0);
    ASSERT_NE(h, nullptr);
    seen.insert(h);
    DestroyWindow(h);
  }
  // The set drops duplicates, so 1000 entries prove that 1000 creations gave 1000 different
  // handles, though each window was gone before the next was made.
  EXPECT_EQ(seen.size(), 1000u);
  HWND fresh = create(0);
  EXPECT_EQ(seen.count(fresh), 0u);
  for (HWND stale : seen) ASSERT_FALSE(IsWindow(stale));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(*seen.begin(), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowsTest, WindowTextKeepsWithinItsLimits) {
  HWND window = CreateWindowExW(0, u"TestWindow", u"Title", 0, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  EXPECT_EQ(GetWindowTextLengthW(window), 5);
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The count includes the terminator: 3 leaves room for "Ti" and the null, and 2 is returned. The
  // '#' fill shows that the fourth character was not touched.
  EXPECT_EQ(GetWindowTextW(window, buffer, 3), 2);
  EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"Ti\0#", 4));  // nothing past the count
  // With no room even for a terminator, nothing may be written.
  for (int count : {0, -1}) {
    buffer[0] = u'#';
    EXPECT_EQ(GetWindowTextW(window, buffer, count), 0);
    EXPECT_EQ(buffer[0], u'#');
  }
  // About 9.4 million characters, which must be refused as a whole: the old five-character title
  // stays, not a cut piece of the new one.
  std::u16string huge(9 * 1024 * 1024, u'x');
  SetLastError(0);
  EXPECT_FALSE(SetWindowTextW(window, huge.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GetWindowTextLengthW(window), 5);
  // Class name and title both match without regard to case.
  EXPECT_EQ(FindWindowW(u"testwindow", u"TITLE"), window);
  EXPECT_EQ(FindWindowW(nullptr, u"Other"), nullptr);
  char16_t name[32];
  EXPECT_EQ(GetClassNameW(window, name, 32), 10);
  EXPECT_EQ(std::u16string(name), u"TestWindow");
}

TEST_F(WindowsTest, ClientAreaIsTheWindowLessItsFrame) {
  struct Case {
    DWORD style;
    DWORD exStyle;
    RECT client;
  };
  // Each window is 100 by 100, and the client area loses the frame on both sides. The border takes
  // 1 a side (98), the dialog frame 3 (94), the client edge 2 (96), and border with static edge 1
  // + 1 (96). A caption takes 24 more from the height: 100 - 6 - 24 = 70. Scroll bars take 13 from
  // one side only (87).
  const Case cases[] = {
      {0, 0, {0, 0, 100, 100}},
      {WS_BORDER, 0, {0, 0, 98, 98}},
      {WS_DLGFRAME, 0, {0, 0, 94, 94}},
      {WS_CAPTION, 0, {0, 0, 94, 70}},
      {0, WS_EX_CLIENTEDGE, {0, 0, 96, 96}},
      {WS_BORDER, WS_EX_STATICEDGE, {0, 0, 96, 96}},
      {WS_VSCROLL | WS_HSCROLL, 0, {0, 0, 87, 87}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style | c.exStyle);
    HWND window = create(c.style, nullptr, {10, 20, 110, 120}, c.exStyle);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, c.client.right);
    EXPECT_EQ(client.bottom, c.client.bottom);
    DestroyWindow(window);
  }
  HWND parent = create(WS_CAPTION | WS_VISIBLE, nullptr, {10, 20, 110, 120});
  HWND child = create(WS_CHILD | WS_VISIBLE | WS_BORDER, parent, {5, 5, 25, 25});
  POINT p{0, 0};
  ClientToScreen(child, &p);
  // Window left, parent's frame, child's position, child's border: 19. The next line adds the
  // caption of 24 as well and gives 53.
  EXPECT_EQ(p.x, 10 + 3 + 5 + 1);
  EXPECT_EQ(p.y, 20 + 3 + 24 + 5 + 1);
  // The parent's client area starts at (13, 47) on the screen, so (19, 53) becomes (6, 6): the
  // child's position 5 plus its border 1.
  ScreenToClient(parent, &p);
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 6);
  // The child's window covers the screen from (18, 52) to (38, 72). The point (20, 54) lies inside
  // it, while (63, 97) below lies outside it but in the parent.
  EXPECT_EQ(WindowFromPoint(POINT{10 + 3 + 5 + 2, 20 + 27 + 5 + 2}), child);
  EXPECT_EQ(WindowFromPoint(POINT{10 + 3 + 50, 20 + 27 + 50}), parent);
  // Coordinates are clamped.
  MoveWindow(child, 100000, -100000, 10, 10, FALSE);
  RECT r;
  GetWindowRect(child, &r);
  POINT origin{0, 0};
  ClientToScreen(parent, &origin);
  // A child's position is clamped to the signed 16-bit range in its parent's client coordinates,
  // so the parent's client origin is added after the clamp.
  EXPECT_EQ(r.left, origin.x + 32767);
  EXPECT_EQ(r.top, origin.y - 32768);
}

TEST_F(WindowsTest, SetWindowPosKeepsBandsAndOwners) {
  HWND a = create(WS_VISIBLE);
  HWND b = create(WS_VISIBLE);
  HWND c = create(WS_VISIBLE);
  HWND topmost = create(WS_VISIBLE, nullptr, {0, 0, 10, 10}, WS_EX_TOPMOST);
  // Walks the top-level windows from the top down; the desktop's first child is the topmost one.
  auto order = [] {
    std::vector<HWND> out;
    for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h != nullptr;
         h = GetWindow(h, GW_HWNDNEXT)) {
      out.push_back(h);
    }
    return out;
  };
  // A new window goes to the top of its own band, so the normal ones stand in reverse order of
  // creation below the top-most one.
  EXPECT_EQ(order(), (std::vector<HWND>{topmost, c, b, a}));
  struct Step {
    HWND window;
    HWND after;
    std::vector<HWND> expected;
  };
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  // The steps build on each other: every expected order is the starting point of the next step, so
  // one can't be moved or dropped without working out those after it.
  const std::vector<Step> steps{
      {a, HWND_TOP, {topmost, a, c, b}},
      {a, HWND_BOTTOM, {topmost, c, b, a}},
      {b, topmost, {topmost, b, c, a}},  // a normal window stays below the top-most band
      {c, HWND_TOPMOST, {c, topmost, b, a}},
      {c, HWND_NOTOPMOST, {topmost, c, b, a}},
      {topmost, a, {topmost, c, b, a}},  // a top-most window stays in its band
      {a, c, {topmost, c, a, b}},
  };
  for (const Step& step : steps) {
    SetWindowPos(step.window, step.after, 0, 0, 0, 0, flags);
    EXPECT_EQ(order(), step.expected);
  }
  // An owned window stays above its owner when the owner is raised.
  HWND owned = create(WS_POPUP | WS_VISIBLE, b, {0, 0, 10, 10});
  // Raising b must carry its owned popup along: both move above c and a but stay below the
  // top-most window.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, flags);
  EXPECT_EQ(order(), (std::vector<HWND>{topmost, owned, b, c, a}));
  // A window made for the desktop window is owned by nobody.
  HWND forDesktop = create(WS_POPUP | WS_VISIBLE, GetDesktopWindow(), {0, 0, 10, 10});
  EXPECT_EQ(GetWindow(forDesktop, GW_OWNER), nullptr);
  SetWindowPos(forDesktop, HWND_BOTTOM, 0, 0, 0, 0, flags);
  EXPECT_EQ(order().back(), forDesktop);
  DestroyWindow(forDesktop);

  clearRecords();
  // SWP_NOZORDER makes the call ignore the null insert-after handle, so only place and size
  // change. The new bottom edge is 6 + 40 = 46.
  SetWindowPos(a, nullptr, 5, 6, 30, 40, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(messagesTo(a, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  RECT r;
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 46);
}

TEST_F(WindowsTest, ShowWithPositionChangedSeesTheWindowVisible) {
  HWND window = create(0);
  BOOL visibleInChanged = FALSE;
  setHandler([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Sampled inside the message, because checking after SetWindowPos returns couldn't tell
    // whether visibility was set before or after the notification.
    if (m == WM_WINDOWPOSCHANGED) visibleInChanged = IsWindowVisible(h);
    return std::nullopt;
  });
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(visibleInChanged);
  // Command 13 and others unknown show without activating.
  HWND other = create(0);
  ShowWindow(other, 13);
  EXPECT_TRUE(IsWindowVisible(other));
  EXPECT_NE(GetForegroundWindow(), other);
  ShowWindow(other, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(other));
  ShowWindow(other, SW_RESTORE);
  EXPECT_FALSE(IsIconic(other));
  // Restoring activates the window, unlike the show command 13 above.
  EXPECT_EQ(GetForegroundWindow(), other);
}

}  // namespace

namespace {

// Answers one message itself and hands the others to the procedure stored in the window's extra
// bytes at offset 0.
LRESULT subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 7) return 77;
  auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, 0));
  return CallWindowProcW(original, window, message, wParam, lParam);
}

class GuardTest : public usertest::WindowTestBase {};

TEST_F(GuardTest, EveryProcedureCallGoesThroughTheInstalledGuard) {
  HWND window = create(0);
  // Subclassing through the pointer-sized call, the original kept in extra bytes.
  const LONG_PTR original =
      SetWindowLongPtrW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProcedure));
  // Must happen before the window gets another message, because the subclass procedure reads the
  // original from here for all but one message.
  SetWindowLongPtrW(window, 0, original);
  EXPECT_EQ(SendMessageW(window, WM_USER + 7, 0, 0), 77);

  std::vector<UINT> guarded;
  shim::setWindowProcedureGuard(
      [&](WNDPROC procedure, HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Noted before the call, so a procedure that throws is counted too.
        guarded.push_back(m);
        try {
          return procedure(h, m, w, l);
        } catch (const std::exception&) {
          return -5;
        }
      });
  setHandler([](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 8) throw std::runtime_error("handler failed");
    return std::nullopt;
  });
  // The handler throws inside the original procedure, whose own guard call catches it and returns
  // -5. The subclass procedure just passes that value on, so the outer guard call sees a normal
  // return.
  EXPECT_EQ(SendMessageW(window, WM_USER + 8, 0, 0), -5);
  PostMessageW(window, WM_USER + 9, 0, 0);
  shim::ui::pumpUntilIdle();
  // The subclass procedure and the original it calls are both guarded.
  EXPECT_EQ(guarded, (std::vector<UINT>{WM_USER + 8, WM_USER + 8, WM_USER + 9, WM_USER + 9}));
  // Without a guard the exception reaches the caller.
  shim::setWindowProcedureGuard(nullptr);
  EXPECT_THROW(SendMessageW(window, WM_USER + 8, 0, 0), std::runtime_error);
}

}  // namespace
