// The drawing helpers, by pixels.
#include "kfUiUtils/dialogs/DrawFuncs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "shim/gdi/Gdi.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/user/Harness.h"
#include "shim/user/Painting.h"
#include "shim/user/Resources.h"

namespace kfUiUtils::tests {
namespace {

using DrawFuncsTest = ToolkitTest;

// A top-down DIB section of 4 x 4 pixels; pixel(x, y) gives the colour
// (0x00BBGGRR) with the alpha in the top byte.
HBITMAP dibSection(int bits, std::uint32_t (*pixel)(int x, int y)) {
  // The negative height makes the section top-down, so row y starts y * stride bytes into the
  // data. With +4 the rows would run bottom-up and pixel(x, 0) would land at the bottom.
  BITMAPINFO info{};
  info.bmiHeader = {40, 4, -4, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
  void* data = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &data, nullptr, 0);
  EXPECT_NE(bitmap, nullptr);
  auto* bytes = static_cast<std::uint8_t*>(data);
  // DIB rows are padded to whole 32-bit words. Four pixels of 24 bits are 96 bits, (96 + 31) / 32
  // * 4 = 12 bytes; at 32 bits they take 16.
  const int stride = ((4 * bits + 31) / 32) * 4;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t value = pixel(x, y);
      std::uint8_t* at = bytes + y * stride + x * (bits / 8);
      // A DIB stores blue, green, red, while a COLORREF keeps blue in bits 16 to 23, so the bytes
      // go out in reverse: 0xFF0000 becomes FF 00 00, blue.
      at[0] = static_cast<std::uint8_t>(value >> 16);
      at[1] = static_cast<std::uint8_t>(value >> 8);
      at[2] = static_cast<std::uint8_t>(value);
      // A 24-bit pixel has no fourth byte. Writing one for the last pixel would touch byte 3 * 12
      // + 9 + 3 = 48, one past the 48 bytes of the section.
      if (bits == 32) at[3] = static_cast<std::uint8_t>(value >> 24);
    }
  }
  return bitmap;
}

