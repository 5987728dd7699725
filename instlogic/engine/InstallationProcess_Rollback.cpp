// The rollback of a failed or cancelled run: what the run installed goes,
// the files the removal saved come back, the other removed features are
// installed again from their package sources, and the registrations the
// installed log records of them are made again. The failed run's hook
// actions and feature scripts belong to the version that failed: none of
// them runs during a rollback.
#include <boost/thread/locks.hpp>
#include <set>

#include "core/model/Feature.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;
using Lock = boost::unique_lock<boost::mutex>;

void InstallationProcess::rollbackInstallation() {
  logInfo(u"Rollback started");
  // From here every removal deletes: this run's files are not saved.
  rollbackStore_->startRollback();
  {
    const Lock lock(lock_);
    if (state_ == RunStateCancelled) state_ = RunStateRunning;
    aborted_ = false;
  }

  std::set<std::shared_ptr<core::Feature>> installed;
  if (contentRecorder_) contentRecorder_->collectFeatures(installed);
  featuresToRemove_.assign(installed.begin(), installed.end());
  removeFeatures(true);
  installedFeatures_.clear();
  logInfo(u"Rollback - New files removed");

  FeatureList reinstall;
  FeatureList restore;
  std::uint64_t reinstallBytes = 0;
  std::uint64_t restoreBytes = 0;
  rollbackStore_->planRestore(reinstall, restore, reinstallBytes, restoreBytes);
  totalBytes_ = reinstallBytes + restoreBytes / 10;
  bytesDone_ = 0;
  bytesReported_ = 0;
  if (observer_) observer_->rollbackStarted();

  bool ok = rollbackStore_->restoreSaved(*contentHooks_);
  // Their registrations are made again below.
  installedFeatures_.insert(installedFeatures_.end(), restore.begin(), restore.end());
  bytesDone_ = restoreBytes / 10;
  bytesReported_ = bytesDone_;
  if (observer_) observer_->progress(CowString(), bytesDone_);
  if (ok) {
    logInfo(u"Rollback - Contents files restored");
  } else {
    logError(u"Rollback - Failed to restore contents file");
  }

  // A file that did not come back does not keep the other features away,
  // nor the registrations of those whose files are back.
  bool reinstalled = true;
  for (const std::shared_ptr<core::Feature>& feature : reinstall) {
    if (!installFeature(feature, false, CowString())) reinstalled = false;
  }
  if (reinstalled) {
    logInfo(u"Rollback - Packages files restored");
  } else {
    logError(u"Rollback - Failed to restore packages files");
  }
  // The registrations the installed log records of the restored features;
  // none of the failed run's own actions.
  runRegistrations();
  // What the failed run's actions wrote into the product's keys goes too.
  if (!productKeys_.restore(*halOut_)) logError(u"Rollback - Failed to restore registry keys");
  ok = ok && reinstalled;
  controller_->setInstallState(ok ? InstallStateRolledBack : InstallStateRollbackFailed);
  logInfo(u"Rollback prcoedure completed");
}

}  // namespace instlogic
