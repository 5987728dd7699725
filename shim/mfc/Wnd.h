// The class library's window object and its connection to the window core.
//
// Message maps are plain C++: each class overrides `onMessage` with a switch
// that ends by calling its base's `onMessage`; true means handled, the
// message's result in `result`. Notifications a parent reflects to its
// child's object reach `onReflected`, chained alike.
//
// Maps are per thread: the object that created, subclassed or attached a
// window is found by FromHandlePermanent on the window's own thread only.
#pragma once

#include "shim/mfc/CString.h"
#include "shim/mfc/Geometry.h"
#include "shim/user/User.h"

class CDataExchange;
class CMenu;

class CWnd {
 public:
  // What a child's object did with a notification its parent reflected:
  // nothing, took it (the parent does nothing more), or acted and left the
  // parent its turn.
  enum class Reflect { NotHandled, Handled, HandledPassOn };

  CWnd() = default;
  // An object whose window still exists disconnects, then destroys it.
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // ---- Handle maps (the calling thread's) ----
  // The object that created, subclassed or attached the window; null otherwise.
  static CWnd* FromHandlePermanent(HWND window);
  // That object, else a temporary plain object (one per window until the
  // thread's idle time or end); null for a handle that is no window.
  static CWnd* FromHandle(HWND window);
  // Enters the object in the map without touching the window's procedure.
  bool Attach(HWND window);
  HWND Detach();

  // ---- Connecting ----
  // False for a non-window, a window already known, another thread's window
  // or an object that already has one. Attaches, runs PreSubclassWindow, then
  // replaces the window's procedure (the former one becomes the default).
  bool SubclassWindow(HWND window);
  bool SubclassDlgItem(UINT id, CWnd* parent);
  // The former procedure back, out of the map; the window's handle.
  HWND UnsubclassWindow();

  // Creation connects the object before the window's first message; the
  // class's procedure is the default.
  bool CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                int width, int height, HWND parent, HMENU menuOrId, LPVOID param = nullptr);
  bool CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, LPVOID param = nullptr);
  bool Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
              UINT id);
  bool DestroyWindow();

  // ---- Dispatch ----
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The rest of the map: owner-draw and colour messages offered to the
  // child's object; false for everything else.
  virtual bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // A notification reflected from the parent; NotHandled by default.
  virtual Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // The parent's offer of a notification; true when taken.
  virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A control's notification goes to the control's object first, then to
  // onMessage. True when handled.
  virtual bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result);
  virtual bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT& result);
  // The former procedure (or DefWindowProcW).
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The current message given to the default.
  LRESULT Default();
  static const MSG* GetCurrentMessage();

  virtual bool PreTranslateMessage(MSG* message);
  virtual void PreSubclassWindow() {}
  // After WM_NCDESTROY and the disconnection (a self-deleting object deletes
  // itself here).
  virtual void PostNcDestroy() {}
  virtual const char* runtimeClassName() const { return "CWnd"; }

  // ---- Data exchange (dialogs and their pages) ----
  bool UpdateData(bool saveAndValidate = true);
  virtual void DoDataExchange(CDataExchange* /*exchange*/) {}

  // ---- Wrappers: the platform's calls on m_hWnd ----
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  CWnd* GetParent() const;
  CWnd* GetTopLevelParent() const;
  CWnd* GetDlgItem(int id) const;
  CWnd* GetWindow(UINT relation) const;
  int GetDlgCtrlID() const;
  void SetDlgCtrlID(int id);
  void SetWindowText(LPCWSTR text);
  int GetWindowText(LPWSTR buffer, int maxCount) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;
  void SetDlgItemText(int id, LPCWSTR text);
  void GetDlgItemText(int id, CString& text) const;
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  bool ShowWindow(int command);
  bool IsWindowVisible() const;
  bool EnableWindow(bool enable = true);
  bool IsWindowEnabled() const;
  bool IsWindow() const { return ::IsWindow(m_hWnd) != FALSE; }
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  CWnd* SetActiveWindow();
  bool SetForegroundWindow();
  void MoveWindow(int x, int y, int width, int height, bool repaint = true);
  void MoveWindow(const RECT& rect, bool repaint = true);
  bool SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags);
  void GetWindowRect(LPRECT rect) const;
  void GetClientRect(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void MapWindowPoints(CWnd* to, LPRECT rect) const;
  void Invalidate(bool erase = true);
  void InvalidateRect(const RECT* rect, bool erase = true);
  void UpdateWindow();
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure = nullptr);
  bool KillTimer(UINT_PTR id);
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  // False when nothing changed; with flags, SetWindowPos applies them (a
  // frame change, a redraw) without moving, sizing or activating.
  bool ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  bool ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  void SetRedraw(bool redraw = true);
  void SetFont(HFONT font, bool redraw = true);
  HFONT GetFont() const;
  // A child in its parent's client area; a top-level window over its
  // alternate owner or owner when that one is visible, else over the work
  // area; kept on the work area.
  void CenterWindow(CWnd* alternateOwner = nullptr);
  HDC GetDC();
  int ReleaseDC(HDC dc);
  bool IsChild(const CWnd* window) const;
  CWnd* GetNextDlgTabItem(CWnd* control, bool previous = false) const;

 protected:
  // While UpdateData runs, the window ignores its controls' notifications.
  bool notificationsLocked() const { return lockedNotifications_ > 0; }

 private:
  friend LRESULT classLibraryProcedure(HWND, UINT, WPARAM, LPARAM);
  friend class CWinThread;
  friend bool connectObjectOnCreation(CWnd*, HWND);

  // Offers the message to the object of `child`; true when it took it.
  bool reflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool enterMap(HWND window);
  void replaceProcedure();
  // The former procedure back, out of the map, m_hWnd null, pointers of
  // main windows to it cleared.
  void disconnect();
  void handleNcDestroy(WPARAM wParam, LPARAM lParam);

  WNDPROC formerProcedure_ = nullptr;
  bool procedureReplaced_ = false;
  int lockedNotifications_ = 0;
};

// The class library's window procedure.
LRESULT classLibraryProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A class with DefWindowProcW, registered once per set of arguments under a
// generated name (registered again after a reset of the window stand-in).
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

namespace shim::mfc {

// The class library's pre-translation: from message.hwnd up to its top-level
// window, each known object's PreTranslateMessage; the first true eats the
// message.
bool preTranslateThroughParents(MSG& message);

// Deletes the calling thread's temporary window and menu objects.
void deleteTemporaryObjects();

}  // namespace shim::mfc
