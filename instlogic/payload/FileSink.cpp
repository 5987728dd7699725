/*
 * Gathers small chunks in one buffer and passes them to the file when the next chunk no longer
 * fits. Once a write fails, failed_ stays set and refuses all further data until open starts
 * afresh. The destructor finishes a file left open, but its result is lost, so callers who need it
 * call finish.
 */
#include "instlogic/payload/FileSink.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace instlogic {

FileSink::~FileSink() {
  if (file_.isOpen()) finish();
}

bool FileSink::open(std::shared_ptr<platform::PlatformAccess> platform,
                    const zelutils::CowString& path) {
  if (file_.isOpen()) finish();
  filled_ = 0;
  failed_ = false;
  if (!file_.openForWrite(std::move(platform), path)) return false;
  if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kBufferSize);
  return true;
}

bool FileSink::write(std::uint32_t count, const std::uint8_t* bytes) {
  if (!file_.isOpen() || failed_) return false;
  if (filled_ + count > kBufferSize && !flush()) return false;
  // Anything gathered was flushed above, so writing a large chunk directly keeps the byte order.
  if (count >= kBufferSize) return writeToFile(bytes, count);
  if (count != 0) std::memcpy(buffer_.get() + filled_, bytes, count);
  filled_ += count;
  return true;
}

bool FileSink::finish() {
  if (!file_.isOpen()) return false;
  const bool flushed = !failed_ && flush();
  const bool closed = file_.close();
  return flushed && closed;
}

bool FileSink::flush() {
  const std::size_t count = filled_;
  // Emptied before writing, so a failed piece is not written again.
  filled_ = 0;
  return writeToFile(buffer_.get(), count);
}

bool FileSink::writeToFile(const std::uint8_t* bytes, std::size_t count) {
  while (count != 0) {
    const auto piece = static_cast<std::int32_t>(
        std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
    if (file_.write(bytes, piece) != piece) {
      failed_ = true;
      return false;
    }
    bytes += piece;
    count -= static_cast<std::size_t>(piece);
  }
  return true;
}

}  // namespace instlogic
