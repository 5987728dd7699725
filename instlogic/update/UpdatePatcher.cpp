#include "instlogic/update/UpdatePatcher.h"

#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

UpdatePatcher::UpdatePatcher(InstallerController& controller) : controller_(controller) {}

bool UpdatePatcher::parseBulletin(std::span<const std::uint8_t> bytes) {
  bulletin_ = std::make_shared<core::Bulletin>();
  return bulletin_->parse(bytes, controller_.getInstallData().settings().liveUpdateUrl(),
                          core::BulletinSortFeatures);
}

}  // namespace instlogic
