// The logic of the installation page (page kind 11). It owns the run's
// InstallationProcess, made when the page becomes current (the process runs
// INSTALL-BEGIN while it is built) and started by the page once it is
// shown, and it is the process's InstallationObserver: each report becomes a
// call on the page's InstallProgressListener, a question through the
// controller's UserQuestions (yes = true) or a change of the controller's
// install state. In unattended runs onAutoNext runs the whole installation
// through an InstallationWaiter and waits for its end.
//
// Threads: downloadItemProgress, downloadsFinished and the two download
// questions come from the download thread, every other observer operation
// from the installation worker; the page operations from the user-interface
// thread. The listener pointer is set and cleared under an exclusive hold of
// listenerLock_, and every forward holds a shared hold of it, so clearing
// the listener waits for a forward in progress and nothing reaches a
// listener after it was cleared. The item throttle has its own small lock.
// No lock of this object is held while a question is asked, and no observer
// operation calls back into the process's pause, resume or cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallationProcess;
class InstallProgressListener;
class UserQuestions;

class PageInstallationLogic final : public PageLogic, public InstallationObserver {
 public:
  using CowString = zelutils::CowString;

  // Makes the process over the controller's payload archive with this
  // object as its observer. The process of an installation page still live
  // on the controller is ended first (its worker joined), so that two runs
  // never overlap.
  explicit PageInstallationLogic(InstallerController& controller);
  // Joins the worker before anything is destroyed.
  ~PageInstallationLogic() override;

  bool onNext() override { return true; }
  bool onBack() override { return false; }
  // Runs the installation through an InstallationWaiter; onNext when it
  // succeeded, else false.
  bool onAutoNext() override;

  // ---- the page's operations
  // Not owned; null unregisters. Waits for a forward in progress, so a
  // listener must not hold a lock that its own operations take while it
  // calls this.
  void setListener(InstallProgressListener* listener);
  // make_config runs report success at once (finished) without a worker;
  // any other run starts the process's worker.
  void start();
  // Pauses the run, then the listener asks whether to cancel it.
  void requestCancel();
  // The paused run goes on.
  void resumeInstallation();
  // The run is cancelled.
  void cancelInstallation();
  // The phase the page shows (written back by the page).
  void setPhase(std::int32_t phase) { phase_ = phase; }
  std::int32_t getPhase() const { return phase_; }
  // Web feature packages are to be downloaded.
  bool needsPackageDownloads() const;
  // Some required redistributable is still to be downloaded (false without
  // redistributables).
  bool needsRedistDownloads() const;
  // The install data's banners; none in a backup run unless a new version
  // is installed.
  std::int32_t getBannerCount() const;
  // Milliseconds between two banners.
  std::int32_t getBannerInterval() const;
  // The working-folder path of the banner's image for the screen kind and
  // its link; empty texts when the index is outside the count, the banner
  // has no image for that kind or its file name is not one plain name.
  CowString getBannerImagePath(std::int32_t index, std::int32_t screenKind, CowString& link) const;

  InstallationProcess& getProcess() const { return *process_; }

  // ---- InstallationObserver
  void begin(std::uint64_t totalFiles) override;
  void onFile(const CowString& path, std::uint64_t index) override;
  void end() override {}
  void removingOldInstallation() override;
  void oldInstallationRemoved() override;
  void oldInstallationProgress(const CowString& text, std::uint32_t percent,
                               std::uint32_t flag) override;
  void checkingPackages() override;
  void uninstallingProgram() override;
  void cleaningFolders() override;
  void removingFeatures() override;
  void downloadingNewInstaller() override;
  void installingFeatures() override;
  void installStarted() override;
  void rollbackStarted() override;
  void retryPreparing() override;
  void retryPrepared(std::uint64_t bytesDone) override;
  void downloadTotal(std::uint64_t bytes) override;
  void downloadItemProgress(const CowString& text, std::uint64_t bytes) override;
  void downloadsFinished(std::int32_t result,
                         const std::shared_ptr<core::Element>& package) override;
  bool askRetryDownload(const CowString& featureName) override;
  bool askSkipFailedDownload(const CowString& featureName) override;
  void progress(const CowString& text, std::uint64_t bytesDone) override;
  void finished() override;
  void failed(std::int32_t code) override;
  void waitingForDownloads(bool waiting) override;
  bool askResumeInstallation() override;
  bool askSkipFailedFeature(const CowString& featureName) override;
  bool askRetryRunningPrograms() override;
  bool askForceUninstall() override;
  bool askResumeUninstall() override;
  bool askRollback() override;
  void backupStarted(bool isBackup, std::uint64_t total) override;
  void backupProgress(const CowString& text, std::uint32_t percent, std::uint32_t zero) override;
  void backupFinished(std::int32_t result) override;
  void redistributablesCount(std::int32_t count) override;
  void redistributableStarted(const CowString& shortName) override;
  void redistributableDone() override;
  void redistributablesFinished() override;
  void redistributableError(const CowString& name) override;
  void remainingTime(std::uint32_t seconds) override;
  void registrationError(const CowString& name, bool registering) override;

 private:
  // Calls f (listener) under a shared hold of the listener lock; nothing
  // while no listener is set.
  template <typename F>
  void forward(F&& f);
  // Sets the phase on the listener.
  void showPhase(std::int32_t phase);
  // The controller's questions; null when none is installed.
  std::shared_ptr<UserQuestions> questions() const;
  // use_config or no_welcome: the wizard ends with the run.
  bool closesWizard() const;
  // A newer installer is being downloaded (wizard mode 8).
  bool downloadingInstaller() const;
  // Cancels a run whose user is being asked to cancel it, and joins the
  // worker.
  void joinRun();

  std::shared_mutex listenerLock_;
  InstallProgressListener* listener_ = nullptr;  // guarded by listenerLock_

  // The item throttle; guarded by itemLock_.
  std::mutex itemLock_;
  std::uint64_t itemStep_ = 0;
  CowString lastItemText_;
  std::uint64_t lastItemPosition_ = 0;

  std::atomic<std::int32_t> phase_{0};
  std::unique_ptr<InstallationProcess> process_;
};

}  // namespace instlogic
