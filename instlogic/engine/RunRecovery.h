// What a run of the installer that ended early (a power loss, a killed
// process) left half done, settled at the start of the next run (install,
// maintenance copy or uninstall) before anything reads the product's records:
//
// - A record replaced through a temporary file and cut between its steps
//   ("InstalledLog.xml" and "data.xml" in the installer data folder,
//   "_config.xml" and "_install.xml" in the target folder the installed log
//   names): the newest whole copy takes the record's place
//   (platform::settleInterruptedReplacement).
// - A replacement of the maintenance copy cut between its renames
//   (settleInterruptedInstallerCopy).
// - The files an uninstall moved aside before its installed log went
//   (RollbackStore::putBackRecordedFiles).
// - What the run changed that no installed log owns: the files, links and
//   records it wrote and the calibration's folder, and, without an installed
//   log, the registry keys it changed (RunFileRecord::settle).
#pragma once

#include "platform/PlatformAccess.h"

namespace instlogic {

class InstallerController;

void settleInterruptedRun(InstallerController& controller);

// One such record (an XML document) at that path, with a line in the log
// when there was something to settle.
void settleInterruptedRecord(platform::PlatformAccess& side, const zelutils::CowString& path);

}  // namespace instlogic
