/*
 * Runs periodic timers from a fixed set of slots, using two threads. The tick thread counts every
 * occupied slot down once per interval; a due window timer gets its message posted at once, while
 * a due callback's slot index goes into dueQueue_ for the dispatcher thread. slotLock_ guards the
 * slots and their count, queueLock_ the queue and the callback slots, and where both are needed
 * slotLock_ is taken first. A process-wide holder creates the shared timer with its tick thread on
 * first use and, once shut down, does not create it again.
 */
#include "kfutils/TicTimer.h"

#include <algorithm>
#include <boost/thread/lock_guard.hpp>
#include <utility>

#include "shim/kernel/Time.h"
#include "zelutils/DbgChk.h"
#include "zelutils/ThreadUtils.h"

namespace kfutils {
namespace {

// The timer whose due callbacks this thread is calling, if any.
thread_local const TicTimer* tDispatchingTimer = nullptr;

// Marks the current thread as calling a timer's callbacks while it lives.
class DispatchScope {
 public:
  // Keeps the earlier mark and puts it back at the end, so nested scopes work and an early return
  // from a pass cannot leave the thread marked.
  explicit DispatchScope(const TicTimer* timer) : previous_(tDispatchingTimer) {
    tDispatchingTimer = timer;
  }
  ~DispatchScope() { tDispatchingTimer = previous_; }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  const TicTimer* previous_;
};

constexpr std::uint32_t kShutdownJoinMs = 5000;

}  // namespace

// The process-wide holder of the service: the tick thread and the timer it
// drives, and whether the service was shut down (it is never created again).
class TicTimerService {
 public:
  // Built on first use and destroyed at process exit, where the destructor shuts the service down
  // if nobody has done so.
  static TicTimerService& get() {
    static TicTimerService service;
    return service;
  }

  ~TicTimerService() { shutDown(); }

  TicTimer* instance() {
    boost::lock_guard<boost::mutex> guard(lock_);
    return instanceLocked();
  }

  bool create() {
    boost::lock_guard<boost::mutex> guard(lock_);
    return createLocked();
  }

  // Runs action(timer) under the holder's lock, so that a shutdown cannot
  // destroy the timer under it; false when there is no service.
  template <class Action>
  bool withInstance(Action action) {
    boost::lock_guard<boost::mutex> guard(lock_);
    TicTimer* timer = instanceLocked();
    return timer != nullptr && action(*timer);
  }

  bool shutDown() {
    TicTimer* timer = nullptr;
    std::shared_ptr<boost::thread> tickThread;
    {
      boost::lock_guard<boost::mutex> guard(lock_);
      // Set together with taking the pointers out, so no other thread can create a new timer in
      // between and only one caller gets to destroy the old one.
      terminated_ = true;
      timer = std::exchange(timer_, nullptr);
      tickThread = std::move(tickThread_);
    }
    if (timer == nullptr || tickThread == nullptr) {
      delete timer;
      return false;
    }
    // Outside the holder's lock: a callback that asks for the service while
    // the dispatcher is being stopped must not wait for this shutdown.
    timer->tickStop_.store(1);
    // The tick thread works on the timer, so it has to end before the delete; the timer's
    // destructor then ends the dispatcher.
    zelutils::joinThreadOrExit(*tickThread, kShutdownJoinMs, "Terminating TicTimer");
    tickThread.reset();
    delete timer;
    return true;
  }

 private:
  TicTimerService() {
    // The stand-in's clock is built before this holder, so it still exists
    // when the holder stops the tick thread at process exit.
    static_cast<void>(GetTickCount());
  }

  // The caller must hold lock_. After a shutdown the answer is null, because shutDown clears
  // timer_ and sets terminated_ under the same lock.
  TicTimer* instanceLocked() {
    if (terminated_) {
      DBGCHK("TicTimer used after shutdown");
      return timer_;
    }
    if (timer_ == nullptr || tickThread_ == nullptr) createLocked();
    return timer_;
  }

  bool createLocked() {
    if (terminated_) return false;
    if (timer_ != nullptr && tickThread_ != nullptr) return true;
    if (timer_ == nullptr) timer_ = new TicTimer();
    TicTimer* timer = timer_;
    // Shared with the new thread, because signal may still be using the event when wait has
    // returned here.
    auto started = std::make_shared<AutoResetEvent>();
    tickThread_ = std::make_shared<boost::thread>(zelutils::startGuardedThread([timer, started] {
      started->signal();
      if (timer == nullptr) {
        DBGCHK("TicTimer: tick thread without a timer");
        return;
      }
      timer->tickLoop();
    }));
    started->wait();
    return timer_ != nullptr && tickThread_ != nullptr;
  }

