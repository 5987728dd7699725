// The prerequisites logic's reports pass through this forwarder on their way
// to the observer, so that the observer can be cleared with a guarantee: once
// clearTarget returned, no report is running in the old observer on another
// thread and none reaches it later. A report in progress on the clearing
// thread itself (an observer that clears from inside a report) does not hold
// the clearing up.
//
// No lock is held while the observer runs; reports from several threads may
// run in it at once, as they did without the forwarder.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "instlogic/wizard/PrerequisitesObserver.h"

namespace instlogic {

class GuardedPrerequisitesObserver final : public PrerequisitesObserver {
 public:
  // Reports from now on go to the observer (none while it is null); a
  // report already running in an earlier observer is not waited for.
  void setTarget(PrerequisitesObserver* target);
  // No report goes to the observer any more; returns once the reports
  // running in it on other threads have returned.
  void clearTarget();

  void onChecksRestarted() override;
  void onChecksFinished() override;
  void onIntegrityDone(bool ok) override;
  void onIntegrityProgress(std::uint64_t percent) override;
  void onDeviceCheckStarted() override;
  void onDeviceCheckDone(std::int32_t code, const zelutils::CowString& text,
                         std::int32_t deviceKind) override;
  void onInternetCheckStarted() override;
  void onInternetCheckDone(bool ok) override;
  void onDownloadStarted(std::uint64_t totalKb) override;
  void onDownloadProgress(std::uint64_t chunkKb) override;
  void onUpdateCheckDone(std::int32_t code) override;
  void onDownloadsRequested(std::int32_t kind) override;
  void onInstallerLaunched() override;

 private:
  // Runs report on the target, counted as in progress on this thread.
  template <class Report>
  void forward(Report&& report);

  std::mutex mutex_;
  std::condition_variable reportEnded_;
  PrerequisitesObserver* target_ = nullptr;  // guarded by mutex_
  // One entry per report in progress, naming its thread; guarded by mutex_.
  std::vector<std::thread::id> reporting_;
};

}  // namespace instlogic
