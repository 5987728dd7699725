#include "instlogic/engine/RemainingTimeEstimator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Feature.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LogCapture.h"

namespace instlogic {
namespace {

using testsupport::LogCapture;

TEST(RemainingTimeFileWeightTest, SmallFilesWeighMoreThanTheirSize) {
  const std::pair<std::uint64_t, double> cases[] = {
      {0, 0},       {100, 0},           {101, 0},       {102, 1014900},
      {200, 39800}, {19999, 20000.005}, {20000, 20000}, {1000000, 1000000},
  };
  for (const auto& [size, weight] : cases) {
    EXPECT_NEAR(remainingTimeFileWeight(size), weight, 0.001) << size;
  }
}

class RecordingSink : public RemainingTimeSink {
 public:
  void remainingTimeChanged(std::uint32_t seconds) override { shown.push_back(seconds); }
  std::vector<std::uint32_t> shown;
};

void setWorkOf(core::Feature& feature, std::int32_t files, std::int64_t weight,
               std::int64_t compressed) {
  feature.setTotalFiles(files);
  feature.setEqReqSpace(weight);
  feature.setCompressedSize(compressed);
}

std::shared_ptr<core::Feature> work(std::int32_t files, std::int64_t weight,
                                    std::int64_t compressed = 0) {
  auto feature = std::make_shared<core::Feature>();
  setWorkOf(*feature, files, weight, compressed);
  return feature;
}

class RemainingTimeEstimatorTest : public testsupport::DeviceTest {
 protected:
  RemainingTimeEstimatorTest() {
    clock.install();
    statistics.enable();
  }

  // A file of this size that took this long.
  void writeFile(std::uint64_t size, std::uint64_t milliseconds) {
    clock.advanceMilliseconds(milliseconds);
    estimator.fileWritten(size);
  }

  // A calibration that makes a = 0.1 s per file and B = 1000000 bytes of
  // weight per second: 100 small files in 1000 ms, two large ones of 200 ms.
  static WriteSpeedCalibration tenthOfASecondAndAMegabyte(std::uint32_t startTick) {
    return {100, 1000, 2, 100000, {startTick, startTick + 200, startTick + 400}};
  }

  // The estimates that went to the statistics, from "etr.csv".
  std::vector<std::string> recordedEstimates() const {
    std::filesystem::create_directories(deviceFsRoot() / "stats");
    statistics.write(u"\\stats");
    std::ifstream in(deviceFsRoot() / "stats" / "etr.csv", std::ios::binary);
    std::vector<std::string> estimates;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      std::getline(fields, field, ';');
      std::getline(fields, field, ';');
      estimates.push_back(field);
    }
    return estimates;
  }

