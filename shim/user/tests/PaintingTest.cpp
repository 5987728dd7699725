/*
 * Checks how invalid areas are gathered, turned into paint messages and drawn. Where the first
 * painting would disturb a check, the test pumps until idle first, then invalidates, hides or
 * redraws something and reads back the update rectangle or the recorded messages. The last two
 * tests look at results instead: the pixels of a saved snapshot, and the rectangles of a window
 * that others leave visible.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/Png.h"
#include "shim/gdi/Surface.h"
#include "shim/user/tests/UserTestSupport.h"

// RECT lives in the global namespace: its comparison and printing too.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The test library looks this function up through the argument's type, so it must be in RECT's
// namespace. It is called only from the library's printing code.
[[maybe_unused]] static void PrintTo(const RECT& r, std::ostream* os) {
  *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

class PaintingTest : public usertest::WindowTestBase {
 protected:
  RECT updateOf(HWND window) {
    // Starts as all zeros, which equals the "none" of the cases when nothing is waiting to be
    // painted.
    RECT r{};
    GetUpdateRect(window, &r, FALSE);
    return r;
  }
};

TEST_F(PaintingTest, InvalidationReachesChildrenUnlessClipped) {
  struct Case {
    DWORD parentStyle;
    RECT invalid;
    RECT validated;
    RECT parentUpdate;
    RECT childUpdate;
  };
  const RECT none{0, 0, 0, 0};
  // The child covers (20, 20) to (40, 40) and its update is in its own coordinates. In the third
  // case validating down to y = 25 takes away its first five rows, which leaves {0, 5, 20, 20}.
  const Case cases[] = {
      {0, {0, 0, 40, 40}, none, {0, 0, 40, 40}, {0, 0, 20, 20}},
      {WS_CLIPCHILDREN, {0, 0, 40, 40}, none, {0, 0, 40, 40}, none},
      {0, {0, 0, 40, 40}, {0, 0, 40, 25}, {0, 25, 40, 40}, {0, 5, 20, 20}},
      {0, {50, 50, 60, 60}, none, {50, 50, 60, 60}, none},  // not over the child
  };
  for (const Case& c : cases) {
    HWND parent = create(WS_VISIBLE | c.parentStyle, nullptr, {0, 0, 100, 100});
    HWND child = create(WS_CHILD | WS_VISIBLE, parent, {20, 20, 40, 40});
    shim::ui::pumpUntilIdle();
    // The painting caused by creation must be over, or its area would be mixed into the rectangles
    // compared below.
    ASSERT_FALSE(GetUpdateRect(parent, nullptr, FALSE));
    InvalidateRect(parent, &c.invalid, TRUE);
    if (c.validated.right != 0) ValidateRect(parent, &c.validated);
    EXPECT_EQ(updateOf(parent), c.parentUpdate);
    EXPECT_EQ(updateOf(child), c.childUpdate);
    DestroyWindow(parent);
  }
}

TEST_F(PaintingTest, PaintsParentsFirstAndErasesWhenAsked) {
  HWND parent = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  HWND child = create(WS_CHILD | WS_VISIBLE, parent, {10, 10, 30, 30});
  std::vector<BOOL> erases;
  setHandler([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Answering 0 says the background was not erased, so BeginPaint reports fErase as TRUE and
    // leaves the work to the painter.
    if (m == WM_ERASEBKGND) return 0;  // leaves the erasing to WM_PAINT
    if (m == WM_PAINT && h == child) {
      PAINTSTRUCT paint;
      EXPECT_NE(BeginPaint(h, &paint), nullptr);
      erases.push_back(paint.fErase);
      EndPaint(h, &paint);
      return 0;
    }
    return std::nullopt;
  });
  clearRecords();
  shim::ui::pumpUntilIdle();
  const auto paints = records({WM_PAINT});
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0].window, parent);
  EXPECT_EQ(paints[1].window, child);
  EXPECT_EQ(erases, (std::vector<BOOL>{TRUE}));
  // Invalidating without the erase flag gives a paint whose fErase is FALSE, the second entry
  // expected below.
  InvalidateRect(child, nullptr, FALSE);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(erases, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST_F(PaintingTest, HiddenPopupRepaintsOnlyWhatItUncovers) {
  HWND frame = create(WS_VISIBLE, nullptr, {0, 0, 320, 240});
  HWND popup = create(WS_POPUP | WS_VISIBLE, frame, {50, 60, 150, 120});
  shim::ui::pumpUntilIdle();
  ShowWindow(popup, SW_HIDE);
  // The frame stands at (0, 0) without a border, so the popup's screen rectangle is also the
  // uncovered part in the frame's client coordinates.
  EXPECT_EQ(updateOf(frame), (RECT{50, 60, 150, 120}));
  clearRecords();
  shim::ui::pumpUntilIdle();
  // The erase comes second because it is sent from within the handling of WM_PAINT, when the
  // painting begins.
  EXPECT_EQ(messagesTo(frame, {WM_PAINT, WM_ERASEBKGND}),
            (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  EXPECT_TRUE(messagesTo(popup, {WM_PAINT}).empty());
}

TEST_F(PaintingTest, SetRedrawHoldsPainting) {
  HWND list = create(WS_VISIBLE, nullptr, {0, 0, 100, 100});
  shim::ui::pumpUntilIdle();
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  InvalidateRect(list, nullptr, TRUE);
  clearRecords();
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(messagesTo(list, {WM_PAINT}).empty());
  // The area invalidated while redrawing was off is not lost: turning it on again brings exactly
  // one paint.
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(messagesTo(list, {WM_PAINT}).size(), 1u);
  // RedrawWindow: validation and painting at once.
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // Counted without pumping in between, since RDW_UPDATENOW paints before RedrawWindow returns.
  EXPECT_EQ(messagesTo(list, {WM_PAINT}).size(), 2u);
  EXPECT_FALSE(GetUpdateRect(list, nullptr, FALSE));
}

TEST_F(PaintingTest, SnapshotShowsWhatTheWindowPainted) {
  HWND frame = create(WS_VISIBLE | WS_BORDER, nullptr, {10, 20, 60, 60});
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  setHandler([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_PAINT) return std::nullopt;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(h, &paint);
    RECT inner{0, 0, 10, 10};
    FillRect(dc, &inner, red);
    EndPaint(h, &paint);
    return 0;
  });
  const auto file = deviceFolder() / "window.png";
  ASSERT_TRUE(shim::ui::snapshot(frame, file));
  const auto picture = shim::gdi::readPng(file);
  ASSERT_TRUE(picture.has_value());
  // The picture covers the whole window with its border: 60 - 10 = 50 wide and 60 - 20 = 40 high.
  EXPECT_EQ(picture->width(), 50);
  EXPECT_EQ(picture->height(), 40);
  const auto redPixel = shim::gdi::pixelOf(RGB(255, 0, 0));
  // The one-pixel border puts client (0, 0) at picture (1, 1), so the ten red pixels run from 1 to
  // 10 and 11 lies outside. The mask leaves the top byte out of the comparison.
  EXPECT_EQ(picture->get(1, 1) & 0xFFFFFF, redPixel);    // the client origin
  EXPECT_EQ(picture->get(10, 10) & 0xFFFFFF, redPixel);  // its last painted pixel
  EXPECT_NE(picture->get(11, 11) & 0xFFFFFF, redPixel);
  EXPECT_NE(picture->get(0, 0) & 0xFFFFFF, redPixel);  // the border
  DeleteObject(red);
}

TEST_F(PaintingTest, VisibleAreaLeavesOutWindowsAbove) {
  HWND frame = create(WS_VISIBLE | WS_CLIPCHILDREN, nullptr, {0, 0, 100, 100});
  HWND child = create(WS_CHILD | WS_VISIBLE, frame, {0, 0, 100, 50});
  HWND popup = create(WS_POPUP | WS_VISIBLE, nullptr, {50, 50, 100, 100});
  const auto area = shim::ui::visibleArea(frame, true);
  long pixels = 0;
  for (const RECT& r : area.rects) pixels += (r.right - r.left) * (r.bottom - r.top);
  // The child takes the upper 5000 pixels and the popup 2500 of the lower half, which leaves 2500
  // of 10000. The two do not overlap, so nothing is subtracted twice and the child's own area
  // stays one rectangle.
  EXPECT_EQ(pixels, 100 * 100 - 100 * 50 - 50 * 50);
  EXPECT_EQ(shim::ui::visibleArea(child, true).rects.size(), 1u);
  const auto before = shim::gdi::geometryCounter();
  MoveWindow(popup, 0, 0, 10, 10, TRUE);
  // Only growth is required, not a certain step, since one move may count as several changes.
  EXPECT_GT(shim::gdi::geometryCounter(), before);
}

}  // namespace
