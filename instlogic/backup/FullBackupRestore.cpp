/*
 * Puts the files of a full backup back on the target device. open checks the archive and reads its
 * two configuration files; restore then builds the archive's folder tree, joins files that belong
 * together into groups, maps archive folders to target folders, and hands itself to the reader's
 * extractAll. For an entry the reader calls beginEntry, writeData and endEntry, which share the
 * open output and the current paths. A group gets one decision, made when its first file comes up,
 * and its other files follow it. restore needs an open that returned BackupValid; otherwise it
 * only marks the restore incomplete.
 */
#include "instlogic/backup/FullBackupRestore.h"

#include <functional>
#include <optional>
#include <string>

#include "core/values/Platforms.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/sevenzip/SevenZipFormat.h"
#include "instlogic/sevenzip/SevenZipWriter.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kSettingsEntryName = u"settings.xml";
// Longer digit runs stay part of the stem when a group is renamed.
constexpr int kMaxRenameDigits = 18;

// Splits at the first "/": false when there is none.
bool splitAtFirstSlash(const CowString& path, CowString& first, CowString& rest) {
  const int slash = path.find(u'/');
  if (slash < 0) return false;
  first = path.left(slash);
  rest = path.midFrom(slash + 1);
  return true;
}

// The -1 for "no slash" suits callers that go on with midFrom(slash + 1): they then get the whole
// path as the name.
int lastSlash(const CowString& path) {
  for (int i = path.length() - 1; i >= 0; --i) {
    if (path[i] == u'/') return i;
  }
  return -1;
}

using platform::FolderEntry;
using platform::listFolder;

// The file at path has the archive file's size and CRC-32. A file that
// cannot be read is not the same.
bool sameAsArchived(const std::shared_ptr<platform::PlatformAccess>& platform,
                    const CowString& path, const BackupFileNode& file) {
  std::uint64_t size = 0;
  // The size is compared first, so a file of another size is never read through for its CRC-32.
  if (!platform->getFileSize(path, size) || size != file.size) return false;
  const std::optional<std::uint32_t> crc = readFileCrc32(platform, path);
  return crc && *crc == file.crc32;
}

// Every file below the archive folder exists below the target folder with
// the same size and CRC-32, at every depth.
bool sameTreeBelow(const std::shared_ptr<platform::PlatformAccess>& platform,
                   const BackupFolderNode& folder, const CowString& target) {
  // Only the archive's files are looked up. Files the target folder holds beyond them do not count
  // as a difference.
  for (const auto& file : folder.files) {
    if (!sameAsArchived(platform, platform::joinPath(target, file->name), *file)) return false;
  }
  for (const auto& sub : folder.folders) {
    if (!sameTreeBelow(platform, *sub, platform::joinPath(target, sub->name))) return false;
  }
  return true;
}

// Ties every file below a group's folder to the group, at every depth, so that resolveTarget finds
// the one decision for all of them.
void mapFilesBelow(const BackupFolderNode& folder, const std::shared_ptr<RestoreGroup>& group,
                   std::map<CowString, std::shared_ptr<RestoreGroup>>& byEntryPath) {
  for (const auto& file : folder.files) byEntryPath[file->path] = group;
  for (const auto& sub : folder.folders) mapFilesBelow(*sub, group, byEntryPath);
}

CowString decimalText(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  const std::u16string text(digits.begin(), digits.end());
  return CowString(text.c_str());
}

std::int32_t decisionOf(std::int32_t answer) {
  switch (answer) {
    case FileExistsOverwrite:
      return RestoreGroup::Restore;
    case FileExistsRename:
      return RestoreGroup::Rename;
    // Any other answer keeps the file on the device.
    default:
      return RestoreGroup::Skip;
  }
}

}  // namespace

FullBackupRestore::FullBackupRestore(InstallerController& controller) : controller_(&controller) {}

// Removes a temporary file still left over. This goes through the controller, which must therefore
// still exist.
FullBackupRestore::~FullBackupRestore() { discardOutput(); }

