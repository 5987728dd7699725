/*
 * Runs the wizard page that shows the start-up checks and decides how the run goes on. refresh
 * resets the rows and sets a timer, whose message starts the checks in the page logic. The logic
 * reports back through the on... methods; many of them post a message that onMessage hands to a
 * handler on the user-interface thread. Row states are kept in members, so showTexts can rebuild
 * the texts after a language change. Once the checks finish, finishChecks opens the language list,
 * and onNext handles a previous product, elevation and a newer installer.
 */
#include "installer/pages/PrerequisitesPage.h"

#include "core/values/LanguageNames.h"
#include "installer/CInstallerApp.h"
#include "installer/pages/PageFileDialogs.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Device.h"
#include "shim/shell/ShellExecute.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
using zelutils::translateText;

namespace {

// The id applied after the user has added a translation file through "<Other...>".
constexpr std::uint16_t kCustomLanguage = 972;
// The language of the built-in texts.
constexpr std::uint16_t kBuiltInLanguage = 1033;
constexpr int kModulePathLimit = 260;

}  // namespace

PrerequisitesPage::PrerequisitesPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
    : WizardPage(logic, kTemplates, frame) {}

PrerequisitesPage::~PrerequisitesPage() = default;

instlogic::PagePrerequisitesLogic* PrerequisitesPage::checks() const {
  return logicAs<instlogic::PagePrerequisitesLogic>();
}

instlogic::InstallerController& PrerequisitesPage::controller() const {
  return getFrame().controller();
}

void PrerequisitesPage::DoDataExchange(CDataExchange* exchange) {
  // DDX_Control ties languages_ to the combo box; fillLanguages and languageChosen work through
  // that member and need the binding.
  WizardPage::DoDataExchange(exchange);
  DDX_Control(exchange, kLanguageCombo, languages_);
}

bool PrerequisitesPage::OnInitDialog() {
  const bool result = WizardPage::OnInitDialog();
  // Reports post to the window, so the page listens once it has one.
  if (instlogic::PagePrerequisitesLogic* logic = checks()) {
    logic->setObserver(this);
    observing_ = true;
  }
  return result;
}

void PrerequisitesPage::beforeDestroy() {
  // A start timer still pending would otherwise restart the checks while the page is going away.
  KillTimer(kStartTimer);
  // Once this returns no report runs in the page and none comes later.
  if (instlogic::PagePrerequisitesLogic* logic = checks(); logic != nullptr && observing_) {
    logic->clearObserver();
  }
  // Cleared so that a second call does not take the observer off again.
  observing_ = false;
}

// ---- What the frame asks ---------------------------------------------------------------

CowString PrerequisitesPage::getTitleText() { return translateText("Prerequisites"); }

CowString PrerequisitesPage::getNextText() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  // In the failed state the button reads "Finish" because onNext then ends the wizard instead of
  // moving on.
  if (logic != nullptr && logic->getState() == instlogic::PagePrerequisitesLogic::StateFailed) {
    return translateText("Finish");
  }
  return WizardPage::getNextText();
}

bool PrerequisitesPage::isNextEnabled() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return false;
  // Next stays enabled after a failure, as it is the way to finish. In other states the logic's
  // onNext is used as a plain yes or no.
  return logic->getState() == instlogic::PagePrerequisitesLogic::StateFailed || logic->onNext();
}

bool PrerequisitesPage::isBackEnabled() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  return logic != nullptr && logic->onBack();
}

bool PrerequisitesPage::isNextVisible() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  return logic != nullptr && logic->isInteractive();
}

// Hides the rows that do not apply, resets the others and paints the page before the timer is set.
// The checks themselves start later, in the WM_TIMER branch of onMessage.
void PrerequisitesPage::refresh() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return;
  if (!logic->isOnlineUpdateEnabled()) {
    for (int id : {kInternetText, kUpdateText, kInternetIcon, kUpdateIcon}) {
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
    }
  }
  if (!logic->hasLicence()) {
    for (int id : {kLanguageLabel, kLanguageCombo}) {
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
    }
  }
  if (CWnd* label = GetDlgItem(kLanguageLabel)) label->SetFont(kfUiUtils::getDialogFont());
  // Calls the page's own report handler directly to bring the rows into their starting state.
  onChecksRestarted();
  WizardPage::refresh();
  repaintNow();
  SetTimer(kStartTimer, kStartDelayMs);
}

