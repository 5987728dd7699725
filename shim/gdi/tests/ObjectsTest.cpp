/*
 * Exercises GDI objects through their handles: DIB sections, bitmaps, device contexts, clipping,
 * regions, icons and system colours. Tests mostly follow one pattern: create objects, select them
 * into a memory DC, draw or query, then put the old object back before deleting. That order
 * matters because a selected object refuses deletion. Failure paths are checked for their return
 * value and, in several tests, for the last error as well. System colours and their change hook
 * outlive a single test, so the test that changes them restores them itself.
 */
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/tests/GdiTestSupport.h"
#include "shim/kernel/Errors.h"

namespace {

using gditest::Canvas;

// Describes an uncompressed DIB; the zeroed header leaves the compression at BI_RGB. The sign of
// height is passed on and chooses the row order, and sizes are not checked, so tests can pass bad
// ones.
BITMAPINFO dibInfo(LONG width, LONG height, WORD bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  return info;
}

TEST(DibSection, RowsAreStoredBottomUpUnlessTheHeightIsNegative) {
  for (LONG height : {3, -3}) {
    BITMAPINFO info = dibInfo(2, height, 24);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));
    // Rows of 2 x 3 bytes are padded to 8.
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    // Stored bottom-up, the top row of three is the last one, at byte 16; stored top-down it is at
    // byte 0. Pixels are blue, green, red, so RGB(1, 2, 3) starts with 3 and has 1 two bytes on.
    std::size_t topRow = height > 0 ? 2 * 8 : 0;
    EXPECT_EQ(bytes[topRow], 3);
    EXPECT_EQ(bytes[topRow + 2], 1);
    BITMAP record{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmBitsPixel, 24);
    EXPECT_EQ(record.bmWidthBytes, 8);
    EXPECT_EQ(record.bmBits, bits);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
}

TEST(DibSection, SizesOutOfRangeFailBeforeAllocating) {
  struct Case {
    LONG width, height;
    DWORD error;
  };
  // The side checks come before the memory check: 40000 x 40000 is refused as a bad parameter, not
  // for its size. 8193 x 8192 has acceptable sides but 67,117,056 pixels, 8192 more than 64 Mi.
  // INT_MIN has no positive counterpart, so its row count can't be found by negating it.
  const Case cases[] = {
      {0, 10, ERROR_INVALID_PARAMETER},      {-1, 10, ERROR_INVALID_PARAMETER},
      {32768, 1, ERROR_INVALID_PARAMETER},   {40000, 40000, ERROR_INVALID_PARAMETER},
      {8193, 8192, ERROR_NOT_ENOUGH_MEMORY},  // 64 MiB of pixels and more
      {1, INT_MIN, ERROR_INVALID_PARAMETER},
  };
  for (const Case& k : cases) {
    BITMAPINFO info = dibInfo(k.width, k.height, 32);
    // Starts as a non-null value so that the check below proves a failed call clears the pointer.
    void* bits = reinterpret_cast<void*>(1);
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
        << k.width << " x " << k.height;
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), k.error) << k.width << " x " << k.height;
  }
  // Bitmaps without a DIB header meet the same limit. The loop's last case left a different error
  // code, so a stale one can't pass here.
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 8193, 8192), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(Bitmaps, ReportedDepthsAndSelection) {
  HBITMAP compatible = CreateCompatibleBitmap(nullptr, 4, 4);
  BITMAPINFO info = dibInfo(4, 4, 32);
  // The pointer for the pixel address may be null when the caller doesn't need it.
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, nullptr);
  BITMAP record{};
  GetObjectW(compatible, sizeof record, &record);
  EXPECT_EQ(record.bmBitsPixel, 24);
  // A compatible bitmap does not expose its pixels, so code that needs them must use a DIB
  // section.
  EXPECT_EQ(record.bmBits, nullptr);
  GetObjectW(dib, sizeof record, &record);
  EXPECT_EQ(record.bmBitsPixel, 32);
  GetObjectW(mask, sizeof record, &record);
  EXPECT_EQ(record.bmBitsPixel, 1);

  // A bitmap is in one memory DC at a time and cannot be deleted there.
  HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(first, compatible);
  // A new memory DC already holds a default bitmap, which is returned here and put back later to
  // free the compatible one.
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(SelectObject(second, compatible), nullptr);
  EXPECT_FALSE(DeleteObject(compatible));
  // The two refused calls must leave the first DC's selection as it was.
  EXPECT_EQ(GetCurrentObject(first, OBJ_BITMAP), compatible);
  SelectObject(first, old);
  EXPECT_NE(SelectObject(second, compatible), nullptr);
  DeleteDC(second);  // lets go of it
  EXPECT_TRUE(DeleteObject(compatible));
  // Stale and wrong-kind handles.
  SetLastError(0);
  EXPECT_EQ(GetObjectW(compatible, sizeof record, &record), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A bitmap handle passed as a DC has to be recognised by its kind, not used as if it were one.
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(dib), mask), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects survive
  LOGBRUSH brush{};
  EXPECT_EQ(GetObjectW(GetStockObject(BLACK_BRUSH), sizeof brush, &brush),
            static_cast<int>(sizeof brush));
  DeleteDC(first);
  DeleteObject(dib);
  DeleteObject(mask);
}

