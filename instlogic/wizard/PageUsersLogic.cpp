/*
 * Lets an unattended run pass the users page, choosing the current user unless the administrative
 * settings have decided.
 */
#include "instlogic/wizard/PageUsersLogic.h"

#include <utility>

#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

PageUsersLogic::PageUsersLogic(InstallerController& controller,
                               std::shared_ptr<platform::PlatformAccess> halIn)
    : PageLogic(controller), halIn_(std::move(halIn)) {}

bool PageUsersLogic::onAutoNext() {
  // The administrative settings chose for whom.
  if (!controller().hasDestinationFromSettings()) controller().setForAllUsers(false);
  // True in both cases, so the choice never stops the run.
  return true;
}

}  // namespace instlogic
