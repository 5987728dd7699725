// The headless harness and beeps.
#include "shim/user/Harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "shim/gdi/Png.h"
#include "shim/gdi/Screen.h"
#include "shim/kernel/Clock.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Threads.h"
#include "shim/user/Clipboard.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace shim::user {
// Drives the windows without a user: scripted taps, keys and text become raw input events, the
// pump delivers messages and moves the clock on to the next timer, and idle hooks or responders
// answer windows that wait. It also takes screen pictures, keeps the call log and holds the
// watchdog settings. Everything shared sits in the one State behind s.mutex, and callbacks run
// after the lock is released so that they may call these functions themselves. resetWindowStandIn
// returns that state to its start between uses.
std::optional<std::uint64_t> nextTimerDue();
void queueRawInput(const RawEvent& event);
}  // namespace shim::user

namespace {

POINT toScreen(HWND window, POINT client) {
  ClientToScreen(window, &client);
  return client;
}

RawEvent mouse(RawKind kind, POINT screen, bool hold = false) {
  RawEvent event{kind};
  event.point = screen;
  event.hold = hold;
  return event;
}

std::string hex(UINT value) {
  char text[16];
  // Sixteen characters are ample: a 32-bit value needs at most 2 + 8 + 1. 48 gives 0x30.
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

namespace shim::ui {

void press(POINT screen) { queueRawInput(mouse(RawKind::Press, screen)); }
// Client coordinates are converted at the call, so moving the window afterwards does not move the
// event.
void press(HWND window, POINT client) { press(toScreen(window, client)); }
void moveTo(POINT screen) { queueRawInput(mouse(RawKind::Move, screen)); }
void moveTo(HWND window, POINT client) { moveTo(toScreen(window, client)); }
void release(POINT screen) { queueRawInput(mouse(RawKind::Release, screen)); }
void release(HWND window, POINT client) { release(toScreen(window, client)); }

void tap(POINT screen) {
  press(screen);
  release(screen);
}
void tap(HWND window, POINT client) { tap(toScreen(window, client)); }

// Both taps hit the same point, with no clock advance requested between them.
void doubleTap(POINT screen) {
  tap(screen);
  tap(screen);
}
void doubleTap(HWND window, POINT client) { doubleTap(toScreen(window, client)); }

// The context menu event comes between press and release, and all three carry the hold mark, so no
// real waiting is needed to get a hold.
void tapAndHold(POINT screen) {
  queueRawInput(mouse(RawKind::Press, screen, true));
  queueRawInput(mouse(RawKind::ContextMenu, screen, true));
  queueRawInput(mouse(RawKind::Release, screen, true));
}
void tapAndHold(HWND window, POINT client) { tapAndHold(toScreen(window, client)); }

void key(int virtualKey, bool down, bool alt) {
  RawEvent event{RawKind::Key};
  // Keeps the code within 0 to 255, the range of virtual keys.
  event.virtualKey = virtualKey & 0xFF;
  event.down = down;
  event.alt = alt;
  queueRawInput(event);
}

void keyPress(int virtualKey, bool alt) {
  key(virtualKey, true, alt);
  key(virtualKey, false, alt);
}

// Return, tab and backspace become a key down and up; other UTF-16 units become one Char event
// each, so a surrogate pair makes two. "a\r" gives one Char event and two Key events.
void type(std::u16string_view text) {
  for (char16_t c : text) {
    if (c == u'\r') {
      keyPress(VK_RETURN);
    } else if (c == u'\t') {
      keyPress(VK_TAB);
    } else if (c == u'\b') {
      keyPress(VK_BACK);
    } else {
      RawEvent event{RawKind::Char};
      event.character = c;
      queueRawInput(event);
    }
  }
}

std::optional<Press> currentPress() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.press;
}

// Decides whether the current press becomes a hold: true once it has lasted long enough near its
// starting point, false when it ends, is released or moves too far. Time counts from this call,
// not from the press. Pending events are only looked at and stay queued for the normal reader.
bool waitForHold(std::uint32_t milliseconds) {
  State& s = state();
  Clock& clock = currentClock();
  const std::uint64_t start = clock.monotonicMilliseconds();
  for (;;) {
    std::uint32_t step = 0;
    {
      std::lock_guard lock(s.mutex);
      if (!s.press) return false;
      if (s.press->hold) return true;
      const POINT down = s.press->screen;
      int moved = 0;
      for (const RawEvent& event : s.rawInput) {
        if (event.kind == RawKind::Release) return false;
        if (event.kind == RawKind::Move) {
          // The larger of the two axis distances counts, and the furthest move wins: from (100,
          // 100), a move to (103, 96) gives 4.
          moved =
              std::max({moved, std::abs(event.point.x - down.x), std::abs(event.point.y - down.y)});
        }
      }
      const std::uint64_t held = clock.monotonicMilliseconds() - start;
      if (moved > kHoldSlopPixels) return false;
      if (isHold(held, moved, milliseconds)) {
        s.press->hold = true;
        RawEvent contextMenu{RawKind::ContextMenu};
        contextMenu.point = down;
        contextMenu.hold = true;
        contextMenu.time = clock.monotonicMilliseconds();
        // At the front, so the context menu is read before moves that were queued during the wait.
        s.rawInput.push_front(contextMenu);
        bump(s);
        return true;
      }
      // Without this exit, the wait would go on after the watchdog has given up.
      if (s.watchdogTripped) return false;
      // Short steps let a release be noticed soon: of 500 ms with 100 held it pauses 10, with 495
      // held only 5.
      step = static_cast<std::uint32_t>(std::min<std::uint64_t>(milliseconds - held, 10));
    }
    clock.pauseWithin(step);  // unlocked: the release may come meanwhile
  }
}

// Empties the message queue, then jumps to the next timer instead of waiting for it, until no
// timer is due before the deadline. At time 200 with a limit of 800, a timer due at 450 advances
// the clock by 250, while one due at 1100 ends the pump. The deadline is compared with timers
// only, not while messages are being drained.
void pumpUntilIdle(std::uint32_t maxMilliseconds) {
  Clock& clock = currentClock();
  const std::uint64_t deadline = clock.monotonicMilliseconds() + maxMilliseconds;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The quit is posted again for the loop outside, as in runModalLoop, unless the watchdog
        // caused it.
        if (!watchdogTripped()) PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const auto due = nextTimerDue();
    const std::uint64_t t = clock.monotonicMilliseconds();
    if (!due || *due > deadline) return;
    if (*due > t) advanceClock(static_cast<std::uint32_t>(*due - t));
  }
}

void advanceClock(std::uint32_t milliseconds) {
  // Sleeps before taking the lock, so other threads can use the state meanwhile.
  currentClock().sleepMilliseconds(milliseconds);
  State& s = state();
  std::lock_guard lock(s.mutex);
  bump(s);
}

IdleHookScope::~IdleHookScope() {
  // An id of 0 stands for no hook. If resetWindowStandIn has already cleared the list, the erase
  // finds nothing and does no harm.
  if (id_ == 0) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto& hooks = s.idleHooks;
  hooks.erase(
      std::remove_if(hooks.begin(), hooks.end(), [&](const IdleHook& h) { return h.id == id_; }),
      hooks.end());
}

// The hook lives as long as the returned scope; a caller that drops the result removes the hook at
// once.
IdleHookScope onIdle(std::function<void()> hook, DWORD thread) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const std::uint64_t id = s.nextIdleHookId++;
  s.idleHooks.push_back(
      IdleHook{id, std::make_shared<std::function<void()>>(std::move(hook)), thread});
  bump(s);
  return IdleHookScope(id);
}

