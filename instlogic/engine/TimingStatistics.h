// The timing statistics of a run (the command-line option take_times): the
// throughput samples and the remaining-time estimates that the estimator
// records, written at the end as "times.csv" and "etr.csv" in the program's
// data folder for later study. Nothing is kept until they are enabled.
//
// "times.csv": one line per throughput sample, "<start>;<end>;<bytes>", the
// ticks relative to the first sample's start. "etr.csv": one line per
// estimate, "<seconds that really remained>;<estimate>;<estimate as shown>;
// <seconds since the first estimate>", the real remaining time being the last
// estimate's tick minus this one's. Tick differences are 32-bit unsigned, so
// a wrap of the tick counter between samples keeps the right distances. Lines
// end with CR LF.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class TimingStatistics {
 public:
  struct ThroughputSample {
    std::uint32_t startTick = 0;
    std::uint32_t endTick = 0;
    std::uint64_t bytes = 0;
  };
  struct EstimateSample {
    std::uint32_t tick = 0;
    std::int32_t seconds = 0;
  };

  // The process-wide statistics that the free functions below use.
  static TimingStatistics& instance();

  void enable() { enabled_ = true; }
  bool isEnabled() const { return enabled_; }
  // Appended when enabled. Safe from several threads.
  void recordThroughput(std::uint32_t startTick, std::uint32_t endTick, std::uint64_t bytes);
  void recordEstimate(std::uint32_t tick, std::int32_t seconds);
  // When enabled, writes "times.csv" then "etr.csv" into the folder (a
  // device path); a file that cannot be created is left out.
  void write(const zelutils::CowString& folder) const;

 private:
  std::atomic<bool> enabled_{false};
  mutable std::mutex mutex_;
  std::vector<ThroughputSample> throughput_;
  std::vector<EstimateSample> estimates_;
};

void enableTimingStatistics();
void recordThroughputSample(std::uint32_t startTick, std::uint32_t endTick, std::uint64_t bytes);
void recordEstimateSample(std::uint32_t tick, std::int32_t seconds);
// Writes the process-wide statistics into AppPaths' data folder.
void writeTimingStatistics();

// The estimate as shown: 0xFFFFFFFF (unknown) stays, a minute and more is
// rounded up to whole minutes, 1 to 59 seconds up to a multiple of 5, and 0
// becomes 5.
std::uint32_t roundRemainingTime(std::uint32_t seconds);

}  // namespace instlogic
