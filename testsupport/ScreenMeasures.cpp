/*
 * Measures controls and glyphs through GDI and hands back plain strings or numbers, with no
 * assertion of its own. The walk over a window compares each visible child's rectangle with its
 * parent's client area in screen coordinates, then passes the child to a check that picks its
 * measurement by the control's kind. The findings of the walk and the checks go into one shared
 * list. Text is measured in the font the control itself reports, and the device contexts get their
 * former font back before they are released.
 */
#include "testsupport/ScreenMeasures.h"

#include <algorithm>
#include <functional>

#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/controls/ZelCheckRadioButton.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/MulDiv.h"
#include "shim/user/Dialogs.h"

namespace testsupport {
namespace {

std::u16string textOfWindow(HWND window) {
  // Room for 511 characters and the terminator: a longer text is cut there and measured as cut. An
  // empty result makes the checks of texts, buttons and check boxes return at once.
  char16_t text[512] = {};
  const int length = GetWindowTextW(window, text, 512);
  return std::u16string(text, static_cast<std::size_t>(std::max(length, 0)));
}

std::string describe(HWND control) {
  return std::to_string(GetDlgCtrlID(control)) + " \"" + shim::toUtf8(textOfWindow(control)) + "\"";
}

HFONT fontOf(HWND control) {
  // A control that was never given a font answers null; the dialog font then takes its place.
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return font != nullptr ? font : kfUiUtils::getDialogFont();
}

// The text's DT_CALCRECT size in the control's font, on one line or broken
// into lines of at most `width` pixels.
SIZE measured(HWND control, const std::u16string& text, UINT format, int width = 0) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, fontOf(control));
  // DT_CALCRECT widens the rectangle for a single line, and for wrapped text when one word is
  // wider than it. A wrapped result wider than `width` therefore means a word that cannot be
  // broken. The minimum of 1 matters when a narrow check box leaves a `width` of 0 or less.
  RECT rect{0, 0, std::max(width, 1), 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | format);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

SIZE sizeOf(HWND window, bool client) {
  RECT rect{};
  if (client) {
    GetClientRect(window, &rect);
  } else {
    GetWindowRect(window, &rect);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// A one-line control: as tall as its text at least, and not many times it.
void checkOneLineHeight(HWND control, int height, std::vector<std::string>& found) {
  // For a text 14 pixels high, heights from 14 to 35 pass (14 * 2.5); 13 and 36 are reported.
  const int text = textHeightOf(control);
  if (height < text) {
    found.push_back(describe(control) + ": " + std::to_string(height) +
                    " pixels high, lower than its text (" + std::to_string(text) + ")");
  } else if (height > text * kMostLinesPerControl) {
    found.push_back(describe(control) + ": " + std::to_string(height) +
                    " pixels high for a text of " + std::to_string(text));
  }
}

void checkControl(HWND control, std::vector<std::string>& found) {
  const std::u16string text = textOfWindow(control);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  const SIZE window = sizeOf(control, false);
  switch (kfUiUtils::classifyWindow(control)) {
    case kfUiUtils::ControlKindText: {
      if (text.empty()) return;
      const SIZE needs = measured(control, text, DT_WORDBREAK | DT_NOPREFIX, window.cx);
      if (needs.cx > window.cx || needs.cy > window.cy) {
        found.push_back(describe(control) + ": needs " + std::to_string(needs.cx) + " x " +
                        std::to_string(needs.cy) + " pixels, has " + std::to_string(window.cx) +
                        " x " + std::to_string(window.cy));
      }
      return;
    }
    case kfUiUtils::ControlKindPushButton:
    case kfUiUtils::ControlKindOwnerDrawn: {
      if (text.empty()) return;
      // A toolkit button that shows its bitmap alone, or wraps its caption,
      // has no line to measure.
      const auto* button = dynamic_cast<kfUiUtils::CZelButton*>(CWnd::FromHandlePermanent(control));
      const bool oneLine =
          button == nullptr ||
          ((button->placement() != 0 || !button->hasBitmap()) && button->placement() < 3);
      const SIZE needs = measured(control, text, DT_SINGLELINE);
      // Four pixels of the width are kept from the caption: on a button 60 wide, 56 passes and 57
      // is reported. The height check that follows also runs for buttons whose width is not
      // judged.
      if (oneLine && needs.cx > window.cx - 4) {
        found.push_back(describe(control) + ": a caption of " + std::to_string(needs.cx) +
                        " pixels on a button " + std::to_string(window.cx) + " wide");
      }
      checkOneLineHeight(control, window.cy, found);
      return;
    }
    case kfUiUtils::ControlKindCheckBox:
    case kfUiUtils::ControlKindRadioButton: {
      if (text.empty()) return;
      // Beside the text: the mark and its gap, and the text's margins (which
      // a box fitted to its text gives up).
      const auto* box =
          dynamic_cast<kfUiUtils::CZelCheckRadioButton*>(CWnd::FromHandlePermanent(control));
      const int mark = box != nullptr ? box->markWidth() : kfUiUtils::scaledToScreen(13);
      // A box 100 wide with a mark of 13 leaves 79 pixels. A caption of 79 passes as one line; one
      // of 80 must wrap, which takes BS_MULTILINE, no word wider than 79 and a box tall enough for
      // the lines.
      const int room = window.cx - mark - 8;
      const SIZE line = measured(control, text, DT_SINGLELINE);
      if (line.cx <= room) {
        checkOneLineHeight(control, window.cy, found);
        return;
      }
      const SIZE lines = measured(control, text, DT_WORDBREAK, room);
      if ((style & BS_MULTILINE) == 0 || lines.cx > room || lines.cy > window.cy) {
        found.push_back(describe(control) + ": a caption of " + std::to_string(line.cx) +
                        " pixels where " + std::to_string(room) + " are free");
      }
      return;
    }
    case kfUiUtils::ControlKindEdit:
      // A multi-line edit is meant to be taller than one line, so its height is not judged.
      if ((style & ES_MULTILINE) == 0) checkOneLineHeight(control, window.cy, found);
      return;
    case kfUiUtils::ControlKindComboBox:
      checkOneLineHeight(control, window.cy, found);
      return;
    default:
      return;
  }
}

}  // namespace

int textHeightOf(HWND control) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, fontOf(control));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return metrics.tmHeight;
}

