// Measures how fast the target writes small and large files, so that the
// remaining-time estimate starts from a measured speed. In the folder
// "_ki_tm" of the target folder, files "_ki_tme_<i>.mte" (i from 0) are
// created, written and closed one after the other: first small files until
// their count or time limit is reached, then large ones, each half writing at
// least one file. A file that cannot be created or written ends its half;
// the counts report only files really written. The folder and its files are
// removed at the end whatever happened, each one that stays logged; files an
// interrupted run left in a folder that was already there are deleted first.
// Ticks come from GetTickCount.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The limits of a calibration; the defaults are those of an installation.
struct CalibrationLimits {
  std::int32_t smallFileCount = 300;
  std::uint32_t smallFileBytes = 100;
  std::uint32_t smallMilliseconds = 2000;
  std::int32_t largeFileCount = 100;
  std::uint32_t largeFileBytes = 100000;
  std::uint32_t largeMilliseconds = 5000;
};

struct WriteSpeedCalibration {
  std::int32_t smallCount = 0;
  // The time the small files took.
  std::uint32_t smallMilliseconds = 0;
  std::int32_t largeCount = 0;
  // The size of each large file.
  std::uint32_t fileSize = 0;
  // The tick before each large file, then the tick after the last one:
  // largeCount + 1 entries.
  std::vector<std::uint32_t> ticks;
};

// The folder the calibration writes in: "_ki_tm" in the target folder.
zelutils::CowString calibrationFolder(const zelutils::CowString& targetFolder);

WriteSpeedCalibration calibrateWriteSpeed(const std::shared_ptr<platform::PlatformAccess>& target,
                                          const zelutils::CowString& targetFolder,
                                          const CalibrationLimits& limits = {});

}  // namespace instlogic
