// CWnd's thin calls: the platform's window calls on m_hWnd.
#include <algorithm>

#include "shim/kernel/SystemInfo.h"
#include "shim/mfc/Wnd.h"

// Forwards CWnd members to the platform's calls on m_hWnd, turning BOOL answers into bool and
// returned handles into objects through FromHandle. A returned object may therefore be a temporary
// one, to be used at once and not kept past the thread's idle time. The state read and changed
// here lives in the window; nothing in these members writes m_hWnd. The leading :: matters
// wherever a member has the platform call's name, since the plain name would find the member
// instead. Text retrieval, style changes and centering add steps of their own around the calls.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendMessageW(m_hWnd, message, wParam, lParam);
}
bool CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return PostMessageW(m_hWnd, message, wParam, lParam) != FALSE;
}
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
// Climbs only while the window carries WS_CHILD. The style is tested before ::GetParent because
// for a popup that call answers the owner, which is not a parent. A null m_hWnd skips the loop and
// gives a null object.
CWnd* CWnd::GetTopLevelParent() const {
  HWND window = m_hWnd;
  while (window != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0) {
    HWND parent = ::GetParent(window);
    // A child without a parent ends the climb at itself, so the answer is not null.
    if (parent == nullptr) break;
    window = parent;
  }
  return FromHandle(window);
}
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetWindow(UINT relation) const { return FromHandle(::GetWindow(m_hWnd, relation)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetDlgCtrlID(int id) { SetWindowLongW(m_hWnd, GWL_ID, id); }
void CWnd::SetWindowText(LPCWSTR text) { SetWindowTextW(m_hWnd, text); }
int CWnd::GetWindowText(LPWSTR buffer, int maxCount) const {
  return GetWindowTextW(m_hWnd, buffer, maxCount);
}
// An empty or failed read leaves an empty string, because both the length and the copied count are
// kept at zero or above.
void CWnd::GetWindowText(CString& text) const {
  // The length first, then the text: a text grown meanwhile is cut.
  const int length = std::max(GetWindowTextLengthW(m_hWnd), 0);
  char16_t* buffer = text.GetBuffer(length);
  // The count given to the platform includes the terminator: a text of 5 characters passes 6 and
  // copies at most 5.
  const int copied = GetWindowTextW(m_hWnd, buffer, length + 1);
  text.ReleaseBuffer(std::clamp(copied, 0, length));
}
int CWnd::GetWindowTextLength() const { return GetWindowTextLengthW(m_hWnd); }
void CWnd::SetDlgItemText(int id, LPCWSTR text) { SetDlgItemTextW(m_hWnd, id, text); }
// A missing control empties the text, so a caller never goes on with the string it passed in.
void CWnd::GetDlgItemText(int id, CString& text) const {
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (control == nullptr) {
    text.Empty();
    return;
  }
  FromHandle(control)->GetWindowText(text);
}
LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
}
void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
// True means the window was visible before the call, not that the call succeeded.
bool CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command) != FALSE; }
bool CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd) != FALSE; }
// True means the window was disabled before the call, whichever state is asked for now.
bool CWnd::EnableWindow(bool enable) { return ::EnableWindow(m_hWnd, enable) != FALSE; }
bool CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd) != FALSE; }
// The object returned is that of the window that had the focus before; null when there was none.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
bool CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd) != FALSE; }
void CWnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
// The right and bottom edges are exclusive, so left 10 and right 60 give a width of 50.
void CWnd::MoveWindow(const RECT& rect, bool repaint) {
  MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}
// A null insertAfter passes a null handle, which is HWND_TOP: the window goes to the top of the
// order unless flags holds SWP_NOZORDER.
bool CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y, width,
                        height, flags) != FALSE;
}
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
// A RECT has the layout of two POINTs, its top-left and bottom-right corners, hence the cast and
// the count of 2. A null window stands for the screen.
void CWnd::ClientToScreen(LPRECT rect) const {
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
void CWnd::ScreenToClient(LPRECT rect) const {
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}
// A null target maps to screen coordinates.
void CWnd::MapWindowPoints(CWnd* to, LPRECT rect) const {
  ::MapWindowPoints(m_hWnd, to != nullptr ? to->m_hWnd : nullptr, reinterpret_cast<POINT*>(rect),
                    2);
}
void CWnd::Invalidate(bool erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, bool erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  return ::SetTimer(m_hWnd, id, elapse, procedure);
}
bool CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id) != FALSE; }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {

// Bits are removed before others are added, so a bit named in both ends up set. Style 0x5 with
// remove 0x4 and add 0x2 becomes 0x3.
bool modifyLong(HWND window, int index, DWORD remove, DWORD add, UINT flags) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, index));
  const DWORD changed = (style & ~remove) | add;
  // An unchanged style returns before the flags are looked at, so a frame change or redraw asked
  // for with it does not happen.
  if (changed == style) return false;
  SetWindowLongW(window, index, static_cast<LONG>(changed));
  if (flags != 0) {
    // The zeros for position and size are ignored thanks to the SWP_NO flags; only what the
    // caller's flags add takes effect.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  }
  return true;
}

}  // namespace

bool CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  return modifyLong(m_hWnd, GWL_STYLE, remove, add, flags);
}
bool CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  return modifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}
void CWnd::SetRedraw(bool redraw) { SendMessage(WM_SETREDRAW, redraw ? TRUE : FALSE); }
void CWnd::SetFont(HFONT font, bool redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw ? TRUE : FALSE);
}
HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

// Only the size of the window's own rectangle is used, so it does not matter that it is in screen
// coordinates while a child is placed in its parent's.
void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  const bool child = (GetStyle() & WS_CHILD) != 0;
  RECT area{};
  RECT center{};
  // SetWindowPos takes a child's position relative to its parent's client area, so that area
  // serves as both the center and the limit; alternateOwner is not looked at.
  if (child) {
    HWND parent = ::GetParent(m_hWnd);
    ::GetClientRect(parent, &area);
    center = area;
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    center = area;
    HWND owner = alternateOwner != nullptr ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    // With no owner, or a hidden one, center stays the work area.
    if (owner != nullptr && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &center);
  }
  // The middle of the center area less half the window: an area from 0 to 800 and a width of 200
  // give 400 - 100 = 300.
  LONG left = (center.left + center.right) / 2 - width / 2;
  LONG top = (center.top + center.bottom) / 2 - height / 2;
  // Kept on the area (its top-left corner wins when the window is larger).
  left = std::max(std::min(left, area.right - width), area.left);
  // The order of min and max decides the oversized case: a height of 700 on an area from 0 to 600
  // gives -100 from min, then 0 from max.
  top = std::max(std::min(top, area.bottom - height), area.top);
  ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HDC CWnd::GetDC() { return ::GetDC(m_hWnd); }
int CWnd::ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }
// A null object is answered here, without asking the platform.
bool CWnd::IsChild(const CWnd* window) const {
  return window != nullptr && ::IsChild(m_hWnd, window->m_hWnd) != FALSE;
}
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, bool previous) const {
  return FromHandle(
      ::GetNextDlgTabItem(m_hWnd, control != nullptr ? control->m_hWnd : nullptr, previous));
}
