// The dialog class's default procedure and the dialog manager's keyboard
// navigation: tab and group walks, IsDialogMessageW, the control calls.
#include <algorithm>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/Errors.h"
#include "shim/user/DialogTable.h"
#include "shim/user/Queues.h"

using namespace shim::user;

namespace {

// Gives dialogs their default behaviour and moves the focus between their controls. DefDlgProcW
// offers a message to the dialog procedure first and handles what that leaves. IsDialogMessageW
// takes messages before they are dispatched, asks the focused control with WM_GETDLGCODE which
// keys it wants, and turns Tab, the arrows, Enter and Escape into focus moves or WM_COMMAND. The
// two meet in the tab walk and in the dialog's record, which holds its font, default id and saved
// focus.
DWORD styleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }
DWORD exStyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)); }

// Looks only at the window's own style bits, so a visible control inside a hidden parent passes;
// collectControls leaves those out by not entering such parents.
bool usable(HWND window) {
  const DWORD style = styleOf(window);
  return (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

// The dialog's descendants in Z order, entering children with
// WS_EX_CONTROLPARENT (which are no tab stops themselves); hidden or disabled
// control parents are skipped with what they hold.
void collectControls(HWND parent, std::vector<HWND>& out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if ((exStyleOf(child) & WS_EX_CONTROLPARENT) != 0) {
      if (usable(child)) collectControls(child, out);
    } else {
      out.push_back(child);
    }
  }
}

bool isTabStop(HWND control) { return usable(control) && (styleOf(control) & WS_TABSTOP) != 0; }

bool isDialogWindow(HWND dialog, HWND window) {
  return window == dialog || IsChild(dialog, window) != FALSE;
}

// The message is null when no key is involved and only the control's kind is asked for.
LRESULT dialogCode(HWND control, WPARAM key, const MSG* message) {
  return SendMessageW(control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(message));
}

void sendCommand(HWND dialog, int id, HWND control) {
  // Looks to the dialog like a click on the button with this id, even when there is no such
  // control and the handle is null.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The control to focus when the dialog gets the focus back.
HWND focusTarget(HWND dialog) {
  const std::optional<DialogRecord> record = dialogRecord(dialog);
  // The saved control may have been destroyed or moved to another parent since, so it is checked
  // before use; otherwise the first tab stop gets the focus.
  if (record && record->savedFocus != nullptr && IsWindow(record->savedFocus) &&
      IsChild(dialog, record->savedFocus)) {
    return record->savedFocus;
  }
  return GetNextDlgTabItem(dialog, nullptr, FALSE);
}

void restoreFocus(HWND dialog) {
  HWND target = focusTarget(dialog);
  if (target != nullptr) {
    SetFocus(target);
  }
}

// For these messages the procedure's return value is itself the result, such as a brush or the
// focus answer. For others it only says whether the message was handled.
bool isValueMessage(UINT message) {
  return message == WM_INITDIALOG || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

void pressEnter(HWND dialog, HWND focused, LRESULT code) {
  // A focused push button takes Enter ahead of the default button. If it is disabled, nothing is
  // sent.
  if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0 && focused != dialog) {
    if (IsWindowEnabled(focused)) sendCommand(dialog, GetDlgCtrlID(focused), focused);
    return;
  }
  const LRESULT defId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  // The high word tells whether a default id was given: for MAKELONG(5, DC_HASDEFID) the id is 5,
  // and an answer of 0 falls back to IDOK.
  const int id = HIWORD(static_cast<DWORD_PTR>(defId)) == DC_HASDEFID
                     ? LOWORD(static_cast<DWORD_PTR>(defId))
                     : IDOK;
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // Without a control for the default id the dialog still gets IDOK. A default button that is
    // hidden or disabled makes Enter do nothing.
    sendCommand(dialog, IDOK, nullptr);
  } else if (usable(control)) {
    sendCommand(dialog, id, control);
  }
}

}  // namespace

