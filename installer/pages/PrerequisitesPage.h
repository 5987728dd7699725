// The first page of every interactive run: four check rows (data integrity,
// target platform, Internet connection, updates) with an icon and a text, a
// progress bar for downloads, Retry/Stop and the language choice. Its logic
// reports through PrerequisitesObserver; a report from another thread only
// stores what it brings and posts the page a message, so that no control is
// touched off the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "installer/pages/PrerequisitesTexts.h"
#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/PrerequisitesObserver.h"
#include "kfUiUtils/controls/ZelComboBox.h"

namespace installer {

class PrerequisitesPage : public WizardPage, public instlogic::PrerequisitesObserver {
 public:
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 137}, {1, 138}, {1, 139}, {1, 136}};
  // Controls of the template.
  static constexpr int kIntegrityIcon = 1074;
  static constexpr int kIntegrityText = 1073;
  static constexpr int kPlatformIcon = 1036;
  static constexpr int kPlatformText = 1031;
  static constexpr int kInternetIcon = 1037;
  static constexpr int kInternetText = 1033;
  static constexpr int kUpdateIcon = 1038;
  static constexpr int kUpdateText = 1034;
  static constexpr int kRetryButton = 1029;
  static constexpr int kProgressBar = 1039;
  static constexpr int kLanguageLabel = 1089;
  static constexpr int kLanguageCombo = 1090;
  // Bitmaps {QVGA, other, IC}.
  static constexpr std::array<UINT, 3> kSuccessIcon{221, 219, 217};
  static constexpr std::array<UINT, 3> kFailureIcon{220, 218, 216};
  static constexpr std::array<UINT, 3> kWarningIcon{223, 222, 224};
  // The timer that starts the checks once the page is on screen.
  static constexpr UINT_PTR kStartTimer = 5000;
  static constexpr UINT kStartDelayMs = 200;
  // Messages the reports post to the page.
  static constexpr UINT kMessageUpdateCheckDone = WM_USER + 900;
  static constexpr UINT kMessageDownloadPercent = WM_USER + 901;
  static constexpr UINT kMessageIntegrityDone = WM_USER + 902;
  static constexpr UINT kMessageDownloadsRequested = WM_USER + 903;
  static constexpr UINT kMessageIntegrityPercent = WM_USER + 904;
  static constexpr UINT kMessageDownloadStarted = WM_USER + 905;
  static constexpr UINT kMessageChecksFinished = WM_USER + 906;
  static constexpr UINT kMessageInstallerLaunched = WM_USER + 907;

  PrerequisitesPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame);
  ~PrerequisitesPage() override;

  // ---- WizardPage
  void refresh() override;
  void beforeDestroy() override;
  bool isNextEnabled() override;
  bool isBackEnabled() override;
  CowString getNextText() override;
  CowString getTitleText() override;
  bool isNextVisible() override;
  bool isBackVisible() override { return false; }
  std::int32_t cancelBlocked() override;
  bool onNext() override;
  bool closeOnCancel() override;

  // ---- PrerequisitesObserver
  void onChecksRestarted() override;
  void onChecksFinished() override;
  void onIntegrityDone(bool ok) override;
  void onIntegrityProgress(std::uint64_t percent) override;
  void onDeviceCheckStarted() override;
  void onDeviceCheckDone(std::int32_t code, const CowString& text,
                         std::int32_t deviceKind) override;
  void onInternetCheckStarted() override;
  void onInternetCheckDone(bool ok) override;
  void onDownloadStarted(std::uint64_t totalKb) override;
  void onDownloadProgress(std::uint64_t chunkKb) override;
  void onUpdateCheckDone(std::int32_t code) override;
  void onDownloadsRequested(std::int32_t kind) override;
  void onInstallerLaunched() override;

  // ---- Toolkit and class library
  void DoDataExchange(CDataExchange* exchange) override;
  bool OnInitDialog() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "PrerequisitesPage"; }

  // Applies the language: the controller's choice and translation, then the
  // page's texts, title, buttons and the frame's menu and caption.
  void applyLanguage(std::uint16_t languageId);

 private:
  // A control's notification (after the control saw it); true when taken.
  bool onCommand(int id, int code);
  instlogic::PagePrerequisitesLogic* checks() const;
  instlogic::InstallerController& controller() const;
  // The same call on the user-interface thread, a posted message elsewhere.
  void runOrPost(UINT message, WPARAM wParam);
  void showIcon(int id, RowIcon icon);
  // The label, the Retry/Stop text and the four rows in the current language.
  void showTexts();
  void showRetry(bool asStop);
  void updateButtons();
  void repaintNow();
  // Ends the wizard with the result, as the frame ends it.
  void endWizard(int result);
  void finishChecks();
  void updateCheckDone(std::int32_t code);
  void integrityDone(bool ok);
  void downloadsRequested(std::int32_t kind);
  void downloadStarted();
  void fillLanguages();
  // The language the run shows its texts in: the current one, else English,
  // the language of the built-in texts.
  std::uint16_t runningLanguageId() const;
  void languageChosen();
  bool relaunchElevated();

  kfUiUtils::CZelComboBox languages_;
  // Row states.
  std::int32_t integrityStatus_ = 0;
  std::int32_t deviceCode_ = 0;
  CowString deviceText_;
  std::int32_t deviceKind_ = 0;
  std::int32_t internetStatus_ = 0;
  std::int32_t updateStatus_ = 0;
  bool retryIsStop_ = false;
  // The download counters: written by the download worker only (reset when
  // a download starts), read under the lock.
  std::mutex downloadLock_;
  std::uint64_t totalKb_ = 0;
  std::uint64_t doneKb_ = 0;
  int lastPercent_ = 0;
  bool observing_ = false;
};

}  // namespace installer
