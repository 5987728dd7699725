// The sequences that the installation worker runs: the main installation
// (install, update, change, repair), the uninstall run, the backup-only run
// and the download of a newer installer, with the steps only they use: the
// uninstall list, the running-program check, the wipe of an old
// installation, the installation of completed web downloads and the
// recording of the run in "InstalledLog.xml".
#include <algorithm>
#include <boost/thread/locks.hpp>
#include <functional>
#include <set>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "instlogic/backup/BackupCreator.h"
#include "instlogic/backup/FullBackupRestore.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/PackageCache.h"
#include "instlogic/engine/PackageContentWriter.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/engine/TimingStatistics.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/engine/WriteSpeedCalibration.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/uninstall/UninstallCommand.h"
#include "instlogic/uninstall/UninstallerFactories.h"
#include "instlogic/wizard/HookNames.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileFinder.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "platform/StorageNames.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;
using Lock = boost::unique_lock<boost::mutex>;

namespace {

// Opens an existing file for writing: fails while a program holds it.
constexpr std::int32_t kOpenExistingForWrite = 0x41;

// The device's special folders no removal takes away.
constexpr std::int32_t kSpecialFolders[] = {CSIDL_PERSONAL, CSIDL_PROGRAMS,  CSIDL_DESKTOP,
                                            CSIDL_STARTUP,  CSIDL_STARTMENU, CSIDL_PROGRAM_FILES,
                                            CSIDL_WINDOWS};

// "\" as the separator, without a trailing one; a bare root gives the
// empty text.
CowString normalFolder(const CowString& path) {
  CowString folder = zelutils::toBackslashes(path);
  while (!folder.isEmpty() && folder[folder.length() - 1] == u'\\') {
    folder = folder.left(folder.length() - 1);
  }
  return folder;
}

// A device path has no current folder: one without a leading separator
// ("Storage Card\X", as a storage's name makes it) starts at the root too.
CowString rootedFolder(const CowString& path) {
  CowString folder = normalFolder(path);
  if (!folder.isEmpty() && folder[0] != u'\\') folder = u"\\" + folder;
  return folder;
}

bool sameFolder(const CowString& a, const CowString& b) {
  return zelutils::compareNoCase(rootedFolder(a), rootedFolder(b)) == 0;
}

// The files of the tree below the node that `wanted` picks.
std::vector<std::shared_ptr<core::ContentNode>> filesWhere(
    const std::shared_ptr<core::ContentNode>& root,
    const std::function<bool(const core::ContentNode&)>& wanted) {
  std::vector<std::shared_ptr<core::ContentNode>> files;
  std::vector<std::shared_ptr<core::ContentNode>> pending{root};
  while (!pending.empty()) {
    const std::shared_ptr<core::ContentNode> node = pending.back();
    pending.pop_back();
    if (node->isFile()) {
      if (wanted(*node)) files.push_back(node);
      continue;
    }
    for (unsigned child = 0; child < node->childCount(); ++child) {
      pending.push_back(node->child(child));
    }
  }
  return files;
}

}  // namespace

// ---- the main installation

