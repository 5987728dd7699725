// The window core's one table: classes, windows, per-thread queues, and the
// process-wide state of input, focus and activation. Internal to shim/user.
//
// Locking: one mutex guards everything here. No window procedure, hook or
// listener is ever called while it is held: the public calls copy what they
// need, unlock, then call out. The table is never destroyed (exit-time
// destructors still find it).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shim/gdi/Region.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Painting.h"
#include "shim/user/Queues.h"
#include "shim/user/Windows.h"

namespace shim::user {

inline constexpr std::size_t kMaxWindows = 10000;
inline constexpr std::size_t kMaxPostsPerThread = 10000;
inline constexpr std::size_t kMaxTimersPerThread = 10000;
inline constexpr std::size_t kMaxTextLength = 8 * 1024 * 1024;
inline constexpr int kMaxExtraBytes = 1024;
inline constexpr UINT kDoubleClickMilliseconds = 500;

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  LPCWSTR menuName = nullptr;
  std::size_t windowCount = 0;
};

struct ScrollBarState {
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
};

enum class Life { Alive, Destroying, Gone };

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC procedure = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // null for a top-level window
  HWND owner = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  std::u16string text;
  std::array<HICON, 2> icons{};
  RECT rect{};                 // in the parent's client coordinates (the screen's for top-level)
  std::vector<HWND> children;  // Z order, top first
  DWORD thread = 0;
  bool minimized = false;
  Life life = Life::Alive;
  int callDepth = 0;  // procedure calls running for it
  // Painting.
  gdi::Region update;  // client coordinates
  bool erase = false;
  bool internalPaint = false;
  bool nonClientPaint = false;
  bool redrawHeld = false;
  std::array<ScrollBarState, 2> scrollBars{};
};

struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  // An activation change told without waiting: dropped when, by the time the
  // receiver reads it, the window it activates is no longer the active one.
  bool activationNotice = false;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT period;
  std::uint64_t due;
  TIMERPROC procedure;
  std::optional<std::uint64_t> lastFired;
};

struct QueuedInput {
  MSG message;
  HWND activate = nullptr;  // top-level window to activate before delivery
  // A mouse message without capture: WM_SETCURSOR goes first, with the hit
  // test and the message.
  std::optional<LRESULT> cursorHit;
};

struct ThreadQueue {
  DWORD thread = 0;
  std::deque<MSG> posted;
  std::deque<QueuedInput> input;
  std::deque<std::shared_ptr<SentMessage>> incoming;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  HWND focus = nullptr;
  DWORD lastMessagePos = 0;
  LONG lastMessageTime = 0;
  WindowCreationHook creationHook;
  // Since when the thread waits in the stand-in (for the watchdog).
  std::optional<std::uint64_t> waitingSinceRealMs;
};

enum class RawKind { Press, Move, Release, Key, Char, ContextMenu };

struct RawEvent {
  RawKind kind;
  POINT point{0, 0};
  int virtualKey = 0;
  bool down = false;
  bool alt = false;
  char16_t character = 0;
  bool hold = false;
  // When it happened (the clock's milliseconds, stamped as it is queued):
  // the time of the message made of it, however long it waited.
  std::uint64_t time = 0;
};

struct IdleHook {
  std::uint64_t id;
  std::shared_ptr<std::function<void()>> hook;
  DWORD thread = 0;  // the only thread that runs it; 0: every thread
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t generation = 0;  // raised (with changed.notify_all) at every change

  std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::uintptr_t nextHandle = 0x10000;
  ATOM nextAtom = 0xC000;
  Window desktop;
  std::size_t liveWindows = 0;

  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  HWND active = nullptr;
  HWND capture = nullptr;
  UINT_PTR nextThreadTimerId = 0x7F000001;

  // Input.
  std::deque<RawEvent> rawInput;
  bool inputInFlight = false;
  // The thread routing the event in flight, while it does (0 otherwise).
  DWORD inputRouter = 0;
  DWORD inputThread = 0;
  bool inputTaken = false;
  std::optional<ui::Press> press;
  HWND pressTarget = nullptr;
  HWND lastDownWindow = nullptr;
  std::uint64_t lastDownTime = 0;
  POINT lastDownPoint{0, 0};
  POINT cursor{0, 0};
  std::array<bool, 256> keysDown{};
  // While a popup menu is tracked: the popup window that takes all pointer
  // and key input (the menu's own capture).
  HWND menuInput = nullptr;

  // Hooks and harness.
  std::shared_ptr<const WindowProcedureGuard> guard;
  std::shared_ptr<const DiscardedMessageHook> discardHook;
  std::shared_ptr<const ui::MessageBoxResponder> messageBoxResponder;
  std::shared_ptr<const ui::PopupMenuResponder> popupMenuResponder;
  std::vector<IdleHook> idleHooks;
  std::uint64_t nextIdleHookId = 1;
  std::vector<std::string> callLog;

  // Watchdog.
  std::shared_ptr<const ui::WatchdogFailure> watchdogFailure;
  std::uint32_t watchdogMilliseconds = 10000;
  bool watchdogTripped = false;
  bool watchdogRunning = false;
};

