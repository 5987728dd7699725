// The layout operations of the custom page logic: the page dialog lays the
// page out after its activation script on every refresh, reads a browse
// button's edit field, checks a folder field's text, and stores a field's
// text when it loses the focus.
#include "core/settings/InstallerVariable.h"
#include "core/values/Platforms.h"
#include "instlogic/wizard/CustomPageControlHost.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageCustomLogic.h"
#include "zelutils/formats/NameFilters.h"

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

CowString PageCustomLogic::forbiddenFolderChars(const CowString& fieldName,
                                                const CowString& value) const {
  bool folderField = false;
  for (const auto& [name, control] : layout_.controls()) {
    if (control->kind == CustomControlButton && control->link == fieldName) folderField = true;
  }
  if (!folderField) return CowString();
  // The separators divide the folders of the path; every other character
  // that a file name may not hold is refused.
  CowString names(value);
  names.remove(u'\\');
  names.remove(u'/');
  return zelutils::forbiddenCharsIn(names, zelutils::kNameKindFileName);
}

void PageCustomLogic::setVariableFromField(const CowString& controlName, const CowString& value) {
  const std::shared_ptr<core::InstallerVariable> variable = layout_.getBoundVariable(controlName);
  if (!variable || !variable->isPersistent()) return;
  variable->clearDefinitions();
  variable->setDefinition(core::PlatformAll, 0, value);
}

}  // namespace instlogic
