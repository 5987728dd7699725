// The online stage of the prerequisites checks without a window: the
// driver takes the prerequisites page's place as the logic's observer,
// starts the update-bulletin download and then, on the calling thread,
// starts the follow-up downloads the logic asks for (a newer installer, the
// language files) until the logic reports the end of the update check.
//
// The reports arrive on the download worker: each sets its flag first and
// then the driver's event (manual reset). The driver resets the event before
// it reads the flags, so no report is lost and no pass runs without one.
// Until the first report a wait lasts at most kFirstReportMilliseconds on
// the stand-in's clock, and a wait that ends without a report ends the run;
// after it the driver waits for the logic's end without a limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "instlogic/wizard/PrerequisitesObserver.h"
#include "shim/kernel/Handles.h"

namespace instlogic {

class PagePrerequisitesLogic;

// What the driver asks of the prerequisites logic: the logic itself, or a
// scripted stand-in in tests.
class PrerequisitesOnlineOperations {
 public:
  virtual ~PrerequisitesOnlineOperations() = default;
  virtual void setObserver(PrerequisitesObserver* observer) = 0;
  // Returns once no report is running in the observer on another thread.
  virtual void clearObserver() = 0;
  virtual void startBulletinDownload() = 0;
  virtual void startInstallerDownload() = 0;
  virtual void startLanguageDownloads() = 0;
};

class PrerequisitesHeadlessDriver final : public PrerequisitesObserver {
 public:
  static constexpr std::uint32_t kFirstReportMilliseconds = 8000;
  // The update check's result before the logic reported one.
  static constexpr std::int32_t kNoResult = 5;

  // Creates the event and installs the driver as the logic's observer.
  explicit PrerequisitesHeadlessDriver(PagePrerequisitesLogic& logic);
  explicit PrerequisitesHeadlessDriver(PrerequisitesOnlineOperations& operations);
  // Removes the driver as the observer (waiting for a report in progress on
  // the download worker), then closes the event.
  ~PrerequisitesHeadlessDriver() override;
  PrerequisitesHeadlessDriver(const PrerequisitesHeadlessDriver&) = delete;
  PrerequisitesHeadlessDriver& operator=(const PrerequisitesHeadlessDriver&) = delete;

  // Starts the bulletin download and handles the logic's requests, at most
  // one per pass (the installer before the languages), until the update
  // check ends. True when it ended with result 0; false when nothing was
  // reported in time, when it failed, and when the logic launched a newer
  // installer (wasInstallerLaunched).
  bool run();

  // The logic asked for a newer installer's download during the run.
  bool wasInstallerRequested() const { return installerWasRequested_; }
  // The logic started a downloaded newer installer, which takes over from
  // this process.
  bool wasInstallerLaunched() const { return installerLaunched_; }
  // The update check's result: kNoResult until the logic reported one.
  std::int32_t getResult() const { return result_; }
  // How many times run woke for a report, for tests and diagnostics.
  std::uint32_t getWakeCount() const { return wakeCount_; }

  void onChecksRestarted() override {}
  void onChecksFinished() override {}
  void onIntegrityDone(bool) override {}
  void onIntegrityProgress(std::uint64_t) override {}
  void onDeviceCheckStarted() override {}
  void onDeviceCheckDone(std::int32_t, const zelutils::CowString&, std::int32_t) override {}
  void onInternetCheckStarted() override {}
  void onInternetCheckDone(bool) override {}
  void onDownloadStarted(std::uint64_t) override {}
  void onDownloadProgress(std::uint64_t chunkKb) override;
  void onUpdateCheckDone(std::int32_t code) override;
  void onDownloadsRequested(std::int32_t kind) override;
  void onInstallerLaunched() override;

 private:
  explicit PrerequisitesHeadlessDriver(std::unique_ptr<PrerequisitesOnlineOperations> operations);

  void wake();
  // Waits for the next report: false when none came in time or the wait
  // failed.
  bool waitForReport(bool reportSeen);
  // Starts the download of one pending request; false when none is pending.
  bool startPendingRequest();

  std::unique_ptr<PrerequisitesOnlineOperations> ownedOperations_;
  PrerequisitesOnlineOperations& operations_;
  HANDLE event_ = nullptr;

  std::atomic<bool> done_{false};
  std::atomic<bool> installerRequested_{false};
  std::atomic<bool> languagesRequested_{false};
  std::atomic<bool> installerWasRequested_{false};
  std::atomic<bool> installerLaunched_{false};
  std::atomic<std::int32_t> result_{kNoResult};
  // Touched only by the thread in run.
  std::uint32_t wakeCount_ = 0;
};

}  // namespace instlogic
