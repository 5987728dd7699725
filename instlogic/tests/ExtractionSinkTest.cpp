#include "instlogic/payload/ExtractionSink.h"

#include <gtest/gtest.h>

namespace instlogic {
namespace {

TEST(MemorySinkTest, RefusesTheChunkThatCrossesTheAnnouncedTotal) {
  std::vector<std::uint8_t> bytes{9, 9};
  MemorySink sink(bytes);
  sink.start(5);
  EXPECT_TRUE(bytes.empty());
  const std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_TRUE(sink.write(3, data));
  EXPECT_FALSE(sink.finish());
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
  EXPECT_FALSE(sink.finish());
}

}  // namespace
}  // namespace instlogic