// Goes to the base class on purpose: this page's own refresh would wipe the row results and set
// the start timer again.
void PrerequisitesPage::updateButtons() { WizardPage::refresh(); }

void PrerequisitesPage::repaintNow() {
  // RDW_UPDATENOW paints before the call returns, so a new row result is visible even if the next
  // step keeps this thread busy.
  RedrawWindow(m_hWnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  if (CWnd* parent = GetParent()) parent->UpdateWindow();
}

void PrerequisitesPage::endWizard(int result) { getFrame().EndDialog(result); }

// ---- Texts -----------------------------------------------------------------------------

void PrerequisitesPage::showTexts() {
  // Each text is derived from a stored state, not from what the control shows now, so this can be
  // called at any time after a new translation is loaded.
  SetDlgItemText(kLanguageLabel, translateText("Select Language").c_str());
  SetDlgItemText(kRetryButton, translateText(retryIsStop_ ? "Stop" : "Retry").c_str());
  SetDlgItemText(kIntegrityText, integrityText(integrityStatus_).c_str());
  SetDlgItemText(kPlatformText, platformText(deviceCode_, deviceText_, deviceKind_).c_str());
  SetDlgItemText(kInternetText, internetText(internetStatus_).c_str());
  SetDlgItemText(kUpdateText, updateText(updateStatus_).c_str());
}

void PrerequisitesPage::showRetry(bool asStop) {
  // Remembered so that showTexts can write the same label again in another language.
  retryIsStop_ = asStop;
  SetDlgItemText(kRetryButton, translateText(asStop ? "Stop" : "Retry").c_str());
  if (CWnd* retry = GetDlgItem(kRetryButton)) {
    retry->ShowWindow(SW_SHOW);
    retry->SetFocus();
  }
}

void PrerequisitesPage::showIcon(int id, RowIcon icon) {
  CWnd* control = GetDlgItem(id);
  if (control == nullptr) return;
  // Anything that is neither success nor failure gets the warning bitmaps.
  const std::array<UINT, 3>& ids = icon == RowIcon::Success   ? kSuccessIcon
                                   : icon == RowIcon::Failure ? kFailureIcon
                                                              : kWarningIcon;
  showBitmap(*control, ids, SW_SHOW);
}

// ---- Reports -----------------------------------------------------------------------------

void PrerequisitesPage::runOrPost(UINT message, WPARAM wParam) {
  // On the user-interface thread the handler has finished when this returns; from another thread
  // it runs later, when the message loop reaches the posted message.
  if (kfUiUtils::isUiThread()) {
    LRESULT ignored = 0;
    onMessage(message, wParam, 0, ignored);
  } else {
    PostMessage(message, wParam, 0);
  }
}

// Works on controls directly instead of posting, so it has to be called on the user-interface
// thread. Status 0 stands for a row without a result.
void PrerequisitesPage::onChecksRestarted() {
  integrityStatus_ = 0;
  deviceCode_ = 0;
  deviceText_ = CowString();
  deviceKind_ = 0;
  internetStatus_ = 0;
  updateStatus_ = 0;
  retryIsStop_ = false;
  showTexts();
  for (int id :
       {kProgressBar, kIntegrityIcon, kPlatformIcon, kInternetIcon, kUpdateIcon, kRetryButton}) {
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
  }
  // The integrity text is not in this list: its check comes first, so its row stays enabled while
  // the others wait for their turn.
  for (int id : {kPlatformText, kInternetText, kUpdateText, kLanguageLabel, kLanguageCombo}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(false);
  }
  // Hiding a control does not move the focus away from it, so the focus is taken off a Retry
  // button that was just hidden.
  next_.SetFocus();
}

void PrerequisitesPage::onChecksFinished() { runOrPost(kMessageChecksFinished, 0); }

void PrerequisitesPage::onIntegrityDone(bool ok) {
  // Posted even from the user-interface thread, so integrityDone, which starts the device check,
  // runs from the message loop and not inside the logic's report.
  PostMessage(kMessageIntegrityDone, ok ? 1 : 0, 0);
}

void PrerequisitesPage::onIntegrityProgress(std::uint64_t percent) {
  PostMessage(kMessageIntegrityPercent, static_cast<WPARAM>(percent), 0);
}

void PrerequisitesPage::onDeviceCheckStarted() {
  if (CWnd* text = GetDlgItem(kPlatformText)) text->EnableWindow(true);
}

void PrerequisitesPage::onDeviceCheckDone(std::int32_t code, const CowString& text,
                                          std::int32_t deviceKind) {
  // Kept besides being shown, because showTexts needs all three values to rebuild the row in
  // another language.
  deviceCode_ = code;
  deviceText_ = text;
  deviceKind_ = deviceKind;
  showIcon(kPlatformIcon, platformIcon(code, deviceKind));
  if (CWnd* control = GetDlgItem(kPlatformText)) control->EnableWindow(true);
  SetDlgItemText(kPlatformText, platformText(code, text, deviceKind).c_str());
  repaintNow();
}

void PrerequisitesPage::onInternetCheckStarted() {
  if (CWnd* text = GetDlgItem(kInternetText)) text->EnableWindow(true);
}

void PrerequisitesPage::onInternetCheckDone(bool ok) {
  instlogic::PagePrerequisitesLogic* logic = checks();
  const bool required = logic != nullptr && logic->isUpdateRequired();
  // A missing connection is a failure when the update is required and a warning when it is not.
  showIcon(kInternetIcon, ok ? RowIcon::Success : required ? RowIcon::Failure : RowIcon::Warning);
  internetStatus_ = ok ? 1 : 2;
  if (!ok) {
    if (CWnd* text = GetDlgItem(kUpdateText)) text->EnableWindow(true);
    // Without a connection the update row is settled from here with code 1. The result is posted
    // and handled by updateCheckDone like any other.
    onUpdateCheckDone(1);
  }
  SetDlgItemText(kInternetText, internetText(internetStatus_).c_str());
  if (CWnd* text = GetDlgItem(kUpdateText)) text->EnableWindow(true);
  repaintNow();
}

void PrerequisitesPage::onDownloadStarted(std::uint64_t totalKb) {
  {
    // The counters are reset before the start message goes out, and the lock is released first
    // because runOrPost may run the handler at once.
    std::lock_guard<std::mutex> lock(downloadLock_);
    totalKb_ = totalKb;
    doneKb_ = 0;
    lastPercent_ = 0;
  }
  runOrPost(kMessageDownloadStarted, 0);
}

void PrerequisitesPage::onDownloadProgress(std::uint64_t chunkKb) {
  int percent = 0;
  {
    std::lock_guard<std::mutex> lock(downloadLock_);
    // With an unknown size no percentage can be formed, so the bar stays where downloadStarted put
    // it.
    if (totalKb_ == 0) return;
    doneKb_ += chunkKb;
    percent = downloadPercent(doneKb_, totalKb_);
    // Posts only when the whole percentage changes. A 20,000 KB download in 10 KB chunks makes
    // 2,000 reports but about 100 messages. The initial 0 needs none, as downloadStarted sets the
    // bar to 0.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
  }
  PostMessage(kMessageDownloadPercent, static_cast<WPARAM>(percent), 0);
}

void PrerequisitesPage::onUpdateCheckDone(std::int32_t code) {
  // The signed code survives the trip through WPARAM: -1 is widened here and becomes -1 again when
  // onMessage casts it back to 32 bits.
  PostMessage(kMessageUpdateCheckDone, static_cast<WPARAM>(code), 0);
}

void PrerequisitesPage::onDownloadsRequested(std::int32_t kind) {
  PostMessage(kMessageDownloadsRequested, static_cast<WPARAM>(kind), 0);
}

void PrerequisitesPage::onInstallerLaunched() { runOrPost(kMessageInstallerLaunched, 0); }

// ---- Handlers on the user-interface thread -------------------------------------------------

void PrerequisitesPage::finishChecks() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return;
  // Without interaction there is no visible Next to click, so the page presses it by posting the
  // button's own command, or ends the wizard with result 2 when the logic does not allow going on.
  if (!logic->isInteractive()) {
    if (logic->onNext()) {
      PostMessage(WM_COMMAND, MAKEWPARAM(kPageNextId, BN_CLICKED),
                  reinterpret_cast<LPARAM>(next_.m_hWnd));
    } else {
      endWizard(2);
    }
    return;
  }
  // A stopped update check leaves Retry on offer; otherwise the button goes away and Next gets the
  // focus.
  if (logic->isUpdateCheckStopped()) {
    showRetry(false);
  } else {
    if (CWnd* retry = GetDlgItem(kRetryButton)) retry->ShowWindow(SW_HIDE);
    next_.SetFocus();
  }
  // The language can be chosen only once the logic is ready to leave the page; until then the
  // label and the box stay disabled.
  const bool ready = logic->isReadyToLeave();
  for (int id : {kLanguageLabel, kLanguageCombo}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(ready);
  }
  if (ready) {
    fillLanguages();
  } else {
    languages_.SendMessage(WM_CLEAR);
  }
  updateButtons();
  repaintNow();
}

