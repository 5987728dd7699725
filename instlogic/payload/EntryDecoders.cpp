#include "instlogic/payload/EntryDecoders.h"

#include <zlib.h>

#include <algorithm>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "instlogic/payload/PayloadFormat.h"
#include "lzma/LzmaDec.h"
#include "shim/kernel/SystemInfo.h"

namespace instlogic {

namespace {

constexpr std::uint32_t kStoredChunk = 16384;
constexpr std::uint32_t kZlibChunk = 16384;
// The decoder hands the sink at most this many bytes at a time.
constexpr std::size_t kLzmaSinkChunk = 4096;
// Stored bytes are read this many at a time.
constexpr std::size_t kLzmaInputChunk = 65536;
// Streams of at least this length, and those of unknown length, are decoded
// on a thread of their own where that pays (decodingAheadPays); a smaller
// one is not worth starting a thread.
constexpr std::uint64_t kDecodeAheadMinimum = 1024 * 1024;

// Reads exactly `count` bytes or reports false.
bool readExactly(platform::PlatformAccess& platform, std::int32_t file, std::uint8_t* buffer,
                 std::uint32_t count) {
  return platform.readFile(file, buffer, static_cast<std::int32_t>(count)) ==
         static_cast<std::int32_t>(count);
}

void* lzmaAlloc(void*, size_t size) { return std::malloc(size); }
void lzmaFree(void*, void* address) { std::free(address); }
ISzAlloc gLzmaAllocator = {lzmaAlloc, lzmaFree};

// Owns the decoder state between LzmaDec_Allocate and LzmaDec_Free.
class LzmaDecoderState {
 public:
  LzmaDecoderState() { LzmaDec_Construct(&state_); }
  ~LzmaDecoderState() {
    if (borrowedDictionary_) state_.dic = nullptr;
    LzmaDec_Free(&state_, &gLzmaAllocator);
  }
  LzmaDecoderState(const LzmaDecoderState&) = delete;
  LzmaDecoderState& operator=(const LzmaDecoderState&) = delete;

  int allocate(const std::uint8_t* properties) {
    return LzmaDec_Allocate(&state_, properties, LZMA_PROPS_SIZE, &gLzmaAllocator);
  }
  // Decodes into the caller's `room` of `size` bytes, which it keeps: a
  // stream of known length decoded into room for all of it never wraps, so
  // the room is its whole output and nothing is copied out of it.
  int allocateInto(const std::uint8_t* properties, std::uint8_t* room, std::size_t size) {
    const int result = LzmaDec_AllocateProbs(&state_, properties, LZMA_PROPS_SIZE, &gLzmaAllocator);
    if (result != SZ_OK) return result;
    state_.dic = room;
    state_.dicBufSize = size;
    borrowedDictionary_ = true;
    return SZ_OK;
  }
  CLzmaDec* get() { return &state_; }

 private:
  CLzmaDec state_;
  bool borrowedDictionary_ = false;
};

// Hands decoded bytes to the sink in pieces of at most kLzmaSinkChunk.
bool writeInSinkPieces(ExtractionSink& sink, const std::uint8_t* bytes, std::size_t count) {
  std::size_t offset = 0;
  do {
    const auto piece = static_cast<std::uint32_t>(std::min(count - offset, kLzmaSinkChunk));
    if (!sink.write(piece, bytes + offset)) return false;
    offset += piece;
  } while (offset < count);
  return true;
}

// Decodes straight into the decoder's dictionary, a ring buffer, and hands
// what each call produced from there to `emit` (false stops the decoding with
// kLzmaSinkRefused): no copy of the output, and the input is read in large
// chunks. Every call hands out at least one piece, an empty one included.
template <typename Emit>
int decodeLzmaBody(LzmaInput& input, CLzmaDec* decoder, std::uint64_t length, Emit&& emit) {
  const bool lengthKnown = length != kUnknownTotal;
  std::uint64_t due = length;
  const auto in = std::make_unique<std::uint8_t[]>(kLzmaInputChunk);
  std::size_t inPosition = 0;
  std::size_t inSize = 0;

  LzmaDec_Init(decoder);
  for (;;) {
    if (inPosition == inSize) {
      inSize = kLzmaInputChunk;
      const int readResult = input.read(in.get(), inSize);
      if (readResult != kLzmaOk) return readResult;
      inPosition = 0;
    }
    if (decoder->dicPos == decoder->dicBufSize) decoder->dicPos = 0;
    const SizeT start = decoder->dicPos;
    SizeT limit = decoder->dicBufSize;
    ELzmaFinishMode finishMode = LZMA_FINISH_ANY;
    if (lengthKnown && due <= limit - start) {
      limit = start + static_cast<SizeT>(due);
      finishMode = LZMA_FINISH_END;
    }
    SizeT consumed = inSize - inPosition;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const int result =
        LzmaDec_DecodeToDic(decoder, limit, in.get() + inPosition, &consumed, finishMode, &status);
    const SizeT produced = decoder->dicPos - start;
    if (!emit(decoder->dic + start, produced)) return kLzmaSinkRefused;
    if (result != SZ_OK) return result;
    if (lengthKnown) {
      due -= produced;
      if (due == 0) return kLzmaOk;
    }
    inPosition += consumed;
    if (consumed == 0 && produced == 0) {
      return !lengthKnown && status == LZMA_STATUS_FINISHED_WITH_MARK ? kLzmaOk : kLzmaDataError;
    }
  }
}

// The decoded bytes on their way from the decoding thread to the sink: a few
// pieces that go round, so the memory does not grow with the entry. A piece
// is allocated when the decoding side first needs it, up to the count.
class DecodedPieces {
 public:
  static constexpr std::size_t kPieceBytes = 256 * 1024;
  // Enough to keep the decoder busy while the sink handles a piece.
  static constexpr std::size_t kPieceCount = 4;

