#include "shim/screen/WalkRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Clock.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Threads.h"
#include "shim/screen/EventMapping.h"
#include "shim/screen/LiveScreen.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Styles.h"

extern char** environ;

namespace shim::screen {
namespace {

using Clock = std::chrono::steady_clock;

// ---- The format -----------------------------------------------------------------------------

struct VerbRule {
  std::string_view verb;
  std::size_t arguments;
  // Further arguments of the last one's kind may follow (a dialog's caption
  // on each kind of screen).
  bool more = false;
};
constexpr std::array<VerbRule, 17> kVerbs{{{"timeout", 1},
                                           {"page", 1},
                                           {"dialog", 1, true},
                                           {"gone", 1},
                                           {"tap", 1},
                                           {"check", 2},
                                           {"tree", 2},
                                           {"choose", 2},
                                           {"type", 2},
                                           {"key", 1},
                                           {"menu", 0},
                                           {"item", 1},
                                           {"answer", 1},
                                           {"cancel", 0},
                                           {"expect", 2},
                                           {"expect-contains", 2},
                                           {"snapshot", 1}}};

// A key as the walk names it, the key of the live window's keyboard that
// gives it (SDL), and its X11 name for xdotool.
struct KeyName {
  std::string_view name;
  SDL_Keycode key;
  const char* x11;
};
constexpr std::array<KeyName, 9> kKeys{{{"RETURN", SDLK_RETURN, "Return"},
                                        {"BACK", SDLK_BACKSPACE, "BackSpace"},
                                        {"TAB", SDLK_TAB, "Tab"},
                                        {"ESCAPE", SDLK_ESCAPE, "Escape"},
                                        {"SPACE", SDLK_SPACE, "space"},
                                        {"UP", SDLK_UP, "Up"},
                                        {"DOWN", SDLK_DOWN, "Down"},
                                        {"LEFT", SDLK_LEFT, "Left"},
                                        {"RIGHT", SDLK_RIGHT, "Right"}}};

const KeyName* findKey(std::string_view name) {
  for (const KeyName& key : kKeys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A control id: decimal, 0 to 65535.
std::optional<int> parseId(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// Seconds with at most three decimals, above 0 and up to a day; milliseconds.
std::optional<std::uint32_t> parseSeconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() || whole.size() > 5 || fraction.size() > 3 ||
      (dot != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  std::uint32_t milliseconds = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    milliseconds = milliseconds * 10 + static_cast<std::uint32_t>(c - '0');
  }
  milliseconds *= 1000;
  std::uint32_t scale = 100;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    milliseconds += static_cast<std::uint32_t>(c - '0') * scale;
    scale /= 10;
  }
  if (milliseconds == 0 || milliseconds > 86400u * 1000u) return std::nullopt;
  return milliseconds;
}

// Splits a line into words; an error text when it cannot.
std::string splitWords(std::string_view line, std::vector<std::string>& words) {
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return {};
    std::string word;
    if (line[i] == '"') {
      ++i;
      for (;;) {
        if (i == line.size()) return "unterminated quote";
        const char c = line[i++];
        if (c == '"') break;
        if (c == '\\') {
          if (i == line.size()) return "unterminated quote";
          const char escaped = line[i++];
          if (escaped != '"' && escaped != '\\') {
            return std::string("bad escape \\") + escaped + " (write \\\\ for a backslash)";
          }
          word += escaped;
        } else {
          word += c;
        }
      }
      if (i < line.size() && !isBlank(line[i])) return "text right after a closing quote";
    } else {
      while (i < line.size() && !isBlank(line[i])) {
        if (line[i] == '"') return "quote inside an unquoted argument";
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
}

// What is wrong with a step's arguments; empty when nothing.
std::string checkArguments(const WalkStep& step) {
  const auto& a = step.arguments;
  auto id = [&](std::size_t index) -> std::string {
    return parseId(a[index]) ? std::string() : "bad number \"" + a[index] + "\"";
  };
  const std::string& verb = step.verb;
  if (verb == "timeout") {
    return parseSeconds(a[0]) ? std::string() : "bad number \"" + a[0] + "\"";
  }
  if (verb == "page" || verb == "tap" || verb == "tree" || verb == "choose" || verb == "type" ||
      verb == "expect" || verb == "expect-contains") {
    return id(0);
  }
  if (verb == "check") {
    if (std::string bad = id(0); !bad.empty()) return bad;
    if (a[1] != "on" && a[1] != "off") return "expected on or off, not \"" + a[1] + "\"";
  }
  if (verb == "key" && findKey(a[0]) == nullptr) return "unknown key \"" + a[0] + "\"";
  if (verb == "snapshot" &&
      (a[0].empty() || a[0].front() == '.' || a[0].find_first_of("/\\") != std::string::npos)) {
    return "bad snapshot name \"" + a[0] + "\"";
  }
  return {};
}

// ---- Input: the harness's queue, or the X server through xdotool ------------------------------

// Runs xdotool with the arguments (no shell); false when it could not run or
// failed.
bool runXdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Input {
 public:
  explicit Input(bool x11) : x11_(x11) {}
  bool x11() const { return x11_; }

  // False when the input could not be given.
  bool tapCentre(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return tapAt(window, POINT{rect.right / 2, rect.bottom / 2});
  }
  bool tapAt(HWND window, POINT client) {
    if (!x11_) {
      shim::ui::tap(window, client);
      return true;
    }
    ClientToScreen(window, &client);
    const int scale = liveScreenScale();
    const unsigned long id = nativeWindowId();
    if (scale == 0 || id == 0) return false;
    return runXdotool({"mousemove", "--window", std::to_string(id),
                       std::to_string(client.x * scale + scale / 2),
                       std::to_string(client.y * scale + scale / 2), "click", "1"});
  }
  // Without X, the key goes through the live window's own mapping, as the
  // key of a keyboard there would: a key that mapping lacks does nothing.
  bool key(const KeyName& key) {
    if (!x11_) {
      HarnessInputSink sink;
      SDL_Event event{};
      event.key.keysym.sym = key.key;
      for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        event.type = type;
        mapEvent(event, 1, sink);
      }
      return true;
    }
    return runXdotool({"key", key.x11});
  }
  // Selects the whole text of the focused edit (Home, then Shift+End).
  bool selectAll() {
    if (!x11_) {
      shim::ui::keyPress(VK_HOME);
      shim::ui::key(VK_SHIFT, true);
      shim::ui::keyPress(VK_END);
      shim::ui::key(VK_SHIFT, false);
      return true;
    }
    return runXdotool({"key", "Home", "shift+End"});
  }
  bool type(const std::string& utf8) {
    if (utf8.empty()) return key(kKeys[1]);  // BACK removes the selection
    if (!x11_) {
      shim::ui::type(fromUtf8(utf8));
      return true;
    }
    return runXdotool({"type", "--delay", "20", utf8});
  }

 private:
  bool x11_;
};

// ---- Windows as the steps see them -------------------------------------------------------------

bool onThisThread(HWND window) {
  return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

HWND topLevelOf(HWND window) {
  while (window != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0) {
    window = GetParent(window);
  }
  return window;
}

int templateOf(HWND window) {
  HMODULE module = nullptr;
  int id = 0;
  return shim::dialogOrigin(window, &module, &id) ? id : 0;
}

std::string inQuotes(const std::u16string& text) { return "\"" + toUtf8(text) + "\""; }

// The visible page dialogs (children of top-level windows) and top-level
// windows, for what a wait saw.
std::string visibleWindows() {
  std::string seen;
  for (HWND top : shim::ui::topLevelWindows()) {
    if (IsWindowVisible(top) == FALSE) continue;
    if (!seen.empty()) seen += ", ";
    seen += "window " + inQuotes(shim::ui::windowText(top));
    if (const int id = templateOf(top); id != 0) seen += " (template " + std::to_string(id) + ")";
    if (IsWindowEnabled(top) == FALSE) seen += " disabled";
    for (HWND child : shim::ui::childWindows(top)) {
      if (IsWindowVisible(child) == FALSE) continue;
      if (const int id = templateOf(child); id != 0) seen += " showing page " + std::to_string(id);
    }
  }
  return seen.empty() ? "no visible window" : seen;
}

// ---- The runner -----------------------------------------------------------------------------

enum class Outcome { Done, Wait, Failed };

// Steps that act on no window (a wait for a window to go, a new bound) need
// no idle thread: the watcher runs them too, so a walk may end after the
// last loop did.
bool needsNoThread(const WalkStep& step) { return step.verb == "gone" || step.verb == "timeout"; }

class Runner {
 public:
  static Runner& instance() {
    static Runner runner;
    return runner;
  }

  bool start(Walk walk, WalkOptions options);
  WalkState state() {
    std::lock_guard lock(mutex_);
    return state_;
  }
  WalkState waitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return state_ != WalkState::Running; });
    return state_;
  }
  WalkState stop();

 private:
  void log(const std::string& line) {
    if (options_.log) {
      options_.log(line);
    } else {
      std::cerr << line << '\n';
    }
  }
  void onIdle();
  void watch();
  // Runs the current step once if it may run now (from the watcher: only a
  // step that needs no thread); the lock held.
  void advance(bool watcher);
  // Runs the current step once; `seen_` tells what a wait saw.
  Outcome perform(const WalkStep& step);
  Outcome fail(std::string what) {
    seen_ = std::move(what);
    return Outcome::Failed;
  }
  // The walk fails at its current step (the lock held).
  void failWalk(const std::string& what);
  void beginStep(Clock::time_point now);

  // The dialog becomes the current one; since when, on the stand-in's
  // clock, when it is another than before.
  void makeCurrent(HWND dialog) {
    if (dialog != current_) currentSince_ = shim::currentClock().monotonicMilliseconds();
    current_ = dialog;
  }
  // Whether a page made from the template `shown` is the one a step names
  // by `named`: the same template, or another of its set.
  bool samePage(int named, int shown) const {
    if (named == shown) return true;
    for (const std::vector<int>& set : options_.templateSets) {
      if (std::find(set.begin(), set.end(), named) != set.end() &&
          std::find(set.begin(), set.end(), shown) != set.end()) {
        return true;
      }
    }
    return false;
  }
  // Helpers of the steps on the current dialog.
  bool currentReady();
  HWND control(const WalkStep& step, std::size_t argument);
  // A tap on the control's centre, or with onMark on a check box's mark.
  Outcome tapControl(HWND control, bool onMark = false);
  Outcome check(const WalkStep& step);
  Outcome tree(const WalkStep& step);
  Outcome choose(const WalkStep& step);
  Outcome type(const WalkStep& step);
  Outcome answer(const WalkStep& step);
  // Whether what appeared at `since` (the stand-in clock's milliseconds) has
  // been there for the double-tap time; else `seen_` says how long.
  bool seenLongEnough(std::uint64_t since, const char* what);
  Outcome afterInput(bool given) {
    if (!given) return fail("the input could not be given (xdotool failed)");
    // Input through the X server arrives on its own time: the next step
    // waits a little for it.
    if (options_.x11Input) settleUntil_ = Clock::now() + std::chrono::milliseconds(300);
    return Outcome::Done;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Walk walk_;
  WalkOptions options_;
  std::optional<Input> input_;
  WalkState state_ = WalkState::None;
  std::size_t next_ = 0;
  bool logged_ = false;  // the step's line was logged
  int phase_ = 0;        // within a step of several actions
  std::uint32_t timeoutMs_ = 30000;
  Clock::time_point stepStarted_;
  Clock::time_point settleUntil_;
  std::string seen_;
  HWND current_ = nullptr;
  std::uint64_t currentSince_ = 0;  // the stand-in clock's milliseconds
  HWND box_ = nullptr;              // the box `answer` saw last, and since when
  std::uint64_t boxSince_ = 0;
  HWND typedInto_ = nullptr;  // where `type` typed
  // For `gone`: the visible windows of its caption when it began.
  std::vector<HWND> going_;
  std::atomic<bool> busy_{false};  // the walk's turn (WalkTurn)
  std::optional<shim::ui::IdleHookScope> hook_;
  std::thread watcher_;
  bool stopWatcher_ = false;
};

bool Runner::start(Walk walk, WalkOptions options) {
  stop();
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
  if (options_.x11Input && nativeWindowId() == 0) {
    log("Walk refused: KORVAN_WALK_INPUT=x11 needs the open live window (KORVAN_SCREEN=window)");
    state_ = WalkState::None;
    return false;
  }
  walk_ = std::move(walk);
  input_.emplace(options_.x11Input);
  next_ = 0;
  current_ = nullptr;
  box_ = nullptr;
  timeoutMs_ = options_.timeoutMilliseconds;
  settleUntil_ = Clock::now();
  state_ = WalkState::Running;
  beginStep(Clock::now());
  if (state_ == WalkState::Running) {
    hook_.emplace(shim::ui::onIdle([this] { onIdle(); }));
    stopWatcher_ = false;
    watcher_ = std::thread([this] { watch(); });
  }
  return true;
}

WalkState Runner::stop() {
  std::thread watcher;
  WalkState ended;
  {
    std::lock_guard lock(mutex_);
    if (state_ == WalkState::Running) failWalk("the run ended before this step");
    hook_.reset();
    stopWatcher_ = true;
    changed_.notify_all();
    watcher = std::move(watcher_);
    ended = state_;
  }
  if (watcher.joinable()) watcher.join();
  return ended;
}

void Runner::beginStep(Clock::time_point now) {
  if (next_ == walk_.steps.size()) {
    state_ = WalkState::Done;
    log("Walk done: " + walk_.file);
    changed_.notify_all();
    return;
  }
  logged_ = false;
  phase_ = 0;
  seen_.clear();
  // A window `gone` waits for is one there as the step begins: the step
  // before may have closed it, and another of the same caption may follow
  // before any thread is idle (two questions in a row).
  going_.clear();
  const WalkStep& step = walk_.steps[next_];
  if (step.verb == "gone") {
    const std::u16string caption = fromUtf8(step.arguments[0]);
    for (HWND top : shim::ui::topLevelWindows()) {
      if (IsWindowVisible(top) != FALSE && shim::ui::windowText(top) == caption)
        going_.push_back(top);
    }
  }
  stepStarted_ = now + std::chrono::milliseconds(options_.delayMilliseconds);
  settleUntil_ = std::max(settleUntil_, stepStarted_);
}

void Runner::failWalk(const std::string& what) {
  const WalkStep& step = walk_.steps[std::min(next_, walk_.steps.size() - 1)];
  log("Walk failed at " + walk_.file + ":" + std::to_string(step.line) + ": " + step.text + ": " +
      what);
  log("Open top-level windows:");
  std::istringstream windows(shim::ui::describeTopLevelWindows());
  for (std::string line; std::getline(windows, line);) log(line);
  state_ = WalkState::Failed;
  changed_.notify_all();
  shim::ui::endEveryModalLoop();
}

// The turn at the walk, taken by one thread at a time: a thread that finds it
// taken goes back to its loop, where it answers what the walker sends it (a
// window's text), instead of waiting for the walker's lock.
class WalkTurn {
 public:
  explicit WalkTurn(std::atomic<bool>& busy) : busy_(busy) {
    bool expected = false;
    taken_ = busy_.compare_exchange_strong(expected, true);
  }
  ~WalkTurn() {
    if (taken_) busy_ = false;
  }
  WalkTurn(const WalkTurn&) = delete;
  WalkTurn& operator=(const WalkTurn&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& busy_;
  bool taken_ = false;
};

void Runner::watch() {
  std::unique_lock lock(mutex_);
  while (!stopWatcher_) {
    changed_.wait_for(lock, std::chrono::milliseconds(20));
    if (state_ != WalkState::Running) continue;
    const WalkTurn turn(busy_);
    if (!turn.taken()) continue;
    advance(true);
    if (state_ != WalkState::Running) continue;
    const auto now = Clock::now();
    if (now > stepStarted_ && now - stepStarted_ > std::chrono::milliseconds(timeoutMs_)) {
      const std::string waited =
          std::to_string(timeoutMs_ / 1000) + "." + std::to_string(timeoutMs_ % 1000 / 100) + " s";
      failWalk("timed out after " + waited + (seen_.empty() ? std::string() : "; saw " + seen_));
    }
  }
}

void Runner::onIdle() {
  const WalkTurn turn(busy_);
  if (!turn.taken()) return;
  std::lock_guard lock(mutex_);
  advance(false);
}

void Runner::advance(bool watcher) {
  if (state_ != WalkState::Running) return;
  const auto now = Clock::now();
  if (now < settleUntil_) return;
  const WalkStep& step = walk_.steps[next_];
  if (watcher && !needsNoThread(step)) return;
  if (!logged_) {
    log("Walk step " + walk_.file + ":" + std::to_string(step.line) + ": " + step.text);
    logged_ = true;
  }
  if (!watcher && options_.beforeStep && !options_.beforeStep()) {
    seen_ = "the walk held by the program that runs it";
    return;
  }
  switch (perform(step)) {
    case Outcome::Wait:
      return;
    case Outcome::Failed:
      failWalk(seen_);
      return;
    case Outcome::Done:
      ++next_;
      beginStep(Clock::now());
      return;
  }
}

bool Runner::currentReady() {
  if (!onThisThread(current_)) {
    seen_ = "the dialog's thread is not idle";
    return false;
  }
  HWND top = topLevelOf(current_);
  if (top == nullptr || IsWindowEnabled(top) == FALSE) {
    seen_ = "the dialog's window is disabled; " + visibleWindows();
    return false;
  }
  return true;
}

HWND Runner::control(const WalkStep& step, std::size_t argument) {
  const int id = *parseId(step.arguments[argument]);
  HWND found = GetDlgItem(current_, id);
  if (found == nullptr) {
    seen_ = "no control " + std::to_string(id) + " in the dialog (template " +
            std::to_string(templateOf(current_)) + ")";
  }
  return found;
}

Outcome Runner::tapControl(HWND target, bool onMark) {
  // A person waits for a control to show and be enabled (a page enables Next
  // once its checks ended); the wait is bounded as every other.
  const int id = GetDlgCtrlID(target);
  if (IsWindowVisible(target) == FALSE) {
    seen_ = "control " + std::to_string(id) + " is hidden";
    return Outcome::Wait;
  }
  if (IsWindowEnabled(target) == FALSE) {
    seen_ = "control " + std::to_string(id) + " is disabled";
    return Outcome::Wait;
  }
  if (!onMark) return afterInput(input_->tapCentre(target));
  // The mark sits at the box's left end (its right end with the text on its
  // left), at mid-height; a box laid out wider than its text takes no tap
  // right of it.
  RECT client{};
  GetClientRect(target, &client);
  const bool markRight = (GetWindowLongW(target, GWL_STYLE) & BS_LEFTTEXT) != 0 ||
                         (GetWindowLongW(target, GWL_EXSTYLE) & WS_EX_RIGHT) != 0;
  const LONG inset = std::min<LONG>(4, client.right / 2);
  return afterInput(input_->tapAt(
      target, POINT{markRight ? client.right - 1 - inset : inset, client.bottom / 2}));
}

Outcome Runner::perform(const WalkStep& step) {
  const std::string& verb = step.verb;
  const auto& a = step.arguments;
  if (verb == "timeout") {
    timeoutMs_ = *parseSeconds(a[0]);
    return Outcome::Done;
  }
  if (verb == "snapshot") {
    if (options_.snapshots.empty()) return Outcome::Done;
    // Every thread that waits runs the walk; the picture is taken while the
    // current dialog's thread is idle, never while it is halfway through
    // painting what its workers just reported.
    if (current_ != nullptr && IsWindow(current_) && !onThisThread(current_)) {
      seen_ = "the dialog's thread is not idle";
      return Outcome::Wait;
    }
    if (options_.checkSnapshot) {
      if (const std::string wrong = options_.checkSnapshot(a[0]); !wrong.empty()) {
        return fail("the snapshot " + a[0] + " shows " + wrong);
      }
    }
    const std::filesystem::path file = options_.snapshots / (a[0] + ".png");
    if (!shim::ui::snapshot(nullptr, file)) return fail("cannot write " + file.string());
    return Outcome::Done;
  }
  if (verb == "page") {
    const int id = *parseId(a[0]);
    for (HWND top : shim::ui::topLevelWindows()) {
      if (IsWindowVisible(top) == FALSE || IsWindowEnabled(top) == FALSE) continue;
      for (HWND child : shim::ui::childWindows(top)) {
        if (IsWindowVisible(child) != FALSE && samePage(id, templateOf(child))) {
          if (!onThisThread(child)) {
            seen_ = "the page's thread is not idle";
            return Outcome::Wait;
          }
          makeCurrent(child);
          return Outcome::Done;
        }
      }
    }
    seen_ = visibleWindows();
    return Outcome::Wait;
  }
  if (verb == "dialog") {
    std::vector<std::u16string> captions;
    for (const std::string& caption : a) captions.push_back(fromUtf8(caption));
    for (HWND top : shim::ui::topLevelWindows()) {
      if (IsWindowVisible(top) == FALSE || IsWindowEnabled(top) == FALSE ||
          std::find(captions.begin(), captions.end(), shim::ui::windowText(top)) ==
              captions.end()) {
        continue;
      }
      if (!onThisThread(top)) {
        seen_ = "the dialog's thread is not idle";
        return Outcome::Wait;
      }
      makeCurrent(top);
      return Outcome::Done;
    }
    seen_ = visibleWindows();
    return Outcome::Wait;
  }
  if (verb == "gone") {
    for (HWND going : going_) {
      if (IsWindow(going) != FALSE && IsWindowVisible(going) != FALSE) {
        seen_ = visibleWindows();
        return Outcome::Wait;
      }
    }
    return Outcome::Done;
  }
  if (verb == "answer") return answer(step);

  // The steps on the current dialog.
  if (current_ == nullptr) return fail("no current dialog (a page or dialog step comes first)");
  if (!IsWindow(current_)) return fail("the current dialog is gone; " + visibleWindows());
  // Typing goes on in a window the tap opened over the dialog (the soft
  // keyboard), on the same thread.
  const bool typingOn = verb == "type" && phase_ > 0;
  if (!typingOn && !currentReady()) return Outcome::Wait;
  // A person's tap or key on a dialog that has just appeared is no second
  // tap of a double tap, or second key, meant for what was there before.
  const bool input = verb == "tap" || verb == "check" || verb == "tree" || verb == "choose" ||
                     verb == "type" || verb == "key" || verb == "menu" || verb == "cancel";
  if (input && !typingOn && !seenLongEnough(currentSince_, "dialog")) return Outcome::Wait;
  if (verb == "tap") {
    HWND target = control(step, 0);
    if (target == nullptr) return Outcome::Failed;
    return tapControl(target);
  }
  if (verb == "check") return check(step);
  if (verb == "tree") return tree(step);
  if (verb == "choose") return choose(step);
  if (verb == "type") return type(step);
  if (verb == "key") return afterInput(input_->key(*findKey(a[0])));
  if (verb == "menu" || verb == "cancel") {
    HWND top = topLevelOf(current_);
    HWND button =
        verb == "menu" ? shim::ui::titleBarMenuButton(top) : shim::ui::titleBarCloseButton(top);
    if (button == nullptr) return fail("the window has no title-bar button");
    return afterInput(input_->tapCentre(button));
  }
  if (verb == "item") {
    const shim::ui::PopupItemSearch found = shim::ui::findOpenPopupItem(fromUtf8(a[0]));
    if (!found.menuOpen) {
      seen_ = "no popup menu open on the dialog's thread";
      return Outcome::Wait;
    }
    if (!found.point) {
      std::string labels;
      for (const std::u16string& label : found.labels) labels += " " + inQuotes(label);
      return fail("the menu has no such item; its items:" + labels);
    }
    if (!found.selectable) return fail("the item is grayed");
    HWND popup = WindowFromPoint(*found.point);
    POINT client = *found.point;
    ScreenToClient(popup, &client);
    return afterInput(input_->tapAt(popup, client));
  }
  if (verb == "expect" || verb == "expect-contains") {
    HWND target = control(step, 0);
    if (target == nullptr) return Outcome::Failed;
    const std::u16string shown = shim::ui::windowText(target);
    const std::u16string wanted = fromUtf8(a[1]);
    const bool matches =
        verb == "expect" ? shown == wanted : shown.find(wanted) != std::u16string::npos;
    if (!matches) return fail("control " + a[0] + " shows " + inQuotes(shown));
    return Outcome::Done;
  }
  return fail("unknown step");
}

Outcome Runner::check(const WalkStep& step) {
  HWND box = control(step, 0);
  if (box == nullptr) return Outcome::Failed;
  const bool wanted = step.arguments[1] == "on";
  const bool on = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (on == wanted) return Outcome::Done;
  if (phase_ == 1)
    return fail("check box " + step.arguments[0] + " is not " + step.arguments[1] +
                " after the tap");
  const Outcome tapped = tapControl(box, true);
  if (tapped != Outcome::Done) return tapped;
  phase_ = 1;
  return Outcome::Wait;
}

Outcome Runner::type(const WalkStep& step) {
  HWND edit = control(step, 0);
  if (edit == nullptr) return Outcome::Failed;
  switch (phase_) {
    case 0: {
      const Outcome tapped = tapControl(edit);
      if (tapped != Outcome::Done) return tapped;
      phase_ = 1;
      return Outcome::Wait;
    }
    case 1: {
      // The keys go to the focus: the control, or the field of a window the
      // tap opened (the soft keyboard's copy of the text).
      HWND focus = GetFocus();
      typedInto_ = focus != nullptr && onThisThread(focus) ? focus : edit;
      if (afterInput(input_->selectAll() && input_->type(step.arguments[1])) != Outcome::Done) {
        return Outcome::Failed;
      }
      phase_ = 2;
      return Outcome::Wait;
    }
    default: {
      HWND typed = IsWindow(typedInto_) ? typedInto_ : edit;
      const std::u16string shown = shim::ui::windowText(typed);
      if (shown != fromUtf8(step.arguments[1])) {
        return fail((typed == edit ? "control " + step.arguments[0]
                                   : "the field that had the focus (" +
                                         std::to_string(GetDlgCtrlID(typed)) + ")") +
                    " shows " + inQuotes(shown) + " after typing");
      }
      return Outcome::Done;
    }
  }
}

Outcome Runner::tree(const WalkStep& step) {
  HWND view = control(step, 0);
  if (view == nullptr) return Outcome::Failed;
  // Walk the label path down to the item; a collapsed item on the way is
  // expanded by a tap on its button first.
  std::vector<std::u16string> path;
  {
    const std::u16string whole = fromUtf8(step.arguments[1]);
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = whole.find(u'/', start);
      path.push_back(whole.substr(start, slash - start));
      if (slash == std::u16string::npos) break;
      start = slash + 1;
    }
  }
  auto labelOf = [&](HTREEITEM item) {
    char16_t text[260] = {};
    TVITEMW data{};
    data.mask = TVIF_TEXT | TVIF_STATE;
    data.hItem = item;
    data.pszText = text;
    data.cchTextMax = 260;
    SendMessageW(view, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
    return std::u16string(text);
  };
  auto isExpanded = [&](HTREEITEM item) {
    return (SendMessageW(view, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) &
            TVIS_EXPANDED) != 0;
  };
  // Taps the first point left of the item's text that hits the part.
  auto tapPart = [&](HTREEITEM item, UINT part) -> std::optional<Outcome> {
    SendMessageW(view, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    RECT rect{};
    if (!TreeView_GetItemRect(view, item, &rect, TRUE)) {
      return std::nullopt;
    }
    const int y = (rect.top + rect.bottom) / 2;
    auto hits = [&](int x) {
      TVHITTESTINFO hit{};
      hit.pt = POINT{x, y};
      SendMessageW(view, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      return hit.hItem == item && (hit.flags & part) != 0;
    };
    // The part's span on the item's row, left of its text: tap its middle.
    int right = rect.left - 1;
    while (right >= 0 && !hits(right)) --right;
    if (right >= 0) {
      int left = right;
      while (left > 0 && hits(left - 1)) --left;
      return afterInput(input_->tapAt(view, POINT{(left + right) / 2, y}));
    }
    return std::nullopt;
  };
  HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(view, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (std::size_t level = 0; level < path.size(); ++level) {
    std::string labels;
    while (item != nullptr && labelOf(item) != path[level]) {
      labels += " " + inQuotes(labelOf(item));
      item = reinterpret_cast<HTREEITEM>(
          SendMessageW(view, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
    if (item == nullptr) {
      return fail("no item " + inQuotes(path[level]) + " at that level; its items:" + labels);
    }
    if (level + 1 == path.size()) break;
    if (!isExpanded(item)) {
      if (phase_ > 20) return fail("item " + inQuotes(path[level]) + " does not expand");
      ++phase_;
      const std::optional<Outcome> tapped = tapPart(item, TVHT_ONITEMBUTTON);
      if (!tapped) return fail("item " + inQuotes(path[level]) + " shows no button to expand it");
      return *tapped == Outcome::Done ? Outcome::Wait : *tapped;
    }
    item = reinterpret_cast<HTREEITEM>(
        SendMessageW(view, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
  }
  const std::optional<Outcome> tapped = tapPart(item, TVHT_ONITEMSTATEICON);
  if (!tapped) return fail("the item shows no check box");
  return *tapped;
}

namespace {

// The item texts of a list box or combo box (for what a step saw).
std::string itemTexts(HWND box, bool combo) {
  const UINT countMessage = combo ? CB_GETCOUNT : LB_GETCOUNT;
  const UINT lengthMessage = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
  const UINT textMessage = combo ? CB_GETLBTEXT : LB_GETTEXT;
  const LRESULT count = SendMessageW(box, countMessage, 0, 0);
  std::string texts;
  for (LRESULT i = 0; i < count && i < 50; ++i) {
    const LRESULT length = SendMessageW(box, lengthMessage, static_cast<WPARAM>(i), 0);
    if (length < 0 || length > 1000) continue;
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(box, textMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    texts += " " + inQuotes(text);
  }
  return texts.empty() ? " none" : texts;
}

}  // namespace

Outcome Runner::choose(const WalkStep& step) {
  HWND box = control(step, 0);
  if (box == nullptr) return Outcome::Failed;
  const std::u16string wanted = fromUtf8(step.arguments[1]);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  const bool combo = GetComboBoxInfo(box, &info) != FALSE;
  const LRESULT index =
      SendMessageW(box, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(wanted.c_str()));
  if (index < 0) {
    // A page may fill its list once its work ended: the wait is bounded.
    seen_ = "no item " + inQuotes(wanted) + "; its items:" + itemTexts(box, combo);
    return Outcome::Wait;
  }
  const LRESULT selected = SendMessageW(box, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  // Chosen already (also on a combo box that offers no other choice and is
  // disabled), or by the taps before.
  if (selected == index) return Outcome::Done;
  if (phase_ == 2 || (phase_ == 1 && !combo)) return fail("the tap did not choose the item");
  if (IsWindowVisible(box) == FALSE || IsWindowEnabled(box) == FALSE) {
    seen_ = "control " + step.arguments[0] + " is hidden or disabled";
    return Outcome::Wait;
  }
  // The list to tap the item in: the list box itself, or the combo box's
  // list, opened first by a tap on its arrow (or its field).
  HWND list = box;
  if (combo) {
    if (phase_ == 0) {
      phase_ = 1;
      const RECT& arrow = info.rcButton.right > info.rcButton.left ? info.rcButton : info.rcItem;
      const Outcome tapped = afterInput(input_->tapAt(
          box, POINT{(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2}));
      return tapped == Outcome::Done ? Outcome::Wait : tapped;
    }
    list = info.hwndList;
    if (list == nullptr || IsWindowVisible(list) == FALSE) {
      return fail("the combo box's list did not open");
    }
  }
  RECT client{};
  GetClientRect(list, &client);
  const auto height = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  if (height <= 0) return fail("the list's items have no height");
  auto top = static_cast<LONG>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
  const LONG visible = std::max<LONG>(client.bottom / height, 1);
  if (index < top || index >= top + visible) {
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    top = static_cast<LONG>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
  }
  phase_ = 2;
  const LONG y = (static_cast<LONG>(index) - top) * height + height / 2;
  const Outcome tapped = afterInput(input_->tapAt(list, POINT{client.right / 2, y}));
  return tapped == Outcome::Done ? Outcome::Wait : tapped;
}

bool Runner::seenLongEnough(std::uint64_t since, const char* what) {
  const std::uint64_t now = shim::currentClock().monotonicMilliseconds();
  if (now >= since + GetDoubleClickTime()) return true;
  seen_ = std::string("the ") + what + " appeared less than the double-tap time ago (" +
          std::to_string(now - since) + " ms)";
  return false;
}

Outcome Runner::answer(const WalkStep& step) {
  for (HWND top : shim::ui::topLevelWindows()) {
    if (IsWindowVisible(top) == FALSE || IsWindowEnabled(top) == FALSE ||
        !shim::ui::isBox(top, options_.boxes)) {
      continue;
    }
    if (!onThisThread(top)) {
      seen_ = "the box's thread is not idle";
      return Outcome::Wait;
    }
    if (top != box_) {
      box_ = top;
      boxSince_ = shim::currentClock().monotonicMilliseconds();
    }
    if (!seenLongEnough(boxSince_, "box")) return Outcome::Wait;
    const shim::ui::ShownBox box = shim::ui::readBox(top, options_.boxes);
    log("Walk box: " + box.describe());
    const std::string& label = step.arguments[0];
    if (!options_.x11Input) {
      const shim::ui::BoxAnswer given = label == "cross" ? shim::ui::BoxAnswer::cross()
                                        : label == "enter"
                                            ? shim::ui::BoxAnswer::enter()
                                            : shim::ui::BoxAnswer::tap(fromUtf8(label));
      const std::string refused = shim::ui::answerBox(box, given, options_.boxes);
      return refused.empty() ? Outcome::Done : fail(refused);
    }
    if (label == "enter") return afterInput(input_->key(kKeys[0]));
    int id = label == "cross" ? options_.boxes.closeCross : 0;
    for (const shim::ui::ShownBox::Button& button : box.buttons) {
      if (button.label == fromUtf8(label)) id = button.id;
    }
    HWND target = id != 0 ? GetDlgItem(top, id) : nullptr;
    if (target == nullptr) return fail(box.describe() + " has no button \"" + label + "\"");
    return afterInput(input_->tapCentre(target));
  }
  seen_ = "no message box; " + visibleWindows();
  return Outcome::Wait;
}

// ---- The environment
// -----------------------------------------------------------------------------

std::optional<std::uint32_t> parseMilliseconds(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || c - text >= 9) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool parseWalk(const std::string& file, std::string_view text, Walk& walk, std::string& error) {
  walk = Walk{file, {}};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    auto bad = [&](const std::string& what) {
      error = file + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    if (line.empty() || line.front() == '#') {
      if (text.empty()) break;
      continue;
    }
    std::vector<std::string> words;
    if (std::string problem = splitWords(line, words); !problem.empty()) return bad(problem);
    WalkStep step{number, std::string(line), words.front(), {words.begin() + 1, words.end()}};
    const auto rule = std::find_if(kVerbs.begin(), kVerbs.end(),
                                   [&](const VerbRule& r) { return r.verb == step.verb; });
    if (rule == kVerbs.end()) return bad("unknown step \"" + step.verb + "\"");
    if (step.arguments.size() < rule->arguments) {
      return bad("missing argument: \"" + step.verb + "\" takes " +
                 std::to_string(rule->arguments));
    }
    if (step.arguments.size() > rule->arguments && !rule->more) {
      return bad("surplus argument: \"" + step.verb + "\" takes " +
                 std::to_string(rule->arguments));
    }
    if (std::string problem = checkArguments(step); !problem.empty()) return bad(problem);
    walk.steps.push_back(std::move(step));
    if (text.empty()) break;
  }
  return true;
}

bool readWalk(const std::filesystem::path& file, Walk& walk, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file.string() + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parseWalk(file.string(), text.str(), walk, error);
}

bool startWalk(Walk walk, WalkOptions options) {
  return Runner::instance().start(std::move(walk), std::move(options));
}

WalkRequest startWalkIfRequested(const WalkLog& log, const shim::ui::BoxLayout& boxes,
                                 std::vector<std::vector<int>> templateSets) {
  const char* file = std::getenv("KORVAN_WALK");
  if (file == nullptr || *file == '\0') return WalkRequest::None;
  auto refuse = [&](const std::string& line) {
    if (log) {
      log(line);
    } else {
      std::cerr << line << '\n';
    }
    return WalkRequest::Refused;
  };
  WalkOptions options;
  options.log = log;
  options.boxes = boxes;
  options.templateSets = std::move(templateSets);
  if (const char* folder = std::getenv("KORVAN_WALK_SNAPSHOTS"); folder != nullptr && *folder) {
    options.snapshots = folder;
    std::error_code ignored;
    std::filesystem::create_directories(options.snapshots, ignored);
  }
  if (const char* delay = std::getenv("KORVAN_WALK_DELAY"); delay != nullptr && *delay) {
    const auto milliseconds = parseMilliseconds(delay);
    if (!milliseconds)
      return refuse("Walk refused: bad KORVAN_WALK_DELAY \"" + std::string(delay) + "\"");
    options.delayMilliseconds = *milliseconds;
  }
  if (const char* seconds = std::getenv("KORVAN_WALK_TIMEOUT"); seconds != nullptr && *seconds) {
    const auto milliseconds = parseSeconds(seconds);
    if (!milliseconds) {
      return refuse("Walk refused: bad KORVAN_WALK_TIMEOUT \"" + std::string(seconds) + "\"");
    }
    options.timeoutMilliseconds = *milliseconds;
  }
  if (const char* input = std::getenv("KORVAN_WALK_INPUT"); input != nullptr && *input) {
    const std::string_view kind(input);
    if (kind != "x11" && kind != "harness") {
      return refuse("Walk refused: KORVAN_WALK_INPUT must be x11 or harness, not \"" +
                    std::string(kind) + "\"");
    }
    options.x11Input = kind == "x11";
  }
  Walk walk;
  std::string error;
  if (!readWalk(file, walk, error)) return refuse("Walk refused: " + error);
  return startWalk(std::move(walk), std::move(options)) ? WalkRequest::Started
                                                        : WalkRequest::Refused;
}

WalkState walkState() { return Runner::instance().state(); }

WalkState waitForWalkEnd(std::chrono::milliseconds limit) {
  return Runner::instance().waitForEnd(limit);
}

WalkState stopWalk() { return Runner::instance().stop(); }

}  // namespace shim::screen
