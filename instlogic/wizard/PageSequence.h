// The ordered list of page kinds that the wizard walks through in the current
// wizard mode, with the index of the page on screen. The controller owns one.
// Stepping the index shows the new page (showPage), which replaces the live
// page logic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/model/CustomPageLayout.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

enum PageKind : std::int32_t {
  PageKindNone = 0,
  PageKindTethering = 1,
  PageKindPrerequisites = 2,
  PageKindNewVersion = 3,
  PageKindWelcome = 4,
  PageKindLicense = 5,
  PageKindUsers = 6,
  PageKindDestination = 7,         // device targets
  PageKindDesktopDestination = 8,  // Win32 and Win64 targets
  PageKindFeatureSelection = 9,
  PageKindRedistributables = 10,
  PageKindInstallation = 11,
  PageKindEndInstall = 12,
  // Custom pages take the kinds 13 to 22, at most ten per sequence.
  PageKindFirstCustom = 13,
  PageKindLastCustom = 22,
};

enum WizardMode : std::int32_t {
  WizardModeNone = 0,
  WizardModePrerequisites = 1,
  WizardModeInstall = 2,
  WizardModeUpdateFeatures = 3,
  WizardModeModifyFeatures = 4,
  WizardModeUninstall = 5,
  WizardModeChange = 6,
  WizardModeChangePreviousGeneration = 7,
  WizardModeNewVersion = 8,
  WizardModeRepairBroken = 9,
  WizardModeRepair = 10,
  WizardModeFullBackup = 11,
};

// The name of a page kind, also the section name of the kind in the install
// data's custom-page sequence ("Welcome page", "Custom page" for 13 to 22);
// empty for any other value.
zelutils::CowString pageName(std::int32_t kind);

class PageSequence {
 public:
  explicit PageSequence(InstallerController& owner) : owner_(owner) {}
  PageSequence(const PageSequence&) = delete;
  PageSequence& operator=(const PageSequence&) = delete;

  // Rebuilds the list for the wizard mode: the mode's built-in pages under
  // their conditions (licence, selectable features, a newer installer,
  // use_config, the redistributables), evaluated once before the mode is
  // stored, then the install data's custom pages. The page on screen keeps
  // its place: the index moves to the first occurrence of the current kind,
  // to 0 when the new list lacks it. Nothing when the mode is the current
  // one; nothing is shown.
  void setMode(std::int32_t mode);
  std::int32_t getMode() const { return mode_; }
  // kinds[index]; 0, with a report, when the index is outside the list (an
  // empty list, a mode without pages, removeKind shrinking it).
  std::int32_t getCurrentKind() const;
  // kinds[index + 1], or the last kind when the index is at the end; 0, with
  // a report, when the index is outside the list.
  std::int32_t getNextKind() const;
  // Whether a kind is shown as a page; the others pass by themselves.
  using ShownKindTest = std::function<bool(std::int32_t kind)>;
  // The first kind after the current one that is shown, passing over those
  // that are not; the last kind when none is; 0 as getNextKind.
  std::int32_t getNextShownKind(const ShownKindTest& shown) const;

  // One step forward or back, then the new current kind is shown; nothing at
  // either end of the list.
  void next();
  void back();
  // Moves to the first occurrence of the kind and shows it; nothing when the
  // kind is not in the list.
  void jumpToKind(std::int32_t kind);
  // Erases the first occurrence of the kind, if any; the index stays.
  void removeKind(std::int32_t kind);
  // Inserts the kind right after the current index (at the end when the
  // list is empty or the index outside it); nothing when the kind is in the
  // list already. Nothing is shown.
  void insertAfterCurrent(std::int32_t kind);
  // The list becomes the one kind, the index 0, and it is shown.
  void replaceAll(std::int32_t kind);

  // The step caption, counting only the kinds that are shown: the current
  // kind's place among them from 1, and in the install mode "/" and their
  // number; empty on the tethering and prerequisites pages, in the
  // new-version download mode, and when the index is outside the list.
  zelutils::CowString getStepText(const ShownKindTest& shown) const;

  const std::vector<std::int32_t>& getKinds() const { return kinds_; }
  std::int32_t getIndex() const { return index_; }
  // The custom-page definition recorded for a custom kind; null when none.
  std::shared_ptr<core::CustomPage> getCustomPage(std::int32_t kind) const;

 private:
  bool indexInside() const {
    return index_ >= 0 && static_cast<std::size_t>(index_) < kinds_.size();
  }
  void showCurrent();
  // Places the install data's custom pages of the current mode and target
  // platform, each after the built-in page it is named under (kinds 13 to
  // 22 in order; later pages are dropped), and records their definitions.
  void insertCustomPages();

  InstallerController& owner_;
  std::vector<std::int32_t> kinds_;
  std::map<std::int32_t, std::shared_ptr<core::CustomPage>> customPages_;
  std::int32_t index_ = 0;
  std::int32_t mode_ = WizardModeNone;
};

}  // namespace instlogic