// Answers each matching window once, one per idle call, looking only at top-level windows of the
// thread that runs the hook. Handles are gathered under the lock; matches and answer run without
// it.
IdleHookScope answerWindows(WindowMatcher matches, WindowAnswer answer) {
  struct Answered {
    std::mutex mutex;
    std::set<HWND> windows;
  };
  // Shared because std::function copies its callable and a mutex cannot be copied; all copies then
  // use one set.
  auto answered = std::make_shared<Answered>();
  return onIdle([matches = std::move(matches), answer = std::move(answer), answered] {
    std::vector<HWND> candidates;
    {
      State& s = state();
      std::lock_guard lock(s.mutex);
      const DWORD me = GetCurrentThreadId();
      for (HWND h : s.desktop.children) {
        Window* w = findWindowRecord(s, h);
        if (w != nullptr && w->thread == me && w->life == Life::Alive && isShownOnScreen(s, *w) &&
            isEnabledForInput(s, *w)) {
          candidates.push_back(h);
        }
      }
    }
    for (HWND h : candidates) {
      {
        std::lock_guard lock(answered->mutex);
        if (answered->windows.count(h) != 0) continue;
      }
      // An earlier matcher may have closed this window. One that does not match is not recorded,
      // so it is asked about again at the next idle.
      if (!IsWindow(h) || !matches(h)) continue;
      {
        std::lock_guard lock(answered->mutex);
        // Recorded before the answer runs: an answer that starts its own message loop can bring
        // this hook in again, and must not answer the same window twice.
        if (!answered->windows.insert(h).second) continue;
      }
      answer(h);
      return;  // what the answer did is handled before the next one
    }
  });
}

