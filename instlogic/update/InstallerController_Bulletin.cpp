// The controller's side of the update bulletin (merging it into the install
// data with its download sources) and the language packages that lie beside
// the program: translation files in "custom" (the custom language) and
// language packages in "update".
#include "core/model/InstallData.h"
#include "core/values/LanguageNames.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileDigests.h"
#include "platform/FileFinder.h"
#include "platform/PathText.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kCustomLanguageFolder = u"custom";
constexpr const char16_t* kUpdateFolder = u"update";

// A local language package is never older than anything else.
const zelutils::TimeValue kNewestTimestamp = zelutils::TimeValue::fromSeconds(2147483647, 999);

// The names of the files (not folders) of a folder on the platform, in the
// order the search lists them.
std::vector<CowString> listFiles(platform::PlatformAccess& platform, const CowString& folder) {
  std::vector<CowString> names;
  std::unique_ptr<platform::FileFinder> finder;
  // When the search fails the list is empty, and both folder scans then simply add nothing.
  if (!platform.findFiles(folder, finder) || finder == nullptr) return names;
  do {
    // In a do-while loop, continue jumps to the condition, so next() still moves past the folder
    // entry.
    if (finder->isFolder()) continue;
    CowString name;
    finder->name(name);
    names.push_back(name);
  } while (finder->next());
  return names;
}

// A bulletin feature's package on the update server: the package name
// (as in the payload and the package caches) in the bulletin's folder, which
// is the feature's url.
CowString serverPackageAddress(const core::Feature& feature) {
  const CowString& folder = feature.url();
  // The url must not be empty, or the index would fall before the text; applyBulletin skips such
  // features before it calls this.
  const char16_t last = folder[folder.length() - 1];
  // Folders "maps/eu" and "maps/eu/" both give "maps/eu/" followed by the package name, without a
  // doubled separator.
  return last == u'/' || last == u'\\' ? folder + feature.archiveEntryName(true)
                                       : folder + u"/" + feature.archiveEntryName(true);
}

}  // namespace

// Stores the bytes, lets the update source merge its features, then registers a server source for
// each feature of the latest version that the bulletin's status accepts. Without an update source
// only the storing happens, and without a latest version no source is registered.
void InstallerController::applyBulletin(const std::vector<std::uint8_t>& bytes) {
  setLastBulletin(bytes);
  if (updateSource_ == nullptr) return;
  updateSource_->mergeOnlineFeatures(false);
  const std::shared_ptr<core::Bulletin> bulletin = updateSource_->getBulletin();
  const std::shared_ptr<core::BulletinVersion> latest = bulletin->latestVersion();
  if (latest == nullptr) return;
  for (const std::shared_ptr<core::Feature>& feature : latest->features()) {
    if (feature == nullptr || !core::isAcceptedByBulletinStatus(bulletin->status(), *feature)) {
      continue;
    }
    // A negative size means "unknown": no package with it is queued.
    if (feature->compressedSize() < 0 || feature->url().isEmpty()) continue;
    // The size check above also guards this cast: -1 would become 18446744073709551615 bytes.
    packageRegistry_->addSource(*feature, PackageSourceServer, serverPackageAddress(*feature),
                                static_cast<std::uint64_t>(feature->compressedSize()));
  }
}

// ---- local language packages

CowString InstallerController::customLanguageExtension() const {
  const std::shared_ptr<core::Feature> languages = installData_->languageTemplateFeature();
  const std::shared_ptr<core::LanguageTemplate> languageTemplate =
      languages ? findExtraFeature(languages) : nullptr;
  if (languageTemplate == nullptr) return CowString();
  CowString top, folder, fileName;
  languageTemplate->splitPattern(top, folder, fileName);
  const CowString extension = zelutils::extensionOf(fileName);
  // The dot is put back because scanCustomLanguage compares the file name's tail from its last dot
  // onwards. An empty result means there is no custom language to look for.
  return extension.isEmpty() ? CowString() : CowString(u".") + extension;
}

void InstallerController::scanCustomLanguage() {
  const CowString extension = customLanguageExtension();
  if (extension.isEmpty()) return;
  const CowString folder =
      platform::joinPath(zelutils::AppPaths::instance().programFolder(), kCustomLanguageFolder);
  CowString found;
  for (const CowString& name : listFiles(*halIn_, folder)) {
    const std::size_t dot = name.view().rfind(u'.');
    if (dot == std::u16string_view::npos) continue;
    // Only the part from the last dot counts, and case does not: "my.voice.ABC" is compared as
    // ".ABC" and matches ".abc".
    if (zelutils::compareNoCase(name.midFrom(static_cast<int>(dot)), extension) == 0) {
      // There is no early exit, so of several matching files the one listed last wins, and only
      // that one is added.
      found = platform::joinPath(folder, name);
    }
  }
  if (!found.isEmpty()) addCustomLanguage(found);
}

