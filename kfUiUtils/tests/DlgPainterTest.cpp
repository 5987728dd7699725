// The painter: the process's background by class and scheme, the erase, the
// colour scheme's choice, and the answers to the controls' colour messages on
// a dialog.
#include "kfUiUtils/dialogs/DlgPainter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "kfutils/ProductIdentity.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Device.h"
#include "shim/mfc/Dialog.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Painting.h"
#include "shim/user/Resources.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace kfUiUtils::tests {
namespace {

using zelutils::CowString;

// A COLORREF holds red in its low byte, so these are red, green, blue and yellow. The tests read
// index 0 at the top left of the screen, 1 at the top right and 3 at the bottom right.
constexpr COLORREF kCorners[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
constexpr COLORREF kFill = 0x404040;

// The structure starts zeroed, so a handle that GetObjectW rejects gives 0 x 0 and fails a size
// check instead of comparing leftover memory.
SIZE bitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

// A plain top-level window of the size, erased by the painter.
HWND plainWindow(int width, int height) {
  // The caller destroys the window. A failed creation is recorded but the null handle is still
  // returned, since EXPECT_NE does not leave the function.
  HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(window, nullptr);
  return window;
}

class DlgPainterTest : public ToolkitTest {
 protected:
  // Erases a window of the screen's size with a painter; the DC's pixels.
  COLORREF erasedPixel(int x, int y) {
    // The window covers the screen exactly, so a test can name pixels up to the last one, such as
    // (319, 239) on a 320 x 240 screen.
    const RECT screen = getScreenRect();
    HWND window = plainWindow(screen.right, screen.bottom);
    DlgPainter painter;
    HDC dc = GetDC(window);
    // Success is expected with or without a background bitmap: the missing-file test comes through
    // here too and gets the plain colour.
    EXPECT_TRUE(painter.eraseBackground(dc, window));
    // The pixel has to be read before the DC is released and the window destroyed, as the DC is
    // not valid afterwards.
    const COLORREF pixel = pixelOf(dc, x, y);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return pixel;
  }
};

TEST_F(DlgPainterTest, SmallBackgroundIsStretchedOnceAtLoad) {
  // The file is half the screen's size each way, so the loaded bitmap must be twice as large: 160
  // x 120 becomes 320 x 240.
  writeBackground("bkgnd_KorVan_cs3.bmp", 160, 120, kFill, kCorners);
  zelutils::tests::AssertionRecorder reports;
  loadBackground();
  HBITMAP loaded = getBackgroundBitmap();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(bitmapSize(loaded).cx, 320);
  EXPECT_EQ(bitmapSize(loaded).cy, 240);
  EXPECT_EQ(erasedPixel(0, 0), kCorners[0]);
  EXPECT_EQ(erasedPixel(319, 239), kCorners[3]);
  // The middle of the screen lies away from the corner marks and must show the fill, so the
  // stretch has kept the picture's layout.
  EXPECT_EQ(erasedPixel(160, 120), kFill);
  // Later painters and erases use the same bitmap.
  EXPECT_EQ(getBackgroundBitmap(), loaded);
  EXPECT_EQ(reports.count(), 0);
}

TEST_F(DlgPainterTest, OtherClassLoadsItsOwnFileAndStretchesToTheScreen) {
  // The screen has to be set before the load, because both the file's name and the size of the
  // stretched bitmap follow from it.
  shim::ui::setScreen(480, 640, 192);
  writeBackground("bkgnd_KorVan_ppc_cs3.bmp", 240, 320, kFill, kCorners);
  loadBackground();
  ASSERT_NE(getBackgroundBitmap(), nullptr);
  EXPECT_EQ(bitmapSize(getBackgroundBitmap()).cx, 480);
  EXPECT_EQ(bitmapSize(getBackgroundBitmap()).cy, 640);
  EXPECT_EQ(erasedPixel(479, 639), kCorners[3]);
  EXPECT_EQ(erasedPixel(479, 0), kCorners[1]);
}

TEST_F(DlgPainterTest, TheQvgaFileStandsInForTheClassesMissingOne) {
  shim::ui::setScreen(480, 640, 192);
  // Only the file without a class part in its name is written. It is stretched to the current
  // screen without keeping its proportions: 160 to 480 is three times, 120 to 640 more than five.
  writeBackground("bkgnd_KorVan_cs3.bmp", 160, 120, kFill, kCorners);
  zelutils::tests::AssertionRecorder reports;
  loadBackground();
  ASSERT_NE(getBackgroundBitmap(), nullptr);
  EXPECT_EQ(bitmapSize(getBackgroundBitmap()).cx, 480);
  EXPECT_EQ(bitmapSize(getBackgroundBitmap()).cy, 640);
  EXPECT_EQ(erasedPixel(479, 639), kCorners[3]);
  // Falling back to the other file is not an error, so nothing may be reported.
  EXPECT_EQ(reports.count(), 0);
}

TEST_F(DlgPainterTest, MissingFileIsReportedOnceAndErasesInColourZero) {
  // The recorder must exist before the first painter is made, or the single report expected below
  // would go uncounted.
  zelutils::tests::AssertionRecorder reports;
  // Each dialog's painter looks again; the file is reported once.
  for (int dialog = 0; dialog < 3; ++dialog) EXPECT_EQ(erasedPixel(10, 10), schemeColour(0));
  EXPECT_EQ(getBackgroundBitmap(), nullptr);
  EXPECT_EQ(reports.count(), 1);
}

TEST_F(DlgPainterTest, VariantOneFillsColourZeroWithoutTheFile) {
  // The file is present on purpose. Its top left corner would be red, so reading 0xCCCCCC there
  // shows that the bitmap was not drawn.
  writeBackground("bkgnd_KorVan_cs3.bmp", 320, 240, kFill, kCorners);
  kfutils::setProductVariant(1);
  EXPECT_EQ(erasedPixel(0, 0), 0xCCCCCCu);
  EXPECT_EQ(erasedPixel(319, 239), 0xCCCCCCu);
  // The variant is shared by the whole process and must go back to 0 for later tests. The checks
  // above are EXPECTs, so a failure still reaches this line.
  kfutils::setProductVariant(0);
}

TEST_F(DlgPainterTest, NullWindowOrContextIsReported) {
  zelutils::tests::AssertionRecorder reports;
  DlgPainter painter;
  // Making a painter looks for the background, and none was written here, so that may itself
  // report. Counting from this point leaves just the report of the erase.
  const int afterLoad = reports.count();
  EXPECT_FALSE(painter.eraseBackground(nullptr, nullptr));
  EXPECT_EQ(reports.count(), afterLoad + 1);
}

TEST_F(DlgPainterTest, FileNamesByClassAndScheme) {
  // The class picks the middle of the name and the scheme its ending. Schemes 0 and 5 add no
  // ending, so class Ppc gives "_ppc_cs1" for scheme 1 but plain "_ppc" for scheme 5.
  const struct Case {
    std::int32_t screenClass;
    std::int32_t scheme;
    const char16_t* name;
  } cases[] = {
      {ScreenClassQvga, 0, u"bkgnd_KorVan.bmp"},
      {ScreenClassQvga, 3, u"bkgnd_KorVan_cs3.bmp"},
      {ScreenClassQvga, 5, u"bkgnd_KorVan.bmp"},
      {ScreenClassPpc, 1, u"bkgnd_KorVan_ppc_cs1.bmp"},
      {ScreenClassPpc, 5, u"bkgnd_KorVan_ppc.bmp"},
      {ScreenClassPpcWide, 4, u"bkgnd_KorVan_ppc_wide_cs4.bmp"},
      {ScreenClassPpcWide, 0, u"bkgnd_KorVan_ppc_wide.bmp"},
      {ScreenClassIc, 2, u"bkgnd_KorVan_IC_cs2.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backgroundFileName(c.screenClass, c.scheme), CowString(c.name));
  }
}

TEST_F(DlgPainterTest, SchemeChoice) {
  // The two files have different fills, so a pixel tells which scheme's bitmap is in use.
  writeBackground("bkgnd_KorVan_cs3.bmp", 320, 240, kFill, kCorners);
  writeBackground("bkgnd_KorVan_cs1.bmp", 320, 240, 0x00FF80, kCorners);
  loadBackground();
  HBITMAP scheme3 = getBackgroundBitmap();
  ASSERT_NE(scheme3, nullptr);

  // The current scheme and one outside the table change nothing.
  setColourScheme(3);
  setColourScheme(6);
  setColourScheme(-1);
  EXPECT_EQ(getThemeNumber(), 3);
  EXPECT_EQ(getBackgroundBitmap(), scheme3);

  setColourScheme(1);
  EXPECT_EQ(getThemeNumber(), 1);
  // Choosing a scheme also changes the system's highlight colour, to entry 11 of the new scheme.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), schemeColourOf(1, 11));
  EXPECT_NE(getBackgroundBitmap(), scheme3);
  // 0x00FF80 is the fill of the scheme 1 file, so the erase has followed the change without a
  // separate call to loadBackground.
  EXPECT_EQ(erasedPixel(100, 100), 0x00FF80u);

  // The branded edition always uses scheme 0.
  kfutils::setProductVariant(2);
  // Scheme 4 is inside the table and would be accepted in variant 0. Here the request ends at 0,
  // leaving scheme 1 as well.
  setColourScheme(4);
  EXPECT_EQ(getThemeNumber(), 0);
  kfutils::setProductVariant(0);
}

// ---- colours of the controls of a dialog

constexpr UINT kColourDialog = 300;
constexpr int kEdit = 10;
constexpr int kPlainStatic = 11;
constexpr int kDimmedStatic = 12;
constexpr int kDimmedOpaque = 13;

// The last two statics differ from the plain one by the 0x800 bit, which makes the painter dim
// their text. The low bits then decide the background: 0x800 is answered transparent, 0x804
// opaque.
constexpr shim::DialogItemTemplate kColourItems[] = {
    {.className = u"Edit",
     .text = u"Edit",
     .id = kEdit,
     .style = WS_CHILD | WS_VISIBLE | WS_BORDER},
    {.className = u"Static",
     .text = u"Plain static",
     .id = kPlainStatic,
     .style = WS_CHILD | WS_VISIBLE | SS_LEFT},
    {.className = u"Static",
     .text = u"Dimmed static",
     .id = kDimmedStatic,
     .style = WS_CHILD | WS_VISIBLE | 0x800},
    {.className = u"Static",
     .text = u"Dimmed opaque",
     .id = kDimmedOpaque,
     .style = WS_CHILD | WS_VISIBLE | 0x804},
};

// The template's sizes are dialog units, not pixels. The fixture gives the window and its controls
// pixel positions after creation, so the checks do not depend on the conversion.
constexpr shim::DialogTemplate kColourDialogs[] = {
    {.id = kColourDialog,
     .cx = 100,
     .cy = 100,
     .style = WS_POPUP | WS_VISIBLE,
     .items = kColourItems,
     .itemCount = std::size(kColourItems)},
};

// A dialog painted by a DlgPainter, as the toolkit's dialogs are.
class PaintedDialog : public CDialog {
 public:
  PaintedDialog() : CDialog(kColourDialog) {}
  DlgPainter painter;

  // Returning true ends the handling and sends result back as the message's answer. Messages not
  // taken here must still reach CDialog.
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_ERASEBKGND) {
      result = painter.eraseBackground(reinterpret_cast<HDC>(wParam), m_hWnd);
      return true;
    }
    // The colour messages are numbered consecutively, so subtracting the first gives the CTLCOLOR
    // index the painter expects: 1 for WM_CTLCOLOREDIT, 6 for WM_CTLCOLORSTATIC.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
      result = reinterpret_cast<LRESULT>(
          painter.controlColour(m_hWnd, reinterpret_cast<HDC>(wParam),
                                reinterpret_cast<HWND>(lParam), message - WM_CTLCOLORMSGBOX));
      return true;
    }
    return CDialog::onMessage(message, wParam, lParam, result);
  }
};

