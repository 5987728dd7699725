/*
 * Holds the state that all user interface threads share and the rules that keep it consistent:
 * handle lookup, coordinates, update regions, stacking order, sends between threads, and the
 * removal of windows and threads. Functions that take a State expect its mutex to be held; those
 * that run window procedures or hooks lock for themselves and release the mutex before the call.
 * Changes that a waiting thread must notice end in bump. A removed window is marked Gone at once,
 * but its record stays until its last running procedure has returned.
 */
#include "shim/user/WindowTable.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "shim/gdi/Screen.h"
#include "shim/kernel/CaseTable.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Threads.h"

namespace shim::user {

namespace {

// Ends the thread's window state when the thread ends.
struct ThreadExit {
  explicit ThreadExit(DWORD id) : thread(id) {}
  // A copy would run endThread a second time for the same thread.
  ThreadExit(const ThreadExit&) = delete;
  ThreadExit& operator=(const ThreadExit&) = delete;
  ~ThreadExit() { endThread(thread); }
  DWORD thread;
};

bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (caseFold(a[i]) != caseFold(b[i])) return false;
  }
  return true;
}

}  // namespace

State& state() {
  // Built once and not deleted, so the detached watchdog and threads that end during program exit
  // still find it.
  static State* s = [] {
    auto* created = new State();
    // The desktop is a member of the state rather than an entry in `windows`, so lookups test for
    // its handle first. Other windows are numbered from 0x10008.
    created->desktop.handle = reinterpret_cast<HWND>(std::uintptr_t{0x10004});
    created->desktop.style = WS_VISIBLE | WS_CLIPCHILDREN;
    created->nextHandle = 0x10008;
    gdi::setSysColorChangeHook([] { ui::systemColoursChanged(); });
    return created;
  }();
  return *s;
}

// Wakes all waiters, since they share one condition variable but wait for different things; each
// has to check its own condition again.
void bump(State& s) {
  ++s.generation;
  s.changed.notify_all();
}

void raiseGeometry() { gdi::raiseGeometryCounter(); }

// Also finds records marked Gone and sets no error, so callers that care must look at `life`. The
// pointer is good only while the lock is held, because a record can be erased once it is released.
Window* findWindowRecord(State& s, HWND handle) {
  if (handle == s.desktop.handle) return &s.desktop;
  const auto found = s.windows.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == s.windows.end() ? nullptr : found->second.get();
}

// The strict lookup for handles from callers: a Gone window counts as invalid.
Window* findWindow(State& s, HWND handle) {
  Window* w = findWindowRecord(s, handle);
  if (w == nullptr || w->life == Life::Gone) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w;
}

// Falls back to the desktop's list for a top-level window and also when the parent's record no
// longer exists.
std::vector<HWND>& siblingsOf(State& s, const Window& w) {
  if (w.parent != nullptr) {
    if (Window* p = findWindowRecord(s, w.parent)) return p->children;
  }
  return s.desktop.children;
}

Window* parentOf(State& s, const Window& w) {
  return w.parent == nullptr ? nullptr : findWindowRecord(s, w.parent);
}

// A window is not its own descendant. Top-level windows have a null parent, so they do not count
// as descendants of the desktop either.
bool isDescendant(State& s, HWND window, HWND ancestor) {
  Window* w = findWindowRecord(s, window);
  while (w != nullptr && w->parent != nullptr) {
    if (w->parent == ancestor) return true;
    w = findWindowRecord(s, w->parent);
  }
  return false;
}

// If a parent's record is missing, the last window found on the way up is returned.
Window& topLevelOf(State& s, Window& w) {
  Window* current = &w;
  while (current->parent != nullptr) {
    Window* p = findWindowRecord(s, current->parent);
    if (p == nullptr) break;
    current = p;
  }
  return *current;
}

// The shared pointer lets a sender go on using the receiver's queue after endThread has taken it
// out of the table.
std::shared_ptr<ThreadQueue> queueOf(State& s, DWORD thread) {
  const auto found = s.queues.find(thread);
  return found == s.queues.end() ? nullptr : found->second;
}

