// The download rate of the last 40 seconds. Each sample is a span of ticks
// (GetTickCount, so FakeClock drives it in tests) and the bytes that arrived
// in it; samples are kept in arrival order. Tick differences are taken as
// unsigned 32-bit numbers, so a wrap of the tick count keeps every distance.
//
// Not locked: its owner guards it.
#pragma once

#include <cstdint>
#include <deque>

namespace instlogic {

class TransferRate {
 public:
  // Samples whose end lies more than 39999 ms before the new end go first,
  // then the sample joins.
  void addSample(std::uint32_t startTick, std::uint32_t endTick, std::uint64_t bytes);
  // Bytes per second over the samples, rounded down: up to 1000 exact, up to
  // 10000 to a multiple of 1000, above to a multiple of 10000. False, with
  // 0, without samples or while they span less than 5000 ms.
  bool get(std::uint64_t& rate) const;
  void clear();

 private:
  struct Sample {
    std::uint32_t startTick;
    std::uint32_t endTick;
    std::uint64_t bytes;
  };

  std::deque<Sample> samples_;
  std::uint64_t sum_ = 0;
};

}  // namespace instlogic
