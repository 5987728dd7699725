/*
 * Fills the feature tree and keeps the selection consistent while features are ticked and
 * unticked. refreshSelection walks the tree with addBranch, which sends preselected features
 * through the same onFeatureChecked as a single change and gathers component links and deferred
 * companions on the way. setFeatureSelected then spreads a change over links, companions and
 * sub-features, with one Action per change to record what was visited and unticked. Links are
 * known only after a refresh, so onAutoNext refreshes before it applies the uninstall option.
 */
#include "instlogic/wizard/PageFeatureSelectionLogic.h"

#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/wizard/HookNames.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;

PageFeatureSelectionLogic::PageFeatureSelectionLogic(InstallerController& controller)
    : PageLogic(controller) {
  // Set before the hook runs, so a change made during the hook is not overwritten. onNext answers
  // this flag.
  controller.setInstallOnFeatureSelection(true);
  controller.runHook(hooks::kFeatselEnter);
}

bool PageFeatureSelectionLogic::onNext() { return controller().getInstallOnFeatureSelection(); }

void PageFeatureSelectionLogic::onLeave(std::int32_t nextKind) {
  (void)nextKind;
  // The exit hook runs whichever page comes next.
  controller().runHook(hooks::kFeatselExit);
}

bool PageFeatureSelectionLogic::onAutoNext() {
  refreshSelection();
  const CowString& name = controller().getOptions().uninstallFeature;
  if (!name.isEmpty()) {
    if (const std::shared_ptr<core::Feature> feature =
            controller().getInstallData().findElement(name)) {
      onFeatureChecked(feature, false);
    }
  }
  // Comes last because the redistributables depend on the final selection, including the feature
  // just unticked.
  collectRequiredRedist();
  return true;
}

void PageFeatureSelectionLogic::refreshSelection() {
  if (listener_) listener_->clearTree();
  // A new installation starts with its Default features, once: what the
  // user unticked stays unticked when the page is shown again.
  const std::int32_t mode = controller().getPageSequence().getMode();
  const bool newInstallation = mode == 2 || mode == 7;
  // Read before the controller's flag is set at the end of the fill. In mode 2 the first fill
  // gives true and later ones false; in mode 3 it is false from the start.
  preselectDefaults_ = newInstallation && !controller().areDefaultFeaturesPreselected();
  const std::shared_ptr<core::Feature> root = controller().getFeatureRoot();
  if (root) {
    // Looked up before the walk because addBranch leaves this feature out of the tree and
    // setFeatureSelected does not spread to it. The reset drops the feature of a previously chosen
    // language.
    languageFeature_.reset();
    if (const std::shared_ptr<core::Feature> languages =
            root->findSubFeature(u"AdditionalLanguages")) {
      languageFeature_ = languages->subFeatureByLocale(controller().getLanguageId());
    }
    for (unsigned i = 0; i < root->subFeatureCount(); ++i) {
      if (const std::shared_ptr<core::Feature> feature = root->subFeature(i)) {
        addBranch(root, root, feature);
      }
    }
  }
  if (newInstallation) controller().setDefaultFeaturesPreselected();
  if (listener_) listener_->endFill();
}

