// What the update check fills in later: without it, the online part of the
// prerequisites page ends as a stopped update check.
#include "instlogic/wizard/PagePrerequisitesLogic.h"

namespace instlogic {

void PagePrerequisitesLogic::startBulletinDownload() {
  updateCheckStopped_ = true;
  finishChecks(true);
}

bool PagePrerequisitesLogic::startLanguageUpdates() { return false; }

}  // namespace instlogic
