/*
 * Puts the choice between a newer installer and the current one on a wizard page and carries it
 * out on Next. The page logic holds the choice: a click reaches onCommand through onMessage and is
 * stored there, refresh paints both radio buttons from it, and onNext reads it back. The page
 * keeps no copy of its own, so the buttons follow the logic at each refresh.
 */
#include "installer/pages/NewVersionPage.h"

#include "installer/dialogs/ReadOnlyTextDlg.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "shim/commctrl/StandardControls.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
using zelutils::translateText;

instlogic::PageNewVersionLogic* NewVersionPage::newVersion() const {
  return logicAs<instlogic::PageNewVersionLogic>();
}

CowString NewVersionPage::getTitleText() { return translateText("New version available"); }

void NewVersionPage::refresh() {
  instlogic::PageNewVersionLogic* versionLogic = newVersion();
  if (versionLogic == nullptr) return;
  SetDlgItemText(kMessage,
                 zelutils::translateFormat2("A more recent version of {1} (version {2}) has been "
                                            "released.",
                                            getFrame().controller().getProgramName(),
                                            versionLogic->getVersionText())
                     .c_str());
  SetDlgItemText(kReleaseNotes, translateText("Show release notes").c_str());
  if (CWnd* notes = GetDlgItem(kReleaseNotes)) {
    notes->ShowWindow(versionLogic->hasReleaseNotes() ? SW_SHOW : SW_HIDE);
  }
  SetDlgItemText(kDownloadNew, translateText("Download and install the new version").c_str());
  SetDlgItemText(kKeepCurrent, translateText("Keep the current version").c_str());
  const bool keep = versionLogic->getKeepCurrentVersion();
  // CheckDlgButton changes a single button and leaves its partner alone, so both are set from the
  // one flag to keep exactly one checked.
  CheckDlgButton(kKeepCurrent, keep ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kDownloadNew, keep ? BST_UNCHECKED : BST_CHECKED);
  // When the platform differs both buttons are hidden, but the stored flag keeps its value and
  // still decides what onNext does.
  const int show = versionLogic->isSamePlatform() ? SW_SHOW : SW_HIDE;
  for (int id : {kDownloadNew, kKeepCurrent}) {
    if (CWnd* radio = GetDlgItem(id)) radio->ShowWindow(show);
  }
  WizardPage::refresh();
}

bool NewVersionPage::onNext() {
  instlogic::PageNewVersionLogic* versionLogic = newVersion();
  if (versionLogic == nullptr) return false;
  // The order matters: when the current version is kept, the || stops there and the frame is not
  // asked to save anything.
  return versionLogic->getKeepCurrentVersion() || getFrame().saveNewVersionInstaller(*this);
}

bool NewVersionPage::onCommand(int id, int code) {
  instlogic::PageNewVersionLogic* versionLogic = newVersion();
  // Returning false makes onMessage pass the notification on to WizardPage.
  if (versionLogic == nullptr || code != BN_CLICKED) return false;
  switch (id) {
    case kDownloadNew:
      versionLogic->setKeepCurrentVersion(false);
      return true;
    case kKeepCurrent:
      versionLogic->setKeepCurrentVersion(true);
      return true;
    case kReleaseNotes:
      showReleaseNotes(*versionLogic, this);
      return true;
    default:
      return false;
  }
}

bool NewVersionPage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_COMMAND && onCommand(LOWORD(wParam), HIWORD(wParam))) {
    result = 0;
    return true;
  }
  return WizardPage::onMessage(message, wParam, lParam, result);
}

}  // namespace installer
