/*
 * Serves reads and writes from one shared position in a caller's byte vector, and builds
 * exact-length reads on top of streams that may deliver less than asked.
 */
#include "zelutils/formats/ByteStream.h"

#include <algorithm>
#include <cstring>

namespace zelutils {

bool MemoryByteStream::read(void* buffer, std::size_t count, std::size_t& transferred) {
  // The owner may have shortened the vector since the last call.
  const std::size_t left = position_ < bytes_->size() ? bytes_->size() - position_ : 0;
  const std::size_t copied = std::min(count, left);
  // A request for zero bytes also ends here and answers false, just like the end of the data.
  if (copied == 0) return false;
  std::memcpy(buffer, bytes_->data() + position_, copied);
  position_ += copied;
  transferred += copied;
  return true;
}

bool MemoryByteStream::write(const void* data, std::size_t count, std::size_t& transferred) {
  if (writable_ == nullptr) return false;
  auto& bytes = *writable_;
  // A position behind a vector its owner has shortened continues at its end.
  position_ = std::min(position_, bytes.size());
  const auto* from = static_cast<const std::uint8_t*>(data);
  // Writing 5 bytes at position 6 of an 8-byte vector overwrites 2, appends 3 and leaves the
  // position at 11.
  const std::size_t overwritten = std::min(count, bytes.size() - position_);
  std::copy_n(from, overwritten, bytes.begin() + static_cast<std::ptrdiff_t>(position_));
  bytes.insert(bytes.end(), from + overwritten, from + count);
  position_ += count;
  transferred += count;
  return true;
}

bool MemoryByteStream::size(std::size_t& size) {
  size = bytes_->size();
  return true;
}

bool readExactly(ByteStream& stream, std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    std::size_t transferred = 0;
    // A read that succeeds without delivering bytes counts as a failure, since the loop would
    // otherwise never end.
    if (!stream.read(buffer + done, count - done, transferred) || transferred == 0) return false;
    done += transferred;
  }
  return true;
}

}  // namespace zelutils
