// The destination page (kind 7): the storage that receives the installation,
// its free space as soon as the logic's scan reports it, warnings about
// read-only and extended storages, and "Delete existing user settings".
// The scan worker's report only stores under the page's lock and posts.
#pragma once

#include <cstdint>
#include <mutex>

#include "installer/wizard/WizardPage.h"
#include "instlogic/wizard/PageDestinationLogic.h"
#include "kfUiUtils/controls/ZelCheckRadioButton.h"
#include "kfUiUtils/controls/ZelComboBox.h"

namespace installer {

class DestinationPage : public WizardPage, public instlogic::DestinationScanListener {
 public:
  using CowString = zelutils::CowString;
  static constexpr kfUiUtils::TemplateIdSet kTemplates{{1, 141}, {1, 142}, {1, 143}, {1, 140}};
  // The scan's report; wParam: done.
  static constexpr UINT kMessageFreeSpace = WM_USER + 911;

  // Registers the page as the logic's scan listener.
  DestinationPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame);
  ~DestinationPage() override;

  void refresh() override;
  // Stops the scan and unregisters.
  void beforeDestroy() override;
  bool isNextEnabled() override;
  bool onNext() override;
  CowString getTitleText() override;
  bool OnInitDialog() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "DestinationPage"; }

  // ---- DestinationScanListener (the scan worker)
  void reportFreeSpace(bool done, std::uint64_t available) override;

  kfUiUtils::CZelComboBox& storages() { return storages_; }
  kfUiUtils::CZelCheckRadioButton& wipeBoxForTesting() { return wipeBox_; }

 private:
  instlogic::PageDestinationLogic* liveLogic() const;
  void fillStorages();
  void onStorageSelected();
  void showWarning(const char16_t* text);

  instlogic::PageDestinationLogic* destinationLogic_;
  kfUiUtils::CZelComboBox storages_;
  kfUiUtils::CZelCheckRadioButton wipeBox_;
  std::mutex mutex_;
  std::uint64_t freeBytes_ = 0;  // guarded by mutex_
};

}  // namespace installer
