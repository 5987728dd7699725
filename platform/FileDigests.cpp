/*
 * Reads files chunk by chunk through the platform access and feeds the bytes to a running Adler-32
 * or SHA-1, so the buffer never exceeds one chunk. The Adler function works on a handle the caller
 * opened and does not close it; the SHA-1 function opens the file itself.
 */
#include "platform/FileDigests.h"

#include <algorithm>
#include <vector>

#include "platform/PlatformFileHandle.h"
#include "zelutils/formats/Digests.h"

namespace platform {

std::optional<std::uint32_t> adler32OfFileRange(PlatformAccess& platform, std::int32_t file,
                                                std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t kChunk = 524288;
  zelutils::Adler32 adler;
  if (file == kNoFile) return adler.value();
  if (!platform.seekFile(file, static_cast<std::int64_t>(offset), 0, nullptr)) return std::nullopt;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(length, kChunk)));
  std::uint64_t remaining = length;
  while (remaining > 0) {
    const auto asked = static_cast<std::int32_t>(std::min(remaining, kChunk));
    const std::int32_t got = platform.readFile(file, buffer.data(), asked);
    // A count above what was asked for would take the update past the buffer and could wrap the
    // unsigned remainder, so it ends the read like an error.
    if (got <= 0 || got > asked) return std::nullopt;
    adler.update(static_cast<std::size_t>(got), buffer.data());
    remaining -= static_cast<std::uint64_t>(got);
  }
  return adler.value();
}

CowString fileSha1Digest(const std::shared_ptr<PlatformAccess>& platform, const CowString& path) {
  constexpr std::uint64_t kChunk = 16384;
  PlatformFileHandle file;
  if (!file.openForRead(platform, path)) return CowString();
  std::uint64_t remaining = 0;
  if (!platform->getOpenFileSize(file.getHandle(), remaining)) return CowString();
  zelutils::Sha1 sha1;
  std::uint8_t buffer[kChunk];
  while (remaining > 0) {
    const auto asked = static_cast<std::int32_t>(std::min(remaining, kChunk));
    // Unlike in the Adler loop, a short read is a failure here, even if more bytes would follow.
    if (file.read(buffer, asked) != asked) return CowString();
    sha1.update(static_cast<std::size_t>(asked), buffer);
    remaining -= static_cast<std::uint64_t>(asked);
  }
  CowString digest;
  sha1.hexDigest(digest, zelutils::Sha1::kDigestLength);
  return digest;
}

}  // namespace platform