namespace shim::user {

void focusDialogControl(HWND control) {
  SetFocus(control);
  // Handlers run by SetFocus can move the focus on, so the text is selected only if the control
  // really has it. The range 0 to -1 selects everything.
  if (GetFocus() == control && (dialogCode(control, 0, nullptr) & DLGC_HASSETSEL) != 0) {
    SendMessageW(control, EM_SETSEL, 0, -1);
  }
}

}  // namespace shim::user

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  if (procedure != nullptr) {
    // Cleared so that a result from an earlier message is not returned for this one. A message the
    // procedure sends to its own dialog clears it too, so the procedure must set its result after
    // such calls.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    const INT_PTR answer = procedure(dialog, message, wParam, lParam);
    // Returned even when zero, so the defaults below are not reached for these messages when a
    // procedure is set.
    if (isValueMessage(message)) return answer;
    // The procedure may have destroyed the dialog, and the result is stored in that window.
    if (answer != 0) return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
  }
  switch (message) {
    case WM_SETFONT:
      // Only notes the font in use; the font the dialog must delete is held apart as ownFont.
      updateDialogRecord(dialog,
                         [&](DialogRecord& r) { r.font = reinterpret_cast<HFONT>(wParam); });
      return 0;
    case WM_GETFONT: {
      const std::optional<DialogRecord> record = dialogRecord(dialog);
      return record ? reinterpret_cast<LRESULT>(record->font) : 0;
    }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // Closing is passed on as a cancel command, and the window is not destroyed here. A disabled
      // cancel button blocks it.
      if (cancel == nullptr || IsWindowEnabled(cancel)) sendCommand(dialog, IDCANCEL, cancel);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Only a control of this dialog is remembered; restoreFocus returns to it on the next
        // activation or WM_SETFOCUS.
        if (focus != nullptr && IsChild(dialog, focus)) {
          updateDialogRecord(dialog, [&](DialogRecord& r) { r.savedFocus = focus; });
        }
      } else {
        restoreFocus(dialog);
      }
      return 0;
    case WM_SETFOCUS:
      restoreFocus(dialog);
      return 0;
    case WM_NEXTDLGCTL: {
      HWND target;
      // The low word of lParam chooses the meaning of wParam: nonzero makes it the control's
      // handle, zero makes it a direction, where nonzero means backwards.
      if (LOWORD(lParam) != 0) {
        target = reinterpret_cast<HWND>(wParam);
      } else {
        HWND focus = GetFocus();
        target = GetNextDlgTabItem(
            dialog, focus != nullptr && IsChild(dialog, focus) ? focus : nullptr, wParam != 0);
      }
      if (target != nullptr && IsChild(dialog, target)) focusDialogControl(target);
      return 0;
    }
    case DM_GETDEFID: {
      const std::optional<DialogRecord> record = dialogRecord(dialog);
      // Without a record the answer is 0, which pressEnter reads as no default id.
      return record ? static_cast<LRESULT>(MAKELONG(record->defaultId, DC_HASDEFID)) : 0;
    }
    case DM_SETDEFID:
      return updateDialogRecord(dialog,
                                [&](DialogRecord& r) { r.defaultId = static_cast<WORD>(wParam); })
                 ? TRUE
                 : FALSE;
    case WM_CTLCOLORDLG:
      // Reached only when there is no dialog procedure; a null brush makes WM_ERASEBKGND use the
      // system colour.
      return 0;
    case WM_ERASEBKGND: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      // Sent through the dialog itself, so that its procedure can choose the background brush.
      auto brush = reinterpret_cast<HBRUSH>(
          SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
      if (brush == nullptr) brush = GetSysColorBrush(COLOR_3DFACE);
      RECT client{};
      GetClientRect(dialog, &client);
      FillRect(dc, &client, brush);
      return 1;
    }
    case WM_NCDESTROY:
      // By now the child windows are gone, so none of them still needs the font. This also cleans
      // up after a createDialog that failed halfway.
      if (HFONT font = removeDialogRecord(dialog)) DeleteObject(font);
      return DefWindowProcW(dialog, message, wParam, lParam);
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::vector<HWND> controls;
  collectControls(dialog, controls);
  const auto n = static_cast<std::ptrdiff_t>(controls.size());
  if (n == 0) return nullptr;
  const auto found = std::find(controls.begin(), controls.end(), control);
  // A control not in the list starts just outside it, so the first step lands on an end. With
  // three controls and no start, forwards goes from -1 to 0 and backwards from 3 to 2.
  std::ptrdiff_t start = found == controls.end() ? (previous ? n : -1) : found - controls.begin();
  for (std::ptrdiff_t step = 1; step <= n; ++step) {
    // Adding n before the second remainder keeps the index from going negative: backwards from 0
    // of 3 gives -1, then 2. The last step comes back to the starting control, which is returned
    // if it is the only tab stop.
    const std::ptrdiff_t i = ((previous ? start - step : start + step) % n + n) % n;
    if (isTabStop(controls[static_cast<std::size_t>(i)]))
      return controls[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (control == nullptr) control = GetNextDlgTabItem(dialog, nullptr, FALSE);
  if (control == nullptr || !IsChild(dialog, control)) return nullptr;
  std::vector<HWND> siblings;
  // Walks the control's own siblings, not the whole dialog, so a group does not reach across a
  // nested control parent.
  for (HWND h = GetWindow(control, GW_HWNDFIRST); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    siblings.push_back(h);
  }
  const std::size_t at = static_cast<std::size_t>(
      std::find(siblings.begin(), siblings.end(), control) - siblings.begin());
  if (at >= siblings.size()) return nullptr;
  // A group runs from a control with WS_GROUP up to the next one that has it. With five siblings
  // and WS_GROUP on 0 and 3, control 2 lies in the group 0 to 2, and forwards from it wraps to 0.
  std::size_t first = at;
  while (first > 0 && (styleOf(siblings[first]) & WS_GROUP) == 0) --first;
  // Starts one past the first control, whose own WS_GROUP would otherwise end the group at once.
  std::size_t end = first + 1;
  while (end < siblings.size() && (styleOf(siblings[end]) & WS_GROUP) == 0) ++end;
  const auto size = static_cast<std::ptrdiff_t>(end - first);
  const auto position = static_cast<std::ptrdiff_t>(at - first);
  for (std::ptrdiff_t step = 1; step < size; ++step) {
    const std::ptrdiff_t i = ((previous ? position - step : position + step) % size + size) % size;
    HWND candidate = siblings[first + static_cast<std::size_t>(i)];
    if (usable(candidate)) return candidate;
  }
  // No other member is usable, so the focus has nowhere to go; the caller compares the result with
  // the control it passed.
  return control;
}

// TRUE means the message has been dealt with, dispatching included, so the caller must not
// dispatch it again. FALSE means it does not belong to this dialog.
BOOL IsDialogMessageW(HWND dialog, LPMSG message) {
  if (message == nullptr || dialog == nullptr || message->hwnd == nullptr || !IsWindow(dialog) ||
      !isDialogWindow(dialog, message->hwnd)) {
    return FALSE;
  }
  if (message->message == WM_KEYDOWN) {
    HWND focused = message->hwnd;
    const WPARAM key = message->wParam;
    const LRESULT code = dialogCode(focused, key, message);
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if ((code & DLGC_WANTALLKEYS) == 0) {
      switch (static_cast<int>(key)) {
        case VK_TAB:
          // Leaves the switch, so the key is dispatched to the control that asked for it.
          if ((code & DLGC_WANTTAB) != 0) break;
          if (HWND next = GetNextDlgTabItem(dialog, focused, shift ? TRUE : FALSE)) {
            focusDialogControl(next);
          }
          // Tab is used up even when no control can take the focus.
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if ((code & DLGC_WANTARROWS) != 0) break;
          const BOOL back = key == VK_LEFT || key == VK_UP ? TRUE : FALSE;
          HWND next = GetNextDlgGroupItem(dialog, focused, back);
          if (next != nullptr && next != focused) {
            SetFocus(next);
            // Arrowing onto a radio button also selects it. One that is already checked is not
            // clicked again, which spares the dialog a needless command.
            if ((dialogCode(next, 0, nullptr) & DLGC_RADIOBUTTON) != 0 &&
                SendMessageW(next, BM_GETCHECK, 0, 0) == BST_UNCHECKED) {
              SendMessageW(next, BM_CLICK, 0, 0);
            }
          }
          return TRUE;
        }
        case VK_RETURN:
          pressEnter(dialog, focused, code);
          return TRUE;
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dialog, IDCANCEL);
          if (cancel == nullptr || IsWindowEnabled(cancel)) sendCommand(dialog, IDCANCEL, cancel);
          return TRUE;
        }
        default:
          break;
      }
    }
  }
  // Other messages for the dialog and keys its controls want are delivered from here.
  TranslateMessage(message);
  DispatchMessageW(message);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Searches direct children only. If several share an id, such as -1, the first in Z order is
  // found.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongPtrW(control, GWL_ID)); }

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control == nullptr ? FALSE : SetWindowTextW(control, text);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // A missing control leaves an empty string, so the caller does not read old buffer contents.
    if (text != nullptr && maxCount > 0) text[0] = u'\0';
    return 0;
  }
  return static_cast<UINT>(std::max(GetWindowTextW(control, text, maxCount), 0));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  // Zero may mean a missing control or the control's own answer; GetDlgItem tells which.
  return control == nullptr ? 0 : SendMessageW(control, message, wParam, lParam);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  SendMessageW(control, BM_SETCHECK, check, 0);
  // Reports that the control was found, not that it accepted the check.
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control == nullptr ? 0 : static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0));
}
