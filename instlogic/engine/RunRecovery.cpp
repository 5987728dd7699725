/*
 * Brings the records and files of an interrupted run back to a settled state before the next run
 * relies on them. The order matters: the installed log is settled before anything asks whether it
 * exists or reads it, because it decides whether an uninstall's files come back and names the
 * target folder whose records follow. The run file record is settled last.
 */
#include "instlogic/engine/RunRecovery.h"

#include <vector>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/engine/RunFileRecord.h"
#include "instlogic/engine/RunLeftovers.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/formats/XmlReader.h"

namespace instlogic {

using zelutils::CowString;

void settleInterruptedRecord(platform::PlatformAccess& side, const CowString& path) {
  // The XML check is handed over as the test for a whole document, by which a record cut off in
  // the middle can be told from a complete one.
  switch (platform::settleInterruptedReplacement(side, path, zelutils::isWholeXmlDocument)) {
    case platform::InterruptedReplacement::None:
      return;
    case platform::InterruptedReplacement::Finished:
      logInfo(u"The replacement of " + path + u" that an earlier run left was finished");
      return;
    case platform::InterruptedReplacement::Undone:
      logInfo(u"The replacement of " + path + u" that an earlier run left was taken back");
      return;
    case platform::InterruptedReplacement::Unsettled:
      logError(u"The replacement of " + path + u" that an earlier run left could not be settled");
      return;
  }
}

void settleInterruptedRun(InstallerController& controller) {
  const CowString dataFolder = controller.getInstallerDataFolder();
  if (dataFolder.isEmpty()) return;
  platform::PlatformAccess& side = *controller.getHalOut();
  settleInterruptedInstallerCopy(side, dataFolder);
  const CowString logPath = platform::joinPath(dataFolder, kInstalledLogFileName);
  settleInterruptedRecord(side, logPath);
  settleInterruptedRecord(side, platform::joinPath(dataFolder, kDataXmlFileName));
  // An uninstall that ended before its installed log went: what it moved
  // aside comes back, since the log still lists it.
  const CowString uninstallMarker = platform::joinPath(dataFolder, kUninstallMarkerFileName);
  // Both must exist. A marker without a log means the uninstall got past removing the log, so its
  // files are not put back.
  if (side.exists(logPath, nullptr) && side.exists(uninstallMarker, nullptr)) {
    RollbackStore::putBackRecordedFiles(side, uninstallMarker);
  }
  // The first installation's records lie in the target folder the log names.
  std::vector<std::uint8_t> bytes;
  InstalledLog log;
  // Each condition guards the next. With a log that is missing, unreadable or without a target
  // folder, the two records there are skipped and the run still goes on.
  if (platform::readWholeFile(side, bytes, logPath) && log.parse(bytes) &&
      !log.getTargetDir().isEmpty()) {
    settleInterruptedRecord(side, platform::joinPath(log.getTargetDir(), kConfigRecordFileName));
    settleInterruptedRecord(side, platform::joinPath(log.getTargetDir(), kAnswersRecordFileName));
  }
  RunFileRecord(controller.getHalOut(), dataFolder).settle();
}

}  // namespace instlogic
