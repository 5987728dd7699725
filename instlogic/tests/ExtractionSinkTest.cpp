/*
 * Tests the two sinks that decoded bytes end in, one filling a caller's vector and one gathering
 * writes into a device file. The memory cases call start, write and finish directly and compare
 * what arrived with the announced total. The file cases go through a recording platform wrapped
 * around the device one, which can make a chosen write fail, and read the result back from the
 * host's side.
 */
#include "instlogic/payload/ExtractionSink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/payload/FileSink.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace instlogic {
namespace {

TEST(MemorySinkTest, RefusesTheChunkThatCrossesTheAnnouncedTotal) {
  std::vector<std::uint8_t> bytes{9, 9};
  MemorySink sink(bytes);
  // Starting drops the two old bytes.
  sink.start(5);
  EXPECT_TRUE(bytes.empty());
  const std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_TRUE(sink.write(3, data));
  EXPECT_FALSE(sink.finish());
  // Three bytes are in and three more would make six of five, so the chunk is refused whole. The
  // early finish and the refusal both leave the sink usable: two more bytes complete it.
  EXPECT_FALSE(sink.write(3, data));
  EXPECT_TRUE(sink.write(0, data));
  EXPECT_TRUE(sink.write(2, data));
  EXPECT_TRUE(sink.finish());
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 1, 2}));
}

TEST(MemorySinkTest, HostileAnnouncedTotalsDoNotReserveGigabytes) {
  std::vector<std::uint8_t> bytes;
  MemorySink sink(bytes);
  sink.start(kUnknownTotal);
  EXPECT_LT(bytes.capacity(), 4096u);
  const std::uint8_t data[3] = {1, 2, 3};
  EXPECT_TRUE(sink.write(3, data));
  EXPECT_TRUE(sink.finish());

  sink.start(std::uint64_t{0xFFFFFFFF});
  EXPECT_LE(bytes.capacity(), MemorySink::kMaxReserve);
  EXPECT_TRUE(sink.write(3, data));
  // Three bytes are far from the announced 4294967295, while the unknown total above accepted any
  // amount.
  EXPECT_FALSE(sink.finish());
}

class FileSinkTest : public testsupport::DeviceTest {
 protected:
  static std::vector<std::uint8_t> content(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The quotient shifts the pattern, which would otherwise repeat every 256 bytes and could hide
    // swapped or doubled blocks.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
  }

  std::vector<std::uint8_t> stored() const {
    std::ifstream in(deviceFsRoot() / "out.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  std::shared_ptr<testsupport::RecordingPlatformAccess> platform_ =
      std::make_shared<testsupport::RecordingPlatformAccess>(
          std::make_shared<testsupport::DevicePlatformAccess>());
};

// Small, empty and larger-than-the-buffer writes all arrive, in order.
TEST_F(FileSinkTest, GathersWritesIntoTheFile) {
  const std::vector<std::uint8_t> bytes = content(3 * FileSink::kBufferSize + 12345);
  const std::size_t pieces[] = {4096, 0, 1, FileSink::kBufferSize + 3, 4095, 100};
  FileSink sink;
  ASSERT_TRUE(sink.open(platform_, u"\\out.bin"));
  std::size_t offset = 0;
  for (std::size_t i = 0; offset < bytes.size(); ++i) {
    // Goes through the piece sizes in turn and cuts the last one to what is left.
    const std::size_t piece = std::min(pieces[i % std::size(pieces)], bytes.size() - offset);
    ASSERT_TRUE(sink.write(static_cast<std::uint32_t>(piece), bytes.data() + offset));
    offset += piece;
  }
  EXPECT_TRUE(sink.finish());
  EXPECT_EQ(stored(), bytes);
  // A finished sink takes no more bytes.
  EXPECT_FALSE(sink.write(1, bytes.data()));
}

// A write that fails on the file fails the sink's next write that reaches the
// file, or its finish, and with it the decoding: a small entry fails when its
// bytes are written at finish, a large one in the middle.
TEST_F(FileSinkTest, AFailedFileWriteFailsTheDecoding) {
  for (std::size_t size : {std::size_t{10000}, 5 * FileSink::kBufferSize}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> stream = testsupport::lzmaCompress(content(size));
    FileSink sink;
    ASSERT_TRUE(sink.open(platform_, u"\\out.bin"));
    platform_->failWrite(1);
    MemoryLzmaInput input(stream, 0);
    // Both sizes end in the same result, although the small entry fails only at finish.
    EXPECT_EQ(decodeLzma(input, sink), kLzmaSinkRefused);
    EXPECT_FALSE(sink.write(1, stream.data()));
  }
}

}  // namespace
}  // namespace instlogic