void PageFeatureSelectionLogic::addBranch(const std::shared_ptr<core::Feature>& root,
                                          const std::shared_ptr<core::Feature>& parent,
                                          const std::shared_ptr<core::Feature>& feature) {
  if (feature == languageFeature_) return;
  if (feature->mode() == core::FeatureModeNotVisible) {
    // A hidden feature never reaches the listener, but a required one must still be selected. Its
    // sub-features are not walked from here.
    if (feature->presel() == core::FeaturePreselRequired) onFeatureChecked(feature, true);
    return;
  }
  if (feature->platforms() != -1) {
    if (parent != root && parent->presel() == core::FeaturePreselRequired) {
      // A platform-specific companion of a required group goes with it.
      deferred_.push_back(feature);
      // The companion is listed first, so later changes of its parent reach it through
      // setFeatureSelected. This line covers a parent that is already selected by now.
      if (controller().isFeatureSelected(parent)) onFeatureChecked(feature, true);
      return;
    }
    // The platforms value is a bit mask, with -1 for no restriction. A value of 6 meets a target
    // mask of 2 (6 & 2 = 2) and is shown; with mask 1 the result is 0, and the feature is skipped
    // with its whole branch.
    if ((feature->platforms() & controller().getTargetPlatformMask()) == 0) return;
  }
  bool checked = false;
  // Among the sub-features of a "SelLanguageOnly" template the language
  // chooses, not their default preselection.
  if (feature->presel() == core::FeaturePreselRequired ||
      (feature->presel() == core::FeaturePreselDefault && preselectDefaults_ &&
       !controller().isOtherLanguageFeature(*feature))) {
    onFeatureChecked(feature, true);
    checked = true;
  } else {
    // Without a preselection the box shows what the controller already holds, for example a choice
    // from an earlier visit or one made through a link.
    checked = controller().isFeatureSelected(feature);
  }
  // A parent is reported before its children, and a null parent marks the top level.
  if (listener_) listener_->addFeature(parent == root ? nullptr : parent, feature, checked);
  addLinks(feature);
  for (unsigned i = 0; i < feature->subFeatureCount(); ++i) {
    if (const std::shared_ptr<core::Feature> child = feature->subFeature(i)) {
      addBranch(root, feature, child);
    }
  }
  // Expanded only now, when the children have been added.
  if (listener_) listener_->expandFeature(feature, feature->mode() != core::FeatureModeCollapsed);
}

void PageFeatureSelectionLogic::addLinks(const std::shared_ptr<core::Feature>& feature) {
  for (unsigned i = 0; i < feature->componentFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> component =
        controller().getInstallData().findElement(feature->componentFeature(i));
    // Names that match no feature, and components that are not shown, create no link.
    if (component && controller().isFeatureShown(component))
      links_.emplace_back(feature, component);
  }
}

void PageFeatureSelectionLogic::onFeatureChecked(const std::shared_ptr<core::Feature>& feature,
                                                 bool checked) {
  if (!feature) return;
  // Each change starts with an empty record, so features visited by an earlier change can be
  // visited again.
  Action action;
  setFeatureSelected(feature, checked, action);
  if (!checked) {
    // The controller keeps what the rest of the selection needs, so members
    // of a ComponentFeatures cycle bring each other back one at a time. Once
    // all are out, what the remaining selection needs is selected again.
    for (const std::shared_ptr<core::Feature>& gone : action.unchecked) {
      controller().getSelectedFeatures().erase(gone);
    }
    controller().deselectFeature(feature);
  }
  // This also runs for each feature that a refresh selects, not just for the user's clicks.
  controller().runHook(hooks::kFeatselChange);
}

void PageFeatureSelectionLogic::setFeatureSelected(const std::shared_ptr<core::Feature>& feature,
                                                   bool checked, Action& action) {
  // Links, companions and sub-features can lead back to the same feature; the visited set ends
  // such cycles and handles each feature once per change.
  if (!action.visited.insert(feature.get()).second) return;
  for (const std::shared_ptr<core::Feature>& linked : linkedSet(feature, checked)) {
    // Linked features are changed before the feature itself. Those already in the wanted state are
    // passed over, along with their own sub-features.
    if (controller().isFeatureSelected(linked) == checked ||
        action.visited.count(linked.get()) != 0) {
      continue;
    }
    setFeatureSelected(linked, checked, action);
    if (listener_) listener_->setFeatureChecked(linked, checked);
  }
  if (checked) {
    controller().selectFeature(feature);
  } else {
    controller().deselectFeature(feature);
    action.unchecked.push_back(feature);
  }
  // deferred_ may grow while a refresh runs; iterate over a copy.
  const FeatureList deferred = deferred_;
  for (const std::shared_ptr<core::Feature>& companion : deferred) {
    if (companion->parent() == feature.get()) setFeatureSelected(companion, checked, action);
  }
  const PackageRegistry* registry = controller().getPackageRegistry();
  for (unsigned i = 0; i < feature->subFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> child = feature->subFeature(i);
    if (!child || child == languageFeature_) continue;
    // A check does not spread to the other languages of the run's language.
    if (!checked ||
        (registry && registry->hasSource(*child) && !controller().isOtherLanguageFeature(*child))) {
      setFeatureSelected(child, checked, action);
    }
  }
}

