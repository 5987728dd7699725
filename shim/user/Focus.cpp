// Enabling, focus, capture and activation.
#include <algorithm>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Threads.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace shim::user {

// Keeps the single active window and capture shared by the threads, plus one focus window per
// thread queue, and tells windows of each change. The calls follow one pattern: state is checked
// and changed under s.mutex, the lock is dropped, then messages go out, since a window procedure
// may call back in here. Handles are therefore tested again after a message. SetFocus activates
// the top-level window first, and activateNext picks a successor for a window that is leaving;
// both go through activate, which also reorders the desktop's children.
void activate(HWND window, WORD how) {
  State& s = state();
  HWND old;
  bool oldMinimized = false;
  bool newMinimized = false;
  {
    std::lock_guard lock(s.mutex);
    if (window != nullptr) {
      Window* w = findWindow(s, window);
      if (w == nullptr || w->life != Life::Alive) return;
      window = topLevelOf(s, *w).handle;
      newMinimized = topLevelOf(s, *w).minimized;
    }
    old = s.active;
    // A window that is already active gets no message and keeps its place in the order.
    if (old == window) return;
    if (Window* o = old == nullptr ? nullptr : findWindowRecord(s, old))
      oldMinimized = o->minimized;
    s.active = window;
    if (window != nullptr) {
      Window* w = findWindowRecord(s, window);
      auto& order = s.desktop.children;
      order.erase(std::remove(order.begin(), order.end(), window), order.end());
      // Topmost windows stay in front: with T1, T2 topmost and the order T1, T2, A, B, activating
      // B removes it, counts at = 2 and gives T1, T2, B, A. A topmost window goes in at 0.
      std::size_t at = 0;
      if ((w->exStyle & WS_EX_TOPMOST) == 0) {
        while (at < order.size()) {
          Window* x = findWindowRecord(s, order[at]);
          if (x == nullptr || (x->exStyle & WS_EX_TOPMOST) == 0) break;
          ++at;
        }
      }
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), window);
      normalizeTopLevelOrder(s);
      raiseGeometry();
    }
    bump(s);
  }
  // The old window hears first, when s.active already names the new one. Its handler may destroy
  // either window, hence IsWindow before each notice.
  if (old != nullptr && IsWindow(old)) {
    notifyActivation(old, MAKEWPARAM(WA_INACTIVE, oldMinimized ? 1 : 0),
                     reinterpret_cast<LPARAM>(window));
  }
  if (window != nullptr && IsWindow(window)) {
    notifyActivation(window, MAKEWPARAM(how, newMinimized ? 1 : 0), reinterpret_cast<LPARAM>(old));
  }
}

void activateNext(HWND leaving) {
  State& s = state();
  HWND next = nullptr;
  {
    std::lock_guard lock(s.mutex);
    if (s.active != nullptr && s.active != leaving) return;  // someone else took it already
    auto usable = [&](HWND h) {
      Window* w = findWindowRecord(s, h);
      return w != nullptr && h != leaving && w->life == Life::Alive && !neverActivated(*w) &&
             (w->style & WS_VISIBLE) != 0 && !w->minimized && (w->style & WS_DISABLED) == 0;
    };
    Window* l = findWindowRecord(s, leaving);
    // The owner comes first, so closing an owned window returns to the one it belongs to.
    // Otherwise the frontmost usable window is taken.
    if (l != nullptr && l->owner != nullptr && usable(l->owner)) {
      next = l->owner;
    } else {
      for (HWND h : s.desktop.children) {
        Window* w = findWindowRecord(s, h);
        // usable(h) must stay on the left: it is false for a missing record, which protects
        // w->owner. Windows owned by the leaving one are passed over.
        if (usable(h) && w->owner != leaving) {
          next = h;
          break;
        }
      }
    }
  }
  // With no candidate, next is null and activate leaves no window active.
  activate(next, WA_ACTIVE);
}

}  // namespace shim::user

