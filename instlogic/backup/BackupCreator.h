// The full backup: saves the user's data of an installed product into one 7z
// archive, as the caller's backup definition file describes it (the two
// arguments of create_backup: the definition file and the archive path).
//
// createBackup reads and checks the definition file, writes "info.xml" into
// the controller's temporary folder, collects the files of every item on the
// installer side (leaving out every file the installed log records and the
// target folder's "_install.xml"), and writes the archive on the target side:
// "settings.xml" (the definition file) and "info.xml" at its root, then one
// folder per definition and item ("Data", "Data-1", ...) with the item's
// files below it.
//
// The archive is written to "<archive>.~tmp" first and takes the archive's
// place only when complete: a failed or cancelled backup leaves an earlier
// archive as it was and no temporary file.
//
// Files that are still empty when found (a program may be writing them) are
// looked at again every 500 ms, at most 20 times over the creator's whole
// life; they are saved whatever their size then.
//
// Threads: createBackup runs on the installation worker; cancel may come
// from any thread and only sets a flag that the backup tests between its
// steps and after each file. No lock is held while the observer is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "instlogic/backup/BackupDefinition.h"
#include "instlogic/backup/BackupInfo.h"
#include "instlogic/sevenzip/SevenZipWriter.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

class InstallerController;
class InstallationObserver;

// Results of BackupCreator::createBackup.
enum BackupResult : std::uint32_t {
  BackupDone = 0,
  BackupDefinitionRefused = 1,  // the definition file was not read or not accepted
  BackupInfoNotWritten = 2,
  BackupCollectFailed = 3,
  BackupArchiveNotWritten = 4,
  BackupCancelled = 5,
};

class BackupCreator final : public SevenZipProgress {
 public:
  // Waits for files found empty.
  static constexpr std::uint32_t kMaxZeroSizeWaits = 20;
  static constexpr std::uint32_t kZeroSizeWaitMilliseconds = 500;
  // Appended to the archive's path for the archive being written.
  static constexpr const char16_t* kTemporarySuffix = u".~tmp";

  // The controller must outlive the creator.
  explicit BackupCreator(InstallerController& controller);
  // Deletes the temporary "info.xml" through the installer side.
  ~BackupCreator() override;
  BackupCreator(const BackupCreator&) = delete;
  BackupCreator& operator=(const BackupCreator&) = delete;

  // The archive writer's progress: the observer's backupProgress with an
  // empty text, the percent and 0.
  void percent(std::uint64_t percent) override;

  // Makes the backup; a BackupResult. The observer may be null.
  std::uint32_t createBackup(InstallationObserver* observer);

  // Any thread: the backup stops at its next check with BackupCancelled.
  void cancel() { cancelled_.store(true); }

 private:
  struct NoCaseLess {
    bool operator()(const zelutils::CowString& a, const zelutils::CowString& b) const {
      return zelutils::compareNoCase(a, b) < 0;
    }
  };
  using PathKeys = std::set<zelutils::CowString, NoCaseLess>;
  using Patterns = std::vector<zelutils::CowString>;

  bool writeInfoFile();
  bool collect();
  void collectInstalledFiles();
  void walkFolder(const zelutils::CowString& folder, bool includeSubfolders, bool sameNameFolders,
                  const Patterns& include, const Patterns& exclude, core::FolderNode& parent);
  void waitWhileEmpty(const zelutils::CowString& path);
  bool writeArchive();
  bool writeArchiveContent(SevenZipWriter& writer);
  bool addFolderContent(SevenZipWriter& writer, const core::FolderNode& folder,
                        const zelutils::CowString& archiveFolder);

  InstallerController* controller_;
  InstallationObserver* observer_ = nullptr;
  std::atomic<bool> cancelled_{false};
  zelutils::CowString infoFilePath_;
  std::uint32_t waits_ = 0;

  // The state of one createBackup.
  std::vector<BackupDefinition> definitions_;
  PathKeys skipped_;  // "/"-separated paths never to back up, and those taken
};

}  // namespace instlogic