  explicit DecodedPieces(std::size_t pieceCount = kPieceCount)
      : pieceCount_(std::max<std::size_t>(pieceCount, 1)) {}

  // The decoding side: copies the bytes into pieces, handing each on when it
  // is full. False once the sink side has stopped.
  bool add(const std::uint8_t* bytes, std::size_t count) {
    while (count != 0) {
      if (filling_ == nullptr && !(filling_ = takeFree())) return false;
      const std::size_t take = std::min(count, kPieceBytes - filling_->size);
      std::memcpy(filling_->bytes.get() + filling_->size, bytes, take);
      filling_->size += take;
      bytes += take;
      count -= take;
      if (filling_->size == kPieceBytes) handOn();
    }
    return true;
  }

  // The decoding side's last call: hands on what is left and the result.
  void close(int result) {
    if (filling_ != nullptr && filling_->size != 0) handOn();
    boost::lock_guard<boost::mutex> lock(mutex_);
    result_ = result;
    closed_ = true;
    changed_.notify_all();
  }

  // The sink side: writes every piece in order until the decoding side has
  // closed; then its result, or kLzmaSinkRefused when the sink refused.
  int drainInto(ExtractionSink& sink) {
    for (;;) {
      Piece* piece = nullptr;
      {
        boost::unique_lock<boost::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !filled_.empty() || closed_; });
        if (filled_.empty()) return result_;
        piece = filled_.front();
        filled_.pop_front();
      }
      const bool written = writeInSinkPieces(sink, piece->bytes.get(), piece->size);
      boost::lock_guard<boost::mutex> lock(mutex_);
      piece->size = 0;
      free_.push_back(piece);
      stopped_ = !written;
      changed_.notify_all();
      if (!written) return kLzmaSinkRefused;
    }
  }

  // The sink side gives up: the decoding side stops at its next piece.
  void stop() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  struct Piece {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
  };

  Piece* takeFree() {
    Piece* piece = nullptr;
    {
      boost::unique_lock<boost::mutex> lock(mutex_);
      changed_.wait(lock,
                    [&] { return !free_.empty() || pieces_.size() < pieceCount_ || stopped_; });
      if (stopped_) return nullptr;
      if (!free_.empty()) {
        piece = free_.back();
        free_.pop_back();
        return piece;
      }
      piece = pieces_.emplace_back(std::make_unique<Piece>()).get();
    }
    // Not cleared: the decoding side fills what it hands on.
    piece->bytes.reset(new std::uint8_t[kPieceBytes]);
    return piece;
  }

  void handOn() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    filled_.push_back(filling_);
    filling_ = nullptr;
    changed_.notify_all();
  }

  const std::size_t pieceCount_;
  std::vector<std::unique_ptr<Piece>> pieces_;  // the decoding side's, handed out so far
  boost::mutex mutex_;
  boost::condition_variable changed_;
  std::vector<Piece*> free_;
  std::deque<Piece*> filled_;
  Piece* filling_ = nullptr;  // the decoding side's own
  bool closed_ = false;
  bool stopped_ = false;
  int result_ = kLzmaOk;
};

