// What the installer controller keeps for every project merged into a run:
// the project's name, its install-data document and its installed log.
#pragma once

#include <memory>

#include "core/model/InstallData.h"
#include "instlogic/installed/InstalledLog.h"

namespace instlogic {

struct InstalledProductEntry {
  CowString projectName;
  // Created empty; owned by the entry.
  std::unique_ptr<core::InstallData> installData = std::make_unique<core::InstallData>();
  // A new log with its defaults.
  std::shared_ptr<InstalledLog> installedLog = std::make_shared<InstalledLog>();
};

}  // namespace instlogic
