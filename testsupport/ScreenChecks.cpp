/*
 * Measures live windows and drawn pixels and reports deviations as GoogleTest failures, so the
 * expect functions belong inside a running test. useScreen comes before the dialog is made,
 * because sizes and fonts follow from the screen. The layout checks walk the window tree and
 * compare screen rectangles, while the sign functions read pixels back from the screen and turn
 * them into numbers a test can compare.
 */
#include "testsupport/ScreenChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/MulDiv.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Harness.h"
#include "testsupport/TextConversion.h"

namespace testsupport {
namespace {

// Undoes the sRGB curve for a channel of 0 to 255: near black it is a straight line (10 gives
// about 0.003), above that a power curve, and 255 gives 1.
double linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(COLORREF colour) {
  return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) +
         0.0722 * linear(GetBValue(colour));
}

}  // namespace

// The screen changes before the reset, so whatever the toolkit works out afresh is based on the
// new size.
void useScreen(const ScreenSize& screen) {
  shim::ui::setScreen(screen.width, screen.height, screen.dpi);
  kfUiUtils::resetToolkitStateForTesting();
}

int expectedScalePercent(const ScreenSize& screen) { return screen.scalePercent; }

// Longer texts are cut at 255 characters, the buffer less its terminator.
std::string textOf(HWND window) {
  char16_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return utf8(text);
}

void expectInsideTheScreen(HWND top) {
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  std::function<void(HWND)> check = [&](HWND window) {
    // Ends the walk for this branch: children of a hidden window are not visible either.
    if (IsWindowVisible(window) == FALSE) return;
    RECT place{};
    GetWindowRect(window, &place);
    EXPECT_TRUE(place.left >= screen.left && place.top >= screen.top &&
                place.right <= screen.right && place.bottom <= screen.bottom)
        << GetDlgCtrlID(window) << " \"" << textOf(window) << "\" at " << place.left << ","
        << place.top << " - " << place.right << "," << place.bottom;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      check(child);
    }
  };
  check(top);
}

void expectNoOverlaps(HWND dialog) {
  // Template rectangles meet to a pixel or two of rounding, times the
  // stretch; a control over another covers more.
  constexpr LONG kRounding = 3;
  std::vector<std::pair<HWND, RECT>> shown;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child) == FALSE) continue;
    RECT place{};
    GetWindowRect(child, &place);
    for (const auto& [other, otherPlace] : shown) {
      // Negative when the two lie apart. Spans 10 to 50 and 48 to 90 share 2 pixels, which counts
      // as rounding.
      const LONG across =
          std::min(place.right, otherPlace.right) - std::max(place.left, otherPlace.left);
      const LONG down =
          std::min(place.bottom, otherPlace.bottom) - std::max(place.top, otherPlace.top);
      // Both directions must exceed the rounding, since controls side by side share their full
      // height without overlapping.
      EXPECT_FALSE(across > kRounding && down > kRounding)
          << GetDlgCtrlID(child) << " \"" << textOf(child) << "\" over " << GetDlgCtrlID(other)
          << " \"" << textOf(other) << "\" by " << across << " x " << down << " pixels";
    }
    // Added after the comparison, so a control never meets itself and each pair is checked once.
    shown.emplace_back(child, place);
  }
}

void expectCaptionReadsWhole(const kfUiUtils::CDlgBase& dialog) {
  const kfUiUtils::Titlebar& bar = const_cast<kfUiUtils::CDlgBase&>(dialog).getTitleBar();
  const RECT room = bar.captionTextRect();
  // Without any width the later comparisons would mean little, so this one ends the function.
  ASSERT_LT(room.left, room.right) << "no room for the caption \"" << textOf(dialog.m_hWnd) << "\"";
  char16_t text[128] = {};
  // The limit includes the terminator, so at most 99 characters are measured.
  const int length = GetWindowTextW(dialog.m_hWnd, text, 100);
  HDC dc = GetDC(dialog.m_hWnd);
  HGDIOBJ old = SelectObject(dc, bar.captionFont());
  RECT measured{0, 0, 0, 0};
  // DT_CALCRECT only fills in the rectangle and draws nothing.
  DrawTextW(dc, text, length, &measured, DT_CALCRECT | DT_SINGLELINE);
  // The bar's font must not stay selected in a context that is given back.
  SelectObject(dc, old);
  ReleaseDC(dialog.m_hWnd, dc);
  EXPECT_LE(measured.right - measured.left, room.right - room.left)
      << "the caption \"" << utf8(text) << "\" is cut";
  EXPECT_LE(measured.bottom - measured.top, room.bottom - room.top)
      << "the caption \"" << utf8(text) << "\" is taller than the bar";
}

