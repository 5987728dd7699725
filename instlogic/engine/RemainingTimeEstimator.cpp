/*
 * Turns write timings into a remaining-time estimate and passes it on when it may be shown.
 * Samples from the calibration and from each written file end up in five running sums, from which
 * fit() solves a line whenever estimate() needs one, so no sample list is kept. setWork() supplies
 * the amounts that fileWritten() and the download calls then change. The public methods take the
 * mutex and the private ones rely on it being held, because the mutex is not recursive.
 */
#include "instlogic/engine/RemainingTimeEstimator.h"

#include <algorithm>
#include <limits>

#include "core/model/Feature.h"
#include "shim/kernel/Time.h"
#include "zelutils/Logger.h"

namespace instlogic {
namespace {

// Files of this size and more weigh their size; 100 bytes and less nothing.
constexpr double kFullWeightSize = 20000;
constexpr double kWeightlessSize = 100;
// A sample of this weight or more counts ten times.
constexpr double kHeavySampleWeight = 20352;
// B when the fitted b is not above 0.
constexpr double kFastestBytesPerSecond = 16777216;
// Report rules.
constexpr std::uint32_t kQuietAfterCalibration = 10000;
constexpr std::uint32_t kIncreaseInterval = 15000;

constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int32_t>::max();
// No time line term is longer than the longest estimate.
constexpr std::int64_t kMaxMilliseconds = kMaxSeconds * 1000;
// A download's time is held at what its 32-bit count can hold.
constexpr std::int32_t kMaxDownloadMilliseconds = std::numeric_limits<std::int32_t>::max();

// The value cut towards zero and held inside [low, high]; NaN gives low.
std::int64_t clampedInteger(double value, std::int64_t low, std::int64_t high) {
  // Written as a negated comparison because NaN fails every comparison and so ends here too.
  if (!(value > static_cast<double>(low))) return low;
  // Must come before the cast: converting a double outside the integer's range is undefined
  // behaviour.
  if (value >= static_cast<double>(high)) return high;
  return static_cast<std::int64_t>(value);
}

double nonNegative(std::int64_t bytes) { return bytes > 0 ? static_cast<double>(bytes) : 0.0; }

}  // namespace

RemainingTimeSink::~RemainingTimeSink() = default;

// The weight is not monotonic. 1095 bytes give a ratio of 995 / 19900 = 0.05 and a weight of
// 21900, more than a file of 20000 bytes has.
double remainingTimeFileWeight(std::uint64_t size) {
  const auto bytes = static_cast<double>(size);
  if (bytes >= kFullWeightSize) return bytes;
  if (bytes <= kWeightlessSize) return 0;
  const double ratio = (bytes - kWeightlessSize) / (kFullWeightSize - kWeightlessSize);
  // The cut-off keeps the quotient from exploding just above 100 bytes: 101 bytes give a ratio of
  // about 0.00005 and weigh nothing, while 102 bytes already weigh 102 * 19900 / 2 = 1014900.
  return ratio <= 0.0001 ? 0 : bytes / ratio;
}

RemainingTimeEstimator::RemainingTimeEstimator(RemainingTimeSink& sink,
                                               TimingStatistics& statistics)
    : sink_(sink), statistics_(statistics) {}

void RemainingTimeEstimator::setWork(const FeatureList& localFeatures,
                                     const FeatureList& downloadFeatures) {
  std::lock_guard lock(mutex_);
  for (const std::shared_ptr<core::Feature>& feature : localFeatures) {
    remainingFiles_ += feature->totalFiles();
    remainingWeight_ += nonNegative(feature->eqReqSpace());
  }
  // Taken between the two loops, so the local amounts leave out the downloads while the remaining
  // amounts go on to include them.
  localFiles_ = remainingFiles_;
  localWeight_ = remainingWeight_;
  for (const std::shared_ptr<core::Feature>& feature : downloadFeatures) {
    remainingFiles_ += feature->totalFiles();
    remainingWeight_ += nonNegative(feature->eqReqSpace());
    Download& download = downloads_[feature];
    download = Download{};
    download.bytesLeft =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, feature->compressedSize()));
  }
  // No download is running yet; end() is the mark the download methods test for.
  current_ = downloads_.end();
  hasDownloads_ = !downloads_.empty();
}