void PrerequisitesPage::updateCheckDone(std::int32_t code) {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return;
  CowString newVersion;
  // True when the run is in new-version mode but the logic has no newer version to name.
  const bool awaitedInstallerMissing =
      logic->isNewVersionUpdateMode() && !logic->getNewVersionText(newVersion);
  // Stays 0 when there is no update source or it holds no bulletin.
  std::int32_t bulletinStatus = 0;
  if (instlogic::UpdatePatcher* source = controller().getUpdateSource()) {
    if (const auto& bulletin = source->getBulletin()) bulletinStatus = bulletin->status();
  }
  // The previous updateStatus_ is an input here, so it must not be overwritten before this call.
  const UpdateRow row = updateRowFor(code, updateStatus_, bulletinStatus, awaitedInstallerMissing,
                                     logic->isUpdateRequired());
  updateStatus_ = row.status;
  showIcon(kUpdateIcon, row.icon);
  SetDlgItemText(kUpdateText, updateText(updateStatus_).c_str());
  if (CWnd* progress = GetDlgItem(kProgressBar)) progress->ShowWindow(SW_HIDE);
  if (CWnd* text = GetDlgItem(kUpdateText)) text->ShowWindow(SW_SHOW);
  if (logic->isUpdateCheckStopped()) {
    showRetry(false);
  } else {
    if (CWnd* retry = GetDlgItem(kRetryButton)) retry->ShowWindow(SW_HIDE);
    next_.SetFocus();
  }
}

