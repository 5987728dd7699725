// Shown when the update bulletin offers a newer installer of the product:
// names the new version, offers its release notes, and lets the user choose
// between downloading the new version and keeping the current one.
#pragma once

#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/PageNewVersionLogic.h"

namespace installer {

class NewVersionPage : public WizardPage {
 public:
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 147}, {1, 148}, {1, 149}, {1, 146}};
  static constexpr int kMessage = 1085;
  static constexpr int kReleaseNotes = 1086;
  static constexpr int kDownloadNew = 1084;
  static constexpr int kKeepCurrent = 1083;

  NewVersionPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
      : WizardPage(logic, kTemplates, frame) {}

  void refresh() override;
  CowString getTitleText() override;
  // Keeping the current version goes on; otherwise only once the newer
  // installer has a place and the run switched to its download.
  bool onNext() override;

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "NewVersionPage"; }

 private:
  // A control's notification (after the control saw it); true when taken.
  bool onCommand(int id, int code);
  instlogic::PageNewVersionLogic* newVersion() const;
};

}  // namespace installer
