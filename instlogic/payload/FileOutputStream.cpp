/*
 * Appends bytes to a file that already exists. The end found on opening is kept, so that a package
 * writer can use it as the offset of its data.
 */
#include "instlogic/payload/FileOutputStream.h"

#include <algorithm>
#include <limits>

#include "zelutils/fs/PlatformFile.h"

namespace instlogic {

bool FileOutputStream::open(std::shared_ptr<platform::PlatformAccess> platform,
                            const zelutils::CowString& path) {
  constexpr auto kFlags = static_cast<std::int32_t>(zelutils::PlatformFile::kOpenExisting |
                                                    zelutils::PlatformFile::kWrite);
  if (!file_.open(std::move(platform), path, kFlags)) return false;
  if (!file_.seekToEnd(&startPosition_)) {
    // A file whose end is unknown must not stay open, or write would accept bytes for it.
    file_.close();
    return false;
  }
  return true;
}

bool FileOutputStream::write(std::uint32_t count, const std::uint8_t* bytes) {
  // The platform writes at most 2^31 - 1 bytes at a time.
  while (count != 0) {
    const auto piece = static_cast<std::int32_t>(
        std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
    if (file_.write(bytes, piece) != piece) return false;
    bytes += piece;
    count -= static_cast<std::uint32_t>(piece);
  }
  // A count of 0 skips the loop, so the result then tells whether a file is open.
  return file_.isOpen();
}

bool FileOutputStream::close() { return file_.close(); }

}  // namespace instlogic
