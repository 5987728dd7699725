/*
 * Reads an update bulletin from bytes and merges its newest version into the install data.
 * parseBulletin has to come first: mergeOnlineFeatures works on the bulletin it stored and returns
 * false while that has no newest version. Features that the merge adds or updates get a selection
 * state, from which the update report later tells the two apart.
 */
#include "instlogic/update/UpdatePatcher.h"

#include "core/model/InstallData.h"
#include "instlogic/wizard/InstallerController.h"
#include "zelutils/DbgChk.h"

namespace instlogic {

UpdatePatcher::UpdatePatcher(InstallerController& controller) : controller_(controller) {}

bool UpdatePatcher::parseBulletin(std::span<const std::uint8_t> bytes) {
  // A fresh object rather than a reused one: whoever copied the pointer from getBulletin keeps the
  // old bulletin unchanged. The old one is not restored here when the parse fails.
  bulletin_ = std::make_shared<core::Bulletin>();
  return bulletin_->parse(bytes, controller_.getInstallData().settings().liveUpdateUrl(),
                          core::BulletinSortFeatures);
}

bool UpdatePatcher::needsUpdate(const core::Feature& installed, const core::Feature& offered,
                                bool& needed) {
  needed = featureNeedsUpdate(FeatureCompareUpdateCheck, installed, offered);
  return needed;
}

bool UpdatePatcher::mergeOnlineFeatures(bool updateKnown) {
  const std::shared_ptr<core::BulletinVersion> latest = bulletin_->latestVersion();
  if (latest == nullptr) return false;
  core::InstallData& data = controller_.getInstallData();
  for (const std::shared_ptr<core::Feature>& offered : latest->features()) {
    if (offered == nullptr || !core::isAcceptedByBulletinStatus(bulletin_->status(), *offered)) {
      continue;
    }
    const std::shared_ptr<core::Feature> existing = data.findElement(offered->name());
    if (existing == nullptr) {
      addOnlineFeature(*offered);
      continue;
    }
    bool needed = false;
    // Without updateKnown the comparison is skipped and known features stay as they are.
    if (updateKnown && needsUpdate(*existing, *offered, needed)) {
      copyFeatureAttributes(*existing, *offered);
      existing->setSelectionState(kUpdatedByBulletin);
    }
  }
  if (updateKnown) {
    const core::InstallerVariableList& variables = *latest->installerVariables();
    for (int i = 0; i < variables.count(); ++i) {
      if (auto variable = variables.variable(i)) data.installerVariables().replace(variable);
    }
  }
  return true;
}

void UpdatePatcher::addOnlineFeature(const core::Feature& feature) {
  core::InstallData& data = controller_.getInstallData();
  const zelutils::CowString& path = feature.name();
  // A missing slash (npos) becomes -1. In "Feature/Doc/Help" the last slash is at 11, so the
  // parent is "Feature/Doc" and the new name "Help".
  const int slash = static_cast<int>(path.view().rfind(u'/'));
  std::shared_ptr<core::Feature> parent;
  zelutils::CowString name = path;
  if (slash >= 0) {
    parent = data.findElement(path.left(slash));
    name = path.midFrom(slash + 1);
  } else {
    parent = path == zelutils::CowString(u"Feature") ? data.featureRoot() : data.extraDataRoot();
  }
  // A parent has to be merged before its children, since a feature whose parent is not found is
  // dropped.
  if (parent == nullptr) {
    DBGCHK("UpdatePatcher: the parent of an online feature is missing");
    return;
  }
  // The clone is renamed and marked, so the bulletin's own feature keeps its full path.
  const std::shared_ptr<core::Feature> added = feature.clone(false);
  added->setName(name);
  added->setSelectionState(kAddedFromBulletin);
  parent->addSubFeature(added);
}

}  // namespace instlogic
