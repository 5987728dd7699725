/*
 * Collects the required redistributables that are not installed when the page is created, and
 * checks them all again through the controller's installer object when an unattended run moves on.
 */
#include "instlogic/wizard/PageRedistributablesLogic.h"

#include <memory>

#include "instlogic/engine/UserQuestions.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;

PageRedistributablesLogic::PageRedistributablesLogic(InstallerController& controller)
    : PageLogic(controller) {
  const std::shared_ptr<RedistributableInstaller> installer = controller.getRedistributables();
  // Without an installer object the list stays empty.
  if (!installer) return;
  for (const CowString& name : installer->requiredNames()) {
    if (!installer->isInstalled(name)) names_.push_back(name);
  }
}

bool PageRedistributablesLogic::verifyRedistributables() {
  const std::shared_ptr<RedistributableInstaller> installer = controller().getRedistributables();
  CowString message;
  // firstCheckError answers true when there is no error to report; message is used only after
  // false.
  if (!installer || installer->firstCheckError(message)) return true;
  if (const std::shared_ptr<UserQuestions> questions = controller().getMessageSink())
    questions->showMessage(message, MessageError, 1);
  return false;
}

}  // namespace instlogic
