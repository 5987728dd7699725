/*
 * Runs progress bars and statics as children of one parent window and checks what a program can
 * see of them: message answers, sizes, the messages that reach the parent, and pixels on the
 * screen. Tests create most controls through child() and read the picture through screenPixel().
 * Painting and taps are handled by the message loop, so a test pumps until idle before it looks at
 * pixels or records. The parent is placed at the screen's origin, which lets the tests use child
 * rectangles directly as screen coordinates.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
#include "shim/user/Resources.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

using usertest::Record;

class ControlsTest : public usertest::WindowTestBase {
 protected:
  ControlsTest() { parent_ = create(WS_VISIBLE, nullptr, {0, 0, 320, 240}); }

  HWND child(LPCWSTR className, LPCWSTR text, DWORD style, RECT rect, int id = 100) {
    // The rectangle gives edges, while the window call wants a size: {10, 10, 110, 20} becomes 100
    // by 10 at (10, 10). For a child window the menu argument carries the control's id.
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }

  // Reads through the screen's DC, so it sees what has already been painted and not what is still
  // waiting for WM_PAINT.
  static COLORREF screenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
  }

  HWND parent_;
};

TEST_F(ControlsTest, ClassesAreRegisteredOnceWithTheirStyles) {
  WNDCLASSW info{};
  for (LPCWSTR name : {WC_BUTTON, WC_STATIC, PROGRESS_CLASSW}) {
    ASSERT_TRUE(GetClassInfoW(nullptr, name, &info));
    // Without CS_DBLCLKS a quick second press arrives as another WM_LBUTTONDOWN instead of
    // WM_LBUTTONDBLCLK.
    EXPECT_EQ(info.style & CS_DBLCLKS, 0u);
  }
  for (LPCWSTR name : {WC_EDIT, WC_LISTBOX, WC_COMBOBOX}) {
    ASSERT_TRUE(GetClassInfoW(nullptr, name, &info));
    EXPECT_EQ(info.style & CS_DBLCLKS, CS_DBLCLKS);
  }
  InitCommonControls();  // a second time changes nothing
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  EXPECT_TRUE(InitCommonControlsEx(&init));
  // dwSize tells the call which structure it was given; 3 fits none, so the call has to fail.
  init.dwSize = 3;
  EXPECT_FALSE(InitCommonControlsEx(&init));
}

TEST_F(ControlsTest, ProgressBarKeepsItsPositionInItsRange) {
  HWND bar = child(PROGRESS_CLASSW, u"", 0, {10, 10, 110, 20});
  // Each step starts from the state the one before left, so their order matters. The answer is the
  // old position or the old range packed in two words; position is what PBM_GETPOS gives
  // afterwards.
  struct Step {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
    LRESULT position;
  };
  // The bar starts at 0. Narrowing the range to 10-50 pulls position 100 down to 50, and setting 5
  // gives 10. The default step of 10 then leads to 20; from 45 it would reach 55, beyond 50, and
  // so lands on 10.
  const Step steps[] = {
      {PBM_SETPOS, 150, 0, 0, 100},  // clamped to the first range 0-100
      {PBM_SETRANGE, 0, MAKELPARAM(10, 50), MAKELONG(0, 100), 50},
      {PBM_SETPOS, 5, 0, 50, 10},
      {PBM_STEPIT, 0, 0, 10, 20},
      {PBM_SETPOS, 45, 0, 20, 45},
      {PBM_STEPIT, 0, 0, 45, 10},  // past the high: back to the low
      {PBM_SETRANGE32, static_cast<WPARAM>(-20), 1000, MAKELONG(10, 50), 10},
      {PBM_SETPOS, static_cast<WPARAM>(-50), 0, 10, -20},
      {PBM_SETRANGE32, 30, 30, MAKELONG(-20, 1000), 30},  // an empty range
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "message " << s.message << " wParam " << s.wParam);
    EXPECT_EQ(SendMessageW(bar, s.message, s.wParam, s.lParam), s.answer);
    // The cast to int lets a negative position such as -20 compare correctly whether the answer
    // was widened with or without its sign.
    EXPECT_EQ(static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)), s.position);
  }
  // An empty range draws no filled part.
  InvalidateRect(bar, nullptr, TRUE);
  // InvalidateRect merely marks the bar as dirty; the pump delivers the WM_PAINT that draws it.
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(screenPixel(11, 15), GetSysColor(COLOR_BTNFACE));
}

TEST_F(ControlsTest, ProgressBarAtHalfFillsHalfItsWidth) {
  HWND bar = child(PROGRESS_CLASSW, u"", 0, {10, 10, 110, 20});
  SendMessageW(bar, PBM_SETPOS, 50, 0);
  shim::ui::pumpUntilIdle();
  // The bar covers x 10 to 109, and 50 of 0-100 fills 50 columns, x 10 to 59. The checks at 59 and
  // 61 stand on either side of that edge.
  EXPECT_EQ(screenPixel(11, 15), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(screenPixel(59, 15), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(screenPixel(61, 15), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(screenPixel(108, 15), GetSysColor(COLOR_BTNFACE));
}

TEST_F(ControlsTest, ImageStaticSizesItselfToItsBitmapUnlessCentring) {
  HBITMAP bitmap = CreateBitmap(24, 16, 1, 32, nullptr);
  HWND sized = child(WC_STATIC, u"", SS_BITMAP, {10, 10, 110, 110});
  HWND centred = child(WC_STATIC, u"", SS_BITMAP | SS_CENTERIMAGE, {10, 120, 110, 220});
  // The first image answers 0 because there was none before it. The window then shrinks from 100
  // by 100 to the bitmap's 24 by 16, which SS_CENTERIMAGE prevents for the other static.
  EXPECT_EQ(SendMessageW(sized, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  SendMessageW(centred, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  RECT rect{};
  GetClientRect(sized, &rect);
  EXPECT_EQ(rect.right, 24);
  EXPECT_EQ(rect.bottom, 16);
  GetClientRect(centred, &rect);
  EXPECT_EQ(rect.right, 100);
  EXPECT_EQ(rect.bottom, 100);
  EXPECT_EQ(SendMessageW(sized, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
  EXPECT_EQ(SendMessageW(sized, STM_GETIMAGE, IMAGE_ICON, 0), 0);
  // Setting answers the previous image; the static deletes none.
  EXPECT_EQ(SendMessageW(sized, STM_SETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
  // The second static still holds the bitmap when it is destroyed, so GetObjectW would answer 0
  // below if a static deleted its image on the way out.
  DestroyWindow(sized);
  DestroyWindow(centred);
  BITMAP info{};
  EXPECT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
  DeleteObject(bitmap);

  HWND icon = child(WC_STATIC, u"", SS_ICON, {0, 0, 32, 32});
  // 12345 is no handle of this test; an icon static must not store it as a bitmap and hand it
  // back.
  SendMessageW(icon, STM_SETIMAGE, IMAGE_BITMAP, 12345);
  EXPECT_EQ(SendMessageW(icon, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(SendMessageW(icon, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

// A 24 x 16 packed DIB, 24 bits, all one colour.
std::vector<std::uint8_t> packedDib24x16() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 24;
  header.biHeight = 16;
  header.biPlanes = 1;
  header.biBitCount = 24;
  // A row takes 24 * 3 = 72 bytes, already a multiple of 4, so it needs no padding. At 24 bits
  // there is no colour table, and the pixels follow the header at once.
  std::vector<std::uint8_t> bytes(sizeof header + 24 * 3 * 16, 0x80);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

TEST_F(ControlsTest, ImageStaticLoadsTheImageItsCreationTextNames) {
  // Both are static so that the bytes and the table outlive the registration that refers to them.
  static const std::vector<std::uint8_t> dib = packedDib24x16();
  static const shim::BitmapResource bitmaps[] = {{shim::ResourceId(WORD{105}), dib}};
  HMODULE module = shim::registerResourceModule(u"StaticImages.dll");
  // Drops what an earlier run in the same process may have left, so that the registration below
  // starts from nothing.
  shim::unregisterResources(module);
  ASSERT_TRUE(shim::registerResources(module, shim::ResourceSet{.bitmaps = bitmaps}));
  // Unlike child(), this passes the module as the instance, which is where the static looks up its
  // image. The text "#105" is the usual spelling of the numeric resource id 105.
  const auto create = [&](LPCWSTR text, DWORD style) {
    return CreateWindowExW(0, WC_STATIC, text, WS_CHILD | WS_VISIBLE | style, 5, 5, 100, 100,
                           parent_, nullptr, module, nullptr);
  };
  HWND picture = create(u"#105", SS_BITMAP);
  ASSERT_NE(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  RECT rect{};
  GetClientRect(picture, &rect);
  EXPECT_EQ(rect.right, 24);
  EXPECT_EQ(rect.bottom, 16);
  // The static never deletes an image, even its own: its user does.
  DeleteObject(reinterpret_cast<HGDIOBJ>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)));
  // No bitmap 106 is registered, so the static has no image to fit and keeps its width of 100.
  // With SS_LEFT the same kind of text is just a caption.
  HWND missing = create(u"#106", SS_BITMAP);
  EXPECT_EQ(SendMessageW(missing, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  GetClientRect(missing, &rect);
  EXPECT_EQ(rect.right, 100);
  HWND text = create(u"#105", SS_LEFT);
  EXPECT_EQ(SendMessageW(text, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  shim::unregisterResources(module);
}

TEST_F(ControlsTest, StaticTapReachesTheParentUnlessItNotifies) {
  HWND quiet = child(WC_STATIC, u"Label", SS_LEFT, {10, 10, 110, 30}, 1);
  HWND notifying = child(WC_STATIC, u"Link", SS_NOTIFY, {10, 40, 110, 60}, 2);
  // Forgets the messages that creating the windows caused, so that the tap alone is counted.
  clearRecords();
  shim::ui::tap(quiet, POINT{5, 5});
  shim::ui::pumpUntilIdle();
  // A static without SS_NOTIFY is transparent to hit tests, so the press goes to the window
  // beneath it, the parent.
  EXPECT_EQ(messagesTo(parent_, {WM_LBUTTONDOWN, WM_COMMAND}), std::vector<UINT>{WM_LBUTTONDOWN});
  clearRecords();
  shim::ui::tap(notifying, POINT{5, 5});
  shim::ui::pumpUntilIdle();
  const auto commands = records({WM_COMMAND, WM_LBUTTONDOWN});
  ASSERT_EQ(commands.size(), 1u);  // the notification, and no button-down for the parent
  EXPECT_EQ(commands[0].window, parent_);
  EXPECT_EQ(commands[0].message, WM_COMMAND);
  // The low word is the control's id, 2, and the high word the notification code.
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(2, STN_CLICKED));
  EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), notifying);
}

TEST_F(ControlsTest, ParentBrushFillsAroundTheStaticText) {
  const COLORREF red = RGB(255, 0, 0);
  HBRUSH brush = CreateSolidBrush(red);
  HWND label = nullptr;
  std::vector<Record> asked;
  // The handler reads label by reference. Its check holds because the colour is asked for while
  // painting in the pump, after child() has returned and set label.
  setHandler([&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m != WM_CTLCOLORSTATIC) return std::nullopt;
    EXPECT_EQ(reinterpret_cast<HWND>(l), label);
    SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 255));
    // Keeps the text from painting its own background box over the brush.
    SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
    return reinterpret_cast<LRESULT>(brush);
  });
  label = child(WC_STATIC, u"Hi", SS_LEFT, {10, 10, 110, 30});
  shim::ui::pumpUntilIdle();
  // One point lies to the right of the short text and one below it, where the brush alone decides
  // the colour.
  EXPECT_EQ(screenPixel(100, 20), red);
  EXPECT_EQ(screenPixel(10, 28), red);
  bool blueText = false;
  // Which pixels the letters cover depends on the font, so any one pure blue pixel near the text's
  // start is enough.
  for (int x = 10; x < 30 && !blueText; ++x) {
    for (int y = 10; y < 30 && !blueText; ++y) blueText = screenPixel(x, y) == RGB(0, 0, 255);
  }
  EXPECT_TRUE(blueText);
  // The handler refers to this test's locals and returns its brush, so it goes before either of
  // them does.
  setHandler(nullptr);
  DestroyWindow(label);
  DeleteObject(brush);
}

TEST_F(ControlsTest, StaticTextTakesAmpersandAsAMarkUnlessNoPrefix) {
  // "R&&D" shows as "R&D" does with SS_NOPREFIX; "R&D" without it does not.
  child(WC_STATIC, u"R&&D", SS_LEFT, {10, 40, 110, 60});
  child(WC_STATIC, u"R&D", SS_LEFT | SS_NOPREFIX, {10, 70, 110, 90});
  child(WC_STATIC, u"R&D", SS_LEFT, {10, 100, 110, 120});
  shim::ui::pumpUntilIdle();
  // Compares two strips of 100 by 20 pixels, given by their top edges, and stops at the first
  // difference.
  auto sameRows = [](int topA, int topB) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 10; x < 110; ++x) {
        if (screenPixel(x, topA + y) != screenPixel(x, topB + y)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(sameRows(40, 70));
  // A lone ampersand is taken as the mark for the D after it and not drawn, so this row differs
  // from the one that shows it.
  EXPECT_FALSE(sameRows(100, 70));
}

}  // namespace
