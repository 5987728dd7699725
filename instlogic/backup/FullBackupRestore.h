// Puts a full backup (BackupCreator.h) back on the device. The archive carries
// its own definition file ("settings.xml"), so for every archive folder
// ("Data", "Data-1", ...) the restore knows the item it came from; the item's
// folder is resolved again on the target side, so a backup made on one device
// kind can be put back on another.
//
// open validates an archive (the welcome page makes a short-lived restorer for
// that alone); restore, after a successful open, extracts every entry below
// its mapped folder. Files of an item with the same-name flag form groups (a
// file, its siblings of the same title and the folder of that title): a group
// that differs from what the device holds is overwritten, skipped or restored
// under a new name ("report" -> "report2") as the item's action or the user
// decides; every other file is overwritten without asking.
//
// A restore never leaves a half-written file: each entry is written to
// "<target>.~tmp" and takes the target's place only once its CRC-32 matched.
// Entry names are checked again before they are joined to a mapped folder,
// so nothing is written outside it. Files that could not be put back mark the
// restore incomplete in the controller.
//
// Threads: restore runs on the installation worker; cancel may come from any
// thread and only sets a flag, tested at each entry and each piece of data.
// No lock is held while the user is asked or the observer is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "instlogic/backup/BackupDefinition.h"
#include "instlogic/backup/BackupInfo.h"
#include "instlogic/sevenzip/SevenZipReader.h"
#include "platform/PlatformFileHandle.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;
class InstallationObserver;

// Results of FullBackupRestore::open; the welcome page has a text for each.
enum BackupOpenResult : std::int32_t {
  BackupValid = 0,
  BackupNotAnArchive = 1,     // not one of the archives the reader takes
  BackupFilesMissing = 2,     // "settings.xml" or "info.xml" missing
  BackupFilesInvalid = 3,     // one of them does not parse (or is too large)
  BackupVersionMismatch = 4,  // "BackupVersion" is not 1
  BackupForNewerProgram = 5,  // made by a newer ProgramVersion than the project's
};

// A file entry of the archive tree.
struct BackupFileNode {
  zelutils::CowString name;  // the last segment
  zelutils::CowString path;  // the entry's path in the archive
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// A folder of the archive tree; files and sub-folders each in archive order.
struct BackupFolderNode {
  zelutils::CowString name;
  zelutils::CowString path;  // empty for the root
  std::vector<std::shared_ptr<BackupFileNode>> files;
  std::vector<std::shared_ptr<BackupFolderNode>> folders;
};

// Files of a same-name item that are put back, skipped or renamed together.
struct RestoreGroup {
  // What a group decides.
  enum Decision : std::int32_t { Undecided = 0, Restore = 1, Skip = 2, Rename = 3 };

  zelutils::CowString basePath;  // archive path without extension ("Data/sub/report")
  std::vector<std::shared_ptr<BackupFileNode>> files;
  std::shared_ptr<BackupFolderNode> folder;  // the same-name folder, if any
  std::int32_t decision = Undecided;
  zelutils::CowString alternativeBasePath;  // set by Rename
};

class FullBackupRestore final : public SevenZipVisitor {
 public:
  // "settings.xml" and "info.xml" larger than this are refused unread.
  static constexpr std::uint64_t kMaxConfigurationSize = std::uint64_t{16} << 20;
  // Appended to a target's path for the file being written.
  static constexpr const char16_t* kTemporarySuffix = u".~tmp";

  // The controller must outlive the restorer.
  explicit FullBackupRestore(InstallerController& controller);
  ~FullBackupRestore() override;
  FullBackupRestore(const FullBackupRestore&) = delete;
  FullBackupRestore& operator=(const FullBackupRestore&) = delete;

  // Opens the archive through the installer side and reads its definitions
  // and info: a BackupOpenResult. May be called again; each call replaces
  // the reader.
  std::int32_t open(const zelutils::CowString& archivePath);

  // Restores the opened archive through the target side; true when the whole
  // archive was extracted. The observer may be null. Leaves the controller's
  // restore result at done unless a file could not be put back.
  bool restore(InstallationObserver* observer);

  // Any thread: the restore stops at its next entry or piece of data.
  void cancel() { cancelled_.store(true); }

  // The definitions and info of the opened archive.
  const std::vector<BackupDefinition>& definitions() const { return definitions_; }
  const BackupInfo& info() const { return info_; }

  // SevenZipVisitor
  std::int32_t beginEntry(const zelutils::CowString& name, std::uint64_t size) override;
  std::int32_t writeData(std::uint32_t count, const std::uint8_t* bytes) override;
  std::int32_t endEntry(std::uint64_t modificationTime, bool crcMatched) override;
  void folderEntry(const zelutils::CowString& name, const SevenZipEntryInfo& entry) override;
  void reportProgress(std::uint32_t percent) override;

 private:
  using GroupMap = std::map<zelutils::CowString, std::shared_ptr<RestoreGroup>>;
  enum class Comparison { Absent, Identical, Different };

  std::int32_t readConfiguration(const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries);
  void buildTree(const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries);
  void buildGroups();
  void scanGroups(const BackupFolderNode& folder, bool overwrite);
  void mapTargetFolders();
  bool restoreEmptyFiles(const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries);

  // A SevenZipEntryAnswer; the target path in target.
  std::int32_t resolveTarget(const zelutils::CowString& entryPath, zelutils::CowString& target);
  void decide(RestoreGroup& group);
  Comparison compare(const RestoreGroup& group, const zelutils::CowString& basePath);
  const zelutils::CowString* targetFolderOf(const zelutils::CowString& archivePath) const;

  // Closes and deletes the temporary file of the current entry, if any.
  void discardOutput();
  // Logs "Failed to restore " with the current entry and marks the restore
  // incomplete.
  void failEntry();

  InstallerController* controller_;
  zelutils::CowString archivePath_;
  std::unique_ptr<SevenZipReader> reader_;
  std::vector<BackupDefinition> definitions_;
  BackupInfo info_;
  std::shared_ptr<BackupFolderNode> archiveTree_;
  GroupMap groupsByBasePath_;
  GroupMap groupsByEntryPath_;
  std::map<zelutils::CowString, zelutils::CowString> targetFolders_;
  std::set<zelutils::CowString> createdFolders_;
  InstallationObserver* observer_ = nullptr;
  std::atomic<bool> cancelled_{false};
  platform::PlatformFileHandle output_;
  zelutils::CowString currentEntryPath_;
  zelutils::CowString currentTarget_;
  zelutils::CowString currentTemporary_;
  std::int32_t rememberedAnswer_ = RestoreGroup::Undecided;
};

}  // namespace instlogic
