/*
 * Holds the time in atomics that can be read without a lock, while tick changes are made under
 * mutex_ and announced through advanced_. A sleeping thread that may move time advances it and
 * returns; another waits for the ticks or for uninstall.
 */
#include "testsupport/FakeClock.h"

#include <chrono>

namespace testsupport {

FakeClock::FakeClock(std::uint64_t utcFileTime, std::uint64_t tickMilliseconds)
    : utc_(utcFileTime), ticks_(tickMilliseconds) {}

FakeClock::~FakeClock() { uninstall(); }

void FakeClock::install() {
  {
    std::lock_guard lock(mutex_);
    // Without this, sleeps after a second install would return at once.
    released_ = false;
  }
  shim::installClock(this);
  installed_ = true;
}

void FakeClock::uninstall() {
  // The flag keeps the destructor from removing a clock installed after an earlier uninstall.
  if (installed_) {
    shim::installClock(nullptr);
    installed_ = false;
  }
  std::lock_guard lock(mutex_);
  released_ = true;
  advanced_.notify_all();
}

void FakeClock::onlyThisThreadMovesTime() {
  std::lock_guard lock(mutex_);
  // Set before the flag, because movesTime reads owner_ without the lock once the flag is true.
  owner_ = std::this_thread::get_id();
  onlyOwnerMoves_.store(true);
}

bool FakeClock::movesTime() const {
  return !onlyOwnerMoves_.load() || owner_ == std::this_thread::get_id();
}

void FakeClock::advanceMilliseconds(std::uint64_t milliseconds) {
  std::lock_guard lock(mutex_);
  ticks_.fetch_add(milliseconds);
  // FILETIME counts units of 100 nanoseconds: 5 milliseconds add 50000.
  utc_.fetch_add(milliseconds * 10000);
  advanced_.notify_all();
}

void FakeClock::setTickMilliseconds(std::uint64_t value) {
  std::lock_guard lock(mutex_);
  ticks_.store(value);
  advanced_.notify_all();
}

void FakeClock::sleepMilliseconds(std::uint32_t milliseconds) {
  if (movesTime()) {
    advanceMilliseconds(milliseconds);
    return;
  }
  std::unique_lock lock(mutex_);
  const std::uint64_t end = ticks_.load() + milliseconds;
  advanced_.wait(lock, [&] { return released_ || ticks_.load() >= end; });
}

void FakeClock::pauseWithin(std::uint32_t milliseconds) {
  if (movesTime()) {
    advanceMilliseconds(milliseconds);
    return;
  }
  // A short real pause: the caller looks at its object again, and at the
  // clock, which only the test moves.
  std::unique_lock lock(mutex_);
  const std::uint64_t start = ticks_.load();
  advanced_.wait_for(lock, std::chrono::milliseconds(1),
                     [&] { return released_ || ticks_.load() != start; });
}

}  // namespace testsupport
