/*
 * Maps the end of a run to the controller's install state, which the first two functions also
 * consult or leave alone depending on the run.
 */
#include "instlogic/engine/InstallationObserver.h"

#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

void applyFinished(InstallerController& controller) {
  if (controller.getOptions().configurationMode == ConfigurationModeMake) return;
  controller.setInstallState(controller.hasMadeChanges() ? InstallStateChanged
                                                         : InstallStateUnchanged);
}

void applyFailed(InstallerController& controller) {
  if (controller.getInstallState() == InstallStateChanged) {
    controller.setInstallState(InstallStateFailed);
  }
}

void applyBackupFinished(InstallerController& controller, std::int32_t result) {
  // Failure is the starting value, so a result other than 0 or 5 ends there: 3 gives
  // InstallStateFailed.
  std::int32_t state = InstallStateFailed;
  if (result == 0) {
    state = InstallStateChanged;
  } else if (result == 5) {
    state = InstallStateCancelled;
  }
  controller.setInstallState(state);
}

}  // namespace instlogic
