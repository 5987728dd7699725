#include "instlogic/engine/InstallationProcess.h"

#include <boost/thread/exceptions.hpp>

#include "core/model/Element.h"
#include "core/model/Feature.h"
#include "core/values/Platforms.h"
#include "instlogic/backup/BackupCreator.h"
#include "instlogic/backup/FullBackupRestore.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/PackageCache.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/ProductBounds.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/HookNames.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageDestinationLogic.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "platform/StorageNames.h"
#include "shim/kernel/Memory.h"
#include "shim/kernel/Registry.h"
#include "shim/kernel/Time.h"
#include "zelutils/ThreadUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {

using zelutils::CowString;
using Lock = boost::unique_lock<boost::mutex>;

namespace {

// The feature an element of a download stands for; null for other kinds.
std::shared_ptr<core::Feature> asFeature(const std::shared_ptr<core::Element>& element) {
  if (!element || element->kind() != core::ElementKindFeature) return nullptr;
  return std::static_pointer_cast<core::Feature>(element);
}

}  // namespace

InstallationProcess::InstallationProcess(InstallerController& controller, PayloadArchive& payload,
                                         InstallationObserver* observer)
    : controller_(&controller),
      payload_(&payload),
      observer_(observer),
      halIn_(controller.getHalIn()),
      halOutForStopper_(controller.getHalOut()),
      halOut_(controller.getHalOut()),
      contentHooks_(std::make_shared<AcceptAllContentHooks>()),
      webPackages_(controller, *this) {
  // The owned parts, in this order (the web packages came first, above).
  backupCreator_ = std::make_unique<BackupCreator>(controller);
  backupRestorer_ = std::make_shared<FullBackupRestore>(controller);
  timeEstimator_ = std::make_unique<RemainingTimeEstimator>(*this);
  processStopper_ = std::make_unique<ProcessStopper>(controller, halOutForStopper_);
  rollbackStore_ = std::make_shared<RollbackStore>(controller);

  const InstallerOptions& options = controller.getOptions();
  const bool makeConfig = options.configurationMode == ConfigurationModeMake;
  const std::int32_t mode = controller.getPageSequence().getMode();
  if (!options.forMobile && !makeConfig) {
    // What a run that ended early left is settled before this run writes
    // anything of its own (the start of the program did so already; a
    // process made without it settles here).
    RunJournal::settleEndedRuns(halOut_, controller.getInstallerDataFolder());
    if (mode != WizardModeNewVersion && mode != WizardModeFullBackup) {
      journal_ = std::make_unique<RunJournal>(halOut_, controller.getInstallerDataFolder());
    }
    clearWorkingFolders(controller);
    plan();
    if (journal_) startJournal();
  }
  // With nothing to download, nothing will ever be queued.
  downloadsDone_ = !hasPlannedDownloads();
  if (makeConfig) saveConfiguration();
  // Its result does not stop the run.
  controller.runHook(hooks::kInstallBegin);
}

InstallationProcess::~InstallationProcess() {
  bool pausing = false;
  {
    const Lock lock(lock_);
    pausing = state_ == RunStatePausing;
  }
  // Nobody will answer the question any more: the run counts as cancelled,
  // and the worker waiting for the answer goes on.
  if (pausing) confirmCancel();
  waitForEnd();
  // Before any member goes: a download still running would report to the
  // time estimator and to this object.
  webPackages_.reset();
  // A process whose changes began but did not end (a test's steps) is
  // undone like any run; one that changed nothing leaves no journal.
  if (journal_ && journal_->isStarted() && journal_->isWritten()) settleJournal();
}

void InstallationProcess::startJournal() {
  const std::shared_ptr<InstalledLog> log = controller_->getInstalledLog();
  const RecoveryBounds bounds = productBounds(*controller_);
  std::vector<CowString> madeFolders;
  if (log) madeFolders = log->getMadeFolders();
  for (const auto& [folder, existed] : recordedFolders_) {
    if (!existed) madeFolders.push_back(folder);
  }
  journal_->begin(controller_->getInstallData().settings().programUuidText(), bounds,
                  madeFolders);
  // The registry keys the run and its actions may change, as they stand,
  // before the hook INSTALL-BEGIN.
  journal_->keep(bounds);
}