std::shared_ptr<ThreadQueue> currentQueue(State& s) {
  const DWORD thread = GetCurrentThreadId();
  auto& slot = s.queues[thread];
  if (slot == nullptr) {
    slot = std::make_shared<ThreadQueue>();
    slot->thread = thread;
    // The guard's destructor calls endThread when the thread ends. The test matters: emplacing
    // over an existing guard would destroy it and end the thread's window state at once.
    thread_local std::optional<ThreadExit> exitGuard;
    if (!exitGuard) exitGuard.emplace(thread);
  }
  return slot;
}

std::shared_ptr<WindowClass> findClass(State& s, LPCWSTR nameOrAtom) {
  // Values up to 0xFFFF are compared as atoms; anything above is read as a pointer to a text and
  // compared without regard to case.
  const auto value = reinterpret_cast<std::uintptr_t>(nameOrAtom);
  if (value == 0) return nullptr;
  for (const auto& c : s.classes) {
    if (value <= 0xFFFF ? c->atom == value : sameName(c->name, nameOrAtom)) return c;
  }
  return nullptr;
}

// Children come before their parent: A with children B and C gives B, C, A. Finalizing in this
// order leaves each parent's record in place while its children take themselves off its list.
void collectPostOrder(State& s, Window& w, std::vector<HWND>& out) {
  for (HWND child : w.children) {
    if (Window* c = findWindowRecord(s, child)) collectPostOrder(s, *c, out);
  }
  out.push_back(w.handle);
}

void addToRegion(gdi::Region& region, const RECT& r) {
  // When the exact union is refused, the region becomes the box around both areas. That may
  // repaint too much but does not lose any part.
  if (!region.unite(gdi::Region(r))) region = gdi::Region(gdi::unionRects(region.box(), r));
}

// Limits a coordinate to the signed 16-bit range, so 40000 becomes 32767.
LONG clampCoordinate(std::int64_t value) {
  return static_cast<LONG>(std::clamp<std::int64_t>(value, -32768, 32767));
}

// WS_CAPTION contains the WS_DLGFRAME bit, so a captioned window takes the dialog border, not the
// thin one. The edge styles add to that border, and the caption and scroll bars then add to single
// sides.
RECT frameInsets(const Window& w) {
  LONG border = 0;
  if ((w.style & WS_DLGFRAME) != 0) {
    border = GetSystemMetrics(SM_CXDLGFRAME);
  } else if ((w.style & WS_BORDER) != 0) {
    border = GetSystemMetrics(SM_CXBORDER);
  }
  if ((w.exStyle & WS_EX_CLIENTEDGE) != 0) border += GetSystemMetrics(SM_CXEDGE);
  if ((w.exStyle & WS_EX_STATICEDGE) != 0) border += GetSystemMetrics(SM_CXBORDER);
  RECT insets{border, border, border, border};
  if ((w.style & WS_CAPTION) == WS_CAPTION) insets.top += GetSystemMetrics(SM_CYCAPTION);
  if ((w.style & WS_VSCROLL) != 0) insets.right += GetSystemMetrics(SM_CXVSCROLL);
  if ((w.style & WS_HSCROLL) != 0) insets.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return insets;
}

// Relative to the window's own top left corner. The size does not go below zero: width 10 with a
// border of 3 and a scroll bar of 13 gives left 3 and right 10 - 16 = -6, which is raised to 3.
RECT clientInWindow(const Window& w) {
  const LONG width = w.rect.right - w.rect.left;
  const LONG height = w.rect.bottom - w.rect.top;
  const RECT insets = frameInsets(w);
  RECT client{insets.left, insets.top, width - insets.right, height - insets.bottom};
  client.right = std::max(client.right, client.left);
  client.bottom = std::max(client.bottom, client.top);
  return client;
}

POINT clientOriginOnScreen(State& s, const Window& w) {
  const POINT origin = windowOriginOnScreen(s, w);
  const RECT client = clientInWindow(w);
  return POINT{origin.x + client.left, origin.y + client.top};
}

// Calls clientOriginOnScreen for the parent, which calls back here, up to the top-level window,
// whose rect is already in screen coordinates. With a top-level window at (100,50), insets of 3
// and 20 and a child at (10,5), the child starts at (113,75).
POINT windowOriginOnScreen(State& s, const Window& w) {
  if (&w == &s.desktop) return POINT{0, 0};
  POINT base{0, 0};
  if (Window* p = parentOf(s, w)) base = clientOriginOnScreen(s, *p);
  return POINT{base.x + w.rect.left, base.y + w.rect.top};
}