// Follows the links transitively with a work list, forwards for a tick and backwards for an
// untick. With App linked to Lib and Lib to Base, ticking App finds Lib and Base, while unticking
// Base finds Lib and App. The starting feature is marked as seen, so a cycle does not return it.
PageFeatureSelectionLogic::FeatureList PageFeatureSelectionLogic::linkedSet(
    const std::shared_ptr<core::Feature>& feature, bool checked) const {
  FeatureList found;
  std::set<const core::Feature*> seen = {feature.get()};
  FeatureList pending = {feature};
  while (!pending.empty()) {
    const std::shared_ptr<core::Feature> current = pending.back();
    pending.pop_back();
    for (const auto& [from, to] : links_) {
      const std::shared_ptr<core::Feature>& source = checked ? from : to;
      const std::shared_ptr<core::Feature>& target = checked ? to : from;
      if (source == current && seen.insert(target.get()).second) {
        found.push_back(target);
        pending.push_back(target);
      }
    }
  }
  return found;
}

void PageFeatureSelectionLogic::previewChange(const std::shared_ptr<core::Feature>& feature,
                                              bool checked, FeatureList& changed) const {
  changed.clear();
  if (!feature) return;
  for (const std::shared_ptr<core::Feature>& linked : linkedSet(feature, checked)) {
    // Only linked features that would really change are listed. Sub-features and deferred
    // companions are not part of the preview, and the selection stays as it is.
    if (controller().isFeatureSelected(linked) != checked) changed.push_back(linked);
  }
}

bool PageFeatureSelectionLogic::getFeatureInfo(const std::shared_ptr<core::Feature>& feature,
                                               CowString& description, bool& downloadable,
                                               bool& unavailable, bool& needsAdmin) const {
  // The feature must not be null here, unlike in previewChange. The return value repeats
  // needsAdmin.
  description = feature->desc();
  downloadable = hasDownloadSource(*feature);
  unavailable = !isFeatureAvailable(*feature);
  needsAdmin = needsAdminRights(*feature);
  return needsAdmin;
}

bool PageFeatureSelectionLogic::isFeatureAvailable(const core::Feature& feature) const {
  // A feature with a package of its own is judged by that package alone. A group of size 0 is
  // available as soon as one child is: of two children, one with a source is enough.
  if (feature.compressedSize() != 0) {
    const PackageRegistry* registry = controller().getPackageRegistry();
    return registry && registry->hasSource(feature);
  }
  if (feature.subFeatureCount() == 0) return true;
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> child = feature.subFeature(i);
    if (child && isFeatureAvailable(*child)) return true;
  }
  return false;
}

bool PageFeatureSelectionLogic::hasDownloadSource(const core::Feature& feature) const {
  if (feature.compressedSize() != 0) {
    std::vector<PackageSource> sources;
    const PackageRegistry* registry = controller().getPackageRegistry();
    if (registry && registry->getSources(feature, sources) &&
        sources.front().priority == PackageSourceServer) {
      return true;
    }
  }
  // The sub-features are searched even when the feature's own package does not come from a server,
  // so one downloadable descendant marks the whole branch.
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> child = feature.subFeature(i);
    if (child && hasDownloadSource(*child)) return true;
  }
  return false;
}

bool PageFeatureSelectionLogic::needsAdminRights(const core::Feature& feature) const {
  // Judges this feature alone; a sub-feature that needs administrator rights does not mark its
  // parent.
  return feature.installAsAdmin() && !controller().isAdministrator();
}

std::uint64_t PageFeatureSelectionLogic::requiredSpace() const {
  return controller().computeSpaceNeeded(true);
}

bool PageFeatureSelectionLogic::hasFailedFeatures() const {
  return controller().getFailedFeatureCount() != 0;
}

}  // namespace instlogic
