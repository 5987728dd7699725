// The controller's languages: the language the run starts in, switching the
// language (which swaps the language-specific features in the selection),
// the synthetic "AdditionalLanguages" feature, the language templates bound
// to their features, the installed product's language, and the side
// translation files beside the program.
#include <algorithm>
#include <set>
#include <vector>

#include "core/values/LanguageNames.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/PathText.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/DbgChk.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr std::uint16_t kEnglishUs = 1033;
// Spanish with the traditional sort and Serbian (Latin, Serbia and
// Montenegro) stand for their modern forms.
constexpr std::uint16_t kSpanishTraditional = 1034;
constexpr std::uint16_t kSpanishModern = 3082;
constexpr std::uint16_t kSerbianOld = 3098;
constexpr std::uint16_t kSerbianLatin = 2074;
// A language id holds its primary language in the low ten bits and its sub-language above them:
// 3082 is 0xC0A, so primary 0x0A and sub-language 3.
constexpr std::uint16_t kPrimaryMask = 0x3FF;
constexpr std::uint16_t kSubLanguageOne = 0x400;

constexpr const char16_t* kAdditionalLanguages = u"AdditionalLanguages";
constexpr const char16_t* kAdditionalLanguagesPrompt = u"Additional Languages";
constexpr const char16_t* kForcedSideFile = u"KORVAN_Installer-Force.lng";
constexpr const char16_t* kSideFilePattern = u"KORVAN_Installer-%s.lng";

// Ordered without regard to case, as feature names compare.
struct NoCaseLess {
  // Makes names that differ only in case one key, so a lookup in a set ordered this way finds a
  // feature however its name is cased.
  bool operator()(const CowString& a, const CowString& b) const {
    return zelutils::compareNoCase(a, b) < 0;
  }
};

// A new language feature; null when the parent refuses it (an empty or a
// taken name).
std::shared_ptr<core::Feature> addLanguageFeature(core::Feature& parent, const CowString& name,
                                                  std::uint16_t languageId) {
  auto feature = std::make_shared<core::Feature>();
  if (!feature->setName(name)) return nullptr;
  // The locale is set before the feature joins the parent, so the parent never holds a language
  // feature without one.
  feature->setLocaleId(languageId);
  if (!parent.addSubFeature(feature)) return nullptr;
  return feature;
}

}  // namespace

void InstallerController::listLanguageFeatures(
    std::vector<std::shared_ptr<core::Feature>>& features) const {
  // The result replaces whatever the caller passed in and stays empty when there is no language
  // template feature. Null sub-features are left out, so callers may dereference each element.
  features.clear();
  const std::shared_ptr<core::Feature> languages = installData_->languageTemplateFeature();
  if (!languages) return;
  for (unsigned i = 0; i < languages->subFeatureCount(); ++i) {
    if (auto feature = languages->subFeature(i)) features.push_back(std::move(feature));
  }
  // Names compare by code unit here, so upper and lower case sort apart. Equal names keep the
  // order of the sub-features.
  std::stable_sort(features.begin(), features.end(), [](const auto& a, const auto& b) {
    return a->name().view() < b->name().view();
  });
}

// Goes from the closest match to the loosest and returns the first id that is offered; 0 means
// that no language is offered at all.
std::uint16_t InstallerController::chooseDefaultLanguage() const {
  std::vector<std::shared_ptr<core::Feature>> features;
  listLanguageFeatures(features);
  if (features.empty()) return 0;
  std::set<std::uint16_t> offered;
  for (const auto& feature : features) offered.insert(feature->localeId());

  // An offered custom language wins before the user's locale is even read.
  if (offered.contains(core::kCustomLanguageId)) return core::kCustomLanguageId;
  // The low 16 bits of a locale id are the language id; the bits above carry the sort order and
  // would spoil the comparisons.
  std::uint16_t user = static_cast<std::uint16_t>(GetUserDefaultLCID() & 0xFFFF);
  // Both old ids are mapped before the first lookup. With 2058 and 3082 offered, an unmapped 1034
  // would miss the exact match and end at 2058, the lowest id with the same primary language.
  if (user == kSpanishTraditional) user = kSpanishModern;
  if (user == kSerbianOld) user = kSerbianLatin;
  if (offered.contains(user)) return user;

  const std::uint16_t primary = user & kPrimaryMask;
  const std::uint16_t subLanguage = user >> 10;
  // Sub-language 1 is tried as the main form of the language: user 3081 (0xC09) has primary 9 and
  // sub-language 3, so 0x409, which is 1033, is looked up. A user id that already has sub-language
  // 1 was tested above.
  if (subLanguage != 1 && offered.contains(primary | kSubLanguageOne)) {
    return primary | kSubLanguageOne;
  }
  if (subLanguage != 0 && offered.contains(primary)) return primary;
  // The set is ordered, so among several relatives the lowest id wins, whatever the features are
  // called.
  for (const std::uint16_t id : offered) {
    if ((id & kPrimaryMask) == primary) return id;
  }
  if (offered.contains(kEnglishUs)) return kEnglishUs;
  // The list is not empty here, and it is sorted, so this is the language whose name comes first.
  return features.front()->localeId();
}

