/*
 * Paints a group box's frame and caption in place of the system's own drawing. The window's text
 * is copied into caption_, which paint shortens in place, so the copy is read again when the text
 * or the window's size changes. A stored width of 0 makes the next paint measure the caption with
 * the font it has selected.
 */
#include "kfUiUtils/controls/LabelStatic.h"

#include <string>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "shim/gdi/Gdi.h"

namespace kfUiUtils {
namespace {

constexpr char16_t kEllipsis[] = u"\u2026";

// DT_CALCRECT measures without drawing and uses the font selected in dc, so the caption's font
// must be selected first.
SIZE measure(HDC dc, const zelutils::CowString& text) {
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), text.length(), &measured, DT_CALCRECT | DT_SINGLELINE);
  return SIZE{measured.right - measured.left, measured.bottom - measured.top};
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

void CLabelStatic::readCaption() {
  CString text;
  GetWindowText(text);
  caption_ = zelutils::CowString(text.GetString());
}

bool CLabelStatic::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_PAINT:
      paint();
      result = 0;
      return true;
    case WM_SETTEXT:
      // Redraw is off so that the base button cannot paint its own caption while it stores the
      // text.
      SetRedraw(false);
      Default();
      SetRedraw(true);
      readCaption();
      // A wParam above 1 carries a ready size, width in the low word: 0x00140050 gives 80 by 20
      // and saves the measuring.
      captionWidth_ = wParam > 1 ? LOWORD(wParam) : 0;
      captionHeight_ = wParam > 1 ? HIWORD(wParam) : 0;
      Invalidate();
      result = 0;
      return true;
    case WM_SIZE:
      result = Default();
      // Reading the text again brings back the full caption, which a wider box may have room for.
      readCaption();
      if (!caption_.isEmpty()) {
        captionWidth_ = 0;
        captionHeight_ = 0;
      }
      return true;
    case WM_ERASEBKGND:
      eraseWithParentBrush(m_hWnd, reinterpret_cast<HDC>(wParam), WM_CTLCOLORBTN);
      result = 1;
      return true;
    default:
      return CButton::onMessage(message, wParam, lParam, result);
  }
}

void CLabelStatic::paint() {
  PAINTSTRUCT paintInfo;
  HDC dc = BeginPaint(m_hWnd, &paintInfo);
  RECT rect{};
  GetClientRect(&rect);
  // The lines run at right and bottom themselves, which would otherwise lie just outside the
  // client area.
  --rect.right;
  --rect.bottom;
  const COLORREF colour = schemeColour(3);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HFONT font = GetFont();
  HGDIOBJ oldFont = SelectObject(dc, font != nullptr ? font : getDialogFont());
  if (!caption_.isEmpty()) {
    if (captionWidth_ == 0) {
      const SIZE size = measure(dc, caption_);
      captionWidth_ = size.cx;
      captionHeight_ = size.cy;
    }
    // A pass swaps two characters for one ellipsis, so the length falls by one: "Group", "Gro…",
    // "Gr…", "G…", where the loop ends.
    while (rect.right - rect.left - 24 < captionWidth_ && caption_.length() >= 3) {
      std::u16string shorter(caption_.c_str(), static_cast<std::size_t>(caption_.length() - 2));
      shorter += kEllipsis;
      caption_ = zelutils::CowString(shorter.c_str());
      const SIZE size = measure(dc, caption_);
      captionWidth_ = size.cx;
      captionHeight_ = size.cy;
    }
    const int top = rect.top + captionHeight_ / 2 + 2;
    // With right at 99, a 75-pixel caption just fits; the line resumes at 91 and its 8 pixels
    // match the stub on the left.
    const int topRight = std::min<int>(rect.left + captionWidth_ + 16, rect.right - 4);
    MoveToEx(dc, rect.left, top, nullptr);
    LineTo(dc, rect.left, rect.bottom);
    LineTo(dc, rect.right, rect.bottom);
    LineTo(dc, rect.right, top);
    LineTo(dc, topRight, top);
    line(dc, rect.left, top, rect.left + 8, top);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, colour);
    RECT place{rect.left + 12, rect.top, rect.left + 12 + captionWidth_, rect.top + captionHeight_};
    DrawTextW(dc, caption_.c_str(), caption_.length(), &place, DT_SINGLELINE | DT_NOCLIP);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
  } else {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    // Rectangle leaves out its right and bottom coordinates, hence the + 1.
    Rectangle(dc, rect.left, rect.top + metrics.tmHeight / 2 + 2, rect.right + 1, rect.bottom + 1);
    SelectObject(dc, oldBrush);
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  EndPaint(m_hWnd, &paintInfo);
}

}  // namespace kfUiUtils
