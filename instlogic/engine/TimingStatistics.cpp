/*
 * Collects throughput samples and remaining-time estimates in memory and turns them into two
 * semicolon-separated text files on request. The free functions all work on one process-wide
 * object, which ignores samples and writes nothing until it is enabled, so enabling has to come
 * first. One mutex guards both lists. Writing does not empty them, so a second write puts out
 * everything again.
 */
#include "instlogic/engine/TimingStatistics.h"

#include <string>

#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/PlatformFormat.h"

namespace instlogic {
namespace {

using zelutils::CowString;
using zelutils::PlatformFile;

constexpr std::uint32_t kUnknownTime = 0xFFFFFFFF;

// Replaces the file with the text; nothing when it cannot be created.
void writeTextFile(const CowString& path, const std::string& text) {
  bool created = false;
  int error = 0;
  const HANDLE file =
      PlatformFile::open(path, PlatformFile::kCreateAlways | PlatformFile::kWrite, created, error);
  if (file == INVALID_HANDLE_VALUE) return;
  // With no samples the file is still created, or an old one emptied, so an earlier run's lines do
  // not remain.
  if (!text.empty())
    PlatformFile::write(file, text.data(), static_cast<std::uint32_t>(text.size()));
  PlatformFile::close(file);
}

template <class... Args>
void appendLine(std::string& text, const char* pattern, const Args&... args) {
  std::string line;
  const auto list = zelutils::makeFormatArgs(args...);
  zelutils::platformFormat(line, pattern, std::span<const zelutils::FormatArg>(list));
  text += line;
}

}  // namespace

TimingStatistics& TimingStatistics::instance() {
  static TimingStatistics statistics;
  return statistics;
}

void TimingStatistics::recordThroughput(std::uint32_t startTick, std::uint32_t endTick,
                                        std::uint64_t bytes) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  throughput_.push_back({startTick, endTick, bytes});
}

void TimingStatistics::recordEstimate(std::uint32_t tick, std::int32_t seconds) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  estimates_.push_back({tick, seconds});
}

void TimingStatistics::write(const CowString& folder) const {
  if (!enabled_) return;
  std::string times;
  std::string estimates;
  {
    // Only the formatting holds the lock; the files are written after its release, so recording
    // threads do not wait on the storage.
    std::lock_guard lock(mutex_);
    const std::uint32_t firstStart = throughput_.empty() ? 0 : throughput_.front().startTick;
    for (const ThroughputSample& sample : throughput_) {
      appendLine(times, "%u;%u;%I64u\r\n", sample.startTick - firstStart,
                 sample.endTick - firstStart, sample.bytes);
    }
    const std::uint32_t firstTick = estimates_.empty() ? 0 : estimates_.front().tick;
    // The last estimate stands for the end: with estimates at ticks 10000 and 14000, the first
    // line starts with 4 seconds remaining and the second with 0.
    const std::uint32_t lastTick = estimates_.empty() ? 0 : estimates_.back().tick;
    for (const EstimateSample& sample : estimates_) {
      appendLine(
          estimates, "%f;%d;%d;%f\r\n", (lastTick - sample.tick) * 0.001, sample.seconds,
          static_cast<std::int32_t>(roundRemainingTime(static_cast<std::uint32_t>(sample.seconds))),
          (sample.tick - firstTick) * 0.001);
    }
  }
  const CowString base = zelutils::withTrailingSeparator(folder);
  writeTextFile(base + u"times.csv", times);
  writeTextFile(base + u"etr.csv", estimates);
}

void enableTimingStatistics() { TimingStatistics::instance().enable(); }

void recordThroughputSample(std::uint32_t startTick, std::uint32_t endTick, std::uint64_t bytes) {
  TimingStatistics::instance().recordThroughput(startTick, endTick, bytes);
}

void recordEstimateSample(std::uint32_t tick, std::int32_t seconds) {
  TimingStatistics::instance().recordEstimate(tick, seconds);
}

void writeTimingStatistics() {
  TimingStatistics::instance().write(zelutils::AppPaths::instance().dataFolder());
}

// 61 gives 120 / 60 * 60 = 120, 60 stays 60, and 59 gives 63 / 5 * 5 = 60. An estimate of -1
// arrives from write as 0xFFFFFFFF and passes through, so the file shows -1 again.
std::uint32_t roundRemainingTime(std::uint32_t seconds) {
  if (seconds == kUnknownTime) return seconds;
  if (seconds >= 60) {
    // Whole minutes, computed in 64 bits; the few values whose next minute
    // lies beyond 32 bits keep their own minute rather than wrapping to 0.
    const std::uint64_t rounded = (static_cast<std::uint64_t>(seconds) + 59) / 60 * 60;
    // 4294967290 would become 4294967340, beyond 32 bits, and so gives 4294967280.
    return rounded < kUnknownTime ? static_cast<std::uint32_t>(rounded) : seconds / 60 * 60;
  }
  // The formula below would leave 0 at 0.
  if (seconds == 0) return 5;
  return (seconds + 4) / 5 * 5;
}

}  // namespace instlogic
