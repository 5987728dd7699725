// "ComboBox": a field (an "Edit" child with id 1001, or the selected item's
// text for a drop-down list) above a list of class "ComboLBox".
//
// The list of a drop-down combo box is a top-level WS_POPUP | WS_BORDER
// window owned by the combo box's top-level window; the list of a simple
// combo box is a child below the field. The items live in the list; the
// combo box forwards its CB_ messages to it as LB_ ones.
//
// A drop-down combo box counts a height given at creation or by
// SetWindowPos as field plus dropped list: the window keeps the field's
// height and remembers the rest as the list's.
//
// The order of notifications is fixed: opening sends CBN_DROPDOWN, then shows
// the list and gives it the capture; every closing sends CBN_SELENDOK (an item
// tapped, Enter) or CBN_SELENDCANCEL (everything else), hides the list, sends
// CBN_CLOSEUP, then CBN_SELCHANGE when the selection differs from the one at
// opening.
#include <algorithm>
#include <string>

#include "shim/commctrl/ControlSupport.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"

namespace shim::controls {
namespace {

constexpr int kListSlot = 1;
constexpr int kEditSlot = 2;
constexpr int kFieldItemHeightSlot = 3;
constexpr int kListHeightSlot = 4;
constexpr int kDroppedWidthSlot = 5;
constexpr int kFlagsSlot = 6;
constexpr int kSelectionAtOpenSlot = 7;
constexpr int kSlotCount = 8;

constexpr LONG_PTR kDropped = 1;
constexpr LONG_PTR kFocused = 2;
constexpr LONG_PTR kSizingItself = 4;

DWORD styleOf(HWND combo) { return static_cast<DWORD>(GetWindowLongW(combo, GWL_STYLE)); }
DWORD typeOf(HWND combo) { return styleOf(combo) & CBS_TYPEMASK; }
bool isSimple(HWND combo) { return typeOf(combo) == CBS_SIMPLE; }
bool isOwnerDrawn(HWND combo) { return (styleOf(combo) & CBS_OWNERDRAWFIXED) != 0; }

HWND listOf(HWND combo) { return reinterpret_cast<HWND>(slot(combo, kListSlot)); }
HWND editOf(HWND combo) { return reinterpret_cast<HWND>(slot(combo, kEditSlot)); }

bool hasFlag(HWND combo, LONG_PTR flag) { return (slot(combo, kFlagsSlot) & flag) != 0; }
void setFlag(HWND combo, LONG_PTR flag, bool on) {
  const LONG_PTR flags = slot(combo, kFlagsSlot);
  setSlot(combo, kFlagsSlot, on ? (flags | flag) : (flags & ~flag));
}
bool isDropped(HWND combo) { return hasFlag(combo, kDropped); }

int fieldHeight(HWND combo) { return static_cast<int>(slot(combo, kFieldItemHeightSlot)) + 6; }

int listItemHeight(HWND combo) {
  return static_cast<int>(SendMessageW(listOf(combo), LB_GETITEMHEIGHT, 0, 0));
}

// The smallest list: one item inside its border.
int smallestListHeight(HWND combo) {
  return listItemHeight(combo) + 2 * GetSystemMetrics(SM_CYBORDER);
}

int comboWidth(HWND combo) {
  RECT rect{};
  GetWindowRect(combo, &rect);
  return rect.right - rect.left;
}

// The field and the arrow button in client coordinates.
RECT fieldRect(HWND combo) {
  const int width = comboWidth(combo);
  const int button = isSimple(combo) ? 0 : GetSystemMetrics(SM_CXVSCROLL);
  return RECT{1, 1, std::max(1, width - 1 - button), fieldHeight(combo) - 1};
}

RECT buttonRect(HWND combo) {
  if (isSimple(combo)) return RECT{0, 0, 0, 0};
  const int width = comboWidth(combo);
  return RECT{std::max(1, width - 1 - GetSystemMetrics(SM_CXVSCROLL)), 1, width - 1,
              fieldHeight(combo) - 1};
}

int selection(HWND combo) {
  return static_cast<int>(SendMessageW(listOf(combo), LB_GETCURSEL, 0, 0));
}

std::u16string itemText(HWND combo, int index) {
  HWND list = listOf(combo);
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// Shows the selected item in the field: the edit's text (all of it selected),
// or a repaint of a drop-down list's field.
void showSelectionInField(HWND combo) {
  HWND edit = editOf(combo);
  if (edit != nullptr) {
    const int index = selection(combo);
    const std::u16string text = index >= 0 ? itemText(combo, index) : std::u16string();
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  InvalidateRect(combo, nullptr, TRUE);
}

// Places the edit in the field and a simple combo box's list below it.
void layOut(HWND combo) {
  const RECT field = fieldRect(combo);
  if (HWND edit = editOf(combo); edit != nullptr) {
    SetWindowPos(edit, nullptr, field.left, field.top, field.right - field.left,
                 field.bottom - field.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (isSimple(combo)) {
    RECT client{};
    GetClientRect(combo, &client);
    const int top = fieldHeight(combo);
    SetWindowPos(listOf(combo), nullptr, 0, top, client.right, std::max(0, client.bottom - top),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Resizes the window to its field after the field's height changed.
void fitToField(HWND combo) {
  if (!isSimple(combo)) {
    setFlag(combo, kSizingItself, true);
    SetWindowPos(combo, nullptr, 0, 0, comboWidth(combo), fieldHeight(combo),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    setFlag(combo, kSizingItself, false);
  }
  layOut(combo);
  InvalidateRect(combo, nullptr, TRUE);
}

// ---- Opening and closing ------------------------------------------------------

void openList(HWND combo) {
  if (isSimple(combo) || isDropped(combo) || !IsWindowEnabled(combo)) return;
  notifyParent(combo, CBN_DROPDOWN);
  if (!IsWindow(combo) || isDropped(combo)) return;
  HWND list = listOf(combo);
  setSlot(combo, kSelectionAtOpenSlot, selection(combo));
  RECT rect{};
  GetWindowRect(combo, &rect);
  const int width = std::max(comboWidth(combo), static_cast<int>(slot(combo, kDroppedWidthSlot)));
  const int height =
      std::max(static_cast<int>(slot(combo, kListHeightSlot)), smallestListHeight(combo));
  // Below the combo box, above it when below does not fit.
  int top = rect.bottom;
  if (top + height > GetSystemMetrics(SM_CYSCREEN) && rect.top - height >= 0) {
    top = rect.top - height;
  }
  setFlag(combo, kDropped, true);
  SetWindowPos(list, HWND_TOPMOST, rect.left, top, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  const int index = selection(combo);
  if (index >= 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SetCapture(list);
  InvalidateRect(combo, nullptr, TRUE);
}

void closeList(HWND combo, bool chosen) {
  if (!isDropped(combo)) return;
  setFlag(combo, kDropped, false);
  HWND list = listOf(combo);
  if (GetCapture() == list) ReleaseCapture();
  notifyParent(combo, chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!IsWindow(combo)) return;
  SetWindowPos(list, nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(combo, nullptr, TRUE);
  notifyParent(combo, CBN_CLOSEUP);
  if (!IsWindow(combo)) return;
  if (selection(combo) != static_cast<int>(slot(combo, kSelectionAtOpenSlot))) {
    notifyParent(combo, CBN_SELCHANGE);
  }
}

// Focus moving to `gaining`: a window outside the combo box closes its list.
void focusLeaving(HWND combo, HWND gaining) {
  if (gaining == combo || gaining == editOf(combo) || gaining == listOf(combo)) return;
  closeList(combo, false);
}

// ---- Keys -----------------------------------------------------------------------

bool isListKey(int key) {
  return key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT ||
         (key == VK_HOME || key == VK_END);
}

// Keys of the combo box (and of its edit): F4 opens and closes, Enter and
// Escape close an open list, the arrows move the selection. Answers whether
// the key was used.
bool pressKey(HWND combo, int key, bool fromEdit) {
  if (key == VK_F4) {
    if (isDropped(combo)) {
      closeList(combo, true);
    } else {
      openList(combo);
    }
    return true;
  }
  if (isDropped(combo) && (key == VK_RETURN || key == VK_ESCAPE)) {
    closeList(combo, key == VK_RETURN);
    return true;
  }
  // Home and End move the caret of an edit.
  if (fromEdit && (key == VK_HOME || key == VK_END)) return false;
  if (isListKey(key)) {
    SendMessageW(listOf(combo), WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    return true;
  }
  return false;
}

// The combo box's edit runs through this procedure first (a subclass set at
// creation): keys for the list, and the focus leaving.
LRESULT editSubclass(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDCLASSW editClass{};
  GetClassInfoW(nullptr, WC_EDIT, &editClass);
  HWND combo = GetParent(edit);
  switch (message) {
    case WM_KEYDOWN:
      if (combo != nullptr && pressKey(combo, static_cast<int>(wParam), true)) return 0;
      break;
    case WM_CHAR:
      // Enter and Escape closed the list as keys; their characters do nothing.
      if (wParam == u'\r' || wParam == 0x1B) return 0;
      break;
    case WM_KILLFOCUS:
      if (combo != nullptr) focusLeaving(combo, reinterpret_cast<HWND>(wParam));
      break;
    case WM_GETDLGCODE:
      // While the list is open, Enter and Escape close it, not the dialog.
      if (combo != nullptr && isDropped(combo)) {
        return CallWindowProcW(editClass.lpfnWndProc, edit, message, wParam, lParam) |
               DLGC_WANTALLKEYS;
      }
      break;
    default:
      break;
  }
  return CallWindowProcW(editClass.lpfnWndProc, edit, message, wParam, lParam);
}

// ---- Creation -----------------------------------------------------------------

// Asks the parent of an owner-drawn combo box for the height of the field
// (itemID -1) and of the items (itemID 0).
int measure(HWND combo, UINT itemId, int height) {
  HWND parent = GetParent(combo);
  if (parent == nullptr) return height;
  MEASUREITEMSTRUCT item{};
  item.CtlType = ODT_COMBOBOX;
  item.CtlID = static_cast<UINT>(GetWindowLongW(combo, GWL_ID));
  item.itemID = itemId;
  item.itemWidth = static_cast<UINT>(comboWidth(combo));
  item.itemHeight = static_cast<UINT>(height);
  SendMessageW(parent, WM_MEASUREITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  return std::max(1, static_cast<int>(item.itemHeight));
}

LRESULT create(HWND combo, const CREATESTRUCTW& create) {
  // The scroll styles of a combo box belong to its list (which has its own
  // bar): the field keeps its drop button.
  if ((styleOf(combo) & (WS_VSCROLL | WS_HSCROLL)) != 0) {
    SetWindowLongW(combo, GWL_STYLE,
                   static_cast<LONG>(styleOf(combo) & ~(WS_VSCROLL | WS_HSCROLL)));
  }
  const DWORD style = styleOf(combo);
  const int textHeight = fontHeight(combo) + 2;
  int fieldItem = textHeight;
  int listItem = textHeight;
  if (isOwnerDrawn(combo)) {
    fieldItem = measure(combo, static_cast<UINT>(-1), textHeight);
    listItem = measure(combo, 0, textHeight);
  }
  setSlot(combo, kFieldItemHeightSlot, fieldItem);

  DWORD listStyle = WS_BORDER | WS_VSCROLL;
  if ((style & CBS_SORT) != 0) listStyle |= LBS_SORT;
  if ((style & CBS_OWNERDRAWFIXED) != 0) listStyle |= LBS_OWNERDRAWFIXED;
  if ((style & CBS_HASSTRINGS) != 0) listStyle |= LBS_HASSTRINGS;
  listStyle |= isSimple(combo) ? (WS_CHILD | WS_VISIBLE) : WS_POPUP;
  HWND list = CreateWindowExW(0, kComboListClass, u"", listStyle, 0, 0, create.cx, listItem, combo,
                              nullptr, create.hInstance, combo);
  if (list == nullptr) return -1;
  setSlot(combo, kListSlot, reinterpret_cast<LONG_PTR>(list));
  SendMessageW(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(listItem, 0));
  setSlot(combo, kListHeightSlot,
          std::max(create.cy - fieldHeight(combo), smallestListHeight(combo)));

  if (typeOf(combo) != CBS_DROPDOWNLIST) {
    DWORD editStyle = WS_CHILD | WS_VISIBLE;
    if ((style & CBS_AUTOHSCROLL) != 0) editStyle |= ES_AUTOHSCROLL;
    const RECT field = fieldRect(combo);
    HWND edit = CreateWindowExW(0, WC_EDIT, create.lpszName, editStyle, field.left, field.top,
                                field.right - field.left, field.bottom - field.top, combo,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboEditId)),
                                create.hInstance, nullptr);
    if (edit == nullptr) return -1;
    SetWindowLongPtrW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&editSubclass));
    setSlot(combo, kEditSlot, reinterpret_cast<LONG_PTR>(edit));
  }
  fitToField(combo);
  return 0;
}

// ---- Painting -----------------------------------------------------------------

void paint(HWND combo) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(combo, &ps);
  RECT client{};
  GetClientRect(combo, &client);
  const RECT field = fieldRect(combo);
  const RECT whole{0, 0, client.right, fieldHeight(combo)};
  const bool enabled = IsWindowEnabled(combo) != FALSE;
  HBRUSH brush = enabled ? askColours(combo, dc, WM_CTLCOLOREDIT, COLOR_WINDOW, COLOR_WINDOWTEXT)
                         : askColours(combo, dc, WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_GRAYTEXT);
  FillRect(dc, &whole, brush);
  drawFrame(dc, whole, GetSysColorBrush(COLOR_WINDOWFRAME));
  if (!isSimple(combo)) {
    RECT button = buttonRect(combo);
    UINT state = DFCS_SCROLLCOMBOBOX;
    if (isDropped(combo)) state |= DFCS_PUSHED;
    if (!enabled) state |= DFCS_INACTIVE;
    DrawFrameControl(dc, &button, DFC_SCROLL, state);
  }
  if (editOf(combo) == nullptr) {
    const int index = selection(combo);
    const bool focused = hasFlag(combo, kFocused) && !isDropped(combo);
    if (isOwnerDrawn(combo)) {
      DRAWITEMSTRUCT item{};
      item.CtlType = ODT_COMBOBOX;
      item.CtlID = static_cast<UINT>(GetWindowLongW(combo, GWL_ID));
      item.itemID = static_cast<UINT>(index);
      item.itemAction = ODA_DRAWENTIRE;
      item.itemState = ODS_COMBOBOXEDIT;
      if (focused) item.itemState |= ODS_SELECTED | ODS_FOCUS;
      if (!enabled) item.itemState |= ODS_DISABLED;
      item.hwndItem = combo;
      item.hDC = dc;
      item.rcItem = field;
      if (index >= 0) {
        item.itemData = static_cast<ULONG_PTR>(
            SendMessageW(listOf(combo), LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
      }
      SendMessageW(GetParent(combo), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    } else if (index >= 0) {
      const std::u16string text = itemText(combo, index);
      RECT area = field;
      if (focused) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      }
      SetBkMode(dc, TRANSPARENT);
      HGDIOBJ oldFont = SelectObject(dc, controlFont(combo));
      area.left += 2;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, oldFont);
      if (focused) DrawFocusRect(dc, &field);
    }
  }
  EndPaint(combo, &ps);
}

// ---- Messages -----------------------------------------------------------------

// The text of a drop-down list is its selected item's; setting a text selects
// the item of that text (CB_ERR when there is none).
LRESULT fieldText(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) {
    const LRESULT found =
        SendMessageW(listOf(combo), LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
    if (found == LB_ERR) return CB_ERR;
    SendMessageW(listOf(combo), LB_SETCURSEL, static_cast<WPARAM>(found), 0);
    showSelectionInField(combo);
    return TRUE;
  }
  const int index = selection(combo);
  const std::u16string text = index >= 0 ? itemText(combo, index) : std::u16string();
  if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
  auto* buffer = reinterpret_cast<char16_t*>(lParam);
  if (buffer == nullptr || wParam == 0) return 0;
  const size_t copied = std::min(text.size(), static_cast<size_t>(wParam) - 1);
  std::copy_n(text.begin(), copied, buffer);
  buffer[copied] = u'\0';
  return static_cast<LRESULT>(copied);
}

LRESULT comboBoxInfo(HWND combo, COMBOBOXINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(COMBOBOXINFO)) {
    return failWithError<LRESULT>(ERROR_INVALID_PARAMETER, FALSE);
  }
  info->rcItem = fieldRect(combo);
  info->rcButton = buttonRect(combo);
  info->stateButton =
      isSimple(combo) ? STATE_SYSTEM_INVISIBLE : (isDropped(combo) ? STATE_SYSTEM_PRESSED : 0);
  info->hwndCombo = combo;
  info->hwndItem = editOf(combo) != nullptr ? editOf(combo) : combo;
  info->hwndList = listOf(combo);
  return TRUE;
}

LRESULT setItemHeight(HWND combo, WPARAM which, LPARAM height) {
  const int value = static_cast<int>(height);
  if (value <= 0 || value > 255) return CB_ERR;
  if (static_cast<INT_PTR>(which) == -1) {
    setSlot(combo, kFieldItemHeightSlot, value);
    fitToField(combo);
  } else {
    SendMessageW(listOf(combo), LB_SETITEMHEIGHT, 0, MAKELPARAM(value, 0));
  }
  return 0;
}

// CB_ messages the list answers as their LB_ counterparts.
UINT listMessageFor(UINT message) {
  switch (message) {
    case CB_ADDSTRING:
      return LB_ADDSTRING;
    case CB_GETCOUNT:
      return LB_GETCOUNT;
    case CB_GETCURSEL:
      return LB_GETCURSEL;
    case CB_GETLBTEXT:
      return LB_GETTEXT;
    case CB_GETLBTEXTLEN:
      return LB_GETTEXTLEN;
    case CB_FINDSTRING:
      return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT:
      return LB_FINDSTRINGEXACT;
    case CB_GETITEMDATA:
      return LB_GETITEMDATA;
    case CB_SETITEMDATA:
      return LB_SETITEMDATA;
    default:
      return 0;
  }
}

LRESULT comboProcedure(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const UINT listMessage = listMessageFor(message); listMessage != 0) {
    return SendMessageW(listOf(combo), listMessage, wParam, lParam);
  }
  HWND edit = editOf(combo);
  switch (message) {
    case WM_CREATE:
      return create(combo, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_DESTROY:
      // Hidden without notifications.
      if (isDropped(combo)) {
        setFlag(combo, kDropped, false);
        if (GetCapture() == listOf(combo)) ReleaseCapture();
      }
      if (HWND list = listOf(combo); list != nullptr && !isSimple(combo)) DestroyWindow(list);
      setSlot(combo, kListSlot, 0);
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // A height given from outside is field plus list.
      auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
      if ((position->flags & SWP_NOSIZE) == 0 && !isSimple(combo) &&
          !hasFlag(combo, kSizingItself) && listOf(combo) != nullptr) {
        setSlot(combo, kListHeightSlot,
                std::max(position->cy - fieldHeight(combo), smallestListHeight(combo)));
        position->cy = fieldHeight(combo);
      }
      return 0;
    }
    case WM_SIZE:
      if (listOf(combo) != nullptr) layOut(combo);
      return 0;
    case WM_PAINT:
      paint(combo);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT: {
      setSlot(combo, kFontSlot, static_cast<LONG_PTR>(wParam));
      if (edit != nullptr) SendMessageW(edit, WM_SETFONT, wParam, lParam);
      SendMessageW(listOf(combo), WM_SETFONT, wParam, lParam);
      if (!isOwnerDrawn(combo)) {
        const int height = fontHeight(combo) + 2;
        SendMessageW(listOf(combo), LB_SETITEMHEIGHT, 0, MAKELPARAM(height, 0));
        setSlot(combo, kFieldItemHeightSlot, height);
        fitToField(combo);
      }
      return 0;
    }
    case WM_GETFONT:
      return slot(combo, kFontSlot);
    case WM_ENABLE:
      if (edit != nullptr) EnableWindow(edit, wParam != 0);
      if (wParam == 0) closeList(combo, false);
      InvalidateRect(combo, nullptr, TRUE);
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      if (edit != nullptr) return SendMessageW(edit, message, wParam, lParam);
      return fieldText(combo, message, wParam, lParam);
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
      if (edit != nullptr) SendMessageW(edit, message, wParam, lParam);
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      // The edit's and the list's colours come from the combo box's parent.
      if (HWND parent = GetParent(combo); parent != nullptr) {
        return SendMessageW(parent, message, wParam, lParam);
      }
      return 0;
    case WM_COMMAND:
      return 0;  // the edit's notifications stay inside
    case WM_GETDLGCODE:
      // While the list is open, Enter and Escape close it, not the dialog.
      return DLGC_WANTCHARS | DLGC_WANTARROWS | (isDropped(combo) ? DLGC_WANTALLKEYS : 0);
    case WM_MOUSEWHEEL:
      if (isDropped(combo)) return SendMessageW(listOf(combo), message, wParam, lParam);
      return 0;
    case WM_SETFOCUS:
      if (edit != nullptr) {
        SetFocus(edit);
        return 0;
      }
      setFlag(combo, kFocused, true);
      InvalidateRect(combo, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      setFlag(combo, kFocused, false);
      InvalidateRect(combo, nullptr, TRUE);
      focusLeaving(combo, reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(combo);
      const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const RECT button = buttonRect(combo);
      if (typeOf(combo) == CBS_DROPDOWNLIST || contains(button, point)) openList(combo);
      return 0;
    }
    case WM_KEYDOWN:
      if (pressKey(combo, static_cast<int>(wParam), false)) return 0;
      return DefWindowProcW(combo, message, wParam, lParam);
    case WM_CHAR:
      if (edit == nullptr && wParam != u'\r' && wParam != 0x1B) {
        SendMessageW(listOf(combo), WM_CHAR, wParam, lParam);
      }
      return 0;
    case CB_SETCURSEL: {
      const LRESULT answer = SendMessageW(listOf(combo), LB_SETCURSEL, wParam, lParam);
      showSelectionInField(combo);
      return answer;
    }
    case CB_RESETCONTENT:
      SendMessageW(listOf(combo), LB_RESETCONTENT, 0, 0);
      showSelectionInField(combo);
      return 0;
    case CB_SHOWDROPDOWN:
      if (wParam != 0) {
        openList(combo);
      } else {
        closeList(combo, false);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return isDropped(combo) ? TRUE : FALSE;
    case CB_SETITEMHEIGHT:
      return setItemHeight(combo, wParam, lParam);
    case CB_GETITEMHEIGHT:
      if (static_cast<INT_PTR>(wParam) == -1) return slot(combo, kFieldItemHeightSlot);
      return listItemHeight(combo);
    case CB_SETDROPPEDWIDTH:
      setSlot(combo, kDroppedWidthSlot, static_cast<LONG_PTR>(wParam));
      return static_cast<LRESULT>(std::max(comboWidth(combo), static_cast<int>(wParam)));
    case CB_GETDROPPEDWIDTH: {
      const auto width = static_cast<int>(slot(combo, kDroppedWidthSlot));
      return width > 0 ? width : comboWidth(combo);
    }
    case CB_SETEDITSEL: {
      if (edit == nullptr) return CB_ERR;
      const int start = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
      const int end = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
      SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(static_cast<INT_PTR>(start)), end);
      return TRUE;
    }
    case CB_GETCOMBOBOXINFO:
      return comboBoxInfo(combo, reinterpret_cast<COMBOBOXINFO*>(lParam));
    default:
      return DefWindowProcW(combo, message, wParam, lParam);
  }
}

}  // namespace

void comboListSelectionMoved(HWND combo) {
  showSelectionInField(combo);
  if (!isDropped(combo)) notifyParent(combo, CBN_SELCHANGE);
}

void closeComboList(HWND combo, bool chosen) { closeList(combo, chosen); }

void registerComboBox() {
  registerControlClass(WC_COMBOBOX, comboProcedure, CS_DBLCLKS, kSlotCount);
}

}  // namespace shim::controls

BOOL GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info) {
  return SendMessageW(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(info)) != 0 ? TRUE
                                                                                         : FALSE;
}