void RemainingTimeEstimator::calibrate(const WriteSpeedCalibration& calibration) {
  std::lock_guard lock(mutex_);
  // Small files have x = 0, so they add nothing to the three sums that contain x.
  sn_ += calibration.smallCount * 0.1;
  st_ += calibration.smallMilliseconds * 0.001;
  // The tick list holds one tick more than there are large files.
  const std::int32_t largeCount =
      calibration.ticks.empty()
          ? 0
          : std::clamp<std::int32_t>(calibration.largeCount, 0,
                                     static_cast<std::int32_t>(calibration.ticks.size() - 1));
  const double weight = remainingTimeFileWeight(calibration.fileSize);
  // Ticks of 100, 150 and 230 give two samples, 50 ms and 80 ms, even if the calibration names
  // five large files.
  for (std::int32_t i = 0; i < largeCount; ++i) {
    addSample(weight, calibration.ticks[i + 1] - calibration.ticks[i]);
  }
  const std::uint32_t largeMilliseconds =
      largeCount > 0 ? calibration.ticks[largeCount] - calibration.ticks[0] : 0;
  zelutils::logW(u"RTE initialized with %d small files in %dms and %d big files in %dms",
                 calibration.smallCount, static_cast<std::int32_t>(calibration.smallMilliseconds),
                 calibration.largeCount, static_cast<std::int32_t>(largeMilliseconds));
  calibrationTick_ = GetTickCount();
}

void RemainingTimeEstimator::beginFeature() {
  std::lock_guard lock(mutex_);
  // A nested call must not restart the clock, or the time already spent on the current file would
  // be lost.
  if (nesting_ == 0) fileStart_ = GetTickCount();
  ++nesting_;
}

void RemainingTimeEstimator::endFeature() {
  std::lock_guard lock(mutex_);
  --nesting_;
}

void RemainingTimeEstimator::fileWritten(std::uint64_t size) {
  std::lock_guard lock(mutex_);
  const std::uint32_t now = GetTickCount();
  const double weight = remainingTimeFileWeight(size);
  statistics_.recordThroughput(fileStart_, now, size);
  addSample(weight, now - fileStart_);
  // The same tick ends this sample and starts the next, so no time between files is dropped or
  // counted twice.
  fileStart_ = now;
  if (remainingFiles_ > 0) --remainingFiles_;
  // The planned weight comes from the features and the subtracted one from the file's size; they
  // need not add up, so the rest is held at 0.
  remainingWeight_ = std::max(0.0, remainingWeight_ - weight);
  if (localFiles_ > 0) --localFiles_;
  localWeight_ = std::max(0.0, localWeight_ - weight);
  report(estimate(), now);
}

void RemainingTimeEstimator::downloadStarted(const std::shared_ptr<core::Feature>& feature) {
  std::lock_guard lock(mutex_);
  current_ = downloads_.find(feature);
  if (current_ != downloads_.end()) current_->second.state = DownloadRunning;
}

void RemainingTimeEstimator::downloadFinished() {
  std::lock_guard lock(mutex_);
  if (current_ == downloads_.end()) return;
  current_->second.state = DownloadDone;
  // Only the local amounts grow here, since setWork() already counted this feature in the
  // remaining ones.
  localFiles_ += current_->first->totalFiles();
  localWeight_ += nonNegative(current_->first->eqReqSpace());
  // Once the last download is done, estimate() leaves the time line and uses the remaining totals.
  hasDownloads_ = std::any_of(downloads_.begin(), downloads_.end(),
                              [](const auto& entry) { return entry.second.state != DownloadDone; });
  current_ = downloads_.end();
}

void RemainingTimeEstimator::downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) {
  std::lock_guard lock(mutex_);
  if (current_ == downloads_.end()) return;
  current_->second.bytesLeft = remainingBytes;
  for (auto& [feature, download] : downloads_) {
    if (download.state == DownloadDone) continue;
    if (rate == 0) {
      download.milliseconds = -1;
      continue;
    }
    // In 128 bits, so that nothing wraps.
    const unsigned __int128 milliseconds =
        (static_cast<unsigned __int128>(download.bytesLeft) + rate - 1) * 1000 / rate;
    // 5000 bytes at 1000 per second give (5000 + 999) * 1000 / 1000 = 5999 ms. The limit is
    // applied while the value still has 128 bits, before it is narrowed.
    download.milliseconds = static_cast<std::int32_t>(std::min<unsigned __int128>(
        milliseconds, static_cast<unsigned __int128>(kMaxDownloadMilliseconds)));
  }
  report(estimate(), GetTickCount());
}