// Links the first check to the second: success starts the device check, failure ends the chain and
// refreshes the buttons.
void PrerequisitesPage::integrityDone(bool ok) {
  showIcon(kIntegrityIcon, ok ? RowIcon::Success : RowIcon::Failure);
  integrityStatus_ = ok ? 1 : 2;
  SetDlgItemText(kIntegrityText, integrityText(integrityStatus_).c_str());
  // Paints the integrity result first, because runDeviceCheck is called on this same thread.
  repaintNow();
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (ok) {
    if (logic != nullptr) logic->runDeviceCheck();
    return;
  }
  updateButtons();
  // A run on a saved configuration shows no Next to click: no further check
  // runs, so it ends as the failed check's Finish would.
  if (logic != nullptr && !logic->isInteractive()) endWizard(2);
}

void PrerequisitesPage::downloadsRequested(std::int32_t kind) {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return;
  // Kind 1 fetches languages and kind 0 the installer; other values are ignored. The row text set
  // here is not stored in updateStatus_, so a later showTexts replaces it.
  if (kind == 1) {
    SetDlgItemText(kUpdateText, translateText("Checking installer languages...").c_str());
    logic->startLanguageDownloads();
  } else if (kind == 0) {
    SetDlgItemText(kUpdateText, translateText("Updating installer...").c_str());
    logic->startInstallerDownload();
  }
}

