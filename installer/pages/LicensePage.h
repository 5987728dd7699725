// The licence page: the licence text of the current language in a read-only
// edit in a fixed-pitch font, accepted with a check box; a licence published
// online is downloaded first, and the page shows how that went.
#pragma once

#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/LicenceDownloadListener.h"
#include "instlogic/wizard/PageLicenseLogic.h"

namespace installer {

class LicensePage : public WizardPage, public instlogic::LicenceDownloadListener {
 public:
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 133}, {1, 134}, {1, 135}, {1, 132}};
  static constexpr int kPrompt = 1026;
  static constexpr int kAccept = 1027;
  static constexpr int kText = 1028;
  static constexpr int kPrint = 1091;
  // The download's result code (wParam).
  static constexpr UINT kMessageDownloadDone = WM_USER + 900;
  // The edit's font: fixed pitch, modern family.
  static constexpr BYTE kFixedPitchModern = 49;

  LicensePage(instlogic::PageLogic* logic, InstallerWizardDlg& frame);
  ~LicensePage() override;

  void refresh() override;
  void beforeDestroy() override;
  bool isNextEnabled() override;
  CowString getTitleText() override;
  bool onBack() override { return stopDownload(); }
  bool closeOnCancel() override { return stopDownload(); }

  // LicenceDownloadListener: runs on the download worker, only posts.
  void downloadProgress(std::uint64_t) override {}
  void downloadDone(int result) override;

  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "LicensePage"; }

 private:
  // A control's notification (after the control saw it); true when taken.
  bool onCommand(int id, int code);
  instlogic::PageLicenseLogic* licence() const;
  bool stopDownload();
  void useFixedPitchFont();
  // Shows the text without a leading byte-order mark; false when nothing is
  // left to accept.
  bool showLicence(const CowString& text);
  void downloadEnded(int result);
  void enableAccept(bool enable);

  HFONT font_ = nullptr;
};

}  // namespace installer
