// The selection of offered features, the features they need, and the split of
// the selection against the installed features into what to install and what
// to remove.
#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

using FeatureList = std::vector<std::shared_ptr<core::Feature>>;

// Selects what the starting features need, and what that needs in turn. A
// work list in place of recursion: a feature is inserted before its own
// components are visited, so a cycle ends, and a long chain cannot exhaust
// the stack.
void selectComponents(const core::InstallData& data, SelectedFeatures& selected,
                      FeatureList pending) {
  while (!pending.empty()) {
    const std::shared_ptr<core::Feature> feature = pending.back();
    pending.pop_back();
    for (unsigned i = 0; i < feature->componentFeatureCount(); ++i) {
      std::shared_ptr<core::Feature> component = data.findElement(feature->componentFeature(i));
      if (component && selected.insert(component).second) pending.push_back(std::move(component));
    }
  }
}

// Bytes as a sum that stops at the largest value instead of wrapping; a
// negative size counts as nothing.
void addBytes(std::uint64_t& sum, std::int64_t bytes) {
  if (bytes <= 0) return;
  const auto value = static_cast<std::uint64_t>(bytes);
  sum = value > std::numeric_limits<std::uint64_t>::max() - sum
            ? std::numeric_limits<std::uint64_t>::max()
            : sum + value;
}

bool lessByFullName(const std::shared_ptr<core::Feature>& a,
                    const std::shared_ptr<core::Feature>& b) {
  return zelutils::compareNoCase(a->fullName(), b->fullName()) < 0;
}

