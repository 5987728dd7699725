// The end page: the outcome of the run as a title and a text, the optional
// post-installation action and the launch of the installed program, and
// Finish, which ends the wizard (reboot, launch, or the frame's normal end).
#pragma once

#include <cstdint>

#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/FinishListener.h"
#include "instlogic/wizard/PageEndInstallLogic.h"
#include "kfUiUtils/controls/ZelCheckRadioButton.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

// What the end page's title and text depend on.
struct EndOutcome {
  bool makeConfig = false;
  zelutils::CowString configFile;   // {1} of a make_config run's text
  zelutils::CowString programName;  // {1} of the other texts
  std::int32_t mode = 0;            // the wizard mode
  std::int32_t state = 0;           // the run's result code
  bool failedFeatures = false;      // features were skipped after a failure
  std::int32_t restoreResult = 0;   // 1 partly restored, 2 fully restored
  bool autoReboot = false;          // the device reboots at the end
  zelutils::CowString failureReason;  // why a failed run could not install
};

// The outcome text, translated; a failed run's reason follows its first
// line.
zelutils::CowString endOutcomeText(const EndOutcome& outcome);
// The page title, translated (empty for what the table does not know).
zelutils::CowString endTitleText(const EndOutcome& outcome);

class EndInstallPage : public WizardPage, public instlogic::FinishListener {
 public:
  using CowString = zelutils::CowString;
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 117}, {1, 116}, {1, 118}, {1, 112}};
  // The finish action ended; wParam: its result.
  static constexpr UINT kMessageFinishDone = WM_USER + 971;
  // Messages of the page to itself: the action started (from another
  // thread).
  static constexpr UINT kMessageFinishStarted = WM_USER + 972;
  // The frame's results that end the wizard from this page.
  static constexpr INT_PTR kResultReboot = 25;
  static constexpr INT_PTR kResultLaunch = 26;

  // Registers the page as the logic's finish listener.
  EndInstallPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame);
  ~EndInstallPage() override;

  void refresh() override;
  void beforeDestroy() override;
  bool isBackEnabled() override { return false; }
  CowString getNextText() override;
  CowString getTitleText() override;
  // Cancel acts like Finish, and does nothing while the action runs.
  std::int32_t cancelBlocked() override;
  // Finish; never lets the base post Next itself.
  bool onNext() override;
  bool OnInitDialog() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "EndInstallPage"; }

  // ---- FinishListener
  void finishStarted() override;
  void finishDone(bool result) override;

  kfUiUtils::CZelCheckRadioButton& actionBox() { return actionBox_; }
  kfUiUtils::CZelCheckRadioButton& launchBox() { return launchBox_; }

 private:
  instlogic::PageEndInstallLogic* liveLogic() const;
  EndOutcome outcome() const;
  void onFinishDone(bool result);
  void disableWhileRunning();

  instlogic::PageEndInstallLogic* endLogic_;
  kfUiUtils::CZelCheckRadioButton actionBox_;
  kfUiUtils::CZelCheckRadioButton launchBox_;
  CowString actionName_;
  DWORD uiThread_ = 0;
};

}  // namespace installer