// An id of 0 leaves language and selection alone and only re-examines the licence. Otherwise the
// old language's features leave the selection before those of the new one are selected.
void InstallerController::setLanguage(std::uint16_t languageId, const CowString& name) {
  if (!installData_) DBGCHK("setLanguage without install data");
  if (languageId != 0) {
    // With no earlier language there is nothing to swap out, and the selection is only added to.
    if (languageId_ != 0) {
      // The additional languages the user chose stay.
      std::set<CowString, NoCaseLess> keep;
      // Kept are the selected direct children of the additional languages feature and the
      // component features they name. The components are listed because they carry locales of
      // their own and would otherwise be erased below.
      const std::shared_ptr<core::Feature> additional = getAdditionalLanguagesFeature();
      for (const auto& feature : selectedFeatures_) {
        if (!additional || feature->parent() != additional.get()) continue;
        keep.insert(feature->fullName());
        for (unsigned i = 0; i < feature->componentFeatureCount(); ++i) {
          keep.insert(feature->componentFeature(i));
        }
      }
      // Features without a locale belong to no language and survive the switch.
      std::erase_if(selectedFeatures_, [&keep](const std::shared_ptr<core::Feature>& feature) {
        return feature->hasLocaleId() && !keep.contains(feature->fullName());
      });
    }
    {
      // Id and name change under one lock, so a reader holding the mutex never sees the id of one
      // language with the name of another. The block ends the lock before features are selected.
      std::lock_guard lock(textMutex_);
      languageId_ = languageId;
      languageName_ = name;
    }
    for (const ExtraFeature& pair : extraFeatures_) {
      if (!pair.feature || !pair.languageTemplate) continue;
      // One mode takes every language of the template's feature; all other modes take just the
      // best match for the new id.
      if (pair.languageTemplate->mode() == core::LanguageInstallAll) {
        for (unsigned i = 0; i < pair.feature->subFeatureCount(); ++i) {
          if (auto sub = pair.feature->subFeature(i)) selectFeature(sub);
        }
      } else if (auto best = pair.feature->bestSubFeatureForLocale(languageId)) {
        selectFeature(best);
      }
    }
  }

  // The licence the user accepted counts only while it is the licence of the
  // run's language (or one the selection holds).
  if (!installData_) return;
  // Runs after the selection has been swapped, since both the selection and the run's language
  // decide whether the licence still counts.
  if (license_ && !isFeatureSelected(license_) && license_ != findLicense()) license_.reset();
  if (!license_ && isLicenseUnchanged()) keepInstalledLicense();
}

// True only for a child of a feature whose template installs the selected language alone, and only
// when that child is not the best match for the current language. The answer therefore changes
// with setLanguage.
bool InstallerController::isOtherLanguageFeature(const core::Feature& feature) const {
  const core::Feature* parent = feature.parent();
  if (parent == nullptr) return false;
  const auto& byFeature = extraFeatures_.get<ByFirst>();
  const auto pair = byFeature.find(parent);
  if (pair == byFeature.end() || !pair->languageTemplate ||
      pair->languageTemplate->mode() != core::LanguageSelLanguageOnly) {
    return false;
  }
  return pair->feature->bestSubFeatureForLocale(getLanguageId()).get() != &feature;
}

// Can be called again: the pairs bound to a template are dropped and rebuilt from the install
// data, and a template whose feature cannot be found gets no pair.
void InstallerController::buildLanguageTemplateList() {
  // Features of the package folders (bound to no template) stay.
  for (auto it = extraFeatures_.begin(); it != extraFeatures_.end();) {
    // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
    it = it->languageTemplate ? extraFeatures_.erase(it) : std::next(it);
  }
  for (int i = 0; i < installData_->languageTemplateCount(); ++i) {
    const std::shared_ptr<core::LanguageTemplate> languageTemplate =
        installData_->languageTemplate(i);
    if (!languageTemplate) continue;
    const std::shared_ptr<core::Feature> feature =
        installData_->findElement(CowString(u"feature/") + languageTemplate->feature());
    if (feature) extraFeatures_.insert({feature, languageTemplate});
  }
}