void InstallationProcess::runInstallSequence() {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  const bool firstInstallation =
      mode == WizardModeInstall || mode == WizardModeChangePreviousGeneration;
  if (!canInstall() || checkRunningPrograms()) {
    failRun();
    return;
  }
  controller_->queueScriptedRemovals();
  if (!controller_->getUninstallList().empty()) {
    if (observer_) observer_->removingOldInstallation();
    const bool removed = runUninstallList();
    if (observer_) observer_->oldInstallationRemoved();
    if (!removed) {
      failRun();
      return;
    }
    // What was there before this product is decided now that the earlier
    // one is gone: the folders it made went with it.
    collectRecordedFolders();
  }
  controller_->runHook(hooks::kInstallUninstPrev);
  if (checkRunningPrograms()) {
    failRun();
    return;
  }
  if (mode == WizardModeInstall) wipeOldInstallation();
  const std::int32_t redistributables = installRedistributables();
  if (redistributables == RedistributablesFailed || redistributables == RedistributablesCancelled) {
    failRun();
    return;
  }
  if (redistributables == RedistributablesNeedRestart) controller_->setRebootRequired(true);
  controller_->runHook(hooks::kInstallRedist);
  if (hasPlannedDownloads()) {
    if (observer_) observer_->checkingPackages();
    if (!webPackages_.checkPresence()) {
      failRun();
      return;
    }
  }
  // From here the first package decodes on a thread of its own until its
  // feature takes it, and each next one while the feature before installs;
  // the end of the sequence, however it comes, drops what no feature took.
  // The first may hold more: the copy and the calibration take a few tenths
  // of a second, in which the decoder makes about this many bytes.
  constexpr std::size_t kFirstPackageAhead = 16u << 20;
  constexpr std::size_t kNextPackageAhead = 8u << 20;
  decodePackageEarly(0, kFirstPackageAhead);
  struct EarlyDecodingEnd {
    PayloadArchive* payload;
    ~EarlyDecodingEnd() {
      if (payload != nullptr) payload->dropEarlyDecoding();
    }
  } earlyDecodingEnd{payload_};
  // A current installed copy is replaced now; an outdated one with the
  // recording. Without its maintenance copy the product could be neither
  // repaired nor uninstalled: the run stops before it changes the features,
  // and what it did is undone.
  if (!controller_->isInstallerCopyOutdated() && !writeInstallerCopies()) {
    if (journal_) settleJournal();
    failRun();
    return;
  }
  const CowString targetFolder = controller_->getPathResolver()->baseFolder();
  if (journal_) {
    journal_->makeFolders(targetFolder);
  } else {
    platform::createDirectories(*halOut_, targetFolder);
  }

  bool removedAny = false;
  if (mode != WizardModeRepair) {
    if (observer_) observer_->removingFeatures();
    removedAny = removeFeatures(false);
  }
  // What an earlier run could not remove and the installed log kept goes
  // now, from the features this run keeps.
  if (removeStayedFiles()) removedAny = true;
  controller_->runHook(hooks::kInstallUninst);
  if (hasPlannedDownloads()) webPackages_.start(observer_);

  if (observer_) {
    observer_->installStarted();
    observer_->installingFeatures();
  }
  bool allOk = !journal_ || !journal_->hasFailed();
  if (journal_) {
    journal_->addWorkFolder(calibrationFolder(targetFolder));
    allOk = journal_->flush() && allOk;
  }
  if (allOk) {
    timeEstimator_->calibrate(calibrateWriteSpeed(halOut_, targetFolder, calibrationLimits_));
  }

  for (std::size_t i = 0; allOk && i < featuresToInstall_.size(); ++i) {
    decodePackageEarly(i + 1, kNextPackageAhead);
    if (!installFeature(featuresToInstall_[i], false, CowString())) allOk = false;
  }
  // A package decoding ahead of a feature that failed is not taken now.
  if (payload_ != nullptr) payload_->dropEarlyDecoding();
  controller_->runHook(hooks::kInstallCopyFiles);
  if (hasPlannedDownloads() && !installDownloadedPackages()) allOk = false;
  writeTimingStatistics();

  bool aborted = false;
  {
    const Lock lock(lock_);
    aborted = aborted_;
  }
  // After a failure, a cancel or an abort the user may roll back, when the
  // run can and changed something. A first installation has nothing to
  // roll back to, and a run whose journal could not be written nothing to
  // stand on: what they changed is undone whatever the answer.
  const auto journalFailed = [&] { return journal_ && journal_->hasFailed(); };
  const auto offerRollback = [&] {
    if (firstInstallation || journalFailed() || !rollbackStore_->isEnabled() ||
        !(anyFeatureInstalled_ || removedAny) || !observer_ || !observer_->askRollback()) {
      return false;
    }
    rollbackInstallation();
    return true;
  };
  bool rolledBack = false;
  bool undone = false;
  bool committed = false;
  const bool failedSoFar = !allOk || aborted || getState() == RunStateCancelled;
  if (failedSoFar) rolledBack = offerRollback();

  // Recording makes the registrations (registry, shortcuts, associations)
  // before it writes the installed log; the commit follows it.
  if (!aborted && !rolledBack && !journalFailed() && !(failedSoFar && firstInstallation)) {
    const Recording recording = recordInstallation(allOk, removedAny);
    committed = recording == Recording::Recorded && commitRun();
    if (recording == Recording::Failed || (recording == Recording::Recorded && !committed)) {
      allOk = false;
      // The installed log could not be written: later runs would not know
      // what this one installed.
      rolledBack = !firstInstallation && offerRollback();
    }
  }
  if (!rolledBack && !committed && journal_) {
    // Nothing stands of a run that did not commit.
    settleJournal();
    undone = true;
  }
  if (PackageCache* cache = controller_->getPackageCache()) cache->finish();

  bool succeeded = false;
  {
    const Lock lock(lock_);
    if (state_ == RunStateCancelled) {
      // Stays cancelled.
    } else if (!allOk || aborted_ || rolledBack || undone) {
      state_ = RunStateFailed;
    } else {
      state_ = RunStateDone;
      succeeded = true;
      runPostSteps();
    }
  }
  if (succeeded && controller_->getRestoreFromBackup()) {
    const std::int32_t opened = backupRestorer_->open(controller_->getBackupPath());
    if (opened == BackupValid) {
      backupRestorer_->restore(observer_);
    } else {
      // The backup chosen on the welcome page no longer opens: the end page
      // must say that the user's files were not restored.
      logError(u"The backup " + controller_->getBackupPath() + u" cannot be restored (" +
               zelutils::formatInt(opened).c_str() + u")");
      controller_->setRestoreIncomplete();
    }
  }
  if (!observer_) return;
  if (succeeded) {
    observer_->progress(CowString(), totalBytes_);
    observer_->finished();
    return;
  }
  // A rollback set its own result code (rolled back, or failed to).
  std::int32_t code = controller_->getInstallState();
  if (!rolledBack) {
    code = getState() == RunStateCancelled ? InstallStateCancelled : InstallStateFailed;
  }
  controller_->setInstallState(code);
  observer_->failed(code);
}