void PrerequisitesPage::downloadStarted() {
  if (CWnd* progress = GetDlgItem(kProgressBar)) {
    // The range is packed as low word 0 and high word 100, matching the percentages that
    // onDownloadProgress posts.
    progress->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    progress->SendMessage(PBM_SETPOS, 0);
    progress->ShowWindow(SW_SHOW);
  }
  // While a download runs the button reads "Stop"; a click then reaches stopUpdateCheck through
  // onCommand.
  showRetry(true);
}

bool PrerequisitesPage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_TIMER:
      // Leaving the switch by break passes the message to WizardPage, so timers with other ids
      // still reach the base class.
      if (wParam != kStartTimer) break;
      // A Windows timer repeats until it is killed; without this the checks would restart every
      // 200 ms.
      KillTimer(kStartTimer);
      if (instlogic::PagePrerequisitesLogic* logic = checks()) logic->restartChecks();
      result = 0;
      return true;
    case kMessageUpdateCheckDone:
      updateCheckDone(static_cast<std::int32_t>(wParam));
      result = 0;
      return true;
    case kMessageDownloadPercent:
      if (CWnd* progress = GetDlgItem(kProgressBar)) progress->SendMessage(PBM_SETPOS, wParam);
      result = 0;
      return true;
    case kMessageIntegrityDone:
      integrityDone(wParam != 0);
      result = 0;
      return true;
    case kMessageDownloadsRequested:
      downloadsRequested(static_cast<std::int32_t>(wParam));
      result = 0;
      return true;
    case kMessageIntegrityPercent: {
      CowString percent;
      // Two digits at least, so 7 becomes "(07%)" and the row reads "Checking data integrity
      // (07%)...".
      percent.format(u"(%02d%%)", static_cast<int>(wParam));
      SetDlgItemText(kIntegrityText,
                     zelutils::translateFormat1("Checking data integrity {1}...", percent).c_str());
      result = 0;
      return true;
    }
    case kMessageDownloadStarted:
      downloadStarted();
      result = 0;
      return true;
    case kMessageChecksFinished:
      finishChecks();
      result = 0;
      return true;
    case kMessageInstallerLaunched:
      endWizard(2);
      result = 0;
      return true;
    case WM_COMMAND:
      if (!onCommand(LOWORD(wParam), HIWORD(wParam))) break;
      result = 0;
      return true;
    default:
      break;
  }
  return WizardPage::onMessage(message, wParam, lParam, result);
}

bool PrerequisitesPage::onCommand(int id, int code) {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return false;
  if (id == kRetryButton && code == BN_CLICKED) {
    // One button serves two actions, and the logic's state decides between them, not the label:
    // finished checks are started again, running ones have their update check stopped.
    if (logic->isFinished()) {
      if (CWnd* retry = GetDlgItem(kRetryButton)) retry->ShowWindow(SW_HIDE);
      next_.SetFocus();
      logic->restartChecks();
    } else {
      logic->stopUpdateCheck(false);
    }
    updateButtons();
    return true;
  }
  if (id == kLanguageCombo && code == CBN_SELCHANGE) {
    languageChosen();
    return true;
  }
  return false;
}

// ---- Languages -----------------------------------------------------------------------------

