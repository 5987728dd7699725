#include "instlogic/engine/WriteSpeedCalibration.h"

#include <algorithm>

#include "instlogic/engine/WorkingFolders.h"
#include "platform/PlatformFileHandle.h"
#include "shim/kernel/Time.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {
namespace {

using zelutils::CowString;

// Names an earlier, interrupted run may have left behind.
constexpr std::int32_t kLeftoverNames = 300;

CowString calibrationFile(const CowString& folder, std::int32_t index) {
  return folder + u"\\_ki_tme_" + zelutils::formatInt(index) + u".mte";
}

// Creates, writes and closes one file; false when any step fails.
bool writeFile(const std::shared_ptr<platform::PlatformAccess>& target, const CowString& path,
               const std::vector<std::uint8_t>& buffer, std::uint32_t bytes) {
  platform::PlatformFileHandle file;
  if (!file.openForWrite(target, path)) return false;
  const auto count = static_cast<std::int32_t>(bytes);
  const bool written = file.write(buffer.data(), count) == count;
  return file.close() && written;
}

// Writes files 0, 1, ... of `bytes` bytes until `maxFiles` are written or
// `milliseconds` have passed since `start` (tested after each file). With
// ticks, the tick before each written file is appended. Returns the number
// of files written; attempted counts the failed one too.
std::int32_t writeFiles(const std::shared_ptr<platform::PlatformAccess>& target,
                        const CowString& folder, const std::vector<std::uint8_t>& buffer,
                        std::uint32_t bytes, std::int32_t maxFiles, std::uint32_t milliseconds,
                        std::uint32_t start, std::vector<std::uint32_t>* ticks,
                        std::int32_t& attempted) {
  std::int32_t written = 0;
  attempted = 0;
  while (written < maxFiles) {
    const std::uint32_t before = GetTickCount();
    ++attempted;
    if (!writeFile(target, calibrationFile(folder, written), buffer, bytes)) break;
    ++written;
    if (ticks != nullptr) ticks->push_back(before);
    if (GetTickCount() - start >= milliseconds) break;
  }
  return written;
}

void deleteFiles(const std::shared_ptr<platform::PlatformAccess>& target, const CowString& folder,
                 std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) target->deleteFile(calibrationFile(folder, i));
}

}  // namespace

CowString calibrationFolder(const CowString& targetFolder) {
  return zelutils::withTrailingSeparator(targetFolder) + u"_ki_tm";
}

WriteSpeedCalibration calibrateWriteSpeed(const std::shared_ptr<platform::PlatformAccess>& target,
                                          const CowString& targetFolder,
                                          const CalibrationLimits& limits) {
  WriteSpeedCalibration result;
  result.fileSize = limits.largeFileBytes;
  const CowString folder = calibrationFolder(targetFolder);
  // A folder made just now holds nothing an earlier run left behind.
  if (!target->createDirectory(folder)) {
    const std::int32_t leftovers =
        std::max({kLeftoverNames, limits.smallFileCount, limits.largeFileCount});
    deleteFiles(target, folder, leftovers);
  }

  const std::vector<std::uint8_t> buffer(std::max(limits.smallFileBytes, limits.largeFileBytes));

  std::int32_t attempted = 0;
  const std::uint32_t t0 = GetTickCount();
  result.smallCount =
      writeFiles(target, folder, buffer, limits.smallFileBytes, limits.smallFileCount,
                 limits.smallMilliseconds, t0, nullptr, attempted);
  result.smallMilliseconds = GetTickCount() - t0;
  deleteFiles(target, folder, attempted);

  result.largeCount =
      writeFiles(target, folder, buffer, limits.largeFileBytes, limits.largeFileCount,
                 limits.largeMilliseconds, GetTickCount(), &result.ticks, attempted);
  result.ticks.push_back(GetTickCount());
  deleteFiles(target, folder, attempted);

  removeWorkingFolder(*target, folder);
  return result;
}

}  // namespace instlogic