// A memory DC over a 8 x 8 canvas filled with the colour.
struct Canvas {
  explicit Canvas(COLORREF fill) {
    HDC screen = GetDC(nullptr);
    // The bitmap is made from the screen's DC because a new memory DC holds a monochrome bitmap,
    // and one compatible with that would lose the colours.
    bitmap = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(nullptr, screen);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(fill);
    const RECT all{0, 0, 8, 8};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    // A bitmap can't be deleted while it is selected into a DC, so the DC's own bitmap goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
};

TEST_F(DrawFuncsTest, TwentyFourBitBitmapsAreKeyedOnTheirTopLeftPixel) {
  // Blue in the left column (the top-left pixel among them), red elsewhere.
  HBITMAP bitmap =
      dibSection(24, [](int x, int) -> std::uint32_t { return x == 0 ? 0xFF0000 : 0x0000FF; });
  // Green occurs nowhere in the bitmap, so a green pixel after the drawing can only be the canvas
  // showing through.
  Canvas canvas(0x00FF00);
  ASSERT_TRUE(drawBitmap(canvas.dc, 0, 0, 8, 8, bitmap, false));
  EXPECT_EQ(pixelOf(canvas.dc, 0, 0), 0x00FF00u);  // keyed out: the canvas shows
  // Four source columns over eight pixels give two pixels to a column: x 0 and 1 come from the
  // blue column 0, and red starts at x 2.
  EXPECT_EQ(pixelOf(canvas.dc, 1, 7), 0x00FF00u);
  EXPECT_EQ(pixelOf(canvas.dc, 2, 0), 0x0000FFu);  // stretched to 8 x 8
  EXPECT_EQ(pixelOf(canvas.dc, 7, 7), 0x0000FFu);
  DeleteObject(bitmap);
}

TEST_F(DrawFuncsTest, ThirtyTwoBitBitmapsBlendAtFullOrHalfStrength) {
  // Opaque white everywhere.
  HBITMAP bitmap = dibSection(32, [](int, int) -> std::uint32_t { return 0xFFFFFFFF; });
  Canvas full(0x000000);
  ASSERT_TRUE(drawBitmap(full.dc, 0, 0, 8, 8, bitmap, false));
  EXPECT_EQ(pixelOf(full.dc, 3, 3), 0xFFFFFFu);
  Canvas half(0x000000);
  ASSERT_TRUE(drawBitmap(half.dc, 0, 0, 8, 8, bitmap, true));
  const COLORREF blended = pixelOf(half.dc, 3, 3);
  // Half of 255 over black is 127.5; the tolerance of 1 leaves the rounding open.
  EXPECT_NEAR(static_cast<int>(blended & 0xFF), 128, 1);
  EXPECT_EQ(blended & 0xFF, (blended >> 8) & 0xFF);
  DeleteObject(bitmap);
}

TEST_F(DrawFuncsTest, Frame3DColoursByState) {
  HWND control = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 20, 20, 40, 20, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(control, nullptr);
  // Samples column 5 of the 40 x 20 window in the order outer top (row 0), outer bottom (19),
  // inner top (1), inner bottom (18). It uses the window DC, whose origin is the window's corner
  // and not the client area's.
  const auto edges = [&] {
    HDC dc = GetWindowDC(control);
    const std::array<COLORREF, 4> colours = {pixelOf(dc, 5, 0), pixelOf(dc, 5, 19),
                                             pixelOf(dc, 5, 1), pixelOf(dc, 5, 18)};
    ReleaseDC(control, dc);
    return colours;
  };
  // Pending messages run first, so that a late paint doesn't cover the frame drawn next.
  shim::ui::pumpUntilIdle();
  drawFrame3D(control, false, false);
  EXPECT_EQ(edges(), (std::array<COLORREF, 4>{schemeColour(29), schemeColour(27), schemeColour(28),
                                              schemeColour(26)}));
  drawFrame3D(control, true, true);
  EXPECT_EQ(edges(), (std::array<COLORREF, 4>{0x0A92DF, 0x0A92DF, 0x0A92DF, 0x0A92DF}));
  drawFrame3D(control, true, false);
  EXPECT_EQ(edges(), (std::array<COLORREF, 4>{0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}));
  saveSnapshot(nullptr, "frame3d.png");
  EnableWindow(control, FALSE);
  // The same flags gave 0x0A92DF on all four lines above; on a disabled window they give way to
  // the plain frame's scheme colours.
  drawFrame3D(control, true, true);
  EXPECT_EQ(edges()[0], schemeColour(29));
  EXPECT_EQ(edges()[3], schemeColour(26));
  DestroyWindow(control);
}

TEST_F(DrawFuncsTest, TileBitmapRepeatsTheResourceInsideTheRectangle) {
  // The tile: 2 x 2, its top-left pixel magenta (the key), the others blue.
  std::vector<std::uint8_t> dib(40 + 2 * 8, 0);
  const BITMAPINFOHEADER header{40, 2, 2, 1, 24, BI_RGB, 16, 0, 0, 0, 0};
  std::memcpy(dib.data(), &header, sizeof header);
  const std::uint8_t blue[3] = {0xFF, 0x00, 0x00};
  const std::uint8_t magenta[3] = {0xFF, 0x00, 0xFF};
  for (int row = 0; row < 2; ++row) {  // bottom-up: row 1 is the top
    for (int x = 0; x < 2; ++x) {
      std::memcpy(dib.data() + 40 + row * 8 + x * 3, row == 1 && x == 0 ? magenta : blue, 3);
    }
  }
  const shim::BitmapResource bitmaps[] = {{kTileBitmapId, dib}};
  shim::unregisterResources(nullptr);
  ASSERT_TRUE(shim::registerResources(nullptr, shim::ResourceSet{.bitmaps = bitmaps}));

  Canvas canvas(0x00FF00);
  // Tiling starts at the rectangle's corner (1, 1), so key pixels fall on 1, 3 and 5. The
  // rectangle is 5 pixels wide, which leaves the third tile only its first column and row.
  tileBitmap(canvas.dc, RECT{1, 1, 6, 6}, false);
  EXPECT_EQ(pixelOf(canvas.dc, 1, 1), 0x00FF00u);  // keyed
  EXPECT_EQ(pixelOf(canvas.dc, 2, 1), 0xFF0000u);
  EXPECT_EQ(pixelOf(canvas.dc, 1, 2), 0xFF0000u);
  EXPECT_EQ(pixelOf(canvas.dc, 3, 3), 0x00FF00u);  // the next tile's key
  EXPECT_EQ(pixelOf(canvas.dc, 4, 4), 0xFF0000u);
  EXPECT_EQ(pixelOf(canvas.dc, 5, 5), 0x00FF00u);  // the third tile's key
  // Unclipped, the third tile, which starts at (5, 5), would put its blue lower right pixel here.
  EXPECT_EQ(pixelOf(canvas.dc, 6, 6), 0x00FF00u);  // outside: clipped
  EXPECT_EQ(pixelOf(canvas.dc, 0, 0), 0x00FF00u);
  shim::unregisterResources(nullptr);
}

TEST_F(DrawFuncsTest, WindowBorderAndShadowText) {
  HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 100, 100, 40, 20, nullptr,
                                nullptr, nullptr, nullptr);
  shim::ui::pumpUntilIdle();
  drawWindowBorder(window, 0x0000FF);
  HDC dc = GetWindowDC(window);
  EXPECT_EQ(pixelOf(dc, 0, 0), 0x0000FFu);
  EXPECT_EQ(pixelOf(dc, 39, 19), 0x0000FFu);
  EXPECT_NE(pixelOf(dc, 5, 5), 0x0000FFu);  // not filled
  ReleaseDC(window, dc);
  // CLR_INVALID stands for no colour of the caller's own, and the border takes scheme colour 4.
  drawWindowBorder(window, CLR_INVALID);
  dc = GetWindowDC(window);
  EXPECT_EQ(pixelOf(dc, 20, 0), schemeColour(4));
  ReleaseDC(window, dc);
  DestroyWindow(window);

