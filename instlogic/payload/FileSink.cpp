#include "instlogic/payload/FileSink.h"

#include <limits>

namespace instlogic {

bool FileSink::open(std::shared_ptr<platform::PlatformAccess> platform,
                    const zelutils::CowString& path) {
  return file_.openForWrite(std::move(platform), path);
}

bool FileSink::write(std::uint32_t count, const std::uint8_t* bytes) {
  if (!file_.isOpen()) return false;
  while (count != 0) {
    const auto piece = static_cast<std::int32_t>(
        std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
    if (file_.write(bytes, piece) != piece) return false;
    bytes += piece;
    count -= static_cast<std::uint32_t>(piece);
  }
  return true;
}

bool FileSink::finish() { return file_.close(); }

}  // namespace instlogic
