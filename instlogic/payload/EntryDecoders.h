// The decoders of payload entries: a stored copy, LZMA_Alone streams (the
// 13-byte header of five property bytes and the little-endian u64 decoded
// length, all ones when the stream ends with an end mark) and zlib streams.
// Each reads the stored bytes in fixed-size chunks and pushes the decoded
// bytes into an ExtractionSink; none holds a whole entry in memory.
//
// The file variants read from the file's current position and never read
// more than the stored size they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "instlogic/payload/ExtractionSink.h"
#include "platform/PlatformAccess.h"

namespace instlogic {

// Results of the LZMA decoder. Other values are the LZMA SDK's error codes
// (2 out of memory, 4 unsupported properties, 8 input read error).
inline constexpr int kLzmaOk = 0;
inline constexpr int kLzmaDataError = 1;
// Properties the decoder does not take, a dictionary above
// kMaxLzmaDictionary included.
inline constexpr int kLzmaUnsupported = 4;
inline constexpr int kLzmaReadError = 8;
// The input ended inside the 13-byte header.
inline constexpr int kLzmaInputEnded = 6;
// The sink refused a chunk.
inline constexpr int kLzmaSinkRefused = 9;

inline constexpr std::size_t kLzmaHeaderSize = 13;
// The largest dictionary the decoder allocates (xz's largest preset).
inline constexpr std::uint64_t kMaxLzmaDictionary = std::uint64_t{64} << 20;

// Whether decoding on a thread of its own, ahead of the sink, can gain
// anything: not on a single processor, where the two would only take turns
// and the hand-over of the decoded bytes would be all the thread adds.
bool decodingAheadPays();

// The byte input of the LZMA decoder: asked for up to `size` bytes, reports in
// `size` how many it gave (0 at the end). A non-zero result is an input error
// and ends the decoding with that result.
class LzmaInput {
 public:
  virtual ~LzmaInput() = default;
  virtual int read(std::uint8_t* buffer, std::size_t& size) = 0;
};

// Stored bytes of an entry in an open file, from the file's current position
// and at most `limit` bytes of it.
class PayloadLzmaInput : public LzmaInput {
 public:
  PayloadLzmaInput(platform::PlatformAccess& platform, std::int32_t file, std::uint64_t limit)
      : platform_(platform), file_(file), limit_(limit) {}

  int read(std::uint8_t* buffer, std::size_t& size) override;

 private:
  platform::PlatformAccess& platform_;
  std::int32_t file_;
  std::uint64_t limit_;
  std::uint64_t consumed_ = 0;
};

// The first `count` bytes of a vector (all of it when count is 0 or larger
// than the vector), or exactly the bytes of a span (an empty span is empty).
class MemoryLzmaInput : public LzmaInput {
 public:
  MemoryLzmaInput(const std::vector<std::uint8_t>& bytes, std::size_t count);
  explicit MemoryLzmaInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  int read(std::uint8_t* buffer, std::size_t& size) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Copies `storedSize` bytes in 16384-byte pieces: start(storedSize), the
// writes, then the result of finish. A short or failed read or a refused
// write is false.
bool decodeStored(platform::PlatformAccess& platform, std::int32_t file, std::uint64_t storedSize,
                  ExtractionSink& sink);

// Inflates a zlib stream of at most `storedSize` bytes; start announces
// `decodedSize`. True only when the stream reached its end and the sink's
// finish succeeded.
bool decodeZlib(platform::PlatformAccess& platform, std::int32_t file, std::uint64_t storedSize,
                std::uint64_t decodedSize, ExtractionSink& sink);

// Decodes one LZMA_Alone stream into the sink: start with the header's
// length, writes of at most 4096 bytes (some possibly empty), finish. Returns
// one of the results above; a stream that decoded but whose finish failed
// (a file sink that could not store its last bytes) is kLzmaSinkRefused. A
// stream of known
// length succeeds once that many bytes were decoded; one without a length must
// end with its end mark. The dictionary of a stream of known length is never
// larger than that length; above kMaxLzmaDictionary the stream is refused.
int decodeLzma(LzmaInput& input, ExtractionSink& sink);

// An LZMA_Alone stream decoded before anyone asks for its bytes (see
// decodeLzmaEarly). Destroying it stops the decoding.
class EarlyLzmaDecoding {
 public:
  virtual ~EarlyLzmaDecoding() = default;
  // Hands the sink what decodeLzma would, with the same result; called once.
  virtual int drainInto(ExtractionSink& sink) = 0;
};

// Reads the stream's header at once and decodes its body on a thread of its
// own into at most `aheadBytes` of decoded bytes (rounded up to whole pieces
// of 256 KiB), which wait there; once drained, the decoding goes on ahead of
// the sink within those bytes. The decoding owns its input.
std::unique_ptr<EarlyLzmaDecoding> decodeLzmaEarly(std::unique_ptr<LzmaInput> input,
                                                   std::size_t aheadBytes);

// True when decodeLzma over the stored bytes gave kLzmaOk.
bool decodeLzmaFromFile(platform::PlatformAccess& platform, std::int32_t file,
                        std::uint64_t storedSize, ExtractionSink& sink);
// The same over a whole package file (a downloaded package); false also when
// the file cannot be opened or measured.
bool decodeLzmaPackageFile(platform::PlatformAccess& platform, const zelutils::CowString& path,
                           ExtractionSink& sink);
bool decodeLzmaFromMemory(const std::vector<std::uint8_t>& bytes, std::size_t count,
                          ExtractionSink& sink);

// Decodes an LZMA_Alone stream held in memory into `out` through a
// MemorySink; true when the decoding succeeded.
bool unpackLzmaBuffer(const std::vector<std::uint8_t>& in, std::size_t count,
                      std::vector<std::uint8_t>& out);

// The bounded form for streams from outside the payload (language files,
// downloads): decodes exactly the bytes of `in` into `out` and never lets
// `out` grow past `limit` bytes. Fails before decoding when the header
// announces more than the limit, and as soon as a stream with an end mark
// decodes past it; at most the smaller of the announced size and the limit
// is reserved.
bool unpackLzmaBuffer(std::span<const std::uint8_t> in, std::uint64_t limit,
                      std::vector<std::uint8_t>& out);

}  // namespace instlogic