std::int32_t RemainingTimeEstimator::currentEstimate() const {
  std::lock_guard lock(mutex_);
  return estimate();
}

// Adds one weighted point to the sums. A weight of 20480 written in 50 ms has x = 20 and n = 10,
// which adds 10 to sn_, 200 to sx_, 4000 to sxx_, 0.5 to st_ and 10 to sxt_.
void RemainingTimeEstimator::addSample(double weight, std::uint32_t milliseconds) {
  const double t = milliseconds * 0.001;
  double x = 0;
  double n = 0.1;
  if (weight > 0) {
    x = weight / 1024;
    n = weight >= kHeavySampleWeight ? 10 : 1;
  }
  sn_ += n;
  sx_ += n * x;
  sxx_ += n * x * x;
  st_ += n * t;
  sxt_ += n * x * t;
}

bool RemainingTimeEstimator::fit(Fit& line) const {
  if (sx_ == 0) return false;
  const double det = sn_ * sxx_ - sx_ * sx_;
  // The determinant is near 0 when all samples share one x, as then no slope can be told: n = 10
  // at x = 20 alone gives 10 * 4000 - 200 * 200 = 0.
  if (det >= -1e-12 && det <= 1e-12) return false;
  // With the sample traced at addSample() and a weightless one of 10 ms, det is 400, a is (2004 -
  // 2000) / 400 = 0.01 s and b is (101 - 100.2) / 400 = 0.002 s per KiB, or 512000 bytes per
  // second.
  double a = (sxx_ * st_ - sx_ * sxt_) / det;
  double b = (sn_ * sxt_ - sx_ * st_) / det;
  if (a < 0) {
    a = 0;
    b = (sxt_ + st_) / (sxx_ + sx_);
  }
  line.secondsPerFile = a;
  line.bytesPerSecond = b > 0 ? 1024 / b : kFastestBytesPerSecond;
  return true;
}

std::int32_t RemainingTimeEstimator::estimate() const {
  Fit line;
  if (!fit(line) || !(line.bytesPerSecond > 0)) return -1;
  const double a = line.secondsPerFile;
  const double speed = line.bytesPerSecond;
  if (!hasDownloads_) {
    return static_cast<std::int32_t>(clampedInteger(
        static_cast<double>(remainingFiles_) * a + remainingWeight_ / speed, 0, kMaxSeconds));
  }
  auto milliseconds = [&](std::int64_t files, double weight) {
    return clampedInteger((static_cast<double>(files) * a + weight / speed) * 1000, 0,
                          kMaxMilliseconds);
  };
  std::int64_t timeLine = milliseconds(localFiles_, localWeight_);
  std::int64_t downloaded = 0;
  for (const auto& [feature, download] : downloads_) {
    if (download.state == DownloadDone) continue;
    // One download without a known time makes the whole estimate unknown.
    if (download.milliseconds == -1) return -1;
    downloaded += download.milliseconds;
    // Installing starts at the later of the previous work's end and this download's end. With 4000
    // ms of local work, downloads of 3000 and 6000 ms and 2000 ms to install each, the line runs
    // to 6000 and then to max(6000, 9000) + 2000 = 11000 ms.
    timeLine = std::max(timeLine, downloaded) +
               milliseconds(feature->totalFiles(), nonNegative(feature->eqReqSpace()));
  }
  return static_cast<std::int32_t>(std::min((timeLine + 999) / 1000, kMaxSeconds));
}

void RemainingTimeEstimator::report(std::int32_t seconds, std::uint32_t now) {
  // The cast turns -1 into 0xFFFFFFFF, so "unknown" compares as larger than any known time and
  // waits like an increase. lastShown_ starts at that value, which makes the first known time
  // count as a decrease.
  const std::uint32_t shown = roundRemainingTime(static_cast<std::uint32_t>(seconds));
  if (shown == lastShown_) return;
  if (now - calibrationTick_ < kQuietAfterCalibration) return;
  if (shown > lastShown_ && now - lastReportTick_ < kIncreaseInterval) return;
  // The statistics get the unrounded seconds, and only for estimates that are really reported.
  statistics_.recordEstimate(now, seconds);
  lastShown_ = shown;
  lastReportTick_ = now;
  sink_.remainingTimeChanged(shown);
}

}  // namespace instlogic
