// Builds payload files for tests: named entries, stored, LZMA-compressed (the
// SDK's encoder at level 5 with a 2 MiB dictionary, with the decoded length
// in the header or an end mark) or zlib-compressed, written by the system's
// own PackageWriter behind optional leading bytes (a program image). The
// compressions come from the packaging library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PayloadFormat.h"
#include "platform/PlatformAccess.h"
#include "tools/packaging/Compression.h"

namespace testsupport {

using packaging::Bytes;
using packaging::lzmaCompress;
using packaging::VectorOutputStream;
using packaging::zlibCompress;

enum class Packing { Stored, Lzma, LzmaEndMark, Zlib };

// Text as UTF-8 bytes, without a terminator.
Bytes bytesOf(const char* text);

class PayloadBuilder {
 public:
  // Bytes in front of the data area (a program image).
  PayloadBuilder& leadingBytes(Bytes bytes);
  // An entry of `content`, packed as given; its catalogue size is the
  // content's length unless given (a feature package counts its files only).
  PayloadBuilder& add(const instlogic::CowString& name, const Bytes& content,
                      Packing packing = Packing::Stored,
                      std::optional<std::uint64_t> catalogueSize = std::nullopt);
  // An entry of already stored bytes with any kind and size.
  PayloadBuilder& addStoredBytes(const instlogic::CowString& name, std::uint32_t compressionKind,
                                 Bytes storedBytes, std::uint64_t catalogueSize);

  // The whole payload file: leading bytes, data area, catalogue, footer.
  Bytes build() const;
  // Writes build() to a file through the platform access.
  bool writeTo(platform::PlatformAccess& platform, const instlogic::CowString& path) const;

 private:
  struct Entry {
    instlogic::CowString name;
    std::uint32_t compressionKind;
    Bytes storedBytes;
    std::uint64_t size;
  };
  Bytes leading_;
  std::vector<Entry> entries_;
};

}  // namespace testsupport
