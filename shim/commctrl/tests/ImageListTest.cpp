// Image lists: adding strips, masks and icons, drawing with a background
// colour, transparently and blended, and the limits on sizes and handles.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "shim/commctrl/CommonControls.h"
#include "shim/gdi/Surface.h"
#include "shim/kernel/Errors.h"
#include "testsupport/UiTest.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

class ImageListTest : public testsupport::UiTest {
 protected:
  ImageListTest() {
    target_ = bitmap(16, 16);
    dc_ = CreateCompatibleDC(nullptr);
    SelectObject(dc_, target_);
  }
  ~ImageListTest() override {
    DeleteDC(dc_);
    DeleteObject(target_);
    for (HBITMAP made : made_) DeleteObject(made);
  }

  // A bitmap whose columns are filled in turn with `columns`, each `cellWidth`
  // wide; with `dot`, pixel (0, 0) of each cell is that colour.
  HBITMAP bitmap(int width, int height, std::vector<COLORREF> columns = {}, int cellWidth = 4,
                 std::optional<COLORREF> dot = std::nullopt) {
    HDC screen = GetDC(nullptr);
    HBITMAP made = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    auto surface = shim::gdi::bitmapSurface(made);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const size_t cell = static_cast<size_t>(x / cellWidth);
        COLORREF color = cell < columns.size() ? columns[cell] : kWhite;
        if (dot && y == 0 && x % cellWidth == 0) color = *dot;
        surface->set(x, y, shim::gdi::pixelOf(color));
      }
    }
    made_.push_back(made);
    return made;
  }

  void clearTarget(COLORREF color) {
    auto surface = shim::gdi::bitmapSurface(target_);
    surface->fill(surface->bounds(), shim::gdi::pixelOf(color));
  }
  COLORREF at(int x, int y) { return GetPixel(dc_, x, y); }

  HBITMAP target_;
  HDC dc_;
  std::vector<HBITMAP> made_;
};

TEST_F(ImageListTest, StripMaskAndReplaceGiveTheRightPixels) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLORDDB | ILC_MASK, 1, 1);
  ASSERT_NE(list, nullptr);
  // A 12-pixel strip holds three images.
  EXPECT_EQ(ImageList_Add(list, bitmap(12, 4, {kRed, kGreen, kBlue}), nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  // Masked by the key colour white: pixel (0, 0) red, the rest transparent.
  EXPECT_EQ(ImageList_AddMasked(list, bitmap(4, 4, {kWhite}, 4, kRed), kWhite), 3);
  EXPECT_TRUE(ImageList_Replace(list, 1, bitmap(4, 4, {kGrey}), nullptr));
  int cx = 0;
  int cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 4);
  EXPECT_EQ(cy, 4);

  clearTarget(kBlue);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ImageList_Draw(list, i, dc_, i * 4, 0, ILD_NORMAL));
  EXPECT_EQ(at(1, 1), kRed);
  EXPECT_EQ(at(5, 1), kGrey);
  EXPECT_EQ(at(9, 1), kBlue);
  EXPECT_EQ(at(12, 0), kRed);
  EXPECT_EQ(at(13, 1), kBlue) << "the masked pixel leaves the target (background CLR_NONE)";

  // ILD_NORMAL with a background colour fills the masked pixels; TRANSPARENT
  // leaves them.
  EXPECT_EQ(ImageList_SetBkColor(list, kGreen), CLR_NONE);
  EXPECT_EQ(ImageList_GetBkColor(list), kGreen);
  clearTarget(kBlue);
  ImageList_Draw(list, 3, dc_, 0, 0, ILD_NORMAL);
  ImageList_Draw(list, 3, dc_, 4, 0, ILD_TRANSPARENT);
  EXPECT_EQ(at(1, 1), kGreen);
  EXPECT_EQ(at(5, 1), kBlue);
  EXPECT_EQ(at(4, 0), kRed);

  // BLEND50 mixes half and half with the colour given, here the 31 of a
  // disabled toolbar image.
  clearTarget(kBlue);
  ImageList_DrawEx(list, 0, dc_, 0, 0, 0, 0, CLR_NONE, RGB(31, 0, 0), ILD_BLEND50);
  EXPECT_EQ(at(2, 2), RGB(143, 0, 0));

  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  EXPECT_FALSE(ImageList_Draw(list, 3, dc_, 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Destroy(list));
  // A stale handle fails everywhere.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageList_Add(list, bitmap(4, 4), nullptr), -1);
  EXPECT_FALSE(ImageList_Draw(list, 0, dc_, 0, 0, ILD_NORMAL));
}

TEST_F(ImageListTest, IconsOfAnotherSizeAreStretchedAndTheirMaskKept) {
  HIMAGELIST list = ImageList_Create(4, 4, 0xFF, 0, 32);
  // An 8 x 8 icon: red, its left half masked.
  HBITMAP color = bitmap(8, 8, {kRed}, 8);
  HBITMAP mask = CreateBitmap(8, 8, 1, 1, nullptr);
  auto maskSurface = shim::gdi::bitmapSurface(mask);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) maskSurface->setBit(x, y, true);
  }
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ImageList_ReplaceIcon(list, -1, icon), 0);
  EXPECT_EQ(ImageList_AddIcon(list, icon), 1);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 0, icon), 0);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 7, icon), -1);
  clearTarget(kBlue);
  ImageList_Draw(list, 0, dc_, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(at(0, 1), kBlue);
  EXPECT_EQ(at(1, 1), kBlue);
  EXPECT_EQ(at(2, 1), kRed);
  EXPECT_EQ(at(3, 3), kRed);
  EXPECT_EQ(at(4, 3), kBlue) << "drawn at the list's size";
  DestroyIcon(icon);
  ImageList_Destroy(list);
}

TEST_F(ImageListTest, SizesOutOfRangeAndTooManyPixelsAreRefused) {
  for (const auto& [cx, cy] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{4097, 16},
                               std::pair{16, 4097}, std::pair{-1, -1}}) {
    EXPECT_EQ(ImageList_Create(cx, cy, ILC_MASK, 1, 1), nullptr) << cx << " x " << cy;
  }
  // Four images of 4096 x 4096 fill 256 MiB; the fifth is refused.
  HIMAGELIST list = ImageList_Create(4096, 4096, ILC_COLORDDB, 100000, 100000);
  ASSERT_NE(list, nullptr);
  HBITMAP big = bitmap(4096, 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ImageList_Add(list, big, nullptr), i);
  EXPECT_EQ(ImageList_Add(list, big, nullptr), -1);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(ImageList_GetImageCount(list), 4);
  ImageList_Destroy(list);
}

}  // namespace