class ControlColourTest : public ToolkitTest {
 protected:
  ControlColourTest() {
    // A background whose every pixel differs from its neighbours.
    writeBitmapFile("bkgnd_KorVan_cs3.bmp", 320, 240, [](int x, int y) {
      // Red moves by 7 for each column and green by 5 for each row, modulo 256, so a piece cut one
      // pixel off does not match. At (300, 200) red is 2100 & 0xFF = 52 and green 1000 & 0xFF =
      // 232, giving 0x80E834.
      return static_cast<COLORREF>(((x * 7) & 0xFF) | (((y * 5) & 0xFF) << 8) | (0x80u << 16));
    });
    shim::unregisterResources(nullptr);
    EXPECT_TRUE(shim::registerResources(nullptr, shim::ResourceSet{.dialogs = kColourDialogs}));
    dialog_ = std::make_unique<PaintedDialog>();
    EXPECT_TRUE(dialog_->Create(kColourDialog));
    // At 320 x 240 the dialog has the size of the bitmap, so a control's position in the dialog is
    // also its position in the background.
    dialog_->MoveWindow(0, 0, 320, 240);
    place(kEdit, {10, 10, 150, 34});
    // This gives 153 x 18 pixels at a place away from the origin. A brush cut from the bitmap's
    // top left corner would therefore show the wrong pixels.
    place(kPlainStatic, {37, 53, 190, 71});
    place(kDimmedStatic, {10, 90, 200, 110});
    place(kDimmedOpaque, {10, 130, 200, 150});
    // Pending paint messages are handled now, so the tests start from a dialog that is already
    // drawn.
    shim::ui::pumpUntilIdle();
  }
  // The window is destroyed while the PaintedDialog object still exists, because messages sent
  // during destruction go through its onMessage.
  ~ControlColourTest() override {
    dialog_->DestroyWindow();
    shim::unregisterResources(nullptr);
  }

