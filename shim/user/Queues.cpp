// Per-thread message queues: posting, sending, reading, timers and the
// delivery of input events.
#include <algorithm>
#include <chrono>

#include "shim/kernel/Clock.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/Waits.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace shim::user {
// Gives each thread its next message and turns raw input events into window messages on the way.
// Raw events wait in one shared list; whichever thread reads or waits for messages routes the
// first one to the queue of the window's thread, and the next stays back until that thread has
// taken it and come back to read. GetMessageW and PeekMessageW share one read loop: sent messages
// first, then routing, then one message picked under the lock. The shared state is guarded by one
// mutex, which is let go before window procedures, timer procedures and idle hooks run, since
// these may call back into the functions here.
HWND hitTestScreen(POINT screen, LRESULT& hit);
}  // namespace shim::user

namespace {

using shim::failWithError;

// Timer due times, input time stamps and the time-out of MsgWaitForMultipleObjects all come from
// this replaceable clock, so they can be compared with each other. The waits on s.changed run on
// real time instead.
std::uint64_t now() { return shim::currentClock().monotonicMilliseconds(); }

// A filter value, not a window: matchesWindow handles it before it looks at any window tree.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Both bounds zero means no filter. Otherwise the bounds are taken as they are: 0 to 5 takes
// messages 0 through 5, and a minimum above the maximum, such as 5 and 0, takes nothing.
bool inRange(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// A message without a window passes a null filter or -1, but not a window filter. The null test on
// the window keeps isDescendant from being asked about no window.
bool matchesWindow(State& s, HWND filter, HWND window) {
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return window == nullptr;
  return window == filter || (window != nullptr && isDescendant(s, window, filter));
}

// The caller holds the lock. At the quota the queue stays as it is and the last error is set.
bool postTo(State& s, ThreadQueue& queue, const MSG& message) {
  if (queue.posted.size() >= kMaxPostsPerThread) return failWithError<bool>(ERROR_NOT_ENOUGH_QUOTA);
  queue.posted.push_back(message);
  bump(s);
  return true;
}

// Reads s.cursor, so the caller holds the lock. Input messages get their time replaced afterwards
// by that of the raw event.
MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const State& s) {
  return MSG{window, message, wParam, lParam, GetTickCount(), s.cursor};
}

// WM_PAINT is not stored in a queue: it is derived from this state at each read. A window with an
// empty update region still qualifies through internalPaint, and redrawHeld holds back both.
bool needsPaint(State& s, Window& w) {
  return w.life == Life::Alive && !w.redrawHeld && (!w.update.empty() || w.internalPaint) &&
         isShownOnScreen(s, w);
}

// Parents before children. Top-level windows bottom up; child siblings from
// the top of the Z order down, so that a later-made sibling (below the
// others) paints last, over the earlier ones, where they overlap without
// WS_CLIPSIBLINGS (controls in a group box).
Window* findPaintWindow(State& s, std::vector<HWND>& order, DWORD thread, HWND filter) {
  // The order is chosen by the address of the list, so callers must pass s.desktop.children
  // itself; a copy would be walked top down. With three top-level windows the indexes visited are
  // 2, 1, 0.
  const bool topLevel = &order == &s.desktop.children;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Window* w = findWindowRecord(s, order[topLevel ? order.size() - 1 - i : i]);
    if (w == nullptr || w->life == Life::Gone) continue;
    // A window of another thread is passed over but its children are still searched, since a child
    // may belong to this thread.
    if (w->thread == thread && needsPaint(s, *w) && matchesWindow(s, filter, w->handle)) return w;
    // A hidden or minimized window hides its whole subtree, so the search doesn't descend into it.
    if ((w->style & WS_VISIBLE) == 0 || w->minimized) continue;
    if (Window* inner = findPaintWindow(s, w->children, thread, filter)) return inner;
  }
  return nullptr;
}

// Picks the earliest due time; on a tie the timer earlier in the list wins. The result points into
// queue.timers, so it must be used before the lock is released or the list changes.
Timer* findDueTimer(State& s, ThreadQueue& queue, HWND filter) {
  const std::uint64_t t = now();
  Timer* best = nullptr;
  for (Timer& timer : queue.timers) {
    // A timer fires at most once per clock millisecond. Without this, a timer with period 0 that
    // fired at 100 would be due again at 100 and be returned endlessly while the clock stands
    // still.
    if (timer.due > t || (timer.lastFired && *timer.lastFired == t)) continue;
    if (!matchesWindow(s, filter, timer.window)) continue;
    if (best == nullptr || timer.due < best->due) best = &timer;
  }
  return best;
}