void InstallationProcess::failRun() {
  // A run that stops before its changes has nothing to undo; one that
  // stops after some is undone.
  if (journal_ && journal_->isStarted()) settleJournal();
  bool cancelled = false;
  {
    const Lock lock(lock_);
    // A step that stopped because the user cancelled ends the run as
    // cancelled, not as failed.
    cancelled = state_ == RunStateCancelled;
    if (!cancelled) state_ = RunStateFailed;
  }
  if (hasPlannedDownloads()) webPackages_.cancel();
  if (!observer_) return;
  const std::int32_t code = cancelled ? InstallStateCancelled : InstallStateFailed;
  controller_->setInstallState(code);
  observer_->failed(code);
}

InstallationProcess::Recording InstallationProcess::recordInstallation(bool allOk,
                                                                       bool removedAny) {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  // A failed run that removed nothing records nothing: what it wrote is
  // undone.
  if (!allOk && !removedAny) return Recording::Nothing;
  // A registration that could not be made would be missing from a product
  // that reports success: the run fails and its changes are taken back.
  // The links of the features the run keeps that went missing come back
  // too.
  if (!runRegistrations() || !writeMissingLinks()) {
    logError(u"A registration was not made; the installation counts as failed");
    return Recording::Failed;
  }
  // An outdated copy is replaced before the log that names this run's
  // installer: when it cannot be written the run fails and is undone.
  if (controller_->isInstallerCopyOutdated() && !writeInstallerCopies()) {
    logError(u"The installer copy was not written; the installation counts as failed");
    return Recording::Failed;
  }
  // The install data the maintenance copy loads and the first-installation
  // records go first, the installed log (what later runs trust) last.
  if (!writeDataXml()) {
    logError(u"The install data was not written; the installation counts as failed");
    return Recording::Failed;
  }
  if (allOk) {
    const bool firstInstallation =
        mode == WizardModeInstall || mode == WizardModeChangePreviousGeneration;
    // A first installation writes them; a later run only those that are
    // missing (a first installation that ended before them).
    if (!writeFirstInstallationRecords(!firstInstallation)) {
      logError(
          u"The first-installation records were not written; the installation counts as "
          u"failed");
      return Recording::Failed;
    }
  }
  // A file that stayed and that this run then wrote anew (the same path in
  // the new version) is the new version's: nothing of it is left over.
  if (journal_) {
    std::erase_if(stayedFiles_,
                  [&](const StayedFile& stayed) { return journal_->isNewFile(stayed.path); });
  }
  if (contentRecorder_) {
    keepStayedFiles();
    contentRecorder_->commit();
  }
  if (writeInstalledLog()) return Recording::Recorded;
  logError(u"The installed log was not written; the installation counts as failed");
  return Recording::Failed;
}

