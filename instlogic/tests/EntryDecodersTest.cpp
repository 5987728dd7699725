/*
 * Tests the decoders that turn LZMA, zlib and stored bytes into start, write and finish calls on a
 * sink. Content is generated, compressed on the spot and sometimes cut or patched, then decoded
 * from memory or from an open device file. A recording sink shows what arrived: the announced
 * total, the size of each write, the bytes, and how often it was started and finished. Several
 * LZMA cases run the same stream both directly and through an early decoding that is drained
 * later, and expect one result from both.
 */
#include "instlogic/payload/EntryDecoders.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "instlogic/payload/PayloadFormat.h"
#include "instlogic/tests/RecordingSink.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"

namespace instlogic {
namespace {

using testing::RecordingSink;
using testsupport::Bytes;

// Compressible like program files: runs of text, counters and noise.
Bytes mixedContent(std::size_t size) {
  // The same size gives the same bytes on each call, which ByteCountLimitsTheInput relies on when
  // it generates its content twice.
  Bytes bytes;
  bytes.reserve(size);
  std::uint32_t noise = 12345;
  while (bytes.size() < size) {
    // Unsigned 32-bit arithmetic wraps around here by design; only the upper bits are used below,
    // to choose the word and as the noise byte.
    noise = noise * 1103515245 + 12345;
    const char* word = (noise >> 16) % 3 == 0 ? "install " : "payload ";
    // A full round adds 9 bytes, an 8-letter word and one noise byte. The size is checked before
    // each byte so that the result is exact: 10000 bytes are 1111 rounds and one single letter.
    for (const char* p = word; *p != 0 && bytes.size() < size; ++p) bytes.push_back(*p);
    if (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(noise >> 24));
  }
  return bytes;
}

// A file that cannot be opened gives empty bytes and no error, so the caller has to check for
// that.
Bytes readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t sum(const std::vector<std::uint32_t>& counts) {
  // Adds in 64 bits, so that many 32-bit counts cannot wrap the total.
  std::uint64_t total = 0;
  for (std::uint32_t count : counts) total += count;
  return total;
}

// Decodes the stream into the sink when asked (decodeLzma), or early, a
// quarter of a MiB ahead, and drained afterwards; the sink sees the same.
int decodeAsked(const Bytes& stream, bool early, ExtractionSink& sink) {
  if (!early) {
    MemoryLzmaInput input(stream, 0);
    return decodeLzma(input, sink);
  }
  // The temporary decoding lives until the end of this statement, so drainInto is through before
  // the decoding and its input are destroyed.
  return decodeLzmaEarly(std::make_unique<MemoryLzmaInput>(stream, 0), 256 * 1024)->drainInto(sink);
}

// Keeps the calling thread on one processor while it lives.
class OneProcessor {
 public:
  // Saves the thread's processor mask, then narrows it to the first processor in it. A thread
  // started meanwhile inherits the narrow mask.
  OneProcessor() {
    ::sched_getaffinity(0, sizeof allowed_, &allowed_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor is picked from the allowed ones because the system may not grant processor 0:
    // with 2 and 3 allowed, the mask becomes 2 alone.
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &allowed_)) {
        CPU_SET(i, &one);
        break;
      }
    }
    ::sched_setaffinity(0, sizeof one, &one);
  }
  // Has to run on the thread that constructed the object, since 0 stands for the calling thread.
  ~OneProcessor() { ::sched_setaffinity(0, sizeof allowed_, &allowed_); }
  // A copy would put the old mask back a second time, possibly while the original should still be
  // pinning the thread.
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  // The mask from before the pinning, filled by the constructor and put back by the destructor.
  cpu_set_t allowed_;
};

