// Checksums and digests of files read through a platform-access object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/PlatformAccess.h"

namespace platform {

// The Adler-32 (the system's packing, zelutils::Adler32) of `length` bytes of
// an open file from `offset` on, read in chunks of 524288 bytes. The initial
// value for kNoFile, as nothing is read; nothing when the seek fails, or when
// a read ends early or fails before `length` bytes were read. Short reads are
// counted by what they really gave. A failure is never a value: 0 is a real
// Adler-32 value (sum A wraps to 0 when 1 + the byte sum is a multiple of
// 65521, and sum B can be 0 with it).
std::optional<std::uint32_t> adler32OfFileRange(PlatformAccess& platform, std::int32_t file,
                                                std::uint64_t offset, std::uint64_t length);

// The SHA-1 of the whole file as 40 upper-case hexadecimal digits, read in
// chunks of 16384 bytes; empty when the file cannot be opened or its reads
// end before its size (or fail).
CowString fileSha1Digest(const std::shared_ptr<PlatformAccess>& platform, const CowString& path);

}  // namespace platform