RunJournal::Settled InstallationProcess::settleJournal() {
  const RunJournal::Settled settled = journal_->settle();
  // The controller's installed log is the device's again: a run undone
  // removed features from it that are back.
  const std::shared_ptr<InstalledLog> log = controller_->getInstalledLog();
  if (log && settled != RunJournal::Settled::Finished) {
    std::vector<std::uint8_t> bytes;
    const CowString path =
        platform::joinPath(controller_->getInstallerDataFolder(), kInstalledLogFileName);
    log->reset();
    if (platform::readWholeFile(*halOut_, bytes, path)) log->parse(bytes);
  }
  return settled;
}

// ---- planning

void InstallationProcess::plan() {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  if (controller_->getOptions().configurationMode == ConfigurationModeNone &&
      (mode == WizardModeUpdateFeatures ||
       ((mode == WizardModeModifyFeatures || mode == WizardModeChange) &&
        !controller_->hasSelectableFeatures()))) {
    refreshSelectionWithoutPage();
  }
  totalBytes_ = controller_->computeInstallBytes(false);
  collectRecordedFolders();

  // Settings the product cannot follow come first: the rest was chosen
  // from them.
  if (const CowString& refusal = controller_->getSettingsRefusal(); !refusal.isEmpty()) {
    refuseRun(u"The configuration file cannot be installed: " + refusal, refusal);
  }
  FeatureList toInstall;
  if (mode != WizardModeNewVersion) {
    controller_->computeFeatureChanges(toInstall, featuresToRemove_);
    const PackageRegistry& registry = *controller_->getPackageRegistry();
    for (const std::shared_ptr<core::Feature>& feature : toInstall) {
      if (!registry.hasSource(*feature)) {
        refuseMissingPackage(u"No package source for feature " + feature->fullName(),
                             feature->displayName());
      }
    }
  }
  refuseMissingRedistributables();
  if (mode == WizardModeInstall || mode == WizardModeChangePreviousGeneration) {
    refuseMissingStorage();
  }
  if (!canInstall_) return;

  std::uint64_t keptPackageBytes = 0;
  std::uint64_t savedBytes = 0;
  rollbackStore_->plan(toInstall, featuresToRemove_, keptPackageBytes, savedBytes);
  contentRecorder_ = std::make_unique<InstalledContentRecorder>(*controller_->getInstalledLog());
  contentRecorder_->setExistingFolderProbe(
      [this](const CowString& folder) { return folderExistedBefore(folder); });

  FeatureList toDownload;
  planDownloads(toInstall, toDownload);

  PackagePlanning planning;
  planning.featuresToInstall = featuresToInstall_;
  planning.featuresToDownload = toDownload;
  planning.featuresToRemove = featuresToRemove_;
  planning.installBytes = totalBytes_;
  planning.keptPackageBytes = keptPackageBytes;
  planning.savedBytes = savedBytes;
  planning.rollbackPlanned = rollbackStore_->isEnabled();
  bool disableRollback = false;
  PackageCache* cache = controller_->getPackageCache();
  if (cache) keepPackages_ = cache->prepare(planning, disableRollback);
  if (disableRollback) rollbackStore_->disable();
  // Without a rollback, the package files of the features that change may
  // serve the package cache.
  if (cache && !rollbackStore_->isEnabled()) {
    for (const std::shared_ptr<core::Feature>& feature : featuresToRemove_) {
      const RollbackEntry* entry = rollbackStore_->entryFor(feature);
      if (entry && entry->kind == PackageSourceFile && !entry->unchanged) {
        cache->offerPackage(*feature, entry->backupPath);
      }
    }
  }

  webPackageCount_ = static_cast<std::uint32_t>(toDownload.size());
  timeEstimator_->setWork(featuresToInstall_, toDownload);
}

