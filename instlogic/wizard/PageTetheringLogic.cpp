/*
 * Settles the language of a run that has none yet, entirely in the constructor.
 */
#include "instlogic/wizard/PageTetheringLogic.h"

#include <cstdint>

#include "core/values/LanguageNames.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

PageTetheringLogic::PageTetheringLogic(InstallerController& controller) : PageLogic(controller) {
  // Id 0 stands for no language; one chosen earlier is kept.
  if (controller.getLanguageId() != 0) return;
  const std::uint16_t languageId = controller.chooseDefaultLanguage();
  zelutils::CowString name;
  if (core::languageDisplayName(languageId, name)) controller.setLanguage(languageId, name);
}

}  // namespace instlogic
