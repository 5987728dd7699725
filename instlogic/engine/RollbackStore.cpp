#include "instlogic/engine/RollbackStore.h"

#include <algorithm>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "core/values/VersionNumber.h"
#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/RunLeftovers.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Room kept free beyond what the run writes and saves.
constexpr std::uint64_t kSpareBytes = 0xF00000;

// The installer copies saved before newer ones are written, in this order.
constexpr const char16_t* kInstallerFiles[] = {kCopyProgramFileName, kCopyPayloadFileName};

std::uint64_t bytesOf(std::int64_t reqSpace) {
  return reqSpace > 0 ? static_cast<std::uint64_t>(reqSpace) : 0;
}

// a + b, or false when the sum does not fit.
bool addBytes(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
  sum = a + b;
  return sum >= a;
}

// "<digits>-<something>": the form of a saved file's name.
bool isSavedFileName(const CowString& name) {
  int digits = 0;
  while (digits < name.length() && name[digits] >= u'0' && name[digits] <= u'9') ++digits;
  return digits != 0 && digits + 1 < name.length() && name[digits] == u'-';
}

// The shared node of a node that lies in a tree; null for a node without
// folder.
template <class Node>
std::shared_ptr<Node> sharedNode(Node& node) {
  const core::FolderNode* parent = node.parent();
  if (parent == nullptr) return nullptr;
  for (unsigned i = 0; i < parent->childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> child = parent->child(i);
    if (child.get() == &node) return std::static_pointer_cast<Node>(child);
  }
  return nullptr;
}

}  // namespace

// Moves each file of a removed feature into the rollback folder.
class RollbackStore::Saver final : public FileRemover {
 public:
  explicit Saver(RollbackStore& store) : store_(store) {}

  void folder(core::FolderNode& node) override {
    if ((node.flags() & 1) != 0) {
      for (unsigned i = 0; i < node.childCount(); ++i) node.child(i)->setFlagBit0(true);
    }
    if (std::shared_ptr<core::FolderNode> shared = sharedNode(node)) store_.appendFolder(shared);
  }
  bool file(core::FileNode& node) override {
    std::shared_ptr<core::FileNode> shared = sharedNode(node);
    if (!shared) {
      // Not part of a tree: saved under a node of its own.
      shared = std::make_shared<core::FileNode>(node.name());
      shared->setFlags(node.flags());
      shared->setFileTime(node.fileTime());
    }
    return store_.saveNode(shared);
  }

 private:
  RollbackStore& store_;
};

RollbackStore::RollbackStore(InstallerController& controller)
    : controller_(&controller), halIn_(controller.getHalIn()), halOut_(controller.getHalOut()) {}

RollbackStore::~RollbackStore() {
  discardSaved();
  if (installerRollbackUsed_) {
    const CowString installerRollback = controller_->getRollbackFolder();
    for (const CowString& name : savedInstallerFiles_) {
      halOut_->deleteFile(platform::joinPath(installerRollback, name));
    }
    halOut_->removeDirectory(installerRollback);
  }
}

// ---- the plan

