#include "instlogic/web/TransferRate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace instlogic {
namespace {

TEST(TransferRateTest, RoundsDown) {
  struct Case {
    std::uint64_t exactRate;
    std::uint64_t shown;
  };
  const Case cases[] = {
      {0, 0},         {999, 999},     {1000, 1000},   {1001, 1000},     {1999, 1000},
      {10000, 10000}, {10001, 10000}, {25999, 20000}, {123456, 120000},
  };
  for (const Case& c : cases) {
    TransferRate rate;
    // Five seconds of bytes at the exact rate.
    rate.addSample(100, 5100, c.exactRate * 5);
    std::uint64_t value = 7;
    EXPECT_TRUE(rate.get(value)) << c.exactRate;
    EXPECT_EQ(value, c.shown) << c.exactRate;
  }
}

TEST(TransferRateTest, NeedsFiveSecondsOfSamples) {
  TransferRate rate;
  std::uint64_t value = 7;
  EXPECT_FALSE(rate.get(value));
  EXPECT_EQ(value, 0u);

  rate.addSample(1000, 1000, 4000);
  rate.addSample(5999, 5999, 4000);  // 4999 ms from the oldest start
  value = 7;
  EXPECT_FALSE(rate.get(value));
  EXPECT_EQ(value, 0u);

  rate.addSample(6000, 6000, 2000);  // 5000 ms: 10000 bytes
  EXPECT_TRUE(rate.get(value));
  EXPECT_EQ(value, 2000u);

  rate.clear();
  EXPECT_FALSE(rate.get(value));
}

TEST(TransferRateTest, KeepsTheLastFortySeconds) {
  TransferRate rate;
  std::uint64_t value = 0;
  rate.addSample(0, 1000, 1000000);
  // 39999 ms after the oldest end: the old sample stays.
  rate.addSample(40999, 40999, 5000);
  ASSERT_TRUE(rate.get(value));
  EXPECT_EQ(value, 20000u);  // 1005000 bytes over 40999 ms
  // 40000 ms after it: dropped before the new sample counts.
  rate.addSample(41000, 41000, 0);
  EXPECT_FALSE(rate.get(value)) << "the two samples left span 1 ms";
}

TEST(TransferRateTest, TickCountWrapKeepsDistances) {
  TransferRate rate;
  std::uint64_t value = 0;
  rate.addSample(0xFFFFFC18u, 0xFFFFFC18u, 5000);  // 1000 ms before the wrap
  rate.addSample(3000, 3000, 0);
  EXPECT_FALSE(rate.get(value)) << "4000 ms span";
  rate.addSample(4000, 4000, 0);
  ASSERT_TRUE(rate.get(value));
  EXPECT_EQ(value, 1000u);
  // The first sample ended 41000 ms before this one, across the wrap: it
  // goes, and 74000 bytes over the 37000 ms since 3000 are left.
  rate.addSample(40000, 40000, 74000);
  ASSERT_TRUE(rate.get(value));
  EXPECT_EQ(value, 2000u);
}

}  // namespace
}  // namespace instlogic