RECT windowRectOnScreen(State& s, const Window& w) {
  if (&w == &s.desktop) {
    const ScreenSize screen = currentScreenSize();
    return RECT{0, 0, screen.width, screen.height};
  }
  const POINT origin = windowOriginOnScreen(s, w);
  return RECT{origin.x, origin.y, origin.x + (w.rect.right - w.rect.left),
              origin.y + (w.rect.bottom - w.rect.top)};
}

RECT clientRectOnScreen(State& s, const Window& w) {
  if (&w == &s.desktop) return windowRectOnScreen(s, w);
  const POINT origin = windowOriginOnScreen(s, w);
  return rectOffset(clientInWindow(w), origin.x, origin.y);
}

// One hidden or minimized window on the way up hides all below it. A missing parent also counts as
// not shown, whereas isEnabledForInput answers true in that case.
bool isShownOnScreen(State& s, const Window& w) {
  const Window* current = &w;
  while (current != nullptr) {
    if ((current->style & WS_VISIBLE) == 0 || current->minimized) return false;
    if (current->parent == nullptr) return true;
    current = findWindowRecord(s, current->parent);
  }
  return false;
}

bool isEnabledForInput(State& s, const Window& w) {
  const Window* current = &w;
  while (current != nullptr) {
    if ((current->style & WS_DISABLED) != 0) return false;
    if (current->parent == nullptr) return true;
    current = findWindowRecord(s, current->parent);
  }
  return true;
}

namespace {

// Under the default rule WS_CLIPCHILDREN stops the descent; a rule that is neither All nor Default
// does not reach children at all.
bool reachesChildren(const Window& w, ChildrenRule rule) {
  return rule == ChildrenRule::All ||
         (rule == ChildrenRule::Default && (w.style & WS_CLIPCHILDREN) == 0);
}

// The rectangle of a child's client area in its parent's client coordinates.
RECT childClientInParent(const Window& child) {
  return rectOffset(clientInWindow(child), child.rect.left, child.rect.top);
}

}  // namespace

void invalidateClient(State& s, Window& w, const RECT* clientRect, bool erase, ChildrenRule rule) {
  if (w.life == Life::Gone) return;
  // Moved so that its corner is (0,0), because update regions are kept in client coordinates.
  const RECT client =
      rectOffset(clientInWindow(w), -clientInWindow(w).left, -clientInWindow(w).top);
  const RECT area = clientRect == nullptr ? client : gdi::intersectRects(*clientRect, client);
  if (gdi::isEmptyRect(area)) return;
  addToRegion(w.update, area);
  // Only ever set here: a later call without `erase` must not cancel an erase that is still
  // pending.
  if (erase) w.erase = true;
  if (reachesChildren(w, rule)) {
    for (HWND handle : w.children) {
      Window* child = findWindowRecord(s, handle);
      if (child == nullptr || (child->style & WS_VISIBLE) == 0) continue;
      const RECT inChildWindow = gdi::intersectRects(
          area, RECT{child->rect.left, child->rect.top, child->rect.right, child->rect.bottom});
      if (gdi::isEmptyRect(inChildWindow)) continue;
      // The frame is marked as soon as the window rectangle is touched, even if the client area
      // turns out not to be.
      child->nonClientPaint = true;
      const RECT childClient = childClientInParent(*child);
      // The area in the child's own client coordinates. With the child's client at (10,20),
      // {0,0,50,50} becomes {-10,-20,40,30}, and the recursive call clips it to the client.
      const RECT inChild = rectOffset(area, -childClient.left, -childClient.top);
      invalidateClient(s, *child, &inChild, erase, rule);
    }
  }
  bump(s);
}

void validateClient(State& s, Window& w, const RECT* clientRect, ChildrenRule rule) {
  // Null means the whole client area and also drops a pending internal paint, which a rectangle
  // leaves alone.
  if (clientRect == nullptr) {
    w.update = gdi::Region();
    w.internalPaint = false;
  } else {
    w.update.subtract(gdi::Region(*clientRect));
  }
  // A pending erase lasts as long as some part still waits for painting.
  if (w.update.empty()) w.erase = false;
  if (reachesChildren(w, rule)) {
    for (HWND handle : w.children) {
      Window* child = findWindowRecord(s, handle);
      if (child == nullptr) continue;
      if (clientRect == nullptr) {
        validateClient(s, *child, nullptr, rule);
      } else {
        const RECT childClient = childClientInParent(*child);
        const RECT inChild = rectOffset(*clientRect, -childClient.left, -childClient.top);
        validateClient(s, *child, &inChild, rule);
      }
    }
  }
}

