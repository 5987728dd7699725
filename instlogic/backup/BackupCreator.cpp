/*
 * Makes a backup archive in stages run by createBackup: read the definitions, write a small info
 * file, collect the source files, then pack everything. Collecting fills the content tree of each
 * definition item, and packing walks those same trees, so the order can't change. The set skipped_
 * holds the paths that must not be taken, at first the installed files and later also those
 * already collected. The flag cancelled_ is polled between steps, and helpers that stop because of
 * it leave it to createBackup to report the cancel.
 */
#include "instlogic/backup/BackupCreator.h"

#include "instlogic/backup/BackupFilters.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Time.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kSettingsEntryName = u"settings.xml";
// The file at the target folder's root that the installation writes.
constexpr const char16_t* kInstallFileName = u"_install.xml";

// Gives the form in which paths are kept in skipped_: "a\b" and "a/b" both become "a/b". Letter
// case is left alone. Insertions and lookups must both go through this.
CowString withSlashes(const CowString& path) {
  CowString key = path;
  key.replaceChar(u'\\', u'/');
  return key;
}

using platform::FolderEntry;
using platform::listFolder;

// The result points into the given vector and is valid only as long as that vector is unchanged.
const FolderEntry* findSubfolder(const std::vector<FolderEntry>& entries, const CowString& name) {
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder && zelutils::compareNoCase(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

BackupCreator::BackupCreator(InstallerController& controller) : controller_(&controller) {}

// The info file has to outlive the packing, so it is removed with the object. An empty path means
// that none was begun.
BackupCreator::~BackupCreator() {
  if (!infoFilePath_.isEmpty()) controller_->getHalIn()->deleteFile(infoFilePath_);
}

// Called back by the archive writer during finish, which is given this object. Without an observer
// the progress is dropped.
void BackupCreator::percent(std::uint64_t percent) {
  if (observer_ != nullptr) {
    observer_->backupProgress(CowString(), static_cast<std::uint32_t>(percent), 0);
  }
}

std::uint32_t BackupCreator::createBackup(InstallationObserver* observer) {
  // Clears what an earlier run left: the flag, the trees hanging on the definitions, and the taken
  // paths, which would otherwise make this run pass over the same files.
  cancelled_.store(false);
  observer_ = observer;
  definitions_.clear();
  skipped_.clear();

  // The reader has no messages of its own: the file is named here. It
  // takes the system's XML dialect only (no comments, for one).
  const CowString& definitionFile = controller_->getBackupDefinitionFile();
  std::vector<std::uint8_t> definitionBytes;
  if (!platform::readWholeFile(*controller_->getHalIn(), definitionBytes, definitionFile)) {
    logError(u"The backup definition file could not be read: " + definitionFile);
    return BackupDefinitionRefused;
  }
  if (!readBackupDefinitions(definitionBytes, definitions_)) {
    logError(u"The backup definition file was not accepted: " + definitionFile);
    return BackupDefinitionRefused;
  }
  if (cancelled_.load()) return BackupCancelled;
  if (!writeInfoFile()) return BackupInfoNotWritten;
  if (!collect()) return BackupCollectFailed;
  // Needed although collect succeeded, because collect also returns true when it stops for a
  // cancel; without this test a partial tree would be packed.
  if (cancelled_.load()) return BackupCancelled;
  if (observer_ != nullptr) observer_->backupStarted(true, 100);
  if (writeArchive()) return BackupDone;
  // writeArchive returns false for a cancel as well as for a failure, and the flag tells the two
  // apart.
  return cancelled_.load() ? BackupCancelled : BackupArchiveNotWritten;
}

bool BackupCreator::writeInfoFile() {
  BackupInfo info;
  info.backupVersion = kBackupVersion;
  info.programVersion = controller_->getInstallData().settings().programVersion();
  for (const auto& feature : controller_->getSelectedFeatures()) {
    if (feature) info.features.push_back(feature->fullName());
  }
  std::vector<std::uint8_t> bytes;
  if (!writeBackupInfo(info, bytes)) return false;
  // The path is stored before the write, so the destructor also removes a file that was only
  // partly written.
  infoFilePath_ = platform::joinPath(controller_->getTempFolder(), kBackupInfoFileName);
  return platform::writeWholeFile(*controller_->getHalIn(), bytes, infoFilePath_);
}

// Walks the log's content trees with a stack of its own instead of recursion; null nodes are
// passed over. A file's key is its node's name alone, not joined with the parents' names, so it
// matches in walkFolder only where that name is the whole path.
void BackupCreator::collectInstalledFiles() {
  if (const auto log = controller_->getInstalledLog()) {
    std::vector<std::shared_ptr<core::ContentNode>> pending;
    for (unsigned i = 0; i < log->getFeatureCount(); ++i) {
      if (const auto feature = log->getFeature(i)) pending.push_back(feature->contentRoot());
    }
    while (!pending.empty()) {
      const std::shared_ptr<core::ContentNode> node = pending.back();
      pending.pop_back();
      if (!node) continue;
      if (node->isFile()) {
        skipped_.insert(withSlashes(node->name()));
        continue;
      }
      for (unsigned i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
    }
  }
  const PathResolver* resolver = controller_->getPathResolver();
  const CowString targetFolder = resolver != nullptr ? resolver->baseFolder() : CowString();
  skipped_.insert(withSlashes(platform::joinPath(targetFolder, kInstallFileName)));
}

bool BackupCreator::collect() {
  // Must run before the first walk, which looks each file up in skipped_.
  collectInstalledFiles();
  platform::PlatformAccess& side = *controller_->getHalIn();
  for (const BackupDefinition& definition : definitions_) {
    for (const auto& item : definition.items) {
      if (cancelled_.load()) return true;  // createBackup reports the cancel
      std::int32_t kind = 0;
      // Asked again for each item, so a device lost between two items fails the whole collection
      // instead of yielding a backup with gaps.
      if (side.getDeviceType(kind, false) != platform::DeviceConnected) return false;
      const CowString folder = itemFolderText(*item, kind, true);
      // An item without a folder on this device, or whose variables expand to nothing, is no
      // error: its tree stays empty and adds no files to the archive.
      if (folder.isEmpty()) continue;
      CowString expanded;
      controller_->expandVariablesOnSide(expanded, true, folder);
      if (expanded.isEmpty()) continue;
      walkFolder(expanded, item->includeSubfolders != 0, item->includeFolderSameName != 0,
                 splitFilterList(item->includeFilter), splitFilterList(item->excludeFilter),
                 *item->content);
    }
  }
  return true;
}

// Adds the files of one folder to parent and recurses into subfolders. The filters test file names
// only, so a folder is entered whatever it is called. A subfolder gets its node even if nothing in
// it is taken; packing writes files alone, so such a node leaves no trace.
void BackupCreator::walkFolder(const CowString& folder, bool includeSubfolders,
                               bool sameNameFolders, const Patterns& include,
                               const Patterns& exclude, core::FolderNode& parent) {
  platform::PlatformAccess& side = *controller_->getHalIn();
  const std::vector<FolderEntry> entries = listFolder(side, folder);
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder) {
      if (!includeSubfolders) continue;
      auto subfolder = std::make_shared<core::FolderNode>(entry.name);
      parent.addChild(subfolder);
      walkFolder(platform::joinPath(folder, entry.name), true, sameNameFolders, include, exclude,
                 *subfolder);
      continue;
    }
    if (!isNameTaken(entry.name.view(), include, exclude)) continue;
    const CowString path = platform::joinPath(folder, entry.name);
    const CowString key = withSlashes(path);
    if (skipped_.count(key) != 0) continue;
    // The file is added whether or not the wait brings it a size. Once the waits are used up,
    // further empty files are taken at once.
    if (entry.size == 0 && waits_ < kMaxZeroSizeWaits) waitWhileEmpty(path);
    // From here on the file counts as taken: if a later item covers the same folder, it passes
    // this file over and the archive holds it once.
    skipped_.insert(key);
    auto file = std::make_shared<core::FileNode>(entry.name);
    file->setSourcePath(path);
    parent.addChild(file);
    if (!sameNameFolders) continue;
    const CowString title = zelutils::fileTitle(entry.name);
    // A folder named like the file's title goes with the file, whole and unfiltered, even when
    // subfolders are otherwise excluded. If the normal walk enters that folder too, skipped_ keeps
    // its files from being added twice.
    if (const FolderEntry* same = findSubfolder(entries, title)) {
      auto subfolder = std::make_shared<core::FolderNode>(title);
      parent.addChild(subfolder);
      walkFolder(platform::joinPath(folder, same->name), true, false, Patterns{CowString(u"*")},
                 Patterns{}, *subfolder);
    }
  }
}

// Sleeps before the first look, so a call costs at least one wait. waits_ is shared by all files,
// which bounds the total delay: a file that stays empty can use up what is left for those after
// it. A size that can't be read counts as 0.
void BackupCreator::waitWhileEmpty(const CowString& path) {
  platform::PlatformAccess& side = *controller_->getHalIn();
  std::uint64_t size = 0;
  do {
    Sleep(kZeroSizeWaitMilliseconds);
    if (!side.getFileSize(path, size)) size = 0;
    ++waits_;
  } while (size == 0 && waits_ < kMaxZeroSizeWaits);
  logInfo((size != 0 ? CowString(u"Waited successfully for ")
                     : CowString(u"Waited unsuccessfully for ")) +
          path);
}

bool BackupCreator::writeArchive() {
  const std::shared_ptr<platform::PlatformAccess> target = controller_->getHalOut();
  const CowString archivePath = controller_->getBackupArchive();
  if (archivePath.isEmpty()) return false;
  // Packing goes to a temporary name, so an archive already at the final path stays untouched
  // until the new one is complete.
  const CowString temporaryPath = archivePath + kTemporarySuffix;
  logInfo(u"doCreateBackup");
  bool written = false;
  {
    SevenZipWriter writer;
    if (writer.open(target, temporaryPath) && writeArchiveContent(writer)) {
      logInfo(u"pre-finalize");
      written = writer.finish(this);
      logInfo(u"post-finalize");
    }
  }  // an unfinished writer closes its file here
  // The flag is tested again because a cancel may come during finish; even a completed archive is
  // then thrown away. The replacement has to wait until the writer's scope has ended and its file
  // is closed.
  if (written && !cancelled_.load() && platform::replaceFile(*target, temporaryPath, archivePath)) {
    return true;
  }
  target->deleteFile(temporaryPath);
  return false;
}

bool BackupCreator::writeArchiveContent(SevenZipWriter& writer) {
  if (!writer.addFile(controller_->getBackupDefinitionFile(), kSettingsEntryName) ||
      !writer.addFile(infoFilePath_, kBackupInfoFileName)) {
    return false;
  }
  if (cancelled_.load()) return false;
  for (const BackupDefinition& definition : definitions_) {
    for (std::size_t j = 0; j < definition.items.size(); ++j) {
      const CowString folder = archiveFolderName(definition, j);
      logInfo(folder);
      if (!addFolderContent(writer, *definition.items[j]->content, folder)) return false;
    }
  }
  return true;
}

// Names entries by their place in the tree: folder "A" with subfolder "b" and file "c.txt" gives
// "A/b/c.txt". The casts rely on walkFolder putting only FileNode and FolderNode objects into
// these trees. The first file that can't be added ends the whole archive, and a cancel is noticed
// after each file.
bool BackupCreator::addFolderContent(SevenZipWriter& writer, const core::FolderNode& folder,
                                     const CowString& archiveFolder) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> child = folder.child(i);
    const CowString archivePath = archiveFolder + u"/" + child->name();
    if (child->isFile()) {
      const auto& file = static_cast<const core::FileNode&>(*child);
      if (!writer.addFile(file.sourcePath(), archivePath)) {
        logError(u"Cannot ad " + file.sourcePath());
        return false;
      }
      if (cancelled_.load()) return false;
    } else if (!addFolderContent(writer, static_cast<const core::FolderNode&>(*child),
                                 archivePath)) {
      return false;
    }
  }
  return true;
}

}  // namespace instlogic