// A message with the work that must follow it outside the lock: readMessage activates the window
// and sends WM_SETCURSOR from these fields.
struct Taken {
  MSG message{};
  HWND activate = nullptr;
  std::optional<LRESULT> cursorHit{};
};

// The next message for the filter, in the reading order. Under the lock.
std::optional<Taken> takeMessage(State& s, ThreadQueue& queue, HWND filter, UINT filterMin,
                                 UINT filterMax, bool remove) {
  // Takes the first post that fits the filter, not simply the front one. Those passed over keep
  // their place and order.
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (inRange(it->message, filterMin, filterMax) && matchesWindow(s, filter, it->hwnd)) {
      // The copy has to come before the erase, which invalidates the iterator.
      Taken taken{*it};
      if (remove) queue.posted.erase(it);
      return taken;
    }
  }
  for (auto it = queue.input.begin(); it != queue.input.end(); ++it) {
    if (inRange(it->message.message, filterMin, filterMax) &&
        matchesWindow(s, filter, it->message.hwnd)) {
      Taken taken{it->message, it->activate, it->cursorHit};
      // Cleared in the queue even when the message stays there, so that peeking at a press and
      // then reading it activates the window and sets the cursor once, not twice.
      it->activate = nullptr;
      it->cursorHit.reset();
      if (remove) {
        queue.input.erase(it);
        // Tells routeInput that the event has left the queue. The next event still waits until
        // this thread calls routeInput again.
        s.inputTaken = true;
        const UINT m = taken.message.message;
        // Key state changes when the key message is removed, not when the key event arrives, so
        // GetKeyState agrees with the messages the program has read so far.
        if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP) {
          s.keysDown[taken.message.wParam & 0xFF] = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
        }
      }
      return taken;
    }
  }
  // Looked at after posts and input, so messages that fit the filter are read before the quit. A
  // peek without removal leaves the flag set.
  if (queue.quit) {
    Taken taken{makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, s)};
    if (remove) queue.quit = false;
    return taken;
  }
  // The remove flag plays no part here: the window is found again at each read for as long as
  // needsPaint holds for it.
  if (inRange(WM_PAINT, filterMin, filterMax)) {
    if (Window* w = findPaintWindow(s, s.desktop.children, queue.thread, filter)) {
      return Taken{makeMessage(w->handle, WM_PAINT, 0, 0, s)};
    }
  }
  if (inRange(WM_TIMER, filterMin, filterMax)) {
    if (Timer* timer = findDueTimer(s, queue, filter)) {
      Taken taken{makeMessage(timer->window, WM_TIMER, timer->id,
                              reinterpret_cast<LPARAM>(timer->procedure), s)};
      // The next due time counts from now, not from the old due time, so missed periods are not
      // made up. A timer with period 100 due at 1000 and read at 1250 gives one message and is
      // next due at 1350.
      if (remove) {
        const std::uint64_t t = now();
        timer->lastFired = t;
        timer->due = t + timer->period;
      }
      return taken;
    }
  }
  return std::nullopt;
}

void logLine(State& s, std::string line) { s.callLog.push_back(std::move(line)); }