  // The box holds edges, while MoveWindow wants a size: {37, 53, 190, 71} becomes 153 wide and 18
  // high.
  void place(int id, RECT box) {
    ::MoveWindow(::GetDlgItem(dialog_->m_hWnd, id), box.left, box.top, box.right - box.left,
                 box.bottom - box.top, TRUE);
  }
  HWND item(int id) { return ::GetDlgItem(dialog_->m_hWnd, id); }

  struct Answer {
    HBRUSH brush;
    COLORREF text;
    int mode;
  };
  // Sends the colour message by hand, as a control does before painting, and reads back what the
  // painter left in the DC.
  Answer ask(int id, UINT message) {
    HWND control = item(id);
    HDC dc = GetDC(control);
    // Starting from OPAQUE means that a TRANSPARENT answer can only have been set while the
    // message was handled.
    SetBkMode(dc, OPAQUE);
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
        dialog_->m_hWnd, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    // Text colour and mode belong to the DC, so they are copied before it is released. The mask
    // drops the byte above the three colour components.
    const Answer answer{brush, GetTextColor(dc) & 0xFFFFFF, GetBkMode(dc)};
    ReleaseDC(control, dc);
    return answer;
  }

  // Made once the background file is there: its painter loads it.
  std::unique_ptr<PaintedDialog> dialog_;
};