// Small and large entries; the large ones with a 64 KiB dictionary, which the
// decoder's ring buffer wraps around many times.
TEST(LzmaDecoderTest, StreamsOfKnownLengthAndWithEndMarkArriveInChunks) {
  // From 1 MiB on (and with an end mark) the decoding runs ahead on a thread,
  // but in place on a single processor.
  for (std::size_t size : {10000u, 1000000u, 3000000u}) {
    const Bytes content = mixedContent(size);
    for (bool endMark : {false, true}) {
      // The dictionary is 65536 bytes, so 3000000 bytes of content are about 45 times its size.
      const Bytes stream = testsupport::lzmaCompress(content, endMark, 1u << 16);
      // Way 0 decodes directly, way 1 early, and way 2 directly again but pinned to one processor.
      for (int way = 0; way < 3; ++way) {
        const bool early = way == 1;
        SCOPED_TRACE(std::to_string(size) + (endMark ? " end mark" : " known length") +
                     (early ? ", early" : "") + (way == 2 ? ", one processor" : ""));
        // Filled for way 2 only. It is destroyed at the end of each round, so the next one starts
        // with the full mask again.
        std::optional<OneProcessor> pinned;
        if (way == 2) pinned.emplace();
        RecordingSink sink;
        EXPECT_EQ(decodeAsked(stream, early, sink), kLzmaOk);
        EXPECT_EQ(sink.starts, 1);
        // A stream with an end mark does not state its length in the header, so the sink cannot be
        // told a total.
        EXPECT_EQ(sink.announced, endMark ? kUnknownTotal : size);
        EXPECT_TRUE(std::all_of(sink.writes.begin(), sink.writes.end(),
                                [](std::uint32_t count) { return count <= 4096; }));
        EXPECT_EQ(sum(sink.writes), size);
        EXPECT_EQ(sink.finishes, 1);
        EXPECT_EQ(sink.bytes, content);
      }
    }
  }
}

TEST(LzmaDecoderTest, CutStreamsFail) {
  const Bytes content = mixedContent(10000);
  const Bytes known = testsupport::lzmaCompress(content);
  const Bytes marked = testsupport::lzmaCompress(content, true);
  struct Case {
    const char* what;
    // A reference, so the streams must outlive the table.
    const Bytes& stream;
    std::size_t keep;
    int result;
  };
  // The header takes 13 bytes: one of properties, four of dictionary size and eight of length. A
  // cut below 13 is reported as ended input; from 13 on the header is whole and the incomplete
  // body is a data error.
  const Case cases[] = {
      {"empty", known, 0, kLzmaInputEnded},
      {"inside the properties", known, 3, kLzmaInputEnded},
      {"inside the length", known, 12, kLzmaInputEnded},
      {"header only", known, 13, kLzmaDataError},
      {"known length, body cut", known, known.size() / 2, kLzmaDataError},
      {"known length, last byte missing", known, known.size() - 1, kLzmaDataError},
      {"end mark, body cut", marked, marked.size() / 2, kLzmaDataError},
      {"end mark, mark cut", marked, marked.size() - 1, kLzmaDataError},
  };
  for (const Case& c : cases) {
    for (bool early : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (early ? ", early" : ""));
      // An exact copy, so that a read past the end is caught.
      const Bytes cut(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(c.keep));
      RecordingSink sink;
      EXPECT_EQ(decodeAsked(cut, early, sink), c.result);
      // The sink is started only once the header is whole: keeping 12 bytes gives no start,
      // keeping 13 gives one.
      EXPECT_EQ(sink.starts, c.keep >= kLzmaHeaderSize ? 1 : 0);
      // A sink that was started is finished even though the decoding failed, and one that was not
      // started is left alone.
      EXPECT_EQ(sink.finishes, sink.starts);
    }
  }
}

// A memory sink takes a stream of known length whole: decoded straight into
// its vector, which then holds exactly what was decoded, a cut stream's
// beginning included.
TEST(LzmaDecoderTest, AMemorySinkIsFilledInPlace) {
  for (std::size_t size : {10000u, 3000000u}) {
    const Bytes content = mixedContent(size);
    const Bytes stream = testsupport::lzmaCompress(content, false, 1u << 16);
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (cut ? ", cut" : ""));
      const Bytes given(
          stream.begin(),
          stream.begin() + static_cast<std::ptrdiff_t>(cut ? stream.size() / 2 : stream.size()));
      Bytes out;
      MemorySink sink(out);
      MemoryLzmaInput input(given, 0);
      EXPECT_EQ(decodeLzma(input, sink), cut ? kLzmaDataError : kLzmaOk);
      // Asks the sink once more after the decoding: it answers true only if the announced total
      // has arrived.
      EXPECT_EQ(sink.finish(), !cut);
      if (!cut) {
        EXPECT_EQ(out, content);
      } else {
        // The comparison below reads as many bytes of the content as were decoded, so the output
        // must not be the longer one.
        EXPECT_LT(out.size(), size);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin()));
      }
    }
  }
}

TEST(LzmaDecoderTest, RefusedChunkStopsTheDecoder) {
  // Decoded in place, and ahead on a thread that must stop and end too.
  for (std::size_t size : {20000u, 3000000u}) {
    const Bytes stream = testsupport::lzmaCompress(mixedContent(size));
    for (bool early : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (early ? ", early" : ""));
      // This sink refuses its second write. With at most 4096 bytes a chunk, even 20000 bytes need
      // five, so a decoder that carried on would show more than two writes.
      RecordingSink sink(2);
      EXPECT_EQ(decodeAsked(stream, early, sink), kLzmaSinkRefused);
      EXPECT_EQ(sink.writes.size(), 2u);
      // The refusal does not spare the sink its finish, which still comes exactly once.
      EXPECT_EQ(sink.finishes, 1);
    }
  }
}