// Turns the first raw input event into a window message, once the event before
// it has been handled. Called by threads reading their queue.
void routeInput() {
  State& s = state();
  RawEvent event;
  {
    std::lock_guard lock(s.mutex);
    // The event before counts as handled when its receiver has taken it and is back here to read.
    // Another thread calling in the meantime doesn't end it, so the handler finishes before the
    // next event is routed.
    if (s.inputInFlight && s.inputTaken && s.inputThread == GetCurrentThreadId()) {
      s.inputInFlight = false;
    }
    if (s.inputInFlight || s.rawInput.empty()) return;
    event = s.rawInput.front();
    s.rawInput.pop_front();
    // The mutex is released between the steps below, so this flag is what keeps another thread
    // from routing the next event ahead of this one. A nonzero inputRouter tells peeking threads
    // that the event is on no queue yet.
    s.inputInFlight = true;  // held while routing
    s.inputRouter = GetCurrentThreadId();
    s.inputThread = 0;
    s.inputTaken = false;
  }
  HWND target = nullptr;
  MSG message{};
  HWND activateFirst = nullptr;
  std::optional<LRESULT> cursorHit;
  std::string dropped;

  const bool mouse =
      event.kind == RawKind::Press || event.kind == RawKind::Move || event.kind == RawKind::Release;
  HWND capture = nullptr;
  if (mouse) {
    std::lock_guard lock(s.mutex);
    // Set before any message is built, because makeMessage stamps the message with s.cursor.
    s.cursor = event.point;
    Window* c = s.capture == nullptr ? nullptr : findWindow(s, s.capture);
    if (c != nullptr) capture = c->handle;
    if (event.kind == RawKind::Press) s.press = shim::ui::Press{event.point, event.hold};
  }
  LRESULT hit = HTCLIENT;
  // With a capture there is no hit test, and hit keeps HTCLIENT. hitTestScreen is called with the
  // lock released.
  if (mouse) target = capture != nullptr ? capture : hitTestScreen(event.point, hit);
  if (event.kind == RawKind::ContextMenu) {
    std::lock_guard lock(s.mutex);
    // A context menu event carries no target of its own: it goes to the window that took the last
    // press.
    target = s.pressTarget;
  }
  if (event.kind == RawKind::Key || event.kind == RawKind::Char) {
    std::lock_guard lock(s.mutex);
    Window* active = s.active == nullptr ? nullptr : findWindow(s, s.active);
    if (active != nullptr) {
      // Keys go to the focus window of the active window's thread, or to the active window itself
      // when that thread has no focus. With no active window the event is dropped and logged.
      auto queue = queueOf(s, active->thread);
      target = queue != nullptr && queue->focus != nullptr ? queue->focus : active->handle;
    }
  }
  // A popup menu takes every input event while it is tracked.
  HWND menuInput = nullptr;
  {
    std::lock_guard lock(s.mutex);
    if (s.menuInput != nullptr && findWindow(s, s.menuInput) != nullptr) menuInput = s.menuInput;
  }
  if (menuInput != nullptr) {
    target = menuInput;
    // Treating the menu as the capture window gives it client messages wherever the mouse is, and
    // no WM_SETCURSOR.
    if (mouse) capture = menuInput;
  }

  {
    std::lock_guard lock(s.mutex);
    // Looked up afresh, since the window may have been destroyed while the lock was released.
    Window* w = target == nullptr ? nullptr : findWindow(s, target);
    const bool released = event.kind == RawKind::Release;
    if (w == nullptr) {
      dropped = "input dropped: no window";
    } else if (!isEnabledForInput(s, *w)) {
      dropped =
          "input dropped: disabled window of class \"" + shim::toUtf8(w->windowClass->name) + "\"";
    } else if (mouse) {
      // Client messages carry the point relative to the client area: origin (100, 50) and event
      // (130, 70) give (30, 20). With a capture the values can be negative.
      const POINT client = clientOriginOnScreen(s, *w);
      const LPARAM clientPoint = MAKELPARAM(event.point.x - client.x, event.point.y - client.y);
      if (capture != nullptr || hit == HTCLIENT) {
        UINT m = event.kind == RawKind::Press ? WM_LBUTTONDOWN
                 : released                   ? WM_LBUTTONUP
                                              : WM_MOUSEMOVE;
        if (m == WM_LBUTTONDOWN) {
          // A second press counts as a double click on the same window, within the time limit and
          // within the distance allowed on each axis, the limits included.
          const bool again =
              s.lastDownWindow == target &&
              event.time - s.lastDownTime <= kDoubleClickMilliseconds &&
              std::abs(event.point.x - s.lastDownPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
              std::abs(event.point.y - s.lastDownPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
          if (again && (w->windowClass->style & CS_DBLCLKS) != 0) {
            m = WM_LBUTTONDBLCLK;
            // Forgetting the window makes a third quick press start a new pair instead of giving a
            // second double click.
            s.lastDownWindow = nullptr;
          } else {
            s.lastDownWindow = target;
            s.lastDownTime = event.time;
            s.lastDownPoint = event.point;
          }
        }
        // A release reports the button as up although s.press is still set here. Control comes
        // from the key messages read so far.
        const WPARAM keys =
            (s.press && !released ? MK_LBUTTON : 0) | (s.keysDown[VK_CONTROL] ? MK_CONTROL : 0);
        message = makeMessage(target, m, keys, clientPoint, s);
      } else if (event.kind == RawKind::Press || released) {
        // Outside the client area the message carries the hit code in wParam and screen
        // coordinates in lParam, unlike the client messages above.
        message =
            makeMessage(target, released ? WM_NCLBUTTONUP : WM_NCLBUTTONDOWN,
                        static_cast<WPARAM>(hit), MAKELPARAM(event.point.x, event.point.y), s);
      } else {
        target = nullptr;  // moves over a frame go nowhere
      }
      if (event.kind == RawKind::Press) {
        s.pressTarget = target;
        Window& top = topLevelOf(s, *w);
        // The activation is only noted here. The thread that takes the message performs it, before
        // its caller sees the press.
        if (s.active != top.handle && menuInput == nullptr && !neverActivated(top)) {
          activateFirst = top.handle;
        }
      }
    } else if (event.kind == RawKind::ContextMenu) {
      message = makeMessage(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(target),
                            MAKELPARAM(s.cursor.x, s.cursor.y), s);
    } else if (event.kind == RawKind::Key) {
      const UINT m = event.alt ? (event.down ? WM_SYSKEYDOWN : WM_SYSKEYUP)
                               : (event.down ? WM_KEYDOWN : WM_KEYUP);
      // Bits 0 to 15 hold the repeat count, bit 29 Alt, bit 30 the key's earlier state and bit 31
      // a release. A plain press gives 0x00000001, a press with Alt 0x20000001 and a plain release
      // 0xC0000001.
      LPARAM bits = 1;
      if (event.alt) bits |= LPARAM{1} << 29;
      if (!event.down) bits |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
      message = makeMessage(target, m, static_cast<WPARAM>(event.virtualKey),
                            static_cast<LPARAM>(static_cast<DWORD>(bits)), s);
    } else {
      message = makeMessage(target, WM_CHAR, event.character, 1, s);
    }
    // Done for dropped releases too; otherwise later mouse moves would still report the button as
    // held.
    if (event.kind == RawKind::Release) s.press.reset();
    message.time = static_cast<DWORD>(event.time);
    // Cleared under the same lock that queues or drops the event, so a peeking thread sees either
    // an event being routed or its outcome, with no gap between.
    s.inputRouter = 0;
    if (!dropped.empty() || message.message == 0 || target == nullptr) {
      if (!dropped.empty()) logLine(s, dropped);
      // No thread will take this event, so the slot is freed here; left set, it would block all
      // later input.
      s.inputInFlight = false;
      bump(s);
      return;
    }
    auto queue = queueOf(s, w->thread);
    if (queue == nullptr) {
      s.inputInFlight = false;
      bump(s);
      return;
    }
    // Recorded only for mouse events that went through the hit test, so windows with the capture
    // and tracked menus get no WM_SETCURSOR.
    if (mouse && capture == nullptr) cursorHit = hit;
    queue->input.push_back(QueuedInput{message, activateFirst, cursorHit});
    // From here on, only this thread can end the event's turn, by taking the message and reading
    // again.
    s.inputThread = w->thread;
    bump(s);
  }
}

enum class Wait { No, Yes };

// The heart of GetMessageW and PeekMessageW.
bool readMessage(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, Wait wait) {
  State& s = state();
  bool waiting = false;
  // Ends the waiting mark on every way out, exceptions included. It takes the lock itself, which
  // works because the locks inside the loop are destroyed before it.
  struct EndWait {
    State& s;
    bool& waiting;
    ~EndWait() {
      if (!waiting) return;
      std::lock_guard lock(s.mutex);
      if (auto queue = queueOf(s, GetCurrentThreadId())) queue->waitingSinceRealMs.reset();
    }
  } endWait{s, waiting};
  for (;;) {
    // Senders in other threads are blocked until their message is handled, so the waiting sends
    // are worked off before each try to take a message.
    while (handleOneIncomingSend()) {
    }
    routeInput();
    std::optional<Taken> taken;
    std::uint64_t seen;
    {
      std::lock_guard lock(s.mutex);
      auto queue = currentQueue(s);
      // A send can arrive between the loop above and this lock. Starting over keeps the rule that
      // no other message is read ahead of it.
      if (!queue->incoming.empty()) continue;
      // A tripped watchdog answers each read with WM_QUIT and leaves the queue untouched.
      if (s.watchdogTripped) {
        *out = makeMessage(nullptr, WM_QUIT, 0, 0, s);
        return true;
      }
      taken = takeMessage(s, *queue, filter, filterMin, filterMax, remove);
      if (taken) {
        queue->lastMessagePos = MAKELONG(taken->message.pt.x, taken->message.pt.y);
        queue->lastMessageTime = static_cast<LONG>(taken->message.time);
      }
      // Read under the same lock as the failed take, so a change made after it is noticed before
      // the wait at the end of the loop.
      seen = s.generation;
    }
    if (taken) {
      // Activation comes before the cursor message, and both run without the lock, since
      // sendMessage can run a window procedure.
      if (taken->activate != nullptr) activate(taken->activate, WA_CLICKACTIVE);
      // Activation may have destroyed the window, hence the second check. The hit code goes in the
      // low word and the mouse message in the high word: HTCLIENT (1) with WM_MOUSEMOVE (0x0200)
      // gives 0x02000001.
      if (taken->cursorHit && IsWindow(taken->message.hwnd)) {
        sendMessage(taken->message.hwnd, WM_SETCURSOR,
                    reinterpret_cast<WPARAM>(taken->message.hwnd),
                    MAKELPARAM(static_cast<WORD>(*taken->cursorHit), taken->message.message));
      }
      *out = taken->message;
      return true;
    }
    if (wait == Wait::No) {
      // Any thread that reads messages routes injected input. While another
      // thread routes an event, it is on no queue yet: a peek waits until it
      // lands, so that a tap is never read as "nothing there" only because
      // another thread happened to route it.
      {
        std::unique_lock lock(s.mutex);
        const DWORD router = s.inputRouter;
        if (s.inputInFlight && router != 0 && router != GetCurrentThreadId()) {
          s.changed.wait_for(lock, std::chrono::milliseconds(5));
          continue;
        }
      }
      publishScreen();
      return false;
    }
    // Nothing to read: the desktop is painted where windows left it, as
    // windows paint before idle; the idle hooks act (none while injected
    // input is still on its way: what it does may answer the hook), what was
    // drawn is shown, then wait.
    paintUncoveredDesktop();
    // The shared pointers are copied under the lock and called after it, so a hook may use the
    // queues, and stays alive even if it is removed meanwhile.
    std::vector<std::shared_ptr<std::function<void()>>> hooks;
    {
      std::lock_guard lock(s.mutex);
      if (!inputPending(s)) {
        const DWORD me = GetCurrentThreadId();
        for (const IdleHook& h : s.idleHooks) {
          // Thread 0 marks a hook that runs on any thread about to wait.
          if (h.thread == 0 || h.thread == me) hooks.push_back(h.hook);
        }
      }
    }
    for (const auto& hook : hooks) (*hook)();
    publishScreen();
    std::unique_lock lock(s.mutex);
    // Set once per read, not once per round, so the mark gives the length of the whole wait.
    if (!waiting) {
      waiting = true;
      currentQueue(s)->waitingSinceRealMs = realMilliseconds();
      startWatchdogIfNeeded(s);
    }
    // If something changed since the queue was looked at, the loop goes round at once instead of
    // sleeping through it. The limit of 50 ms is needed because a timer falling due notifies
    // nobody; an early wake-up just costs another round.
    if (s.generation == seen) s.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

bool validFilter(HWND filter) {
  return filter == nullptr || filter == kThreadMessagesOnly || IsWindow(filter);
}

}  // namespace

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      State& s = state();
      std::lock_guard lock(s.mutex);
      // The list is copied because the lock can't be held while window procedures run, and these
      // may create or destroy top-level windows.
      tops = s.desktop.children;
    }
    for (HWND h : tops) sendMessage(h, message, wParam, lParam);
    return 0;
  }
  return sendMessage(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (window == nullptr) {
    auto queue = currentQueue(s);
    return postTo(s, *queue, makeMessage(nullptr, message, wParam, lParam, s)) ? TRUE : FALSE;
  }
  if (window == HWND_BROADCAST) {
    std::size_t count = 0;
    for (HWND h : s.desktop.children) {
      Window* w = findWindowRecord(s, h);
      if (w == nullptr || w->life == Life::Gone) continue;
      if (auto queue = queueOf(s, w->thread)) {
        postTo(s, *queue, makeMessage(h, message, wParam, lParam, s));
        ++count;
      }
    }
    logLine(
        s, "PostMessageW broadcast 0x" +
               [&] {
                 char text[16];
                 std::snprintf(text, sizeof text, "%X", message);
                 return std::string(text);
               }() +
               " to " + std::to_string(count) + " windows");
    return TRUE;
  }
  Window* w = findWindow(s, window);
  // The desktop accepts no posts, nor does a window whose destruction has begun.
  if (w == nullptr || w == &s.desktop || w->life != Life::Alive) {
    return failWithError<BOOL>(ERROR_INVALID_WINDOW_HANDLE);
  }
  auto queue = queueOf(s, w->thread);
  if (queue == nullptr) return failWithError<BOOL>(ERROR_INVALID_WINDOW_HANDLE);
  return postTo(s, *queue, makeMessage(window, message, wParam, lParam, s)) ? TRUE : FALSE;
}

// The message has no window, so a window filter skips it and DispatchMessageW does nothing with
// it. The thread's own loop has to act on it.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto queue = queueOf(s, threadId);
  if (queue == nullptr) return failWithError<BOOL>(ERROR_INVALID_THREAD_ID);
  return postTo(s, *queue, makeMessage(nullptr, message, wParam, lParam, s)) ? TRUE : FALSE;
}

