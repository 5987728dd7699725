/*
 * Checks the rounding of remaining seconds and the two CSV files written from recorded samples.
 * The fixture creates a "stats" folder on the device and reads the results back through host
 * paths. Samples count only after enable(), and write() turns their tick counts into distances:
 * from the first sample's start in times.csv, to the last and from the first estimate in etr.csv.
 */
#include "instlogic/engine/TimingStatistics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/DeviceFixture.h"

namespace instlogic {
namespace {

// Up to a minute the value rises to a multiple of five, at least 5; beyond that to a whole minute,
// so 61 gives 120.
TEST(RoundRemainingTimeTest, RoundsUpToFiveSecondsOrWholeMinutes) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 5},
      {1, 5},
      {5, 5},
      {6, 10},
      {59, 60},
      {60, 60},
      {61, 120},
      {3600, 3600},
      {0xFFFFFFFF, 0xFFFFFFFF},
      // The next minute would not fit: the value keeps its own minute.
      {0xFFFFFFFE, 0xFFFFFFFE / 60 * 60}};
  for (const auto& [seconds, shown] : cases) {
    EXPECT_EQ(roundRemainingTime(seconds), shown) << seconds;
  }
}

class TimingStatisticsTest : public testsupport::DeviceTest {
 protected:
  TimingStatisticsTest() { std::filesystem::create_directories(deviceFsRoot() / "stats"); }

  std::filesystem::path hostFile(const char* name) const { return deviceFsRoot() / "stats" / name; }

  std::string read(const char* name) const {
    std::ifstream in(hostFile(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TimingStatistics statistics;
};

TEST_F(TimingStatisticsTest, WritesSamplesRelativeToTheFirst) {
  statistics.enable();
  statistics.recordThroughput(1000, 1500, 100);
  statistics.recordThroughput(1500, 2250, 5000000000ULL);
  statistics.recordEstimate(10000, 125);
  statistics.recordEstimate(12500, -1);
  statistics.recordEstimate(20250, 3);
  statistics.write(u"\\stats");

  EXPECT_EQ(read("times.csv"),
            "0;500;100\r\n"
            "500;1250;5000000000\r\n");
  // Columns: seconds until the last estimate, the estimate as given, the rounded one, seconds
  // since the first. The middle row has 20250 - 12500 = 7.75 s and 12500 - 10000 = 2.5 s; its -1
  // is passed through unrounded.
  EXPECT_EQ(read("etr.csv"),
            "10.250000;125;180;0.000000\r\n"
            "7.750000;-1;-1;2.500000\r\n"
            "0.000000;3;5;10.250000\r\n");
}

TEST_F(TimingStatisticsTest, TickWrapKeepsDistances) {
  statistics.enable();
  statistics.recordThroughput(0xFFFFFF00, 0xFFFFFFFF, 1);
  statistics.recordThroughput(0xFFFFFFFF, 0x000000FF, 2);
  statistics.recordEstimate(0xFFFFFC18, 10);  // 1000 ms before the wrap
  statistics.recordEstimate(0x000003E8, 0);   // 1000 ms after it
  statistics.write(u"\\stats");
  // Distances hold modulo 2^32: 0x000000FF - 0xFFFFFF00 = 0x1FF, the 511 in the second row.
  EXPECT_EQ(read("times.csv"), "0;255;1\r\n255;511;2\r\n");
  EXPECT_EQ(read("etr.csv"), "2.000000;10;10;0.000000\r\n0.000000;0;5;2.000000\r\n");
}

TEST_F(TimingStatisticsTest, NothingWithoutEnabling) {
  statistics.recordThroughput(1, 2, 3);
  statistics.recordEstimate(1, 2);
  statistics.write(u"\\stats");
  // Asks for existence because read() returns an empty string for a missing file as well.
  EXPECT_FALSE(std::filesystem::exists(hostFile("times.csv")));
  EXPECT_FALSE(std::filesystem::exists(hostFile("etr.csv")));
  // Enabled later: what came before was not kept.
  statistics.enable();
  statistics.write(u"\\stats");
  EXPECT_EQ(read("times.csv"), "");
  EXPECT_EQ(read("etr.csv"), "");
}

TEST_F(TimingStatisticsTest, MissingFolderWritesNothing) {
  statistics.enable();
  statistics.recordThroughput(1, 2, 3);
  statistics.write(u"\\nowhere");
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "nowhere"));
}

}  // namespace
}  // namespace instlogic