std::shared_ptr<core::Feature> InstallerController::getAdditionalLanguagesFeature() const {
  const std::shared_ptr<core::Feature> root = getFeatureRoot();
  return root ? root->findSubFeature(kAdditionalLanguages) : nullptr;
}

// Reads the pairs made by buildLanguageTemplateList, which has to run first. Each language offered
// by the templates that let the user select others becomes one child, whose component features are
// the matching sub-features of those templates.
void InstallerController::buildAdditionalLanguages() {
  std::vector<std::shared_ptr<core::Feature>> templateFeatures;
  std::set<std::uint16_t> languages;
  for (const ExtraFeature& pair : extraFeatures_) {
    if (!pair.feature || !pair.languageTemplate ||
        pair.languageTemplate->mode() != core::LanguageUserSelectOthers) {
      continue;
    }
    templateFeatures.push_back(pair.feature);
    for (unsigned i = 0; i < pair.feature->subFeatureCount(); ++i) {
      const auto sub = pair.feature->subFeature(i);
      if (sub && sub->localeId() != 0 && sub->localeId() != core::kCustomLanguageId) {
        languages.insert(sub->localeId());
      }
    }
  }
  // The ids form a set, so two templates that both offer just 1033 count as one language, which
  // leaves nothing additional to choose.
  if (languages.size() <= 1) return;

  std::shared_ptr<core::Feature> additional = getAdditionalLanguagesFeature();
  if (!additional) {
    const std::shared_ptr<core::Feature> root = getFeatureRoot();
    if (!root) return;
    additional = std::make_shared<core::Feature>();
    additional->setName(kAdditionalLanguages);
    additional->setPrompt(kAdditionalLanguagesPrompt);
    if (!root->addSubFeature(additional)) return;
    packageRegistry_->addSource(*additional, PackageSourcePayloadEntry, additional->fullName(), 0);
  }
  for (const std::uint16_t id : languages) {
    std::shared_ptr<core::Feature> language = additional->subFeatureByLocale(id);
    CowString displayName;
    if (!language && core::languageDisplayName(id, displayName)) {
      language = addLanguageFeature(*additional, displayName, id);
      if (language) {
        packageRegistry_->addSource(*language, PackageSourcePayloadEntry, language->fullName(), 0);
      }
    }
    if (!language) continue;
    // The child may exist from an earlier call; clearing it first keeps its components from being
    // listed twice.
    language->clearComponentFeatures();
    for (const auto& feature : templateFeatures) {
      // Components are stored by full name, the same key by which setLanguage keeps them selected.
      if (const auto best = feature->bestSubFeatureForLocale(id)) {
        language->addComponentFeature(best->fullName());
      }
    }
  }
}

void InstallerController::applyInstalledLanguage() {
  if (!installedLog_) return;
  const std::uint16_t id = installedLog_->getLocaleId();
  if (id == 0) return;
  const std::shared_ptr<core::Feature> languages = installData_->languageTemplateFeature();
  if (!languages) return;
  const std::shared_ptr<core::Feature> best = languages->bestSubFeatureForLocale(id);
  // The best match may be a fallback in another language, so its locale is compared with the
  // installed id as well.
  if (!best || best->localeId() != id) {
    // The installed language stays selectable; a name the offer already
    // uses is left alone.
    addLanguageFeature(*languages, installedLog_->getLanguageName(), id);
  }
  // Reached even if the feature could not be added: the run takes over the installed language and
  // its recorded name in either case.
  setLanguage(id, installedLog_->getLanguageName());
}

bool InstallerController::loadSideTranslation(std::uint16_t languageId) {
  CowString fileName;
  CowString tag;
  // The forced file outranks the language asked for, which is then not looked at.
  if (forcedLanguageFile_) {
    fileName = kForcedSideFile;
  } else if (sideLanguageFiles_.contains(languageId) && core::languageTag(languageId, tag)) {
    fileName = zelutils::formatString(kSideFilePattern, tag);
  } else {
    return false;
  }
  zelutils::loadTranslation(
      platform::joinPath(zelutils::AppPaths::instance().programFolder(), fileName));
  // True tells that a side file was chosen for the language; false leaves the translation
  // untouched.
  return true;
}

}  // namespace instlogic
