// A clock that tests set and advance by hand. While installed, every time,
// tick and Sleep call of the stand-in reads it, and Sleep returns at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "shim/kernel/Clock.h"

namespace testsupport {

class FakeClock final : public shim::Clock {
 public:
  // 2026-01-01 00:00:00 UTC, as a FILETIME value.
  static constexpr std::uint64_t kDefaultUtc = 134116992000000000ULL;

  explicit FakeClock(std::uint64_t utcFileTime = kDefaultUtc, std::uint64_t tickMilliseconds = 0);
  ~FakeClock() override;  // uninstalls itself

  void install();
  void uninstall();

  void advanceMilliseconds(std::uint64_t milliseconds);
  void setUtcFileTime(std::uint64_t value) { utc_.store(value); }
  void setTickMilliseconds(std::uint64_t value) { ticks_.store(value); }

  std::uint64_t utcFileTime() override { return utc_.load(); }
  std::uint64_t monotonicMilliseconds() override { return ticks_.load(); }
  void sleepMilliseconds(std::uint32_t milliseconds) override { advanceMilliseconds(milliseconds); }

 private:
  std::atomic<std::uint64_t> utc_;
  std::atomic<std::uint64_t> ticks_;
  bool installed_ = false;
};

}  // namespace testsupport