void RollbackStore::plan(const FeatureList& toInstall, const FeatureList& toRemove,
                         std::uint64_t& keptPackageBytes, std::uint64_t& savedBytes) {
  keptPackageBytes = 0;
  savedBytes = 0;
  enabled_ = false;
  plan_.clear();
  // Never a folder below the device's root when the base is unknown.
  if (!controller_->getPackagesBaseFolder().isEmpty()) {
    rollbackFolder_ = controller_->getPackagesRollbackFolder();
  }
  const std::int32_t mode = controller_->getPageSequence().getMode();
  // A repair of a broken installation removes its features before it writes
  // them again: a failed one must not leave less than there was.
  const bool repair = mode == WizardModeRepairBroken;
  // An uninstall that meets a file it cannot delete puts the product back.
  // It moves the files aside whatever their sources: the rollback then puts
  // back the very files (a reinstall would stop at the file that stayed).
  // It writes nothing, so it needs no room: a file that cannot be moved
  // stays where it is and stops the uninstall, which puts the others back.
  const bool uninstall = mode == WizardModeUninstall;
  if (mode != WizardModeUpdateFeatures && mode != WizardModeModifyFeatures &&
      mode != WizardModeChange && !uninstall && !repair) {
    return;
  }
  const InstalledLog& log = *controller_->getInstalledLog();
  enabled_ =
      log.getFeatureCount() != 0 &&
      core::VersionNumber::compare(log.getInstallerVersion(), core::VersionNumber(u"5.1")) >= 0;

  std::uint64_t removedBytes = 0;
  bool needFolder = false;
  const PackageRegistry& registry = *controller_->getPackageRegistry();
  for (const std::shared_ptr<core::Feature>& feature : toRemove) {
    if (!enabled_) break;
    RollbackEntry entry;
    const std::shared_ptr<core::Feature> offered = controller_->findOfferedFeature(feature);
    entry.unchanged =
        offered && std::find(toInstall.begin(), toInstall.end(), offered) != toInstall.end() &&
        offered->digest() == feature->digest() && offered->version() == feature->version();
    if (!addBytes(removedBytes, bytesOf(feature->reqSpace()), removedBytes)) enabled_ = false;

    std::vector<PackageSource> sources;
    registry.getSources(*feature, sources);
    if (sources.empty() || repair || uninstall) {
      // A repair saves what is left of the installation: reinstalled, the
      // features would come back with files that were missing before.
      // Nothing could bring this version back but its installed files.
      entry.kind = kRollbackSavedFiles;
      entry.size = bytesOf(feature->reqSpace());
    } else {
      const PackageSource& best = sources.front();
      entry.kind = best.priority;
      entry.location = best.location;
      entry.size = best.size;
      if (entry.kind == PackageSourceFile) entry.backupPath = entry.location;
      if (entry.kind == PackageSourceServer) {
        // Saved rather than downloaded again.
        entry.kind = kRollbackSavedFiles;
        entry.size = bytesOf(feature->reqSpace());
      }
    }
    if (entry.kind == kRollbackSavedFiles) {
      if (!addBytes(savedBytes, entry.size, savedBytes)) enabled_ = false;
      // A tethered run saves them as well: without them a failed update
      // would leave the installed version's features removed.
      needFolder = true;
    } else if (entry.kind == PackageSourceFile && !entry.unchanged) {
      if (!addBytes(keptPackageBytes, entry.size, keptPackageBytes)) enabled_ = false;
    }
    plan_[feature] = entry;
  }

  if (enabled_ && savedBytes != 0 && !uninstall) {
    std::uint64_t installBytes = 0;
    for (const std::shared_ptr<core::Feature>& feature : toInstall) {
      if (!addBytes(installBytes, bytesOf(feature->reqSpace()), installBytes)) enabled_ = false;
    }
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
    const CowString target = controller_->getPathResolver()->baseFolder();
    if (!halOut_->getStoreInformation(target, total, free)) {
      logError(u"The free space of " + target + u" is not known: no rollback is possible");
      enabled_ = false;
    } else if (!addBytes(installBytes, savedBytes, needed) ||
               !addBytes(needed, kSpareBytes, needed) || !addBytes(free, removedBytes, available) ||
               needed > available) {
      logInfo(u"Too little free space to keep the installed files for a rollback");
      enabled_ = false;
    }
  }
  // A broken installation lacks some files; the others are saved. So does
  // an uninstall: it puts back what there was.
  if (enabled_ && savedBytes != 0 && !repair && !uninstall) {
    for (const auto& [feature, entry] : plan_) {
      if (entry.kind == kRollbackSavedFiles && !allFilesExist(*feature->contentRoot())) {
        enabled_ = false;
        break;
      }
    }
  }
  if (enabled_ && needFolder && !makeRollbackFolder()) enabled_ = false;
  if (!enabled_) {
    keptPackageBytes = 0;
    savedBytes = 0;
  }
}

bool RollbackStore::allFilesExist(const core::FolderNode& folder) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> node = folder.child(i);
    if (!node->isFile()) {
      if (!allFilesExist(static_cast<const core::FolderNode&>(*node))) return false;
      continue;
    }
    // A file an earlier run could not remove is not the feature's own.
    if ((node->flags() & core::ContentFlagStayed) != 0) continue;
    bool isFolder = false;
    if (!halOut_->exists(node->name(), &isFolder) || isFolder) {
      logInfo(u"The installed file " + node->name() + u" is missing: no rollback is possible");
      return false;
    }
  }
  return true;
}

