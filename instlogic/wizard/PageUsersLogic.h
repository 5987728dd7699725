// The users page (desktop targets): whether the product is installed for
// everyone or for the current user. The page has no dialog; an unattended
// run passes it through onAutoNext, which installs for the current user.
#pragma once

#include <memory>

#include "instlogic/wizard/PageLogic.h"
#include "platform/PlatformAccess.h"

namespace instlogic {

class PageUsersLogic : public PageLogic {
 public:
  PageUsersLogic(InstallerController& controller, std::shared_ptr<platform::PlatformAccess> halIn);

  bool onNext() override { return true; }
  bool onBack() override { return true; }
  // Installs for the current user only, unless the administrative settings
  // chose for whom.
  bool onAutoNext() override;

 private:
  std::shared_ptr<platform::PlatformAccess> halIn_;
};

}  // namespace instlogic