// Sets a flag rather than posting, so the quota doesn't apply. Called twice before the quit is
// read, it gives one WM_QUIT with the later code.
void PostQuitMessage(int exitCode) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto queue = currentQueue(s);
  queue->quit = true;
  queue->quitCode = exitCode;
  bump(s);
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  if (message == nullptr) return failWithError<BOOL>(ERROR_INVALID_PARAMETER, -1);
  if (!validFilter(window)) return failWithError<BOOL>(ERROR_INVALID_WINDOW_HANDLE, -1);
  readMessage(message, window, filterMin, filterMax, true, Wait::Yes);
  // Decided by the message number, so a WM_QUIT sent by PostMessageW ends a message loop just as
  // PostQuitMessage does.
  return message->message == WM_QUIT ? FALSE : TRUE;
}

// Even without PM_REMOVE a peek handles waiting sends and routes input. WM_QUIT returns TRUE here,
// so the caller must check for it.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (message == nullptr) return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  if (!validFilter(window)) return failWithError<BOOL>(ERROR_INVALID_WINDOW_HANDLE);
  return readMessage(message, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0,
                     Wait::No)
             ? TRUE
             : FALSE;
}

// Works for keys whose virtual code equals their character code. Letters become lower case unless
// Shift is down: key 65 gives 65 - 65 + 97 = 97, 'a'. Keys pressed with Alt arrive as
// WM_SYSKEYDOWN and are left alone.
BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr || message->message != WM_KEYDOWN) return FALSE;
  const auto key = static_cast<int>(message->wParam);
  char16_t character = 0;
  if (key >= 'A' && key <= 'Z') {
    // GetKeyState takes the lock itself, so it has to be called before this function does.
    character = static_cast<char16_t>(GetKeyState(VK_SHIFT) < 0 ? key : key - 'A' + 'a');
  } else if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN || key == VK_BACK ||
             key == VK_TAB || key == VK_ESCAPE) {
    character = static_cast<char16_t>(key);
  }
  if (character == 0) return FALSE;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto queue = currentQueue(s);
  // Being a post, the WM_CHAR is read ahead of any input already queued, so characters keep the
  // order of their keys.
  postTo(s, *queue, makeMessage(message->hwnd, WM_CHAR, character, message->lParam, s));
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* message) {
  if (message == nullptr) return 0;
  // A timer's procedure runs also for a timer of the thread (no window).
  if (message->message == WM_TIMER && message->lParam != 0) {
    auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
    procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (message->hwnd == nullptr) return 0;
  State& s = state();
  WNDPROC procedure;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, message->hwnd);
    // The window may have gone since the message was read, and a procedure runs only on the thread
    // that owns its window. Otherwise the message is ignored.
    if (w == nullptr || w->thread != GetCurrentThreadId()) return 0;
    // Copied so that the call below runs without the lock, which the procedure may need.
    procedure = w->procedure;
  }
  return callProcedure(procedure, message->hwnd, message->message, message->wParam,
                       message->lParam);
}

