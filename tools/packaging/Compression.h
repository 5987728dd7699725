// The compressions of payload entries, as the packer writes them: LZMA_Alone
// streams from the LZMA SDK's encoder and zlib streams, and the byte vector
// and output stream that hold them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "instlogic/payload/PackageStreams.h"

namespace packaging {

using Bytes = std::vector<std::uint8_t>;

// An LZMA_Alone stream: five property bytes, the u64 decoded length (all ones
// with an end mark), the compressed data. Level 5 with a 2 MiB dictionary
// unless told otherwise.
Bytes lzmaCompress(const Bytes& content, bool endMark = false,
                   std::uint32_t dictionarySize = 1u << 21);
// Hands out the next bytes of a source into `buffer`, at most `maximum`;
// `got` is 0 at its end. False when the source fails.
using PullSource = std::function<bool(std::uint8_t* buffer, std::size_t maximum, std::size_t& got)>;

// The same stream as lzmaCompress for content of any size, encoded as `read`
// hands it out and written to `output` as it is made, so that neither the
// content nor the stream is ever whole in memory. `decodedSize` goes into the
// header (all ones with an end mark); false when the source fails, hands out
// another number of bytes, or the output refuses a write.
bool lzmaCompressStream(const PullSource& read, std::uint64_t decodedSize,
                        instlogic::OutputStream& output, bool endMark = false,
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

// Writes a host file, new (replacing one of the name) or appended to; every
// write fails once one has failed or the file could not be opened.
class HostFileOutputStream : public instlogic::OutputStream {
 public:
  enum class Mode { Replace, Append };
  HostFileOutputStream(const std::string& path, Mode mode);
  ~HostFileOutputStream() override;
  HostFileOutputStream(const HostFileOutputStream&) = delete;
  HostFileOutputStream& operator=(const HostFileOutputStream&) = delete;

  bool write(std::uint32_t count, const std::uint8_t* bytes) override;
  bool close() override;

 private:
  std::FILE* file_;
  bool failed_;
};

}  // namespace packaging