// An LZMA_Alone header as read from a stream.
struct LzmaHeader {
  // kLzmaOk; an input error or kLzmaInputEnded, when the header could not be
  // read; kLzmaUnsupported, when it announced a stream not to be decoded.
  int result = kLzmaOk;
  std::uint64_t length = 0;
  // The header's properties with the dictionary the decoder allocates.
  std::uint8_t properties[LZMA_PROPS_SIZE] = {};

  // Whether the stream's length is known, to be announced to a sink.
  bool announced() const { return result == kLzmaOk || result == kLzmaUnsupported; }
};

LzmaHeader readLzmaHeader(LzmaInput& input) {
  LzmaHeader header;
  std::uint8_t bytes[kLzmaHeaderSize];
  for (std::size_t have = 0; have < kLzmaHeaderSize;) {
    std::size_t size = kLzmaHeaderSize - have;
    header.result = input.read(bytes + have, size);
    if (header.result != kLzmaOk) return header;
    if (size == 0) {
      header.result = kLzmaInputEnded;
      return header;
    }
    have += size;
  }
  for (int i = 12; i >= 5; --i) header.length = (header.length << 8) | bytes[i];

  // The decoder never looks further back than what it has produced, so a
  // stream of known length needs no dictionary beyond that length, whatever
  // its properties claim. Larger dictionaries than any of our encoders and
  // xz's presets use are refused rather than allocated on a stream's word.
  std::memcpy(header.properties, bytes, sizeof header.properties);
  std::uint64_t dictionarySize = loadLe32(header.properties + 1);
  if (header.length != kUnknownTotal) {
    dictionarySize =
        std::min(dictionarySize, std::max<std::uint64_t>(header.length, kLzmaSinkChunk));
  }
  if (dictionarySize > kMaxLzmaDictionary) {
    header.result = kLzmaUnsupported;
    return header;
  }
  storeLe32(header.properties + 1, static_cast<std::uint32_t>(dictionarySize));
  return header;
}

// The decoding on the caller's thread, each step's output straight from the
// dictionary into the sink.
int decodeLzmaBodyInPlace(LzmaInput& input, CLzmaDec* decoder, std::uint64_t length,
                          ExtractionSink& sink) {
  return decodeLzmaBody(input, decoder, length, [&](const std::uint8_t* bytes, std::size_t count) {
    return writeInSinkPieces(sink, bytes, count);
  });
}

// Decodes on a thread of its own, a few pieces ahead of the sink, so that
// the sink's work (files, folders, progress) overlaps the decoding; the sink
// is still called on the caller's thread, in order, in the same pieces of at
// most kLzmaSinkChunk. A sink that refuses stops the decoding.
// A stream's body decoded on a thread of its own into decoded pieces, which
// drainInto hands to a sink on the caller's thread. Destroying it stops and
// joins the thread, which uses the input and the decoder: both must outlive it.
class DecodingThread {
 public:
  explicit DecodingThread(std::size_t pieceCount) : pieces_(pieceCount) {}
  ~DecodingThread() { stop(); }
  DecodingThread(const DecodingThread&) = delete;
  DecodingThread& operator=(const DecodingThread&) = delete;

  // Starts the decoding; false when no thread is to be had.
  bool start(LzmaInput& input, CLzmaDec* decoder, std::uint64_t length) {
    try {
      thread_ = boost::thread([this, &input, decoder, length] {
        // Only the input can throw here (out of memory, as the SDK would say).
        int result = SZ_ERROR_MEM;
        try {
          result = decodeLzmaBody(input, decoder, length,
                                  [this](const std::uint8_t* bytes, std::size_t count) {
                                    return pieces_.add(bytes, count);
                                  });
        } catch (...) {
        }
        pieces_.close(result);
      });
    } catch (const boost::thread_resource_error&) {
      return false;
    }
    return true;
  }

  bool started() const { return thread_.joinable(); }

  // The decoded bytes into the sink; the decoding's result, or
  // kLzmaSinkRefused. A throwing sink stops the thread before the throw goes on.
  int drainInto(ExtractionSink& sink) {
    int result = kLzmaOk;
    try {
      result = pieces_.drainInto(sink);
    } catch (...) {
      stop();
      throw;
    }
    thread_.join();
    return result;
  }

 private:
  void stop() {
    pieces_.stop();
    if (thread_.joinable()) thread_.join();
  }

  DecodedPieces pieces_;
  boost::thread thread_;  // not joinable when it never started or has ended
};