void InstallationProcess::refreshSelectionWithoutPage() {
  // The feature-selection page's logic, made here for a moment (its
  // constructor runs FEATSEL-ENTER), applies the tree to the selection.
  PageFeatureSelectionLogic selection(*controller_);
  selection.refreshSelection();
}

void InstallationProcess::refuseRun(const CowString& logLine, const CowString& reason) {
  logError(logLine);
  controller_->setFailureReason(reason);
  canInstall_ = false;
}

void InstallationProcess::refuseMissingRedistributables() {
  const std::shared_ptr<RedistributableInstaller> redistributables =
      controller_->getRedistributables();
  if (!redistributables) return;
  // The selection may have changed since the pages asked.
  redistributables->collectRequired();
  for (const CowString& name : redistributables->missingSources()) {
    const std::shared_ptr<core::Redistributable> entry = redistributables->findEntry(name);
    refuseMissingPackage(u"No package source for redistributable " + name,
                         entry && !entry->prompt().isEmpty() ? entry->prompt() : name);
  }
}

void InstallationProcess::refuseMissingStorage() {
  if (controller_->isDesktopTarget()) return;
  // Writing on a storage the device does not have, below it or into it,
  // would make a new folder of its name in the root.
  const CowString target = controller_->getPathResolver()->baseFolder();
  const CowString storage = platform::missingStorageFolder(
      target, *halOut_, PageDestinationLogic::productFolderName(*controller_));
  if (storage.isEmpty()) return;
  // The device cannot tell a card that is not there from a folder that is
  // not there: the sentence says only what is true of both.
  std::vector<CowString> parts;
  platform::splitText(target, u"\\/", parts);
  if (parts.size() == 1) {
    refuseRun(u"The target folder " + target +
                  u" is neither a storage of the device nor a folder in its root",
              UserQuestions::formatMessage(
                  zelutils::translate(u"The target folder {1} is neither a storage of the "
                                      u"device nor a folder in its root."),
                  target));
    return;
  }
  refuseRun(u"The target folder " + target + u" lies in " + storage +
                u", which is neither a storage of the device nor a folder in its root",
            UserQuestions::formatMessage(
                zelutils::translate(u"The target folder {1} lies in {2}, which is neither a "
                                    u"storage of the device nor a folder in its root."),
                target, storage));
}

void InstallationProcess::refuseMissingPackage(const CowString& logLine,
                                               const CowString& displayName) {
  const CowString reason = UserQuestions::formatMessage(
      zelutils::translate(u"The package of {1} is missing."), displayName);
  // The end page's sentence too, so that the log names the package as the
  // person saw it.
  refuseRun(logLine + u": " + reason, reason);
}

std::int32_t InstallationProcess::installRedistributables() {
  const std::shared_ptr<RedistributableInstaller> redistributables =
      controller_->getRedistributables();
  if (!redistributables) return RedistributablesInstalled;
  redistributables->buildInstallOrder();
  return redistributables->installAll(observer_);
}

void InstallationProcess::planDownloads(const FeatureList& toInstall, FeatureList& toDownload) {
  featuresToInstall_.clear();
  toDownload.clear();
  webPackages_.prepare(toInstall, featuresToInstall_, toDownload);
}

void InstallationProcess::saveConfiguration() {
  // A make_config run writes the run's choices to the file of its command
  // line in place of installing.
  controller_->storeAdministrativeData();
  const zelutils::CowString& file = controller_->getOptions().configurationFile;
  if (controller_->getAdministrativeData()->save(file)) {
    controller_->setInstallState(InstallStateChanged);
  } else {
    logError(u"The configuration file " + file + u" was not saved");
    controller_->setInstallState(InstallStateFailed);
  }
}

// ---- the run state

std::int32_t InstallationProcess::getState() const {
  const Lock lock(lock_);
  return state_;
}

void InstallationProcess::startInstallation() {
  startWorker([this] { installationThread(); });
}

void InstallationProcess::startWorkerForTesting(std::function<void()> body) {
  startWorker(std::move(body));
}