TEST(LzmaDecoderTest, AnEarlyDecodingNobodyDrainsStops) {
  // An input that tells when it is destroyed.
  struct WatchedInput : MemoryLzmaInput {
    WatchedInput(const Bytes& bytes, bool& gone) : MemoryLzmaInput(bytes, 0), gone_(gone) {}
    ~WatchedInput() override { gone_ = true; }
    // Refers to the test's own flag, which is declared before the decoding and so outlives the
    // input that sets it.
    bool& gone_;
  };
  // Larger than its bytes ahead: the decoder waits for room when it ends.
  const Bytes stream = testsupport::lzmaCompress(mixedContent(1000000));
  // 0 and 262144 are less than the 1000000 bytes of content, while 8 MiB has room for all of it,
  // so dropping is also tried on a decoding that need not wait.
  for (std::size_t ahead : {std::size_t{0}, std::size_t{256 * 1024}, std::size_t{8} << 20}) {
    SCOPED_TRACE(ahead);
    bool gone = false;
    std::unique_ptr<EarlyLzmaDecoding> early =
        decodeLzmaEarly(std::make_unique<WatchedInput>(stream, gone), ahead);
    ASSERT_NE(early, nullptr);
    // The decoding owns the input and keeps it for as long as it is held, however far its thread
    // has come.
    EXPECT_FALSE(gone);
    // Dropping it ends its thread and lets go of the input.
    early.reset();
    // The flag is read without any waiting, so reset may return only after the input has been
    // destroyed.
    EXPECT_TRUE(gone);
  }
}

TEST(LzmaDecoderTest, ByteCountLimitsTheInput) {
  const Bytes stream = testsupport::lzmaCompress(mixedContent(3000));
  Bytes padded = stream;
  // The padding stands for whatever follows a stream in a larger buffer; with the right count it
  // must not be looked at.
  padded.insert(padded.end(), 100, 0xEE);
  Bytes out;
  EXPECT_TRUE(unpackLzmaBuffer(padded, stream.size(), out));
  EXPECT_EQ(out, mixedContent(3000));
  // The missing byte is there in the buffer, so this fails only because the count is respected.
  EXPECT_FALSE(unpackLzmaBuffer(padded, stream.size() - 1, out));
}

