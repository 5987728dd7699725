/*
 * Shows the licence text in an edit and ties the check box to both the licence logic and the Next
 * button. On refresh the text comes straight from the logic or, when the logic asks for a
 * download, a placeholder stands in and the check box is disabled until the result arrives. That
 * result is posted as a window message, so the controls are updated by the page's message handling
 * and not by the listener call. The page registers itself as the download listener on construction
 * and withdraws in beforeDestroy.
 */
#include "installer/pages/LicensePage.h"

#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
using zelutils::translateText;

LicensePage::LicensePage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
    : WizardPage(logic, kTemplates, frame) {
  if (instlogic::PageLicenseLogic* licenceLogic = licence())
    licenceLogic->setDownloadListener(this);
}

LicensePage::~LicensePage() {
  if (font_ != nullptr) DeleteObject(font_);
}

// May be null, so callers test the result before using it.
instlogic::PageLicenseLogic* LicensePage::licence() const {
  return logicAs<instlogic::PageLicenseLogic>();
}

// Withdrawing here keeps the logic from holding a pointer to a page that is going away.
void LicensePage::beforeDestroy() {
  if (instlogic::PageLicenseLogic* licenceLogic = licence()) {
    licenceLogic->setDownloadListener(nullptr);
  }
}

CowString LicensePage::getTitleText() { return translateText("License Agreement"); }

// Reads the control itself, so a missing check box counts as unchecked and Next stays disabled.
bool LicensePage::isNextEnabled() { return IsDlgButtonChecked(kAccept) == BST_CHECKED; }

// Returns true even without licence logic; onBack and closeOnCancel pass this on as their own
// answer.
bool LicensePage::stopDownload() {
  if (instlogic::PageLicenseLogic* licenceLogic = licence()) {
    licenceLogic->stopLicenceDownload(true);
  }
  return true;
}

// Starts from the edit's current font, so height and weight carry over and only pitch, family and
// face change. Any failure leaves the present font in place.
void LicensePage::useFixedPitchFont() {
  CWnd* edit = GetDlgItem(kText);
  if (edit == nullptr) return;
  LOGFONTW description{};
  if (GetObjectW(edit->GetFont(), sizeof description, &description) == 0) return;
  description.lfPitchAndFamily = kFixedPitchModern;
  static constexpr char16_t kFace[] = u"Courier";
  // Copies eight units, the seven letters and the terminator, so the tail of a longer previous
  // face name is cut off.
  std::copy(std::begin(kFace), std::end(kFace), description.lfFaceName);
  HFONT font = CreateFontIndirectW(&description);
  if (font == nullptr) return;
  // The edit does not own its font. It must switch to the new one before the old handle is
  // deleted, or it would draw with a dead handle.
  edit->SetFont(font, true);
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
  // Its first column clear of the edit's frame, whatever the font's size.
  kfUiUtils::keepTextClearOfFrame(edit->m_hWnd);
}

void LicensePage::enableAccept(bool enable) {
  if (CWnd* accept = GetDlgItem(kAccept)) accept->EnableWindow(enable);
}

bool LicensePage::showLicence(const CowString& text) {
  // The emptiness test guards the index. A text holding only the mark becomes empty and gives
  // false.
  const CowString shown = !text.isEmpty() && text[0] == u'\uFEFF' ? text.midFrom(1) : text;
  SetDlgItemText(kText, shown.c_str());
  // The text opens at its start with nothing selected, whatever the edit
  // kept from an earlier focus.
  if (HWND edit = ::GetDlgItem(m_hWnd, kText)) ::SendMessageW(edit, EM_SETSEL, 0, 0);
  return !shown.isEmpty();
}

void LicensePage::refresh() {
  instlogic::PageLicenseLogic* licenceLogic = licence();
  if (licenceLogic == nullptr) return;
  useFixedPitchFont();
  SetDlgItemText(kPrompt,
                 translateText("Please read the following license agreement carefully.").c_str());
  SetDlgItemText(kAccept, translateText("I accept the license agreement").c_str());
  SetDlgItemText(kPrint, translateText("Print").c_str());
  // Setting the check from code sends no BN_CLICKED, so onCommand does not run and the logic is
  // not told again.
  CheckDlgButton(kAccept, licenceLogic->onNext() ? BST_CHECKED : BST_UNCHECKED);
  if (CWnd* accept = GetDlgItem(kAccept)) accept->SetFocus();
  CowString url;
  // True means the text must be fetched from url; otherwise the logic already has what there is to
  // show.
  if (licenceLogic->loadLicenceText(url)) {
    SetDlgItemText(kText, translateText("Downloading license agreement...").c_str());
    enableAccept(false);
    licenceLogic->startLicenceDownload(url);
  } else if (!showLicence(licenceLogic->getLicenceText())) {
    enableAccept(false);
  }
  WizardPage::refresh();
}

void LicensePage::downloadDone(int result) {
  // The cast is reversed in onMessage, so a negative code survives the trip.
  PostMessage(kMessageDownloadDone, static_cast<WPARAM>(result), 0);
}

void LicensePage::downloadEnded(int result) {
  instlogic::PageLicenseLogic* licenceLogic = licence();
  if (licenceLogic == nullptr) return;
  const char* failure = nullptr;
  switch (result) {
    case 0:
      // A package that did not unpack leaves no text: nothing to accept.
      if (showLicence(licenceLogic->getLicenceText())) {
        enableAccept(true);
        return;
      }
      failure = "Error in reading EULA";
      break;
    case 1:
      failure = "Update server is unreachable";
      break;
    case 2:
      failure = "No EULA found on the server";
      break;
    case 3:
    case 4:  // the body was refused (too large): as unreadable
      failure = "Error in reading EULA";
      break;
    case 5:
      failure = "Operation cancelled by user";
      break;
    default:
      return;
  }
  // The check box stays disabled, as refresh left it when the download began.
  SetDlgItemText(kText, translateText(failure).c_str());
}

bool LicensePage::onCommand(int id, int code) {
  if (id != kAccept || code != BN_CLICKED) return false;
  if (instlogic::PageLicenseLogic* licenceLogic = licence()) {
    if (IsDlgButtonChecked(kAccept) == BST_CHECKED) {
      licenceLogic->acceptLicence();
    } else {
      licenceLogic->declineLicence();
    }
  }
  // The base version is called on purpose: this class's own refresh would load the licence again
  // and could start another download.
  WizardPage::refresh();
  return true;
}

bool LicensePage::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The licence is read, not edited: focusing it does not select it all, as
  // the dialog base does for the edits of a dialog.
  if (LOWORD(wParam) == kText && HIWORD(wParam) == EN_SETFOCUS) {
    result = 0;
    return true;
  }
  return WizardPage::OnCommand(wParam, lParam, result);
}

bool LicensePage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == kMessageDownloadDone) {
    downloadEnded(static_cast<int>(wParam));
    result = 0;
    return true;
  }
  if (message == WM_COMMAND && onCommand(LOWORD(wParam), HIWORD(wParam))) {
    result = 0;
    return true;
  }
  if (message == WM_SETFOCUS) {
    // The focus the page takes goes on to the check box, where refresh put
    // it, not to the page's first control, the licence text.
    CWnd* accept = GetDlgItem(kAccept);
    // A disabled check box cannot take the focus, so in that case the base class handles the
    // message.
    if (accept != nullptr && accept->IsWindowEnabled()) {
      accept->SetFocus();
      result = 0;
      return true;
    }
  }
  return WizardPage::onMessage(message, wParam, lParam, result);
}

}  // namespace installer
