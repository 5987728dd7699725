/*
 * Collects decoded bytes in the caller's vector, chunk by chunk or straight into room for the
 * whole total. Both ways rely on the total that start records, so start must come first.
 */
#include "instlogic/payload/ExtractionSink.h"

#include <algorithm>

namespace instlogic {

void MemorySink::start(std::uint64_t total) {
  bytes_.clear();
  announced_ = total;
  if (total != kUnknownTotal)
    bytes_.reserve(static_cast<std::size_t>(std::min({total, kMaxReserve, limit_})));
}

bool MemorySink::write(std::uint32_t count, const std::uint8_t* bytes) {
  // With 10 announced and 8 held, a count of 3 exceeds the remaining 2.
  if (announced_ != kUnknownTotal && count > announced_ - bytes_.size()) return false;
  if (limit_ != kUnknownTotal && count > limit_ - bytes_.size()) return false;
  bytes_.insert(bytes_.end(), bytes, bytes + count);
  return true;
}

std::uint8_t* MemorySink::roomForWhole(std::uint64_t total) {
  if (total != announced_ || !bytes_.empty() || total > kMaxReserve || total > limit_)
    return nullptr;
  bytes_.resize(static_cast<std::size_t>(total));
  return bytes_.data();
}

void MemorySink::filledWhole(std::uint64_t count) {
  // Can only shrink the vector, so finish notices a decoder that filled less.
  bytes_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size())));
}

bool MemorySink::finish() { return announced_ == kUnknownTotal || bytes_.size() == announced_; }

}  // namespace instlogic