// `screenRect` is in screen coordinates and `except` is the window that uncovers it, which is left
// out. With a parent only that parent and its children are looked at; with null all top-level
// windows are, and the desktop as well.
void invalidateUncovered(State& s, const RECT& screenRect, HWND except, HWND parent) {
  if (gdi::isEmptyRect(screenRect)) return;
  auto invalidateOn = [&](Window& w) {
    if (w.handle == except || w.life == Life::Gone || !isShownOnScreen(s, w)) return;
    const RECT windowRect = windowRectOnScreen(s, w);
    if (gdi::isEmptyRect(gdi::intersectRects(windowRect, screenRect))) return;
    w.nonClientPaint = true;
    const POINT origin = clientOriginOnScreen(s, w);
    const RECT inClient = rectOffset(screenRect, -origin.x, -origin.y);
    invalidateClient(s, w, &inClient, true, ChildrenRule::Default);
  };
  if (parent != nullptr) {
    Window* p = findWindowRecord(s, parent);
    if (p == nullptr) return;
    invalidateOn(*p);
    for (HWND sibling : p->children) {
      if (Window* w = findWindowRecord(s, sibling)) invalidateOn(*w);
    }
    return;
  }
  for (HWND top : s.desktop.children) {
    if (Window* w = findWindowRecord(s, top)) invalidateOn(*w);
  }
  // What no top-level window covers shows the desktop again
  // (paintUncoveredDesktop).
  addToRegion(s.desktop.update, screenRect);
}

void normalizeTopLevelOrder(State& s) {
  auto& order = s.desktop.children;
  auto isTopmost = [&](HWND h) {
    Window* w = findWindowRecord(s, h);
    return w != nullptr && (w->exStyle & WS_EX_TOPMOST) != 0;
  };
  // Index 0 is the top of the stack. The stable partition puts topmost windows first and keeps the
  // order inside both groups.
  std::stable_partition(order.begin(), order.end(), isTopmost);
  // Owned windows stay above their owners (a bounded number of passes).
  for (std::size_t pass = 0; pass < order.size(); ++pass) {
    bool moved = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      Window* w = findWindowRecord(s, order[i]);
      if (w == nullptr || w->owner == nullptr) continue;
      const auto ownerAt = std::find(order.begin(), order.end(), w->owner);
      if (ownerAt == order.end()) continue;
      const auto ownerIndex = static_cast<std::size_t>(ownerAt - order.begin());
      // Moves the owned window to its owner's place, which pushes the owner down: [O, X, W] with W
      // owned by O becomes [W, O, X]. Pairs from different groups are left alone, or the partition
      // above would be undone. A move can upset another pair, hence the repeated passes, and their
      // limit also ends a ring of owners.
      if (i > ownerIndex && isTopmost(order[i]) == isTopmost(w->owner)) {
        const HWND handle = order[i];
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(ownerIndex), handle);
        moved = true;
      }
    }
    if (!moved) break;
  }
}

