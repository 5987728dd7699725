#include "instlogic/package/PackagedText.h"

#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/package/PackageTextCollector.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;

bool extractPackagedText(InstallerController& controller, const core::Element& element,
                         CowString& text) {
  PackageTextCollector collector(text);
  FeaturePackageReader reader(controller.getPathResolver(), collector, *controller.getHalOut());
  reader.setReRooting(false);
  controller.getPayloadArchive().extract(element.fullName(), reader);
  return !text.isEmpty();
}

bool readPackedTextFile(InstallerController& controller, platform::PlatformAccess& platform,
                        const CowString& path, CowString& text) {
  const std::int32_t file = platform.openFileForRead(path);
  if (file == platform::kNoFile) return false;
  std::uint64_t size = 0;
  bool decoded = false;
  if (platform.getOpenFileSize(file, size)) {
    PackageTextCollector collector(text);
    FeaturePackageReader reader(controller.getPathResolver(), collector, *controller.getHalOut());
    reader.setReRooting(false);
    decoded = decodeLzmaFromFile(platform, file, size, reader);
  }
  platform.closeFile(file);
  return decoded && !text.isEmpty();
}

}  // namespace instlogic