std::int32_t FullBackupRestore::open(const CowString& archivePath) {
  reader_ = std::make_unique<SevenZipReader>();
  // The path is set again only when every check has passed. restore tests it, so a refused archive
  // is not restored even though the reader exists.
  archivePath_ = CowString();
  definitions_.clear();
  info_ = BackupInfo();
  if (!reader_->open(controller_->getHalIn(), archivePath)) return BackupNotAnArchive;
  std::vector<std::shared_ptr<SevenZipEntryInfo>> entries;
  reader_->listEntries(entries);
  const std::int32_t read = readConfiguration(entries);
  if (read != BackupValid) return read;
  const core::VersionNumber projectVersion =
      controller_->getInstallData().settings().programVersion();
  // Tested before the format version, so a backup that fails both checks is reported as made by a
  // newer program.
  if (core::VersionNumber::compare(info_.programVersion, projectVersion) > 0) {
    return BackupForNewerProgram;
  }
  if (info_.backupVersion != kBackupVersion) return BackupVersionMismatch;
  archivePath_ = archivePath;
  return BackupValid;
}

std::int32_t FullBackupRestore::readConfiguration(
    const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) {
  // Both files must be there before either is read.
  for (const char16_t* name : {kSettingsEntryName, kBackupInfoFileName}) {
    const SevenZipEntryInfo* found = nullptr;
    for (const auto& entry : entries) {
      if (entry->isFolder == 0 && entry->name == name) found = entry.get();
    }
    if (found == nullptr) return BackupFilesMissing;
    // The listed size is tested before extractToBuffer brings the file into memory.
    if (found->size > kMaxConfigurationSize) return BackupFilesInvalid;
  }
  std::vector<std::uint8_t> bytes;
  if (!reader_->extractToBuffer(kSettingsEntryName, bytes)) return BackupFilesMissing;
  if (!readBackupDefinitions(bytes, definitions_)) return BackupFilesInvalid;
  if (!reader_->extractToBuffer(kBackupInfoFileName, bytes)) return BackupFilesMissing;
  if (!readBackupInfo(bytes, info_)) return BackupFilesInvalid;
  return BackupValid;
}

bool FullBackupRestore::restore(InstallationObserver* observer) {
  logRestoreStart(archivePath_);
  cancelled_.store(false);
  observer_ = observer;
  // A remembered answer, the groups and the folder lists hold for one restore only.
  rememberedAnswer_ = RestoreGroup::Undecided;
  createdFolders_.clear();
  groupsByBasePath_.clear();
  groupsByEntryPath_.clear();
  targetFolders_.clear();
  if (!reader_ || archivePath_.isEmpty()) {
    controller_->setRestoreIncomplete();
    return false;
  }

  std::vector<std::shared_ptr<SevenZipEntryInfo>> entries;
  reader_->listEntries(entries);
  // The order matters: the groups are found in the tree, and the extraction looks up both the
  // groups and the target folders from its first entry on.
  buildTree(entries);
  buildGroups();
  mapTargetFolders();
  if (observer_ != nullptr) observer_->backupStarted(false, 100);

  bool completed = reader_->extractAll(*this);
  discardOutput();  // an entry the extraction broke off
  // Entries of size 0 are restored in a pass of their own, and only when the extraction ran to its
  // end.
  if (completed) completed = restoreEmptyFiles(entries);
  // Whatever stopped the extraction (a damaged archive, a cancel) left files
  // out.
  if (!completed) controller_->setRestoreIncomplete();
  controller_->setRestoreDone();
  return completed;
}