// Two threads copying between the same two DCs in opposite directions: each
// blit takes both DCs' locks in one order, so both finish.
TEST(DeviceContext, BlitsBetweenTwoDcsInOppositeDirectionsOnTwoThreadsFinish) {
  HDC dcs[2];
  HBITMAP bitmaps[2];
  HGDIOBJ old[2];
  for (int i = 0; i < 2; ++i) {
    dcs[i] = CreateCompatibleDC(nullptr);
    bitmaps[i] = CreateCompatibleBitmap(nullptr, 16, 16);
    old[i] = SelectObject(dcs[i], bitmaps[i]);
  }
  // The pixels are not checked, since their content depends on how the threads interleave. What
  // counts is that each blit succeeds and both joins return; taking the locks in opposite orders
  // could leave the two threads waiting for each other.
  auto copy = [&](int from, int to) {
    for (int round = 0; round < 2000; ++round) {
      EXPECT_TRUE(BitBlt(dcs[to], 0, 0, 16, 16, dcs[from], 0, 0, SRCCOPY));
    }
  };
  std::thread forth(copy, 0, 1);
  std::thread back(copy, 1, 0);
  forth.join();
  back.join();
  // Cleanup waits for both joins, because the threads use these handles until they end.
  for (int i = 0; i < 2; ++i) {
    SelectObject(dcs[i], old[i]);
    DeleteDC(dcs[i]);
    DeleteObject(bitmaps[i]);
  }
}

TEST(DeviceContext, SaveAndRestoreKeepObjectsColoursAndClip) {
  Canvas c(8, 8);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  int level = SaveDC(c.dc());
  // SaveDC returns the depth of the stack after the push, so the first level is 1.
  EXPECT_EQ(level, 1);
  SelectObject(c.dc(), red);
  SetTextColor(c.dc(), RGB(1, 2, 3));
  IntersectClipRect(c.dc(), 2, 2, 4, 4);
  RECT box{};
  EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 4);
  EXPECT_FALSE(DeleteObject(red));  // selected
  // A negative argument counts back from the newest state, so -1 undoes the latest SaveDC.
  ASSERT_TRUE(RestoreDC(c.dc(), -1));
  EXPECT_EQ(GetTextColor(c.dc()), RGB(0, 0, 0));
  EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 8);
  // Works now because the restore put the white brush back and so deselected the red one.
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(RestoreDC(c.dc(), 1));  // nothing saved any more
  // The stack holds 1024 states; the next save returns 0 and adds nothing.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(SaveDC(c.dc()), i + 1);
  EXPECT_EQ(SaveDC(c.dc()), 0);
  // A positive argument names a level, so this single call drops all 1024 states.
  EXPECT_TRUE(RestoreDC(c.dc(), 1));
}

