/*
 * Runs a package through a FeaturePackageReader whose sink keeps only text. With re-rooting off
 * the reader records bare names of files that were never written, so resume and discard must not
 * be called on it.
 */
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
  // The result is not used: a second file makes the reader fail although the text is complete.
  // Pass an empty text, since only its content decides.
  controller.getPayloadArchive().extract(element.fullName(), reader);
  return !text.isEmpty();
}

bool readPackedTextFile(InstallerController& controller, platform::PlatformAccess& platform,
                        const CowString& path, CowString& text) {
  PackageTextCollector collector(text);
  FeaturePackageReader reader(controller.getPathResolver(), collector, *controller.getHalOut());
  reader.setReRooting(false);
  return decodeLzmaPackageFile(platform, path, reader) && !text.isEmpty();
}

}  // namespace instlogic
