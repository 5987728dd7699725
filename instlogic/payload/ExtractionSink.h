// Receivers of decoded payload bytes. A decoder reads the stored bytes of an
// entry (or of a package file, or of a buffer) in chunks and pushes what it
// decodes into an ExtractionSink: start once with the announced total, write
// chunk by chunk, finish once at the end.
#pragma once

#include <cstdint>
#include <vector>

namespace instlogic {

// An announced total of all bits set means "not known in advance" (an LZMA
// stream that ends with an end mark).
inline constexpr std::uint64_t kUnknownTotal = ~std::uint64_t{0};

class ExtractionSink {
 public:
  virtual ~ExtractionSink() = default;
  // Called once before any data with the announced total.
  virtual void start(std::uint64_t total) = 0;
  // One chunk of decoded bytes; count may be 0. False stops the decoder.
  virtual bool write(std::uint32_t count, const std::uint8_t* bytes) = 0;
  // Called once after the last chunk.
  virtual bool finish() = 0;

  // A sink that keeps the whole entry in memory may offer room for all of a
  // known total after start: the decoder then decodes straight into it, calls
  // no write and tells the sink how many bytes it filled, before finish.
  // Null: the bytes come through write.
  virtual std::uint8_t* roomForWhole(std::uint64_t total) {
    (void)total;
    return nullptr;
  }
  virtual void filledWhole(std::uint64_t count) { (void)count; }
};

// Collects the decoded bytes into the caller's vector. The announced total is
// kept apart from the vector: at most kMaxReserve bytes are reserved up front
// whatever a stream announces, a chunk that would pass the announced total is
// refused, and finish is true only when exactly the announced bytes arrived
// (or, with an unknown total, whenever the decoder got to the end).
//
// A sink made with a limit also refuses any chunk that would take the vector
// past the limit, and reserves no more than the limit.
class MemorySink : public ExtractionSink {
 public:
  static constexpr std::uint64_t kMaxReserve = std::uint64_t{64} << 20;

  explicit MemorySink(std::vector<std::uint8_t>& bytes, std::uint64_t limit = kUnknownTotal)
      : bytes_(bytes), limit_(limit) {}

  void start(std::uint64_t total) override;
  bool write(std::uint32_t count, const std::uint8_t* bytes) override;
  bool finish() override;
  // Room for an announced total within the reserve and the limit.
  std::uint8_t* roomForWhole(std::uint64_t total) override;
  void filledWhole(std::uint64_t count) override;

 private:
  std::vector<std::uint8_t>& bytes_;
  const std::uint64_t limit_;
  std::uint64_t announced_ = kUnknownTotal;
};

}  // namespace instlogic
