// "Button": push buttons, check boxes, radio buttons (plain, automatic,
// three-state), group boxes and owner-drawn buttons.
#include <algorithm>
#include <string>
#include <string_view>

#include "shim/commctrl/ControlSupport.h"

namespace shim::controls {
namespace {

// Runs a button as a window procedure whose changing state sits in one window slot: the check
// value in the low two bits, with flags for the press and the focus above it. The button type is
// read afresh from the window style, so a new style takes effect with the next message. Mouse and
// key messages set and clear the flags, and a completed press goes through click, which updates
// the check before telling the parent. Painting reads the same slot back, so a flag has to be
// stored before the change is shown.
constexpr int kStateSlot = 1;
constexpr int kSlotCount = 2;

// Bits of the state slot beside the check state (bits 0-1).
constexpr LONG_PTR kCheckMask = 0x3;
// The pressed look, kept apart from kTracking: a stylus dragged off the button clears this bit
// while the press itself goes on.
constexpr LONG_PTR kPushed = 0x4;
constexpr LONG_PTR kFocused = 0x8;
constexpr LONG_PTR kTracking = 0x10;  // a stylus press holds the capture
// Set by the space key going down here, so that a key released after being pressed in another
// window does not click.
constexpr LONG_PTR kSpaceDown = 0x20;

constexpr int kMarkSize = 13;

DWORD styleOf(HWND button) { return static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE)); }
DWORD typeOf(HWND button) { return styleOf(button) & BS_TYPEMASK; }

