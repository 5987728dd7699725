// The one clock behind every time, tick and sleep call of the stand-in.
// Tests replace it with a fake so that waits cost no real time.
#pragma once

#include <cstdint>

namespace shim {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time as 100-nanosecond intervals since 1601-01-01 UTC.
  virtual std::uint64_t utcFileTime() = 0;
  // Milliseconds on a monotonic scale; GetTickCount takes the low 32 bits.
  virtual std::uint64_t monotonicMilliseconds() = 0;
  // Waits the given number of milliseconds (a fake clock just advances).
  virtual void sleepMilliseconds(std::uint32_t milliseconds) = 0;
  // One step of a wait that something else may end sooner (a timed wait
  // looking at its object again): waits at most the given milliseconds of
  // this clock, and may return before they passed.
  virtual void pauseWithin(std::uint32_t milliseconds) { sleepMilliseconds(milliseconds); }
};

// The clock in force: the host clock unless a replacement was installed.
Clock& currentClock();

// Installs a replacement; nullptr restores the host clock. The caller keeps
// ownership and must keep the replacement alive while it is installed.
void installClock(Clock* replacement);

// True while no replacement is installed. Waits that must also give real
// events (network data) a chance under a fake clock pace themselves by it.
bool hostClockInForce();

// Difference between the 1601 epoch of FILETIME and the 1970 epoch of Unix,
// in 100-nanosecond intervals.
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

}  // namespace shim
