// The images the wizard shows, copied out of the payload into the working
// folder so that the pages and the painter load them as ordinary files.
#include <vector>

#include "core/Themes.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kThemeEntry = u"Theme";
constexpr const char16_t* kBackgroundName = u"bkgnd_KorVan";

}  // namespace

bool InstallerController::extractTheme() {
  const CowString scheme = core::colourSchemeSuffix(getBkGndTheme());
  std::vector<CowString> sizes;
  core::screenSizeSuffixes(sizes);
  for (const CowString& size : sizes) {
    std::vector<std::uint8_t> bytes;
    if (!payloadArchive_->extractToBuffer(CowString(kThemeEntry) + size, bytes)) continue;
    // The painter's order: screen size first, then the colour scheme.
    const CowString path =
        platform::joinPath(workingFolder_, CowString(kBackgroundName) + size + scheme + u".bmp");
    if (!platform::writeWholeFile(*halIn_, bytes, path)) {
      logError(u"Cannot write the theme bitmap " + path);
      return false;
    }
  }
  overrideImagesFolder(workingFolder_);
  return true;
}

}  // namespace instlogic
