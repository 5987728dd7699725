#include "instlogic/engine/RollbackStore.h"

#include <algorithm>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "core/values/VersionNumber.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Room kept free beyond what the run writes and saves.
constexpr std::uint64_t kSpareBytes = 0xF00000;

std::uint64_t bytesOf(std::int64_t reqSpace) {
  return reqSpace > 0 ? static_cast<std::uint64_t>(reqSpace) : 0;
}

// a + b, or false when the sum does not fit.
bool addBytes(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
  sum = a + b;
  return sum >= a;
}

}  // namespace

RollbackStore::RollbackStore(InstallerController& controller)
    : controller_(&controller), halOut_(controller.getHalOut()) {}

// ---- the plan

void RollbackStore::plan(const FeatureList& toInstall, const FeatureList& toRemove,
                         std::uint64_t& keptPackageBytes, std::uint64_t& savedBytes) {
  keptPackageBytes = 0;
  savedBytes = 0;
  enabled_ = false;
  plan_.clear();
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

const RollbackEntry* RollbackStore::entryFor(const std::shared_ptr<core::Feature>& feature) const {
  const auto found = plan_.find(feature);
  return found == plan_.end() ? nullptr : &found->second;
}

}  // namespace instlogic
