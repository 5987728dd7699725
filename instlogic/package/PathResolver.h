// Turns the place of a content node (a top-level folder such as "<TARGETDIR>"
// and the path below it) into a path on one side of the installation. The
// controller keeps one for the target side, whose base folder is the
// installation target folder; the custom action runner and the
// redistributables make their own with their working folder as base folder.
// The variable expansion takes "<TARGETDIR>" and the other location variables
// from the base folder.
#pragma once

#include <memory>
#include <utility>

#include "core/model/ContentTree.h"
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

  // Splits at the first "/" or "\": the text before it and the text after
  // it. False (and both outputs untouched) when there is none or the path
  // starts with one.
  static bool splitPath(const zelutils::CowString& path, zelutils::CowString& top,
                        zelutils::CowString& rest);
  // The two joined with one "/" and the installer variables expanded for
  // this side and base folder; the empty text when the expansion fails.
  zelutils::CowString resolve(const zelutils::CowString& top,
                              const zelutils::CowString& rest) const;
  // The node's top-level folder and the path below it, resolved. A node
  // without parent counts as "<TARGETDIR>".
  zelutils::CowString resolveNode(const core::ContentNode& node) const;

 private:
  InstallerController& controller_;
  std::shared_ptr<platform::PlatformAccess> platform_;
  zelutils::CowString baseFolder_;
};

}  // namespace instlogic
