// The languages the prerequisites page offers: their entries, the choice and
// the translation of the installer's texts.
#include "core/model/Feature.h"
#include "core/values/LanguageNames.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/languages/TranslationManager.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "platform/InstallerFiles.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {

bool PagePrerequisitesLogic::getLanguageEntry(std::size_t index, std::uint16_t& languageId,
                                              zelutils::CowString& name,
                                              zelutils::CowString& nativeName) const {
  // The outputs are reset before the range check, so a false return leaves id 0 and two empty
  // names, not a caller's old values.
  languageId = 0;
  name = zelutils::CowString();
  nativeName = zelutils::CowString();
  {
    // The index is checked under the same lock as the read, because the list can be rebuilt after
    // the caller asked for its count. With three languages, index 3 returns false.
    std::lock_guard lock(languagesMutex_);
    if (index >= languages_.size()) return false;
    languageId = languages_[index]->localeId();
  }
  core::languageDisplayName(languageId, name);
  core::languageNativeName(languageId, nativeName);
  return true;
}

// Id 0 stands for no choice yet; only then is the controller asked for its default.
std::uint16_t PagePrerequisitesLogic::currentLanguageId() const {
  const std::uint16_t chosen = controller().getLanguageId();
  return chosen != 0 ? chosen : controller().chooseDefaultLanguage();
}

bool PagePrerequisitesLogic::selectLanguage(std::uint16_t languageId) {
  // This shared pointer keeps the feature alive once the lock is released, even if the list is
  // rebuilt before its name is read.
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

PagePrerequisitesLogic::LanguageFileChoice PagePrerequisitesLogic::addLanguageFile(
    const zelutils::CowString& path) {
  platform::PlatformAccess& hal = *controller().getHalIn();
  std::uint64_t size = 0;
  std::vector<std::uint8_t> bytes;
  // The size first: a file too large to be a translation is not read.
  if (!hal.getFileSize(path, size) || size > zelutils::TranslationTable::kMaxFileBytes ||
      !platform::readWholeFile(hal, bytes, path) ||
      !zelutils::TranslationTable::isTranslation(bytes.data(), bytes.size())) {
    // An unreadable size, a file over the limit, a failed read and a failed content check all end
    // here with the same answer.
    logInfo(u"The language file " + path + u" holds no translation");
    return LanguageFileChoice::NoTranslation;
  }
  // The controller gets the path, not the bytes, which served only for the check above.
  return controller().addCustomLanguage(path) ? LanguageFileChoice::Added
                                              : LanguageFileChoice::NotUsable;
}

void PagePrerequisitesLogic::loadLanguageTranslation() {
  // Passes the controller's id as it stands, without the default of currentLanguageId, so it is 0
  // while no language is chosen.
  if (translations_) translations_->loadCurrentTranslation(controller().getLanguageId());
}

}  // namespace instlogic
