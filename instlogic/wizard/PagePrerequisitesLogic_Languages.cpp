// The languages the prerequisites page offers: their entries, the choice and
// the translation of the installer's texts.
#include "core/model/Feature.h"
#include "core/values/LanguageNames.h"
#include "instlogic/languages/TranslationManager.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"

namespace instlogic {

bool PagePrerequisitesLogic::getLanguageEntry(std::size_t index, std::uint16_t& languageId,
                                              zelutils::CowString& name,
                                              zelutils::CowString& nativeName) const {
  languageId = 0;
  name = zelutils::CowString();
  nativeName = zelutils::CowString();
  {
    std::lock_guard lock(languagesMutex_);
    if (index >= languages_.size()) return false;
    languageId = languages_[index]->localeId();
  }
  core::languageDisplayName(languageId, name);
  core::languageNativeName(languageId, nativeName);
  return true;
}

std::uint16_t PagePrerequisitesLogic::currentLanguageId() const {
  const std::uint16_t chosen = controller().getLanguageId();
  return chosen != 0 ? chosen : controller().chooseDefaultLanguage();
}

bool PagePrerequisitesLogic::selectLanguage(std::uint16_t languageId) {
  std::shared_ptr<core::Feature> offered;
  {
    std::lock_guard lock(languagesMutex_);
    for (const std::shared_ptr<core::Feature>& feature : languages_) {
      if (feature->localeId() == languageId) {
        offered = feature;
        break;
      }
    }
  }
  if (!offered) return false;
  zelutils::CowString name = offered->displayName();
  if (name.isEmpty()) core::languageDisplayName(languageId, name);
  controller().setLanguage(languageId, name);
  return true;
}

void PagePrerequisitesLogic::loadLanguageTranslation() {
  if (translations_) translations_->loadCurrentTranslation(controller().getLanguageId());
}

}  // namespace instlogic
