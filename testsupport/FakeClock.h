// A clock that tests set and advance by hand. While installed, every time,
// tick and Sleep call of the stand-in reads it.
//
// By default any thread's Sleep (and timed wait) moves it and returns at
// once. After onlyThisThreadMovesTime(), only the thread that called it (the
// test) moves time, by advanceMilliseconds or its own Sleep: another thread's
// Sleep blocks until the clock has been advanced past its end, and its timed
// waits end when their object is signalled or when the clock passes their
// limit, never by moving the clock themselves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "shim/kernel/Clock.h"

namespace testsupport {

class FakeClock final : public shim::Clock {
 public:
  // 2026-01-01 00:00:00 UTC, as a FILETIME value.
  static constexpr std::uint64_t kDefaultUtc = 134116992000000000ULL;

  explicit FakeClock(std::uint64_t utcFileTime = kDefaultUtc, std::uint64_t tickMilliseconds = 0);
  ~FakeClock() override;  // uninstalls itself

  void install();
  // Also releases every thread blocked in a Sleep of this clock.
  void uninstall();

  void onlyThisThreadMovesTime();

  void advanceMilliseconds(std::uint64_t milliseconds);
  void setUtcFileTime(std::uint64_t value) { utc_.store(value); }
  void setTickMilliseconds(std::uint64_t value);

  std::uint64_t utcFileTime() override { return utc_.load(); }
  std::uint64_t monotonicMilliseconds() override { return ticks_.load(); }
  void sleepMilliseconds(std::uint32_t milliseconds) override;
  void pauseWithin(std::uint32_t milliseconds) override;

 private:
  bool movesTime() const;

  std::atomic<std::uint64_t> utc_;
  std::atomic<std::uint64_t> ticks_;
  bool installed_ = false;
  std::atomic<bool> onlyOwnerMoves_{false};
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable advanced_;
  bool released_ = false;
};

}  // namespace testsupport