// The features of the set in the tree order of the install data (parents
// before their sub-features); features outside the tree follow by full name.
FeatureList inTreeOrder(const core::InstallData& data, SelectedFeatures features) {
  FeatureList ordered;
  FeatureList pending = {data.root()};
  while (!pending.empty() && !features.empty()) {
    const std::shared_ptr<core::Feature> feature = pending.back();
    pending.pop_back();
    if (features.erase(feature) != 0) ordered.push_back(feature);
    for (unsigned i = feature->subFeatureCount(); i-- > 0;) {
      if (auto sub = feature->subFeature(i)) pending.push_back(std::move(sub));
    }
  }
  FeatureList rest(features.begin(), features.end());
  std::stable_sort(rest.begin(), rest.end(), lessByFullName);
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

// The features of the set in the installed log's order; others follow by
// full name.
FeatureList inLogOrder(const InstalledLog& log, SelectedFeatures features) {
  FeatureList ordered;
  for (unsigned i = 0; i < log.getFeatureCount() && !features.empty(); ++i) {
    const std::shared_ptr<core::Feature> feature = log.getFeature(i);
    if (features.erase(feature) != 0) ordered.push_back(feature);
  }
  FeatureList rest(features.begin(), features.end());
  std::stable_sort(rest.begin(), rest.end(), lessByFullName);
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

}  // namespace

bool InstallerController::isCategoryOrRoot(const core::Feature& feature) {
  const core::Feature* parent = feature.parent();
  return parent == nullptr || parent->parent() == nullptr;
}

bool InstallerController::isFeatureSelected(const std::shared_ptr<core::Feature>& feature) const {
  return feature && selectedFeatures_.count(feature) != 0;
}

bool InstallerController::selectFeature(const std::shared_ptr<core::Feature>& feature) {
  if (!feature) return false;
  const bool inserted = selectedFeatures_.insert(feature).second;
  selectComponents(*installData_, selectedFeatures_, {feature});
  return inserted;
}

void InstallerController::deselectFeature(const std::shared_ptr<core::Feature>& feature) {
  if (!feature) return;
  selectedFeatures_.erase(feature);
  // Hidden components go with it: the user cannot take them away alone.
  FeatureList pending = {feature};
  while (!pending.empty()) {
    const std::shared_ptr<core::Feature> current = pending.back();
    pending.pop_back();
    for (unsigned i = 0; i < current->componentFeatureCount(); ++i) {
      std::shared_ptr<core::Feature> component =
          installData_->findElement(current->componentFeature(i));
      if (component && isFeatureSelected(component) && !isFeatureShown(component)) {
        selectedFeatures_.erase(component);
        pending.push_back(std::move(component));
      }
    }
  }
  // What the remaining features need comes back.
  selectComponents(*installData_, selectedFeatures_,
                   FeatureList(selectedFeatures_.begin(), selectedFeatures_.end()));
}

void InstallerController::clearSelection(bool wipe) {
  wipeOldInstallation_ = wipe;
  selectedFeatures_.clear();
  defaultFeaturesPreselected_ = false;
}

bool InstallerController::isFeatureShown(const std::shared_ptr<core::Feature>& feature) const {
  if (!feature) return false;
  const std::shared_ptr<core::Feature> root = getFeatureRoot();
  // A feature for some platforms only is judged by the features above it.
  const core::Feature* current = feature.get();
  if (feature->platforms() != -1 && feature->parent() != root.get()) current = feature->parent();
  for (; current != nullptr && !isCategoryOrRoot(*current); current = current->parent()) {
    if (current->mode() == core::FeatureModeNotVisible) return false;
  }
  return true;
}

void InstallerController::rebuildSelectionFromIndex() {
  selectedFeatures_.clear();
  defaultFeaturesPreselected_ = false;
  failedFeatureCount_ = 0;
  for (const FeaturePair& pair : featureIndex_) {
    if (!pair.offered) continue;
    selectedFeatures_.insert(pair.offered);
    if (pair.installed && pair.installed->isFailed()) ++failedFeatureCount_;
  }
  // The language's features join the rebuilt selection.
  if (languageId_ != 0) setLanguage(languageId_, getLanguageName());
}

std::shared_ptr<core::Feature> InstallerController::findOrCreateFeature(const CowString& path) {
  std::shared_ptr<core::Feature> current = getFeatureRoot();
  if (!current) return nullptr;
  const std::u16string_view text = path.view();
  std::size_t start = text.find(u'/');
  // The first part names the category.
  while (start != std::u16string_view::npos) {
    const std::size_t end = text.find(u'/', start + 1);
    const std::u16string_view part =
        text.substr(start + 1, end == std::u16string_view::npos ? end : end - start - 1);
    start = end;
    // "Feature//X" is "Feature/X".
    if (part.empty()) continue;
    const CowString name(part.data(), static_cast<int>(part.size()));
    std::shared_ptr<core::Feature> next = current->findSubFeature(name);
    if (!next) {
      next = std::make_shared<core::Feature>();
      if (!next->setName(name) || !current->addSubFeature(next)) {
        DBGCHK("Cannot add a feature on the path");
        return nullptr;
      }
    }
    current = std::move(next);
  }
  return current;
}

std::shared_ptr<core::Feature> InstallerController::findOfferedFeature(
    const std::shared_ptr<core::Feature>& installed) const {
  const auto& byInstalled = featureIndex_.get<ByFirst>();
  const auto found = byInstalled.find(installed.get());
  return found == byInstalled.end() ? nullptr : found->offered;
}

std::shared_ptr<core::Feature> InstallerController::findInstalledFeature(
    const std::shared_ptr<core::Feature>& offered) const {
  const auto& byOffered = featureIndex_.get<BySecond>();
  const auto found = byOffered.find(offered.get());
  return found == byOffered.end() ? nullptr : found->installed;
}

void InstallerController::computeFeatureChanges(FeatureList& toInstall, FeatureList& toRemove) {
  SelectedFeatures installs;
  SelectedFeatures removals;
  const std::int32_t mode = pageSequence_->getMode();
  if (mode == WizardModeRepairBroken || mode == WizardModeRepair) {
    for (unsigned i = 0; i < installedLog_->getFeatureCount(); ++i) {
      const std::shared_ptr<core::Feature> installed = installedLog_->getFeature(i);
      if (!installed) continue;
      if (mode == WizardModeRepairBroken && !installed->isMarked()) continue;
      std::shared_ptr<core::Feature> offered = findOfferedFeature(installed);
      if (!offered) offered = findOrCreateFeature(installed->name());
      // A name without a feature part leads to the category itself, which
      // is never overwritten.
      if (!offered || isCategoryOrRoot(*offered)) continue;
      copyFeatureAttributes(*offered, *installed);
      removals.insert(installed);
      installs.insert(offered);
    }
  } else {
    if (options_.uninstallFeature.isEmpty()) {
      const std::int32_t compareMode = downgradeAccepted_               ? FeatureCompareDowngrade
                                       : installedVersionRelation_ != 0 ? FeatureCompareOtherVersion
                                                                        : FeatureCompareSameVersion;
      for (const std::shared_ptr<core::Feature>& offered : selectedFeatures_) {
        const std::shared_ptr<core::Feature> installed = findInstalledFeature(offered);
        if (!installed) {
          installs.insert(offered);
        } else if (!uninstallList_.empty() ||
                   featureNeedsUpdate(compareMode, *installed, *offered)) {
          installs.insert(offered);
          removals.insert(installed);
        }
      }
    }
    for (const FeaturePair& pair : featureIndex_) {
      if (!isFeatureSelected(pair.offered)) removals.insert(pair.installed);
    }
    if (installedVersionRelation_ != 0) {
      for (unsigned i = 0; i < installedLog_->getFeatureCount(); ++i) {
        const std::shared_ptr<core::Feature> installed = installedLog_->getFeature(i);
        if (installed && !findOfferedFeature(installed)) removals.insert(installed);
      }
    }
  }
  toInstall = inTreeOrder(*installData_, std::move(installs));
  toRemove = inLogOrder(*installedLog_, std::move(removals));
}

std::uint64_t InstallerController::computeSpaceNeeded(bool countRemovals) {
  FeatureList toInstall;
  FeatureList toRemove;
  computeFeatureChanges(toInstall, toRemove);
  std::uint64_t needed = 0;
  for (const auto& feature : toInstall) addBytes(needed, feature->reqSpace());
  if (!countRemovals) return needed;
  std::uint64_t freed = 0;
  for (const auto& feature : toRemove) addBytes(freed, feature->reqSpace());
  if (foreignInstalledLog_) {
    for (unsigned i = 0; i < foreignInstalledLog_->getFeatureCount(); ++i) {
      if (const auto feature = foreignInstalledLog_->getFeature(i)) {
        addBytes(freed, feature->reqSpace());
      }
    }
  }
  return freed >= needed ? 0 : needed - freed;
}

std::uint64_t InstallerController::computeInstallBytes(bool countRemovals) {
  return computeSpaceNeeded(countRemovals);
}

core::VersionNumber InstallerController::getEffectiveVersion(bool withOnline) const {
  core::VersionNumber version = installData_->settings().revisionNumber();
  if (installedVersionRelation_ == 0 && !downgradeAccepted_ &&
      core::VersionNumber::compare(installedLog_->getRevisionNumber(), version) > 0) {
    version = installedLog_->getRevisionNumber();
  }
  // With online features the bulletin's newest version is what the run
  // brings when it is higher still.
  if (withOnline && useOnlineFeatures_ && updateSource_ != nullptr) {
    if (const auto latest = updateSource_->getBulletin()->latestVersion();
        latest && core::VersionNumber::compare(latest->revNum(), version) > 0) {
      version = latest->revNum();
    }
  }
  return version;
}

}  // namespace instlogic
