#include "kfUiUtils/controls/ZelCheckRadioButton.h"

#include <algorithm>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/Sounds.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Dialogs.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

// Flags of the mark bitmaps beside the kind.
constexpr UINT kMarkFlags[] = {0x000, 0x400, 0x100, 0x500, 0x200, 0x600};

int widthOf(const RECT& rect) { return rect.right - rect.left; }
int heightOf(const RECT& rect) { return rect.bottom - rect.top; }

CRect unite(const RECT& a, const RECT& b) {
  return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom));
}

// The single-line text's DT_CALCRECT size in the DC's current font.
SIZE measureLine(HDC dc, const CString& text) {
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc, text.GetString(), text.GetLength(), &rect, DT_CALCRECT | DT_SINGLELINE);
  return {widthOf(rect), heightOf(rect)};
}

// The text broken into lines of at most `width` pixels: its DT_CALCRECT size.
SIZE measureWrapped(HDC dc, const CString& text, int width) {
  RECT rect{0, 0, std::max(width, 1), 0};
  DrawTextW(dc, text.GetString(), text.GetLength(), &rect, DT_CALCRECT | DT_WORDBREAK);
  return {widthOf(rect), heightOf(rect)};
}

}  // namespace

void CZelCheckRadioButton::PreSubclassWindow() {
  CButton::PreSubclassWindow();
  const DWORD style = GetStyle();
  buttonType_ = style & BS_TYPEMASK;
  // Asked before the control becomes owner-drawn: an owner-drawn button has
  // no check of its own.
  checked_ = SendMessage(BM_GETCHECK) == BST_CHECKED;
  switch (buttonType_) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
      kind_ = kKindCheckBox;
      break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      kind_ = kKindRadio;
      break;
    default:
      DBGCHK("A check or radio button of another button type");
      break;
  }
  if (buttonType_ != BS_OWNERDRAW) {
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | BS_OWNERDRAW));
    ::SetWindowLongPtrW(m_hWnd, GWL_USERDATA, static_cast<LONG_PTR>(buttonType_));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  if (kind_ != kKindCheckBox && kind_ != kKindRadio) {
    DBGCHK("No mark bitmaps for this kind");
  } else if (marks_[Normal].GetSafeHandle() != nullptr) {
    DBGCHK("The mark bitmaps exist already");
  } else {
    for (int mark = 0; mark < MarkCount; ++mark) {
      checkMarkBitmap(marks_[mark], static_cast<UINT>(kind_) | kMarkFlags[mark]);
    }
  }
  BITMAP info{};
  if (marks_[Normal].GetBitmap(&info)) {
    markWidth_ = info.bmWidth;
    markHeight_ = info.bmHeight;
  }
  // At least as tall as its mark from now on (WM_WINDOWPOSCHANGING): the
  // mark is at the screen's scale, the layouts place the control from its
  // template's rectangle, so it grows once, whoever places it.
  // (The window's own procedure is not this object's yet: its place is
  // kept here as the message would keep it.)
  RECT window{};
  GetWindowRect(&window);
  POINT topLeft{window.left, window.top};
  if (HWND parent = ::GetParent(m_hWnd)) ::ScreenToClient(parent, &topLeft);
  WINDOWPOS place{m_hWnd, nullptr, topLeft.x, topLeft.y, widthOf(window), heightOf(window), 0};
  keepMarkHeight(place);
  if (place.cy != heightOf(window)) {
    ::SetWindowPos(m_hWnd, nullptr, place.x, place.y, place.cx, place.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
}

void CZelCheckRadioButton::keepMarkHeight(WINDOWPOS& place) const {
  if ((place.flags & SWP_NOSIZE) != 0 || place.cy >= markHeight_) return;
  // Around the middle of the place asked for.
  if ((place.flags & SWP_NOMOVE) == 0) place.y += place.cy / 2 - markHeight_ / 2;
  place.cy = markHeight_;
}

void CZelCheckRadioButton::PostNcDestroy() {
  if (ownedByWindow_) delete this;
}

void CZelCheckRadioButton::setCheck(int state) {
  checked_ = state == 1;
  Invalidate();
  if (checked_ && buttonType_ == BS_AUTORADIOBUTTON) uncheckGroupMates();
}

void CZelCheckRadioButton::uncheckGroupMates() {
  HWND dialog = ::GetParent(m_hWnd);
  if (dialog == nullptr) return;
  auto isRadio = [](HWND control) {
    return (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
  };
  auto hasGroupStyle = [](HWND control) {
    return (::GetWindowLongW(control, GWL_STYLE) & WS_GROUP) != 0;
  };
  auto uncheck = [](HWND control) {
    auto* mate = dynamic_cast<CZelCheckRadioButton*>(CWnd::FromHandlePermanent(control));
    if (mate != nullptr && mate->buttonType_ == BS_AUTORADIOBUTTON) {
      ::SendMessageW(control, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  };
  // Forwards up to the next group's first control.
  for (HWND control = m_hWnd;;) {
    control = ::GetNextDlgGroupItem(dialog, control, FALSE);
    if (control == nullptr || control == m_hWnd || hasGroupStyle(control) || !isRadio(control)) {
      break;
    }
    uncheck(control);
  }
  // Backwards down to this group's first control.
  if (hasGroupStyle(m_hWnd)) return;
  for (HWND control = m_hWnd;;) {
    control = ::GetNextDlgGroupItem(dialog, control, TRUE);
    if (control == nullptr || control == m_hWnd || !isRadio(control)) break;
    uncheck(control);
    if (hasGroupStyle(control)) break;
  }
}

void CZelCheckRadioButton::fitToText() {
  // A caption that may wrap (BS_MULTILINE) takes the lines it needs in the
  // width its layout gave the control, which it keeps.
  if ((GetStyle() & BS_MULTILINE) != 0) return;
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  HDC dc = GetDC();
  HGDIOBJ oldFont = nullptr;
  if (HFONT font = GetFont()) oldFont = ::SelectObject(dc, font);
  const int textWidth = measureLine(dc, text).cx + 4;
  if (oldFont != nullptr) ::SelectObject(dc, oldFont);
  ReleaseDC(dc);
  RECT window{};
  GetWindowRect(&window);
  const int width = markWidth_ + textWidth + 4;
  if (width == widthOf(window)) return;
  SetWindowPos(nullptr, 0, 0, width, heightOf(window), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

const CBitmap& CZelCheckRadioButton::markFor(UINT state) const {
  if ((state & ODS_DISABLED) != 0) return marks_[checked_ ? DisabledChecked : Disabled];
  if ((state & ODS_FOCUS) != 0) return marks_[checked_ ? FocusedChecked : Focused];
  return marks_[checked_ ? Checked : Normal];
}

void CZelCheckRadioButton::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item == nullptr || item->CtlType != ODT_BUTTON) {
    DBGCHK("Not a button's drawing");
    return;
  }
  HDC dc = item->hDC;
  const RECT& bounds = item->rcItem;
  const bool markRight = (GetStyle() & BS_LEFTTEXT) != 0 || (GetExStyle() & WS_EX_RIGHT) != 0;
  const int markTop = bounds.top + (heightOf(bounds) - markHeight_) / 2;
  CRect mark(bounds.left, markTop, bounds.left + markWidth_, markTop + markHeight_);
  CRect available(bounds);
  if (markRight) {
    mark.left = bounds.right - markWidth_;
    mark.right = bounds.right;
    available.right -= markWidth_ + 4;
  } else {
    available.left += markWidth_ + 4;
  }
  available.DeflateRect(2, 0);

  HGDIOBJ oldFont = nullptr;
  if (HFONT font = GetFont()) oldFont = ::SelectObject(dc, font);
  CString text;
  GetWindowText(text);
  const DWORD style = GetStyle();
  const SIZE line = measureLine(dc, text);
  // A caption too long for one line takes the lines it needs where the
  // control allows it (BS_MULTILINE), as on a narrow screen.
  const bool wraps = (style & BS_MULTILINE) != 0 && line.cx > widthOf(available);
  const SIZE measured = wraps ? measureWrapped(dc, text, widthOf(available) - 4) : line;
  const int textWidth = std::min(measured.cx + 4, widthOf(available));
  const int textHeight = std::min(static_cast<int>(measured.cy), heightOf(available));
  UINT format = (wraps ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX;
  int left = available.left;
  if ((style & BS_CENTER) == BS_CENTER) {
    left += (widthOf(available) - textWidth) / 2;
    format |= DT_CENTER;
  } else if ((style & BS_CENTER) == BS_RIGHT || (GetExStyle() & WS_EX_RIGHT) != 0) {
    left = available.right - textWidth;
    format |= DT_RIGHT;
  }
  int top = available.top + (heightOf(available) - textHeight) / 2;
  if ((style & BS_VCENTER) == BS_TOP) {
    top = available.top;
  } else if ((style & BS_VCENTER) == BS_BOTTOM) {
    top = available.bottom - textHeight;
    if (!wraps) format |= DT_BOTTOM;
  } else if (!wraps) {
    format |= DT_VCENTER;
  }
  CRect textRect(left, top, left + textWidth, top + textHeight);
  hitRect_ = unite(textRect, mark);
  // The focus frame goes round the text, clear of its descenders, as far as
  // the control leaves room for it.
  CRect focusRect(textRect);
  focusRect.InflateRect(1, 1);
  focusRect =
      CRect(std::max(focusRect.left, bounds.left), std::max(focusRect.top, bounds.top),
            std::min(focusRect.right, bounds.right), std::min(focusRect.bottom, bounds.bottom));

  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  // The mark shows the focus too: drawn again when only the focus changes,
  // so it tells the same ticked or not, however the box was drawn before.
  const CBitmap& bitmap = markFor(item->itemState);
  if (bitmap.GetSafeHandle() != nullptr) {
    drawBitmap(dc, mark.left, mark.top, markWidth_, markHeight_, bitmap,
               disabled && getThemeNumber() == 0);
  }
  if (item->itemAction == ODA_FOCUS) {
    DrawFocusRect(dc, &focusRect);
  } else {
    if ((item->itemAction & ODA_DRAWENTIRE) != 0 && !text.IsEmpty()) {
      const int oldMode = SetBkMode(dc, TRANSPARENT);
      // The text inside its 2-pixel margins; a rectangle already cut to the
      // control (a control fitted to its text is exactly the text wide)
      // gives up the margins before the text loses its last letters.
      CRect inner(textRect);
      inner.DeflateRect(std::clamp((widthOf(textRect) - measured.cx) / 2, 0, 2), 0);
      auto drawAt = [&](int dx, int dy) {
        CRect moved(inner);
        moved.OffsetRect(dx, dy);
        DrawTextW(dc, text.GetString(), text.GetLength(), &moved, format);
      };
      if (!disabled) {
        drawAt(0, 0);
      } else {
        // Once, in the disabled grey: an embossed copy would blur it.
        const COLORREF oldColour = SetTextColor(dc, disabledTextColour());
        drawAt(0, 0);
        SetTextColor(dc, oldColour);
      }
      SetBkMode(dc, oldMode);
    }
    if ((item->itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &focusRect);
  }
  if (oldFont != nullptr) ::SelectObject(dc, oldFont);
}

bool CZelCheckRadioButton::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      result = hitRect_.PtInRect(at) ? Default() : 0;
      return true;
    }
    case BM_SETCHECK:
      setCheck(static_cast<int>(wParam));
      result = 0;
      return true;
    case BM_GETCHECK:
      result = checked_ ? 1 : 0;
      return true;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND parent = ::GetParent(m_hWnd);
      auto brush = parent == nullptr
                       ? nullptr
                       : reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORBTN, wParam,
                                                                 reinterpret_cast<LPARAM>(m_hWnd)));
      if (brush != nullptr) {
        RECT client{};
        GetClientRect(&client);
        ::FillRect(dc, &client, brush);
      }
      result = 1;
      return true;
    }
    case WM_ENABLE:
    case WM_KILLFOCUS:
      result = Default();
      Invalidate();
      return true;
    case WM_WINDOWPOSCHANGING:
      if (lParam != 0) keepMarkHeight(*reinterpret_cast<WINDOWPOS*>(lParam));
      result = Default();
      return true;
    case WM_GETDLGCODE:
      if (kind_ == kKindNone) DBGCHK("Asked for the dialog code before subclassing");
      result = kind_ == kKindRadio ? DLGC_RADIOBUTTON : DLGC_BUTTON;
      return true;
    case WM_SETTEXT:
    case WM_SETFONT:
      result = Default();
      fitToText();
      return true;
    default:
      return CButton::onMessage(message, wParam, lParam, result);
  }
}

CWnd::Reflect CZelCheckRadioButton::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                                LRESULT& result) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    playClickSound();
    setCheck(kind_ == kKindRadio || !checked_ ? 1 : 0);
    result = 0;
    return Reflect::HandledPassOn;
  }
  return CButton::onReflected(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