bool isPushType(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }
bool isRadioType(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
// Decided by exclusion: a type value not named here counts as having a check.
bool hasCheck(DWORD type) {
  return !isPushType(type) && type != BS_GROUPBOX && type != BS_OWNERDRAW;
}

LONG_PTR stateOf(HWND button) { return slot(button, kStateSlot); }

// Several bits may be joined in `flag`, as WM_KILLFOCUS does; the other bits, the check among
// them, stay as they are. Nothing is repainted here.
void setFlag(HWND button, LONG_PTR flag, bool on) {
  const LONG_PTR state = stateOf(button);
  setSlot(button, kStateSlot, on ? (state | flag) : (state & ~flag));
}

UINT ownerDrawState(HWND button) {
  const LONG_PTR state = stateOf(button);
  UINT result = 0;
  if ((state & kPushed) != 0) result |= ODS_SELECTED;
  if ((state & kFocused) != 0) result |= ODS_FOCUS;
  if (!IsWindowEnabled(button)) result |= ODS_DISABLED;
  return result;
}

void sendDrawItem(HWND button, HDC dc, UINT action) {
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(GetWindowLongW(button, GWL_ID));
  item.itemID = 0;
  item.itemAction = action;
  item.itemState = ownerDrawState(button);
  item.hwndItem = button;
  item.hDC = dc;
  GetClientRect(button, &item.rcItem);
  // The structure lives on this stack frame, which is enough because SendMessageW returns after
  // the parent has handled it.
  SendMessageW(GetParent(button), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

// A change of look: owner-drawn buttons are told at once with `action`, the
// others repaint.
void showChange(HWND button, UINT action) {
  // This runs outside WM_PAINT, so it borrows a DC of its own. The item state is read from the
  // slot during the call, which is why callers set their flag first.
  if (typeOf(button) == BS_OWNERDRAW) {
    HDC dc = GetDC(button);
    sendDrawItem(button, dc, action);
    ReleaseDC(button, dc);
    return;
  }
  InvalidateRect(button, nullptr, TRUE);
}

void setPushed(HWND button, bool pushed) {
  // Without this test each WM_MOUSEMOVE of a press would redraw the button.
  if (((stateOf(button) & kPushed) != 0) == pushed) return;
  setFlag(button, kPushed, pushed);
  showChange(button, ODA_SELECT);
}

void setCheck(HWND button, WPARAM check) {
  if (!hasCheck(typeOf(button))) return;
  const LONG_PTR state = stateOf(button);
  if ((state & kCheckMask) == static_cast<LONG_PTR>(check & kCheckMask)) return;
  // Swaps the check and keeps the flags: state 0x0D (focused, pushed, checked) with check 2
  // becomes 0x0C | 2 = 0x0E.
  setSlot(button, kStateSlot, (state & ~kCheckMask) | static_cast<LONG_PTR>(check & kCheckMask));
  InvalidateRect(button, nullptr, TRUE);
}

// The other automatic radio buttons of the group: siblings from the nearest
// WS_GROUP control at or before this one to the next WS_GROUP control.
void uncheckGroupRadios(HWND button) {
  // With siblings A (WS_GROUP), B, C and D (WS_GROUP) and a click on C, the walk back stops at A;
  // the loop below then visits A and B, skips C and ends at D. Without a WS_GROUP control before
  // it, the group starts at the first sibling.
  HWND first = button;
  while ((GetWindowLongW(first, GWL_STYLE) & WS_GROUP) == 0) {
    HWND previous = GetWindow(first, GW_HWNDPREV);
    if (previous == nullptr) break;
    first = previous;
  }
  for (HWND sibling = first; sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
    const auto style = static_cast<DWORD>(GetWindowLongW(sibling, GWL_STYLE));
    // The first control is exempt because its own WS_GROUP opens the group.
    if (sibling != first && (style & WS_GROUP) != 0) break;
    if (sibling == button) continue;
    char16_t className[16]{};
    GetClassNameW(sibling, className, 16);
    // The low style bits mean something else in other window classes, so the class has to match
    // before the type is compared.
    if (std::u16string_view(className) == WC_BUTTON &&
        (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
      // BM_SETCHECK sends no BN_CLICKED, so the parent hears from the clicked button alone.
      SendMessageW(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

// A completed press: the automatic types change first, then BN_CLICKED.
void click(HWND button) {
  const WPARAM check = static_cast<WPARAM>(stateOf(button) & kCheckMask);
  switch (typeOf(button)) {
    case BS_AUTOCHECKBOX:
      // An indeterminate check also goes to checked here.
      setCheck(button, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
      setCheck(button, (check + 1) % 3);
      break;
    case BS_AUTORADIOBUTTON:
      setCheck(button, BST_CHECKED);
      uncheckGroupRadios(button);
      break;
    // Plain check boxes and radio buttons keep their check; changing it is up to the parent when
    // BN_CLICKED arrives.
    default:
      break;
  }
  // Last on purpose: the parent can read the new check from its handler, and may even destroy the
  // button there, so neither this function nor its callers touch the window afterwards.
  notifyParent(button, BN_CLICKED);
}

bool inside(HWND button, LPARAM lParam) {
  RECT client{};
  GetClientRect(button, &client);
  // The coordinates are signed: with the capture held, a point left of or above the button is
  // negative. The right and bottom edges are outside, so a width of 80 accepts x from 0 to 79.
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

LRESULT dialogCode(HWND button) {
  switch (typeOf(button)) {
    case BS_PUSHBUTTON:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
      return DLGC_STATIC;
    default:
      return DLGC_BUTTON;
  }
}

std::u16string textOf(HWND button) {
  const int length = GetWindowTextLengthW(button);
  // One extra character makes room for the terminator, which the resize below cuts off again.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  GetWindowTextW(button, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

void paintFocus(HWND button, HDC dc, RECT area) {
  if ((stateOf(button) & kFocused) == 0) return;
  area = {area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
  DrawFocusRect(dc, &area);
}

void paintPush(HWND button, HDC dc, RECT client) {
  UINT state = DFCS_BUTTONPUSH;
  if ((stateOf(button) & kPushed) != 0) state |= DFCS_PUSHED;
  if (!IsWindowEnabled(button)) state |= DFCS_INACTIVE;
  RECT frame = client;
  DrawFrameControl(dc, &frame, DFC_BUTTON, state);
  if (typeOf(button) == BS_DEFPUSHBUTTON) {
    drawFrame(dc, client, GetSysColorBrush(COLOR_WINDOWFRAME));
  }
  SetBkMode(dc, TRANSPARENT);
  const std::u16string text = textOf(button);
  RECT textArea = client;
  if ((stateOf(button) & kPushed) != 0) {
    // The caption moves one pixel right and down with the pressed face; the focus rectangle stays
    // in place.
    textArea = {textArea.left + 1, textArea.top + 1, textArea.right + 1, textArea.bottom + 1};
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textArea,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  paintFocus(button, dc, client);
}

void paintCheck(HWND button, HDC dc, RECT client) {
  const DWORD style = styleOf(button);
  const bool markOnRight = (style & BS_LEFTTEXT) != 0;
  const int markLeft = markOnRight ? client.right - kMarkSize : 0;
  // Centres the mark vertically: in a client area 20 high it runs from (20 - 13) / 2 = 3 to 16.
  const int markTop = (client.bottom - kMarkSize) / 2;
  RECT mark{markLeft, markTop, markLeft + kMarkSize, markTop + kMarkSize};
  UINT state = isRadioType(typeOf(button)) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
  const LONG_PTR check = stateOf(button) & kCheckMask;
  if (check != BST_UNCHECKED) state |= DFCS_CHECKED;
  // The third state is drawn as a checked mark in the inactive look, so it shares its appearance
  // with a disabled checked box.
  if (check == BST_INDETERMINATE || !IsWindowEnabled(button)) state |= DFCS_INACTIVE;
  if ((stateOf(button) & kPushed) != 0) state |= DFCS_PUSHED;
  DrawFrameControl(dc, &mark, DFC_BUTTON, state);
  RECT textArea = client;
  if (markOnRight) {
    // Leaves a gap of four pixels: at a width of 100 the mark takes 87 to 100 and the text ends at
    // 83.
    textArea.right -= kMarkSize + 4;
  } else {
    textArea.left += kMarkSize + 4;
  }
  const std::u16string text = textOf(button);
  UINT format = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so it must be compared whole and before the
  // BS_RIGHT test.
  if ((style & BS_CENTER) == BS_CENTER) {
    format |= DT_CENTER;
  } else if ((style & BS_RIGHT) != 0) {
    format |= DT_RIGHT;
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textArea, format);
  paintFocus(button, dc, textArea);
}

// The frame and its caption only: the controls inside paint themselves, and
// the parent's background shows between them.
void paintGroupBox(HWND button, HDC dc, RECT client, HBRUSH brush) {
  TEXTMETRICW metrics{};
  // Measures the font selected in the DC, so paint has to select the control's font before calling
  // this.
  GetTextMetricsW(dc, &metrics);
  RECT frame = client;
  // Puts the top line through the middle of the caption: a text height of 16 starts the frame at
  // 8.
  frame.top += metrics.tmHeight / 2;
  drawFrame(dc, frame, GetSysColorBrush(COLOR_BTNSHADOW));
  const std::u16string text = textOf(button);
  if (text.empty()) return;
  RECT textArea{client.left + 6, client.top, client.right - 6, client.top + metrics.tmHeight};
  RECT behind = textArea;
  // DT_CALCRECT draws nothing; it shrinks `behind` to the size of the text.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &behind,
            DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  // Widens the patch that hides the frame line by two pixels on each side, within limits: in a
  // client 100 wide, a caption 30 wide covers 6 to 36 and the patch 4 to 38.
  behind.left = std::max(client.left, behind.left - 2);
  behind.right = std::min(textArea.right + 2, behind.right + 2);
  behind.bottom = textArea.bottom;
  FillRect(dc, &behind, brush);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textArea,
            DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

void paint(HWND button) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(button, &ps);
  RECT client{};
  GetClientRect(button, &client);
  const DWORD type = typeOf(button);
  // Owner-drawn buttons leave before the background and font are set up; the parent draws the
  // whole item.
  if (type == BS_OWNERDRAW) {
    sendDrawItem(button, dc, ODA_DRAWENTIRE);
    EndPaint(button, &ps);
    return;
  }
  HBRUSH brush = isPushType(type)
                     ? askColours(button, dc, WM_CTLCOLORBTN, COLOR_BTNFACE, COLOR_BTNTEXT)
                     : askColours(button, dc, WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_STATICTEXT);
  if (type != BS_GROUPBOX) FillRect(dc, &client, brush);
  HGDIOBJ oldFont = SelectObject(dc, controlFont(button));
  if (isPushType(type)) {
    paintPush(button, dc, client);
  } else if (type == BS_GROUPBOX) {
    paintGroupBox(button, dc, client, brush);
  } else {
    paintCheck(button, dc, client);
  }
  // Puts the old font back before EndPaint gives up the DC.
  SelectObject(dc, oldFont);
  EndPaint(button, &ps);
}

LRESULT buttonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const Handled common = handleCommon(button, message, wParam, lParam); common.handled) {
    return common.answer;
  }
  switch (message) {
    case WM_PAINT:
      paint(button);
      return 0;
    case WM_GETDLGCODE:
      return dialogCode(button);
    case WM_NCHITTEST:
      // Lets mouse input pass through the box to the sibling controls it surrounds.
      if (typeOf(button) == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(button, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(button);
      SetCapture(button);
      setFlag(button, kTracking, true);
      setPushed(button, true);
      return 0;
    case WM_MOUSEMOVE:
      // Dragging out lifts the button and dragging back in presses it again, while the press stays
      // alive.
      if ((stateOf(button) & kTracking) != 0) setPushed(button, inside(button, lParam));
      return 0;
    case WM_LBUTTONUP: {
      if ((stateOf(button) & kTracking) == 0) return 0;
      const bool releasedInside = inside(button, lParam);
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED: that handler then finds no
      // press to cancel.
      setFlag(button, kTracking, false);
      ReleaseCapture();
      setPushed(button, false);
      if (releasedInside) click(button);
      return 0;
    }
    // Losing the capture to another window ends the press without a click.
    case WM_CAPTURECHANGED:
      if ((stateOf(button) & kTracking) != 0) {
        setFlag(button, kTracking, false);
        setPushed(button, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_SPACE)) {
        // Key repeat arrives here again and again, but setPushed ignores a state already set.
        setFlag(button, kSpaceDown, true);
        setPushed(button, true);
        return 0;
      }
      return DefWindowProcW(button, message, wParam, lParam);
    case WM_KEYUP:
      if (wParam == static_cast<WPARAM>(VK_SPACE) && (stateOf(button) & kSpaceDown) != 0) {
        setFlag(button, kSpaceDown, false);
        setPushed(button, false);
        click(button);
        return 0;
      }
      return DefWindowProcW(button, message, wParam, lParam);
    case WM_SETFOCUS:
      setFlag(button, kFocused, true);
      showChange(button, ODA_FOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Dropping kSpaceDown too cancels a space press, so the later key release does not click.
      setFlag(button, kFocused | kSpaceDown, false);
      showChange(button, ODA_FOCUS);
      // During a stylus press the pushed look is left to the mouse and capture messages.
      if ((stateOf(button) & kTracking) == 0) setPushed(button, false);
      return 0;
    case BM_CLICK:
      setPushed(button, true);
      setPushed(button, false);
      click(button);
      return 0;
    case BM_GETCHECK:
      return hasCheck(typeOf(button)) ? (stateOf(button) & kCheckMask) : 0;
    case BM_SETCHECK:
      setCheck(button, wParam);
      return 0;
    case BM_SETSTYLE: {
      const auto style = static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE));
      // Replaces the type bits alone; WS_GROUP, the alignment and the other styles survive, and so
      // does the check in the slot.
      SetWindowLongW(button, GWL_STYLE,
                     static_cast<LONG>((style & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
      if (LOWORD(static_cast<DWORD_PTR>(lParam)) != 0) InvalidateRect(button, nullptr, TRUE);
      return 0;
    }
    default:
      return DefWindowProcW(button, message, wParam, lParam);
  }
}

}  // namespace

// Has to run before the first window of this class is created.
void registerButton() { registerControlClass(WC_BUTTON, buttonProcedure, 0, kSlotCount); }

}  // namespace shim::controls
