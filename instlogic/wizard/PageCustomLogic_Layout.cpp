// The layout operations of the custom page logic: the page dialog lays the
// page out after its activation script on every refresh, reads a browse
// button's edit field, and stores a field's text when it loses the focus.
#include "core/settings/InstallerVariable.h"
#include "core/values/Platforms.h"
#include "instlogic/wizard/CustomPageControlHost.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageCustomLogic.h"

namespace instlogic {

using zelutils::CowString;

int PageCustomLogic::layoutContent(CustomPageControlHost* host, const PixelRect& area,
                                   std::int32_t hScale, std::int32_t vScale) {
  layout_.setArea(area, hScale, vScale);
  layout_.build();
  if (!layout_.hasControls() || host == nullptr) return 0;
  return host->build(layout_, controller().getTargetPlatform()) ? 1 : 0;
}

bool PageCustomLogic::getLinkedFieldName(const CowString& controlName, CowString& linked) const {
  const std::shared_ptr<CustomControl> control = layout_.findControl(controlName);
  if (!control) return false;
  linked = control->link;
  return true;
}

void PageCustomLogic::setVariableFromField(const CowString& controlName, const CowString& value) {
  const std::shared_ptr<core::InstallerVariable> variable = layout_.getBoundVariable(controlName);
  if (!variable || !variable->isPersistent()) return;
  variable->clearDefinitions();
  variable->setDefinition(core::PlatformAll, 0, value);
}

}  // namespace instlogic