void FullBackupRestore::buildTree(const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) {
  archiveTree_ = std::make_shared<BackupFolderNode>();
  std::map<CowString, std::shared_ptr<BackupFolderNode>> folders;  // by path
  // The folder of a path, made with every missing parent; segments compare
  // exactly.
  std::function<BackupFolderNode*(const CowString&)> ensureFolder =
      [&](const CowString& path) -> BackupFolderNode* {
    if (path.isEmpty()) return archiveTree_.get();
    if (const auto existing = folders.find(path); existing != folders.end()) {
      return existing->second.get();
    }
    const int slash = lastSlash(path);
    // Recursion up to the empty path, the root. For "Data/sub/a.txt" without folder entries,
    // "Data/sub" is asked for, which first makes "Data" below the root.
    BackupFolderNode* parent = ensureFolder(slash < 0 ? CowString() : path.left(slash));
    auto folder = std::make_shared<BackupFolderNode>();
    folder->name = path.midFrom(slash + 1);
    folder->path = path;
    parent->folders.push_back(folder);
    folders[path] = folder;
    return folder.get();
  };
  for (const auto& entry : entries) {
    const int slash = lastSlash(entry->name);
    // A folder that already exists is found in the map, so a folder entry coming after its files
    // adds no second node.
    if (entry->isFolder != 0) {
      ensureFolder(entry->name);
      continue;
    }
    if (slash < 0) continue;  // "settings.xml" and "info.xml" stay out
    auto file = std::make_shared<BackupFileNode>();
    file->name = entry->name.midFrom(slash + 1);
    file->path = entry->name;
    file->size = entry->size;
    file->crc32 = entry->crc32;
    ensureFolder(entry->name.left(slash))->files.push_back(file);
  }
}

void FullBackupRestore::buildGroups() {
  for (const BackupDefinition& definition : definitions_) {
    for (std::size_t j = 0; j < definition.items.size(); ++j) {
      const BackupItem& item = *definition.items[j];
      // Only these items get groups. Files of other items are written over what the target holds,
      // without a comparison or a question.
      if (item.includeFolderSameName == 0) continue;
      const CowString folderName = archiveFolderName(definition, j);
      for (const auto& folder : archiveTree_->folders) {
        if (folder->name != folderName) continue;
        // "Overwrite" in any case decides the item's groups in advance, so they are never compared
        // with the device.
        scanGroups(*folder, zelutils::compareNoCase(item.actionIfPresent, u"Overwrite") == 0);
        break;
      }
    }
  }
}

void FullBackupRestore::scanGroups(const BackupFolderNode& folder, bool overwrite) {
  // Files come before subfolders, because a subfolder joins a group only if the group of its base
  // path exists already. "Data/Report1.dat" and "Data/Report1.idx" share the base path
  // "Data/Report1", and the folder "Data/Report1" then belongs to them.
  for (const auto& file : folder.files) {
    const CowString basePath = zelutils::withoutExtension(file->path);
    std::shared_ptr<RestoreGroup>& group = groupsByBasePath_[basePath];
    // A group is made only together with its first file, so its file list is never empty; decide
    // relies on this when it names front() in the question.
    if (!group) {
      group = std::make_shared<RestoreGroup>();
      group->basePath = basePath;
      group->decision = overwrite ? RestoreGroup::Restore : RestoreGroup::Undecided;
    }
    group->files.push_back(file);
    groupsByEntryPath_[file->path] = group;
  }
  for (const auto& sub : folder.folders) {
    const auto found = groupsByBasePath_.find(sub->path);
    if (found == groupsByBasePath_.end()) {
      scanGroups(*sub, overwrite);
      continue;
    }
    // The folder belongs to the group whole and is not scanned further, so files inside it form no
    // groups of their own.
    found->second->folder = sub;
    mapFilesBelow(*sub, found->second, groupsByEntryPath_);
  }
}

void FullBackupRestore::mapTargetFolders() {
  std::int32_t kind = 0;
  // A device kind that cannot be read maps nothing: every entry is skipped.
  if (controller_->getHalOut()->getDeviceType(kind, false) != platform::DeviceConnected) return;
  for (const BackupDefinition& definition : definitions_) {
    for (std::size_t j = 0; j < definition.items.size(); ++j) {
      // The origin is left out: files go back to the folder named for the device kind, even if
      // they were collected from an origin.
      const CowString folder = itemFolderText(*definition.items[j], kind, false);
      if (folder.isEmpty()) continue;
      CowString expanded;
      controller_->expandVariablesOnSide(expanded, false, folder);
      // An item without a folder text or with an empty expansion gets no mapping, and
      // resolveTarget skips its entries.
      if (!expanded.isEmpty()) targetFolders_[archiveFolderName(definition, j)] = expanded;
    }
  }
}