  boost::mutex lock_;
  std::shared_ptr<boost::thread> tickThread_;
  TicTimer* timer_ = nullptr;
  bool terminated_ = false;
};

// The signal stays set until a wait takes it, so one that comes before the wait is not lost.
// Several signals before a wait count as one.
void AutoResetEvent::signal() {
  boost::lock_guard<boost::mutex> guard(mutex_);
  signalled_ = true;
  condition_.notify_all();
}

void AutoResetEvent::wait() {
  boost::unique_lock<boost::mutex> guard(mutex_);
  condition_.wait(guard, [this] { return signalled_; });
  // Cleared under the mutex, so one signal lets a single waiter through although notify_all wakes
  // them all.
  signalled_ = false;
}

bool startTicTimer(std::shared_ptr<WindowsEventSink> sink, std::int32_t id, std::uint32_t delay) {
  // Refused for callbacks of any timer, and before the holder's lock is touched: a dispatching
  // thread holds queueLock_, which another thread may be waiting for while it has the holder's
  // lock.
  if (tDispatchingTimer != nullptr) {
    DBGCHK("startTicTimer called from a timer callback");
    return false;
  }
  return TicTimerService::get().withInstance([&](TicTimer& timer) {
    return timer.addTimer(nullptr, std::move(sink), id, delay, boost::any(std::int32_t{0}));
  });
}

bool stopTicTimer(const std::shared_ptr<WindowsEventSink>& sink, std::int32_t id) {
  if (tDispatchingTimer != nullptr) {
    DBGCHK("stopTicTimer called from a timer callback");
    return false;
  }
  return TicTimerService::get().withInstance(
      [&](TicTimer& timer) { return timer.removeTimer(nullptr, sink, id); });
}

// The thread starts in the constructor's body, when all members it uses are built. Without
// kThread, due callbacks stay queued until runDispatchPass is called.
TicTimer::TicTimer(Dispatcher dispatcher) {
  if (dispatcher == Dispatcher::kThread) {
    dispatcherThread_ =
        std::make_shared<boost::thread>(zelutils::startGuardedThread([this] { dispatchLoop(); }));
  }
}

TicTimer::~TicTimer() {
  // The flag must be set before the signal; otherwise the dispatcher could wake, see no stop, wait
  // again and never be joined.
  dispatcherStop_.store(true);
  wakeDispatcher_.signal();
  if (dispatcherThread_ != nullptr && dispatcherThread_->joinable()) dispatcherThread_->join();
}

TicTimer* TicTimer::instance() { return TicTimerService::get().instance(); }

bool TicTimer::create() { return TicTimerService::get().create(); }

bool TicTimer::terminate() { return TicTimerService::get().shutDown(); }

// Rounds to the nearest interval. A delay below half an interval gives 0 ticks, which fires in
// every cycle, just as 1 tick does.
std::uint32_t TicTimer::ticksFor(std::uint32_t delayMs) {
  // In 64 bits: a delay within half an interval of 2^32 must not wrap to 0.
  return static_cast<std::uint32_t>((std::uint64_t{delayMs} + kIntervalMs / 2) / kIntervalMs);
}

// A callback, when given, decides alone together with the id; otherwise the sink is compared by
// address. A free slot never matches, even when both owner arguments are null.
bool TicTimer::Slot::isOwnedBy(TimerCallback owner, const WindowsEventSink* ownerSink,
                               std::int32_t timerId) const {
  if (id != timerId) return false;
  if (owner != nullptr) return callback == owner;
  return callback == nullptr && sink != nullptr && sink.get() == ownerSink;
}

// Compares with this timer only, so a callback may still set or free timers of another TicTimer.
bool TicTimer::calledFromOwnDispatch() const { return tDispatchingTimer == this; }

int TicTimer::findSlot(TimerCallback callback, const WindowsEventSink* sink,
                       std::int32_t id) const {
  for (int index = 0; index < kSlotCount; ++index) {
    if (slots_[index].isOwnedBy(callback, sink, id)) return index;
  }
  return -1;
}

void TicTimer::clearSlot(Slot& slot) { slot = Slot{}; }

bool TicTimer::addTimer(TimerCallback callback, std::shared_ptr<WindowsEventSink> sink,
                        std::int32_t id, std::uint32_t delay, const boost::any& parameter) {
  // The dispatcher holds queueLock_ during a callback; locking it again, or taking slotLock_ after
  // it, could block for good.
  if (calledFromOwnDispatch()) {
    DBGCHK("TicTimer: a timer callback may not set timers");
    return false;
  }
  if (callback == nullptr) {
    if (sink == nullptr) {
      DBGCHK("TicTimer: a timer needs a callback or a window");
      return false;
    }
    if (!sink->isValid()) return false;
  }

  boost::lock_guard<boost::mutex> slotGuard(slotLock_);
  int chosen = -1;
  int firstFree = -1;
  // The scan goes on past a free slot, because the same timer may stand further on: with slot 2
  // free and the owner in slot 5, slot 5 is used. Adding an existing timer thus replaces its delay
  // and restarts its count.
  for (int index = 0; index < kSlotCount; ++index) {
    if (slots_[index].isOwnedBy(callback, sink.get(), id)) {
      chosen = index;
      break;
    }
    if (firstFree < 0 && slots_[index].isFree()) firstFree = index;
  }
  if (chosen < 0) chosen = firstFree;
  if (chosen < 0) {
    DBGCHK("TicTimer: all timer slots are taken");
    return false;
  }

  // The dispatcher reads a callback slot under the queue lock alone.
  boost::unique_lock<boost::mutex> queueGuard(queueLock_, boost::defer_lock);
  if (callback != nullptr) queueGuard.lock();
  Slot& slot = slots_[chosen];
  const bool wasFree = slot.isFree();
  const auto ticks = static_cast<std::int32_t>(ticksFor(delay));
  slot.callback = callback;
  slot.parameter = parameter;
  slot.sink = std::move(sink);
  slot.id = id;
  slot.delay = delay;
  slot.reload = ticks;
  slot.remaining = ticks;
  if (wasFree) ++activeCount_;
  return true;
}

// A dispatch pass holds queueLock_ throughout, so this waits for a running pass, and afterwards
// the freed callback is neither running nor queued. The caller must therefore hold no lock that a
// callback needs.
bool TicTimer::removeTimer(TimerCallback callback, const std::shared_ptr<WindowsEventSink>& sink,
                           std::int32_t id) {
  if (calledFromOwnDispatch()) {
    DBGCHK("TicTimer: a timer callback may not free timers");
    return false;
  }
  boost::lock_guard<boost::mutex> slotGuard(slotLock_);
  boost::lock_guard<boost::mutex> queueGuard(queueLock_);
  const int index = findSlot(callback, sink.get(), id);
  if (index < 0) return false;
  if (callback != nullptr) {
    // A call that is due but not yet made does not happen.
    dueQueue_.erase(std::remove(dueQueue_.begin(), dueQueue_.end(), index), dueQueue_.end());
  }
  clearSlot(slots_[index]);
  --activeCount_;
  return true;
}

int TicTimer::activeCount() const {
  boost::lock_guard<boost::mutex> guard(slotLock_);
  return activeCount_;
}

void TicTimer::runTickCycle() {
  boost::lock_guard<boost::mutex> slotGuard(slotLock_);
  // Counts the occupied slots still to come, so the loop can end at the last of them.
  int unvisited = activeCount_;
  for (int index = 0; index < kSlotCount && unvisited > 0; ++index) {
    Slot& slot = slots_[index];
    if (slot.callback != nullptr) {
      // Waits while a dispatch pass is running, so a slow callback delays the ticking of all
      // timers.
      boost::lock_guard<boost::mutex> queueGuard(queueLock_);
      if (--slot.remaining <= 0) {
        // Reloading makes the timer periodic: with a reload of 3 it is due in cycles 3, 6 and 9,
        // until it is removed.
        slot.remaining = slot.reload;
        dueQueue_.push_back(index);
      }
      --unvisited;
    } else if (slot.sink != nullptr) {
      if (slot.sink->isValid()) {
        if (--slot.remaining <= 0) {
          slot.remaining = slot.reload;
          const std::shared_ptr<WindowsEventSink> sink = slot.sink;
          // The cast through 32 bits keeps a negative id from being sign-extended: -1 arrives as
          // 0xFFFFFFFF even where WPARAM is wider.
          sink->post(kTimerMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(slot.id)), 0);
        }
      } else {
        // The window is gone: its timer goes silently.
        clearSlot(slot);
        --activeCount_;
      }
      --unvisited;
    }
    if (tickStop_.load() != 0) break;
  }
  boost::lock_guard<boost::mutex> queueGuard(queueLock_);
  if (!dueQueue_.empty()) wakeDispatcher_.signal();
}

