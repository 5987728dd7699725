// The screen, window DCs through a fake owner (the window core's part of the
// contract), publishing and PNG snapshots.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/tests/GdiTestSupport.h"
#include "testsupport/DeviceFixture.h"

namespace {

using shim::gdi::Region;
using shim::gdi::VisibleArea;

// Stands in for a window: a test sets the area directly, and the count of calls shows when the DC
// asked for it again instead of using what it had.
class FakeOwner : public shim::gdi::WindowDCOwner {
 public:
  VisibleArea area;
  int asked = 0;
  VisibleArea visibleArea() override {
    ++asked;
    return area;
  }
};

class ScreenTest : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shim::gdi::resizeScreen(320, 240));
    publishEverything();
  }
  // Flushes what was drawn before the test, including by the resize, through a listener that
  // ignores it. A listener added later then gets only the box of the test's own drawing.
  static void publishEverything() {
    int id = shim::gdi::addScreenListener([](const shim::gdi::Surface&, const RECT&) {});
    shim::gdi::publish();
    shim::gdi::removeScreenListener(id);
  }
  static COLORREF screenAt(int x, int y) {
    // The lock is held until the function returns, so the pixel is read under it. The mask drops
    // the fourth byte, which is not part of the colour.
    auto lock = shim::gdi::lockScreen();
    return shim::gdi::colorOf(shim::gdi::screen().get(x, y) & 0xFFFFFF);
  }
};

// An L: the bar (10, 20)-(60, 40) and the leg (10, 40)-(30, 80), in screen
// coordinates, with the DC's origin at (10, 20).
Region lShape() {
  Region r(RECT{10, 20, 60, 40});
  // The two parts touch at y = 40 without overlapping, so their areas simply add up.
  r.unite(Region(RECT{10, 40, 30, 80}));
  return r;
}

TEST_F(ScreenTest, AWindowDcNeverDrawsOutsideItsRegionAndAsksAgainAfterAChange) {
  auto owner = std::make_shared<FakeOwner>();
  owner->area = VisibleArea{POINT{10, 20}, lShape()};
  HDC dc = shim::gdi::createWindowDC(owner);
  ASSERT_NE(dc, nullptr);
  // Reaches far beyond the screen on all sides, so only the region can limit the fill.
  RECT everything{-1000, -1000, 5000, 5000};
  FillRect(dc, &everything, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  int white = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool inside = lShape().contains(x, y);
      EXPECT_EQ(screenAt(x, y) == RGB(255, 255, 255), inside) << x << "," << y;
      white += inside;
    }
  }
  // Bar 50 x 20 plus leg 20 x 40 is 1800 pixels; the total guards against a region that is itself
  // wrong, which the comparison in the loop could not notice.
  EXPECT_EQ(white, 50 * 20 + 20 * 40);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  // DC (40, 40) is screen (50, 60): below the bar, which ends at y = 40, and right of the leg,
  // which ends at x = 30.
  EXPECT_EQ(GetPixel(dc, 40, 40), CLR_INVALID);  // DC coordinates: outside the L
  RECT box{};
  GetClipBox(dc, &box);
  // The clip box is in DC coordinates, so the origin is taken off: 60 - 10 and 80 - 20.
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(box.bottom, 60);
  int asked = owner->asked;

  // The window moves: nothing changes until the counter rises.
  owner->area = VisibleArea{POINT{100, 100}, Region(RECT{100, 100, 110, 110})};
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(owner->asked, asked);
  shim::gdi::raiseGeometryCounter();
  // DC (0, 0) now means screen (100, 100), which the fill never reached, so it reads black. The
  // single new call to the owner shows that the area is fetched once per change, on first use.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(owner->asked, asked + 1);

  EXPECT_FALSE(DeleteDC(dc));  // the window core releases it
  // The refused DeleteDC must leave the DC usable and tied to its owner; only destroyWindowDC ends
  // it, and from then on the handle reads as invalid.
  EXPECT_EQ(shim::gdi::windowDCOwner(dc), owner);
  EXPECT_TRUE(shim::gdi::destroyWindowDC(dc));
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
}