  std::string recordedThroughput() const {
    std::filesystem::create_directories(deviceFsRoot() / "stats");
    statistics.write(u"\\stats");
    std::ifstream in(deviceFsRoot() / "stats" / "times.csv", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testsupport::FakeClock clock{testsupport::FakeClock::kDefaultUtc, 50000};
  TimingStatistics statistics;
  RecordingSink sink;
  RemainingTimeEstimator estimator{sink, statistics};
};

TEST_F(RemainingTimeEstimatorTest, FitsTheLineOfTheFilesWritten) {
  // 20 KiB in 0.3 s and 40 KiB in 0.5 s: a = 0.1 s, b = 0.01 s per KiB.
  estimator.beginFeature();
  writeFile(20480, 300);
  writeFile(40960, 500);
  estimator.endFeature();
  // 37 files of 777777 bytes of weight: 3.7 s + 7.595 s.
  estimator.setWork({work(37, 777777)}, {});
  EXPECT_EQ(estimator.currentEstimate(), 11);
  // The throughput samples run from the feature's start to each file's end.
  EXPECT_EQ(recordedThroughput(), "0;300;20480\r\n300;800;40960\r\n");
}

TEST_F(RemainingTimeEstimatorTest, ANegativeFileTimeFallsBackToSpeedAlone) {
  // 20 KiB in 0.1 s and 40 KiB in 0.5 s would give a = -0.3 s.
  estimator.beginFeature();
  writeFile(20480, 100);
  writeFile(40960, 500);
  // a = 0, b = (Sxt + St) / (Sxx + Sx) = 226 / 20600 s per KiB: 1000 KiB take
  // 10.97 s (with a = -0.3 s the estimate would be 0).
  estimator.setWork({work(100, 1024000)}, {});
  EXPECT_EQ(estimator.currentEstimate(), 10);
}

TEST_F(RemainingTimeEstimatorTest, HeavySamplesCountTenTimes) {
  // Two files of nearly one weight, one taking 100 s and one 1 s, and one of
  // 100 KiB taking 20 s. The line passes near the weighted mean of the first
  // two: (100 + 10 * 1) / 11 = 10 s; counted alike it would be 50.5 s, and
  // with the counts the other way round 91 s.
  estimator.beginFeature();
  writeFile(20351, 100000);
  writeFile(20352, 1000);
  writeFile(102400, 20000);
  estimator.setWork({work(1, 20351)}, {});
  EXPECT_NEAR(estimator.currentEstimate(), 10, 1);
}

TEST_F(RemainingTimeEstimatorTest, WeightlessFilesGiveNoEstimate) {
  estimator.calibrate({3, 30, 0, 100000, {50000}});
  estimator.setWork({work(10, 1000)}, {});
  estimator.beginFeature();
  for (int i = 0; i < 5; ++i) writeFile(100, 5000);
  EXPECT_EQ(estimator.currentEstimate(), -1);
  EXPECT_TRUE(sink.shown.empty());
  EXPECT_TRUE(recordedEstimates().empty());
}

TEST_F(RemainingTimeEstimatorTest, CalibrationGivesTheFirstLineAndIsLogged) {
  {
    LogCapture capture;
    estimator.calibrate(tenthOfASecondAndAMegabyte(50000));
    EXPECT_EQ(capture.lines(), std::vector<std::u16string>{u"RTE initialized with 100 small "
                                                           u"files in 1000ms and 2 big files in "
                                                           u"400ms"});
  }
  // 10 files of 2500500 bytes of weight: 1 s + 2.5005 s.
  estimator.setWork({work(10, 2500500)}, {});
  EXPECT_EQ(estimator.currentEstimate(), 3);

  LogCapture capture;
  estimator.calibrate({5, 40, 0, 100000, {7}});
  EXPECT_EQ(capture.lines(), std::vector<std::u16string>{u"RTE initialized with 5 small files "
                                                         u"in 40ms and 0 big files in 0ms"});
}

TEST_F(RemainingTimeEstimatorTest, ReportsFollowTheirPace) {
  // A download alone: the estimate is its time at the given rate, rounded up
  // to whole seconds of the rate and then to whole seconds.
  estimator.calibrate(tenthOfASecondAndAMegabyte(50000));
  const auto download = work(0, 0, 100000);
  estimator.setWork({}, {download});
  estimator.downloadStarted(download);

  clock.advanceMilliseconds(9999);
  estimator.downloadProgress(1000, 60000);  // 61 s
  EXPECT_TRUE(sink.shown.empty()) << "not in the first 10 s after the calibration";
  clock.advanceMilliseconds(1);
  estimator.downloadProgress(1000, 60000);
  EXPECT_EQ(sink.shown, std::vector<std::uint32_t>{120});

  clock.advanceMilliseconds(1000);
  estimator.downloadProgress(1000, 50000);  // 51 s: down, shown at once
  EXPECT_EQ(sink.shown, (std::vector<std::uint32_t>{120, 55}));

  clock.advanceMilliseconds(1000);
  estimator.downloadProgress(500, 100000);  // 201 s: up, waits 15 s
  clock.advanceMilliseconds(13999);
  estimator.downloadProgress(500, 100000);
  EXPECT_EQ(sink.shown, (std::vector<std::uint32_t>{120, 55}));
  clock.advanceMilliseconds(1);
  estimator.downloadProgress(500, 100000);
  EXPECT_EQ(sink.shown, (std::vector<std::uint32_t>{120, 55, 240}));

  // Unknown counts as the highest value.
  clock.advanceMilliseconds(1000);
  estimator.downloadProgress(0, 100000);
  clock.advanceMilliseconds(15000);
  estimator.downloadProgress(0, 100000);
  EXPECT_EQ(sink.shown, (std::vector<std::uint32_t>{120, 55, 240, 0xFFFFFFFF}));

  // Nothing is left to do: 0 s, shown as 5.
  estimator.downloadFinished();
  clock.advanceMilliseconds(100);
  estimator.fileWritten(0);
  EXPECT_EQ(sink.shown, (std::vector<std::uint32_t>{120, 55, 240, 0xFFFFFFFF, 5}));

  EXPECT_EQ(recordedEstimates(), (std::vector<std::string>{"61", "51", "201", "-1", "0"}));
}

TEST_F(RemainingTimeEstimatorTest, DownloadsRunOneAfterAnother) {
  estimator.calibrate(tenthOfASecondAndAMegabyte(50000));  // a = 0.1 s, B = 1 MB/s
  // Downloads run in the order of the features' addresses.
  auto one = std::make_shared<core::Feature>();
  auto two = std::make_shared<core::Feature>();
  if (two < one) std::swap(one, two);
  setWorkOf(*one, 20, 1500500, 8000);  // installs in 3500 ms
  setWorkOf(*two, 3, 164500, 1000);    // installs in 464 ms
  const auto local = work(5, 382500);  // installs in 882 ms
  estimator.setWork({local}, {one, two});
  EXPECT_EQ(estimator.currentEstimate(), -1) << "no download time is known";

  estimator.downloadStarted(one);
  estimator.downloadProgress(0, 8000);
  EXPECT_EQ(estimator.currentEstimate(), -1) << "the rate is not known yet";

  // At 1000 bytes/s: one downloads in 8999 ms, two in 1999 ms after it.
  // T = 882; D = 8999: T = 8999 + 3500 = 12499; D = 10998: T = 12499 + 464.
  estimator.downloadProgress(1000, 8000);
  EXPECT_EQ(estimator.currentEstimate(), 13);

  // A feature without a download entry does not become the running download.
  estimator.downloadStarted(local);
  estimator.downloadProgress(1, 1);
  EXPECT_EQ(estimator.currentEstimate(), 13);

  // Once downloaded, one's work is at hand: T = 882 + 3500 = 4383 (25 files,
  // 1883000 bytes); D = 1999: T = 4383 + 464.
  estimator.downloadStarted(one);
  estimator.downloadFinished();
  EXPECT_EQ(estimator.currentEstimate(), 5);

  // Without downloads the whole remaining work counts: 28 files and 2047500
  // bytes of weight, 2.8 s + 2.0475 s.
  estimator.downloadStarted(two);
  estimator.downloadProgress(1000, 500);
  EXPECT_EQ(estimator.currentEstimate(), 5);
  estimator.downloadFinished();
  EXPECT_EQ(estimator.currentEstimate(), 4);
}

TEST_F(RemainingTimeEstimatorTest, HugeDownloadsStayKnownAndPositive) {
  estimator.calibrate(tenthOfASecondAndAMegabyte(50000));
  const auto download = work(0, 0);
  estimator.setWork({}, {download});
  estimator.downloadStarted(download);
  // The download's time is held at 0x7FFFFFFF ms instead of wrapping.
  estimator.downloadProgress(1, 0xFFFFFFFFFFFFFFFFULL);
  EXPECT_EQ(estimator.currentEstimate(), 2147484);
  estimator.downloadProgress(3, 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(estimator.currentEstimate(), 2147484);
}

}  // namespace
}  // namespace instlogic
