// Creating and destroying windows, the default window procedure, the tree,
// Z order and geometry.
#include <algorithm>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Threads.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace shim::user {
LRESULT defaultTextMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT defaultPaintMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT defaultScrollBarTap(HWND window, LRESULT hit, POINT screen);
}  // namespace shim::user

namespace {

using shim::failWithError;

// A handle with no record counts as outside the topmost band, so in normalBandStart a stale entry
// ends the run of topmost windows.
bool isTopmostBand(State& s, HWND h) {
  Window* w = findWindowRecord(s, h);
  return w != nullptr && (w->exStyle & WS_EX_TOPMOST) != 0;
}

// Index of the first window of the normal band among top-level windows.
std::size_t normalBandStart(State& s) {
  // Relies on topmost windows standing together at the front of the list, index 0 being the top.
  // With [T1, T2, N1], where only the T windows have WS_EX_TOPMOST, the answer is 2. An empty or
  // wholly topmost list gives its size, which is still a valid place to insert.
  auto& order = s.desktop.children;
  std::size_t i = 0;
  while (i < order.size() && isTopmostBand(s, order[i])) ++i;
  return i;
}

// Lists a window before its children and each child's own subtree before the next sibling: A with
// children B and C, and D under B, gives A, B, D, C. The caller holds the state lock, as the child
// lists are walked in place. Children without a record are left out, so each handle in the result
// had one.
void collectPreOrder(State& s, Window& w, std::vector<HWND>& out) {
  out.push_back(w.handle);
  for (HWND child : w.children) {
    if (Window* c = findWindowRecord(s, child)) collectPreOrder(s, *c, out);
  }
}

}  // namespace

namespace shim {

WindowProcedureGuard setWindowProcedureGuard(WindowProcedureGuard guard) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The stored guard is const and shared, so it is copied out for the caller rather than moved.
  WindowProcedureGuard previous = s.guard != nullptr ? *s.guard : WindowProcedureGuard{};
  // An empty function is stored as a null pointer, so a null test is enough to tell that no guard
  // is installed.
  s.guard = guard ? std::make_shared<const WindowProcedureGuard>(std::move(guard)) : nullptr;
  return previous;
}

