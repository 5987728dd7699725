/*
 * Builds the ordered list of page kinds for a wizard mode and moves an index along it. setMode
 * evaluates its conditions once, takes the built-in kinds from builtInKinds and lets
 * insertCustomPages place the project's own pages between them. next, back, jumpToKind and
 * replaceAll move index_ and show the page through showCurrent; setMode, removeKind and
 * insertAfterCurrent show nothing. The getters for the current and next kind answer PageKindNone
 * when the index lies outside the list.
 */
#include "instlogic/wizard/PageSequence.h"

#include <algorithm>

#include "core/model/CustomPageLayout.h"
#include "core/model/Feature.h"
#include "core/values/Platforms.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSwitching.h"
#include "zelutils/DbgChk.h"

namespace instlogic {

namespace {

// The conditions of the mode table, evaluated once per mode change.
struct ModeConditions {
  bool license = false;             // a licence for the current language
  bool selectableFeatures = false;  // some top-level feature can be chosen
  bool newerInstaller = false;      // only when the installed version is the offered one
  bool useConfig = false;           // the run uses saved settings (use_config)
};

// The built-in kinds of a mode, in walking order. Asks the controller for
// the target and the redistributables and may set its for-all-users choice.
std::vector<std::int32_t> builtInKinds(InstallerController& controller, std::int32_t mode,
                                       const ModeConditions& conditions) {
  std::vector<std::int32_t> kinds;
  const auto add = [&kinds](std::int32_t kind) { kinds.push_back(kind); };
  const auto addInstallationAndEnd = [&add] {
    add(PageKindInstallation);
    add(PageKindEndInstall);
  };
  switch (mode) {
    case WizardModePrerequisites:
      // With saved settings the pages that ask for something are left out; an install then
      // consists of prerequisites, installation and end.
      if (!conditions.useConfig) add(PageKindTethering);
      add(PageKindPrerequisites);
      break;
    case WizardModeInstall:
      if (!conditions.useConfig) add(PageKindTethering);
      add(PageKindPrerequisites);
      if (!conditions.useConfig) {
        if (conditions.newerInstaller) add(PageKindNewVersion);
        add(PageKindWelcome);
        if (conditions.license) add(PageKindLicense);
        if (controller.isDesktopTarget()) {
          const std::int32_t whichUsers = controller.getInstallData().settings().whichUsers();
          // The project setting 2 leaves the choice to the user. Otherwise no page is shown and
          // the choice is fixed here: 0 installs for all users, any other value does not.
          if (whichUsers == 2) {
            add(PageKindUsers);
          } else {
            controller.setForAllUsers(whichUsers == 0);
          }
          add(PageKindDesktopDestination);
        } else {
          add(PageKindDestination);
        }
        if (conditions.selectableFeatures) add(PageKindFeatureSelection);
      }
      addInstallationAndEnd();
      break;
    case WizardModeUpdateFeatures:
      add(PageKindPrerequisites);
      add(PageKindWelcome);
      if (conditions.license && !controller.isLicenseUnchanged()) add(PageKindLicense);
      addInstallationAndEnd();
      break;
    case WizardModeModifyFeatures:
      add(PageKindWelcome);
      if (conditions.license) add(PageKindLicense);
      add(PageKindFeatureSelection);
      addInstallationAndEnd();
      break;
    case WizardModeUninstall:
      add(PageKindWelcome);
      addInstallationAndEnd();
      break;
    case WizardModeChange:
    case WizardModeChangePreviousGeneration:
      if (!conditions.useConfig) add(PageKindTethering);
      add(PageKindPrerequisites);
      if (!conditions.useConfig) {
        // After the welcome page here, before it in the install mode.
        add(PageKindWelcome);
        if (conditions.newerInstaller) add(PageKindNewVersion);
        if (conditions.license) add(PageKindLicense);
        if (mode == WizardModeChangePreviousGeneration) {
          add(controller.isDesktopTarget() ? PageKindDesktopDestination : PageKindDestination);
        }
        // The redistributables page appears only when there is no feature page, and the controller
        // is asked about missing ones only in that case.
        if (conditions.selectableFeatures) {
          add(PageKindFeatureSelection);
        } else if (controller.checkMissingRedistributables()) {
          add(PageKindRedistributables);
        }
      }
      addInstallationAndEnd();
      break;
    case WizardModeNewVersion:
      // A run started in the new-version update mode checks the prerequisites first; otherwise the
      // page that presents the new version takes that place.
      add(controller.getOptions().updateMode == UpdateModeNewVersion ? PageKindPrerequisites
                                                                     : PageKindNewVersion);
      addInstallationAndEnd();
      break;
    case WizardModeRepairBroken:
    case WizardModeRepair: {
      const bool missing = controller.checkMissingRedistributables();
      add(PageKindPrerequisites);
      add(PageKindWelcome);
      if (missing) add(PageKindRedistributables);
      addInstallationAndEnd();
      break;
    }
    case WizardModeFullBackup:
      addInstallationAndEnd();
      break;
    // An unknown mode gives an empty list, which leaves the index outside it.
    default:
      break;
  }
  return kinds;
}

// The custom pages' mode bit of a wizard mode; 0 for modes without custom
// pages.
std::int32_t customPageModeBit(std::int32_t mode) {
  switch (mode) {
    case WizardModeInstall:
      return core::CustomPageModeInstall;
    case WizardModeUpdateFeatures:
    case WizardModeModifyFeatures:
      return core::CustomPageModeUpdate;
    case WizardModeUninstall:
      return core::CustomPageModeUninstall;
    case WizardModeChange:
    case WizardModeChangePreviousGeneration:
      return core::CustomPageModeChange;
    case WizardModeNewVersion:
      return core::CustomPageModeNewVersion;
    case WizardModeRepairBroken:
    case WizardModeRepair:
      return core::CustomPageModeRepair;
    default:
      return 0;
  }
}

}  // namespace

zelutils::CowString pageName(std::int32_t kind) {
  switch (kind) {
    case PageKindTethering:
      return u"Tethering page";
    case PageKindPrerequisites:
      return u"Prerequisites page";
    case PageKindNewVersion:
      return u"New version page";
    case PageKindWelcome:
      return u"Welcome page";
    case PageKindLicense:
      return u"License page";
    case PageKindUsers:
      return u"Users page";
    case PageKindDestination:
    // Both destination kinds share a name because insertCustomPages uses these texts to look up
    // the custom pages that follow a page.
    case PageKindDesktopDestination:
      return u"Destination page";
    case PageKindFeatureSelection:
      return u"Feature selection page";
    case PageKindRedistributables:
      return u"Redistributables page";
    case PageKindInstallation:
      return u"Installation page";
    case PageKindEndInstall:
      return u"End install page";
    default:
      if (kind >= PageKindFirstCustom && kind <= PageKindLastCustom) return u"Custom page";
      return {};
  }
}

bool InstallerController::hasSelectableFeatures() const {
  const std::shared_ptr<core::Feature> root = getFeatureRoot();
  if (!root) return false;
  // Looks only at the direct children of the root. One that is visible and not required is enough,
  // since the user then has a real choice.
  for (unsigned i = 0; i < root->subFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> feature = root->subFeature(i);
    if (feature && feature->presel() != core::FeaturePreselRequired &&
        feature->mode() != core::FeatureModeNotVisible) {
      return true;
    }
  }
  return false;
}

void PageSequence::setMode(std::int32_t mode) {
  // Setting the same mode again keeps the list, including the changes made by insertAfterCurrent,
  // removeKind or replaceAll.
  if (mode == mode_) return;
  // Must be read before the list is cleared; it lets the index follow the current page to its new
  // place.
  const std::int32_t remembered =
      indexInside() ? kinds_[static_cast<std::size_t>(index_)] : PageKindNone;
  kinds_.clear();

  ModeConditions conditions;
  conditions.license = owner_.hasLicense();
  conditions.selectableFeatures = owner_.hasSelectableFeatures();
  conditions.newerInstaller =
      owner_.getInstalledVersionRelation() == 0 && owner_.isNewerInstallerOffered();
  conditions.useConfig = owner_.getOptions().configurationMode == ConfigurationModeUse;

  // Assigned before insertCustomPages, which derives its mode bit from mode_.
  mode_ = mode;
  kinds_ = builtInKinds(owner_, mode, conditions);
  insertCustomPages();

  if (remembered != PageKindNone) {
    const auto found = std::find(kinds_.begin(), kinds_.end(), remembered);
    // A page that the new mode does not have sends the index back to the start. Without a
    // remembered page index_ keeps its value.
    index_ = found == kinds_.end() ? 0 : static_cast<std::int32_t>(found - kinds_.begin());
  }
}

void PageSequence::insertCustomPages() {
  // Cleared before the early return, so that a mode without custom pages does not keep those of
  // the mode before.
  customPages_.clear();
  const std::int32_t platform = owner_.detectTargetPlatform();
  const std::int32_t modeBit = customPageModeBit(mode_);
  if (modeBit == 0) return;

  const core::InstallData& installData = owner_.getInstallData();
  std::vector<zelutils::CowString> names;
  for (std::int32_t after = PageKindNone; after <= PageKindEndInstall; ++after) {
    // The two destination pages share one section, read once for kind 8.
    if (after == PageKindDestination) continue;
    installData.customPageSequence(pageName(after), names);
    for (const zelutils::CowString& name : names) {
      std::shared_ptr<core::CustomPage> page = installData.findCustomPage(name);
      // A page is skipped without a message when its name is unknown, or when it does not support
      // this mode or the target platform.
      if (!page || (page->supportedModes() & modeBit) == 0 ||
          !core::isPlatformInMask(page->targetPlatMask(), platform)) {
        continue;
      }
      // Kinds are handed out in order of insertion: the first page gets PageKindFirstCustom, the
      // second the number after it. They hold only until the next mode change.
      const std::int32_t kind =
          PageKindFirstCustom + static_cast<std::int32_t>(customPages_.size());
      if (kind > PageKindLastCustom) return;
      // Before the first built-in page that comes after the one it is named
      // under; custom kinds already placed are passed over.
      const auto before = std::find_if(kinds_.begin(), kinds_.end(), [after](std::int32_t other) {
        return other <= PageKindEndInstall && other > after;
      });
      // Pages of one section keep their order. With built-in kinds 4 and 6 and pages A and B named
      // under 5, A goes before 6, then B also before 6 and so behind A: 4, A, B, 6.
      kinds_.insert(before, kind);
      customPages_[kind] = std::move(page);
    }
  }
}

zelutils::CowString PageSequence::getStepText(const ShownKindTest& shown) const {
  if (!indexInside()) return {};
  const std::int32_t kind = kinds_[static_cast<std::size_t>(index_)];
  if (kind == PageKindTethering || kind == PageKindPrerequisites) return {};
  if (mode_ == WizardModeNewVersion) return {};
  // Only shown pages are counted. With four pages, the first hidden, and index 2, place is 2 and
  // count is 3: "2/3" in the install mode and "2" in the others.
  std::int32_t place = 0;
  std::int32_t count = 0;
  for (std::size_t i = 0; i < kinds_.size(); ++i) {
    if (!shown(kinds_[i])) continue;
    ++count;
    if (i <= static_cast<std::size_t>(index_)) place = count;
  }
  if (mode_ == WizardModeInstall) return zelutils::formatString(u"%d/%d", place, count);
  return zelutils::formatString(u"%d", place);
}

std::int32_t PageSequence::getCurrentKind() const {
  if (!indexInside()) {
    DBGCHK("page index outside the page list");
    return PageKindNone;
  }
  return kinds_[static_cast<std::size_t>(index_)];
}

std::int32_t PageSequence::getNextKind() const {
  if (!indexInside()) {
    DBGCHK("page index outside the page list");
    return PageKindNone;
  }
  // Stops at the end of the list: with five pages and index 4, the smaller of 5 and 4 is taken and
  // the last page is its own successor. The list cannot be empty here, since the index lies inside
  // it.
  const std::size_t next = std::min(static_cast<std::size_t>(index_) + 1, kinds_.size() - 1);
  return kinds_[next];
}

std::int32_t PageSequence::getNextShownKind(const ShownKindTest& shown) const {
  if (!indexInside()) {
    DBGCHK("page index outside the page list");
    return PageKindNone;
  }
  for (std::size_t i = static_cast<std::size_t>(index_) + 1; i < kinds_.size(); ++i) {
    if (shown(kinds_[i])) return kinds_[i];
  }
  // When no later page is shown, the last kind is returned without asking the test about it.
  return kinds_.back();
}

void PageSequence::next() {
  // Both sides are signed 64-bit values, so an empty list or an index at the edge of its range
  // compares correctly. On the last page nothing happens and nothing is shown again.
  if (static_cast<std::int64_t>(index_) + 1 >= static_cast<std::int64_t>(kinds_.size())) return;
  ++index_;
  showCurrent();
}

void PageSequence::back() {
  if (index_ <= 0) return;
  --index_;
  showCurrent();
}

void PageSequence::jumpToKind(std::int32_t kind) {
  const auto found = std::find(kinds_.begin(), kinds_.end(), kind);
  // A kind that this mode does not have leaves the current page as it is.
  if (found == kinds_.end()) return;
  index_ = static_cast<std::int32_t>(found - kinds_.begin());
  showCurrent();
}

void PageSequence::removeKind(std::int32_t kind) {
  const auto found = std::find(kinds_.begin(), kinds_.end(), kind);
  // index_ is not touched and no page is shown. Removing the current page therefore makes the one
  // behind it current.
  if (found != kinds_.end()) kinds_.erase(found);
}

void PageSequence::insertAfterCurrent(std::int32_t kind) {
  // Each kind stands in the list at most once, because the searches here stop at the first match.
  if (std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end()) return;
  if (indexInside()) {
    kinds_.insert(kinds_.begin() + index_ + 1, kind);
  } else {
    // Without a valid current page the kind goes to the end.
    kinds_.push_back(kind);
  }
}

void PageSequence::replaceAll(std::int32_t kind) {
  // With a single page left, next and back do nothing. mode_ is unchanged, so only a change to a
  // different mode builds a full list again.
  kinds_.assign(1, kind);
  index_ = 0;
  showCurrent();
}

std::shared_ptr<core::CustomPage> PageSequence::getCustomPage(std::int32_t kind) const {
  // Built-in kinds are not in the map and give null, as do custom numbers that were not handed out
  // for this mode.
  const auto found = customPages_.find(kind);
  return found == customPages_.end() ? nullptr : found->second;
}

void PageSequence::showCurrent() {
  // Back from an index that removeKind left far outside the list.
  if (!indexInside()) {
    DBGCHK("page index outside the page list");
    return;
  }
  showPage(owner_, kinds_[static_cast<std::size_t>(index_)]);
}

}  // namespace instlogic
