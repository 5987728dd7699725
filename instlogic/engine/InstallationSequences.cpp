// The sequences that the installation worker runs: the main installation
// (install, update, change, repair), the uninstall run, the backup-only run
// and the download of a newer installer, with the installation of completed
// web downloads. Until the steps of each sequence are in, a sequence only
// ends the run as done.
#include "instlogic/engine/InstallationProcess.h"

namespace instlogic {

void InstallationProcess::runInstallSequence() { endRunDone(); }

void InstallationProcess::uninstallRun() { endRunDone(); }

void InstallationProcess::backupOnlyRun() { endRunDone(); }

void InstallationProcess::newVersionRun() { endRunDone(); }

bool InstallationProcess::installQueuedDownloads() {
  // Nothing is downloaded yet, so nothing waits to be installed.
  return true;
}

}  // namespace instlogic