State& state();

// ---- Under the lock ---------------------------------------------------------
void bump(State& s);  // raises the generation and wakes waiting threads
// A window that is alive or being destroyed; null (and ERROR_INVALID_WINDOW_HANDLE)
// otherwise.
Window* findWindow(State& s, HWND handle);
// Also a window gone but still inside one of its own procedure calls.
Window* findWindowRecord(State& s, HWND handle);
std::vector<HWND>& siblingsOf(State& s, const Window& w);
Window* parentOf(State& s, const Window& w);
bool isDescendant(State& s, HWND window, HWND ancestor);
Window& topLevelOf(State& s, Window& w);
// The window's descendants, children before their parents, then the window.
void collectPostOrder(State& s, Window& w, std::vector<HWND>& out);
std::shared_ptr<ThreadQueue> queueOf(State& s, DWORD thread);
// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> currentQueue(State& s);
std::shared_ptr<WindowClass> findClass(State& s, LPCWSTR nameOrAtom);
void raiseGeometry();

// Rectangle helpers the drawing library's Region.h does not have.
inline RECT rectOffset(const RECT& r, LONG dx, LONG dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
inline bool rectContains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
// Adds a rectangle to a region; past the region's limit the region becomes
// its bounding box with the rectangle (more is painted, nothing is lost).
void addToRegion(gdi::Region& region, const RECT& r);

// Frame thickness on each side (left, top, right, bottom), scroll bars included.
RECT frameInsets(const Window& w);
// Client rectangle within the window (window coordinates).
RECT clientInWindow(const Window& w);
POINT windowOriginOnScreen(State& s, const Window& w);
POINT clientOriginOnScreen(State& s, const Window& w);
RECT windowRectOnScreen(State& s, const Window& w);
RECT clientRectOnScreen(State& s, const Window& w);
// Visible itself and through all its ancestors, none minimised.
bool isShownOnScreen(State& s, const Window& w);
bool isEnabledForInput(State& s, const Window& w);
LONG clampCoordinate(std::int64_t value);

// Invalidates a rectangle of the client area (null: all of it); children under
// it too when `children` says so (see childrenRule).
enum class ChildrenRule { Default, All, None };
void invalidateClient(State& s, Window& w, const RECT* clientRect, bool erase, ChildrenRule rule);
void validateClient(State& s, Window& w, const RECT* clientRect, ChildrenRule rule);
// Invalidates what lies under a screen rectangle in the windows other than
// `except` (what a window uncovers).
void invalidateUncovered(State& s, const RECT& screenRect, HWND except, HWND parent);
void normalizeTopLevelOrder(State& s);

// ---- Without the lock -------------------------------------------------------
// Every window procedure call goes through here, inside the installed guard.
LRESULT callProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessageW without the broadcast.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Handles one send waiting for the calling thread; false when none waits.
bool handleOneIncomingSend();
// WM_ACTIVATE to a window: called at once on its own thread, else queued for
// its thread like a send that nobody waits for, so that a thread changing
// the activation never waits for a busy one.
void notifyActivation(HWND window, WPARAM wParam, LPARAM lParam);
// Top-most tool windows (a wait cursor, a banner) are shown without taking
// the activation from the window that has it.
bool neverActivated(const Window& w);
// Makes `window` the active window (null: none) with WM_ACTIVATE pairs.
void activate(HWND window, WORD how);
// Activates the owner of `leaving`, else the next top-level window.
void activateNext(HWND leaving);
// Destroys a window and its descendants without messages (reset, thread end).
// Returns the posts it dropped. Under the lock.
std::vector<MSG> removeWindowSilently(State& s, HWND handle);
void callDiscardHook(const std::vector<MSG>& dropped);
// The last step of a destruction: removes the record (or keeps it readable
// while its procedure still runs), its timers and its posts.
std::vector<MSG> finalizeWindow(State& s, Window& w);
// Ends the calling thread's window state (its windows, timers and queue).
void endThread(DWORD thread);

// Cancels the popup menu a thread tracks for that window or a window inside it;
// the calling thread's own menu closes its popups at once.
void menuCancelModeSent(HWND window);

// Default window procedure pieces other files need.
LRESULT defaultHitTest(HWND window, POINT screen);
// The desktop's colour: black, as a new screen is.
inline constexpr COLORREF kDesktopColour = RGB(0, 0, 0);
// Fills what top-level windows uncovered (moved, hidden, minimised,
// destroyed) and no visible one covers now with the desktop's colour, so
// that the screen never shows a window that is no longer there.
void paintUncoveredDesktop();
// paintUncoveredDesktop, then the drawing library's publish.
void publishScreen();
// Sends WM_PAINT to the window, then to its descendants, that need it.
void paintTree(HWND window);
std::uint64_t realMilliseconds();
void startWatchdogIfNeeded(State& s);
// One line per open top-level window (the lock held).
std::string describeTopLevelWindows(State& s);
// Injected input not yet handled: raw events waiting, one being delivered, or
// messages made of them waiting in a thread's queue. Under the lock.
bool inputPending(State& s);

}  // namespace shim::user
