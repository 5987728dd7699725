// The rollback of a failed or cancelled run: its journal is settled without
// its commit, which undoes every change the run made, the last first (the
// one routine that also settles a run a power loss ended, RunJournal.h).
// The failed run's hook actions and feature scripts belong to the version
// that failed: none of them runs during a rollback.
#include <boost/thread/locks.hpp>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;
using Lock = boost::unique_lock<boost::mutex>;

void InstallationProcess::rollbackInstallation() {
  logInfo(u"Rollback started");
  {
    const Lock lock(lock_);
    if (state_ == RunStateCancelled) state_ = RunStateRunning;
    aborted_ = false;
  }
  totalBytes_ = 0;
  bytesDone_ = 0;
  bytesReported_ = 0;
  if (observer_) observer_->rollbackStarted();
  const RunJournal::Settled settled =
      journal_ ? settleJournal() : RunJournal::Settled::UndoneInPart;
  installedFeatures_.clear();
  logInfo(u"Rollback - New files removed");
  const bool ok = settled != RunJournal::Settled::UndoneInPart;
  if (ok) {
    logInfo(u"Rollback - Contents files restored");
  } else {
    logError(u"Rollback - Failed to restore contents file");
  }
  // Nothing is installed again from a package: the journal puts back the
  // very files.
  logInfo(u"Rollback - Packages files restored");
  if (observer_) observer_->progress(CowString(), bytesDone_);
  controller_->setInstallState(ok ? InstallStateRolledBack : InstallStateRollbackFailed);
  logInfo(u"Rollback prcoedure completed");
}

}  // namespace instlogic