// LZMA_Alone streams of the XZ Utils project; xz prints "Hello\nWorld!\n" for
// the good ones.
TEST(LzmaDecoderTest, XzUtilsCorpus) {
  const auto folder = std::filesystem::path(KORVAN_CORPORA_DIR) / "lzma";
  const struct {
    const char* file;
    bool good;
  } cases[] = {
      {"good-known_size-without_eopm.lzma", true},       {"good-unknown_size-with_eopm.lzma", true},
      {"bad-unknown_size-without_eopm.lzma", false},     {"bad-too_big_size-with_eopm.lzma", false},
      {"bad-too_small_size-without_eopm-1.lzma", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes stream = readHostFile(folder / c.file);
    // A missing file would read as empty, and the bad cases would then pass for the wrong reason.
    ASSERT_FALSE(stream.empty());
    Bytes out;
    // The count of 0 sets no limit here: the good files must decode whole.
    EXPECT_EQ(unpackLzmaBuffer(stream, 0, out), c.good);
    if (c.good) {
      EXPECT_EQ(out, testsupport::bytesOf("Hello\nWorld!\n"));
    }
  }
}

// The bounded form for streams from outside the payload: exactly the span's
// bytes, and never more out than the limit.
TEST(LzmaDecoderTest, BoundedUnpackStopsAtItsLimit) {
  const Bytes content = mixedContent(5000);
  const Bytes known = testsupport::lzmaCompress(content);
  const Bytes marked = testsupport::lzmaCompress(content, /*endMark=*/true);
  Bytes lying = known;
  // The length is the eight little-endian bytes from offset 5 on; the body behind it still holds
  // 5000 bytes.
  storeLe64(lying.data() + 5, std::uint64_t{4} << 30);
  // The limit is inclusive: 5000 bytes pass at 5000 and fail at 4999, whether the header tells the
  // length or the decoder finds out on the way. Unlike in the corpus test, a count of 0 means an
  // empty stream here and fails.
  const struct {
    const char* what;
    const Bytes* stream;
    std::size_t count;
    std::uint64_t limit;
    bool good;
  } cases[] = {
      {"known length within", &known, known.size(), 5000, true},
      {"end mark within", &marked, marked.size(), 5000, true},
      {"known length above", &known, known.size(), 4999, false},
      {"end mark decoding past", &marked, marked.size(), 4999, false},
      {"4 GiB announced", &lying, lying.size(), 1u << 24, false},
      {"cut", &known, known.size() - 1, 5000, false},
      {"empty", &known, 0, 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with old bytes, to show that a failure leaves the output empty and a success replaces
    // them.
    Bytes out = {1, 2, 3};
    EXPECT_EQ(
        unpackLzmaBuffer(std::span<const std::uint8_t>(c.stream->data(), c.count), c.limit, out),
        c.good);
    EXPECT_EQ(out, c.good ? content : Bytes{});
    // Twice the limit leaves room for a vector that doubles as it grows: 10000 bytes for a limit
    // of 5000, and 32 MiB where 4 GiB were announced.
    EXPECT_LE(out.capacity(), 2 * std::max<std::uint64_t>(c.limit, 3));
  }
}

TEST(LzmaDecoderTest, HostileHeadersAllocateNothingLarge) {
  const Bytes stream = testsupport::lzmaCompress(mixedContent(100));
  // All ones in the length field mean an unknown length, so one less is the largest length a
  // header can state. The true content is 100 bytes, so the false lengths fail as data errors once
  // the dictionary is accepted.
  const struct {
    const char* what;
    std::uint64_t length;
    std::uint32_t dictionary;
    int result;
  } cases[] = {
      {"4 GiB length", 0xFFFFFFFF, 1u << 21, kLzmaDataError},
      {"all but all ones", ~std::uint64_t{0} - 1, 1u << 21, kLzmaDataError},
      {"4 GiB length and dictionary", 0xFFFFFFFF, 0xFFFFFFFF, kLzmaUnsupported},
      {"unknown length, 4 GiB dictionary", kUnknownTotal, 0xFFFFFFFF, kLzmaUnsupported},
      // A stream of known length needs no more dictionary than its length.
      {"true length, 4 GiB dictionary", 100, 0xFFFFFFFF, kLzmaOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes lying = stream;
    // The dictionary size is four bytes from offset 1 on, right before the length.
    storeLe32(lying.data() + 1, c.dictionary);
    storeLe64(lying.data() + 5, c.length);
    Bytes out;
    MemorySink sink(out);
    MemoryLzmaInput input(lying, 0);
    EXPECT_EQ(decodeLzma(input, sink), c.result);
    // Holds for the failing streams and the good one alike: a header alone must not drive the
    // reservation past this cap.
    EXPECT_LE(out.capacity(), MemorySink::kMaxReserve);
  }
}

class FileDecoderTest : public testsupport::DeviceTest {
 protected:
  // Writes junk, the stored bytes, junk, and opens the file at the stored
  // bytes.
  std::int32_t openStored(const Bytes& stored) {
    // Seven bytes in front and fifty behind: 40000 stored bytes make a file of 40057. A decoder
    // that starts at the wrong place or reads on too far meets junk.
    Bytes file(7 + stored.size() + 50, 0xCD);
    std::fill_n(file.begin(), 7, 0xAB);
    std::copy(stored.begin(), stored.end(), file.begin() + 7);
    std::filesystem::create_directories(deviceFsRoot());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the platform opens it.
    std::ofstream(deviceFsRoot() / "entry.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::int32_t handle = platform_.openFileForRead(u"\\entry.bin");
    EXPECT_NE(handle, platform::kNoFile);
    EXPECT_TRUE(platform_.seekFile(handle, 7, 0, nullptr));
    // The caller closes the handle, and does so before the next call, which writes the same file
    // anew.
    return handle;
  }

  testsupport::DevicePlatformAccess platform_;
};

TEST_F(FileDecoderTest, EachKindDecodesWithinItsStoredBytes) {
  const Bytes content = mixedContent(40000);
  const Bytes lzma = testsupport::lzmaCompress(content, true);
  const Bytes zlib = testsupport::zlibCompress(content);

  RecordingSink stored;
  std::int32_t file = openStored(content);
  EXPECT_TRUE(decodeStored(platform_, file, content.size(), stored));
  EXPECT_EQ(stored.announced, content.size());
  // Stored bytes travel in pieces of 16384, and the last write takes the remaining 7232 of the
  // 40000.
  EXPECT_EQ(stored.writes, (std::vector<std::uint32_t>{16384, 16384, 7232}));
  EXPECT_EQ(stored.bytes, content);
  platform_.closeFile(file);

  RecordingSink fromLzma;
  file = openStored(lzma);
  EXPECT_TRUE(decodeLzmaFromFile(platform_, file, lzma.size(), fromLzma));
  EXPECT_EQ(fromLzma.bytes, content);
  platform_.closeFile(file);

  RecordingSink fromZlib;
  file = openStored(zlib);
  // A zlib stream does not tell its unpacked size, so the caller passes it, and the sink gets it
  // as the announced total.
  EXPECT_TRUE(decodeZlib(platform_, file, zlib.size(), 40000, fromZlib));
  EXPECT_EQ(fromZlib.announced, 40000u);
  EXPECT_EQ(fromZlib.finishes, 1);
  EXPECT_EQ(fromZlib.bytes, content);
  platform_.closeFile(file);

  // Nothing stored still means one start and one finish, so that an empty entry comes into being
  // like any other.
  RecordingSink empty;
  file = openStored({});
  EXPECT_TRUE(decodeStored(platform_, file, 0, empty));
  EXPECT_EQ(empty.starts, 1);
  EXPECT_TRUE(empty.writes.empty());
  EXPECT_EQ(empty.finishes, 1);
  platform_.closeFile(file);
}

// A sink that could not store everything (its finish failed) fails the
// decoding of every kind.
TEST_F(FileDecoderTest, AFailedFinishFailsTheDecoding) {
  const Bytes content = mixedContent(40000);
  const Bytes lzma = testsupport::lzmaCompress(content);
  const Bytes zlib = testsupport::zlibCompress(content);

  RecordingSink sink;
  sink.finishResult = false;
  std::int32_t file = openStored(content);
  EXPECT_FALSE(decodeStored(platform_, file, content.size(), sink));
  platform_.closeFile(file);
  file = openStored(lzma);
  EXPECT_FALSE(decodeLzmaFromFile(platform_, file, lzma.size(), sink));
  platform_.closeFile(file);
  file = openStored(zlib);
  EXPECT_FALSE(decodeZlib(platform_, file, zlib.size(), content.size(), sink));
  platform_.closeFile(file);
  // One finish for each of the three decodings: a failed one is not tried again.
  EXPECT_EQ(sink.finishes, 3);
}

TEST_F(FileDecoderTest, ShortStoredBytesFail) {
  const Bytes content = mixedContent(40000);
  const Bytes lzma = testsupport::lzmaCompress(content);
  const Bytes zlib = testsupport::zlibCompress(content);

  RecordingSink sink;
  std::int32_t file = openStored(lzma);
  // The ten bytes left out of the count are still in the file, so success would mean that the
  // decoder read past its stored size.
  EXPECT_FALSE(decodeLzmaFromFile(platform_, file, lzma.size() - 10, sink));
  platform_.closeFile(file);

  file = openStored(zlib);
  EXPECT_FALSE(decodeZlib(platform_, file, zlib.size() - 10, 40000, sink));
  platform_.closeFile(file);

  // The stored size runs past the end of the file.
  file = openStored(content);
  // Only 50 bytes of junk follow the content, so a count 100 too large runs out of file 50 bytes
  // early.
  EXPECT_FALSE(decodeStored(platform_, file, content.size() + 100, sink));
  platform_.closeFile(file);

  Bytes corrupt = zlib;
  // The size stays right and one byte in the middle changes, so the failure has to come from the
  // data itself.
  corrupt[zlib.size() / 2] ^= 0x55;
  file = openStored(corrupt);
  EXPECT_FALSE(decodeZlib(platform_, file, corrupt.size(), 40000, sink));
  platform_.closeFile(file);
}

TEST_F(FileDecoderTest, RefusedSecondChunkEndsEveryDecoder) {
  const Bytes content = mixedContent(40000);
  const Bytes zlib = testsupport::zlibCompress(content);

  RecordingSink stored(2);
  std::int32_t file = openStored(content);
  EXPECT_FALSE(decodeStored(platform_, file, content.size(), stored));
  // The whole content would take three writes; the third must not come after the refusal.
  EXPECT_EQ(stored.writes.size(), 2u);
  platform_.closeFile(file);

  RecordingSink fromZlib(2);
  file = openStored(zlib);
  EXPECT_FALSE(decodeZlib(platform_, file, zlib.size(), content.size(), fromZlib));
  EXPECT_EQ(fromZlib.writes.size(), 2u);
  platform_.closeFile(file);
}

}  // namespace
}  // namespace instlogic
