// A process-wide timer service with a resolution of 100 ms, running on two
// threads of its own, so that a window can be told after a delay (and again
// after every further delay) without the platform's window timers.
//
// A timer is one of 100 fixed slots owned either by a window, reached through
// its WindowsEventSink, or by a callback function. The tick thread counts the
// slots down once per 100 ms cycle: a due window slot gets kTimerMessage
// posted (wParam the timer id, lParam 0); a due callback slot goes into the
// due queue, and the dispatcher thread calls the callback.
//
// Locks: the slot lock guards the slots and the active count, the queue lock
// the due queue and, for callback slots, what the dispatcher reads of them.
// Whoever needs both takes the slot lock first. Callbacks run on the
// dispatcher thread under the queue lock, so a callback must not set or free
// timers: such a call is refused with a report instead of deadlocking.
//
// The service is created on first use (TicTimer::instance) and shut down at
// process exit; once shut down it is never created again.
#pragma once

#include <array>
#include <atomic>
#include <boost/any.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "kfutils/WindowsEventSink.h"

namespace kfutils {

// A callback timer's function: the timer id and the slot's parameter.
using TimerCallback = void (*)(std::int32_t id, boost::any* parameter);

// An event that wakes one wait per signal: signal sets the flag and wakes the
// waiters; wait returns once the flag is set and clears it.
class AutoResetEvent {
 public:
  void signal();
  void wait();

 private:
  boost::mutex mutex_;
  boost::condition_variable condition_;
  bool signalled_ = false;
};

// Sets a window timer for (sink, id), or re-arms it with the new delay
// (milliseconds). False when the service is gone, the sink's window does not
// exist or all slots are taken.
bool startTicTimer(std::shared_ptr<WindowsEventSink> sink, std::int32_t id, std::uint32_t delay);
// Frees the window timer (sink, id); false when the service is gone or no such
// timer is set.
bool stopTicTimer(const std::shared_ptr<WindowsEventSink>& sink, std::int32_t id);

class TicTimer {
 public:
  static constexpr int kSlotCount = 100;
  static constexpr std::uint32_t kIntervalMs = 100;
  // Posted to a window whose timer fell due: wParam the id, lParam 0.
  static constexpr UINT kTimerMessage = 35869;  // 0x8C1D

  // Whether a timer runs its dispatcher thread. A timer built without it is
  // driven by runTickCycle and runDispatchPass on the caller's thread.
  enum class Dispatcher { kThread, kNone };

  explicit TicTimer(Dispatcher dispatcher = Dispatcher::kThread);
  TicTimer(const TicTimer&) = delete;
  TicTimer& operator=(const TicTimer&) = delete;
  // Stops and joins the dispatcher thread; releases every sink still held.
  virtual ~TicTimer();

  // The process-wide service, created on first use; null (with a report) once
  // it has been shut down.
  static TicTimer* instance();
  // Creates the service with its tick thread unless it exists; true when it
  // runs afterwards.
  static bool create();
  // Shuts the service down for good; true when a running service was stopped.
  static bool terminate();

  // Sets or re-arms the timer of the owner (the callback when not null, else
  // the sink) and id. The parameter is copied into the slot; only callbacks
  // see it. A re-armed slot counts its new delay anew.
  bool addTimer(TimerCallback callback, std::shared_ptr<WindowsEventSink> sink, std::int32_t id,
                std::uint32_t delay, const boost::any& parameter);
  // Frees the owner's timer with that id; a call of it already queued is
  // dropped. False when no such timer is set.
  bool removeTimer(TimerCallback callback, const std::shared_ptr<WindowsEventSink>& sink,
                   std::int32_t id);

  // The number of set timers.
  int activeCount() const;
  // A delay in whole intervals, halves counted up: 49 ms gives 0 ticks (due
  // every cycle), 50 to 149 ms 1, 150 ms 2.
  static std::uint32_t ticksFor(std::uint32_t delayMs);

  // One tick cycle: counts the set slots down, posts to the windows of due
  // window slots, frees the slots of windows that are gone, queues the due
  // callback slots and wakes the dispatcher. The tick thread runs it every
  // interval; tests call it directly.
  void runTickCycle();
  // Calls the callbacks of the due queue in order and empties it. The
  // dispatcher thread runs it when woken; tests of a timer without that
  // thread call it directly.
  void runDispatchPass();

 private:
  struct Slot {
    TimerCallback callback = nullptr;
    boost::any parameter = std::int32_t{0};
    std::shared_ptr<WindowsEventSink> sink;
    std::int32_t id = 0;
    std::uint32_t delay = 0;
    std::int32_t reload = 0;
    std::int32_t remaining = 0;

    bool isFree() const { return callback == nullptr && sink == nullptr; }
    bool isOwnedBy(TimerCallback owner, const WindowsEventSink* ownerSink,
                   std::int32_t timerId) const;
  };

  void tickLoop();
  void dispatchLoop();
  bool calledFromOwnDispatch() const;
  int findSlot(TimerCallback callback, const WindowsEventSink* sink, std::int32_t id) const;
  void clearSlot(Slot& slot);

  std::array<Slot, kSlotCount> slots_;
  mutable boost::mutex slotLock_;
  boost::mutex queueLock_;
  std::atomic<std::int32_t> tickStop_{0};
  const std::uint32_t interval_ = kIntervalMs;
  int activeCount_ = 0;
  std::vector<int> dueQueue_;
  AutoResetEvent wakeDispatcher_;
  std::shared_ptr<boost::thread> dispatcherThread_;
  std::atomic<bool> dispatcherStop_{false};

  friend class TicTimerService;
};

}  // namespace kfutils