bool RollbackStore::makeRollbackFolder() {
  if (folderMade_) return true;
  if (rollbackFolder_.isEmpty() || !platform::createDirectories(*halIn_, rollbackFolder_)) {
    logError(u"The rollback folder " + rollbackFolder_ + u" could not be created");
    return false;
  }
  folderMade_ = true;
  clearStaleSavedFiles(rollbackFolder_);
  return true;
}

void RollbackStore::clearEarlierRuns() {
  const CowString dataFolder = controller_->getInstallerDataFolder();
  if (!dataFolder.isEmpty()) {
    const CowString installerRollback = controller_->getRollbackFolder();
    for (const char16_t* name : kInstallerFiles) {
      const CowString path = platform::joinPath(installerRollback, name);
      if (!halOut_->exists(path, nullptr)) continue;
      logInfo(u"Deleting the saved file " + path + u" of an earlier run");
      halOut_->deleteFile(path);
    }
    clearStaleSavedFiles(installerRollback);
    halOut_->removeDirectory(installerRollback);
  }
  if (!controller_->getPackagesBaseFolder().isEmpty()) {
    const CowString packagesRollback = controller_->getPackagesRollbackFolder();
    clearStaleSavedFiles(packagesRollback);
    halIn_->removeDirectory(packagesRollback);
  }
}

void RollbackStore::clearStaleSavedFiles(const CowString& folder) {
  std::unique_ptr<platform::FileFinder> finder;
  if (!halIn_->findFiles(folder, finder)) return;
  std::vector<CowString> stale;
  CowString name;
  do {
    finder->name(name);
    if (!finder->isFolder() && isSavedFileName(name)) stale.push_back(name);
  } while (finder->next());
  finder.reset();
  for (const CowString& file : stale) {
    const CowString path = platform::joinPath(folder, file);
    logInfo(u"Deleting the saved file " + path + u" of an earlier run");
    if (!deleteFileAnyway(*halIn_, path)) {
      logError(u"The saved file " + path + u" could not be deleted");
    }
  }
}

const RollbackEntry* RollbackStore::entryFor(const std::shared_ptr<core::Feature>& feature) const {
  const auto found = plan_.find(feature);
  return found == plan_.end() ? nullptr : &found->second;
}

// ---- saving

std::unique_ptr<FileRemover> RollbackStore::removerFor(
    const std::shared_ptr<core::Feature>& feature) {
  const RollbackEntry* entry = entryFor(feature);
  if (!rollbackRunning_ && enabled_ && entry && entry->kind == kRollbackSavedFiles) {
    return std::make_unique<Saver>(*this);
  }
  return std::make_unique<FileDeleter>(halOut_);
}

bool RollbackStore::saveFile(const CowString& path) {
  if (!enabled_ || rollbackRunning_ || !makeRollbackFolder()) return false;
  for (const CowString& unsaved : unsavedFiles_) {
    // The run replaces a file it could not save before.
    if (zelutils::compareNoCase(zelutils::toBackslashes(unsaved), zelutils::toBackslashes(path)) ==
        0) {
      lostFiles_ = true;
    }
  }
  return saveNode(std::make_shared<core::FileNode>(path));
}

CowString RollbackStore::savedPathOf(std::size_t index, const CowString& path) const {
  return platform::joinPath(
      rollbackFolder_,
      zelutils::formatInt64(static_cast<std::int64_t>(index)) + u"-" + zelutils::fileNameOf(path));
}

CowString RollbackStore::nextSavedPath(const CowString& path) const {
  return savedPathOf(savedNodes_.size(), path);
}

bool RollbackStore::saveNode(const std::shared_ptr<core::FileNode>& node) {
  const CowString saved = nextSavedPath(node->name());
  recordSave(saved, node->name());
  if (!halOut_->moveFile(node->name(), saved)) {
    bool isFolder = false;
    // A file that is not there has nothing to save.
    if (!halOut_->exists(node->name(), &isFolder) || isFolder) return false;
    // It stays where it is; a rollback finds it there unless the run
    // replaced or deleted it.
    logError(u"The file " + node->name() + u" could not be saved for a rollback");
    unsavedFiles_.push_back(node->name());
    return false;
  }
  savedNodes_.push_back(node);
  return true;
}

