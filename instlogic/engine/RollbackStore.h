// The rollback plan of a run that removes installed features (update,
// change, add/remove, uninstall, the repair of a broken installation): made
// at construction (an uninstall's when its worker starts), it says whether
// the run can be undone after a failure the user agrees to roll back, and
// for each removed feature how it could be brought back (its best package
// source, or kRollbackSavedFiles). What the run removes then goes to saved
// copies and the run's journal undoes it (RunJournal.h); without a plan the
// removal deletes and a failure leaves what the run did.
//
// Used by the installation worker only (the plan: the constructing thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class Feature;
class FolderNode;
}  // namespace core

namespace instlogic {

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
  RollbackStore(const RollbackStore&) = delete;
  RollbackStore& operator=(const RollbackStore&) = delete;

  // Plans the rollback of the run's wizard mode (update, change, add/remove,
  // uninstall and the repair of a broken installation, whose installed files
  // are always saved); both sizes are 0 when the rollback is not possible.
  void plan(const FeatureList& toInstall, const FeatureList& toRemove,
            std::uint64_t& keptPackageBytes, std::uint64_t& savedBytes);

  bool isEnabled() const { return enabled_; }
  void disable() { enabled_ = false; }
  // The plan's entry of an installed feature; null when it has none.
  const RollbackEntry* entryFor(const std::shared_ptr<core::Feature>& feature) const;

 private:
  bool allFilesExist(const core::FolderNode& folder);

  InstallerController* controller_;
  std::shared_ptr<platform::PlatformAccess> halOut_;
  bool enabled_ = false;
  std::map<std::shared_ptr<core::Feature>, RollbackEntry> plan_;
};

}  // namespace instlogic
