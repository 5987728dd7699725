// Small services of the controller that look beyond the run itself: the
// theme and language an installation recorded in "_config.xml", the
// installer language files lying beside the program, the licence text for
// the current language, and the program the end page offers to start.
#include <vector>

#include "core/model/InstallItems.h"
#include "core/values/LanguageNames.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/SavedConfig.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kSavedConfigFileName = u"_config.xml";
// The theme's images, installed below the target folder.
constexpr const char16_t* kThemeImagesFolder = u"zeldata\\images";

// Installer language files beside the program: "KORVAN_Installer-<tag>.lng"
// offers the language of the culture tag; "KORVAN_Installer-Force.lng" is
// the translation every run uses.
constexpr const char16_t* kSideLanguagePrefix = u"KORVAN_Installer-";
constexpr const char16_t* kSideLanguageExtension = u".lng";
constexpr const char16_t* kForcedLanguageName = u"Force";

constexpr const char16_t* kLicensePath = u"extradata/eula";
// LaunchApp's word for "start nothing"; compared with case.
constexpr const char16_t* kNoLaunchApp = u"<None>";
constexpr const char16_t* kProgramExtension = u".exe";

// The part of a side file's name between the prefix and the extension; false
// for a name of another form.
bool sideLanguageName(const CowString& fileName, CowString& name) {
  // The comparison of the prefix ignores case, and the tag is whatever lies between the two fixed
  // parts. With a prefix of 17 characters and an extension of 4, "KORVAN_Installer-de.lng" has 23,
  // so mid(17, 2) gives "de". The length test keeps that count from going negative; a name of
  // exactly 21 characters passes with an empty tag, which the caller must cope with.
  const CowString prefix(kSideLanguagePrefix);
  const int extensionLength = CowString(kSideLanguageExtension).length();
  if (!platform::hasExtension(fileName, kSideLanguageExtension) ||
      fileName.length() < prefix.length() + extensionLength ||
      zelutils::compareNoCase(fileName.left(prefix.length()), prefix) != 0) {
    return false;
  }
  name = fileName.mid(prefix.length(), fileName.length() - prefix.length() - extensionLength);
  return true;
}

// Compares with case. The length test comes first so that right() is not asked for more characters
// than the text has.
bool endsWith(const CowString& text, const CowString& ending) {
  return text.length() >= ending.length() && text.right(ending.length()) == ending;
}

}  // namespace

// Picks the best match for the language among the sub-features below the licence path, not the
// node at the path itself. Null when the install data has no such node.
std::shared_ptr<core::Feature> findLicenseForLanguage(const core::InstallData& installData,
                                                      std::uint16_t languageId) {
  const std::shared_ptr<core::Feature> licenses = installData.findElement(kLicensePath);
  return licenses ? licenses->bestSubFeatureForLocale(languageId) : nullptr;
}

// The installed feature's name() is held against the offered one's fullName(), ignoring case;
// locale and digest must match too, so a licence with the same name but another digest counts as
// different. A missing licence on either side is never the same, not even when both are missing.
bool isSameLicense(const std::shared_ptr<core::Feature>& installed,
                   const std::shared_ptr<core::Feature>& offered) {
  return installed && offered &&
         zelutils::compareNoCase(installed->name(), offered->fullName()) == 0 &&
         installed->localeId() == offered->localeId() && installed->digest() == offered->digest();
}

bool InstallerController::readSavedInstallerConfig(platform::PlatformAccess& platform,
                                                   std::int32_t& theme,
                                                   std::uint16_t& languageId) const {
  const CowString& targetFolder = pathResolver_->baseFolder();
  if (targetFolder.isEmpty()) return false;
  std::vector<std::uint8_t> bytes;
  // Parsed into a local record first, so theme and languageId keep the caller's values whenever
  // this returns false.
  LanguageThemeSettings settings;
  if (!platform::readWholeFile(platform, bytes,
                               platform::joinPath(targetFolder, kSavedConfigFileName)) ||
      !readSavedConfig(bytes, settings)) {
    return false;
  }
  theme = settings.themeId;
  languageId = settings.languageId;
  return true;
}