WindowCreationHook setWindowCreationHook(WindowCreationHook hook) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The hook sits in the calling thread's queue, so setting it here leaves windows created by
  // other threads alone.
  auto queue = currentQueue(s);
  WindowCreationHook previous = std::move(queue->creationHook);
  queue->creationHook = std::move(hook);
  return previous;
}

}  // namespace shim

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  State& s = state();
  HWND handle;
  // Copied out of the queue under the lock and called after it is released. A hook that replaces
  // itself while running therefore does not disturb the call in progress.
  shim::WindowCreationHook hook;
  {
    // The record is built and linked in one locked step, and the lock is dropped before the first
    // message. Window procedures are free to call back into these functions, which take the same
    // lock.
    std::lock_guard lock(s.mutex);
    auto queue = currentQueue(s);
    auto windowClass = findClass(s, className);
    if (windowClass == nullptr) return failWithError<HWND>(ERROR_CANNOT_FIND_WND_CLASS);
    if ((style & WS_CHILD) != 0 && parent == nullptr)
      return failWithError<HWND>(ERROR_TLW_WITH_WSCHILD);
    Window* parentWindow = nullptr;
    if (parent != nullptr) {
      parentWindow = findWindow(s, parent);
      // A parent that is already being destroyed is refused too. DestroyWindow collects its
      // subtree once, so a child attached afterwards would be missed by its destroy messages.
      if (parentWindow == nullptr || parentWindow->life != Life::Alive) {
        return failWithError<HWND>(ERROR_INVALID_WINDOW_HANDLE);
      }
    }
    if (s.liveWindows >= kMaxWindows) return failWithError<HWND>(ERROR_NOT_ENOUGH_QUOTA);
    const bool child = (style & WS_CHILD) != 0;
    auto w = std::make_unique<Window>();
    handle = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    w->handle = handle;
    w->windowClass = windowClass;
    w->procedure = windowClass->procedure;
    // The window stays hidden during its creation messages even if the caller asked for
    // WS_VISIBLE. ShowWindow at the end must find it hidden, or it would take it as already shown
    // and skip the SetWindowPos call that displays it.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->thread = queue->thread;
    w->extra.assign(static_cast<std::size_t>(windowClass->windowExtra), 0);
    const shim::ScreenSize screen = shim::currentScreenSize();
    const LONG left = x == CW_USEDEFAULT ? 0 : clampCoordinate(x);
    const LONG top = y == CW_USEDEFAULT ? 0 : clampCoordinate(y);
    // Sizes are held in 64 bits so that adding them to an edge cannot overflow before the clamp.
    // With left at 32767 and a width of 2147483647 the sum is 2147516414, too large for 32 bits,
    // and it is then clamped to 32767. Negative sizes become 0.
    const std::int64_t cx =
        width == CW_USEDEFAULT ? (child ? 0 : screen.width) : std::max(width, 0);
    const std::int64_t cy =
        height == CW_USEDEFAULT ? (child ? 0 : screen.height) : std::max(height, 0);
    w->rect = RECT{left, top, clampCoordinate(left + cx), clampCoordinate(top + cy)};
    // For a child the menu argument carries its numeric id and not a menu.
    if (child) {
      w->parent = parentWindow->handle;
      w->id = reinterpret_cast<LONG_PTR>(menu);
      parentWindow->children.push_back(handle);  // below its siblings
    } else {
      // A window made for the desktop window has no owner.
      w->owner = parentWindow == nullptr || parentWindow == &s.desktop
                     ? nullptr
                     : topLevelOf(s, *parentWindow).handle;
      auto& order = s.desktop.children;
      // A new top-level window goes to the top of its own band: index 0 if topmost, otherwise just
      // below the last topmost window. A normal window added to [T, N] gives [T, new, N].
      const std::size_t at = (exStyle & WS_EX_TOPMOST) != 0 ? 0 : normalBandStart(s);
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), handle);
    }
    ++windowClass->windowCount;
    ++s.liveWindows;
    s.windows.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(w));
    // The handle entered the order before its record existed, so normalizing waits until the table
    // holds the record.
    if (!child) normalizeTopLevelOrder(s);
    hook = queue->creationHook;
    raiseGeometry();
  }
  // The structure repeats the caller's arguments as given: the style still contains WS_VISIBLE,
  // and positions may still be CW_USEDEFAULT. The resolved rectangle is in the window record.
  CREATESTRUCTW create{
      param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
      windowName, className, exStyle};
  if (hook) hook(handle, create);
  // A refusal here is undone with WM_NCDESTROY alone; no WM_DESTROY is sent, as WM_CREATE never
  // arrived. The procedure may also have destroyed the window itself while handling the message,
  // which is why IsWindow is asked first.
  if (sendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
    if (IsWindow(handle)) {
      sendMessage(handle, WM_NCDESTROY, 0, 0);
      std::vector<MSG> dropped;
      {
        std::lock_guard lock(s.mutex);
        // The messages taken out with the window are gathered under the lock, but the discard hook
        // gets them only after it is released.
        dropped = removeWindowSilently(s, handle);
      }
      callDiscardHook(dropped);
    }
    return nullptr;
  }
  // From here on the window counts as created, so a refusal takes the full DestroyWindow path,
  // including WM_DESTROY.
  if (sendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // The procedure can destroy its window during WM_CREATE without returning -1. The same can
  // happen in any later message, so the handle is tested again before showing and before
  // returning.
  if (!IsWindow(handle)) return nullptr;
  RECT client{};
  GetClientRect(handle, &client);
  // GetClientRect answers with its top left corner at 0, 0, so right and bottom are the width and
  // height.
  sendMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  POINT origin{0, 0};
  {
    std::lock_guard lock(s.mutex);
    if (Window* w = findWindow(s, handle)) {
      const RECT inWindow = clientInWindow(*w);
      // WM_MOVE reports the corner of the client area, not of the frame: a window at left 100
      // whose client area starts 2 units in reports 102.
      origin = POINT{w->rect.left + inWindow.left, w->rect.top + inWindow.top};
    }
  }
  sendMessage(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if ((style & WS_VISIBLE) != 0 && IsWindow(handle)) ShowWindow(handle, SW_SHOW);
  return IsWindow(handle) ? handle : nullptr;
}

// Works in stages: owned windows go first, then the whole subtree is marked and stripped of
// capture, focus and activation, then WM_DESTROY and WM_NCDESTROY are sent. Procedures run between
// the stages with the lock released, so state read earlier has to be looked up again.
BOOL DestroyWindow(HWND window) {
  State& s = state();
  std::vector<HWND> owned;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop) return failWithError<BOOL>(ERROR_INVALID_WINDOW_HANDLE);
    if (w->thread != GetCurrentThreadId()) return failWithError<BOOL>(ERROR_ACCESS_DENIED);
    // A procedure that calls DestroyWindow again from its own WM_DESTROY lands here and succeeds
    // without starting a second teardown.
    if (w->life != Life::Alive) return TRUE;
    for (HWND top : s.desktop.children) {
      Window* o = findWindowRecord(s, top);
      // Owned windows of other threads are left out, because DestroyWindow would refuse them with
      // ERROR_ACCESS_DENIED on this thread.
      if (o != nullptr && o->owner == window && o->life == Life::Alive && o->thread == w->thread) {
        owned.push_back(top);
      }
    }
  }
  // Called on a collected list and not while walking the desktop's children, since each call
  // changes that list and needs the lock.
  for (HWND o : owned) DestroyWindow(o);

  std::vector<HWND> subtree;
  std::vector<HWND> childrenFirst;
  bool wasActive = false;
  HWND focusTo = nullptr;
  bool focusInside = false;
  {
    std::lock_guard lock(s.mutex);
    // Destroying the owned windows ran their procedures, which may have destroyed this window as
    // well. In that case the work is already done.
    Window* w = findWindow(s, window);
    if (w == nullptr || w->life != Life::Alive) return TRUE;
    if ((w->style & WS_VISIBLE) != 0) {
      w->style &= ~WS_VISIBLE;
      invalidateUncovered(s, windowRectOnScreen(s, *w), window, w->parent);
    }
    // Both orders are fixed before any message goes out, so changes that procedures make to the
    // tree do not alter who is told. The first list drives WM_DESTROY, the second WM_NCDESTROY.
    collectPreOrder(s, *w, subtree);
    collectPostOrder(s, *w, childrenFirst);
    // The lookup needs no null test: every handle in the list came from a record found under this
    // same lock. The new state makes repeated destroy calls return early and makes CreateWindowExW
    // refuse these windows as parents.
    for (HWND h : subtree) findWindowRecord(s, h)->life = Life::Destroying;
    wasActive = s.active == window;
    if (s.capture != nullptr &&
        std::find(subtree.begin(), subtree.end(), s.capture) != subtree.end()) {
      s.capture = nullptr;
    }
    auto queue = currentQueue(s);
    // Focus anywhere in the subtree counts, not just on the window itself. It passes to the parent
    // only if that one is still alive; otherwise it is simply cleared below.
    if (queue->focus != nullptr &&
        std::find(subtree.begin(), subtree.end(), queue->focus) != subtree.end()) {
      focusInside = true;
      Window* parent = parentOf(s, *w);
      if (parent != nullptr && parent->life == Life::Alive) focusTo = parent->handle;
    }
    raiseGeometry();
    bump(s);
  }
  // Done after the lock is released and before WM_DESTROY, so the focus has left the subtree by
  // the time its windows are told.
  if (focusInside) {
    if (focusTo != nullptr) {
      SetFocus(focusTo);
    } else {
      std::lock_guard lock(s.mutex);
      currentQueue(s)->focus = nullptr;
    }
  }
  if (wasActive) activateNext(window);

  // Parents hear WM_DESTROY before their children, while the whole subtree still has its records
  // and IsWindow still answers TRUE.
  for (HWND h : subtree) sendMessage(h, WM_DESTROY, 0, 0);
  std::vector<MSG> dropped;
  for (HWND h : childrenFirst) {
    // An earlier message in this loop or the one above may have led to this window being removed
    // already.
    if (!IsWindow(h)) continue;
    sendMessage(h, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(s.mutex);
    // Looked up again because the procedure has just run; the test keeps a window from being
    // finalized twice. The lock ends with each pass, so it is not held during the next send.
    if (Window* w = findWindowRecord(s, h); w != nullptr && w->life != Life::Gone) {
      auto more = finalizeWindow(s, *w);
      dropped.insert(dropped.end(), more.begin(), more.end());
    }
  }
  // Messages dropped for all the windows are handed over in one call, with no lock held.
  callDiscardHook(dropped);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  if (window == nullptr) return FALSE;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // A record may remain after the window is gone, so finding one is not enough. Windows in the
  // Destroying state still count as windows, which DestroyWindow depends on when it sends
  // WM_NCDESTROY.
  Window* w = findWindowRecord(s, window);
  return w != nullptr && w->life != Life::Gone ? TRUE : FALSE;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  // Goes through callProcedure instead of calling the pointer directly, so that the installed
  // guard also covers a procedure reached by subclassing.
  return callProcedure(procedure, window, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (create != nullptr && create->lpszName != nullptr) {
        // The title is stored directly rather than by sending WM_SETTEXT, so the window's
        // procedure sees no such message during creation. If storing fails, the FALSE answer makes
        // CreateWindowExW abort. A procedure that keeps WM_NCCREATE to itself leaves the title
        // unset.
        if (defaultTextMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(create->lpszName)) ==
            FALSE) {
          return FALSE;
        }
      }
      return TRUE;
    }
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return defaultTextMessage(window, message, wParam, lParam);
    case WM_SETICON: {
      State& s = state();
      std::lock_guard lock(s.mutex);
      Window* w = findWindowRecord(s, window);
      if (w == nullptr) return 0;
      // A wParam of 0 picks the first slot and any other value the second. The old handle is
      // returned to the sender; nothing is destroyed here.
      auto& slot = w->icons[wParam == 0 ? 0 : 1];
      HICON previous = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The platform keeps the low four bits of the command for its own use, so they are masked
      // off: 0xF122 still counts as SC_RESTORE, 0xF120.
      if ((wParam & 0xFFF0) == SC_RESTORE) {
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
      }
      return 0;
    case WM_CANCELMODE:
      // The message may reach a window that does not hold the capture, and another window's
      // capture must not be released.
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    case WM_ACTIVATE:
      // A nonzero high word means the window is being activated while minimized, and then it does
      // not take the focus.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocus(window);
      return 0;
    // WM_SIZE and WM_MOVE after a SetWindowPos come from here. A procedure that handles this
    // message without passing it on receives neither.
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos == nullptr) return 0;
      RECT client{};
      POINT origin{0, 0};
      {
        State& s = state();
        std::lock_guard lock(s.mutex);
        Window* w = findWindow(s, window);
        if (w == nullptr) return 0;
        // Size and origin are read from the window record, which holds the clamped rectangle; the
        // numbers in the WINDOWPOS may lie outside the allowed range.
        client = clientInWindow(*w);
        origin = POINT{w->rect.left + client.left, w->rect.top + client.top};
      }
      // SetWindowPos sets SWP_NOSIZE when the size did not really change, so unchanged windows get
      // no WM_SIZE. SWP_FRAMECHANGED overrides that, which is how ShowWindow reports a restore
      // from the minimized state at the same size.
      if ((pos->flags & SWP_NOSIZE) == 0 || (pos->flags & SWP_FRAMECHANGED) != 0) {
        sendMessage(window, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(client.right - client.left, client.bottom - client.top));
      }
      if ((pos->flags & SWP_NOMOVE) == 0)
        sendMessage(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
      return 0;
    }
    case WM_NCHITTEST:
      return defaultHitTest(window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCLBUTTONDOWN:
      return defaultScrollBarTap(window, static_cast<LRESULT>(wParam),
                                 POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR: {
      // A child asks its parent first; the stand-in has no cursor shapes.
      const HWND parent = GetParent(window);
      // GetParent also answers with the owner of a popup, so the style is tested to pass the
      // message on only from true children. A parent that uses this default passes it further up
      // in turn.
      if (parent != nullptr &&
          (GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_CHILD)) != 0) {
        return sendMessage(parent, message, wParam, lParam);
      }
      return FALSE;
    }
    case WM_CONTEXTMENU: {
      const HWND parent = GetParent(window);
      if (parent != nullptr &&
          (GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_CHILD)) != 0) {
        return sendMessage(parent, message, wParam, lParam);
      }
      return 0;
    }
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_NCPAINT:
    case WM_SETREDRAW:
      return defaultPaintMessage(window, message, wParam, lParam);
    default:
      return 0;
  }
}

