// Builds payload files for tests: named entries, stored, LZMA-compressed (the
// SDK's encoder at level 5 with a 2 MiB dictionary, with the decoded length
// in the header or an end mark) or zlib-compressed, written by the system's
// own PackageWriter behind optional leading bytes (a program image).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PayloadFormat.h"
#include "platform/PlatformAccess.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

enum class Packing { Stored, Lzma, LzmaEndMark, Zlib };

// An LZMA_Alone stream: five property bytes, the u64 decoded length (all ones
// with an end mark), the compressed data. Level 5 with a 2 MiB dictionary
// unless told otherwise.
Bytes lzmaCompress(const Bytes& content, bool endMark = false,
                   std::uint32_t dictionarySize = 1u << 21);
// A zlib stream at the default level.
Bytes zlibCompress(const Bytes& content);
// Text as UTF-8 bytes, without a terminator.
Bytes bytesOf(const char* text);

// Collects what is written into a vector.
class VectorOutputStream : public instlogic::OutputStream {
 public:
  explicit VectorOutputStream(Bytes& bytes) : bytes_(bytes) {}
  bool write(std::uint32_t count, const std::uint8_t* bytes) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
  }
  bool close() override { return true; }

 private:
  Bytes& bytes_;
};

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
