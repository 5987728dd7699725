// The feature-selection page (kind 9): the install data's features as a
// tri-state check tree, the selected feature's description and availability
// notice, and the space required against the space available. The logic
// fills the tree through FeatureTreeListener; the page asks the user before
// a change drags dependent features along.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "installer/dialogs/FeatureTreeCtrl.h"
#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"

namespace installer {

class FeatureSelectionPage : public WizardPage, public instlogic::FeatureTreeListener {
 public:
  using CowString = zelutils::CowString;
  using FeaturePtr = std::shared_ptr<core::Feature>;
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 120}, {1, 119}, {1, 122}, {1, 121}};

  // Registers the page as the logic's tree listener.
  FeatureSelectionPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame);
  ~FeatureSelectionPage() override;

  void refresh() override;
  void beforeDestroy() override;
  bool isNextEnabled() override;
  // The redistributables page is put in or taken out first.
  CowString getNextText() override;
  CowString getTitleText() override;
  bool onNext() override;
  bool OnInitDialog() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "FeatureSelectionPage"; }

  // ---- FeatureTreeListener
  void clearTree() override;
  void addFeature(const FeaturePtr& parent, const FeaturePtr& feature, bool checked) override;
  void expandFeature(const FeaturePtr& feature, bool expanded) override;
  void endFill() override;
  void setFeatureChecked(const FeaturePtr& feature, bool checked) override;

  FeatureTreeCtrl& tree() { return tree_; }
  HTREEITEM itemOf(const core::Feature* feature) const;
  bool isReady() const { return ready_; }

 private:
  instlogic::PageFeatureSelectionLogic* liveLogic() const;
  void onSelectionChanged(HTREEITEM item);
  // The answer to the tree's question before a change.
  LRESULT onQueryChange(const core::Feature& feature, bool checking);
  void onChanged(const core::Feature& feature, bool checked);
  void updateSpace();
  // Every leaf shows its feature's selection: a change the logic makes to
  // the selection without telling the tree (a group's cascade passes over
  // sub-groups without a package) is shown too.
  void showSelection();

  instlogic::PageFeatureSelectionLogic* featureLogic_;
  FeatureTreeCtrl tree_;
  std::map<const core::Feature*, std::pair<FeaturePtr, HTREEITEM>> items_;
  bool ready_ = false;
  RECT fullDescription_{};
  RECT shortDescription_{};
};

// The space text: "{1} of {2}" with one decimal each; prefixed by "Space
// required:" and two blanks where the page has no label of its own for it
// (the wide screen classes' templates).
zelutils::CowString featureSpaceText(std::uint64_t required, std::uint64_t available,
                                     bool labelled);

// The notice under a feature's description: its text (untranslated; null
// for none) and its icons {QVGA, other, IC}. Missing administrative rights
// come first, then the Internet connection a download needs, then an update
// server that cannot be reached.
struct FeatureNotice {
  const char16_t* text = nullptr;
  std::array<UINT, 3> icons{};
};
FeatureNotice featureNotice(bool needsAdmin, bool downloadable, bool unavailable);

}  // namespace installer