// ---- Tree and search ----------------------------------------------------------

HWND GetDesktopWindow() { return state().desktop.handle; }

HWND GetParent(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return nullptr;
  if (w->parent != nullptr) return w->parent;
  // Only popups report their owner here. An owned window without WS_POPUP gets null, and its owner
  // is found through GetWindow with GW_OWNER.
  if ((w->style & WS_POPUP) != 0) return w->owner;
  return nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, child);
  if (w == nullptr || w == &s.desktop) return nullptr;
  Window* p = newParent == nullptr ? &s.desktop : findWindow(s, newParent);
  if (p == nullptr) return nullptr;
  // Putting a window under itself or one of its descendants would close a loop in the tree, and
  // walks such as collectPreOrder and IsWindowVisible would never end.
  if (p == w || isDescendant(s, p->handle, child))
    return failWithError<HWND>(ERROR_INVALID_PARAMETER);
  // A top-level window reports the desktop as its old parent, whereas GetParent answers null for
  // it.
  const HWND old = w->parent != nullptr ? w->parent : s.desktop.handle;
  // The old sibling list must be fetched before w->parent changes, since the window has to be
  // removed from the list it is in now.
  auto& before = siblingsOf(s, *w);
  before.erase(std::remove(before.begin(), before.end(), child), before.end());
  w->parent = p == &s.desktop ? nullptr : p->handle;
  auto& after = p->children;
  // The window arrives on top of its new siblings, unlike a newly created child, which starts at
  // the bottom. Among top-level windows this may put a normal window above topmost ones, so the
  // order is normalized next. The WS_CHILD bit is not touched.
  after.insert(after.begin(), child);
  if (w->parent == nullptr) normalizeTopLevelOrder(s);
  raiseGeometry();
  bump(s);
  return old;
}