void InstallationProcess::startWorker(std::function<void()> body) {
  {
    const Lock lock(lock_);
    if (state_ != RunStateConstructed) return;
    state_ = RunStateRunning;
  }
  startTick_ = GetTickCount();
  try {
    worker_ = zelutils::startGuardedThread([this, body = std::move(body)] {
      body();
      elapsedMilliseconds_ = static_cast<std::uint32_t>(GetTickCount() - startTick_);
      peakResidentBytes_ = shim::peakResidentBytes();
    });
  } catch (const boost::thread_resource_error&) {
    {
      const Lock lock(lock_);
      state_ = RunStateFailed;
    }
    logError(u"The installation thread could not be started");
    controller_->setInstallState(InstallStateFailed);
    if (observer_) observer_->failed(InstallStateFailed);
  }
}

void InstallationProcess::requestCancel() {
  const Lock lock(lock_);
  if (state_ == RunStateRunning) state_ = RunStatePausing;
}

void InstallationProcess::resumeRun() {
  {
    const Lock lock(lock_);
    if (state_ != RunStatePausing) return;
    state_ = RunStateRunning;
  }
  pauseCondition_.notify_all();
}

void InstallationProcess::confirmCancel() {
  bool cancelled = false;
  {
    const Lock lock(lock_);
    if (state_ == RunStateRunning || state_ == RunStatePausing) {
      state_ = RunStateCancelled;
      cancelled = true;
    }
  }
  pauseCondition_.notify_all();
  downloadCondition_.notify_all();
  if (!cancelled) return;
  // Without the process lock: the cancelled downloads end on this thread
  // and report to this object.
  if (const std::shared_ptr<RedistributableInstaller> redistributables =
          controller_->getRedistributables()) {
    redistributables->cancel();
  }
  if (hasPlannedDownloads()) webPackages_.cancel();
  backupCreator_->cancel();
  backupRestorer_->cancel();
}

void InstallationProcess::setStateForTesting(std::int32_t state) {
  const Lock lock(lock_);
  state_ = state;
}

void InstallationProcess::planDownloadsForTesting(std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    auto placeholder = std::make_shared<core::Feature>();
    placeholder->setName(u"planned");
    webPackages_.add(placeholder, u"http://127.0.0.1:9/planned", 1,
                     platform::joinPath(webPackages_.downloadFolder(), u"planned"));
  }
  const Lock lock(lock_);
  webPackageCount_ = count;
  downloadsDone_ = !hasPlannedDownloads();
}

void InstallationProcess::waitForEnd() {
  if (worker_.joinable()) worker_.join();
}

RunStatistics InstallationProcess::getRunStatistics() const {
  RunStatistics statistics;
  statistics.totalBytes = totalBytes_;
  statistics.bytesDone = bytesDone_;
  statistics.filesWritten = filesWritten_;
  statistics.milliseconds = elapsedMilliseconds_;
  statistics.peakResidentBytes = peakResidentBytes_;
  return statistics;
}

// ---- the worker body

void InstallationProcess::installationThread() {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  if (mode == WizardModeNewVersion) {
    newVersionRun();
    return;
  }
  if (journal_ && !journal_->flush()) {
    // Without its journal the run makes no change.
    failRun();
  } else if (mode == WizardModeUninstall) {
    uninstallRun();
  } else if (mode == WizardModeFullBackup) {
    backupOnlyRun();
  } else {
    // Restores the policy on every way out of the sequence.
    struct PolicyRestore {
      InstallationProcess& process;
      ~PolicyRestore() { process.restoreSecurityPolicy(); }
    } restore{*this};
    policyRelaxed_ = relaxSecurityPolicy();
    runInstallSequence();
  }
  // A committed run is finished once the policy is back: its saved copies
  // and temporaries go.
  if (journal_ && journal_->isStarted()) settleJournal();
  controller_->runHook(hooks::kInstallExit);
  processStopper_->endSession();
}