int decodeLzmaBodyAhead(LzmaInput& input, CLzmaDec* decoder, std::uint64_t length,
                        ExtractionSink& sink) {
  DecodingThread ahead(DecodedPieces::kPieceCount);
  // No thread to be had: decoded in place, as a small entry is.
  if (!ahead.start(input, decoder, length))
    return decodeLzmaBodyInPlace(input, decoder, length, sink);
  return ahead.drainInto(sink);
}

}  // namespace

bool decodingAheadPays() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors > 1;
}

int PayloadLzmaInput::read(std::uint8_t* buffer, std::size_t& size) {
  const std::uint64_t wanted = std::min<std::uint64_t>(size, limit_ - consumed_);
  size = 0;
  if (wanted == 0) return kLzmaOk;
  const std::int32_t got = platform_.readFile(file_, buffer, static_cast<std::int32_t>(wanted));
  if (got < 0 || static_cast<std::uint64_t>(got) > wanted) return kLzmaReadError;
  consumed_ += static_cast<std::uint64_t>(got);
  size = static_cast<std::size_t>(got);
  return kLzmaOk;
}

MemoryLzmaInput::MemoryLzmaInput(const std::vector<std::uint8_t>& bytes, std::size_t count)
    : bytes_(bytes.data(), count == 0 || count > bytes.size() ? bytes.size() : count) {}

int MemoryLzmaInput::read(std::uint8_t* buffer, std::size_t& size) {
  size = std::min(size, bytes_.size() - position_);
  if (size != 0) std::memcpy(buffer, bytes_.data() + position_, size);
  position_ += size;
  return kLzmaOk;
}

bool decodeStored(platform::PlatformAccess& platform, std::int32_t file, std::uint64_t storedSize,
                  ExtractionSink& sink) {
  sink.start(storedSize);
  auto buffer = std::make_unique<std::uint8_t[]>(kStoredChunk);
  for (std::uint64_t remaining = storedSize; remaining != 0;) {
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kStoredChunk));
    if (!readExactly(platform, file, buffer.get(), count)) return false;
    if (!sink.write(count, buffer.get())) return false;
    remaining -= count;
  }
  return sink.finish();
}

bool decodeZlib(platform::PlatformAccess& platform, std::int32_t file, std::uint64_t storedSize,
                std::uint64_t decodedSize, ExtractionSink& sink) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  auto in = std::make_unique<std::uint8_t[]>(kZlibChunk);
  auto out = std::make_unique<std::uint8_t[]>(kZlibChunk);
  sink.start(decodedSize);

  int result = Z_OK;
  bool failed = false;
  for (std::uint64_t remaining = storedSize; remaining != 0 && result != Z_STREAM_END && !failed;) {
    const auto wanted = static_cast<std::int32_t>(std::min<std::uint64_t>(remaining, kZlibChunk));
    const std::int32_t got = platform.readFile(file, in.get(), wanted);
    if (got < 0 || got > wanted) {
      failed = true;
      break;
    }
    if (got == 0) break;
    remaining -= static_cast<std::uint64_t>(got);
    stream.next_in = in.get();
    stream.avail_in = static_cast<uInt>(got);
    do {
      stream.next_out = out.get();
      stream.avail_out = kZlibChunk;
      result = inflate(&stream, Z_NO_FLUSH);
      if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
          result == Z_STREAM_ERROR) {
        failed = true;
        break;
      }
      if (!sink.write(kZlibChunk - stream.avail_out, out.get())) {
        failed = true;
        break;
      }
    } while (stream.avail_out == 0 && result != Z_STREAM_END);
  }
  inflateEnd(&stream);
  const bool finished = sink.finish();
  return !failed && result == Z_STREAM_END && finished;
}

