// Window classes and windows: creation and destruction, window data and text,
// the window tree and Z order, geometry, showing, enabling, focus, capture,
// activation, hit-testing and the standard scroll bars.
//
// Every window lives in one process-wide table; handles are never reused, so
// a stale handle fails with ERROR_INVALID_WINDOW_HANDLE. A window belongs to
// the thread that created it: its procedure runs on that thread only.
#pragma once

#include <functional>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"
#include "shim/user/Messages.h"
#include "shim/user/Styles.h"

using ATOM = WORD;
using HMENU = void*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// A class name given as an atom (RegisterClassW's answer) in place of a text.
inline LPCWSTR MAKEINTATOM(ATOM atom) {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom));
}

// Classes: one name space, names compared without regard to case. Extra bytes
// above 1024 fail with ERROR_INVALID_PARAMETER; a second registration with
// ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
// ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* windowClass);
int GetClassNameW(HWND window, LPWSTR className, int maxCount);

// Creation: the thread's creation hook, WM_NCCREATE (0 aborts), WM_CREATE (-1
// aborts), WM_SIZE, WM_MOVE, then WS_VISIBLE shows it. Limits: 10,000
// windows per process (ERROR_NOT_ENOUGH_QUOTA).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          LPVOID param) {
  return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu,
                         instance, param);
}
// Only on the window's own thread (else ERROR_ACCESS_DENIED).
BOOL DestroyWindow(HWND window);
// True until the window's WM_NCDESTROY has returned.
BOOL IsWindow(HWND window);

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// GWL_WNDPROC is refused by the 32-bit calls (ERROR_INVALID_INDEX); the
// pointer-sized ones read and replace it. Extra bytes from offset 0, checked
// against the class's count (ERROR_INVALID_INDEX).
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// Through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH. Texts above 8 Mi code
// units fail with ERROR_NOT_ENOUGH_MEMORY.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int maxCount);
int GetWindowTextLengthW(HWND window);

// Tree and search.
HWND GetDesktopWindow();
HWND GetParent(HWND window);
HWND SetParent(HWND child, HWND newParent);
BOOL IsChild(HWND parent, HWND window);
HWND GetWindow(HWND window, UINT relation);
// Top-level windows of all threads in Z order, hidden ones too; class and
// title compared without regard to case, null for either matches any.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// Geometry. Coordinates are clamped to -32768..32767.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT point);

// State. Show commands the platform does not list (13 among them) show the
// window without activating it.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();

UINT GetDoubleClickTime();

// Standard scroll bars (WS_VSCROLL, WS_HSCROLL).
inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL ShowScrollBar(HWND window, int bar, BOOL show);

// Message boxes: answered by the harness's responder (Harness.h); with none,
// by the default button, and logged.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_TOPMOST = 0x00040000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Recorded in the harness's call log; nothing sounds.
BOOL MessageBeep(UINT type);

namespace shim {

// Runs around every window procedure call of the stand-in (creation, sends,
// dispatch, CallWindowProcW). The application installs its crash guard here;
// without one the procedure is called directly and C++ exceptions reach the
// dispatch's caller. Returns the guard it replaces.
using WindowProcedureGuard =
    std::function<LRESULT(WNDPROC procedure, HWND window, UINT message, WPARAM, LPARAM)>;
WindowProcedureGuard setWindowProcedureGuard(WindowProcedureGuard guard);

// Called on the creating thread for each new window before its WM_NCCREATE
// (the class library attaches its object there). Per thread; returns the hook
// it replaces.
using WindowCreationHook = std::function<void(HWND window, const CREATESTRUCTW& create)>;
WindowCreationHook setWindowCreationHook(WindowCreationHook hook);

// The buttons of a message box type and its default answer (exposed for the
// dialogs that draw message boxes).
int messageBoxDefaultAnswer(UINT type);

}  // namespace shim