LRESULT callProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  std::shared_ptr<const WindowProcedureGuard> guard;
  {
    std::lock_guard lock(s.mutex);
    // While this count is above zero, finalizeWindow keeps the window's record even if the
    // procedure destroys its own window.
    if (Window* w = findWindowRecord(s, window)) ++w->callDepth;
    // The copied pointer keeps the guard alive for the whole call, even if it is replaced
    // meanwhile.
    guard = s.guard;
  }
  // A destructor does the counting down, so it also happens when the procedure throws. The
  // outermost call to return erases a record that was marked Gone in the meantime.
  struct Leave {
    State& s;
    HWND window;
    ~Leave() {
      std::lock_guard lock(s.mutex);
      Window* w = findWindowRecord(s, window);
      if (w == nullptr || w == &s.desktop) return;
      if (--w->callDepth == 0 && w->life == Life::Gone) {
        s.windows.erase(reinterpret_cast<std::uintptr_t>(window));
      }
    }
  } leave{s, window};
  if (procedure == nullptr) return 0;
  if (guard != nullptr && *guard) return (*guard)(procedure, window, message, wParam, lParam);
  return procedure(window, message, wParam, lParam);
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before the lock is taken, so the menu code runs without it.
  if (message == WM_CANCELMODE) menuCancelModeSent(window);
  State& s = state();
  std::unique_lock lock(s.mutex);
  Window* w = findWindow(s, window);
  if (w == nullptr) return 0;
  if (w == &s.desktop) return 0;
  const DWORD me = GetCurrentThreadId();
  if (w->thread == me) {
    // Read while the lock is held, as `w` must not be used after the unlock.
    const WNDPROC procedure = w->procedure;
    lock.unlock();
    return callProcedure(procedure, window, message, wParam, lParam);
  }
  auto receiver = queueOf(s, w->thread);
  if (receiver == nullptr) return 0;
  // Sender and receiver share the message, so either may let go of it first.
  auto sent = std::make_shared<SentMessage>(SentMessage{window, message, wParam, lParam});
  receiver->incoming.push_back(sent);
  auto mine = currentQueue(s);
  bump(s);
  // Only the outermost wait sets and clears the start time. A send made while serving another one
  // keeps the earlier start, so the watchdog measures the whole wait.
  const bool outerWait = !mine->waitingSinceRealMs.has_value();
  if (outerWait) mine->waitingSinceRealMs = realMilliseconds();
  startWatchdogIfNeeded(s);
  while (!sent->done) {
    if (s.watchdogTripped) {
      // The message is withdrawn so that the receiver does not run it after its sender has given
      // up; the result is then 0.
      auto& pending = receiver->incoming;
      pending.erase(std::remove(pending.begin(), pending.end(), sent), pending.end());
      break;
    }
    // Serving other threads' sends while waiting keeps two threads that send to each other from
    // blocking for ever. The loop then starts over, as the answer may have come in the meantime.
    if (!mine->incoming.empty()) {
      lock.unlock();
      handleOneIncomingSend();
      lock.lock();
      continue;
    }
    // Waits in slices of 50 ms, so the conditions are checked again even without a wake-up.
    s.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (outerWait) mine->waitingSinceRealMs.reset();
  return sent->done ? sent->result : 0;
}

void notifyActivation(HWND window, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop) return;
    if (w->thread != GetCurrentThreadId()) {
      // For a window of another thread the notice is only queued and nobody waits for its result.
      // The flag lets handleOneIncomingSend drop it if it has become outdated.
      auto receiver = queueOf(s, w->thread);
      if (receiver == nullptr) return;
      auto sent = std::make_shared<SentMessage>(SentMessage{window, WM_ACTIVATE, wParam, lParam});
      sent->activationNotice = true;
      receiver->incoming.push_back(std::move(sent));
      bump(s);
      return;
    }
  }
  sendMessage(window, WM_ACTIVATE, wParam, lParam);
}

// Both extended style bits are needed, and only windows without a parent qualify.
bool neverActivated(const Window& w) {
  constexpr DWORD kTopmostTool = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  return w.parent == nullptr && (w.exStyle & kTopmostTool) == kTopmostTool;
}

// Returns false only when nothing was queued. A message for a vanished window is still completed,
// with result 0, so that its sender stops waiting.
bool handleOneIncomingSend() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  auto mine = currentQueue(s);
  if (mine->incoming.empty()) return false;
  auto sent = mine->incoming.front();
  mine->incoming.pop_front();
  Window* w = findWindow(s, sent->window);
  // An activation notice counts only while the window's top-level window is still the active one;
  // notices of deactivation go through regardless.
  if (w != nullptr && sent->activationNotice && LOWORD(sent->wParam) != WA_INACTIVE &&
      s.active != topLevelOf(s, *w).handle) {
    w = nullptr;  // activated and left again meanwhile
  }
  LRESULT result = 0;
  if (w != nullptr) {
    const WNDPROC procedure = w->procedure;
    lock.unlock();
    result = callProcedure(procedure, sent->window, sent->message, sent->wParam, sent->lParam);
    lock.lock();
  }
  // The result is stored before `done`, both under the lock, and bump then wakes the sender.
  sent->result = result;
  sent->done = true;
  bump(s);
  return true;
}