TEST_F(ControlColourTest, EditsPaintOpaqueOnTheSolidBrush) {
  saveSnapshot(dialog_->m_hWnd, "painted-dialog.png");
  const Answer edit = ask(kEdit, WM_CTLCOLOREDIT);
  LOGBRUSH solid{};
  ASSERT_EQ(GetObjectW(edit.brush, sizeof solid, &solid), static_cast<int>(sizeof solid));
  EXPECT_EQ(solid.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(solid.lbColor & 0xFFFFFF, schemeColour(2));
  EXPECT_EQ(edit.text, schemeColour(3));
  EXPECT_EQ(edit.mode, OPAQUE);
  // The dialog's background around the controls is the background file's.
  HDC dc = GetDC(dialog_->m_hWnd);
  // The point is right of all four controls, whose right edges reach 200 at most, so it shows the
  // dialog's own erase.
  EXPECT_EQ(pixelOf(dc, 300, 200),
            static_cast<COLORREF>(((300 * 7) & 0xFF) | ((200 * 5 & 0xFF) << 8) | 0x800000));
  ReleaseDC(dialog_->m_hWnd, dc);
}

TEST_F(ControlColourTest, StaticsPaintTransparentOnTheBackgroundBehindThem) {
  const Answer plain = ask(kPlainStatic, WM_CTLCOLORSTATIC);
  EXPECT_EQ(plain.mode, TRANSPARENT);
  EXPECT_EQ(plain.text, schemeColour(3));
  LOGBRUSH pattern{};
  ASSERT_EQ(GetObjectW(plain.brush, sizeof pattern, &pattern), static_cast<int>(sizeof pattern));
  // A pattern brush carries a piece of the bitmap, where the edit's solid brush carries one
  // colour.
  EXPECT_EQ(pattern.lbStyle, static_cast<UINT>(BS_PATTERN));

  // Filled over a bitmap of the control's size, the brush gives the background
  // beneath the control.
  auto mismatchesWith = [](HBRUSH brush, int left, int top) {
    HDC screen = GetDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 153, 18);
    ReleaseDC(nullptr, screen);
    HDC memory = CreateCompatibleDC(nullptr);
    // The previous bitmap is kept and selected back later, since GDI does not delete a bitmap that
    // is still selected into a DC.
    HGDIOBJ old = SelectObject(memory, canvas);
    const RECT all{0, 0, 153, 18};
    FillRect(memory, &all, brush);
    HDC background = CreateCompatibleDC(nullptr);
    // This bitmap belongs to the process and is borrowed: it is selected out again but not
    // deleted, unlike the canvas.
    HGDIOBJ oldBackground = SelectObject(background, getBackgroundBitmap());
    int mismatches = 0;
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 153; ++x) {
        // Pixel (x, y) of the brush must equal the background at the control's corner plus (x, y).
        // For the first place, (0, 0) is compared with (37, 53).
        if (pixelOf(memory, x, y) != pixelOf(background, left + x, top + y)) ++mismatches;
      }
    }
    SelectObject(background, oldBackground);
    DeleteDC(background);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(canvas);
    return mismatches;
  };
  EXPECT_EQ(mismatchesWith(plain.brush, 37, 53), 0);

  // Kept per control until the brushes are forgotten.
  EXPECT_EQ(ask(kPlainStatic, WM_CTLCOLORSTATIC).brush, plain.brush);
  dialog_->painter.forgetControlBrushes();
  // Asking after the brushes are forgotten must build a new one, so its handle is expected to
  // differ from the kept one.
  EXPECT_NE(ask(kPlainStatic, WM_CTLCOLORSTATIC).brush, plain.brush);

  // A control moved after its piece was cut gets the piece of its new place.
  place(kPlainStatic, {20, 160, 173, 178});
  // The new box is again 153 x 18, so a kept brush matched by size alone would pass for current
  // and show the old piece. The position has to count as well.
  EXPECT_EQ(mismatchesWith(ask(kPlainStatic, WM_CTLCOLORSTATIC).brush, 20, 160), 0);
}