void RollbackStore::recordSavesIn(const CowString& recordPath) {
  endSaveRecord(false);
  constexpr auto kFlags = zelutils::PlatformFile::kOpenAlways | zelutils::PlatformFile::kWrite;
  saveRecord_ = recordPath;
  saveRecordFile_ = halOut_->openFile(recordPath, static_cast<std::int32_t>(kFlags), nullptr);
  if (saveRecordFile_ != platform::kNoFile && !halOut_->seekFile(saveRecordFile_, 0, 2, nullptr)) {
    halOut_->closeFile(saveRecordFile_);
    saveRecordFile_ = platform::kNoFile;
  }
  if (saveRecordFile_ == platform::kNoFile) {
    logError(u"The files this run moves aside cannot be written down in " + recordPath);
  }
}

void RollbackStore::recordSave(const CowString& saved, const CowString& path) {
  if (saveRecordFile_ == platform::kNoFile) return;
  zelutils::CowStringA line;
  line.assignUtf8((saved + u"\t" + path).c_str());
  line += "\n";
  const auto length = static_cast<std::int32_t>(line.length());
  if (halOut_->writeFile(saveRecordFile_, line.c_str(), length) == length) return;
  // The run goes on; only a power loss would leave its saves unknown.
  logError(u"The files this run moves aside cannot be written down in " + saveRecord_);
  halOut_->closeFile(saveRecordFile_);
  saveRecordFile_ = platform::kNoFile;
}

void RollbackStore::endSaveRecord(bool empty) {
  if (saveRecordFile_ != platform::kNoFile) halOut_->closeFile(saveRecordFile_);
  saveRecordFile_ = platform::kNoFile;
  if (empty && !saveRecord_.isEmpty() && !platform::writeNewFile(*halOut_, {}, saveRecord_)) {
    logError(u"The file " + saveRecord_ + u" could not be emptied");
  }
  saveRecord_ = CowString();
}

void RollbackStore::putBackRecordedFiles(platform::PlatformAccess& side,
                                         const CowString& recordPath) {
  const std::vector<CowString> lines = platform::readRecordLines(side, recordPath);
  if (lines.empty()) return;
  bool settled = true;
  for (const CowString& line : lines) {
    const int tab = line.find(u'\t');
    if (tab <= 0) continue;
    const CowString saved = line.left(tab);
    const CowString path = line.midFrom(tab + 1);
    bool isFolder = false;
    // Gone with the run's end, or back in its place already.
    if (path.isEmpty() || !side.exists(saved, &isFolder) || isFolder ||
        side.exists(path, nullptr)) {
      continue;
    }
    platform::createDirectories(side, zelutils::directoryOf(path));
    if (side.moveFile(saved, path)) {
      logInfo(u"Put back " + path + u", which an uninstall that ended early had moved aside");
    } else {
      logError(u"The file " + path + u", which an uninstall that ended early had moved aside, " +
               u"could not be put back");
      settled = false;
    }
  }
  if (settled && !platform::writeNewFile(side, {}, recordPath)) {
    logError(u"The file " + recordPath + u" could not be emptied");
  }
}

void RollbackStore::discardSaved() {
  // Nothing of it is to be put back any more, even when a power loss ends
  // the deletions.
  endSaveRecord(true);
  for (std::size_t index = 0; index < savedNodes_.size(); ++index) {
    const core::ContentNode& node = *savedNodes_[index];
    const CowString saved = savedPathOf(index, node.name());
    // A read-only file keeps its attribute when it is moved aside.
    if (node.isFile() && !deleteFileAnyway(*halOut_, saved)) {
      logError(u"The saved file " + saved + u" could not be deleted");
    }
  }
  savedNodes_.clear();
  // Only empty folders go.
  if (!rollbackFolder_.isEmpty()) halIn_->removeDirectory(rollbackFolder_);
}

void RollbackStore::appendFolder(const std::shared_ptr<core::FolderNode>& node) {
  savedNodes_.push_back(node);
}

