/*
 * Checks how many files calibrateWriteSpeed writes, the times it reports and that it removes its
 * folder again. Files are really written below the fixture's device root, while time comes from a
 * fake clock that moves only when a slow target advances it, so every tick can be worked out
 * exactly. The run writes small files first and large ones after them, and the tests end it by
 * count, by time or by a failed write.
 */
#include "instlogic/engine/WriteSpeedCalibration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/FakeClock.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace instlogic {
namespace {

using testsupport::FakeClock;
using testsupport::RecordingPlatformAccess;

// A target where every write takes a given time on the fake clock.
class SlowTarget : public RecordingPlatformAccess {
 public:
  SlowTarget(FakeClock& clock, std::uint64_t milliseconds)
      : RecordingPlatformAccess(std::make_shared<testsupport::DevicePlatformAccess>()),
        clock_(clock),
        milliseconds_(milliseconds) {}

  std::int32_t writeFile(std::int32_t file, const void* data, std::int32_t count) override {
    // Time passes before the write is handed on, so a write that the recording base makes fail
    // costs as much as one that succeeds.
    clock_.advanceMilliseconds(milliseconds_);
    return RecordingPlatformAccess::writeFile(file, data, count);
  }

 private:
  FakeClock& clock_;
  std::uint64_t milliseconds_;
};

class WriteSpeedCalibrationTest : public testsupport::DeviceTest {
 protected:
  WriteSpeedCalibrationTest() {
    clock.install();
    // This is the folder the tests name as \Program Files\P on the device; it has to exist before
    // the calibration makes its own folder inside it.
    std::filesystem::create_directories(deviceFsRoot() / "Program Files" / "P");
  }

  std::filesystem::path calibrationFolder() const {
    return deviceFsRoot() / "Program Files" / "P" / "_ki_tm";
  }

  // The second value is the starting tick, from which the expected tick lists are counted.
  FakeClock clock{FakeClock::kDefaultUtc, 1000};
};

TEST_F(WriteSpeedCalibrationTest, FastTargetWritesEveryFileAndCleansUp) {
  // Left over by an interrupted run.
  std::filesystem::create_directories(calibrationFolder());
  std::ofstream(calibrationFolder() / "_ki_tme_7.mte") << "old";

  const WriteSpeedCalibration result = calibrateWriteSpeed(
      std::make_shared<testsupport::DevicePlatformAccess>(), u"\\Program Files\\P");
  EXPECT_EQ(result.smallCount, 300);
  EXPECT_EQ(result.smallMilliseconds, 0u);
  EXPECT_EQ(result.largeCount, 100);
  EXPECT_EQ(result.fileSize, 100000u);
  // One tick is taken before the large files and one after each, so 100 files give 101 entries.
  // The clock never moves here, so no time limit is reached and every entry is 1000.
  EXPECT_EQ(result.ticks, std::vector<std::uint32_t>(101, 1000));
  EXPECT_FALSE(std::filesystem::exists(calibrationFolder()));
}

TEST_F(WriteSpeedCalibrationTest, SlowTargetStillWritesOneFileOfEachSize) {
  const WriteSpeedCalibration result =
      calibrateWriteSpeed(std::make_shared<SlowTarget>(clock, 6000), u"\\Program Files\\P");
  // The time is checked after a write, so even a target too slow for the limit gives one
  // measurement of each size.
  EXPECT_EQ(result.smallCount, 1);
  EXPECT_EQ(result.smallMilliseconds, 6000u);
  EXPECT_EQ(result.largeCount, 1);
  // The small file takes the clock from 1000 to 7000 and the large one from 7000 to 13000.
  EXPECT_EQ(result.ticks, (std::vector<std::uint32_t>{7000, 13000}));
  EXPECT_FALSE(std::filesystem::exists(calibrationFolder()));
}

TEST_F(WriteSpeedCalibrationTest, FailedWriteEndsItsHalfAndCountsOnlyWrittenFiles) {
  auto target = std::make_shared<SlowTarget>(clock, 10);
  // Small files: the third write fails. Large files: the second one.
  target->failWrite(3);
  CalibrationLimits limits;
  limits.smallFileCount = 5;
  limits.largeFileCount = 4;
  limits.largeFileBytes = 1000;
  // Four writes of 10 ms come nowhere near this limit, so only the file count ends the large half.
  limits.largeMilliseconds = 100000;
  // Leftovers are looked for among the default names, beyond these limits.
  std::filesystem::create_directories(calibrationFolder());
  std::ofstream(calibrationFolder() / "_ki_tme_250.mte") << "old";

  WriteSpeedCalibration result = calibrateWriteSpeed(target, u"\\Program Files\\P", limits);
  EXPECT_EQ(result.smallCount, 2);
  EXPECT_EQ(result.smallMilliseconds, 30u);  // the failed write took its time too
  // A failure among the small files does not stop the large half: all four are written, giving
  // five ticks with the starting one.
  EXPECT_EQ(result.largeCount, 4);
  EXPECT_EQ(result.fileSize, 1000u);
  EXPECT_EQ(result.ticks.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(calibrationFolder()));

  // The count starts afresh with this call, so the next write, the only small file, is the one
  // that fails. Zero small files is a valid result, and the large half still runs.
  target->failWrite(1);
  limits.smallFileCount = 1;
  result = calibrateWriteSpeed(target, u"\\Program Files\\P", limits);
  EXPECT_EQ(result.smallCount, 0);
  EXPECT_EQ(result.largeCount, 4);
  EXPECT_FALSE(std::filesystem::exists(calibrationFolder()));
}

}  // namespace
}  // namespace instlogic
