// The headless harness of the window stand-in: input as a person gives it,
// running the queue until idle, scripted answers to modal questions, the call
// log, the screen, and the watchdog that ends a test stuck in a modal loop.
// Used by tests and by the live screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shim/kernel/Types.h"
#include "shim/user/Windows.h"

namespace shim::ui {

// ---- Input ----------------------------------------------------------------
// Input events wait in one process-wide queue; each reaches its window only
// after the one before was handled, so a button-up finds the capture its
// button-down set. Mouse input goes to the capture window, else to the
// deepest visible window under the point (its top-level window activated
// first); on a disabled window it is dropped and logged. Keys go to the focus
// window of the foreground window's thread. Callable from any thread.
void press(POINT screen);
void press(HWND window, POINT client);
void moveTo(POINT screen);
void moveTo(HWND window, POINT client);
void release(POINT screen);
void release(HWND window, POINT client);
void tap(POINT screen);
void tap(HWND window, POINT client);
// Two taps at one point: the second is WM_LBUTTONDBLCLK for classes with
// CS_DBLCLKS.
void doubleTap(POINT screen);
void doubleTap(HWND window, POINT client);
// A press held long enough for a gesture: the window gets WM_LBUTTONDOWN, then
// WM_CONTEXTMENU (unless a handler of the press ended it), then the button-up.
void tapAndHold(POINT screen);
void tapAndHold(HWND window, POINT client);
void key(int virtualKey, bool down, bool alt = false);
void keyPress(int virtualKey, bool alt = false);
// WM_CHAR per code unit; "\r", "\t" and "\b" as key presses.
void type(std::u16string_view text);

struct Press {
  POINT screen;
  bool hold;  // a tap-and-hold
};
// The stylus press being delivered, if any (for the gesture call).
std::optional<Press> currentPress();

// Whether the press being delivered is a hold. A tapAndHold is one at once; a
// press whose release, or a move beyond 5 pixels, is already queued (a tap)
// is none at once. Otherwise (a press of the live screen, whose button is
// still down) it waits on the replaceable clock: the release or such a move
// arriving first makes it no hold; `milliseconds` passing makes it one, and
// WM_CONTEXTMENU then reaches the pressed window before the button-up, as
// after a tapAndHold.
bool waitForHold(std::uint32_t milliseconds);
// The rule of the wait above: a press held `heldMilliseconds` and moved at
// most `movedPixels` on either axis.
inline constexpr int kHoldSlopPixels = 5;
constexpr bool isHold(std::uint64_t heldMilliseconds, int movedPixels,
                      std::uint32_t holdMilliseconds) {
  return movedPixels <= kHoldSlopPixels && heldMilliseconds >= holdMilliseconds;
}

// ---- Running the queue ----------------------------------------------------
// Reads and dispatches the calling thread's messages until none is left; then,
// while a timer of the thread falls due within maxMilliseconds, moves the
// clock to it and goes on.
void pumpUntilIdle(std::uint32_t maxMilliseconds = 0);
// Moves the replaceable clock (a fake clock: at once).
void advanceClock(std::uint32_t milliseconds);

// Runs `hook` whenever a GetMessageW (nested loops too) finds nothing, before
// it blocks: how a test acts inside a modal loop. With a thread id, only that
// thread runs it; otherwise every thread that waits does. No hook runs while
// injected input is queued or being delivered (until the message made of it
// was handled), so a hook never acts on a screen its own tap is still
// changing. Removed when the returned object goes.
class IdleHookScope {
 public:
  explicit IdleHookScope(std::uint64_t id) : id_(id) {}
  ~IdleHookScope();
  IdleHookScope(IdleHookScope&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  IdleHookScope(const IdleHookScope&) = delete;
  IdleHookScope& operator=(const IdleHookScope&) = delete;

 private:
  std::uint64_t id_;
};
[[nodiscard]] IdleHookScope onIdle(std::function<void()> hook, DWORD thread = 0);

// How a test answers the windows a program shows on any of its threads
// (message boxes, questions, dialogs): whenever a thread is idle as above,
// each of its top-level windows that is visible and enabled and that
// `matches` picks is given to `answer`, once per window handle, on that
// window's own thread. `answer` acts as a person would (a tap, a key); a
// window it leaves open is not given to it again. Both run on the thread of
// the window, never with the stand-in's lock held.
using WindowMatcher = std::function<bool(HWND topLevel)>;
using WindowAnswer = std::function<void(HWND topLevel)>;
[[nodiscard]] IdleHookScope answerWindows(WindowMatcher matches, WindowAnswer answer);

// ---- Modal questions ------------------------------------------------------
// Answers MessageBoxW: an answer, or std::nullopt to let the box be shown.
using MessageBoxResponder = std::function<std::optional<int>(
    std::u16string_view text, std::u16string_view caption, UINT type, HWND owner)>;
void setMessageBoxResponder(MessageBoxResponder responder);

// Answers TrackPopupMenu. Asked once per popup (a sub-menu opened by input
// too), after the popup is shown and painted and its loop is idle, with a
// view of it. An answer a tap could not give (an absent id, a grayed,
// disabled or separator item, a path through one) is reported to the failure
// handler below and cancels the menu. Without a responder, or when it leaves
// the popup to input, injected taps and keys drive it.
struct PopupMenuItemView {
  UINT id = 0;
  std::u16string text;
  UINT flags = 0;                          // MF_ flags
  std::vector<PopupMenuItemView> subMenu;  // the items of a popup item's sub-menu
};
struct PopupMenuView {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  RECT screen{};  // the popup's window
  std::vector<PopupMenuItemView> items;
};
struct PopupMenuAnswer {
  enum class Kind { UseInput, Choose, Cancel };
  Kind kind = Kind::UseInput;
  std::optional<UINT> id;  // choose by command, sub-menus searched depth first
  std::vector<int> path;   // or by positions, one per level
  static PopupMenuAnswer choose(UINT id) { return {Kind::Choose, id, {}}; }
  static PopupMenuAnswer chooseAt(std::vector<int> path) {
    return {Kind::Choose, std::nullopt, std::move(path)};
  }
  static PopupMenuAnswer cancel() { return {Kind::Cancel, std::nullopt, {}}; }
  static PopupMenuAnswer useInput() { return {}; }
};
using PopupMenuResponder = std::function<PopupMenuAnswer(const PopupMenuView& popup)>;
void setPopupMenuResponder(PopupMenuResponder responder);

// ---- Call log -------------------------------------------------------------
// What the stand-in did that shows nowhere else (beeps, boxes answered,
// dropped input, broadcasts, screen changes), one UTF-8 line each.
std::vector<std::string> callLog();
void appendCallLog(std::string line);
void clearCallLog();

// ---- Screen ---------------------------------------------------------------
// A new screen of that size (black); every window is invalidated.
void setScreen(int width, int height, int dpi);
// Swaps width and height, tells top-level windows (WM_SETTINGCHANGE with
// SETTINGCHANGE_RESET) and invalidates everything.
void rotateScreen();

// The screen, or a window's rectangle, as a PNG file, after the paints pending
// (other threads' windows painted through sends). False when the file cannot
// be written.
bool snapshot(HWND window, const std::filesystem::path& file);

// ---- Watchdog and failures -------------------------------------------------
// When a thread has waited in the stand-in (a message wait or a send) for the
// watchdog's time of real time (10 s, or KORVAN_UI_WATCHDOG_SECONDS), the
// failure handler gets a report listing the open top-level windows, and every
// wait ends (GetMessageW answers WM_QUIT, sends 0) until resetWatchdog. The
// handler also hears of a responder's impossible answer (reportFailure).
using WatchdogFailure = std::function<void(const std::string& report)>;
void setWatchdogFailureHandler(WatchdogFailure handler);
// Gives a report to the failure handler (none installed: the call log).
void reportFailure(const std::string& report);
void setWatchdogMilliseconds(std::uint32_t milliseconds);
bool watchdogTripped();
void resetWatchdog();

// ---- Reset ----------------------------------------------------------------
// Windows of the calling thread and their classes destroyed without messages,
// queues, timers, hooks, responders, focus, capture, foreground, clipboard and
// call log cleared. Returns a line for each window of another thread that was
// left (and removed).
std::vector<std::string> resetWindowStandIn();

// Empties the clipboard and puts `bytes` of `data` on it in `format`, followed
// by a zero character. False when the clipboard cannot be opened.
bool putOnClipboard(UINT format, const void* data, std::size_t bytes);
// The clipboard's text as UTF-16 ("" without text, "<closed>" when the
// clipboard cannot be opened).
std::u16string clipboardText();

}  // namespace shim::ui
