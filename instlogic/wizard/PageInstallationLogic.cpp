/*
 * Carries the reports of an installation run from its worker and download threads to the
 * registered listener, and the user's answers back to the run. A report travels as a small lambda
 * through forward, which drops it when no listener is set; nothing is stored for later, so a
 * listener has to be registered before start to see the whole run. Questions asked by the run
 * bypass the listener and go to the controller's message sink, where a missing sink counts as no.
 * The reports that end a run update the controller first and the listener second. Where both locks
 * are needed, itemLock_ is taken before listenerLock_.
 */
#include "instlogic/wizard/PageInstallationLogic.h"

#include "core/model/BannerElement.h"
#include "core/model/InstallData.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/InstallProgressListener.h"
#include "instlogic/wizard/InstallationWaiter.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"

namespace instlogic {

PageInstallationLogic::PageInstallationLogic(InstallerController& controller)
    : PageLogic(controller) {
  // The page being replaced may still hold its run: it ends before this
  // one is planned.
  if (auto* previous = dynamic_cast<PageInstallationLogic*>(controller.getPageLogic())) {
    // The cast gives null when the current page is of another kind or there is none; then there is
    // no run to end.
    previous->joinRun();
  }
  // The process receives this object while process_ is still null, so observer operations that
  // read process_, such as installStarted, must not be called from its constructor.
  process_ =
      std::make_unique<InstallationProcess>(controller, controller.getPayloadArchive(), this);
}

PageInstallationLogic::~PageInstallationLogic() {
  // The worker may still report: it is joined while every member lives.
  joinRun();
}

void PageInstallationLogic::joinRun() {
  // Nobody answers a pending cancel question any more.
  if (process_->getState() == RunStatePausing) process_->confirmCancel();
  // A run in any other state is not cancelled here: the call blocks until that run has ended by
  // itself.
  process_->waitForEnd();
}

bool PageInstallationLogic::onAutoNext() {
  bool succeeded = false;
  {
    // The inner scope destroys the waiter before onNext is called, so the page moves on with no
    // waiter attached to it.
    InstallationWaiter waiter(*this);
    succeeded = waiter.wait();
  }
  return succeeded ? onNext() : false;
}

// ---- the page's operations

void PageInstallationLogic::setListener(InstallProgressListener* listener) {
  const std::unique_lock lock(listenerLock_);
  listener_ = listener;
}

template <typename F>
void PageInstallationLogic::forward(F&& f) {
  // A shared hold lets the worker and the download thread report at the same time. f must not lead
  // to setListener on the same thread: that wants the exclusive hold and would wait for this one
  // for ever.
  const std::shared_lock lock(listenerLock_);
  if (listener_ != nullptr) f(*listener_);
}

void PageInstallationLogic::start() {
  // finished runs here on the caller's thread, before start returns, so the listener gets its
  // finish call from inside start.
  if (controller().getOptions().configurationMode == ConfigurationModeMake) {
    finished();
    return;
  }
  process_->startInstallation();
}

void PageInstallationLogic::requestCancel() {
  // The pause is requested before the question appears; joinRun relies on the pausing state to
  // recognise a run whose question is still open.
  process_->requestCancel();
  InstallProgressListener* listener = nullptr;
  {
    // Only the pointer is read under the lock. Holding it during the question would deadlock if
    // the page unregistered itself from there, as setListener needs the exclusive hold on this
    // same thread.
    const std::shared_lock lock(listenerLock_);
    listener = listener_;
  }
  // The page asks on this (the user-interface) thread and then resumes or
  // cancels the run; the page unregisters only on this thread too.
  if (listener != nullptr) listener->confirmCancel();
}

void PageInstallationLogic::resumeInstallation() { process_->resumeRun(); }

void PageInstallationLogic::cancelInstallation() { process_->confirmCancel(); }

bool PageInstallationLogic::needsPackageDownloads() const {
  return process_->hasPlannedDownloads();
}

bool PageInstallationLogic::needsRedistDownloads() const {
  const std::shared_ptr<RedistributableInstaller> redistributables =
      controller().getRedistributables();
  return redistributables != nullptr && redistributables->needsDownload();
}

std::int32_t PageInstallationLogic::getBannerCount() const {
  const InstallerOptions& options = controller().getOptions();
  // getBannerImagePath checks its index against this count, so a result of 0 also makes every path
  // empty.
  if (options.createBackup && options.updateMode != UpdateModeNewVersion) return 0;
  return controller().getInstallData().bannerCount();
}

std::int32_t PageInstallationLogic::getBannerInterval() const {
  return controller().getInstallData().bannerInterval();
}

zelutils::CowString PageInstallationLogic::getBannerImagePath(std::int32_t index,
                                                              std::int32_t screenKind,
                                                              CowString& link) const {
  // Cleared first so that each early return leaves an empty link; it is filled only after the
  // index, the availability and the file name have passed.
  link = CowString();
  if (index < 0 || index >= getBannerCount()) return {};
  const std::shared_ptr<core::BannerElement> banner = controller().getInstallData().banner(index);
  if (!banner || !banner->isAvailable(screenKind)) return {};
  // The extraction writes only plain names into the working folder; any
  // other name would lead outside it.
  const CowString fileName = banner->imageFileName(screenKind);
  if (!isPlainPackageName(fileName)) return {};
  link = banner->link();
  return platform::joinPath(controller().getTempFolder(), fileName);
}

// ---- helpers

void PageInstallationLogic::showPhase(std::int32_t phase) {
  // Only the listener is told. phase_ stays as it is until the page writes it back through
  // setPhase.
  forward([phase](InstallProgressListener& listener) { listener.setPhase(phase); });
}

std::shared_ptr<UserQuestions> PageInstallationLogic::questions() const {
  // The returned shared pointer keeps the sink alive for the length of a question, even if the
  // controller drops its own reference meanwhile.
  return controller().getMessageSink();
}

bool PageInstallationLogic::closesWizard() const {
  const InstallerOptions& options = controller().getOptions();
  return options.configurationMode == ConfigurationModeUse || options.noWelcome;
}

bool PageInstallationLogic::downloadingInstaller() const {
  return controller().getPageSequence().getMode() == WizardModeNewVersion;
}

// ---- InstallationObserver: removal and phases

void PageInstallationLogic::begin(std::uint64_t totalFiles) {
  // The overall range counts files here, and onFile reports an index in it. installStarted later
  // begins a new range in kilobytes.
  forward([totalFiles](InstallProgressListener& listener) { listener.beginOverall(totalFiles); });
}

void PageInstallationLogic::onFile(const CowString& path, std::uint64_t index) {
  forward(
      [&path, index](InstallProgressListener& listener) { listener.setOverallDone(path, index); });
}

void PageInstallationLogic::removingOldInstallation() { showPhase(PhaseRemovingOldInstallation); }

void PageInstallationLogic::oldInstallationRemoved() {
  forward([](InstallProgressListener& listener) { listener.keepOnTop(0, 0); });
}

void PageInstallationLogic::oldInstallationProgress(const CowString& text, std::uint32_t percent,
                                                    std::uint32_t flag) {
  (void)flag;
  forward([&text, percent](InstallProgressListener& listener) {
    listener.setOverallPosition(text, percent);
  });
}

void PageInstallationLogic::checkingPackages() { showPhase(PhaseCheckingPackages); }
void PageInstallationLogic::uninstallingProgram() { showPhase(PhaseUninstallingProgram); }
void PageInstallationLogic::cleaningFolders() { showPhase(PhaseCleaningFolders); }
void PageInstallationLogic::removingFeatures() { showPhase(PhaseRemovingFeatures); }
void PageInstallationLogic::downloadingNewInstaller() { showPhase(PhaseDownloadingNewInstaller); }
void PageInstallationLogic::installingFeatures() { showPhase(PhaseInstallingFeatures); }

void PageInstallationLogic::installStarted() {
  // Same unit as in progress, which also divides by 1024 and rounds down: a total of 10485760
  // bytes gives a range of 10240, and 1536 bytes done show as 1. Changing one divisor without the
  // other would make the bar wrong.
  const std::uint64_t totalKb = process_->getTotalBytes() / 1024;
  forward([totalKb](InstallProgressListener& listener) {
    listener.setPhase(PhaseInstalling);
    listener.beginOverall(totalKb);
  });
}

void PageInstallationLogic::rollbackStarted() {
  // The rollback starts a fresh range with the same total as the installation, so progress can
  // serve both without knowing which one runs.
  const std::uint64_t totalKb = process_->getTotalBytes() / 1024;
  forward([totalKb](InstallProgressListener& listener) {
    listener.setPhase(PhaseRollingBack);
    listener.beginOverall(totalKb);
  });
}

void PageInstallationLogic::retryPreparing() {
  forward([](InstallProgressListener& listener) { listener.beginValidation(); });
}

void PageInstallationLogic::retryPrepared(std::uint64_t bytesDone) {
  // The next progress report carries the corrected bytes.
  (void)bytesDone;
  forward([](InstallProgressListener& listener) { listener.endValidation(); });
}

// ---- downloads

void PageInstallationLogic::downloadTotal(std::uint64_t bytes) {
  const std::lock_guard lock(itemLock_);
  // A thousandth of the download is the smallest advance worth showing. A total below 1000 bytes
  // gives a step of 0, and then any advance passes.
  itemStep_ = bytes / 1000;
  forward([bytes](InstallProgressListener& listener) { listener.beginItem(bytes); });
}

void PageInstallationLogic::downloadItemProgress(const CowString& text, std::uint64_t bytes) {
  // Held while forwarding, so that reports of two threads reach the
  // listener in the order the throttle passed them.
  const std::lock_guard lock(itemLock_);
  // A report passes when the position fell back, when it moved by more than one step or when the
  // text changed. With a total of 5000000 the step is 5000: after 10000 was shown, 15000 with the
  // same text is dropped and 15001 passes.
  const bool passed =
      bytes < lastItemPosition_ || bytes > lastItemPosition_ + itemStep_ || text != lastItemText_;
  if (!passed) return;
  // Only reports that pass move the reference point, so many small advances add up until together
  // they exceed the step.
  lastItemText_ = text;
  lastItemPosition_ = bytes;
  forward(
      [&text, bytes](InstallProgressListener& listener) { listener.setItemProgress(text, bytes); });
}

void PageInstallationLogic::downloadsFinished(std::int32_t result,
                                              const std::shared_ptr<core::Element>& package) {
  (void)package;
  if (downloadingInstaller()) return;
  // endItem receives true for a non-zero result, whereas backupFinished passes true for zero; the
  // two must not be merged into one helper.
  forward([result](InstallProgressListener& listener) { listener.endItem(result != 0); });
}

bool PageInstallationLogic::askRetryDownload(const CowString& featureName) {
  // While a newer installer is downloaded the user is not asked and the answer is no;
  // downloadsFinished and askSkipFailedDownload stay silent in the same case.
  if (downloadingInstaller()) return false;
  const std::shared_ptr<UserQuestions> sink = questions();
  return sink && sink->askRetryDownload(featureName);
}

bool PageInstallationLogic::askSkipFailedDownload(const CowString& featureName) {
  if (downloadingInstaller()) return false;
  const std::shared_ptr<UserQuestions> sink = questions();
  return sink && sink->askSkipFailedDownload(featureName);
}

void PageInstallationLogic::waitingForDownloads(bool waiting) {
  forward(
      [waiting](InstallProgressListener& listener) { listener.setWaitingForDownload(waiting); });
}

// ---- progress and the end of a run

void PageInstallationLogic::progress(const CowString& text, std::uint64_t bytesDone) {
  const std::uint64_t doneKb = bytesDone / 1024;
  forward([&text, doneKb](InstallProgressListener& listener) {
    listener.setOverallDone(text, doneKb);
  });
}

void PageInstallationLogic::finished() {
  // Read before applyFinished gets the controller, so the listener is told the value from before
  // that call.
  const bool changed = controller().hasMadeChanges();
  applyFinished(controller());
  const bool closeWizard = closesWizard();
  forward([changed, closeWizard](InstallProgressListener& listener) {
    listener.finish(true, changed, closeWizard);
  });
}

void PageInstallationLogic::failed(std::int32_t code) {
  (void)code;
  // The controller is updated before the listener hears of the end, so a page reacting to finish
  // finds the failure already applied. The listener is told of no changes, whatever hasMadeChanges
  // would answer.
  applyFailed(controller());
  const bool closeWizard = closesWizard();
  forward([closeWizard](InstallProgressListener& listener) {
    listener.finish(false, false, closeWizard);
  });
}

void PageInstallationLogic::backupStarted(bool isBackup, std::uint64_t total) {
  forward([isBackup, total](InstallProgressListener& listener) {
    // One report serves both directions; the phase is set before the range begins, and
    // backupProgress then reports percentages.
    listener.setPhase(isBackup ? PhaseBackup : PhaseRestore);
    listener.beginBackupOverall(total);
  });
}

void PageInstallationLogic::backupProgress(const CowString& text, std::uint32_t percent,
                                           std::uint32_t zero) {
  (void)zero;
  forward([&text, percent](InstallProgressListener& listener) {
    listener.setOverallValue(text, percent);
  });
}

void PageInstallationLogic::backupFinished(std::int32_t result) {
  applyBackupFinished(controller(), result);
  forward([result](InstallProgressListener& listener) { listener.finishSimple(result == 0); });
}

// ---- questions

bool PageInstallationLogic::askResumeInstallation() {
  const std::shared_ptr<UserQuestions> sink = questions();
  return sink && sink->askResumeInstallation();
}

bool PageInstallationLogic::askSkipFailedFeature(const CowString& featureName) {
  const std::shared_ptr<UserQuestions> sink = questions();
  const bool skip = sink && sink->askSkipFailedFeature(featureName);
  // The answer is also kept in the controller, and each new question overwrites it. Without a
  // sink, false is stored, which clears an earlier yes.
  controller().setSkipFailedFeatures(skip);
  return skip;
}

bool PageInstallationLogic::askRetryRunningPrograms() {
  const std::shared_ptr<UserQuestions> sink = questions();
  return sink && sink->askRetryUninstall();
}

bool PageInstallationLogic::askForceUninstall() {
  const std::shared_ptr<UserQuestions> sink = questions();
  return sink && sink->askForceUninstall();
}

bool PageInstallationLogic::askResumeUninstall() {
  const std::shared_ptr<UserQuestions> sink = questions();
  return sink && sink->askResumeUninstall();
}

bool PageInstallationLogic::askRollback() {
  const std::shared_ptr<UserQuestions> sink = questions();
  return sink && sink->askRollback();
}

// ---- redistributables, the remaining time, registration

void PageInstallationLogic::redistributablesCount(std::int32_t count) {
  forward([count](InstallProgressListener& listener) { listener.beginRedistributables(count); });
}

void PageInstallationLogic::redistributableStarted(const CowString& shortName) {
  forward(
      [&shortName](InstallProgressListener& listener) { listener.setRedistributable(shortName); });
}

void PageInstallationLogic::redistributableDone() {
  forward([](InstallProgressListener& listener) { listener.stepRedistributable(); });
}

void PageInstallationLogic::redistributablesFinished() {
  forward([](InstallProgressListener& listener) { listener.updateOverall(); });
}

void PageInstallationLogic::redistributableError(const CowString& name) {
  if (const std::shared_ptr<UserQuestions> sink = questions()) {
    // The error code comes from the controller, not from the report, and is shown as decimal text.
    // Without a sink the error is not shown.
    sink->installError(name, zelutils::formatString(u"%d", controller().getRedistLastError()));
  }
}

void PageInstallationLogic::remainingTime(std::uint32_t seconds) {
  forward([seconds](InstallProgressListener& listener) { listener.setSecondsRemaining(seconds); });
}

void PageInstallationLogic::registrationError(const CowString& name, bool registering) {
  if (const std::shared_ptr<UserQuestions> sink = questions()) {
    sink->registrationError(name, registering);
  }
}

}  // namespace instlogic
