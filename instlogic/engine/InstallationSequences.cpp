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
#include "instlogic/engine/RunLeftovers.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/engine/TimingStatistics.h"
#include "instlogic/engine/UserQuestions.h"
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

// A file the recording replaces, as it stood before: a recording that fails
// puts it back, times included, or deletes it when there was none.
class KeptFile {
 public:
  KeptFile(platform::PlatformAccess& side, const CowString& path) : side_(&side), path_(path) {
    had_ = platform::readWholeFile(side, bytes_, path);
    hadTimes_ = had_ && side.getFileTimes(path, &creation_, nullptr, &lastWrite_);
  }

  void putBack() {
    const bool back =
        had_ ? platform::writeWholeFile(*side_, bytes_, path_) &&
                   (!hadTimes_ || side_->setFileTimes(path_, creation_, std::nullopt, lastWrite_))
             : side_->deleteFile(path_);
    if (!back) logError(u"The file " + path_ + u" could not be put back");
  }

 private:
  platform::PlatformAccess* side_;
  CowString path_;
  bool had_ = false;
  bool hadTimes_ = false;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t creation_ = 0;
  std::uint64_t lastWrite_ = 0;
};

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
  // The installer data folder and the folders above it that the device
  // lacks are written down before the first of them is made.
  if (madeFolders_) madeFolders_->addInstallerDataFolder();
  // Before an installed log exists, the registry keys the registrations and
  // actions change are written down as they stood before the run.
  if (writtenFiles_ && controller_->getInstalledLog()->getFeatureCount() == 0 &&
      !productKeys_.isEmpty()) {
    writtenFiles_->addRegistryKeys(productKeys_);
  }
  // A current installed copy is replaced now, the old one saved for
  // rollback; an outdated one with the recording. Without its maintenance
  // copy the product could be neither repaired nor uninstalled: the run
  // stops before it changes the features, and the old copy comes back.
  if (!controller_->isInstallerCopyOutdated() && !writeInstallerCopies(true)) {
    if (mode == WizardModeInstall) removeNewInstallerCopy();
    rollbackStore_->restoreInstallerFiles();
    if (writtenFiles_) writtenFiles_->settle();
    endMadeFolderRecord();
    failRun();
    return;
  }
  const CowString targetFolder = controller_->getPathResolver()->baseFolder();
  if (madeFolders_) madeFolders_->addMissing(targetFolder);
  platform::createDirectories(*halOut_, targetFolder);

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
  if (writtenFiles_) writtenFiles_->addCalibration(targetFolder);
  timeEstimator_->calibrate(calibrateWriteSpeed(halOut_, targetFolder, calibrationLimits_));

  bool allOk = true;
  for (std::size_t i = 0; i < featuresToInstall_.size(); ++i) {
    decodePackageEarly(i + 1, kNextPackageAhead);
    if (!installFeature(featuresToInstall_[i], false, CowString())) {
      allOk = false;
      break;
    }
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
  // run can and changed something.
  const auto offerRollback = [&] {
    if (!rollbackStore_->isEnabled() || !(anyFeatureInstalled_ || removedAny) || !observer_ ||
        !observer_->askRollback()) {
      return false;
    }
    rollbackInstallation();
    return true;
  };
  bool rolledBack = false;
  if (!allOk || aborted || getState() == RunStateCancelled) rolledBack = offerRollback();

  // Recording makes the registrations (registry, shortcuts, associations)
  // before it writes the installed log.
  const bool registered = !aborted && !rolledBack && (allOk || removedAny);
  if (!aborted && !rolledBack && !recordInstallation(allOk, removedAny)) {
    allOk = false;
    // The installed log could not be written: later runs would not know
    // what this one installed.
    rolledBack = offerRollback();
  }
  if (PackageCache* cache = controller_->getPackageCache()) cache->finish();

  bool succeeded = false;
  {
    const Lock lock(lock_);
    if (state_ == RunStateCancelled) {
      // Stays cancelled.
    } else if (!allOk || aborted_ || rolledBack) {
      state_ = RunStateFailed;
    } else {
      state_ = RunStateDone;
      succeeded = true;
      runPostSteps();
    }
  }
  // A first installation has nothing to roll back to: what it wrote goes,
  // so that no file is left that no later run could remove.
  if (!succeeded && !rolledBack && mode == WizardModeInstall) {
    if (registered) {
      for (const std::shared_ptr<core::Feature>& feature : installedFeatures_) {
        removeShortcuts(feature);
        removeRegistryEntries(*feature->registry());
        removeFileAssociations(*feature);
      }
    }
    productKeys_.restore(*halOut_);
    // A run cancelled at its very end has recorded itself already.
    removeRecords();
    removeWrittenContent();
  }
  if (!succeeded && !rolledBack && mode == WizardModeInstall) removeNewInstallerCopy();
  // What the run wrote and made is recorded in the installed log now, or
  // goes; an installed product has no uninstall under way.
  if (succeeded) {
    if (writtenFiles_) writtenFiles_->clear();
    halOut_->deleteFile(uninstallMarkerPath());
  } else if (writtenFiles_) {
    writtenFiles_->settle();
  }
  endMadeFolderRecord();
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

bool InstallationProcess::recordInstallation(bool allOk, bool removedAny) {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  const bool recordData = mode == WizardModeUpdateFeatures || mode == WizardModeModifyFeatures ||
                          mode == WizardModeChange || mode == WizardModeChangePreviousGeneration;
  if (!allOk && !removedAny) return !recordData || writeDataXml();
  // A registration that could not be made would be missing from a product
  // that reports success: the run fails and its changes are taken back.
  // The links of the features the run keeps that went missing (deleted, or
  // taken by an uninstall that ended early) come back too.
  if (!runRegistrations() || !writeMissingLinks()) {
    logError(u"A registration was not made; the installation counts as failed");
    return false;
  }
  // An outdated copy is replaced before the log that names this run's
  // installer: when it cannot be written the run fails and may be rolled
  // back (the old copy saved for that).
  if (controller_->isInstallerCopyOutdated() && !writeInstallerCopies(true)) {
    logError(u"The installer copy was not written; the installation counts as failed");
    return false;
  }
  // The install data the maintenance copy loads and the first-installation
  // records go first, the installed log (what later runs trust) last; the
  // older files are put back when the log cannot be written, so that they
  // always belong to the log on the device.
  std::vector<KeptFile> kept;
  kept.emplace_back(*halOut_, dataXmlPath());
  if (!writeDataXml()) {
    logError(u"The install data was not written; the installation counts as failed");
    return false;
  }
  const auto putBack = [&] {
    for (KeptFile& file : kept) file.putBack();
  };
  if (allOk) {
    const bool firstInstallation =
        mode == WizardModeInstall || mode == WizardModeChangePreviousGeneration;
    for (const CowString& record : firstInstallationRecordPaths()) {
      kept.emplace_back(*halOut_, record);
    }
    // A first installation writes them; a later run only those that are
    // missing (a first installation that ended before them).
    if (!writeFirstInstallationRecords(!firstInstallation)) {
      logError(
          u"The first-installation records were not written; the installation counts as "
          u"failed");
      putBack();
      return false;
    }
  }
  InstalledLog& log = *controller_->getInstalledLog();
  std::vector<std::uint8_t> before;
  const bool logKept = log.write(before);
  if (contentRecorder_) {
    keepStayedFiles();
    contentRecorder_->commit();
  }
  if (writeInstalledLog()) {
    recordsWritten_ = true;
    return true;
  }
  logError(u"The installed log was not written; the installation counts as failed");
  if (logKept) {
    log.reset();
    log.parse(before);
  }
  putBack();
  return false;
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
          !deleteFileAnyway(*halOut_, node->name())) {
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

void InstallationProcess::removeRecords() {
  if (!recordsWritten_) return;
  for (const CowString& record : firstInstallationRecordPaths()) halOut_->deleteFile(record);
  const CowString folder = controller_->getInstallerDataFolder();
  for (const CowString& path : {dataXmlPath(), platform::joinPath(folder, kInstalledLogFileName)}) {
    halOut_->deleteFile(path);
  }
  recordsWritten_ = false;
}

void InstallationProcess::removeWrittenContent() {
  if (!contentRecorder_) return;
  std::set<std::shared_ptr<core::Feature>> features;
  contentRecorder_->collectFeatures(features);
  if (features.empty()) return;
  logInfo(u"Removing what the failed installation wrote");
  for (const std::shared_ptr<core::Feature>& feature : features) {
    removeRecordedTree(*feature->contentRoot());
  }
}

void InstallationProcess::removeRecordedTree(const core::ContentNode& folder) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> node = folder.child(i);
    if (node->isFile()) {
      if (!halOut_->deleteFile(node->name())) {
        logError(u"The file " + node->name() + u" could not be removed");
      }
      continue;
    }
    removeRecordedTree(*node);
    // A folder that is not empty (or was there before) stays.
    if ((node->flags() & core::ContentFlagExistedBefore) == 0 &&
        !isProtectedFolder(node->name(), true)) {
      halOut_->removeDirectory(node->name());
    }
  }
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
  platform::deleteTreesKeepingNamed(*halOut_, folders, settings.wipeExceptions(), observer_);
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

CowString InstallationProcess::uninstallMarkerPath() const {
  return platform::joinPath(controller_->getInstallerDataFolder(), kUninstallMarkerFileName);
}

bool InstallationProcess::uninstallProduct(bool& rolledBack) {
  // Planned now: the wizard may have chosen the uninstall after this process
  // was made.
  std::uint64_t keptPackageBytes = 0;
  std::uint64_t savedBytes = 0;
  rollbackStore_->plan(FeatureList(), featuresToRemove_, keptPackageBytes, savedBytes);
  const CowString marker = uninstallMarkerPath();
  if (!platform::writeNewFile(*halOut_, {}, marker)) {
    logError(u"The file " + marker + u" could not be written");
  }
  // The marker names each file moved aside, so that a run after a power
  // loss puts back what the installed log still lists.
  if (rollbackStore_->isEnabled()) rollbackStore_->recordSavesIn(marker);
  removeFeatures(false);
  if (!stayedFiles_.empty()) {
    // A product with a file that stayed would be neither installed nor
    // removable once its installed log went: it is put back, or, when it
    // cannot be, its installed log stays as it was, so that a repair brings
    // back what went and a later uninstall finishes the job.
    logError(u"The uninstall could not remove every file of the product");
    if (rollbackStore_->isEnabled()) {
      rollbackInstallation();
      rolledBack = true;
      // It wrote the product's files again, which the installed log lists.
      if (writtenFiles_) writtenFiles_->clear();
    }
    forgetGoneFiles();
    halOut_->deleteFile(marker);
    return false;
  }
  // Every file is gone: what was saved for a rollback goes before the
  // installed log, so that the installer data can go whole.
  rollbackStore_->discardSaved();
  recordFoldersAboveInstallerData();
  removeRegistryEntries(*controller_->getInstalledLog()->getRegistry());
  wipeOldInstallation();
  clearInstallerData();
  std::shared_ptr<UninstallCommand> deviceStep;
  if (!controller_->getOptions().uninstallMode &&
      makeInstalledProductUninstaller(halOut_, *controller_, deviceStep)) {
    UninstallSink sink(*this);
    deviceStep->run(*controller_, &sink);
  }
  removeTargetFolderChain();
  removeEmptiedProductFolders();
  // What lets a later run finish an uninstall that ends early goes last;
  // then the folders that held only the installer data, and the names of
  // those kept above them.
  removeInstallerDataFolder();
  removeEmptiedProductFolders();
  if (madeFolders_) madeFolders_->clearAbove();
  return true;
}

void InstallationProcess::forgetGoneFiles() {
  const CowString path =
      platform::joinPath(controller_->getInstallerDataFolder(), kInstalledLogFileName);
  std::vector<std::uint8_t> bytes;
  InstalledLog log;
  if (!platform::readWholeFile(*halOut_, bytes, path) || !log.parse(bytes)) return;
  bool changed = false;
  for (unsigned i = 0; i < log.getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> feature = log.getFeature(i);
    if (!feature) continue;
    const auto gone = filesWhere(feature->contentRoot(), [&](const core::ContentNode& node) {
      bool isFolder = false;
      return (node.flags() & core::ContentFlagSkipMissingCheck) == 0 &&
             (!halOut_->exists(node.name(), &isFolder) || isFolder);
    });
    for (const std::shared_ptr<core::ContentNode>& node : gone) {
      logError(u"The file " + node->name() + u" did not come back: the installed log no " +
               u"longer lists it");
      node->parent()->removeChild(node);
    }
    // An installation writes the feature again; an uninstall removes the rest.
    if (!gone.empty()) feature->setFailed(true);
    changed = changed || !gone.empty();
  }
  if (changed && !saveInstalledLog(*halOut_, log, path)) {
    logError(u"The installed log " + path + u" could not be written");
  }
}

void InstallationProcess::finishEarlierUninstall() {
  // An uninstall that ended after its installed log went leaves the rest of
  // the installer data (its marker, the maintenance copy); a first
  // installation that ended before its log was written leaves its copy and
  // its record of made folders. A log that is there but cannot be read
  // stays: what it names is not known.
  // An uninstall that ended after the data folder went leaves the folders
  // above it, named above them.
  const CowString dataFolder = controller_->getInstallerDataFolder();
  bool isFolder = false;
  const bool dataThere =
      !dataFolder.isEmpty() && halOut_->exists(dataFolder, &isFolder) && isFolder;
  if (dataFolder.isEmpty() ||
      halOut_->exists(platform::joinPath(dataFolder, kInstalledLogFileName), nullptr) ||
      (!dataThere && (!madeFolders_ || madeFolders_->folders().empty()))) {
    return;
  }
  logInfo(u"Removing what an earlier run left of the product in " + dataFolder);
  if (dataThere) removeInstallerDataFolder();
  removeEmptiedProductFolders();
  if (madeFolders_) madeFolders_->clearAbove();
}

bool InstallationProcess::targetStorageMissing() {
  const CowString target = normalFolder(controller_->getPathResolver()->baseFolder());
  bool isFolder = false;
  if (target.isEmpty() || (halOut_->exists(target, &isFolder) && isFolder)) return false;
  // An uninstall that ended early may have taken the folder already.
  if (halOut_->exists(uninstallMarkerPath(), nullptr)) return false;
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
    if ((recorded != recordedFolders_.end() && recorded->second) ||
        isProtectedFolder(folder, made) || !halOut_->removeDirectory(folder)) {
      return;
    }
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
