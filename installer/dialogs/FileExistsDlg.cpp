/*
 * Asks what to do with one file that is already there and hands the answer back as the dialog's
 * end code, which is the id of the pressed button, together with the state of the tick box.
 */
#include "installer/dialogs/FileExistsDlg.h"

#include <utility>

#include "installer/resources/SmallDialogIds.h"
#include "shim/commctrl/StandardControls.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

namespace ids = resources;

FileExistsDlg::FileExistsDlg(zelutils::CowString fileName, CWnd* parent)
    : CDlgBase(kFileExistsTemplates, parent, true), fileName_(std::move(fileName)) {
  hideHomeButton();
  hideBackButton();
}

bool FileExistsDlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  SetDlgItemText(ids::kFileExistsText,
                 zelutils::translateFormat1(
                     "The file {1} already exists.\n\nWhat do you want to do with it?", fileName_)
                     .c_str());
  return true;
}

void FileExistsDlg::checkDialogSize() { PostMessage(WM_ACTIVATE, WA_ACTIVE, 0); }

bool FileExistsDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case ids::kFileExistsOverwrite:
      case ids::kFileExistsSkip:
      case ids::kFileExistsRename:
        // Read before EndDialog because the box goes away with the window; applyToAll() answers
        // from this stored value once the dialog has ended. The three buttons share the step, so
        // the tick counts for Skip and Rename as well.
        applyToAll_ = IsDlgButtonChecked(ids::kFileExistsApplyToAll) == BST_CHECKED ? 1 : 0;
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