void PrerequisitesPage::fillLanguages() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return;
  // The list is filled again after each finished run of checks and after a language file is added,
  // so old entries go first.
  languages_.ResetContent();
  const std::uint16_t current = runningLanguageId();
  HDC dc = ::GetDC(languages_.m_hWnd);
  // The dialog font is selected into the context so that canDisplayLanguageName judges the native
  // name with that font.
  HGDIOBJ previousFont = SelectObject(dc, kfUiUtils::getDialogFont());
  int selected = -1;
  const auto addLanguage = [&](std::uint16_t id, const CowString& name,
                               const CowString& nativeName) {
    // Shows the native name in brackets when it can be displayed, as in "German (Deutsch)", and
    // the plain name otherwise.
    CowString text = name;
    if (logic->canDisplayLanguageName(id, dc))
      text.format(u"%s (%s)", name.c_str(), nativeName.c_str());
    const int index = languages_.AddString(text.c_str());
    // The id travels with the entry as item data; languageChosen reads it back from there and
    // never parses the text.
    languages_.SetItemData(index, id);
    return index;
  };
  for (std::size_t i = 0; i < logic->getLanguageCount(); ++i) {
    std::uint16_t id = 0;
    CowString name;
    CowString nativeName;
    if (!logic->getLanguageEntry(i, id, name, nativeName)) continue;
    const int index = addLanguage(id, name, nativeName);
    if (id == current) selected = index;
  }
  // If the running language is not listed, the first entry starting with "English" is selected.
  // Comparing seven characters lets regional names such as "English (United States)" match too.
  if (selected < 0) {
    for (int i = 0; i < languages_.GetCount(); ++i) {
      CString text;
      languages_.GetLBText(i, text);
      if (CowString(static_cast<const char16_t*>(text)).left(7) == CowString(u"English")) {
        selected = i;
        break;
      }
    }
  }
  // A product that offers no language still runs in one: the list shows
  // it, so the box is never empty and a cancelled "<Other...>" has an
  // entry to go back to.
  CowString name;
  CowString nativeName;
  if (selected < 0 && core::languageDisplayName(current, name)) {
    core::languageNativeName(current, nativeName);
    selected = addLanguage(current, name, nativeName);
  }
  // The old font goes back into the context before it is released.
  SelectObject(dc, previousFont);
  ::ReleaseDC(languages_.m_hWnd, dc);
  // An index of -1 leaves the box without a selection. SetCurSel sends no CBN_SELCHANGE, so
  // languageChosen is not triggered from here.
  languages_.SetCurSel(selected);
  const int other = languages_.AddString(translateText("<Other...>").c_str());
  // Item data 0 marks "<Other...>"; languageChosen takes it as the request for a file.
  languages_.SetItemData(other, 0);
  applyLanguage(current);
}

std::uint16_t PrerequisitesPage::runningLanguageId() const {
  instlogic::PagePrerequisitesLogic* logic = checks();
  const std::uint16_t current = logic != nullptr ? logic->currentLanguageId() : 0;
  return current != 0 ? current : kBuiltInLanguage;
}

void PrerequisitesPage::languageChosen() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  const int index = languages_.GetCurSel();
  // A negative index means that nothing is selected.
  if (logic == nullptr || index < 0) return;
  const auto id = static_cast<std::uint16_t>(languages_.GetItemData(index));
  if (id == 0) {
    CowString extension = controller().customLanguageExtension();
    if (extension.isEmpty()) extension = CowString(u".lng");
    CowString path;
    if (chooseLanguageFile(extension, path)) {
      using Choice = instlogic::PagePrerequisitesLogic::LanguageFileChoice;
      const Choice choice = logic->addLanguageFile(path);
      if (choice == Choice::Added) {
        // The order matters: the logic lists its languages anew, the box is filled from that list,
        // and the custom language is applied last because fillLanguages applies the running one
        // itself.
        logic->listLanguages();
        fillLanguages();
        applyLanguage(kCustomLanguage);
      } else {
        const CowString title = getAppTitle(controller(), true);
        showMessageBox(m_hWnd,
                       zelutils::translateFormat1(
                           choice == Choice::NoTranslation
                               ? "The language file {1} cannot be used: it holds no translation."
                               : "The language file {1} cannot be used: this product has no "
                                 "translations to choose from.",
                           zelutils::fileNameOf(path)),
                       title, MB_OK | MB_ICONWARNING);
      }
    }
    // Reached after a cancel, a rejected file and an added one alike: the box moves from
    // "<Other...>" to the entry of the language now in use, if it is listed.
    const std::uint16_t now = runningLanguageId();
    for (int i = 0; i < languages_.GetCount(); ++i) {
      if (languages_.GetItemData(i) == now) {
        languages_.SetCurSel(i);
        break;
      }
    }
    return;
  }
  // Choosing the current language again does not reload its translation.
  if (id != logic->currentLanguageId()) applyLanguage(id);
}