// Only the first segment of the path counts. The pointer leads into targetFolders_ and holds until
// the next restore clears the map.
const CowString* FullBackupRestore::targetFolderOf(const CowString& archivePath) const {
  CowString folder;
  CowString rest;
  if (!splitAtFirstSlash(archivePath, folder, rest)) return nullptr;
  const auto found = targetFolders_.find(folder);
  return found == targetFolders_.end() ? nullptr : &found->second;
}

std::int32_t FullBackupRestore::resolveTarget(const CowString& entryPath, CowString& target) {
  if (cancelled_.load()) return kStopExtraction;
  CowString folder;
  CowString rest;
  // Files at the archive's root, such as "settings.xml", have no "/" and end here.
  if (!splitAtFirstSlash(entryPath, folder, rest) || rest.isEmpty()) return kSkipEntry;
  const CowString* targetFolder = targetFolderOf(entryPath);
  if (targetFolder == nullptr) return kSkipEntry;
  const auto grouped = groupsByEntryPath_.find(entryPath);
  if (grouped != groupsByEntryPath_.end()) {
    RestoreGroup& group = *grouped->second;
    // Deciding at the group's first file means the device is compared before any file of the group
    // is written; a later comparison would meet the restore's own files.
    if (group.decision == RestoreGroup::Undecided) decide(group);
    if (group.decision == RestoreGroup::Skip) return kSkipEntry;
    if (group.decision == RestoreGroup::Rename) {
      // What follows the base path is kept. With "Data/Report1" renamed to "Data/Report3",
      // "Data/Report1.dat" becomes "Data/Report3.dat" and "Data/Report1/img/a.png" becomes
      // "Data/Report3/img/a.png". The first segment stays the same, so targetFolder still applies.
      const CowString renamed =
          group.alternativeBasePath + entryPath.midFrom(group.basePath.length());
      if (!splitAtFirstSlash(renamed, folder, rest)) rest = CowString();
    }
  }
  // The reader refuses unsafe names already; a target must never leave its
  // folder whatever the archive says.
  if (!sevenzip::isSafeEntryName(rest)) {
    failEntry();
    return kSkipEntry;
  }
  target = platform::joinPath(*targetFolder, rest);
  return kReceiveEntry;
}

void FullBackupRestore::decide(RestoreGroup& group) {
  switch (compare(group, group.basePath)) {
    case Comparison::Absent:
      group.decision = RestoreGroup::Restore;
      return;
    case Comparison::Identical:
      group.decision = RestoreGroup::Skip;
      return;
    case Comparison::Different:
      break;
  }
  // An answer given for all groups saves the question, but a remembered Rename still searches a
  // free name for each group below.
  if (rememberedAnswer_ != RestoreGroup::Undecided) {
    group.decision = rememberedAnswer_;
  } else {
    // Nobody to ask keeps what the device holds.
    group.decision = RestoreGroup::Skip;
    if (const std::shared_ptr<UserQuestions> questions = controller_->getMessageSink()) {
      bool applyToAll = false;
      group.decision = decisionOf(questions->fileExists(group.files.front()->name, applyToAll));
      if (applyToAll) rememberedAnswer_ = group.decision;
    }
  }
  if (group.decision != RestoreGroup::Rename) return;

  // stem + (n + 1), stem + (n + 2), ... until a name is free or already
  // holds the same files.
  int digits = 0;
  const int length = group.basePath.length();
  while (digits < length && group.basePath[length - 1 - digits] >= u'0' &&
         group.basePath[length - 1 - digits] <= u'9') {
    ++digits;
  }
  // 18 digits fit into 64 bits with room to count on. A longer run is treated as no number at all.
  if (digits > kMaxRenameDigits) digits = 0;
  // A name without a number counts as number 1, so "Report" is tried as "Report2" first. "Report7"
  // is split into "Report" and 7 and tried as "Report8"; leading zeros are lost, so "Report007"
  // also gives "Report8".
  std::uint64_t number = digits == 0 ? 1 : 0;
  for (int i = length - digits; i < length; ++i) {
    number = number * 10 + static_cast<std::uint64_t>(group.basePath[i] - u'0');
  }
  const CowString stem = group.basePath.left(length - digits);
  for (;;) {
    ++number;
    const CowString candidate = stem + decimalText(number);
    const Comparison comparison = compare(group, candidate);
    if (comparison == Comparison::Absent) {
      group.alternativeBasePath = candidate;
      return;
    }
    // The same files are already there under this name, so restoring the same backup again with
    // Rename does not pile up copies.
    if (comparison == Comparison::Identical) {
      group.decision = RestoreGroup::Skip;
      return;
    }
  }
}

