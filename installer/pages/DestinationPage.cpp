/*
 * Lets the user pick a storage and shows how much room it has. Every selection runs through
 * onStorageSelected(), which hands the index to the logic and starts a scan. The scan answers
 * through reportFreeSpace(), which stores the number under mutex_ and posts a message, and
 * onMessage() then shows it on the window's thread. Next depends on the logic's free space, so the
 * base page is refreshed after a selection and after a report.
 */
#include "installer/pages/DestinationPage.h"

#include "installer/CInstallerApp.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "platform/StorageNames.h"
#include "shim/commctrl/StandardControls.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {
namespace {

constexpr int kExplanation = 1057;
constexpr int kStorageCombo = 1058;
constexpr int kRefresh = 1059;
constexpr int kLocationLabel = 1060;
constexpr int kWarningText = 1061;
constexpr int kWarningIcon = 1062;
constexpr int kWipeBox = 1063;
constexpr int kSpaceLabel = 1064;
constexpr int kSpaceValue = 1065;
constexpr UINT kWarningBitmap = 223;

}  // namespace

// A logic of another kind makes the cast give null, and the page then registers no listener.
DestinationPage::DestinationPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
    : WizardPage(logic, kTemplates, frame),
      destinationLogic_(dynamic_cast<instlogic::PageDestinationLogic*>(logic)) {
  if (destinationLogic_ != nullptr) destinationLogic_->setListener(this);
}

DestinationPage::~DestinationPage() = default;

instlogic::PageDestinationLogic* DestinationPage::liveLogic() const {
  return logicAs<instlogic::PageDestinationLogic>();
}

void DestinationPage::beforeDestroy() {
  if (instlogic::PageDestinationLogic* live = liveLogic()) {
    // A running scan reports nothing once stopped.
    live->stopSpaceScan();
    // The logic was given a plain pointer to this page, so it must be cleared before the page goes
    // away.
    live->setListener(nullptr);
  }
}

bool DestinationPage::OnInitDialog() {
  // refresh() uses both members as windows, so they are attached before the base initialisation
  // runs.
  storages_.SubclassDlgItem(kStorageCombo, this);
  wipeBox_.SubclassDlgItem(kWipeBox, this);
  return WizardPage::OnInitDialog();
}

zelutils::CowString DestinationPage::getTitleText() {
  return zelutils::translate(u"Destination selection");
}

bool DestinationPage::isNextEnabled() {
  instlogic::PageDestinationLogic* live = liveLogic();
  return live != nullptr && live->hasFreeSpace();
}

bool DestinationPage::onNext() {
  instlogic::PageDestinationLogic* live = liveLogic();
  return live != nullptr && live->checkBeforeLeave();
}

void DestinationPage::refresh() {
  instlogic::PageDestinationLogic* live = liveLogic();
  if (live == nullptr) return;
  SetDlgItemText(kExplanation,
                 zelutils::formatPlaceholders(
                     zelutils::translate(u"Select folder where {1} will install files.").c_str(),
                     getAppTitle(getFrame().controller(), false))
                     .c_str());
  SetDlgItemText(kLocationLabel, zelutils::translate(u"Location:").c_str());
  SetDlgItemText(kSpaceLabel, zelutils::translate(u"Space available:").c_str());
  // Clears the figure of an earlier scan; the next report fills the field again.
  SetDlgItemText(kSpaceValue, u"");
  // Label and combo box start out disabled on each refresh and are enabled below only if the logic
  // allows a choice, so no state from an earlier refresh survives.
  GetDlgItem(kLocationLabel)->EnableWindow(false);
  storages_.EnableWindow(false);
  wipeBox_.SetWindowText(zelutils::translate(u"Delete existing user settings").c_str());
  wipeBox_.ShowWindow(live->isWipeAllowed() ? SW_SHOW : SW_HIDE);
  Invalidate(true);
  UpdateWindow();

  CWnd* refreshButton = GetDlgItem(kRefresh);
  if (live->allowsStorageChoice()) {
    GetDlgItem(kLocationLabel)->EnableWindow(true);
    storages_.EnableWindow(true);
    refreshButton->SetWindowText(zelutils::translate(u"Refresh").c_str());
    showWarning(nullptr);
  } else {
    refreshButton->ShowWindow(SW_HIDE);
    showWarning(
        u"On this device you can install the program only on the internal storage location.");
  }
  fillStorages();
  wipeBox_.setCheck(live->getWipeOldInstallation() ? 1 : 0);
  WizardPage::refresh();
}