TEST_F(ControlColourTest, DisabledStaticsReadGrey) {
  EnableWindow(item(kPlainStatic), FALSE);
  EXPECT_EQ(ask(kPlainStatic, WM_CTLCOLORSTATIC).text, disabledTextColour() & 0xFFFFFF);
  // Guards the check above: if both colours were equal, an enabled static's answer would pass as a
  // disabled one's.
  EXPECT_NE(disabledTextColour() & 0xFFFFFF, schemeColour(3));
}

TEST_F(ControlColourTest, WithoutABackgroundStaticsStandOnTheErasedColour) {
  // No box of colour 2 on a dialog erased in colour 0.
  std::filesystem::remove(shim::hostPathOf(u"\\images\\bkgnd_KorVan_cs3.bmp"));
  // The bitmap is held for the whole process, so removing the file is not enough. The state must
  // be dropped before the next dialog is made, because its painter looks for the file on
  // construction.
  detail::forgetPainterState();
  PaintedDialog bare;
  ASSERT_TRUE(bare.Create(kColourDialog));
  HWND control = ::GetDlgItem(bare.m_hWnd, kPlainStatic);
  ::MoveWindow(control, 37, 53, 153, 18, TRUE);
  HDC dc = GetDC(control);
  const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(bare.m_hWnd, WM_CTLCOLORSTATIC,
                                                           reinterpret_cast<WPARAM>(dc),
                                                           reinterpret_cast<LPARAM>(control)));
  ReleaseDC(control, dc);
  LOGBRUSH solid{};
  ASSERT_EQ(GetObjectW(brush, sizeof solid, &solid), static_cast<int>(sizeof solid));
  EXPECT_EQ(solid.lbColor & 0xFFFFFF, schemeColour(0));
  // Keeps the test meaningful, as equal colours would hide a brush made from the wrong entry.
  EXPECT_NE(schemeColour(0), schemeColour(2));
  bare.DestroyWindow();
}

TEST_F(ControlColourTest, DimmedStaticsTakeColourOneAtHalfBrightness) {
  const COLORREF dimmed = setColourBrightness(schemeColour(1), 0.5);
  // Fixes the dimmed colour as a number, so the comparisons below do not rest on
  // setColourBrightness alone.
  EXPECT_EQ(dimmed, 0x7F7F7Fu);
  const Answer dimmedStatic = ask(kDimmedStatic, WM_CTLCOLORSTATIC);
  EXPECT_EQ(dimmedStatic.text, dimmed);
  EXPECT_EQ(dimmedStatic.mode, TRANSPARENT);
  const Answer opaque = ask(kDimmedOpaque, WM_CTLCOLORSTATIC);
  EXPECT_EQ(opaque.text, dimmed);
  EXPECT_EQ(opaque.mode, OPAQUE);
  LOGBRUSH solid{};
  GetObjectW(opaque.brush, sizeof solid, &solid);
  // An opaque static gets a solid brush even though a background bitmap is loaded, so no piece is
  // cut for it.
  EXPECT_EQ(solid.lbStyle, static_cast<UINT>(BS_SOLID));
}

}  // namespace
}  // namespace kfUiUtils::tests