TEST(Clipping, ClipCallsCombineAndGetClipBoxAnswers) {
  Canvas c(10, 10);
  EXPECT_EQ(ExcludeClipRect(c.dc(), 0, 0, 10, 5), SIMPLEREGION);
  RECT box{};
  GetClipBox(c.dc(), &box);
  EXPECT_EQ(box.top, 5);
  HRGN region = CreateRectRgn(0, 0, 3, 10);
  // Replaces the clip instead of narrowing it: the fill below reaches (2, 0), which the earlier
  // exclusion had cut off.
  EXPECT_EQ(SelectClipRgn(c.dc(), region), SIMPLEREGION);  // a copy
  // Moves the caller's region to columns 5 to 7. The clip stays on columns 0 to 2, as the pixel
  // checks show.
  OffsetRgn(region, 5, 0);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT all{0, 0, 10, 10};
  FillRect(c.dc(), &all, black);
  EXPECT_EQ(c.at(2, 0), RGB(0, 0, 0));
  EXPECT_EQ(c.at(3, 0), CLR_INVALID);  // outside the clip
  // The clip must go before (3, 0) can be read; the pixel then proves to be white, untouched by
  // the fill.
  SelectClipRgn(c.dc(), nullptr);
  EXPECT_EQ(c.at(3, 0), RGB(255, 255, 255));
  // Selecting a region sets the clip and returns its complexity in place of a previous object, so
  // the result must not be selected back or deleted.
  EXPECT_EQ(SelectObject(c.dc(), region), reinterpret_cast<HGDIOBJ>(SIMPLEREGION));
  // The region now spans columns 5 to 7, so this leaves column 5. The next rectangle covers column
  // 0 alone and shares nothing with it.
  EXPECT_EQ(IntersectClipRect(c.dc(), 0, 0, 6, 10), SIMPLEREGION);
  EXPECT_EQ(IntersectClipRect(c.dc(), 0, 0, 1, 1), NULLREGION);
  DeleteObject(region);
}