BOOL IsChild(HWND parent, HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindowRecord(s, window);
  if (w == nullptr) return FALSE;
  // Only through the child chain: an owned popup is not a child.
  const Window* current = w;
  // Climbs one parent at a time and stops at the first window without WS_CHILD. The comparison is
  // with the parent, so a window is not its own child.
  while (current != nullptr && (current->style & WS_CHILD) != 0 && current->parent != nullptr) {
    if (current->parent == parent) return TRUE;
    current = findWindowRecord(s, current->parent);
  }
  return FALSE;
}

HWND GetWindow(HWND window, UINT relation) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  // The desktop has children but no siblings, so the relations below do not apply to it.
  if (w == &s.desktop) return nullptr;
  // The list runs from top to bottom, so GW_HWNDNEXT is the window below and GW_HWNDPREV the one
  // above. Both ends give null.
  const auto& siblings = siblingsOf(s, *w);
  const auto at = std::find(siblings.begin(), siblings.end(), window);
  switch (relation) {
    case GW_HWNDFIRST:
      return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST:
      return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT:
      return at == siblings.end() || at + 1 == siblings.end() ? nullptr : *(at + 1);
    case GW_HWNDPREV:
      return at == siblings.end() || at == siblings.begin() ? nullptr : *(at - 1);
    default:
      return failWithError<HWND>(ERROR_INVALID_PARAMETER);
  }
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::shared_ptr<WindowClass> wanted;
  if (className != nullptr) {
    // The name is resolved once and windows are then compared by class record. An unknown class
    // ends the search at once, as no window can match.
    wanted = findClass(s, className);
    if (wanted == nullptr) return nullptr;
  }
  std::u16string title;
  if (windowName != nullptr) title = windowName;
  for (HWND h : s.desktop.children) {
    Window* w = findWindowRecord(s, h);
    if (w == nullptr || w->life == Life::Gone) continue;
    if (wanted != nullptr && w->windowClass != wanted) continue;
    if (windowName != nullptr) {
      // Titles are folded unit by unit, so different lengths can never match, and equal lengths
      // keep the loop inside both texts. An empty title matches only windows with empty text,
      // while a null one matches any.
      if (w->text.size() != title.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < title.size() && same; ++i) {
        same = shim::caseFold(w->text[i]) == shim::caseFold(title[i]);
      }
      if (!same) continue;
    }
    return h;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return 0;
  if (processId != nullptr) *processId = GetCurrentProcessId();
  return w->thread;
}