FullBackupRestore::Comparison FullBackupRestore::compare(const RestoreGroup& group,
                                                         const CowString& basePath) {
  const CowString* targetFolder = targetFolderOf(basePath);
  if (targetFolder == nullptr) return Comparison::Absent;
  const int first = basePath.find(u'/');
  const int last = lastSlash(basePath);
  // The folders between the item's folder and the name: for "Data/sub/Report1", first is 4 and
  // last is 8, which gives "sub".
  const CowString middle = basePath.mid(first + 1, last - first - 1);
  const CowString groupFolder =
      middle.isEmpty() ? *targetFolder : platform::joinPath(*targetFolder, middle);
  const CowString name = basePath.midFrom(last + 1);

  const std::shared_ptr<platform::PlatformAccess> platform = controller_->getHalOut();
  const std::vector<FolderEntry> entries = listFolder(*platform, groupFolder);
  // An empty list leaves nothing that could be in the way.
  if (entries.empty()) return Comparison::Absent;
  bool folderPresent = false;
  std::size_t equalFiles = 0;
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder) {
      // Names on the device are compared without case, while the archive's own tree keeps names
      // that differ in case apart.
      if (zelutils::compareNoCase(entry.name, name) == 0) folderPresent = true;
      continue;
    }
    if (zelutils::compareNoCase(zelutils::fileTitle(entry.name), name) != 0) continue;
    const CowString extension = zelutils::extensionOf(entry.name);
    // A device file whose extension no file of the group has is passed over: "Report1.bak" is no
    // conflict for a group of "Report1.dat" and "Report1.idx".
    for (const auto& file : group.files) {
      if (zelutils::compareNoCase(zelutils::extensionOf(file->name), extension) != 0) continue;
      if (!sameAsArchived(platform, platform::joinPath(groupFolder, entry.name), *file)) {
        return Comparison::Different;
      }
      ++equalFiles;
      break;
    }
  }
  if (!folderPresent && equalFiles == 0) return Comparison::Absent;
  // Part of a group is not the same as the group: with two files in the archive and only one equal
  // file on the device, 1 != 2 gives Different.
  if (folderPresent != (group.folder != nullptr) || equalFiles != group.files.size()) {
    return Comparison::Different;
  }
  // The folder is compared last, as this may read every file in it.
  if (group.folder &&
      !sameTreeBelow(platform, *group.folder, platform::joinPath(groupFolder, name))) {
    return Comparison::Different;
  }
  return Comparison::Identical;
}

std::int32_t FullBackupRestore::beginEntry(const CowString& name, std::uint64_t) {
  // Set before resolveTarget, since failEntry logs this path.
  currentEntryPath_ = name;
  CowString target;
  const std::int32_t answer = resolveTarget(name, target);
  if (answer != kReceiveEntry) return answer;
  logRestoreFileStart(name);

  const std::shared_ptr<platform::PlatformAccess> platform = controller_->getHalOut();
  const CowString folder = zelutils::directoryOf(target);
  // Each folder is created once per restore. A failure shows when the file below cannot be opened.
  if (!folder.isEmpty() && createdFolders_.insert(folder).second) {
    platform::createDirectories(*platform, folder);
  }
  // The temporary file lies beside its target, so an existing target stays as it was until the new
  // content is complete.
  const CowString temporary = target + kTemporarySuffix;
  if (!output_.openForWrite(platform, temporary)) {
    failEntry();
    return kSkipEntry;
  }
  // Set only once the file is open, so discardOutput never deletes a temporary file this restore
  // did not open.
  currentTarget_ = target;
  currentTemporary_ = temporary;
  return kReceiveEntry;
}

