// The controller's package cache replaced for a new stage of the run (the
// start, the wizard mode decided, the switch to uninstalling).
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/PackageCache.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

void InstallerController::resetUninstallHost() {
  // The old policy goes before the new one is made.
  packageCache_.reset();
  packageCache_ = std::make_shared<NoPackageCache>(*this);
  logCacheInfo(u"No cache", *packageCache_);
}

}  // namespace instlogic