bool InstallationProcess::commitRun() {
  if (!journal_) return true;
  if (!journal_->commit()) return false;
  // What stays is the next run's to remove.
  for (const StayedFile& stayed : stayedFiles_) journal_->addLeft(stayed.path, false);
  for (const CowString& folder : stayedFolders_) journal_->addLeft(folder, true);
  journal_->flush();
  return true;
}

void InstallationProcess::keepStayedFiles() {
  for (const StayedFile& stayed : stayedFiles_) {
    contentRecorder_->beginFeature(stayed.feature);
    // Marked, so that the next run removes it; it is missed by nobody.
    contentRecorder_->addFile(
        stayed.path, stayed.flags | core::ContentFlagStayed | core::ContentFlagSkipMissingCheck);
    logInfo(u"The file " + stayed.path + u" stays with the product: the installed log keeps it");
  }
}

bool InstallationProcess::removeStayedFiles() {
  const InstalledLog& log = *controller_->getInstalledLog();
  bool removed = false;
  for (unsigned i = 0; i < log.getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> feature = log.getFeature(i);
    if (!feature) continue;
    const auto stayed = filesWhere(feature->contentRoot(), [](const core::ContentNode& node) {
      return (node.flags() & core::ContentFlagStayed) != 0;
    });
    for (const std::shared_ptr<core::ContentNode>& node : stayed) {
      bool isFolder = false;
      if (halOut_->exists(node->name(), &isFolder) && !isFolder &&
          !removeProductFile(node->name(), rollbackStore_->isEnabled())) {
        logError(u"The file " + node->name() + u", which an earlier run could not remove, " +
                 u"could not be deleted");
        continue;
      }
      node->parent()->removeChild(node);
      logInfo(u"Removed " + node->name() + u", which an earlier run could not remove");
      removed = true;
    }
  }
  if (removed) stayedFilesRemoved_ = true;
  return removed;
}

// ---- the uninstall list

// What a running uninstall command sees of the process.
class InstallationProcess::UninstallSink final : public UninstallProgressSink {
 public:
  explicit UninstallSink(InstallationProcess& process) : process_(process) {}
  bool isCancelled() override { return process_.getState() == RunStateCancelled; }
  void progress(const CowString& text, std::uint32_t percent, std::uint32_t flag) override {
    if (process_.observer_) process_.observer_->oldInstallationProgress(text, percent, flag);
  }
  bool askReconnect(std::int32_t first, std::int32_t second) override {
    (void)first;
    (void)second;
    return !process_.observer_ || process_.observer_->askResumeUninstall();
  }

 private:
  InstallationProcess& process_;
};

bool InstallationProcess::runUninstallList() {
  UninstallSink sink(*this);
  // A copy: a command may change the controller's list.
  const UninstallList commands = controller_->getUninstallList();
  for (const std::shared_ptr<UninstallCommand>& command : commands) {
    const UninstallResult result = command->run(*controller_, &sink);
    if (result == UninstallDone) continue;
    if (result != UninstallFailed) return false;
    if (command->getProgress() != 0 || !observer_ || !observer_->askForceUninstall()) {
      return false;
    }
    if (command->forceRemove(*controller_, &sink) == UninstallFailed) return false;
  }
  return true;
}

bool InstallationProcess::removeRecordedProduct() { return runUninstallList(); }

// ---- running programs

bool InstallationProcess::checkRunningPrograms() {
  if (controller_->getOptions().updateSilently) return false;
  const CowString target = controller_->getPathResolver()->baseFolder();
  while (findRunningProgram(target)) {
    if (!observer_ || !observer_->askRetryRunningPrograms()) return true;
  }
  return false;
}

bool InstallationProcess::findRunningProgram(const CowString& folder) {
  if (folder.isEmpty()) return false;
  // Programs first, then the sub-folders: neither listing looks at the
  // other files.
  std::unique_ptr<platform::FileFinder> finder;
  CowString name;
  if (halOut_->findMatchingFiles(folder, u"*.exe", finder)) {
    do {
      if (finder->isFolder()) continue;
      finder->name(name);
      if (zelutils::compareNoCase(zelutils::extensionOf(name), u"exe") != 0) continue;
      const CowString path = platform::joinPath(folder, name);
      const std::int32_t file = halOut_->openFile(path, kOpenExistingForWrite, nullptr);
      if (file != platform::kNoFile) {
        halOut_->closeFile(file);
        continue;
      }
      // A running program holds its file; one that is only read-only cannot
      // be opened for writing either, but runs nowhere.
      if (halOut_->getLastError() == ERROR_SHARING_VIOLATION) {
        logInfo(u"The program " + path + u" is running");
        return true;
      }
    } while (finder->next());
  }
  std::vector<CowString> subFolders;
  if (halOut_->findFolders(folder, finder)) {
    do {
      finder->name(name);
      if (finder->isFolder() && name != u"." && name != u"..") {
        subFolders.push_back(platform::joinPath(folder, name));
      }
    } while (finder->next());
  }
  finder.reset();
  for (const CowString& sub : subFolders) {
    if (findRunningProgram(sub)) return true;
  }
  return false;
}