bool InstallationProcess::relaxSecurityPolicy() {
  if (controller_->getTargetPlatform() != core::PlatformWm6) return false;
  std::uint32_t value = 0;
  if (!halOut_->getRegistryDword(HKEY_LOCAL_MACHINE, kSecurityPolicyKey, 0, kSecurityPolicyValue, value) ||
      value != 0) {
    return false;
  }
  // Put back by the journal too, whether the run is undone or finished.
  if (journal_) {
    journal_->addReset(HKEY_LOCAL_MACHINE, kSecurityPolicyKey, kSecurityPolicyValue);
    if (!journal_->flush()) return false;
  }
  return halOut_->setRegistryDword(HKEY_LOCAL_MACHINE, kSecurityPolicyKey, 0, kSecurityPolicyValue, 1);
}

void InstallationProcess::restoreSecurityPolicy() {
  if (!policyRelaxed_) return;
  policyRelaxed_ = false;
  halOut_->setRegistryDword(HKEY_LOCAL_MACHINE, kSecurityPolicyKey, 0, kSecurityPolicyValue, 0);
}

// ---- the worker's waits and the content writer's host

bool InstallationProcess::waitWhilePaused() {
  Lock lock(lock_);
  pauseCondition_.wait(lock, [this] { return state_ != RunStatePausing; });
  return state_ == RunStateCancelled || aborted_;
}

std::optional<CompletedDownload> InstallationProcess::takeCompletedDownload() {
  Lock lock(lock_);
  downloadCondition_.wait(lock, [this] {
    return !completedDownloads_.empty() || downloadsDone_ || state_ == RunStateCancelled;
  });
  if (completedDownloads_.empty()) return std::nullopt;
  CompletedDownload next = std::move(completedDownloads_.front());
  completedDownloads_.pop_front();
  return next;
}

void InstallationProcess::reportBytes(const CowString& text, std::uint32_t delta) {
  bytesDone_ += delta;
  if (observer_ && bytesDone_ - bytesReported_ > totalBytes_ / 100) {
    bytesReported_ = bytesDone_;
    observer_->progress(text, bytesDone_);
  }
}

void InstallationProcess::recordThroughput(std::uint64_t bytes) {
  ++filesWritten_;
  timeEstimator_->fileWritten(bytes);
}

bool InstallationProcess::stopProcessesUsing(
    const std::vector<platform::ProcessRecord>& processes) {
  return processStopper_->stopProcesses(processes);
}

bool InstallationProcess::removeStaleFile(const CowString& path) {
  return removeProductFile(path, rollbackStore_->isEnabled());
}

// ---- the two interfaces

void InstallationProcess::remainingTimeChanged(std::uint32_t seconds) {
  if (observer_) observer_->remainingTime(seconds);
}

void InstallationProcess::downloadStarted(const std::shared_ptr<core::Element>& element,
                                          const WebPackage& package) {
  (void)package;
  if (const std::shared_ptr<core::Feature> feature = asFeature(element)) {
    timeEstimator_->downloadStarted(feature);
  }
}

void InstallationProcess::downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) {
  timeEstimator_->downloadProgress(rate, remainingBytes);
}

void InstallationProcess::downloadCompleted(const std::shared_ptr<core::Element>& element,
                                            const CowString& path) {
  std::shared_ptr<core::Feature> feature = asFeature(element);
  if (!feature) return;
  timeEstimator_->downloadFinished();
  {
    const Lock lock(lock_);
    completedDownloads_.push_back(CompletedDownload{std::move(feature), false, path});
  }
  downloadCondition_.notify_all();
}

void InstallationProcess::downloadSkipped(const std::shared_ptr<core::Element>& element) {
  std::shared_ptr<core::Feature> feature = asFeature(element);
  if (!feature) return;
  timeEstimator_->downloadFinished();
  {
    const Lock lock(lock_);
    completedDownloads_.push_back(CompletedDownload{std::move(feature), true, CowString()});
  }
  downloadCondition_.notify_all();
}

void InstallationProcess::downloadsAborted() {
  {
    const Lock lock(lock_);
    downloadsDone_ = true;
    aborted_ = true;
  }
  downloadCondition_.notify_all();
}

}  // namespace instlogic
