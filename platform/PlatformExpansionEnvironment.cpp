/*
 * Forwards each query to the platform access; deviceKind drops the connection status, so a failed
 * detection shows only as kind 0.
 */
#include "platform/PlatformExpansionEnvironment.h"

namespace platform {

std::int32_t PlatformExpansionEnvironment::deviceKind() {
  std::int32_t kind = 0;
  access_.getDeviceType(kind, false);
  return kind;
}

bool PlatformExpansionEnvironment::isWindowsCe() { return access_.isWindowsCe(); }

bool PlatformExpansionEnvironment::specialFolderPath(std::int32_t folderId, CowString& path) {
  return access_.getSpecialFolderPath(folderId, path);
}

}  // namespace platform
