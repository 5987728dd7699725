#include "installer/dialogs/ReadOnlyTextDlg.h"

#include <utility>

#include "installer/resources/SmallDialogIds.h"
#include "instlogic/wizard/PageNewVersionLogic.h"
#include "instlogic/wizard/PageWelcomeLogic.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "shim/commctrl/StandardControls.h"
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
  kfUiUtils::keepTextClearOfFrame(::GetDlgItem(m_hWnd, editId_));
  return true;
}

bool ReadOnlyTextDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The text is what the dialog is for: it reads in the text colour, not in
  // the dimmed one the painter gives read-only text.
  HWND edit = ::GetDlgItem(m_hWnd, editId_);
  if (message == WM_CTLCOLORSTATIC && edit != nullptr && reinterpret_cast<HWND>(lParam) == edit) {
    result = reinterpret_cast<LRESULT>(
        painter()->controlColour(m_hWnd, reinterpret_cast<HDC>(wParam), edit, CTLCOLOR_EDIT));
    return true;
  }
  const bool handled = CDlgBase::onMessage(message, wParam, lParam, result);
  // The dialog manager selects the whole text of the edit it focuses (at
  // the start and on every activation); the reader starts at the top with
  // nothing selected.
  if ((message == WM_INITDIALOG || (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE))) {
    if (edit != nullptr && ::GetFocus() == edit) {
      ::SendMessageW(edit, EM_SETSEL, 0, 0);
    }
  }
  return handled;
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

void showReleaseNotes(const instlogic::PageNewVersionLogic& logic, CWnd* page) {
  ReleaseNotesDlg(logic.getReleaseNotes(), page).DoModal();
}

void showMissingFiles(const instlogic::PageWelcomeLogic& logic, CWnd* page) {
  MissingFilesDlg(logic.getMissingFilesText(), page).DoModal();
}

}  // namespace installer