// ---- Geometry -------------------------------------------------------------------

BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return FALSE;
  *rect = windowRectOnScreen(s, *w);
  return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return FALSE;
  // The desktop has no frame to subtract, so its whole screen rectangle serves as the client area.
  const RECT client = w == &s.desktop ? windowRectOnScreen(s, *w) : clientInWindow(*w);
  *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

namespace {

bool clientOrigin(HWND window, POINT& origin) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Null stands for the screen itself, which lets MapWindowPoints convert to and from screen
  // coordinates. ClientToScreen and ScreenToClient refuse null before they get here.
  if (window == nullptr) {
    origin = POINT{0, 0};
    return true;
  }
  Window* w = findWindow(s, window);
  if (w == nullptr) return false;
  origin = clientOriginOnScreen(s, *w);
  return true;
}

}  // namespace

BOOL ClientToScreen(HWND window, POINT* point) {
  POINT origin;
  if (point == nullptr || window == nullptr || !clientOrigin(window, origin)) return FALSE;
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  POINT origin;
  if (point == nullptr || window == nullptr || !clientOrigin(window, origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a;
  POINT b;
  if (!clientOrigin(from, a) || !clientOrigin(to, b)) return 0;
  // Adding the first origin leads to the screen and subtracting the second leads into the target.
  // With client origins at 100, 50 and 30, 20, every point moves by 70, 30.
  const LONG dx = a.x - b.x;
  const LONG dy = a.y - b.y;
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Two windows with the same origin give 0, which is also the failure answer. Clearing the last
  // error lets a caller tell the two apart.
  SetLastError(ERROR_SUCCESS);
  // The offset is packed with x in the low word and y in the high word: 70 and 30 give 30 * 65536
  // + 70 = 1966150. It is returned even when points is null.
  return static_cast<int>(MAKELONG(dx, dy));
}

namespace shim::user {

// Tests run from the inside outwards: client area, scroll bars, caption, and the border for
// whatever is left. The order matters because the later answers assume the point is not in the
// client area.
LRESULT defaultHitTest(HWND window, POINT screen) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return HTNOWHERE;
  const RECT outer = windowRectOnScreen(s, *w);
  if (!rectContains(outer, screen)) return HTNOWHERE;
  const RECT client = clientRectOnScreen(s, *w);
  if (rectContains(client, screen)) return HTCLIENT;
  // The bar lies just outside the client area: with the client's right edge at 300 and a bar 17
  // wide, it covers 300 to 317. The corner below it and beside the horizontal bar belongs to
  // neither and falls through to HTBORDER.
  if ((w->style & WS_VSCROLL) != 0 &&
      rectContains(RECT{client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL),
                        client.bottom},
                   screen)) {
    return HTVSCROLL;
  }
  if ((w->style & WS_HSCROLL) != 0 &&
      rectContains(RECT{client.left, client.bottom, client.right,
                        client.bottom + GetSystemMetrics(SM_CYHSCROLL)},
                   screen)) {
    return HTHSCROLL;
  }
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so both are compared; a window with
  // just a border has no caption.
  if ((w->style & WS_CAPTION) == WS_CAPTION && screen.y < client.top) return HTCAPTION;
  return HTBORDER;
}

}  // namespace shim::user