DWORD GetMessagePos() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return currentQueue(s)->lastMessagePos;
}

// For input this is the time the raw event was queued, not the time it was read.
LONG GetMessageTime() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return currentQueue(s)->lastMessageTime;
}

SHORT GetKeyState(int virtualKey) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (virtualKey < 0 || virtualKey > 255) return 0;
  // A key that is down gives 0x8000 - 0x10000 = -32768, so callers test for a negative value. No
  // toggle state is reported.
  return s.keysDown[static_cast<std::size_t>(virtualKey)] ? static_cast<SHORT>(0x8000 - 0x10000)
                                                          : SHORT{0};
}

namespace {

// The caller holds the lock. Nothing is taken or re-armed, so asking again gives the same answer
// until the state or the clock moves.
DWORD queueStatus(State& s, ThreadQueue& queue) {
  DWORD status = 0;
  if (!queue.incoming.empty()) status |= QS_SENDMESSAGE;
  if (!queue.posted.empty() || queue.quit) status |= QS_POSTMESSAGE;
  for (const QueuedInput& input : queue.input) {
    const UINT m = input.message.message;
    // The range from WM_KEYDOWN to WM_SYSKEYUP includes WM_CHAR. Whatever is neither in it nor a
    // move, WM_CONTEXTMENU included, counts as a mouse button.
    if (m >= WM_KEYDOWN && m <= WM_SYSKEYUP)
      status |= QS_KEY;
    else if (m == WM_MOUSEMOVE)
      status |= QS_MOUSEMOVE;
    else
      status |= QS_MOUSEBUTTON;
  }
  // An event not yet routed has no known receiver, so it is reported to the asking thread as every
  // kind of input.
  if (!s.rawInput.empty() && !s.inputInFlight) status |= QS_INPUT;
  if (findPaintWindow(s, s.desktop.children, queue.thread, nullptr) != nullptr) status |= QS_PAINT;
  if (findDueTimer(s, queue, nullptr) != nullptr) status |= QS_TIMER;
  return status;
}

}  // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
  // Holding the objects keeps them alive through the wait even if a handle is closed. One bad
  // handle fails the call before anything is acquired.
  std::vector<std::shared_ptr<shim::WaitableObject>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto object = handles == nullptr ? nullptr : shim::lookupWaitable(handles[i]);
    if (object == nullptr) return failWithError<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED);
    objects.push_back(std::move(object));
  }
  State& s = state();
  const std::uint64_t start = now();
  for (;;) {
    if (waitAll && count > 0) {
      bool all = true;
      for (auto& object : objects) all = all && object->tryAcquire();
      if (all) return WAIT_OBJECT_0;
    } else {
      // Objects are tried before the queue, and the lowest index wins.
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->tryAcquire()) return WAIT_OBJECT_0 + i;
      }
    }
    // Raw input is on no queue until a thread routes it, so without this call a thread that only
    // waits here might not see it.
    routeInput();
    {
      std::lock_guard lock(s.mutex);
      if ((queueStatus(s, *currentQueue(s)) & wakeMask) != 0) return WAIT_OBJECT_0 + count;
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      std::unique_lock lock(s.mutex);
      // The 5 ms limit brings the loop back to try the objects again, since a change to them need
      // not notify s.changed.
      s.changed.wait_for(lock, std::chrono::milliseconds(5));
      continue;
    }
    const std::uint64_t elapsed = now() - start;
    if (elapsed >= milliseconds) return WAIT_TIMEOUT;
    // Pauses in steps of at most 5 ms and not past the deadline: with a time-out of 12 and 10
    // elapsed, the step is 2. The test above keeps the subtraction from going below zero.
    shim::currentClock().pauseWithin(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(5, milliseconds - elapsed)));
  }
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::shared_ptr<ThreadQueue> queue;
  if (window != nullptr) {
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop || w->life != Life::Alive) return 0;
    if (w->thread != GetCurrentThreadId()) return failWithError<UINT_PTR>(ERROR_ACCESS_DENIED);
    queue = queueOf(s, w->thread);
  } else {
    queue = currentQueue(s);
  }
  if (queue == nullptr) return failWithError<UINT_PTR>(ERROR_INVALID_WINDOW_HANDLE);
  auto& timers = queue->timers;
  auto existing = window == nullptr
                      ? timers.end()
                      : std::find_if(timers.begin(), timers.end(), [&](const Timer& t) {
                          return t.window == window && t.id == id;
                        });
  // With no window, a nonzero id names an earlier thread timer to re-arm.
  if (window == nullptr && id != 0) {
    existing = std::find_if(timers.begin(), timers.end(),
                            [&](const Timer& t) { return t.window == nullptr && t.id == id; });
  }
  const std::uint64_t due = now() + elapse;
  // Re-arming replaces the entry: 50 ms set at 1000 is due at 1050, and set again at 1020 it is
  // due at 1070. Clearing lastFired lets it fire in the same millisecond as its last firing.
  if (existing != timers.end()) {
    existing->period = elapse;
    existing->due = due;
    existing->procedure = procedure;
    existing->lastFired.reset();
    bump(s);
    // Zero would mean failure, so a window timer with id 0 returns 1. It is still stored under 0,
    // and KillTimer finds it by 0.
    return window == nullptr ? existing->id : (id == 0 ? 1 : id);
  }
  if (timers.size() >= kMaxTimersPerThread) return failWithError<UINT_PTR>(ERROR_NOT_ENOUGH_QUOTA);
  // A thread timer gets a fresh id even if the caller passed an unknown one, so the caller must
  // keep the returned value.
  const UINT_PTR timerId = window == nullptr ? s.nextThreadTimerId++ : id;
  timers.push_back(Timer{window, timerId, elapse, due, procedure, std::nullopt});
  bump(s);
  return window == nullptr ? timerId : (id == 0 ? 1 : id);
}