void RollbackStore::saveInstallerFiles() {
  const CowString dataFolder = controller_->getInstallerDataFolder();
  const CowString rollback = controller_->getRollbackFolder();
  if (dataFolder.isEmpty()) return;
  installerRollbackUsed_ = true;
  if (!halOut_->createDirectory(rollback)) {
    bool isFolder = false;
    if (!halOut_->exists(rollback, &isFolder) || !isFolder) {
      logError(u"The rollback folder " + rollback + u" could not be created");
      return;
    }
  }
  for (const char16_t* name : kInstallerFiles) {
    const CowString path = platform::joinPath(dataFolder, name);
    bool isFolder = false;
    if (!halOut_->exists(path, &isFolder) || isFolder) continue;
    if (!halOut_->copyFile(path, platform::joinPath(rollback, name), false)) {
      logError(u"The installer file " + path + u" could not be saved for a rollback");
      continue;
    }
    savedInstallerFiles_.emplace_back(name);
  }
}

// ---- restoring

void RollbackStore::planRestore(FeatureList& reinstall, FeatureList& restore,
                                std::uint64_t& reinstallBytes, std::uint64_t& restoreBytes) {
  rollbackRunning_ = true;
  reinstall.clear();
  restore.clear();
  reinstallBytes = 0;
  restoreBytes = 0;
  for (const auto& [feature, entry] : plan_) {
    if (entry.kind == kRollbackSavedFiles) {
      restore.push_back(feature);
      restoreBytes += entry.size;
    } else {
      reinstall.push_back(feature);
      reinstallBytes += entry.size;
    }
  }
}

bool RollbackStore::replaceWithSaved(const CowString& saved, const CowString& current) {
  // The current file goes only once the saved copy is known to be there,
  // and comes back when the saved copy cannot take its place.
  bool isFolder = false;
  if (!halOut_->exists(saved, &isFolder) || isFolder) return false;
  const CowString aside = current + u".rollback";
  const bool hadCurrent = halOut_->exists(current, nullptr);
  if (hadCurrent && !halOut_->moveFile(current, aside)) return false;
  if (!halOut_->moveFile(saved, current)) {
    if (hadCurrent) halOut_->moveFile(aside, current);
    return false;
  }
  if (hadCurrent) halOut_->deleteFile(aside);
  return true;
}

bool RollbackStore::restoreInstallerFiles() {
  bool ok = true;
  const CowString dataFolder = controller_->getInstallerDataFolder();
  const CowString rollback = controller_->getRollbackFolder();
  for (const CowString& name : savedInstallerFiles_) {
    if (!replaceWithSaved(platform::joinPath(rollback, name),
                          platform::joinPath(dataFolder, name))) {
      logError(u"The installer file " + name + u" could not be restored");
      ok = false;
    }
  }
  savedInstallerFiles_.clear();
  return ok;
}

bool RollbackStore::restoreSaved(ContentHooks& hooks) {
  endSaveRecord(false);
  bool ok = restoreInstallerFiles();
  for (std::size_t index = 0; index < savedNodes_.size(); ++index) {
    const std::shared_ptr<core::ContentNode>& node = savedNodes_[index];
    if (node->isFile()) {
      // Its folder may have gone with the run's files (a shortcut's folder
      // emptied by the rollback): it comes back with the file.
      platform::createDirectories(*halOut_, zelutils::directoryOf(node->name()));
      if (halOut_->moveFile(savedPathOf(index, node->name()), node->name())) {
        hooks.fileHandled(static_cast<core::FileNode&>(*node), node->name());
      } else {
        logError(u"The file " + node->name() + u" could not be restored");
        ok = false;
      }
      continue;
    }
    halOut_->createDirectory(node->name());
    hooks.folderHandled(static_cast<core::FolderNode&>(*node));
  }
  // What could not come back stays in the rollback folder (the next plan
  // clears it), rather than being deleted with the store.
  savedNodes_.clear();
  // A file that could not be saved is only lost when it is not where it
  // was any more.
  for (const CowString& unsaved : unsavedFiles_) {
    bool isFolder = false;
    if (!halOut_->exists(unsaved, &isFolder) || isFolder) {
      logError(u"The file " + unsaved + u" could not be restored");
      lostFiles_ = true;
    }
  }
  return ok && !lostFiles_;
}

}  // namespace instlogic
