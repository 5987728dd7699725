/*
 * Supplies wall time, ticks and sleeps from the host's chrono clocks unless an atomic pointer
 * names a replacement. Each call to currentClock reads that pointer afresh, so a swap takes effect
 * at the next call, while a reference fetched earlier still leads to the old clock.
 */
#include "shim/kernel/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace shim {
namespace {

class HostClock final : public Clock {
 public:
  std::uint64_t utcFileTime() override {
    auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnix).count() / 100;
    return kFileTimeUnixEpoch + static_cast<std::uint64_t>(ticks);
  }

  std::uint64_t monotonicMilliseconds() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  void sleepMilliseconds(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

HostClock& hostClock() {
  static HostClock clock;
  return clock;
}

std::atomic<Clock*> gReplacement{nullptr};

}  // namespace

Clock& currentClock() {
  Clock* replacement = gReplacement.load(std::memory_order_acquire);
  return replacement ? *replacement : hostClock();
}

void installClock(Clock* replacement) {
  // Pairs with the acquire loads: a thread that sees the pointer also sees what was written to the
  // replacement before.
  gReplacement.store(replacement, std::memory_order_release);
}

bool hostClockInForce() { return gReplacement.load(std::memory_order_acquire) == nullptr; }

}  // namespace shim
