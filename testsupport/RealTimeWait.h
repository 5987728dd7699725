// Waits on real time, for what another process or thread does and no clock
// of a test can bring about (a child writing its record, a timer thread of
// the host, a paint on another thread). The one bound of such waits only
// keeps a test from hanging when the awaited thing never comes: it lies far
// beyond what any machine needs under any load, so that no outcome depends
// on the machine's speed, and a wait ends as soon as its condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::seconds kRealWaitBound{120};

// Looks at `done` every `poll` until it holds (true) or kRealWaitBound has
// passed (false).
inline bool waitForReal(const std::function<bool()>& done,
                        std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + kRealWaitBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace testsupport
