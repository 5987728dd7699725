#include "installer/dialogs/ReadOnlyTextDlg.h"

#include <utility>

#include "installer/resources/SmallDialogIds.h"
#include "shim/user/Messages.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

ReadOnlyTextDlg::ReadOnlyTextDlg(const kfUiUtils::TemplateIdSet& templates, const char* caption,
                                 int editId, zelutils::CowString text, CWnd* parent)
    : CDlgBase(templates, parent, true),
      caption_(caption),
      editId_(editId),
      text_(std::move(text)) {
  hideHomeButton();
  showOkButtonOnly();
}

bool ReadOnlyTextDlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  setCaption(zelutils::translateText(caption_).c_str());
  SetDlgItemText(editId_, text_.c_str());
  // The reader starts at the top with nothing selected (the dialog manager
  // would select the whole text of the first control it focuses).
  if (HWND edit = ::GetDlgItem(m_hWnd, editId_)) {
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, 0);
    return false;
  }
  return true;
}

void ReadOnlyTextDlg::checkDialogSize() {
  PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
  getTitleBar().makeFullScreen(this, true);
}

ReleaseNotesDlg::ReleaseNotesDlg(zelutils::CowString notes, CWnd* parent)
    : ReadOnlyTextDlg(kReleaseNotesTemplates, "Release Notes", resources::kReleaseNotesText,
                      std::move(notes), parent) {}

MissingFilesDlg::MissingFilesDlg(zelutils::CowString files, CWnd* parent)
    : ReadOnlyTextDlg(kMissingFilesTemplates, "Details", resources::kMissingFilesText,
                      std::move(files), parent) {}

}  // namespace installer
