// Turns the place of a content node (a top-level folder such as "<TARGETDIR>"
// and the path below it) into a path on one side of the installation. The
// controller keeps one for the target side, whose base folder is the
// installation target folder; the variable expansion takes "<TARGETDIR>" and
// the other location variables from the base folder.
#pragma once

#include <memory>
#include <utility>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

class PathResolver {
 public:
  PathResolver(InstallerController& controller, std::shared_ptr<platform::PlatformAccess> platform)
      : controller_(controller), platform_(std::move(platform)) {}
  PathResolver(const PathResolver&) = delete;
  PathResolver& operator=(const PathResolver&) = delete;

  InstallerController& controller() const { return controller_; }
  const std::shared_ptr<platform::PlatformAccess>& platform() const { return platform_; }

  // Empty at construction.
  const zelutils::CowString& baseFolder() const { return baseFolder_; }
  void setBaseFolder(const zelutils::CowString& folder) { baseFolder_ = folder; }

 private:
  InstallerController& controller_;
  std::shared_ptr<platform::PlatformAccess> platform_;
  zelutils::CowString baseFolder_;
};

}  // namespace instlogic