void PrerequisitesPage::applyLanguage(std::uint16_t languageId) {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return;
  // The choice and its translation come first, since the texts, buttons and title menu below are
  // built from the loaded translation.
  logic->selectLanguage(languageId);
  logic->loadLanguageTranslation();
  showTexts();
  updateButtons();
  getFrame().rebuildTitleMenu();
}

// ---- Next and Cancel -----------------------------------------------------------------------

bool PrerequisitesPage::onNext() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return false;
  const std::int32_t state = logic->getState();
  // Any state but the two passed ones ends the wizard, which is what the "Finish" label announces
  // after a failure.
  if (state != instlogic::PagePrerequisitesLogic::StatePassed &&
      state != instlogic::PagePrerequisitesLogic::StatePassedEarlier) {
    endWizard(2);
    return false;
  }
  if (!logic->decideBeforeNext()) return false;
  bool refuse = false;
  bool advanced = false;
  // Fills both flags: refuse ends the wizard, while advanced moves on at once and skips the
  // elevation and new-version steps below.
  logic->resolvePreviousProduct(refuse, advanced);
  if (refuse) {
    endWizard(2);
    return false;
  }
  if (advanced) return true;
  if (logic->needsElevation()) return relaunchElevated();
  CowString newVersion;
  if (logic->getNewVersionText(newVersion) && logic->isNewVersionUpdateMode() &&
      !getFrame().saveNewVersionInstaller(*this)) {
    endWizard(2);
  }
  return true;
}

bool PrerequisitesPage::relaunchElevated() {
  // Settings are saved before anything is launched, and a failure here leaves the current run
  // open.
  if (!controller().saveRunSettings()) return false;
  char16_t module[kModulePathLimit + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, kModulePathLimit + 1);
  // GetModuleFileNameW returns the buffer size when it cuts a path short. The buffer holds 261
  // characters, so a result of 261 exceeds the limit of 260 and is rejected along with 0.
  if (length == 0 || length > kModulePathLimit) return false;
  const CowString platformName = controller().getTargetPlatformName();
  if (platformName.isEmpty()) return false;
  const CowString parameters =
      controller().buildRelaunchForOptions(CowString(u"reboot_as_admin ") + platformName);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = m_hWnd;
  // The "runas" verb asks Windows for an elevated start. If the user declines the prompt,
  // ShellExecuteExW fails and this wizard stays open.
  info.lpVerb = u"runas";
  info.lpFile = module;
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return false;
  endWizard(2);
  return true;
}

// Answers 1 when the cancel was dealt with here, by a question or by ending the wizard, and 0 when
// the page leaves it to the caller.
std::int32_t PrerequisitesPage::cancelBlocked() {
  instlogic::PagePrerequisitesLogic* logic = checks();
  if (logic == nullptr) return 0;
  switch (logic->getState()) {
    case instlogic::PagePrerequisitesLogic::StateRunning: {
      // The checks are paused while the question is open; answering No repaints the page and
      // resumes them.
      logic->pauseChecks();
      const CowString title = getAppTitle(controller(), true);
      const CowString question = zelutils::translateFormat1(
          "Are you sure you want to stop the data validation process and exit {1}?", title);
      if (showMessageBox(m_hWnd, question, title, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // The work is stopped before the wizard ends.
        closeOnCancel();
        endWizard(2);
      } else {
        repaintNow();
        logic->resumeChecks();
      }
      return 1;
    }
    case instlogic::PagePrerequisitesLogic::StatePassed:
    case instlogic::PagePrerequisitesLogic::StatePassedEarlier:
      return 0;
    default:
      endWizard(2);
      return 1;
  }
}

bool PrerequisitesPage::closeOnCancel() {
  if (instlogic::PagePrerequisitesLogic* logic = checks()) {
    // Stops both the checks and the update check. The method answers true even when there is no
    // logic to stop.
    logic->stopChecks();
    logic->stopUpdateCheck(true);
  }
  return true;
}

}  // namespace installer
