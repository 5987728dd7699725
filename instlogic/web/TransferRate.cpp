/*
 * Keeps a sliding window of byte counts beside their running sum, so a rate takes one division
 * however many samples are held.
 */
#include "instlogic/web/TransferRate.h"

#include <limits>

namespace instlogic {

namespace {

constexpr std::uint32_t kWindowMs = 39999;
constexpr std::uint32_t kShortestSpanMs = 5000;

}  // namespace

void TransferRate::addSample(std::uint32_t startTick, std::uint32_t endTick, std::uint64_t bytes) {
  // A sample ended at 0xFFFFFF00 and a new end at 0x100 are 512 ms apart, so it stays.
  while (!samples_.empty() &&
         static_cast<std::uint32_t>(endTick - samples_.front().endTick) > kWindowMs) {
    sum_ -= samples_.front().bytes;
    samples_.pop_front();
  }
  samples_.push_back({startTick, endTick, bytes});
  sum_ += bytes;
}

bool TransferRate::get(std::uint64_t& rate) const {
  rate = 0;
  if (samples_.empty()) return false;
  const std::uint32_t span =
      static_cast<std::uint32_t>(samples_.back().endTick - samples_.front().startTick);
  // This also keeps a zero span, as from one sample with equal ticks, out of the division.
  if (span < kShortestSpanMs) return false;
  // 128 bits: the product never wraps, whatever the sum.
  const unsigned __int128 exact = static_cast<unsigned __int128>(sum_) * 1000U / span;
  rate = exact > std::numeric_limits<std::uint64_t>::max()
             ? std::numeric_limits<std::uint64_t>::max()
             : static_cast<std::uint64_t>(exact);
  // 12345 becomes 10000 and 1234 becomes 1000.
  if (rate > 10000) {
    rate -= rate % 10000;
  } else if (rate > 1000) {
    rate -= rate % 1000;
  }
  return true;
}

void TransferRate::clear() {
  samples_.clear();
  sum_ = 0;
}

}  // namespace instlogic
