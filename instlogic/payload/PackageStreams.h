// The byte streams of the package writer: entries come in through an
// InputStream, the payload goes out through an OutputStream.
#pragma once

#include <cstdint>
#include <vector>

#include "zelutils/formats/Digests.h"

namespace instlogic {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // The number of bytes the stream holds.
  virtual std::uint32_t size() = 0;
  // Reads up to `maximum` bytes; `got` is how many (0 at the end).
  virtual bool read(std::uint32_t maximum, std::uint8_t* buffer, std::uint32_t& got) = 0;
};

// Reads a byte vector that outlives the stream.
class MemoryInputStream : public InputStream {
 public:
  explicit MemoryInputStream(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::uint32_t size() override;
  bool read(std::uint32_t maximum, std::uint8_t* buffer, std::uint32_t& got) override;

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::uint32_t position_ = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // True when all bytes were written.
  virtual bool write(std::uint32_t count, const std::uint8_t* bytes) = 0;
  virtual bool close() = 0;
};

// Passes the bytes on to another stream and keeps the count and the Adler-32
// of those it wrote successfully.
class ChecksumOutputStream : public OutputStream {
 public:
  explicit ChecksumOutputStream(OutputStream& inner) : inner_(inner) {}

  bool write(std::uint32_t count, const std::uint8_t* bytes) override;
  bool close() override { return inner_.close(); }

  void resetChecksum() { checksum_.value(); }
  // The Adler-32 value (the system's packing) since the last restart; restarts
  // the sums.
  std::uint32_t checksumValue() { return checksum_.value(); }
  std::uint64_t bytesWritten() const { return bytesWritten_; }

 private:
  OutputStream& inner_;
  std::uint64_t bytesWritten_ = 0;
  zelutils::Adler32 checksum_;
};

}  // namespace instlogic