// ---- the wipe

bool InstallationProcess::isProtectedFolder(const CowString& path, bool madeByProduct) {
  const CowString folder = rootedFolder(path);
  if (folder.isEmpty()) return true;
  // "\Windows" is the device's, unless the device had none and the product
  // made it.
  if (!madeByProduct && sameFolder(folder, u"\\Windows")) return true;
  CowString temp;
  if (halOut_->getTempPath(temp) && sameFolder(folder, temp)) return true;
  // Storage cards are folders in the device's root: a folder deeper down is
  // none of them, and needs the root's listing only for the cards' program
  // folders below.
  std::vector<CowString> roots;
  const auto separators = std::count(folder.view().begin(), folder.view().end(), u'\\');
  if (separators <= 1 || !madeByProduct) halOut_->getStorageCards(roots);
  roots.push_back(u"\\");
  // The cards are listed by name, without the root's separator.
  for (const CowString& root : roots) {
    if (sameFolder(folder, platform::storageFolder(root))) return true;
  }
  // The device's own folders, unless the product made them (the device had
  // none yet) and takes them away again.
  if (madeByProduct) return false;
  for (const std::int32_t special : kSpecialFolders) {
    CowString specialPath;
    if (halOut_->getSpecialFolderPath(special, specialPath) && sameFolder(folder, specialPath)) {
      return true;
    }
  }
  for (const CowString& root : roots) {
    CowString programs;
    if (halOut_->getProgramPath(programs, root) && sameFolder(folder, programs)) return true;
  }
  CowString installers;
  return halOut_->getInstallerPath(installers) && sameFolder(folder, installers);
}

void InstallationProcess::wipeOldInstallation() {
  const core::ProjectSettings& settings = controller_->getInstallData().settings();
  if (!controller_->getWipeOldInstallation() || !settings.isWipeAllowed()) return;
  if (observer_) observer_->cleaningFolders();

  std::vector<CowString> folders;
  const auto add = [&](const CowString& path) {
    const CowString folder = normalFolder(path);
    if (isProtectedFolder(folder)) {
      logError(u"The folder \"" + folder + u"\" is not wiped");
      return;
    }
    for (const CowString& listed : folders) {
      if (sameFolder(listed, folder)) return;
    }
    folders.push_back(folder);
  };
  add(controller_->getPathResolver()->baseFolder());
  for (const CowString& entry : settings.wipeExtraFolders()) {
    CowString expanded;
    if (controller_->expandVariables(entry, *halOut_, expanded)) add(expanded);
  }
  if (folders.empty()) return;
  // Each file goes to its saved copy (or is deleted without a rollback),
  // written down first, and each folder emptied goes too.
  class Remover final : public platform::TreeRemover {
   public:
    explicit Remover(InstallationProcess& process) : process_(process) {}
    void removeFile(const CowString& path) override {
      process_.removeProductFile(
          path, process_.rollbackStore_->isEnabled() || process_.journal_ != nullptr);
    }
    void removeFolder(const CowString& path) override { process_.removeProductFolder(path); }

   private:
    InstallationProcess& process_;
  } remover(*this);
  platform::deleteTreesKeepingNamed(*halOut_, folders, settings.wipeExceptions(), observer_,
                                    &remover);
}

// ---- downloads

bool InstallationProcess::installDownloadedPackages() {
  {
    const Lock lock(lock_);
    if (downloadsDone_ || state_ == RunStateCancelled) return true;
  }
  if (observer_) observer_->waitingForDownloads(true);
  while (std::optional<CompletedDownload> download = takeCompletedDownload()) {
    if (observer_) observer_->waitingForDownloads(false);
    if (!installCompletedDownload(*download)) return false;
    if (observer_) observer_->waitingForDownloads(true);
  }
  return true;
}

