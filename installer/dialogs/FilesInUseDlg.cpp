/*
 * Shows which programs hold files, or a general text when none is known, and ends with the id of
 * the chosen button. Ignore and Retry end the dialog directly. Exit, and closing the dialog
 * outside retry-only mode, go through exitIfConfirmed(), so a declined confirmation leaves the
 * dialog open.
 */
#include "installer/dialogs/FilesInUseDlg.h"

#include <utility>

#include "installer/resources/SmallDialogIds.h"
#include "shim/commctrl/StandardControls.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

namespace ids = resources;

FilesInUseDlg::FilesInUseDlg(instlogic::UserQuestions& questions,
                             std::vector<platform::ProcessRecord> programs, bool retryOnly,
                             CWnd* parent)
    : CDlgBase(kFilesInUseTemplates, parent, true),
      questions_(questions),
      programs_(std::move(programs)),
      retryOnly_(retryOnly) {
  hideHomeButton();
  if (retryOnly_) {
    hideBackButton();
  } else {
    useCloseButton();
  }
}

bool FilesInUseDlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  if (retryOnly_) showItem(ids::kFilesInUseExit, false);
  // With no program to name, the list would be an empty box, so it is hidden and the text explains
  // the choices instead.
  if (programs_.empty()) {
    showItem(ids::kFilesInUseList, false);
    SetDlgItemText(
        ids::kFilesInUseText,
        zelutils::translateText(
            "Some files that should be updated are locked. Close all the applications and then "
            "click Retry or click Ignore to continue the setup. If you select ignore a reboot "
            "will be required at the end of the setup.")
            .c_str());
    return true;
  }
  for (const platform::ProcessRecord& program : programs_) {
    zelutils::CowString pid;
    pid.format(u" (PID: %d)", program.processId);
    // Gives lines such as "Editor (PID: 42)", so that two running copies of one program can be
    // told apart.
    const zelutils::CowString line = program.description + pid;
    SendDlgItemMessage(ids::kFilesInUseList, LB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(line.c_str()));
  }
  return true;
}

void FilesInUseDlg::exitIfConfirmed() {
  if (questions_.confirmExit()) EndDialog(ids::kFilesInUseExit);
}

void FilesInUseDlg::OnCancel() {
  // Closing must still give an answer when Exit is not on offer, so it counts as Retry and asks
  // for no confirmation.
  if (retryOnly_) {
    EndDialog(ids::kFilesInUseRetry);
    return;
  }
  exitIfConfirmed();
}

void FilesInUseDlg::checkDialogSize() { PostMessage(WM_ACTIVATE, WA_ACTIVE, 0); }

bool FilesInUseDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case ids::kFilesInUseExit:
        // A hidden Exit (Enter on its left-over focus) answers nothing.
        if (!retryOnly_) exitIfConfirmed();
        result = 0;
        return true;
      case ids::kFilesInUseIgnore:
      case ids::kFilesInUseRetry:
        EndDialog(LOWORD(wParam));
        result = 0;
        return true;
      default:
        break;
    }
  }
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

}  // namespace installer
