// Byte streams: what the XML writer writes into and what documents are read
// from. MemoryByteStream works on a byte vector that its caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelutils {

class ByteStream {
 public:
  // Copies up to count bytes into buffer and adds the number copied to
  // transferred; false when nothing could be read.
  virtual bool read(void* buffer, std::size_t count, std::size_t& transferred) = 0;
  // Writes count bytes and adds the number written to transferred; false when
  // the stream refuses them.
  virtual bool write(const void* data, std::size_t count, std::size_t& transferred) = 0;
  virtual bool size(std::size_t& size) = 0;
  // Back to the first byte.
  virtual void rewind() = 0;
  virtual ~ByteStream() = default;
};

// Reads exactly count bytes into buffer; false on a short read.
bool readExactly(ByteStream& stream, std::uint8_t* buffer, std::size_t count);

// A stream over a byte vector that outlives it. A write overwrites the bytes
// from the position onward as far as they exist and appends the rest, so a
// writable stream over an empty vector collects everything written. A stream
// over a const vector is read-only and refuses every write.
class MemoryByteStream : public ByteStream {
 public:
  explicit MemoryByteStream(std::vector<std::uint8_t>& bytes) : bytes_(&bytes), writable_(&bytes) {}
  explicit MemoryByteStream(const std::vector<std::uint8_t>& bytes) : bytes_(&bytes) {}

  bool read(void* buffer, std::size_t count, std::size_t& transferred) override;
  bool write(const void* data, std::size_t count, std::size_t& transferred) override;
  bool size(std::size_t& size) override;
  void rewind() override { position_ = 0; }

  std::size_t position() const { return position_; }

 private:
  const std::vector<std::uint8_t>* bytes_;
  std::vector<std::uint8_t>* writable_ = nullptr;  // null when read-only
  std::size_t position_ = 0;
};

}  // namespace zelutils