TEST(Regions, CombinationsAndTheRectangleLimit) {
  using shim::gdi::Region;
  Region l(RECT{0, 0, 10, 10});
  ASSERT_TRUE(l.subtract(Region(RECT{5, 0, 10, 5})));  // an L
  EXPECT_EQ(l.complexity(), COMPLEXREGION);
  EXPECT_TRUE(l.contains(2, 2));
  EXPECT_FALSE(l.contains(7, 2));
  EXPECT_TRUE(l.contains(7, 7));
  EXPECT_EQ(l.box().right, 10);
  Region x;
  // The L and the full square differ in just the corner that was cut out, so Xor gives that corner
  // back as one rectangle.
  ASSERT_TRUE(x.combine(l, Region(RECT{0, 0, 10, 10}), Region::Op::Xor));
  EXPECT_EQ(x, Region(RECT{5, 0, 10, 5}));
  Region back;
  ASSERT_TRUE(back.combine(l, x, Region::Op::Or));
  EXPECT_EQ(back, Region(RECT{0, 0, 10, 10}));  // bands merge again
  // Adding INT_MAX to the right edge of 10 would overflow, so the move is refused and the region
  // keeps its old place.
  EXPECT_FALSE(back.offset(INT_MAX, 0));
  EXPECT_EQ(back, Region(RECT{0, 0, 10, 10}));

  // 91 rows by 91 columns of pixels would need 8281 rectangles.
  Region rows, columns;
  for (LONG i = 0; i < 91; ++i) {
    // One-pixel stripes with one-pixel gaps: the cells where rows and columns cross never touch,
    // so no two could merge to save rectangles.
    ASSERT_TRUE(rows.unite(Region(RECT{0, 2 * i, 200, 2 * i + 1})));
    ASSERT_TRUE(columns.unite(Region(RECT{2 * i, 0, 2 * i + 1, 200})));
  }
  Region grid = rows;
  // Too many rectangles make the operation fail as a whole, and grid keeps its former value
  // instead of a partial result.
  EXPECT_FALSE(grid.intersect(columns));
  EXPECT_EQ(grid, rows);

  // CombineRgn writes into an existing region, so dest starts as an empty one; each call below
  // replaces its content.
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6),
       dest = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(dest, a, b, RGN_AND), SIMPLEREGION);
  RECT box{};
  EXPECT_EQ(GetRgnBox(dest, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(CombineRgn(dest, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(dest, 5, 5));
  EXPECT_FALSE(PtInRegion(dest, 5, 0));
  // Touches the first square at x = 4 and the second at y = 2. Right and bottom edges are
  // exclusive, so it overlaps neither.
  RECT probe{4, 0, 6, 2};
  EXPECT_FALSE(RectInRegion(dest, &probe));
  EXPECT_EQ(CombineRgn(dest, a, a, RGN_DIFF), NULLREGION);
  for (HRGN r : {a, b, dest}) DeleteObject(r);
}

TEST(Icons, DrawIconExMasksAndCopies) {
  // Colour: red on the left half, black on the right; mask: 0 left, 1 right.
  Canvas colour(2, 1);
  SetPixel(colour.dc(), 0, 0, RGB(255, 0, 0));
  SetPixel(colour.dc(), 1, 0, RGB(0, 0, 0));
  // 0x40 is binary 01 followed by zeros: the left pixel is opaque and the right one transparent.
  // The second byte pads the row to 16 bits.
  const BYTE maskBits[2] = {0x40, 0};
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBits);
  ICONINFO info{TRUE, 0, 0, mask, colour.bitmap()};
  HICON icon = CreateIconIndirect(&info);
  ASSERT_NE(icon, nullptr);
  DeleteObject(mask);  // the icon keeps its own copy

  Canvas dest(4, 2);
  SetPixel(dest.dc(), 1, 0, RGB(0, 255, 0));
  // Zero width and height without DI_DEFAULTSIZE mean the icon's own size, 2 x 1.
  ASSERT_TRUE(DrawIconEx(dest.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(dest.at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(dest.at(1, 0), RGB(0, 255, 0));  // kept under the mask
  // Without the mask black is painted too. Stretched to 4 x 2, each icon pixel covers a 2 x 2
  // block, so (1, 1) is red and (3, 1) black.
  ASSERT_TRUE(DrawIconEx(dest.dc(), 0, 0, icon, 4, 2, 0, nullptr, DI_IMAGE));
  EXPECT_EQ(dest.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(dest.at(3, 1), RGB(0, 0, 0));

  // GetIconInfo hands out new bitmaps that belong to the caller, hence the two deletions below.
  ICONINFO back{};
  ASSERT_TRUE(GetIconInfo(icon, &back));
  BITMAP record{};
  GetObjectW(back.hbmColor, sizeof record, &record);
  EXPECT_EQ(record.bmWidth, 2);
  DeleteObject(back.hbmColor);
  DeleteObject(back.hbmMask);
  EXPECT_TRUE(DestroyIcon(icon));
  // The handle is stale after the first call, so destroying it again must fail.
  EXPECT_FALSE(DestroyIcon(icon));
}

TEST(SystemColours, AcceptBothIndexFormsAndBrushesFollow) {
  const COLORREF before = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE | SYS_COLOR_INDEX_FLAG), before);
  EXPECT_EQ(before, RGB(192, 192, 192));
  int calls = 0;
  // The hook refers to the local counter, so it has to be removed before this test returns.
  shim::gdi::setSysColorChangeHook([&] { ++calls; });
  const int index = COLOR_BTNFACE | SYS_COLOR_INDEX_FLAG;
  const COLORREF changed = RGB(10, 20, 30);
  ASSERT_TRUE(SetSysColors(1, &index, &changed));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), changed);
  EXPECT_EQ(calls, 1);
  Canvas c(1, 1);
  RECT r{0, 0, 1, 1};
  // The brush is fetched after the change and must paint the new colour, not the one at startup.
  FillRect(c.dc(), &r, GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(c.at(0, 0), changed);
  const int plain = COLOR_BTNFACE;
  // Puts the shared colour back for later tests, this time through the index without the flag.
  SetSysColors(1, &plain, &before);
  shim::gdi::setSysColorChangeHook(nullptr);
  const int bad = 99;
  EXPECT_FALSE(SetSysColors(1, &bad, &before));
}

}  // namespace