  Canvas canvas(0xFFFFFF);
  // Set before the drawing so that the last check can tell whether drawShadowText leaves the DC's
  // background mode as it found it.
  SetBkMode(canvas.dc, OPAQUE);
  const RECT box{0, 0, 8, 8};
  drawShadowText(canvas.dc, 0, -4, u"W", 1, &box, 0x0000FF, 0xFF0000, false, 0);
  int text = 0, shadow = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Only exact matches count; a pixel blended at a glyph's edge adds to neither sum, so the
      // checks ask just for more than zero.
      text += pixelOf(canvas.dc, x, y) == 0x0000FF ? 1 : 0;
      shadow += pixelOf(canvas.dc, x, y) == 0xFF0000 ? 1 : 0;
    }
  }
  EXPECT_GT(text, 0);
  EXPECT_GT(shadow, 0);
  EXPECT_EQ(GetBkMode(canvas.dc), OPAQUE);
}

TEST_F(DrawFuncsTest, IconAndFittedBitmapsOnColourTwo) {
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.Attach(dibSection(24, [](int, int) -> std::uint32_t { return 0x0000FF; })));
  // The width sets the scale, 8 / 4 = 2, so the picture becomes 8 x 8 and the remaining 16 - 8 = 8
  // rows are split into 4 above and 4 below.
  ASSERT_TRUE(fitBitmapToWidth(bitmap, 8, 16));
  BITMAP info{};
  ASSERT_TRUE(bitmap.GetBitmap(&info));
  EXPECT_EQ(info.bmWidth, 8);
  EXPECT_EQ(info.bmHeight, 16);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // The 4 x 4 square scaled to 8 x 8 sits in rows 4 to 11.
  EXPECT_EQ(pixelOf(dc, 0, 0), schemeColour(2));
  EXPECT_EQ(pixelOf(dc, 0, 4), 0x0000FFu);
  EXPECT_EQ(pixelOf(dc, 7, 11), 0x0000FFu);
  EXPECT_EQ(pixelOf(dc, 7, 12), schemeColour(2));
  // The bitmap has to leave the DC before the CBitmap, which owns the handle since Attach, deletes
  // it at the end of the test.
  SelectObject(dc, old);
  DeleteDC(dc);
}

}  // namespace
}  // namespace kfUiUtils::tests
