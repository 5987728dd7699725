#include "kfUiUtils/filedialog/RenameDlg.h"

namespace kfUiUtils {

CRenameDlg::CRenameDlg(CWnd* parent, zelutils::CowString* name, const zelutils::CowString& caption)
    : CDlgBase(kRenameTemplates, parent, true), name_(name), caption_(caption) {
  showOkButtonOnly();
  hideBackButton();
  useCloseButton();
}

bool CRenameDlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  if (name_ != nullptr) setItemTextQuiet(kRenameNameEdit, name_->c_str());
  if (!caption_.isEmpty()) setCaption(caption_.c_str());
  return true;
}

void CRenameDlg::OnOK() {
  zelutils::CowString text;
  // A missing edit is reported by the lookup and leaves the name as it was.
  if (name_ != nullptr && getItemTextString(kRenameNameEdit, text)) *name_ = text;
  CDlgBase::OnOK();
}

}  // namespace kfUiUtils