void expectControlsFitTheirText(HWND top) {
  for (const std::string& finding : controlsUnfitForTheirText(top)) ADD_FAILURE() << finding;
}

void expectLettersKeepTheirShapes(HWND control) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // A control that was never given a font answers null.
  if (font == nullptr) font = kfUiUtils::getDialogFont();
  EXPECT_GE(glyphDifference(font, u'Q', u'O'), kLeastLetterDifference)
      << "\"Q\" and \"O\" look alike in the text of " << GetDlgCtrlID(control);
}

void expectScaled(int shown, int qvga, int scalePercent, const std::string& what) {
  // For example, 13 at 200 % wants 26, so 25 to 27 pass.
  const double wanted = qvga * scalePercent / 100.0;
  EXPECT_LE(std::abs(shown - wanted), 1.0) << what << ": " << shown << " pixels where " << qvga
                                           << " at " << scalePercent << " % is " << wanted;
}

double contrastRatio(COLORREF a, COLORREF b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // The order of the colours does not matter. Black on white gives 1.05 / 0.05 = 21, equal colours
  // give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

DrawnSign drawnSign(HWND button) {
  RECT place{};
  GetWindowRect(button, &place);
  DrawnSign sign;
  // Starts at the highest possible ratio, so the first sign pixel can only lower it.
  sign.leastContrast = 21;
  HDC screen = GetDC(nullptr);
  for (int y = place.top + 3; y < place.bottom - 3; ++y) {
    // Taken anew for each row, so a face shaded from top to bottom is not mistaken for a sign. The
    // sign must leave this column free, and the button must be painted and uncovered, as the
    // pixels come from the screen itself.
    const COLORREF face = GetPixel(screen, place.left + 3, y) & 0xFFFFFF;
    for (int x = place.left + 3; x < place.right - 3; ++x) {
      const COLORREF colour = GetPixel(screen, x, y) & 0xFFFFFF;
      if (colour == face) continue;
      sign.pixels.push_back(POINT{x, y});
      sign.leastContrast = std::min(sign.leastContrast, contrastRatio(colour, face));
    }
  }
  ReleaseDC(nullptr, screen);
  // Without sign pixels the starting 21 would pass for perfect contrast.
  if (sign.pixels.empty()) sign.leastContrast = 0;
  return sign;
}

double signDifference(const DrawnSign& a, const DrawnSign& b) {
  const auto relative = [](const DrawnSign& sign) {
    LONG left = 0x7FFFFFFF;
    LONG top = 0x7FFFFFFF;
    for (const POINT& p : sign.pixels) {
      left = std::min(left, p.x);
      top = std::min(top, p.y);
    }
    std::set<std::pair<LONG, LONG>> points;
    // Offsets from the sign's own corner make the same sign on two buttons at different places
    // compare equal.
    for (const POINT& p : sign.pixels) points.emplace(p.x - left, p.y - top);
    return points;
  };
  const auto first = relative(a);
  const auto second = relative(b);
  std::size_t both = 0;
  for (const auto& p : first) both += second.count(p);
  // Shared pixels were counted twice. Signs of 10 and 8 pixels sharing 6 cover 12, and (12 - 6) /
  // 12 gives 0.5.
  const std::size_t either = first.size() + second.size() - both;
  // Two empty signs count as equal, which also avoids dividing by zero.
  return either == 0 ? 0 : static_cast<double>(either - both) / static_cast<double>(either);
}

}  // namespace testsupport