bool InstallationProcess::installQueuedDownloads() {
  for (;;) {
    std::optional<CompletedDownload> download;
    {
      const Lock lock(lock_);
      if (completedDownloads_.empty()) return true;
      download = std::move(completedDownloads_.front());
      completedDownloads_.pop_front();
    }
    // Installed without the lock: the installation waits while paused,
    // which takes it.
    if (!installCompletedDownload(*download)) return false;
  }
}

bool InstallationProcess::installCompletedDownload(const CompletedDownload& download) {
  if (controller_->getPageSequence().getMode() == WizardModeNewVersion) {
    controller_->setMadeChanges(true);
    {
      const Lock lock(lock_);
      downloadsDone_ = true;
    }
    downloadCondition_.notify_all();
    return true;
  }
  const std::shared_ptr<core::Feature> current = contentRecorder_->currentFeature();
  download.element->setFailed(download.failed);
  const bool installed = installFeature(download.element, true, download.packagePath);
  if (PackageCache* cache = controller_->getPackageCache()) {
    cache->releasePackage(download.packagePath);
  }
  if (current) contentRecorder_->beginFeature(current);
  if (++webPackagesInstalled_ >= webPackageCount_) {
    {
      const Lock lock(lock_);
      downloadsDone_ = true;
    }
    downloadCondition_.notify_all();
  }
  return installed;
}

// ---- the uninstall run

void InstallationProcess::uninstallRun() {
  if (!controller_->getUninstallList().empty()) {
    if (observer_) observer_->removingOldInstallation();
    const bool removed = runUninstallList();
    if (observer_) observer_->oldInstallationRemoved();
    if (!removed) {
      failRun();
      return;
    }
    controller_->setMadeChanges(true);
  }

  bool completed = true;
  bool rolledBack = false;
  if (controller_->getInstalledLog()->getFeatureCount() != 0) {
    if (observer_) observer_->uninstallingProgram();
    completed = false;
    if (targetStorageMissing()) {
      const CowString target = controller_->getPathResolver()->baseFolder();
      if (const std::shared_ptr<UserQuestions> questions = controller_->getMessageSink()) {
        questions->storageMissing(target);
      } else {
        logError(u"The folder " + target + u" is on a storage card that is not in the device");
      }
    } else if (!checkRunningPrograms()) {
      completed = uninstallProduct(rolledBack);
    }
  } else {
    finishEarlierUninstall();
  }

  // A run that changed nothing has nothing to undo.
  if (journal_ && journal_->isStarted()) settleJournal();
  std::int32_t state = RunStateDone;
  {
    const Lock lock(lock_);
    // A cancel that came too late to stop a completed removal changes
    // nothing.
    if (completed) {
      state_ = RunStateDone;
    } else if (state_ != RunStateCancelled) {
      state_ = RunStateFailed;
    }
    state = state_;
  }
  if (!observer_) return;
  observer_->progress(CowString(), totalBytes_);
  if (completed) {
    observer_->finished();
    return;
  }
  // A rollback set its own result code (rolled back, or failed to).
  std::int32_t code = controller_->getInstallState();
  if (!rolledBack) code = state == RunStateCancelled ? InstallStateCancelled : InstallStateFailed;
  controller_->setInstallState(code);
  observer_->failed(code);
}

bool InstallationProcess::uninstallProduct(bool& rolledBack) {
  // Planned now: the wizard may have chosen the uninstall after this process
  // was made.
  std::uint64_t keptPackageBytes = 0;
  std::uint64_t savedBytes = 0;
  rollbackStore_->plan(FeatureList(), featuresToRemove_, keptPackageBytes, savedBytes);
  removeFeatures(false);
  if (!stayedFiles_.empty() || (journal_ && journal_->hasFailed())) {
    // A product with a file that stayed would be neither installed nor
    // removable once its installed log went: it is put back (the installed
    // log stays as it was), so that a later uninstall finishes the job.
    logError(u"The uninstall could not remove every file of the product");
    rollbackInstallation();
    rolledBack = true;
    return false;
  }
  removeRegistryEntries(*controller_->getInstalledLog()->getRegistry());
  wipeOldInstallation();
  std::shared_ptr<UninstallCommand> deviceStep;
  if (!controller_->getOptions().uninstallMode &&
      makeInstalledProductUninstaller(halOut_, *controller_, deviceStep)) {
    UninstallSink sink(*this);
    deviceStep->run(*controller_, &sink);
  }
  // The installer data goes, the installed log last; the folders that held
  // it go once the run is finished.
  removeInstallerData();
  removeTargetFolderChain();
  removeEmptiedProductFolders();
  if (journal_ && !commitRun()) {
    logError(u"The uninstall could not be recorded: the product is put back");
    rollbackInstallation();
    rolledBack = true;
    return false;
  }
  return true;
}

