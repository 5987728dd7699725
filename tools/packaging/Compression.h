// The compressions of payload entries, as the packer writes them: LZMA_Alone
// streams from the LZMA SDK's encoder and zlib streams, and the byte vector
// and output stream that hold them in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "instlogic/payload/PackageStreams.h"

namespace packaging {

using Bytes = std::vector<std::uint8_t>;

// An LZMA_Alone stream: five property bytes, the u64 decoded length (all ones
// with an end mark), the compressed data. Level 5 with a 2 MiB dictionary
// unless told otherwise.
Bytes lzmaCompress(const Bytes& content, bool endMark = false,
                   std::uint32_t dictionarySize = 1u << 21);
// A zlib stream at the default level.
Bytes zlibCompress(const Bytes& content);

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

}  // namespace packaging
