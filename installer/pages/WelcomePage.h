// The welcome page: greets the user beside the welcome image and, over an
// existing installation, offers the maintenance choices (change, repair,
// uninstall; or update and add/remove; or repair and uninstall of a broken
// installation) with the option to delete the user settings on uninstall;
// on a first installation that allows it, restoring a full backup.
#pragma once

#include <array>
#include <cstdint>

#include "installer/dialogs/BannerCtrl.h"
#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/PageWelcomeLogic.h"

namespace installer {

class WelcomePage : public WizardPage {
 public:
  // Template 101 serves every landscape class; the portrait PPC class has 100.
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 100}, {1, 101}, {1, 101}, {1, 101}};
  static constexpr int kBanner = 1011;
  static constexpr int kWelcomeText = 1013;
  static constexpr std::array<int, 3> kChoices{1066, 1067, 1068};
  static constexpr int kWipe = 1069;
  static constexpr int kRestore = 1122;
  static constexpr int kPathLabel = 1124;
  static constexpr int kPath = 1125;
  static constexpr int kBrowse = 1126;
  static constexpr int kDetails = 1010;
  static constexpr UINT kBannerIntervalMs = 1000;

  WelcomePage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
      : WizardPage(logic, kTemplates, frame) {}

  void refresh() override;
  bool isNextEnabled() override;
  CowString getTitleText() override;
  bool onNext() override;
  int onBackspaceKey() override;
  void onScreenClassChanged() override;

  void DoDataExchange(CDataExchange* exchange) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "WelcomePage"; }

  BannerCtrl& banner() { return banner_; }
  // The value (wizard mode, 0 none) each choice stands for.
  const std::array<std::int32_t, 3>& choiceValues() const { return values_; }

  // The welcome images found so far, by screen class, are forgotten.
  static void forgetWelcomeImagesForTesting();

 private:
  // A control's notification (after the control saw it); true when taken.
  bool onCommand(int id, int code);
  struct Choices {
    std::array<const char*, 3> texts{};
    std::array<std::int32_t, 3> values{};
    std::array<bool, 3> disabled{};
    std::int32_t preselected = 0;
  };

  instlogic::PageWelcomeLogic* welcome() const;
  CowString appTitle() const;
  void showChoices(const Choices& choices, bool wipeAllowed);
  // Moves the choices together when the second or the third is hidden.
  void closeGaps();
  void moveBy(int id, int dy);
  void showRestore(bool shown);
  void enableRestoreControls(bool enable);
  void loadBanner();
  void browse();
  CowString pathText() const;

  BannerCtrl banner_;
  std::array<std::int32_t, 3> values_{};
  std::int32_t selected_ = 0;
  bool choicesShown_ = false;
};

}  // namespace installer
