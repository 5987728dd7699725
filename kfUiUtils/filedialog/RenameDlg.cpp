#include "kfUiUtils/filedialog/RenameDlg.h"

#include "kfUiUtils/controls/BitmapStatic.h"
#include "shim/gdi/Gdi.h"

namespace kfUiUtils {

CRenameDlg::CRenameDlg(CWnd* parent, zelutils::CowString* name, const zelutils::CowString& caption,
                       HBITMAP picture)
    : CDlgBase(kRenameTemplates, parent, true), name_(name), caption_(caption), picture_(picture) {
  showOkButtonOnly();
  hideBackButton();
  useCloseButton();
}

CRenameDlg::~CRenameDlg() {
  if (picture_ != nullptr) DeleteObject(picture_);
}

bool CRenameDlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  if (name_ != nullptr) setItemTextQuiet(kRenameNameEdit, name_->c_str());
  if (!caption_.isEmpty()) setCaption(caption_.c_str());
  return true;
}

void CRenameDlg::onControlsWrapped() {
  // The picture static, wrapped now and owning its pictures, takes it over.
  auto* shown =
      dynamic_cast<CBitmapStatic*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kRenamePicture)));
  if (picture_ != nullptr && shown != nullptr && shown->ownsBitmap()) {
    shown->SetBitmap(picture_);
    picture_ = nullptr;
  }
}

void CRenameDlg::OnOK() {
  zelutils::CowString text;
  // A missing edit is reported by the lookup and leaves the name as it was.
  if (name_ != nullptr && getItemTextString(kRenameNameEdit, text)) *name_ = text;
  CDlgBase::OnOK();
}

}  // namespace kfUiUtils