void InstallerController::applySavedTheme(std::int32_t theme) {
  if (theme == getBkGndTheme()) return;
  const CowString images = platform::joinPath(pathResolver_->baseFolder(), kThemeImagesFolder);
  // The folder is checked before anything changes: without installed images both the images folder
  // and the theme setting stay as they were, so the two cannot disagree.
  bool isFolder = false;
  if (!halOut_->exists(images, &isFolder) || !isFolder) return;
  overrideImagesFolder(images);
  installData_->settings().setBkGndTheme(theme);
}

void InstallerController::findSideLanguageFiles() {
  const CowString folder = zelutils::AppPaths::instance().programFolder();
  std::unique_ptr<platform::FileFinder> finder;
  if (!halIn_->findFiles(folder, finder)) return;
  CowString fileName;
  CowString name;
  // The finder already stands on the first entry when findFiles succeeds, hence the test at the
  // end. A continue in the body jumps to that test, so skipped entries still advance the finder.
  do {
    if (finder->isFolder()) continue;
    finder->name(fileName);
    if (!sideLanguageName(fileName, name)) continue;
    // The forced name is no culture tag, so it never reaches the tag lookup or the set of offered
    // languages. The flag is raised only when the translation really loaded.
    if (zelutils::compareNoCase(name.c_str(), kForcedLanguageName) == 0) {
      if (zelutils::loadTranslation(platform::joinPath(folder, fileName))) {
        forcedLanguageFile_ = true;
      }
      continue;
    }
    std::uint32_t id = 0;
    // The range test must precede the cast: an id of 66569 (0x10409) would otherwise be cut to
    // 1033 (0x0409) and offer a different language.
    if (core::languageIdFromTag(name, id) && id <= UINT16_MAX) {
      sideLanguageFiles_.insert(static_cast<std::uint16_t>(id));
    }
  } while (finder->next());
}

std::shared_ptr<core::Feature> InstallerController::findLicense() const {
  return findLicenseForLanguage(*installData_, languageId_);
}

bool InstallerController::hasLicense() const { return findLicense() != nullptr; }

std::shared_ptr<core::Feature> InstallerController::getInstalledLicense() const {
  return installedLog_ ? installedLog_->getEula() : nullptr;
}

bool InstallerController::isLicenseUnchanged() const {
  return isSameLicense(getInstalledLicense(), findLicense());
}

// Keeps the licence feature from the current install data, not the one from the installed log,
// once both are found to be the same. In every other case license_ is left as it was.
void InstallerController::keepInstalledLicense() {
  std::shared_ptr<core::Feature> found = findLicense();
  if (isSameLicense(getInstalledLicense(), found)) license_ = std::move(found);
}

// Tries the configured program first, then the shortcuts in the installed log. A configured path
// that resolves to nothing, does not exist or is a folder does not end the search; only the word
// for "start nothing" does, giving an empty path.
CowString InstallerController::getLaunchProgramPath() const {
  const CowString launchApp = installData_->settings().launchApp();
  if (launchApp == kNoLaunchApp) return {};
  if (!launchApp.isEmpty()) {
    CowString top(launchApp);
    CowString rest;
    PathResolver::splitPath(launchApp, top, rest);
    const CowString path = pathResolver_->resolve(top, rest);
    bool isFolder = false;
    if (!path.isEmpty() && halOut_->exists(path, &isFolder) && !isFolder) return path;
  }

  // The installed program: a desktop shortcut's program first, else the
  // first shortcut to a program file.
  std::shared_ptr<core::Shortcut> toProgram;
  for (unsigned i = 0; i < installedLog_->getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> feature = installedLog_->getFeature(i);
    if (!feature) continue;
    for (unsigned j = 0; j < feature->shortcutCount(); ++j) {
      const std::shared_ptr<core::Shortcut> shortcut = feature->shortcut(j);
      if (!shortcut) continue;
      // A desktop shortcut wins at once, whatever its target's extension, so the loops cannot stop
      // at the first ".exe". If feature 0 links a.exe from elsewhere and feature 3 links b.exe
      // from the desktop, the result is b.exe; without the desktop one it is a.exe.
      if (shortcut->linkPos() == core::ShortcutDesktop) return shortcut->linkedTo();
      if (!toProgram && endsWith(shortcut->linkedTo(), kProgramExtension)) toProgram = shortcut;
    }
  }
  return toProgram ? toProgram->linkedTo() : CowString();
}

}  // namespace instlogic