std::int32_t FullBackupRestore::writeData(std::uint32_t count, const std::uint8_t* bytes) {
  if (!output_.isOpen()) return 1;
  // Tested for each block, so a cancel does not wait for the end of a large file.
  if (cancelled_.load()) {
    discardOutput();
    return 1;
  }
  // A short write is a failure too, for instance when the disk is full.
  if (output_.write(bytes, static_cast<std::int32_t>(count)) != static_cast<std::int32_t>(count)) {
    failEntry();
    discardOutput();
    return 1;
  }
  return 0;
}

std::int32_t FullBackupRestore::endEntry(std::uint64_t modificationTime, bool crcMatched) {
  if (!output_.isOpen()) return 1;
  const std::shared_ptr<platform::PlatformAccess> platform = controller_->getHalOut();
  // The file is closed before its times are set and it is moved, and a failed close counts like a
  // wrong CRC-32.
  if (!output_.close() || !crcMatched) {
    failEntry();
    discardOutput();
    return 1;
  }
  // Without a recorded time the file keeps the one it got when written. Otherwise the fraction of
  // a second is cut off, and the times are set before the file takes its target's place.
  if (modificationTime != 0) {
    const std::uint64_t seconds =
        modificationTime - modificationTime % platform::kFileTimeUnitsPerSecond;
    platform->setFileTimes(currentTemporary_, std::nullopt, seconds, seconds);
  }
  if (platform::replaceFile(*platform, currentTemporary_, currentTarget_)) {
    logFileRestored(currentEntryPath_, true);
    // The name now belongs to no file of ours, and discardOutput must not try to delete it.
    currentTemporary_ = CowString();
  } else {
    // A target in use: the file is left out, the restore goes on.
    failEntry();
    discardOutput();
  }
  // A cancel at this point keeps the finished file and stops before the next one.
  return cancelled_.load() ? 1 : 0;
}

// beginEntry creates folders when a file needs them, so an archive folder without any files is not
// restored.
void FullBackupRestore::folderEntry(const CowString&, const SevenZipEntryInfo&) {}

void FullBackupRestore::reportProgress(std::uint32_t percent) {
  if (observer_ != nullptr) observer_->backupProgress(CowString(), percent, 0);
}

bool FullBackupRestore::restoreEmptyFiles(
    const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) {
  for (const auto& entry : entries) {
    if (entry->isFolder != 0 || entry->size != 0) continue;
    // The same two calls as in the extraction, without writeData as there are no bytes. Groups,
    // renaming and the temporary file thus work alike for empty files.
    const std::int32_t answer = beginEntry(entry->name, 0);
    if (answer == kStopExtraction) return false;
    // A stream of size 0 must carry the CRC-32 of no bytes.
    const bool crcMatched = entry->isEmptyStream != 0 || entry->crc32 == 0;
    if (answer == kReceiveEntry && endEntry(entry->modificationTime, crcMatched) != 0) {
      return false;
    }
  }
  return true;
}

void FullBackupRestore::discardOutput() {
  // Closed first, because Windows does not normally delete an open file. Clearing the name
  // afterwards lets this be called again at any time without effect.
  output_.close();
  if (!currentTemporary_.isEmpty()) {
    controller_->getHalOut()->deleteFile(currentTemporary_);
    currentTemporary_ = CowString();
  }
}

// Only logs the entry and marks the restore incomplete; whether the extraction goes on is up to
// the value the caller returns.
void FullBackupRestore::failEntry() {
  logFileRestored(currentEntryPath_, false);
  controller_->setRestoreIncomplete();
}

}  // namespace instlogic