namespace {

// The deepest window under a screen point, asking each candidate with
// WM_NCHITTEST (HTTRANSPARENT passes the point to the window below). A disabled
// window ends the search and is answered as it is.
HWND hitWindow(POINT screen, LRESULT& hit) {
  State& s = state();
  hit = HTNOWHERE;
  HWND found = nullptr;
  // A copy of the handles, because the lock cannot be held while WM_NCHITTEST is sent and
  // procedures may change the tree meanwhile. Each handle is looked up again before use.
  std::vector<HWND> candidates;
  {
    std::lock_guard lock(s.mutex);
    for (HWND h : s.desktop.children) candidates.push_back(h);
  }
  for (;;) {
    HWND next = nullptr;
    for (HWND h : candidates) {
      bool disabled = false;
      {
        std::lock_guard lock(s.mutex);
        Window* w = findWindowRecord(s, h);
        if (w == nullptr || w->life == Life::Gone || (w->style & WS_VISIBLE) == 0 || w->minimized ||
            !rectContains(windowRectOnScreen(s, *w), screen)) {
          continue;
        }
        disabled = (w->style & WS_DISABLED) != 0;
      }
      // A disabled window is sent no message and is taken as hit in its client area.
      const LRESULT answer =
          disabled ? HTCLIENT : sendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
      // Refusing leaves hit untouched. If every child passes the point on, the parent found one
      // level up is returned together with its own answer.
      if (answer == HTTRANSPARENT || answer == HTNOWHERE) continue;
      next = h;
      hit = answer;
      if (disabled) return h;
      break;
    }
    if (next == nullptr) return found;
    found = next;
    // Children are searched only below a client hit; a point on the caption or a scroll bar
    // belongs to the window itself.
    if (hit != HTCLIENT) return found;
    std::lock_guard lock(s.mutex);
    Window* w = findWindowRecord(s, found);
    if (w == nullptr) return nullptr;
    candidates = w->children;
  }
}

}  // namespace

namespace shim::user {
HWND hitTestScreen(POINT screen, LRESULT& hit) { return hitWindow(screen, hit); }
}  // namespace shim::user

HWND WindowFromPoint(POINT point) {
  LRESULT hit;
  return hitWindow(point, hit);
}

// ---- Position, size, Z order, showing --------------------------------------------