void setMessageBoxResponder(MessageBoxResponder responder) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.messageBoxResponder =
      responder ? std::make_shared<const MessageBoxResponder>(std::move(responder)) : nullptr;
}

void setPopupMenuResponder(PopupMenuResponder responder) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.popupMenuResponder =
      responder ? std::make_shared<const PopupMenuResponder>(std::move(responder)) : nullptr;
}

std::vector<std::string> callLog() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.callLog;
}

void appendCallLog(std::string line) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.callLog.push_back(std::move(line));
}

void clearCallLog() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.callLog.clear();
}

void setScreen(int width, int height, int dpi) {
  // The size and the drawing surface change before the redraw, so that windows repaint at the new
  // dimensions.
  shim::setScreenSize(ScreenSize{width, height, dpi});
  gdi::resizeScreen(width, height);
  raiseGeometry();
  appendCallLog("screen " + std::to_string(width) + " x " + std::to_string(height) + " at " +
                std::to_string(dpi) + " dpi");
  RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void rotateScreen() {
  const ScreenSize screen = currentScreenSize();
  // Width and height swap and the dpi stays: 240 x 320 becomes 320 x 240.
  setScreen(screen.height, screen.width, screen.dpi);
  std::vector<HWND> tops;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Copied, because the message handlers run without the lock and may create or destroy windows.
    tops = s.desktop.children;
  }
  for (HWND h : tops) SendMessageW(h, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
}

bool snapshot(HWND window, const std::filesystem::path& file) {
  std::vector<HWND> tops;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The children are stored front to back, so they are painted in reverse: A, B, C paints C, B,
    // A and the front window ends on top.
    tops.assign(s.desktop.children.rbegin(), s.desktop.children.rend());
  }
  for (HWND h : tops) paintTree(h);
  paintUncoveredDesktop();
  RECT rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (window != nullptr && !GetWindowRect(window, &rect)) return false;
  // Taken only after painting, and held while the pixels are written so that they do not change
  // midway.
  auto lock = gdi::lockScreen();
  return gdi::writePng(gdi::screen(), rect, file);
}

void setWatchdogFailureHandler(WatchdogFailure handler) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.watchdogFailure =
      handler ? std::make_shared<const WatchdogFailure>(std::move(handler)) : nullptr;
  // The environment overrides the current limit each time a handler is set. Only whole seconds
  // from 1 to 86399 count: "15" gives 15000 ms, while "0" or "15s" leaves the limit alone.
  if (const char* seconds = std::getenv("KORVAN_UI_WATCHDOG_SECONDS")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(seconds, &end, 10);
    if (end != seconds && *end == '\0' && value > 0 && value < 86400) {
      s.watchdogMilliseconds = static_cast<std::uint32_t>(value * 1000);
    }
  }
}

void reportFailure(const std::string& report) {
  std::shared_ptr<const WatchdogFailure> failure;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The copied pointer keeps the handler alive if it is replaced meanwhile, and lets it run
    // unlocked, so it may read the call log.
    failure = s.watchdogFailure;
  }
  if (failure != nullptr && *failure) {
    (*failure)(report);
  } else {
    appendCallLog("failure: " + report);
  }
}