BOOL EnableWindow(HWND window, BOOL enable) {
  State& s = state();
  bool wasDisabled;
  bool clearFocus = false;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // No change, no messages: disabling a disabled window returns TRUE, enabling an enabled one
    // FALSE. The result tells the state before the call.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  }
  if (!enable) {
    // Sent while the window is still enabled and without the lock. The handler may destroy the
    // window, so it is looked up afresh below.
    sendMessage(window, WM_CANCELMODE, 0, 0);
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return FALSE;
    w->style |= WS_DISABLED;
    if (s.capture == window || isDescendant(s, s.capture, window)) s.capture = nullptr;
    if (auto queue = queueOf(s, w->thread)) {
      clearFocus = queue->focus == window || isDescendant(s, queue->focus, window);
    }
  } else {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return FALSE;
    w->style &= ~WS_DISABLED;
  }
  // SetFocus(nullptr) clears the focus of the calling thread's queue, so it is used only when that
  // thread owns the window.
  if (clearFocus && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    SetFocus(nullptr);
  }
  sendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = findWindow(s, window);
  // Reads the window's own style bit only; a disabled parent does not count here.
  return w != nullptr && (w->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

HWND SetFocus(HWND window) {
  State& s = state();
  HWND topLevel = nullptr;
  {
    std::lock_guard lock(s.mutex);
    auto queue = currentQueue(s);
    if (window != nullptr) {
      Window* w = findWindow(s, window);
      if (w == nullptr || w == &s.desktop || w->life != Life::Alive) return nullptr;
      // Focus belongs to a thread's queue, so a window of another thread is refused. Null means
      // refusal as well as no earlier focus.
      if (w->thread != queue->thread) return nullptr;
      if (!isEnabledForInput(s, *w)) return nullptr;
      if (queue->focus == window) return window;
      topLevel = topLevelOf(s, *w).handle;
      // A null topLevel from here on means that no activation is needed.
      if (s.active == topLevel) topLevel = nullptr;
    }
  }
  if (topLevel != nullptr) activate(topLevel, WA_ACTIVE);
  HWND old;
  {
    std::lock_guard lock(s.mutex);
    // Activation ran window procedures, which may have moved the focus or destroyed the window, so
    // both are read again rather than kept from the first block.
    auto queue = currentQueue(s);
    old = queue->focus;
    if (old == window) return old;
    if (window != nullptr && findWindow(s, window) == nullptr) return nullptr;
    queue->focus = window;
  }
  if (old != nullptr && IsWindow(old)) {
    sendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  }
  // If the WM_KILLFOCUS handler moved the focus elsewhere, this window no longer has it and must
  // not be told that it does.
  if (window != nullptr && GetFocus() == window) {
    sendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return currentQueue(s)->focus;
}

HWND SetCapture(HWND window) {
  State& s = state();
  HWND old;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop) return nullptr;
    old = s.capture;
    s.capture = window;
  }
  // Capturing again with the same window sends nothing.
  if (old != nullptr && old != window && IsWindow(old)) {
    sendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  }
  return old;
}

BOOL ReleaseCapture() {
  State& s = state();
  HWND old;
  {
    std::lock_guard lock(s.mutex);
    old = s.capture;
    s.capture = nullptr;
  }
  if (old != nullptr && IsWindow(old)) sendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = s.capture == nullptr ? nullptr : findWindowRecord(s, s.capture);
  // The capture is one value for all threads, but a thread sees it only when its own window holds
  // it.
  return w != nullptr && w->thread == GetCurrentThreadId() ? s.capture : nullptr;
}

BOOL SetForegroundWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  activate(window, WA_ACTIVE);
  // TRUE means the window existed at the check, even if activate changed nothing.
  return TRUE;
}

HWND GetForegroundWindow() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.active;
}

HWND SetActiveWindow(HWND window) {
  State& s = state();
  HWND old;
  {
    std::lock_guard lock(s.mutex);
    Window* w = window == nullptr ? nullptr : findWindow(s, window);
    // Null is allowed and deactivates; a window of another thread is refused.
    if (window != nullptr && (w == nullptr || w->thread != GetCurrentThreadId())) return nullptr;
    old = s.active;
  }
  activate(window, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* w = s.active == nullptr ? nullptr : findWindowRecord(s, s.active);
  // Unlike GetForegroundWindow, answers null when the active window belongs to another thread.
  return w != nullptr && w->thread == GetCurrentThreadId() ? s.active : nullptr;
}

UINT GetDoubleClickTime() { return kDoubleClickMilliseconds; }
