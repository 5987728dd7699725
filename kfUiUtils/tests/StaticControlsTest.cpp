// The bitmap static and the group frame.
#include <gtest/gtest.h>

#include "kfUiUtils/controls/BitmapStatic.h"
#include "kfUiUtils/controls/LabelStatic.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/tests/ControlFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"

namespace controltest {
namespace {

using kfUiUtils::CBitmapStatic;
using kfUiUtils::CLabelStatic;
using kfUiUtils::schemeColour;

class StaticControlsTest : public ControlTest {
 protected:
  // The rect holds edges in the parent's client coordinates, while CreateWindowExW wants a size:
  // {10, 10, 40, 40} becomes a 30 x 30 child at (10, 10).
  HWND makeStatic(DWORD style, const RECT& rect) const {
    return CreateWindowExW(0, WC_STATIC, u"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent.m_hWnd, nullptr,
                           nullptr, nullptr);
  }
  // A 10 x 10 bitmap: red with a blue top-left corner pixel (its key colour).
  static HBITMAP makeBitmap() {
    HDC screen = GetDC(nullptr);
    // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and
    // one compatible with that would lose the red and blue.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 10, 10);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT all{0, 0, 10, 10};
    FillRect(dc, &all, red);
    DeleteObject(red);
    SetPixel(dc, 0, 0, RGB(0, 0, 255));
    // A bitmap can be selected into only one DC at a time, so it is released here before the
    // caller hands it to a control.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
  }
  // GetObjectW returns 0 for a handle that has been deleted; the data it fills in is not used.
  static bool alive(HBITMAP bitmap) {
    BITMAP info{};
    return GetObjectW(bitmap, sizeof(info), &info) != 0;
  }
};

TEST_F(StaticControlsTest, AnOwningBitmapStaticDeletesReplacedAndLastBitmaps) {
  // Allocated with new and not deleted here, because the object ends with its window. After
  // DestroyWindow the pointer must not be used; only the bitmap handle is checked then.
  auto* owning = new CBitmapStatic(true, true);
  ASSERT_TRUE(owning->SubclassWindow(makeStatic(SS_BITMAP, RECT{10, 10, 40, 40})));
  HBITMAP first = makeBitmap();
  HBITMAP second = makeBitmap();
  owning->SetBitmap(first);
  EXPECT_TRUE(alive(first));
  owning->SetBitmap(second);
  EXPECT_FALSE(alive(first));
  EXPECT_EQ(owning->GetBitmap(), second);

  // The key-coloured corner shows the parent's brush, the rest the bitmap.
  EXPECT_EQ(pixelAt(owning->m_hWnd, 0, 0) & 0xFFFFFF, kParentBrushColour);
  EXPECT_EQ(pixelAt(owning->m_hWnd, 5, 5) & 0xFFFFFF, RGB(255, 0, 0));
  DestroyWindow(owning->m_hWnd);  // the object goes with its window
  EXPECT_FALSE(alive(second));

  // With false the control leaves its bitmaps alone, both on replacement and when its window is
  // destroyed, so the test has to delete the two itself.
  CBitmapStatic borrowing(false);
  ASSERT_TRUE(borrowing.SubclassWindow(makeStatic(SS_BITMAP, RECT{50, 10, 80, 40})));
  HBITMAP kept = makeBitmap();
  HBITMAP alsoKept = makeBitmap();
  borrowing.SetBitmap(kept);
  borrowing.SetBitmap(alsoKept);
  borrowing.DestroyWindow();
  EXPECT_TRUE(alive(kept));
  EXPECT_TRUE(alive(alsoKept));
  DeleteObject(kept);
  DeleteObject(alsoKept);
}

TEST_F(StaticControlsTest, GroupFrameShortensItsCaptionToTheWidth) {
  CLabelStatic narrow;
  ASSERT_TRUE(narrow.SubclassWindow(
      makeButton(u"Twenty characters!!!", BS_GROUPBOX, RECT{10, 10, 70, 60}, 20)));
  UpdateWindow(narrow.m_hWnd);
  const zelutils::CowString& shown = narrow.caption();
  // Guarantees that the index length - 1 below is valid and that at least one character stands
  // before the ellipsis.
  ASSERT_GE(shown.length(), 2);
  EXPECT_EQ(shown.c_str()[shown.length() - 1], u'\u2026');
  HDC dc = GetDC(narrow.m_hWnd);
  // A fresh DC would measure with the system font, so the control's own font is selected first.
  SelectObject(dc, narrow.GetFont());
  SIZE size{};
  GetTextExtentPoint32W(dc, shown.c_str(), shown.length(), &size);
  ReleaseDC(narrow.m_hWnd, dc);
  // The button is 70 - 10 = 60 pixels wide, so the shortened text, ellipsis included, may take up
  // at most 36.
  EXPECT_LE(size.cx, 60 - 24);
  // The frame's sides in colour 3; the top line beside the caption.
  EXPECT_EQ(pixelAt(narrow.m_hWnd, 0, 40) & 0xFFFFFF, schemeColour(3));
  // Column 59 is the last one of the 60 pixel width, so this is the right side.
  EXPECT_EQ(pixelAt(narrow.m_hWnd, 59, 40) & 0xFFFFFF, schemeColour(3));

  // Without a caption: a plain rectangle whose top is half a line down.
  CLabelStatic plain;
  ASSERT_TRUE(plain.SubclassWindow(makeButton(u"", BS_GROUPBOX, RECT{100, 10, 200, 60}, 21)));
  HDC plainDc = GetDC(plain.m_hWnd);
  SelectObject(plainDc, plain.GetFont());
  TEXTMETRICW metrics{};
  GetTextMetricsW(plainDc, &metrics);
  ReleaseDC(plain.m_hWnd, plainDc);
  // Integer division: a text height of 13, for example, puts the line at row 6 + 2 = 8.
  const int top = metrics.tmHeight / 2 + 2;
  EXPECT_EQ(pixelAt(plain.m_hWnd, 50, top) & 0xFFFFFF, schemeColour(3));
  // The row just above must still show the parent's brush, which pins the line to exactly this
  // row.
  EXPECT_EQ(pixelAt(plain.m_hWnd, 50, top - 1) & 0xFFFFFF, kParentBrushColour);
  // The control is 60 - 10 = 50 pixels high, so row 49 is its bottom edge.
  EXPECT_EQ(pixelAt(plain.m_hWnd, 50, 49) & 0xFFFFFF, schemeColour(3));
}

}  // namespace
}  // namespace controltest
