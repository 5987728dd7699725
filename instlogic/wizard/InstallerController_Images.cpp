// The images the wizard shows, copied out of the payload into the working
// folder so that the pages and the painter load them as ordinary files.
#include <vector>

#include "core/model/BannerElement.h"
#include "core/values/Themes.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kThemeEntry = u"Theme";
constexpr const char16_t* kWelcomeEntry = u"Welcome";
constexpr const char16_t* kBannersEntry = u"Banners";
// Welcome and banner entries are told apart by their first seven characters.
constexpr std::size_t kImagePrefixLength = 7;
constexpr std::int32_t kUnscaled = 100;

bool isImageEntry(const CowString& name) {
  const CowString::View prefix = name.view().substr(0, kImagePrefixLength);
  return prefix == kWelcomeEntry || prefix == kBannersEntry;
}

CowString welcomeEntry(std::int32_t screenKind) {
  return CowString(kWelcomeEntry) + core::screenKindSuffix(screenKind);
}

}  // namespace

bool InstallerController::extractTheme() {
  const CowString scheme = core::colourSchemeSuffix(getBkGndTheme());
  std::vector<CowString> sizes;
  core::screenSizeSuffixes(sizes);
  for (const CowString& size : sizes) {
    std::vector<std::uint8_t> bytes;
    if (!payloadArchive_->extractToBuffer(CowString(kThemeEntry) + size, bytes)) continue;
    const CowString path =
        platform::joinPath(workingFolder_, core::backgroundFileName(size, scheme));
    if (!platform::writeWholeFile(*halIn_, bytes, path)) {
      logError(u"Cannot write the theme bitmap " + path);
      return false;
    }
  }
  overrideImagesFolder(workingFolder_);
  return true;
}

void InstallerController::chooseWelcomeImages() {
  WantedImages wanted;
  for (std::int32_t kind = 0; kind < core::kScreenKindCount; ++kind) {
    const CowString name = welcomeEntry(kind);
    wanted[name] = name + u".bmp";
  }
  chooseScaledEntries(wanted);
}

void InstallerController::chooseScaledEntries(const WantedImages& wanted) {
  for (std::size_t i = 0; i < payloadArchive_->entryCount(); ++i) {
    const CowString& name = payloadArchive_->getEntry(i).name;
    if (!isImageEntry(name)) continue;
    const std::size_t separator = name.view().rfind(u'_');
    if (separator == CowString::View::npos) continue;
    // A variant for another display scale ends in "_" and its percentage;
    // only the unscaled entries are extracted.
    const CowString tail = name.midFrom(static_cast<int>(separator) + 1);
    if (!tail.isEmpty() && tail[0] >= u'0' && tail[0] <= u'9') {
      std::uint32_t scale = 0;
      if (!zelutils::parseUInt(tail.c_str(), scale) || scale != kUnscaled) continue;
      const CowString base = name.left(static_cast<int>(separator));
      if (wanted.count(base)) banners_[base] = kUnscaled;
      continue;
    }
    if (wanted.count(name)) banners_[name] = kUnscaled;
  }
}

void InstallerController::extractBanners() {
  // The payload numbers the banners per screen kind, counting only those
  // that have an image for the kind.
  WantedImages wanted;
  for (std::int32_t kind = 0; kind < core::kScreenKindCount; ++kind) {
    std::int32_t number = 0;
    for (int i = 0; i < installData_->bannerCount(); ++i) {
      const std::shared_ptr<core::BannerElement> banner = installData_->banner(i);
      if (!banner || !banner->isAvailable(kind)) continue;
      CowString entry;
      entry.format(u"Banners/%d%s", number++, core::screenKindSuffix(kind));
      wanted[entry] = banner->imageFileName(kind);
    }
  }
  chooseScaledEntries(wanted);
  for (const auto& [entry, fileName] : wanted) {
    if (fileName.isEmpty()) continue;
    CowString path;
    extractImage(entry, fileName, path);
  }
}

CowString InstallerController::extractWelcomeImage(std::int32_t screenKind) {
  const CowString name = welcomeEntry(screenKind);
  CowString path;
  extractImage(name, name + u".bmp", path);
  return path;
}

bool InstallerController::extractImage(const CowString& entryName, const CowString& fileName,
                                       CowString& path) {
  path.clear();
  const auto chosen = banners_.find(entryName);
  if (chosen == banners_.end()) return false;
  // The file name comes from the install data: anything but one plain name
  // would put the image outside the working folder.
  if (!isPlainPackageName(fileName)) {
    logError(u"Image file name refused: " + fileName);
    return false;
  }
  CowString source = entryName;
  if (chosen->second != kUnscaled) source += u"_" + zelutils::formatInt(chosen->second);
  std::vector<std::uint8_t> bytes;
  if (!payloadArchive_->extractToBuffer(source, bytes)) return false;
  const CowString target = platform::joinPath(workingFolder_, fileName);
  if (!platform::writeWholeFile(*halIn_, bytes, target)) return false;
  path = target;
  logInfo(u"Extracted banner at " + path);
  return true;
}

}  // namespace instlogic