int decodeLzma(LzmaInput& input, ExtractionSink& sink) {
  const LzmaHeader header = readLzmaHeader(input);
  if (!header.announced()) return header.result;
  sink.start(header.length);
  int result = header.result;
  std::uint8_t* room = nullptr;
  if (result == kLzmaOk && header.length != kUnknownTotal && header.length != 0)
    room = sink.roomForWhole(header.length);
  if (room != nullptr) {
    // Straight into the sink's memory, on this thread: there is no file
    // work for a decoding thread to overlap.
    LzmaDecoderState decoder;
    std::uint64_t filled = 0;
    result = decoder.allocateInto(header.properties, room, static_cast<std::size_t>(header.length));
    if (result == SZ_OK) {
      result = decodeLzmaBody(input, decoder.get(), header.length,
                              [&filled](const std::uint8_t*, std::size_t count) {
                                filled += count;
                                return true;
                              });
    }
    sink.filledWhole(filled);
  } else if (result == kLzmaOk) {
    LzmaDecoderState decoder;
    result = decoder.allocate(header.properties);
    if (result == SZ_OK) {
      const bool large = header.length == kUnknownTotal || header.length >= kDecodeAheadMinimum;
      result = large && decodingAheadPays()
                   ? decodeLzmaBodyAhead(input, decoder.get(), header.length, sink)
                   : decodeLzmaBodyInPlace(input, decoder.get(), header.length, sink);
    }
  }
  if (!sink.finish() && result == kLzmaOk) result = kLzmaSinkRefused;
  return result;
}

namespace {

class EarlyDecoding final : public EarlyLzmaDecoding {
 public:
  EarlyDecoding(std::unique_ptr<LzmaInput> input, std::size_t aheadBytes)
      : input_(std::move(input)),
        ahead_((aheadBytes + DecodedPieces::kPieceBytes - 1) / DecodedPieces::kPieceBytes) {
    header_ = readLzmaHeader(*input_);
    if (header_.result != kLzmaOk) return;
    allocation_ = decoder_.allocate(header_.properties);
    // Without a thread the body is decoded in place when drained.
    if (allocation_ == SZ_OK) ahead_.start(*input_, decoder_.get(), header_.length);
  }

  int drainInto(ExtractionSink& sink) override {
    if (!header_.announced()) return header_.result;
    sink.start(header_.length);
    int result = header_.result == kLzmaOk ? allocation_ : header_.result;
    if (result == SZ_OK) {
      result = ahead_.started()
                   ? ahead_.drainInto(sink)
                   : decodeLzmaBodyInPlace(*input_, decoder_.get(), header_.length, sink);
    }
    if (!sink.finish() && result == kLzmaOk) result = kLzmaSinkRefused;
    return result;
  }

 private:
  std::unique_ptr<LzmaInput> input_;
  LzmaHeader header_;
  LzmaDecoderState decoder_;
  int allocation_ = SZ_OK;
  DecodingThread ahead_;  // last: it stops before the input and the decoder go
};

}  // namespace

std::unique_ptr<EarlyLzmaDecoding> decodeLzmaEarly(std::unique_ptr<LzmaInput> input,
                                                   std::size_t aheadBytes) {
  return std::make_unique<EarlyDecoding>(std::move(input), aheadBytes);
}

bool decodeLzmaFromFile(platform::PlatformAccess& platform, std::int32_t file,
                        std::uint64_t storedSize, ExtractionSink& sink) {
  PayloadLzmaInput input(platform, file, storedSize);
  return decodeLzma(input, sink) == kLzmaOk;
}

bool decodeLzmaPackageFile(platform::PlatformAccess& platform, const zelutils::CowString& path,
                           ExtractionSink& sink) {
  const std::int32_t file = platform.openFileForRead(path);
  if (file == platform::kNoFile) return false;
  std::uint64_t size = 0;
  const bool decoded =
      platform.getOpenFileSize(file, size) && decodeLzmaFromFile(platform, file, size, sink);
  platform.closeFile(file);
  return decoded;
}

bool decodeLzmaFromMemory(const std::vector<std::uint8_t>& bytes, std::size_t count,
                          ExtractionSink& sink) {
  MemoryLzmaInput input(bytes, count);
  return decodeLzma(input, sink) == kLzmaOk;
}

bool unpackLzmaBuffer(const std::vector<std::uint8_t>& in, std::size_t count,
                      std::vector<std::uint8_t>& out) {
  MemorySink sink(out);
  return decodeLzmaFromMemory(in, count, sink);
}

bool unpackLzmaBuffer(std::span<const std::uint8_t> in, std::uint64_t limit,
                      std::vector<std::uint8_t>& out) {
  out.clear();
  if (in.size() >= kLzmaHeaderSize) {
    std::uint64_t announced = 0;
    for (std::size_t i = kLzmaHeaderSize - 1; i >= 5; --i) announced = (announced << 8) | in[i];
    if (announced != kUnknownTotal && announced > limit) return false;
  }
  MemorySink sink(out, limit);
  MemoryLzmaInput input(in);
  if (decodeLzma(input, sink) == kLzmaOk) return true;
  out.clear();
  return false;
}

}  // namespace instlogic