bool InstallerController::addCustomLanguage(const CowString& path) {
  const std::shared_ptr<core::Feature> languages = installData_->languageTemplateFeature();
  const std::shared_ptr<core::LanguageTemplate> languageTemplate =
      languages ? findExtraFeature(languages) : nullptr;
  if (languageTemplate == nullptr) return false;
  const CowString name = zelutils::fileTitle(path);
  std::uint16_t languageId = 0;
  // The file's title picks the language: a title that names an existing language with a locale id
  // makes the file that language's package. Any other title falls through to the single custom
  // language id.
  if (const auto named = languages->findSubFeature(name)) languageId = named->localeId();
  if (languageId == 0) {
    languageId = static_cast<std::uint16_t>(core::kCustomLanguageId);
    // One custom language at a time: an earlier one of another name goes.
    const std::shared_ptr<core::Feature> earlier = languages->subFeatureByLocale(languageId);
    // An earlier custom language of the same name, case aside, stays; addLanguageFeatureFromFile
    // then finds it by its id and points it at the new file.
    if (earlier != nullptr && zelutils::compareNoCase(earlier->name().c_str(), name.c_str()) != 0) {
      languages->removeSubFeature(earlier);
    }
  }
  return addLanguageFeatureFromFile(languageTemplate, languages, path, languageId, name);
}

// Binds one local file to the feature of a language, creating the feature when the locale has
// none. The content is reset first because that yields the file node which takes the source path.
// The package source is registered last, once the feature carries its size, digest and timestamp.
bool InstallerController::addLanguageFeatureFromFile(
    const std::shared_ptr<core::LanguageTemplate>& languageTemplate,
    const std::shared_ptr<core::Feature>& languages, const CowString& path,
    std::uint16_t languageId, const CowString& name) {
  if (path.isEmpty() || languageTemplate == nullptr || languages == nullptr) return false;
  std::shared_ptr<core::Feature> feature = languages->subFeatureByLocale(languageId);
  if (feature == nullptr) {
    feature = std::make_shared<core::Feature>();
    // The name is used only for a new feature; an existing one keeps its own, so a caller that
    // knows the feature exists may pass an empty name.
    feature->setName(name);
    feature->setLocaleId(languageId);
    if (!languages->addSubFeature(feature)) return false;
  }
  std::shared_ptr<core::FileNode> file;
  if (!feature->resetToPath(languageTemplate->pattern(), zelutils::fileNameOf(path), file) ||
      file == nullptr) {
    return false;
  }
  file->setSourcePath(path);
  std::uint64_t size = 0;
  halIn_->getFileSize(path, size);
  feature->setCompressedSize(static_cast<std::int64_t>(size));
  feature->setDigest(platform::fileSha1Digest(halIn_, path));
  feature->setTimestamp(kNewestTimestamp);
  packageRegistry_->addSource(*feature, PackageSourceLooseFolder, path, size);
  return true;
}

void InstallerController::scanUpdateFolder() {
  const CowString folder =
      platform::joinPath(zelutils::AppPaths::instance().programFolder(), kUpdateFolder);
  for (const CowString& name : listFiles(*halIn_, folder)) {
    // Each file is tried on its own and the result is ignored, so a file that fits no template
    // does not stop the rest.
    addUpdateLanguagePackage(platform::joinPath(folder, name));
  }
}

// The first template whose pattern matches the file name decides, and the match also supplies the
// language id. If a later step fails for that template, the remaining templates are not tried.
bool InstallerController::addUpdateLanguagePackage(const CowString& path) {
  const CowString fileName = zelutils::fileNameOf(path);
  for (int i = 0; i < installData_->languageTemplateCount(); ++i) {
    const std::shared_ptr<core::LanguageTemplate> languageTemplate =
        installData_->languageTemplate(i);
    std::uint16_t languageId = 0;
    if (languageTemplate == nullptr || !languageTemplate->matchFileName(fileName, languageId)) {
      continue;
    }
    const std::shared_ptr<core::Feature> languages =
        installData_->findElement(CowString(u"feature/") + languageTemplate->feature());
    if (languages == nullptr) return false;
    if (languages->subFeatureByLocale(languageId) == nullptr) {
      CowString displayName;
      // Only a language not yet in the list needs a display name. An id of 0, or one without a
      // known name, is refused here before anything is added.
      if (languageId == 0 || !core::languageDisplayName(languageId, displayName)) return false;
      const auto feature = std::make_shared<core::Feature>();
      feature->setName(displayName);
      feature->setVersion(languages->version());
      feature->setLocaleId(languageId);
      if (!languages->addSubFeature(feature)) return false;
    }
    // The language is in the list by now, either from before or added above, so it is found by its
    // id and the empty name is not used.
    return addLanguageFeatureFromFile(languageTemplate, languages, path, languageId, CowString());
  }
  return false;
}

bool InstallerController::customLanguageFilePath(CowString& path) const {
  path = CowString();
  const std::shared_ptr<core::Feature> languages = installData_->languageTemplateFeature();
  if (languages == nullptr) return false;
  const std::shared_ptr<core::Feature> custom =
      languages->subFeatureByLocale(static_cast<std::uint16_t>(core::kCustomLanguageId));
  if (custom == nullptr) return false;
  // The first file of the content, depth first.
  std::vector<std::shared_ptr<core::ContentNode>> pending{custom->contentRoot()};
  while (!pending.empty()) {
    const std::shared_ptr<core::ContentNode> node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->isFile()) {
      const auto file = std::static_pointer_cast<core::FileNode>(node);
      // A file without a source path of its own is reported by its bare name, so the result is not
      // necessarily a full path.
      path = file->sourcePath().isEmpty() ? file->name() : file->sourcePath();
      return true;
    }
    // Children are pushed last to first so that the first one is popped next: with A, B and C, A
    // and everything below it is visited before B. Counting from childCount() down to 1 and using
    // i - 1 keeps the unsigned index from wrapping below zero, also for a node without children.
    for (unsigned i = node->childCount(); i > 0; --i) pending.push_back(node->child(i - 1));
  }
  // Without a file in the content, the path stays empty as set at the start.
  return false;
}

}  // namespace instlogic