// Holds queueLock_ for the whole pass, so neither the queue nor a callback slot can change between
// the calls.
void TicTimer::runDispatchPass() {
  boost::lock_guard<boost::mutex> queueGuard(queueLock_);
  DispatchScope scope(this);
  for (const int index : dueQueue_) {
    if (dispatcherStop_.load()) return;
    Slot& slot = slots_[index];
    // The callback gets a pointer to the slot's own parameter, not to a copy.
    if (slot.callback != nullptr) slot.callback(slot.id, &slot.parameter);
  }
  dueQueue_.clear();
}

void TicTimer::tickLoop() {
  if (tickStop_.load() != 0) return;
  Sleep(interval_);
  for (;;) {
    const DWORD cycleStart = GetTickCount();
    if (tickStop_.load() != 0) return;
    runTickCycle();
    if (tickStop_.load() != 0) return;
    // Unsigned difference: right across the wrap of the tick count.
    const DWORD elapsed = GetTickCount() - cycleStart;
    // Sleeps only for the rest of the interval: with an interval of 100 and a cycle of 30, it
    // sleeps 70. After a longer cycle the next one starts at once, and missed ticks are not made
    // up.
    if (elapsed < interval_) Sleep(interval_ - elapsed);
  }
}

void TicTimer::dispatchLoop() {
  for (;;) {
    wakeDispatcher_.wait();
    // Tested after waking, so the destructor's signal ends the loop without another pass.
    if (dispatcherStop_.load()) return;
    runDispatchPass();
  }
}

}  // namespace kfutils