// Clears what refers to the window and returns its posted messages, so the caller can pass them to
// the discard hook once the lock is released. The record may be erased on the way, so `w` must not
// be used afterwards.
std::vector<MSG> finalizeWindow(State& s, Window& w) {
  std::vector<MSG> dropped;
  const HWND handle = w.handle;
  if (auto queue = queueOf(s, w.thread)) {
    auto& posted = queue->posted;
    for (auto it = posted.begin(); it != posted.end();) {
      if (it->hwnd == handle) {
        dropped.push_back(*it);
        it = posted.erase(it);
      } else {
        ++it;
      }
    }
    auto& input = queue->input;
    const auto before = input.size();
    input.erase(std::remove_if(input.begin(), input.end(),
                               [&](const QueuedInput& q) { return q.message.hwnd == handle; }),
                input.end());
    // The input in flight counts as finished once queued input for this window is dropped;
    // otherwise the flag would stay set with nobody left to handle that input.
    if (input.size() != before && s.inputInFlight && s.inputThread == w.thread) {
      s.inputInFlight = false;
    }
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == handle; }),
                 timers.end());
    if (queue->focus == handle) queue->focus = nullptr;
    // Marking these sends done releases their senders without the procedure having run; the bump
    // below wakes them.
    for (auto& sent : queue->incoming) {
      if (sent->window == handle) sent->done = true;
    }
    auto& incoming = queue->incoming;
    incoming.erase(std::remove_if(incoming.begin(), incoming.end(),
                                  [](const auto& sent) { return sent->done; }),
                   incoming.end());
  }
  auto& siblings = siblingsOf(s, w);
  siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
  // Owned windows are not removed here; they only lose their owner.
  for (auto& [key, other] : s.windows) {
    if (other->owner == handle) other->owner = nullptr;
  }
  if (s.active == handle) s.active = nullptr;
  if (s.capture == handle) s.capture = nullptr;
  if (s.pressTarget == handle) s.pressTarget = nullptr;
  if (s.lastDownWindow == handle) s.lastDownWindow = nullptr;
  if (w.windowClass != nullptr && w.windowClass->windowCount > 0) --w.windowClass->windowCount;
  if (s.liveWindows > 0) --s.liveWindows;
  w.life = Life::Gone;
  raiseGeometry();
  bump(s);
  // Must stay the last use of `w`. If a procedure of the window is still running, callProcedure
  // erases the record when it returns.
  if (w.callDepth == 0) s.windows.erase(reinterpret_cast<std::uintptr_t>(handle));
  return dropped;
}

// No window procedure is called for the window or its descendants; they are only taken out of the
// state.
std::vector<MSG> removeWindowSilently(State& s, HWND handle) {
  std::vector<MSG> dropped;
  Window* w = findWindowRecord(s, handle);
  if (w == nullptr || w == &s.desktop || w->life == Life::Gone) return dropped;
  // The area is invalidated first, while the window's rectangle and its parent can still be looked
  // up.
  if ((w->style & WS_VISIBLE) != 0) {
    invalidateUncovered(s, windowRectOnScreen(s, *w), handle, w->parent);
  }
  // The handles are collected beforehand because finalizeWindow changes the lists of children and
  // can erase records.
  std::vector<HWND> order;
  collectPostOrder(s, *w, order);
  for (HWND h : order) {
    if (Window* x = findWindowRecord(s, h); x != nullptr && x->life != Life::Gone) {
      auto more = finalizeWindow(s, *x);
      dropped.insert(dropped.end(), more.begin(), more.end());
    }
  }
  return dropped;
}

void callDiscardHook(const std::vector<MSG>& dropped) {
  if (dropped.empty()) return;
  // The hook is copied under the lock and called without it, so it may run while other threads use
  // the state.
  std::shared_ptr<const DiscardedMessageHook> hook;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    hook = s.discardHook;
  }
  if (hook == nullptr || !*hook) return;
  for (const MSG& message : dropped) (*hook)(message);
}

