// How long the rest of an installation will take. The estimator learns how
// fast the target writes files, from the write-speed calibration before the
// installation and from every file written during it, by fitting a straight
// line, seconds of one file = a + b * its weight in KiB, with weighted least
// squares. It applies the line to the work still to do; packages still to be
// downloaded are put on a time line with their download times (downloads run
// one after another, and each downloaded feature is installed after its
// download and after the work before it). The estimate goes, rounded as
// shown (roundRemainingTime), to a RemainingTimeSink, never more often than
// these rules allow: nothing in the first 10 s after the calibration, a
// lower value at once, a higher one (or "unknown") only 15 s after the
// previous report.
//
// File weights favour small files: a file of 20000 bytes or more weighs its
// size, one of 100 bytes or less nothing, and one in between its size divided
// by (size - 100) / 19900, so a file just above 100 bytes weighs far more
// than its size (remainingTimeFileWeight).
//
// The sample weights: a file of weight 20352 or more counts ten times, a
// lighter one once, and one of weight 0 a tenth (with x = 0). The small files
// of the calibration add their count with a tenth each but their whole time.
// When the fitted a is below 0, a is 0 and b is (Sxt + St) / (Sxx + Sx).
//
// Threads: the installation worker (files, features) and the download worker
// (downloads) call in; every operation runs under the estimator's mutex, and
// the sink is called under it, so reports arrive in the order they were
// decided. The sink must not call back into the estimator. Ticks come from
// GetTickCount (FakeClock in tests); their differences are 32-bit unsigned,
// so a wrap of the tick counter keeps the right durations. The throughput and
// estimate samples go to the timing statistics (process-wide by default).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "instlogic/engine/TimingStatistics.h"
#include "instlogic/engine/WriteSpeedCalibration.h"

namespace core {
class Feature;
}

namespace instlogic {

class RemainingTimeSink {
 public:
  virtual ~RemainingTimeSink();
  // The shown estimate changed: seconds as roundRemainingTime gives them,
  // 0xFFFFFFFF for unknown.
  virtual void remainingTimeChanged(std::uint32_t seconds) = 0;
};

// The weight of a file of this many bytes (see above).
double remainingTimeFileWeight(std::uint64_t size);

class RemainingTimeEstimator {
 public:
  using FeatureList = std::vector<std::shared_ptr<core::Feature>>;

  // No estimate and no samples yet. The sink must outlive the estimator.
  explicit RemainingTimeEstimator(RemainingTimeSink& sink,
                                  TimingStatistics& statistics = TimingStatistics::instance());
  RemainingTimeEstimator(const RemainingTimeEstimator&) = delete;
  RemainingTimeEstimator& operator=(const RemainingTimeEstimator&) = delete;

  // The work of the run: features whose packages are at hand, and features
  // whose packages are downloaded first (each waiting for its download, its
  // time unknown, its size its compressed size). Their TotalFiles and
  // EqReqSpace are the files and weight to do. Downloads are laid out in the
  // order of the features' addresses, the order of the download batch.
  void setWork(const FeatureList& localFeatures, const FeatureList& downloadFeatures);
  // Starts from the calibration's speed and logs "RTE initialized with ...";
  // the first report may come 10 s after this.
  void calibrate(const WriteSpeedCalibration& calibration);

  // A feature's files begin; the time of its first file counts from the
  // outermost call.
  void beginFeature();
  void endFeature();
  // A file of this many bytes was written: a sample from the previous file's
  // end (or the feature's start) to now; its work is done; then estimate and
  // report.
  void fileWritten(std::uint64_t size);

  // The feature's package download runs now (nothing when it has no download
  // entry).
  void downloadStarted(const std::shared_ptr<core::Feature>& feature);
  // The running download is done: its feature's work joins the work at hand.
  void downloadFinished();
  // The running download's rate (bytes per second, 0 when not yet known) and
  // the bytes it still has to fetch: every download not yet done gets its
  // time from this rate; then estimate and report. Nothing without a running
  // download.
  void downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes);

  // The estimate of now in seconds (at most 0x7FFFFFFF), -1 when there is
  // none; nothing is reported.
  std::int32_t currentEstimate() const;

 private:
  enum DownloadState : std::int32_t {
    DownloadDone = 0,
    DownloadRunning = 1,
    DownloadWaiting = 2,
  };
  struct Download {
    std::int32_t state = DownloadWaiting;
    // -1 while no rate is known.
    std::int32_t milliseconds = -1;
    std::uint64_t bytesLeft = 0;
  };
  using DownloadMap = std::map<std::shared_ptr<core::Feature>, Download>;
  // a (seconds per file) and B (bytes of weight per second).
  struct Fit {
    double secondsPerFile = 0;
    double bytesPerSecond = 0;
  };

  void addSample(double weight, std::uint32_t milliseconds);
  bool fit(Fit& line) const;
  std::int32_t estimate() const;
  void report(std::int32_t seconds, std::uint32_t now);

  mutable std::mutex mutex_;
  RemainingTimeSink& sink_;
  TimingStatistics& statistics_;
  std::int32_t nesting_ = 0;
  std::uint32_t fileStart_ = 0;
  // File counts are 64-bit so that sums of TotalFiles cannot overflow.
  std::int64_t remainingFiles_ = 0;
  double remainingWeight_ = 0;
  // The weighted sums of the fit.
  double sn_ = 0;
  double sx_ = 0;
  double sxx_ = 0;
  double st_ = 0;
  double sxt_ = 0;
  DownloadMap downloads_;
  DownloadMap::iterator current_ = downloads_.end();
  // The work whose packages are at hand.
  std::int64_t localFiles_ = 0;
  double localWeight_ = 0;
  bool hasDownloads_ = false;
  std::uint32_t lastShown_ = 0xFFFFFFFF;
  std::uint32_t lastReportTick_ = 0;
  std::uint32_t calibrationTick_ = 0;
};

}  // namespace instlogic
