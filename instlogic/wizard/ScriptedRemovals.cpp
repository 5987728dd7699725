// The removals that scripts queued for other installed products, turned into
// uninstall work at the start of the installation.
#include <memory>
#include <vector>

#include "instlogic/uninstall/InstalledProducts.h"
#include "instlogic/uninstall/InstallerUninstallCommands.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

void InstallerController::queueScriptedRemovals() {
  if (installedProducts_ == nullptr) return;
  std::vector<std::uint32_t> handles;
  if (!installedProducts_->handlesWithActions(handles)) return;
  for (const std::uint32_t handle : handles) {
    InstalledProducts::ActionIterator actions(*installedProducts_, handle);
    std::uint32_t kind = 0;
    zelutils::CowString featureName;
    while (actions.next(kind, featureName)) {
      uninstallList_.push_back(std::make_shared<FeatureUninstallCommand>(
          *this, handle, static_cast<std::int32_t>(kind), featureName));
    }
  }
}

}  // namespace instlogic
