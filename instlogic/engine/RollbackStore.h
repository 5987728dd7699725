// The rollback plan of an update, change or add/remove run, and the files
// saved for it. The installation process makes the plan at construction:
// for each installed feature the run removes, how it could be brought back
// (its best package source, or its installed files saved by moving them into
// the packages' rollback folder while they are removed). After a failure the
// user agreed to roll back, the process's rollbackInstallation asks the store
// to split the plan (planRestore) and to move everything saved back
// (restoreSaved). What is still saved when the store goes is deleted, and
// the two rollback folders are removed once empty, so that a run leaves the
// installer data as it found it.
//
// Saved files lie in the packages' rollback folder as "<n>-<name>", n being
// the number of nodes saved before it; the installer copies lie in the
// installer data's rollback folder under their own names.
//
// Used by the installation worker only (the plan: the constructing thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "instlogic/engine/FileRemover.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class ContentNode;
class Feature;
class FolderNode;
class FileNode;
}  // namespace core

namespace instlogic {

class ContentHooks;
class InstallerController;

// How one removed feature is brought back.
struct RollbackEntry {
  // The priority of the feature's package source, or kRollbackSavedFiles.
  std::int32_t kind = 0;
  zelutils::CowString location;
  std::uint64_t size = 0;
  // The package file kept for the reinstall (a package-file source).
  zelutils::CowString backupPath;
  // The offered version of the feature is installed again unchanged.
  bool unchanged = false;
};

// The entry kind whose feature's installed files are saved.
inline constexpr std::int32_t kRollbackSavedFiles = 1;

class RollbackStore {
 public:
  using FeatureList = std::vector<std::shared_ptr<core::Feature>>;

  explicit RollbackStore(InstallerController& controller);
  // Deletes what is still saved and removes the emptied rollback folders.
  ~RollbackStore();
  RollbackStore(const RollbackStore&) = delete;
  RollbackStore& operator=(const RollbackStore&) = delete;

  // Plans the rollback of the run's wizard mode (update, change, add/remove,
  // uninstall and the repair of a broken installation, whose installed files
  // are always saved); both sizes are 0 when the rollback is not possible.
  void plan(const FeatureList& toInstall, const FeatureList& toRemove,
            std::uint64_t& keptPackageBytes, std::uint64_t& savedBytes);

  // At the start of a run: deletes the saved files and installer copies an
  // earlier run left in both rollback folders (it ended before its store
  // could) and removes the folders once empty.
  void clearEarlierRuns();

  // Writes each file down in the record at that path before it is moved
  // aside (the uninstall's marker, ProductRecords.h): one line in UTF-8,
  // its saved path, a tab and its own path, so that the next run can put
  // it back when a power loss ends this one (putBackRecordedFiles). A line
  // that cannot be written is named in an error line and the run goes on.
  void recordSavesIn(const zelutils::CowString& recordPath);
  // At the start of a run, before anything reads the product's files: the
  // files such a record names that are not in their places are moved back
  // from their saved copies, their folders made again; the record is
  // emptied once nothing is left to put back. A last line without its end
  // was cut before its file was moved and is left out.
  static void putBackRecordedFiles(platform::PlatformAccess& side,
                                   const zelutils::CowString& recordPath);

  bool isEnabled() const { return enabled_; }
  void disable() { enabled_ = false; }
  bool isRollbackRunning() const { return rollbackRunning_; }
  // The rollback begins: from now on every removal deletes.
  void startRollback() { rollbackRunning_ = true; }
  // A file that could not be saved was replaced by the run: a rollback
  // cannot bring everything back.
  bool lostFiles() const { return lostFiles_; }
  // The plan's entry of an installed feature; null when it has none.
  const RollbackEntry* entryFor(const std::shared_ptr<core::Feature>& feature) const;

  // The remover for one removed feature: a saver for a feature whose files
  // are saved, else a deleter (always a deleter once the rollback runs).
  std::unique_ptr<FileRemover> removerFor(const std::shared_ptr<core::Feature>& feature);
  // Saves one target file outside any feature tree (a stale file a content
  // writer replaces); false when it stays where it is.
  bool saveFile(const zelutils::CowString& path);

  // Copies "setup.exe" and "setup.kires" of the installer data folder into
  // its rollback folder before newer copies are written.
  void saveInstallerFiles();
  // Puts the saved installer copies back (a run that stops when its new
  // copies cannot be written); false when one could not come back.
  bool restoreInstallerFiles();

  // Sets rollbackRunning and splits the plan: features whose files were
  // saved into the restore set, the others into the reinstall set.
  void planRestore(FeatureList& reinstall, FeatureList& restore, std::uint64_t& reinstallBytes,
                   std::uint64_t& restoreBytes);
  // Moves the installer copies and the saved nodes back, telling the hooks
  // of each; false when something could not come back.
  bool restoreSaved(ContentHooks& hooks);

  // The run has kept what it removed: the record of saves is emptied, the
  // saved files are deleted (one that stays is named in an error line) and
  // the packages' rollback folder is removed once empty.
  void discardSaved();

  // The packages' rollback folder of the saved files.
  const zelutils::CowString& getRollbackFolder() const { return rollbackFolder_; }

 private:
  class Saver;

  // The saved file name of the next node in the rollback folder.
  zelutils::CowString nextSavedPath(const zelutils::CowString& path) const;
  zelutils::CowString savedPathOf(std::size_t index, const zelutils::CowString& path) const;
  bool saveNode(const std::shared_ptr<core::FileNode>& node);
  void appendFolder(const std::shared_ptr<core::FolderNode>& node);
  // Creates the packages' rollback folder, clearing saved files of an
  // earlier run; false when it cannot be made.
  bool makeRollbackFolder();
  void clearStaleSavedFiles(const zelutils::CowString& folder);
  bool allFilesExist(const core::FolderNode& folder);
  // Writes the save of the file down in the record of saves, when there is
  // one.
  void recordSave(const zelutils::CowString& saved, const zelutils::CowString& path);
  // The saves need no putting back any more: the record's handle closes
  // (and, when `empty`, the record is emptied).
  void endSaveRecord(bool empty);
  // Puts the saved copy in the current file's place; without the saved copy,
  // or when it cannot move, the current file stays.
  bool replaceWithSaved(const zelutils::CowString& saved, const zelutils::CowString& current);

  InstallerController* controller_;
  std::shared_ptr<platform::PlatformAccess> halIn_;
  std::shared_ptr<platform::PlatformAccess> halOut_;
  bool enabled_ = false;
  std::map<std::shared_ptr<core::Feature>, RollbackEntry> plan_;
  zelutils::CowString rollbackFolder_;
  std::vector<std::shared_ptr<core::ContentNode>> savedNodes_;
  bool rollbackRunning_ = false;
  std::vector<zelutils::CowString> savedInstallerFiles_;
  bool folderMade_ = false;
  // saveInstallerFiles made the installer data's rollback folder.
  bool installerRollbackUsed_ = false;
  bool lostFiles_ = false;
  // Files of removed features that could not be moved and stayed in place.
  std::vector<zelutils::CowString> unsavedFiles_;
  // The record of saves (recordSavesIn), open while the run saves.
  zelutils::CowString saveRecord_;
  std::int32_t saveRecordFile_ = platform::kNoFile;
};

}  // namespace instlogic