void InstallationProcess::finishEarlierUninstall() {
  // An installer data folder without an installed log was left by a run of
  // an earlier installer version (an uninstall that ended after its log
  // went): the uninstall over nothing installed removes it. A log that is
  // there but cannot be read stays: what it names is not known.
  const CowString dataFolder = controller_->getInstallerDataFolder();
  bool isFolder = false;
  if (dataFolder.isEmpty() || !halOut_->exists(dataFolder, &isFolder) || !isFolder ||
      halOut_->exists(platform::joinPath(dataFolder, kInstalledLogFileName), nullptr)) {
    return;
  }
  logInfo(u"Removing what an earlier run left of the product in " + dataFolder);
  removeInstallerData();
  if (journal_) commitRun();
}

bool InstallationProcess::targetStorageMissing() {
  const CowString target = normalFolder(controller_->getPathResolver()->baseFolder());
  bool isFolder = false;
  if (target.isEmpty() || (halOut_->exists(target, &isFolder) && isFolder)) return false;
  // Up to the first folder that is there: a storage card holds no folder
  // of the product (another card is in), or the folder that was there
  // before the product is gone with its card. A folder of the device's own
  // storage that is gone was deleted, and the uninstall removes the rest.
  std::vector<CowString> chain;
  platform::pathPrefixes(target, chain);
  for (const CowString& folder : chain) {
    if (platform::isVolumeRoot(*halOut_, folder)) return true;
    const bool there = halOut_->exists(folder, &isFolder) && isFolder;
    const auto recorded = recordedFolders_.find(folder);
    if (recorded != recordedFolders_.end() && recorded->second) return !there;
    if (there) return false;
  }
  return false;
}

void InstallationProcess::removeTargetFolderChain() {
  std::vector<CowString> chain;
  platform::pathPrefixes(normalFolder(controller_->getPathResolver()->baseFolder()), chain);
  for (const CowString& folder : chain) {
    // Up to a folder that was there before the product.
    const auto recorded = recordedFolders_.find(folder);
    const bool made = recorded != recordedFolders_.end() && !recorded->second;
    bool isFolder = false;
    if ((recorded != recordedFolders_.end() && recorded->second) ||
        isProtectedFolder(folder, made) || !halOut_->exists(folder, &isFolder) || !isFolder) {
      return;
    }
    std::unique_ptr<platform::FileFinder> finder;
    if (halOut_->findFiles(folder, finder)) return;
    removeProductFolder(folder);
  }
}

// ---- the other runs

void InstallationProcess::newVersionRun() {
  if (controller_->getOptions().createBackup) {
    backupCreator_->createBackup(observer_);
    const Lock lock(lock_);
    state_ = RunStateDone;
  }
  if (observer_) observer_->downloadingNewInstaller();
  if (hasPlannedDownloads()) {
    webPackages_.start(observer_);
    installDownloadedPackages();
  }
  std::int32_t state = RunStateDone;
  {
    const Lock lock(lock_);
    // A newer installer that did not arrive is no success: nothing could
    // be started from its path.
    if (state_ != RunStateCancelled) state_ = aborted_ ? RunStateFailed : RunStateDone;
    state = state_;
  }
  if (!observer_) return;
  if (state == RunStateDone) {
    observer_->finished();
    return;
  }
  const std::int32_t code = state == RunStateCancelled ? InstallStateCancelled : InstallStateFailed;
  controller_->setInstallState(code);
  observer_->failed(code);
}

void InstallationProcess::backupOnlyRun() {
  const std::uint32_t result = backupCreator_->createBackup(observer_);
  {
    const Lock lock(lock_);
    state_ = RunStateDone;
  }
  if (observer_) observer_->backupFinished(static_cast<std::int32_t>(result));
}

}  // namespace instlogic