namespace {

void applyZOrder(State& s, Window& w, HWND insertAfter) {
  auto& siblings = siblingsOf(s, w);
  // The window leaves the list first, so the positions below are counted without it. Moving A
  // behind C in [A, B, C] searches [B, C], finds C at 1 and inserts at 2, giving [B, C, A].
  siblings.erase(std::remove(siblings.begin(), siblings.end(), w.handle), siblings.end());
  const bool topLevel = w.parent == nullptr;
  std::size_t at = 0;
  if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST || insertAfter == HWND_TOP) {
    if (topLevel && insertAfter == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
    if (topLevel && insertAfter == HWND_NOTOPMOST) w.exStyle &= ~WS_EX_TOPMOST;
    // Computed after the style bit has changed, so the window lands in its new band. HWND_TOP
    // leaves the bit alone and raises the window within its current band; children have no bands
    // and go to index 0.
    at = topLevel && (w.exStyle & WS_EX_TOPMOST) == 0 ? normalBandStart(s) : 0;
  } else if (insertAfter == HWND_BOTTOM) {
    // The bottom lies in the normal band, so a topmost window gives up its topmost bit when sent
    // there.
    if (topLevel) w.exStyle &= ~WS_EX_TOPMOST;
    at = siblings.size();
  } else {
    const auto found = std::find(siblings.begin(), siblings.end(), insertAfter);
    // A window that is not among the siblings is treated like a request for the top.
    at = found == siblings.end() ? 0 : static_cast<std::size_t>(found - siblings.begin()) + 1;
    if (topLevel) {
      // A window keeps to its band whatever neighbour is named. In [T1, T2, N1] the band starts at
      // 2: a normal window placed after T1 moves from 1 to 2, and a topmost one placed after N1
      // moves from 3 back to 2.
      const std::size_t band = normalBandStart(s);
      if ((w.exStyle & WS_EX_TOPMOST) == 0)
        at = std::max(at, band);
      else
        at = std::min(at, band);
    }
  }
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(at, siblings.size())),
                  w.handle);
  if (topLevel) normalizeTopLevelOrder(s);
}

}  // namespace

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  State& s = state();
  // The request is kept in a structure that the procedure may edit during WM_WINDOWPOSCHANGING.
  // After that message only pos counts, not the original arguments.
  WINDOWPOS pos{window, insertAfter, x, y, width, height, flags};
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop) return FALSE;
    // With SWP_NOMOVE or SWP_NOSIZE the arguments mean nothing, so the current values are filled
    // in for the procedure to see.
    if ((flags & SWP_NOMOVE) != 0) {
      pos.x = w->rect.left;
      pos.y = w->rect.top;
    }
    if ((flags & SWP_NOSIZE) != 0) {
      pos.cx = w->rect.right - w->rect.left;
      pos.cy = w->rect.bottom - w->rect.top;
    }
  }
  sendMessage(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  bool activateIt = false;
  {
    std::lock_guard lock(s.mutex);
    // The window may have been destroyed while handling WM_WINDOWPOSCHANGING.
    Window* w = findWindow(s, window);
    if (w == nullptr) return FALSE;
    // The old screen area and visibility are taken before anything changes, as they decide later
    // what was uncovered.
    const RECT oldScreen = windowRectOnScreen(s, *w);
    const bool wasShown = isShownOnScreen(s, *w);
    const RECT oldRect = w->rect;
    const LONG left = (pos.flags & SWP_NOMOVE) != 0 ? w->rect.left : clampCoordinate(pos.x);
    const LONG top = (pos.flags & SWP_NOMOVE) != 0 ? w->rect.top : clampCoordinate(pos.y);
    const std::int64_t cx =
        (pos.flags & SWP_NOSIZE) != 0 ? w->rect.right - w->rect.left : std::max(pos.cx, 0);
    const std::int64_t cy =
        (pos.flags & SWP_NOSIZE) != 0 ? w->rect.bottom - w->rect.top : std::max(pos.cy, 0);
    w->rect = RECT{left, top, clampCoordinate(left + cx), clampCoordinate(top + cy)};
    const bool moved = w->rect.left != oldRect.left || w->rect.top != oldRect.top;
    const bool sized = (w->rect.right - w->rect.left) != (oldRect.right - oldRect.left) ||
                       (w->rect.bottom - w->rect.top) != (oldRect.bottom - oldRect.top);
    // The flags are adjusted to what really happened, so that DefWindowProcW sends no WM_SIZE or
    // WM_MOVE for a rectangle that stayed the same.
    if (!moved) pos.flags |= SWP_NOMOVE;
    if (!sized) pos.flags |= SWP_NOSIZE;
    if ((pos.flags & SWP_NOZORDER) == 0) applyZOrder(s, *w, pos.hwndInsertAfter);
    if ((pos.flags & SWP_SHOWWINDOW) != 0) w->style |= WS_VISIBLE;
    if ((pos.flags & SWP_HIDEWINDOW) != 0) w->style &= ~WS_VISIBLE;
    const bool isShown = isShownOnScreen(s, *w);
    const bool changed = moved || sized || (pos.flags & SWP_NOZORDER) == 0 ||
                         (pos.flags & SWP_FRAMECHANGED) != 0 || wasShown != isShown;
    if (changed && (pos.flags & SWP_NOREDRAW) == 0) {
      // The old area needs repainting only if the window was visible there and has since moved,
      // changed size or disappeared.
      if (wasShown && (moved || sized || !isShown)) {
        invalidateUncovered(s, oldScreen, window, w->parent);
      }
      if (isShown) {
        w->nonClientPaint = true;
        invalidateClient(s, *w, nullptr, true, ChildrenRule::All);
      }
    }
    if (changed) raiseGeometry();
    // Only a shown top-level window can be activated, and this happens without SWP_NOACTIVATE even
    // if it was visible before. The decision is made under the lock, the activation itself after
    // it.
    activateIt = isShown && w->parent == nullptr && (pos.flags & SWP_NOACTIVATE) == 0 &&
                 (pos.flags & SWP_HIDEWINDOW) == 0 && !neverActivated(*w);
    bump(s);
  }
  if (activateIt) activate(window, WA_ACTIVE);
  sendMessage(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER makes the null insertAfter meaningless; without it, null would read as HWND_TOP
  // and raise the window.
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND window, int command) {
  State& s = state();
  bool wasVisible;
  bool activatable;
  bool wasMinimized;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop) return FALSE;
    // The earlier visibility is noted before anything changes, because it is the return value, not
    // a sign of success.
    wasVisible = (w->style & WS_VISIBLE) != 0;
    activatable = w->parent == nullptr && !neverActivated(*w);
    wasMinimized = w->minimized;
  }
  switch (command) {
    case SW_HIDE: {
      if (!wasVisible) return FALSE;
      bool wasActive;
      {
        std::lock_guard lock(s.mutex);
        // Noted before hiding, so that the activation is passed on only if this window held it.
        wasActive = s.active == window;
      }
      SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      if (wasActive) activateNext(window);
      return TRUE;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
      bool wasActive;
      {
        std::lock_guard lock(s.mutex);
        Window* w = findWindow(s, window);
        if (w == nullptr) return FALSE;
        if (!w->minimized && (w->style & WS_VISIBLE) != 0) {
          invalidateUncovered(s, windowRectOnScreen(s, *w), window, w->parent);
        }
        // The rectangle is left as it was, so restoring needs no saved position. The visible bit
        // is set as well, since a minimized window counts as shown to IsWindowVisible.
        w->minimized = true;
        w->style |= WS_VISIBLE;
        wasActive = s.active == window;
        raiseGeometry();
        bump(s);
      }
      if (wasActive) activateNext(window);
      sendMessage(window, WM_SIZE, SIZE_MINIMIZED, 0);
      return wasVisible ? TRUE : FALSE;
    }
    default:
      break;
  }
  const bool activates = activatable && (command == SW_SHOWNORMAL || command == SW_SHOW ||
                                         command == SW_RESTORE || command == SW_SHOWMAXIMIZED);
  // The mark is cleared before SetWindowPos runs, so that the window is repositioned and repainted
  // as a normal one.
  if (wasMinimized) {
    std::lock_guard lock(s.mutex);
    if (Window* w = findWindow(s, window)) w->minimized = false;
  }
  // A window that is already visible and not minimized skips this step but can still be activated
  // below. SWP_FRAMECHANGED is added after a restore because the rectangle is unchanged and
  // WM_SIZE would otherwise not be sent.
  if (!wasVisible || wasMinimized) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (wasMinimized ? SWP_FRAMECHANGED : 0));
  }
  if (activates) activate(window, WA_ACTIVE);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return FALSE;
  const Window* current = w;
  // Each ancestor must have WS_VISIBLE as well, so a visible button in a hidden dialog answers
  // FALSE. The walk ends with TRUE at a window without a parent; a parent that has no record gives
  // FALSE.
  while (current != nullptr) {
    if ((current->style & WS_VISIBLE) == 0) return FALSE;
    if (current->parent == nullptr) return TRUE;
    current = findWindowRecord(s, current->parent);
  }
  return FALSE;
}

BOOL IsIconic(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  return w != nullptr && w->minimized ? TRUE : FALSE;
}