// MulDiv(9, 96, 72) is 12, and the minus sign asks for a character height of 12 pixels, without
// the internal leading. The result is tmHeight, the cell height, so it compares directly with what
// textHeightOf returns.
int qvgaTextHeight() {
  LOGFONTW shape = kfUiUtils::getDialogLogFont();
  // The templates' Tahoma 9 at 96 dpi.
  shape.lfHeight = -MulDiv(9, 96, 72);
  HFONT font = CreateFontIndirectW(&shape);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return metrics.tmHeight;
}

std::vector<std::string> controlsUnfitForTheirText(HWND top) {
  std::vector<std::string> found;
  // A std::function, because the lambda has to call itself by name for nested dialogs.
  std::function<void(HWND)> visit = [&](HWND window) {
    RECT inside{};
    GetClientRect(window, &inside);
    // Turns the client rectangle into screen coordinates, which GetWindowRect uses; the 2 counts
    // its two corners as points.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&inside), 2);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if (IsWindowVisible(child) == FALSE) continue;
      RECT place{};
      GetWindowRect(child, &place);
      if (place.left < inside.left || place.top < inside.top || place.right > inside.right ||
          place.bottom > inside.bottom) {
        found.push_back(describe(child) + ": reaches out of its window, cut at its edge");
      }
      checkControl(child, found);
      // Only a child dialog is entered. The inner windows of other controls, such as a combo box's
      // edit field, are not checked on their own.
      if (kfUiUtils::classifyWindow(child) == kfUiUtils::ControlKindDialog) visit(child);
    }
  };
  visit(top);
  return found;
}

int glyphDifference(HFONT font, char16_t a, char16_t b) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ oldFont = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Drawing starts at (2, 2), so the extra 4 leaves a margin of 2 on each side of the largest
  // character. Both letters share this side, which lets their pixel lists be compared index by
  // index.
  const int side = std::max<int>(metrics.tmHeight, metrics.tmMaxCharWidth) + 4;
  std::vector<COLORREF> drawn[2];
  const char16_t letters[2] = {a, b};
  for (int which = 0; which < 2; ++which) {
    // Made from the screen's context: a new memory context holds a monochrome bitmap, and one
    // compatible with that would lose the grey of smoothed edges.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, side, side);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, side, side};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT at{2, 2, side, side};
    DrawTextW(dc, &letters[which], 1, &at, DT_SINGLELINE | DT_NOPREFIX);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) drawn[which].push_back(GetPixel(dc, x, y));
    }
    // The bitmap must be out of the context before it can be deleted.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
  }
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  int differing = 0;
  // A pixel counts once however slight its change; the same letter given twice yields 0.
  for (std::size_t i = 0; i < drawn[0].size(); ++i) differing += drawn[0][i] != drawn[1][i] ? 1 : 0;
  return differing;
}

}  // namespace testsupport