TEST_F(ScreenTest, PatternBrushesAlignToTheDcOrigin) {
  auto owner = std::make_shared<FakeOwner>();
  owner->area = VisibleArea{POINT{10, 20}, Region(RECT{0, 0, 320, 240})};
  HDC dc = shim::gdi::createWindowDC(owner);
  gditest::Canvas pattern(2, 2);
  SetPixel(pattern.dc(), 0, 0, RGB(255, 0, 0));
  HBRUSH brush = CreatePatternBrush(pattern.bitmap());
  RECT r{0, 0, 6, 6};
  FillRect(dc, &r, brush);
  // The red pixel of the 2 x 2 pattern returns every second pixel: DC (0, 0) and (2, 2) are screen
  // (10, 20) and (12, 22), while (11, 20) takes a white one.
  EXPECT_EQ(screenAt(10, 20), RGB(255, 0, 0));
  EXPECT_EQ(screenAt(12, 22), RGB(255, 0, 0));
  EXPECT_EQ(screenAt(11, 20), RGB(255, 255, 255));
  // A window DC reads the screen as a source.
  gditest::Canvas copy(2, 1);
  BitBlt(copy.dc(), 0, 0, 2, 1, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(copy.at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(copy.at(1, 0), RGB(255, 255, 255));
  DeleteObject(brush);
  shim::gdi::destroyWindowDC(dc);
}

TEST_F(ScreenTest, PublishReportsTheDrawnBoxWithItsPixels) {
  auto owner = std::make_shared<FakeOwner>();
  owner->area = VisibleArea{POINT{0, 0}, Region(RECT{0, 0, 320, 240})};
  HDC dc = shim::gdi::createWindowDC(owner);
  SetPixel(dc, 5, 6, RGB(1, 2, 3));
  SetPixel(dc, 20, 30, RGB(4, 5, 6));
  RECT reported{};
  COLORREF first = 0, second = 0;
  // The pixels are read inside the callback, from the surface it is handed. It writes to locals by
  // reference, so it has to be removed before they go out of scope.
  int id = shim::gdi::addScreenListener([&](const shim::gdi::Surface& front, const RECT& box) {
    reported = box;
    first = shim::gdi::colorOf(front.get(5, 6) & 0xFFFFFF);
    second = shim::gdi::colorOf(front.get(20, 30) & 0xFFFFFF);
  });
  shim::gdi::publish();
  // The box is the smallest one around both pixels, with exclusive right and bottom edges: 20 + 1
  // and 30 + 1.
  EXPECT_EQ(reported.left, 5);
  EXPECT_EQ(reported.top, 6);
  EXPECT_EQ(reported.right, 21);
  EXPECT_EQ(reported.bottom, 31);
  EXPECT_EQ(first, RGB(1, 2, 3));
  EXPECT_EQ(second, RGB(4, 5, 6));
  reported = RECT{};
  shim::gdi::publish();  // nothing new drawn
  EXPECT_EQ(reported.right, 0);
  shim::gdi::removeScreenListener(id);
  shim::gdi::destroyWindowDC(dc);
  gditest::Canvas memory(1, 1);
  // A memory DC reports the width of the screen set in SetUp, not that of its 1 x 1 bitmap.
  EXPECT_EQ(GetDeviceCaps(memory.dc(), HORZRES), 320);
  EXPECT_EQ(GetDeviceCaps(memory.dc(), BITSPIXEL), 24);
}

// A file that cannot be opened gives an empty vector, so the caller has to make sure it was
// written before comparing.
std::vector<char> bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ScreenTest, PngSnapshotsRoundTripAndRepeatExactly) {
  gditest::Canvas c(7, 5);
  SetPixel(c.dc(), 1, 2, RGB(10, 200, 30));
  SetPixel(c.dc(), 6, 4, RGB(0, 0, 255));
  const auto first = deviceFolder() / "a.png", second = deviceFolder() / "b.png";
  ASSERT_TRUE(shim::gdi::writePng(c.bitmap(), RECT{0, 0, 7, 5}, first));
  ASSERT_TRUE(shim::gdi::writePng(c.bitmap(), RECT{0, 0, 7, 5}, second));
  EXPECT_EQ(bytesOf(first), bytesOf(second));
  auto back = shim::gdi::readPng(first);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width(), 7);
  EXPECT_EQ(shim::gdi::colorOf(back->get(1, 2)), RGB(10, 200, 30));
  EXPECT_EQ(shim::gdi::colorOf(back->get(6, 4)), RGB(0, 0, 255));
  EXPECT_EQ(shim::gdi::colorOf(back->get(0, 0)), RGB(255, 255, 255));

  // Writing fails when the folder does not exist, and also when the rectangle shares no pixel with
  // the bitmap: column 7 is already past a width of 7.
  EXPECT_FALSE(shim::gdi::writePng(c.bitmap(), RECT{0, 0, 7, 5}, deviceFolder() / "no" / "x.png"));
  EXPECT_FALSE(shim::gdi::writePng(c.bitmap(), RECT{7, 0, 9, 5}, deviceFolder() / "empty.png"));
  std::ofstream(deviceFolder() / "bad.png") << "not a png";
  EXPECT_FALSE(shim::gdi::readPng(deviceFolder() / "bad.png").has_value());
  EXPECT_FALSE(shim::gdi::readPng(deviceFolder() / "missing.png").has_value());
}

}  // namespace
