// The console reporter of our benchmarks: the usual table, then for each pair
// of our code and a reference measured in the same run a line telling how
// long ours takes relative to the reference, with both throughputs when the
// benchmarks report processed bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Comparison {
  std::string what;           // "SHA-1"
  std::string ours;           // benchmark name of our code
  std::string reference;      // benchmark name of the reference
  std::string referenceName;  // "libcrypto"
  // With a target: the speed ratio (reference time / our time) is printed
  // against it with "met" or "missed".
  double targetSpeedRatio = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Comparison> comparisons)
      : comparisons_(std::move(comparisons)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      Measured& measured = measured_[run.benchmark_name()];
      measured.time = run.GetAdjustedRealTime();
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) measured.bytesPerSecond = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Comparison& comparison : comparisons_) print(comparison);
  }

 private:
  struct Measured {
    double time = 0;
    double bytesPerSecond = 0;
  };

  void print(const Comparison& comparison) {
    constexpr double kMiB = 1024.0 * 1024.0;  // as in the table
    const auto ours = measured_.find(comparison.ours);
    const auto reference = measured_.find(comparison.reference);
    if (ours == measured_.end() || reference == measured_.end() || reference->second.time <= 0) {
      return;
    }
    std::printf("%s: ours takes %.2fx the time of %s", comparison.what.c_str(),
                ours->second.time / reference->second.time, comparison.referenceName.c_str());
    if (ours->second.bytesPerSecond > 0 && reference->second.bytesPerSecond > 0) {
      std::printf(" (ours %.1f MiB/s, %s %.1f MiB/s)", ours->second.bytesPerSecond / kMiB,
                  comparison.referenceName.c_str(), reference->second.bytesPerSecond / kMiB);
    }
    std::printf("\n");
    if (comparison.targetSpeedRatio > 0) {
      // From the throughputs when both are known: they come from processor
      // time, which a busy machine adds less to than to the wall time.
      const bool rates = ours->second.bytesPerSecond > 0 && reference->second.bytesPerSecond > 0;
      const double speed = rates ? ours->second.bytesPerSecond / reference->second.bytesPerSecond
                                 : reference->second.time / ours->second.time;
      std::printf("%s: speed ratio (%s time / ours) %.2f, target >= %.2f: %s\n",
                  comparison.what.c_str(), comparison.referenceName.c_str(), speed,
                  comparison.targetSpeedRatio,
                  speed >= comparison.targetSpeedRatio ? "met" : "missed");
    }
  }

  std::vector<Comparison> comparisons_;
  std::map<std::string, Measured> measured_;
};

// The body of every benchmark program: runs the benchmarks the command line
// selects with the ratio report, then `afterRun` for lines of the program's
// own (sizes measured on the way).
inline int runWithRatios(int argc, char** argv, std::vector<Comparison> comparisons,
                         const std::function<void()>& afterRun = {}) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (afterRun) afterRun();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
