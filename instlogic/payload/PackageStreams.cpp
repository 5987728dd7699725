/*
 * Serves package bytes from memory and sums up those that an inner stream accepted.
 */
#include "instlogic/payload/PackageStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace instlogic {

std::uint32_t MemoryInputStream::size() {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(bytes_.size(), std::numeric_limits<std::uint32_t>::max()));
}

bool MemoryInputStream::read(std::uint32_t maximum, std::uint8_t* buffer, std::uint32_t& got) {
  // Near the end the read is cut short: at position 90 of 100, a request for 16 gets 10, the next
  // one 0.
  got = std::min(maximum, size() - position_);
  if (got != 0) std::memcpy(buffer, bytes_.data() + position_, got);
  position_ += got;
  return true;
}

bool ChecksumOutputStream::write(std::uint32_t count, const std::uint8_t* bytes) {
  if (!inner_.write(count, bytes)) return false;
  checksum_.update(count, bytes);
  bytesWritten_ += count;
  return true;
}

}  // namespace instlogic