void setWatchdogMilliseconds(std::uint32_t milliseconds) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Zero becomes 1, so the limit is never empty.
  s.watchdogMilliseconds = std::max<std::uint32_t>(milliseconds, 1);
}

bool watchdogTripped() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.watchdogTripped;
}

void resetWatchdog() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.watchdogTripped = false;
  // Forgets when each queue began to wait; otherwise time already spent would count towards the
  // next trip.
  for (auto& [thread, queue] : s.queues) queue->waitingSinceRealMs.reset();
}

// Returns a line for each top-level window that another thread left behind; the caller's own
// leftovers go without a report.
std::vector<std::string> resetWindowStandIn() {
  State& s = state();
  std::vector<std::string> others;
  {
    std::lock_guard lock(s.mutex);
    const DWORD me = GetCurrentThreadId();
    // A copy, so removing windows cannot disturb the walk.
    const std::vector<HWND> tops = s.desktop.children;
    for (HWND h : tops) {
      Window* w = findWindowRecord(s, h);
      if (w == nullptr || w->life == Life::Gone) continue;
      if (w->thread != me) {
        others.push_back("window of class \"" + toUtf8(w->windowClass->name) + "\" title \"" +
                         toUtf8(w->text) + "\" left by thread " + std::to_string(w->thread));
      }
      removeWindowSilently(s, h);
    }
    // Second sweep, for windows not reached through the desktop's children.
    for (auto& [key, w] : s.windows) {
      if (w->life != Life::Gone) removeWindowSilently(s, w->handle);
    }
    // Only after the sweeps, since the report reads the class name through the window.
    s.classes.clear();
    for (auto& [thread, queue] : s.queues) {
      queue->posted.clear();
      queue->input.clear();
      queue->timers.clear();
      queue->quit = false;
      queue->focus = nullptr;
      queue->creationHook = nullptr;
      // Marked done before being dropped, so that a sender waiting on the flag is not left without
      // an end to its wait.
      for (auto& sent : queue->incoming) sent->done = true;
      queue->incoming.clear();
    }
    s.active = nullptr;
    s.capture = nullptr;
    s.rawInput.clear();
    s.inputInFlight = false;
    s.inputRouter = 0;
    s.press.reset();
    s.pressTarget = nullptr;
    s.lastDownWindow = nullptr;
    s.keysDown.fill(false);
    s.guard = nullptr;
    s.discardHook = nullptr;
    s.messageBoxResponder = nullptr;
    s.popupMenuResponder = nullptr;
    s.menuInput = nullptr;
    s.idleHooks.clear();
    s.callLog.clear();
    s.watchdogFailure = nullptr;
    s.watchdogTripped = false;
    // Back to ten seconds, undoing both setWatchdogMilliseconds and the environment value.
    s.watchdogMilliseconds = 10000;
    bump(s);
  }
  resetClipboard();
  clearScreenSize();
  return others;
}

}  // namespace shim::ui

// Makes no sound; a test finds the call in the log, 0x10 as "MessageBeep 0x10".
BOOL MessageBeep(UINT type) {
  shim::ui::appendCallLog("MessageBeep " + hex(type));
  return TRUE;
}

namespace shim::ui {

bool putOnClipboard(UINT format, const void* data, std::size_t bytes) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  // LPTR zeroes the block, so the two extra bytes end UTF-16 text: "Hi" is 4 bytes in a block of
  // 6. After SetClipboardData the block belongs to the clipboard and is not freed here.
  HLOCAL block = LocalAlloc(LPTR, bytes + 2);
  std::memcpy(block, data, bytes);
  SetClipboardData(format, block);
  CloseClipboard();
  return true;
}

std::u16string clipboardText() {
  if (!OpenClipboard(nullptr)) return u"<closed>";
  std::u16string out;
  // Copied up to the terminating null while the clipboard is open, as the data belongs to it.
  // Without Unicode text the result is empty, distinct from the "<closed>" of a failed open.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) out = static_cast<const char16_t*>(data);
  CloseClipboard();
  return out;
}

}  // namespace shim::ui
