// The platform access seen by the variable expansion of the install data
// model: the device kind (without forcing a new detection), whether the
// platform has a single root, and the special folders.
#pragma once

#include "core/settings/VariableExpansion.h"
#include "platform/PlatformAccess.h"

namespace platform {

class PlatformExpansionEnvironment : public core::ExpansionEnvironment {
 public:
  // access is not owned and must outlive this object.
  explicit PlatformExpansionEnvironment(PlatformAccess& access) : access_(access) {}

  std::int32_t deviceKind() override;
  bool isWindowsCe() override;
  bool specialFolderPath(std::int32_t folderId, CowString& path) override;

 private:
  PlatformAccess& access_;
};

}  // namespace platform