void DestinationPage::showWarning(const char16_t* text) {
  CWnd* warning = GetDlgItem(kWarningText);
  CWnd* icon = GetDlgItem(kWarningIcon);
  if (text == nullptr) {
    warning->ShowWindow(SW_HIDE);
    icon->ShowWindow(SW_HIDE);
    return;
  }
  warning->SetWindowText(zelutils::translate(text).c_str());
  warning->ShowWindow(SW_SHOW);
  showBitmap(*icon, {kWarningBitmap, kWarningBitmap, kWarningBitmap}, SW_SHOW);
}

void DestinationPage::fillStorages() {
  instlogic::PageDestinationLogic* live = liveLogic();
  if (live == nullptr) return;
  storages_.ResetContent();
  // The logic builds its list first and the combo box copies it in the same order. The combo index
  // therefore equals the logic's storage index, which applyStorage() relies on; sorting the box
  // would break this.
  live->fillStorages();
  for (std::int32_t i = 0; i < live->getStorageCount(); ++i) {
    storages_.AddString(live->getStorageName(i).c_str());
  }
  // Setting the selection in code sends no CBN_SELCHANGE, so the handler is called by hand below.
  storages_.SetCurSel(live->allowsStorageChoice() ? live->selectedStorageIndex() : 0);
  onStorageSelected();
}

void DestinationPage::onStorageSelected() {
  instlogic::PageDestinationLogic* live = liveLogic();
  if (live == nullptr) return;
  const int selected = storages_.GetCurSel();
  // An empty box has the selection -1; then nothing is applied and no scan starts, but the page is
  // still refreshed.
  if (selected >= 0) {
    live->applyStorage(selected);
    live->startSpaceScan();
  }
  // Without a choice, the internal-storage warning set by refresh() has to stay, so the warning is
  // touched only here. A storage that is not writable outranks an extended one: if both hold, the
  // read-only text is shown.
  if (live->allowsStorageChoice()) {
    if (!live->isSelectedStorageWritable()) {
      showWarning(u"The location you have selected seems to be read-only or write protected.");
    } else if (live->isExtendedStorageChosen()) {
      showWarning(
          u"Remember to exit the application before suspending the device with Power "
          u"button");
    } else {
      showWarning(nullptr);
    }
  }
  WizardPage::refresh();
}

bool DestinationPage::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == kRefresh && code == BN_CLICKED) {
    fillStorages();
    result = 0;
    return true;
  }
  if (id == kWipeBox && code == BN_CLICKED) {
    instlogic::PageDestinationLogic* live = liveLogic();
    if (live != nullptr && live->isWipeAllowed()) {
      live->setWipeOldInstallation(wipeBox_.isChecked());
      // Goes through the selection again so that the storage is applied and scanned anew with the
      // changed wipe choice.
      onStorageSelected();
    }
    result = 0;
    return true;
  }
  if (id == kStorageCombo && code == CBN_SELCHANGE) {
    onStorageSelected();
    result = 0;
    return true;
  }
  return WizardPage::OnCommand(wParam, lParam, result);
}

// The message carries only the done flag, the number travels in freeBytes_. If two reports arrive
// before the window handles the first message, both messages read the newer number. The lock is
// released before posting, so the window's thread need not wait for it longer than the store
// takes.
void DestinationPage::reportFreeSpace(bool done, std::uint64_t available) {
  {
    const std::lock_guard lock(mutex_);
    freeBytes_ = available;
  }
  if (m_hWnd != nullptr) ::PostMessageW(m_hWnd, kMessageFreeSpace, done ? 1 : 0, 0);
}

bool DestinationPage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message != kMessageFreeSpace) return WizardPage::onMessage(message, wParam, lParam, result);
  std::uint64_t bytes = 0;
  {
    const std::lock_guard lock(mutex_);
    bytes = freeBytes_;
  }
  // The number appears only with the final report; until then the field reads "Computing..."
  // whatever has been counted so far.
  SetDlgItemText(kSpaceValue, wParam != 0 ? platform::formatByteSize(bytes, 2, false).c_str()
                                          : zelutils::translate(u"Computing...").c_str());
  WizardPage::refresh();
  result = 0;
  return true;
}

}  // namespace installer
