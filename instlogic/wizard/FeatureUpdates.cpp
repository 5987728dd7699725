// Comparing an installed feature with an offered one, taking over the
// offered attributes, and finding the features that need an update.
#include "instlogic/wizard/InstallerController.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

// Equal versions are the only way to the later tests. Differing ones decide at once and are not
// ordered: installed "2.0" against offered "1.0" gives true, installed "1.2" against an empty
// offer gives false.
bool featureNeedsUpdate(std::int32_t mode, const core::Feature& installed,
                        const core::Feature& offered) {
  if (installed.isFailed()) return true;
  // Exact comparisons throughout: the texts are the build's own.
  if (installed.version() != offered.version()) {
    // An offer without a version never replaces a versioned installation.
    return installed.version().isEmpty() || !offered.version().isEmpty();
  }
  if (offered.isMarked()) return false;
  if (installed.digest() == offered.digest()) return false;
  // In this mode different content is enough; otherwise the offer must also be strictly newer, so
  // equal timestamps give false.
  if (mode == FeatureCompareDowngrade) return true;
  return installed.timestamp() < offered.timestamp();
}

void copyFeatureAttributes(core::Feature& destination, const core::Feature& source) {
  destination.setPrompt(source.prompt());
  // An empty description leaves the destination's own text; the other attributes are overwritten
  // even when empty.
  if (!source.desc().isEmpty()) destination.setDesc(source.desc());
  destination.setPresel(source.presel());
  destination.setMode(source.mode());
  destination.setSkippable(source.isSkippable());
  destination.setInstallAsAdmin(source.installAsAdmin());
  destination.setPlatforms(source.platforms());
  destination.setLocaleId(source.localeId());
  destination.setReqSpace(source.reqSpace());
  destination.setCompressedSize(source.compressedSize());
  destination.setUrl(source.url());
  destination.setDigest(source.digest());
  destination.setTimestamp(source.timestamp());
  destination.setVersion(source.version());
  // Without clearing, a second copy would append the component features again.
  destination.clearComponentFeatures();
  for (unsigned i = 0; i < source.componentFeatureCount(); ++i) {
    destination.addComponentFeature(source.componentFeature(i));
  }
}

// Besides answering, this deselects features whose installed copy needs no update. A selected
// feature absent from the log stays selected but does not count as needed.
bool markFeaturesToUpdate(const InstalledLog& installedLog, core::Feature& feature) {
  bool needed = false;
  if (feature.selectionState() != 0) {
    const zelutils::CowString name = feature.fullName();
    for (unsigned i = 0; i < installedLog.getFeatureCount(); ++i) {
      const std::shared_ptr<core::Feature> installed = installedLog.getFeature(i);
      if (!installed || zelutils::compareNoCase(installed->name(), name) != 0) continue;
      if (featureNeedsUpdate(FeatureCompareUpdateCheck, *installed, feature)) {
        needed = true;
      } else {
        feature.setSelectionState(0);
      }
    }
  }
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    // The call stands before the flag is set, not behind a short-circuit, so later siblings are
    // still visited and deselected after a hit.
    if (markFeaturesToUpdate(installedLog, *feature.subFeature(i))) needed = true;
  }
  return needed;
}

bool InstallerController::hasFeatureUpdates() const {
  const std::shared_ptr<core::Feature> root = installData_->featureRoot();
  // Though the method is const, the offered tree's selection changes here; without a root the
  // answer is false.
  return root && markFeaturesToUpdate(*installedLog_, *root);
}

}  // namespace instlogic