// No WM_TIMER waits in a queue, so erasing the entry is enough to stop further ones; one already
// read can still be dispatched. Unlike SetTimer, it accepts a window of another thread.
BOOL KillTimer(HWND window, UINT_PTR id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::shared_ptr<ThreadQueue> queue;
  if (window != nullptr) {
    Window* w = findWindow(s, window);
    if (w == nullptr) return FALSE;
    queue = queueOf(s, w->thread);
  } else {
    queue = currentQueue(s);
  }
  if (queue == nullptr) return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  auto& timers = queue->timers;
  const auto found = std::find_if(timers.begin(), timers.end(),
                                  [&](const Timer& t) { return t.window == window && t.id == id; });
  if (found == timers.end()) return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  timers.erase(found);
  return TRUE;
}

namespace shim {

// An empty hook switches the reports off and is stored as null. The result is an empty function
// when no hook was set.
DiscardedMessageHook setDiscardedMessageHook(DiscardedMessageHook hook) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  DiscardedMessageHook previous =
      s.discardHook != nullptr ? *s.discardHook : DiscardedMessageHook{};
  s.discardHook = hook ? std::make_shared<const DiscardedMessageHook>(std::move(hook)) : nullptr;
  return previous;
}

}  // namespace shim

namespace shim::user {

// Covers an event on its whole way: still raw, being routed or handled, or waiting in any thread's
// queue. The caller holds the lock.
bool inputPending(State& s) {
  if (!s.rawInput.empty() || s.inputInFlight) return true;
  return std::any_of(s.queues.begin(), s.queues.end(),
                     [](const auto& entry) { return !entry.second->input.empty(); });
}

// The earliest due time of the calling thread's timers, if any.
std::optional<std::uint64_t> nextTimerDue() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto queue = currentQueue(s);
  std::optional<std::uint64_t> earliest;
  for (const Timer& timer : queue->timers) {
    std::uint64_t due = timer.due;
    // Follows the once-per-millisecond rule of findDueTimer: a timer with period 0 that fired at
    // 100 is reported for 101, since a clock moved to 100 would not make it fire.
    if (timer.lastFired && *timer.lastFired >= due) due = *timer.lastFired + 1;
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

// The event's own time is replaced by the current one, which the double-click test later relies
// on. The target is not chosen here but when a thread routes the event, so it depends on the
// windows at that moment.
void queueRawInput(const RawEvent& event) {
  RawEvent stamped = event;
  stamped.time = now();
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.rawInput.push_back(stamped);
  bump(s);
}

}  // namespace shim::user
