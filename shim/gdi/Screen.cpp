/*
 * Keeps a back surface that drawing writes and a front surface that viewers read, and moves
 * changes from one to the other. Drawing widens a dirty box through markScreenDrawn; publish
 * copies that box to the front, empties it and calls the listeners. Where the screen lock and the
 * front lock are both needed, the screen lock is taken first, and new code must keep that order or
 * risk a deadlock. The listener list and the colour hook have locks of their own, released before
 * any callback runs.
 */
#include "shim/gdi/Screen.h"

#include <atomic>
#include <map>

#include "shim/kernel/SystemInfo.h"

namespace shim::gdi {
namespace {

// Never destroyed: the toolkit draws and frees objects during static
// destruction, after which a destroyed screen would be a use after free.
struct ScreenState {
  std::recursive_mutex lock;
  Surface back;
  RECT drawn{0, 0, 0, 0};

  std::mutex frontLock;
  Surface front;

  std::mutex listenersLock;
  std::map<int, ScreenListener> listeners;
  int nextListener = 0;

  ScreenState(int width, int height) : back(width, height, 32), front(width, height, 32) {}
};

ScreenState& state() {
  static ScreenState* instance = [] {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    // Screen metrics that no surface can have are replaced by 240 x 320, since the Surface
    // constructor would throw.
    if (!Surface::validSize(width, height)) {
      width = 240;
      height = 320;
    }
    return new ScreenState(width, height);
  }();
  return *instance;
}

std::atomic<std::uint64_t> geometry{1};

std::mutex& hookLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::function<void()>& hook() {
  static auto* instance = new std::function<void()>;
  return *instance;
}

}  // namespace

Surface& screen() { return state().back; }

std::unique_lock<std::recursive_mutex> lockScreen() {
  return std::unique_lock<std::recursive_mutex>(state().lock);
}

bool resizeScreen(int width, int height) {
  if (!Surface::validSize(width, height)) return false;
  ScreenState& s = state();
  {
    std::lock_guard lock(s.lock);
    s.back.reset(width, height);
    s.drawn = s.back.bounds();
    std::lock_guard front(s.frontLock);
    s.front.reset(width, height);
  }
  // Raised after both locks are released, so that window DCs ask again for their visible area on
  // the new screen.
  raiseGeometryCounter();
  return true;
}

void markScreenDrawn(const RECT& box) {
  ScreenState& s = state();
  std::lock_guard lock(s.lock);
  // Cutting the box to the screen keeps the row copies in publish inside the surfaces. A box
  // wholly outside becomes empty and changes nothing.
  s.drawn = unionRects(s.drawn, intersectRects(box, s.back.bounds()));
}

RECT drawnScreenBox() {
  ScreenState& s = state();
  std::lock_guard lock(s.lock);
  return s.drawn;
}

int addScreenListener(ScreenListener listener) {
  ScreenState& s = state();
  std::lock_guard lock(s.listenersLock);
  int id = ++s.nextListener;
  s.listeners.emplace(id, std::move(listener));
  return id;
}

void removeScreenListener(int id) {
  ScreenState& s = state();
  std::lock_guard lock(s.listenersLock);
  s.listeners.erase(id);
}

bool hasScreenListeners() {
  ScreenState& s = state();
  std::lock_guard lock(s.listenersLock);
  return !s.listeners.empty();
}

void publish() {
  ScreenState& s = state();
  std::map<int, ScreenListener> listeners;
  {
    std::lock_guard lock(s.listenersLock);
    if (s.listeners.empty()) return;
    // Callbacks run from a copy, so a listener may add or remove listeners. One removed meanwhile
    // by another thread can still get this last call.
    listeners = s.listeners;
  }
  std::unique_lock lock(s.lock);
  RECT box = s.drawn;
  if (isEmptyRect(box)) return;
  std::lock_guard front(s.frontLock);
  std::size_t bytes = static_cast<std::size_t>(box.right - box.left) * 4;
  for (LONG y = box.top; y < box.bottom; ++y) {
    std::copy_n(s.back.row(y) + static_cast<std::size_t>(box.left) * 4, bytes,
                s.front.row(y) + static_cast<std::size_t>(box.left) * 4);
  }
  s.drawn = RECT{0, 0, 0, 0};
  // Other threads may draw again while the listeners run. The front lock stays held and is not
  // recursive, so a listener must not call readFrontBuffer.
  lock.unlock();
  for (auto& [id, listener] : listeners) listener(s.front, box);
}

void readFrontBuffer(const std::function<void(const Surface& front)>& reader) {
  ScreenState& s = state();
  std::lock_guard front(s.frontLock);
  reader(s.front);
}

void raiseGeometryCounter() { geometry.fetch_add(1); }
std::uint64_t geometryCounter() { return geometry.load(); }

void setSysColorChangeHook(std::function<void()> newHook) {
  std::lock_guard lock(hookLock());
  hook() = std::move(newHook);
}

// Called by SetSysColors (SysColors.cpp).
void notifySysColorChange() {
  std::function<void()> current;
  {
    std::lock_guard lock(hookLock());
    // The hook is called from a copy outside the lock, so it may itself install another hook.
    current = hook();
  }
  if (current) current();
}

}  // namespace shim::gdi