void endThread(DWORD thread) {
  State& s = state();
  std::vector<MSG> dropped;
  {
    std::lock_guard lock(s.mutex);
    // Only the roots of the thread's windows are gathered, those with no parent or with one from
    // another thread; their descendants go with them. Gathering comes first because the removal
    // changes the table being walked.
    std::vector<HWND> tops;
    for (auto& [key, w] : s.windows) {
      if (w->thread == thread && w->life != Life::Gone &&
          (w->parent == nullptr || findWindowRecord(s, w->parent)->thread != thread)) {
        tops.push_back(w->handle);
      }
    }
    for (HWND h : tops) {
      auto more = removeWindowSilently(s, h);
      dropped.insert(dropped.end(), more.begin(), more.end());
    }
    if (auto queue = queueOf(s, thread)) {
      // What is left here are posted messages that did not go with one of the removed windows.
      dropped.insert(dropped.end(), queue->posted.begin(), queue->posted.end());
      // Threads waiting for an answer from this one are released; the bump below wakes them.
      for (auto& sent : queue->incoming) sent->done = true;
      s.queues.erase(thread);
    }
    if (s.inputInFlight && s.inputThread == thread) s.inputInFlight = false;
    bump(s);
  }
  callDiscardHook(dropped);
}

// From the steady clock, so changes to the system time do not disturb the waits. Only differences
// between two values have a meaning.
std::uint64_t realMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void paintUncoveredDesktop() {
  // The screen's lock first, as every drawing call takes it before it asks
  // the window core where it may draw.
  auto screenLock = gdi::lockScreen();
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.desktop.update.empty()) return;
  // The region is taken and reset in one locked step, so an area uncovered later is kept for the
  // next call. It is then cut to the screen and reduced by the visible windows, which leaves only
  // bare desktop to fill.
  gdi::Region uncovered = s.desktop.update;
  s.desktop.update = gdi::Region();
  uncovered.intersect(gdi::Region(windowRectOnScreen(s, s.desktop)));
  for (HWND top : s.desktop.children) {
    const Window* w = findWindowRecord(s, top);
    if (w != nullptr && w->life != Life::Gone && (w->style & WS_VISIBLE) != 0 && !w->minimized) {
      uncovered.subtract(gdi::Region(windowRectOnScreen(s, *w)));
    }
  }
  for (const RECT& r : uncovered.rects()) {
    gdi::screen().fill(r, gdi::pixelOf(kDesktopColour));
    gdi::markScreenDrawn(r);
  }
}

void publishScreen() {
  paintUncoveredDesktop();
  gdi::publish();
}

std::string describeTopLevelWindows(State& s) {
  std::string report;
  for (HWND h : s.desktop.children) {
    Window* w = findWindowRecord(s, h);
    if (w == nullptr || w->life == Life::Gone) continue;
    report += "  window " + std::to_string(reinterpret_cast<std::uintptr_t>(h)) + " class \"" +
              toUtf8(w->windowClass->name) + "\" title \"" + toUtf8(w->text) + "\"" +
              ((w->style & WS_VISIBLE) != 0 ? " visible" : " hidden") + " thread " +
              std::to_string(w->thread) + "\n";
  }
  return report;
}

namespace {

void watchdogLoop() {
  State& s = state();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::shared_ptr<const ui::WatchdogFailure> failure;
    std::string report;
    {
      std::lock_guard lock(s.mutex);
      // Without a handler, or once tripped, the loop only sleeps; nothing here resets the flag.
      if (s.watchdogFailure == nullptr || s.watchdogTripped) continue;
      const std::uint64_t now = realMilliseconds();
      for (auto& [thread, queue] : s.queues) {
        if (queue->waitingSinceRealMs &&
            now - *queue->waitingSinceRealMs >= s.watchdogMilliseconds) {
          report = "The user interface of thread " + std::to_string(thread) + " waited " +
                   std::to_string(s.watchdogMilliseconds) +
                   " ms for input nobody gives; open top-level windows:\n" +
                   describeTopLevelWindows(s);
          // The copy keeps the handler alive for the call, which is made after this block has
          // released the lock. One thread over the limit is enough to report.
          failure = s.watchdogFailure;
          break;
        }
      }
    }
    if (failure == nullptr) continue;
    // The handler hears of the hang before the waiting loop is woken to end,
    // so whoever reads its report after the loop sees it.
    if (*failure) (*failure)(report);
    std::lock_guard lock(s.mutex);
    // Makes the loop in sendMessage give up and return 0.
    s.watchdogTripped = true;
    bump(s);
  }
}

}  // namespace

// The caller holds the lock, so testing and setting the flag cannot start two watchdogs. Without a
// failure handler no thread is started, and a later call tries again.
void startWatchdogIfNeeded(State& s) {
  if (s.watchdogRunning || s.watchdogFailure == nullptr) return;
  s.watchdogRunning = true;
  std::thread(watchdogLoop).detach();
}

}  // namespace shim::user
