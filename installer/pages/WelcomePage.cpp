/*
 * Shows the state of the page logic and hands the user's selections back to it. refresh() reads
 * the variant and either passes up to three choices to showChoices or hides them and sets up the
 * restore controls. It leaves values_ and choicesShown_ behind, which onCommand and onNext use to
 * turn a radio button into a wizard mode, so it has to run before them. Restore settings reach the
 * logic as soon as they are edited, while a mode is handed over only in onNext. Image paths are
 * shared across the process in a map guarded by a mutex.
 */
#include "installer/pages/WelcomePage.h"

#include <map>
#include <mutex>

#include "installer/CInstallerApp.h"
#include "installer/dialogs/ReadOnlyTextDlg.h"
#include "installer/pages/PageFileDialogs.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/commctrl/StandardControls.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
using zelutils::translateText;

namespace {

// These values travel through values_ to chooseMode and are compared with getChosenMode, so they
// must match the logic's numbering. 0 is kept free to mean no choice.
constexpr std::int32_t kModeUpdate = 3;
constexpr std::int32_t kModeAddRemove = 4;
constexpr std::int32_t kModeUninstall = 5;
constexpr std::int32_t kModeChange = 6;
constexpr std::int32_t kModeChangePreviousGeneration = 7;
constexpr std::int32_t kModeRepairBroken = 9;
constexpr std::int32_t kModeRepair = 10;

// The welcome image of each screen class, extracted once per process.
std::mutex gWelcomeImagesMutex;
// An empty path is stored too, so a class without an image is not extracted again at each refresh.
std::map<std::int32_t, CowString> gWelcomeImages;

CowString welcomeImagePath(instlogic::InstallerController& controller, std::int32_t screenClass) {
  {
    std::lock_guard<std::mutex> lock(gWelcomeImagesMutex);
    const auto known = gWelcomeImages.find(screenClass);
    if (known != gWelcomeImages.end()) return known->second;
  }
  // Extraction runs without the lock, so other lookups need not wait for it. Two threads may then
  // extract the same class; emplace keeps the entry stored first.
  const CowString path = controller.extractWelcomeImage(bannerScreenKind(screenClass));
  std::lock_guard<std::mutex> lock(gWelcomeImagesMutex);
  gWelcomeImages.emplace(screenClass, path);
  return path;
}

// The welcome image shown on the screen class: its own, else the QVGA one
// standing in for it (reported once); empty path when neither exists.
struct WelcomeImage {
  CowString path;
  bool qvgaStandIn = false;
};

WelcomeImage welcomeImageFor(instlogic::InstallerController& controller, std::int32_t screenClass) {
  WelcomeImage image{welcomeImagePath(controller, screenClass)};
  // For the QVGA class itself a second lookup would only repeat the first, so the empty path is
  // returned.
  if (!image.path.isEmpty() || screenClass == kfUiUtils::ScreenClassQvga) return image;
  image.path = welcomeImagePath(controller, kfUiUtils::ScreenClassQvga);
  image.qvgaStandIn = !image.path.isEmpty();
  if (image.qvgaStandIn) reportQvgaStandIn(u"Welcome", bannerScreenKind(screenClass));
  return image;
}

// The control's rectangle in the page's client coordinates, which MoveWindow expects for a child;
// all zeros when the control does not exist.
RECT placeIn(CWnd& page, int id) {
  RECT rect{};
  if (CWnd* control = page.GetDlgItem(id)) {
    control->GetWindowRect(&rect);
    page.ScreenToClient(&rect);
  }
  return rect;
}

}  // namespace

void WelcomePage::forgetWelcomeImagesForTesting() {
  std::lock_guard<std::mutex> lock(gWelcomeImagesMutex);
  gWelcomeImages.clear();
}

// Callers check the result for null before they use it.
instlogic::PageWelcomeLogic* WelcomePage::welcome() const {
  return logicAs<instlogic::PageWelcomeLogic>();
}

CowString WelcomePage::appTitle() const { return getAppTitle(getFrame().controller(), false); }

void WelcomePage::DoDataExchange(CDataExchange* exchange) {
  WizardPage::DoDataExchange(exchange);
  // Ties banner_ to the dialog's control; loadBanner works through banner_ and relies on this
  // having run.
  DDX_Control(exchange, kBanner, banner_);
}

CowString WelcomePage::getTitleText() {
  instlogic::PageWelcomeLogic* logicOfPage = welcome();
  switch (logicOfPage != nullptr ? logicOfPage->getWelcomeVariant() : 0) {
    case instlogic::PageWelcomeLogic::VariantMaintenance:
    case instlogic::PageWelcomeLogic::VariantPreviousGeneration:
      return translateText("Update or remove the program");
    case instlogic::PageWelcomeLogic::VariantUpdate:
      return translateText("Update the program");
    case instlogic::PageWelcomeLogic::VariantBroken:
      return translateText("Repair the program");
    default:
      return zelutils::translateFormat1("Welcome to {1} wizard", appTitle());
  }
}

bool WelcomePage::isNextEnabled() {
  instlogic::PageWelcomeLogic* logicOfPage = welcome();
  return logicOfPage != nullptr && logicOfPage->onNext();
}

void WelcomePage::refresh() {
  instlogic::PageWelcomeLogic* logicOfPage = welcome();
  if (logicOfPage == nullptr) return;
  const CowString title = appTitle();
  const CowString program = getFrame().controller().getProgramName();
  const std::int32_t variant = logicOfPage->getWelcomeVariant();
  const std::int32_t chosen = logicOfPage->getChosenMode();
  if (CWnd* details = GetDlgItem(kDetails)) {
    details->ShowWindow(variant == instlogic::PageWelcomeLogic::VariantBroken ? SW_SHOW : SW_HIDE);
  }
  CowString text;
  Choices choices;
  switch (variant) {
    case instlogic::PageWelcomeLogic::VariantMaintenance:
    case instlogic::PageWelcomeLogic::VariantPreviousGeneration: {
      text = zelutils::translateFormat1(
          "Welcome to the {1} setup maintenance program. This program lets you modify the "
          "current installation.",
          title);
      const bool repairOffered = variant == instlogic::PageWelcomeLogic::VariantMaintenance &&
                                 logicOfPage->isRepairOffered();
      // Both change modes share one button. If the logic already holds the previous generation
      // mode it is kept, and showChoices then hides the wipe box.
      const std::int32_t change =
          chosen == kModeChangePreviousGeneration ? kModeChangePreviousGeneration : kModeChange;
      choices.texts = {"Change", "Repair", "Uninstall the program"};
      // A value of 0 hides its button, so Repair disappears when it is not offered, as with a
      // previous generation.
      choices.values = {change, repairOffered ? kModeRepair : 0, kModeUninstall};
      if (!logicOfPage->isChangeOffered()) {
        choices.disabled[0] = true;
        // With Change disabled the selection must land on an enabled button: Repair if it was
        // chosen and is still offered, otherwise Uninstall.
        choices.preselected = chosen == kModeRepair && repairOffered ? kModeRepair : kModeUninstall;
      } else {
        choices.preselected = chosen == kModeUninstall ? kModeUninstall : change;
      }
      break;
    }
    case instlogic::PageWelcomeLogic::VariantUpdate: {
      text = zelutils::translateFormat1(
          "Welcome to the {1} setup update program. This program lets you update or, modify the "
          "current installation.",
          title);
      const bool changeOffered = logicOfPage->isChangeOffered();
      // The third slot stays empty, so showChoices hides its button and closeGaps spreads the
      // other two.
      choices.texts = {"Update installed features", "Add/Remove optional features", nullptr};
      choices.values = {kModeUpdate, kModeAddRemove, 0};
      choices.disabled = {!changeOffered, !changeOffered, false};
      choices.preselected = chosen == kModeUpdate ? kModeUpdate : kModeAddRemove;
      break;
    }
    case instlogic::PageWelcomeLogic::VariantBroken: {
      const bool canRepair = logicOfPage->canRepair();
      text = zelutils::translateFormat2(
          canRepair ? "{1} installation is broken: some files are missing. {2} can repair your "
                      "installation."
                    : "{1} installation is broken: some files are missing. {2} isn't able to "
                      "repair your installation.",
          title, program);
      // The middle slot is left empty rather than moving Uninstall up, because onCommand enables
      // the wipe box by a click on the third button.
      choices.texts = {"Repair the program", nullptr, "Uninstall the program"};
      choices.values = {kModeRepairBroken, 0, kModeUninstall};
      choices.disabled[0] = !canRepair;
      choices.preselected = canRepair ? kModeRepairBroken : kModeUninstall;
      break;
    }
    default: {
      text = zelutils::translateFormat2("The {1} wizard will install {2} on your computer.", title,
                                        program);
      text += u"\n";
      const bool restoreAllowed = logicOfPage->isRestoreFromBackupAllowed();
      text += translateText(restoreAllowed
                                ? "To restore your settings and jobs select the option below."
                                : "Click Next to continue.");
      break;
    }
  }
  SetDlgItemText(kWelcomeText, text.c_str());
  // onNext reads this to know whether a radio button must be checked before the page can be left.
  choicesShown_ = variant != instlogic::PageWelcomeLogic::VariantFirstInstallation;
  if (choicesShown_) {
    showRestore(false);
    showChoices(choices, logicOfPage->isWipeAllowed());
  } else {
    for (int id : {kChoices[0], kChoices[1], kChoices[2], kWipe}) {
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
    }
    // Clears modes left from an earlier refresh, so choiceValues() reports none while the buttons
    // are hidden.
    values_ = {};
    const bool restoreAllowed = logicOfPage->isRestoreFromBackupAllowed();
    showRestore(restoreAllowed);
    if (restoreAllowed) {
      const bool restore = logicOfPage->getRestoreFromBackup();
      CheckDlgButton(kRestore, restore ? BST_CHECKED : BST_UNCHECKED);
      enableRestoreControls(restore);
      const CowString path = logicOfPage->getBackupPath();
      SetDlgItemText(kPath, path.c_str());
      // The anchor goes to the end and the caret to 0: a path of 12 characters gets 12 and 0,
      // which selects all of it with the caret at its start.
      SendDlgItemMessage(kPath, EM_SETSEL, static_cast<WPARAM>(path.length()), 0);
    }
  }
  loadBanner();
  WizardPage::refresh();
}

// Applies the three slots to the radio buttons and then sets the wipe box to match. Each button is
// checked or unchecked explicitly, so no mark from an earlier refresh survives.
void WelcomePage::showChoices(const Choices& choices, bool wipeAllowed) {
  values_ = choices.values;
  selected_ = choices.preselected;
  bool uninstallOffered = false;
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    CWnd* radio = GetDlgItem(kChoices[i]);
    if (radio == nullptr) continue;
    const std::int32_t value = values_[i];
    if (value != 0 && choices.texts[i] != nullptr) {
      radio->SetWindowText(translateText(choices.texts[i]).c_str());
    }
    radio->ShowWindow(value == 0 ? SW_HIDE : SW_SHOW);
    radio->EnableWindow(!choices.disabled[i]);
    // The test for 0 keeps hidden buttons unchecked even when nothing is preselected, as both
    // values would be 0 then.
    CheckDlgButton(kChoices[i], value != 0 && value == selected_ ? BST_CHECKED : BST_UNCHECKED);
    uninstallOffered = uninstallOffered || value == kModeUninstall;
  }
  if (CWnd* wipe = GetDlgItem(kWipe)) {
    // The wipe box belongs to Uninstall, so it needs that choice on the page as well as the
    // logic's permission.
    const bool shown =
        uninstallOffered && values_[0] != kModeChangePreviousGeneration && wipeAllowed;
    wipe->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    wipe->EnableWindow(selected_ == kModeUninstall);
    // The box starts checked when Uninstall is preselected, even if it was hidden just above;
    // onNext therefore tests its visibility too.
    CheckDlgButton(kWipe, selected_ == kModeUninstall ? BST_CHECKED : BST_UNCHECKED);
  }
  closeGaps();
}

// Shifts a control vertically from where it stands now and keeps its size. A missing control is
// left out.
void WelcomePage::moveBy(int id, int dy) {
  CWnd* control = GetDlgItem(id);
  if (control == nullptr || dy == 0) return;
  const RECT rect = placeIn(*this, id);
  control->MoveWindow(rect.left, rect.top + dy, rect.right - rect.left, rect.bottom - rect.top);
}

void WelcomePage::closeGaps() {
  if (values_[2] == 0) {
    const RECT third = placeIn(*this, kChoices[2]);
    const RECT wipe = placeIn(*this, kWipe);
    // The free height runs from the top of the third button to the bottom of the wipe box, which
    // is hidden as well since Uninstall sits only in the third slot. With d = 40 the first button
    // moves down 10 and the second 30.
    const int d = wipe.bottom - third.top;
    moveBy(kChoices[0], d / 2 - d / 4);
    moveBy(kChoices[1], d / 2 + d / 4);
  } else if (values_[1] == 0) {
    const RECT third = placeIn(*this, kChoices[2]);
    // Only the middle button is missing, so its neighbours close in by half a button height each.
    // With a height of 20 the first moves down 10, and the third moves up 10 together with the
    // wipe box below it.
    const int h = (third.bottom - third.top) / 2;
    moveBy(kChoices[0], h);
    moveBy(kChoices[2], -h);
    moveBy(kWipe, -h);
  }
}

void WelcomePage::showRestore(bool shown) {
  for (int id : {kRestore, kPathLabel, kPath, kBrowse}) {
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(shown ? SW_SHOW : SW_HIDE);
  }
}

// The restore check box is left out on purpose: disabled, it could not be used to turn the restore
// on again.
void WelcomePage::enableRestoreControls(bool enable) {
  for (int id : {kPathLabel, kPath, kBrowse}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
  }
}

void WelcomePage::loadBanner() {
  const WelcomeImage image = welcomeImageFor(getFrame().controller(), kfUiUtils::getScreenClass());
  // The old image is dropped first, so the banner holds only the one for the current screen class,
  // or none if no path was found.
  banner_.clear();
  if (image.path.isEmpty()) {
    banner_.ShowWindow(SW_HIDE);
    return;
  }
  banner_.add(image.path, CowString(), image.qvgaStandIn);
  banner_.start(kBannerIntervalMs);
  banner_.ShowWindow(SW_SHOW);
}

void WelcomePage::onScreenClassChanged() {
  // The image depends on the screen class, so it is looked up anew; a class seen before is
  // answered from gWelcomeImages.
  loadBanner();
  WizardPage::onScreenClassChanged();
}

// Validates the backup, then the choice, then asks for confirmation of an uninstall. The logic
// receives a mode only after all of these pass, so returning false leaves its mode as it was.
bool WelcomePage::onNext() {
  instlogic::PageWelcomeLogic* logicOfPage = welcome();
  if (logicOfPage == nullptr || !logicOfPage->validateFullBackup()) return false;
  if (!choicesShown_) return true;
  std::int32_t value = 0;
  bool found = false;
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    if (IsDlgButtonChecked(kChoices[i]) == BST_CHECKED) {
      value = values_[i];
      found = true;
      break;
    }
  }
  if (!found || value == 0) return false;
  if (value != kModeUninstall) {
    logicOfPage->chooseMode(value);
    return true;
  }
  const CowString question = translateText(
      "Do you want to completely remove the selected application and all of its features?");
  if (showMessageBox(m_hWnd, question, appTitle(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return false;
  }
  CWnd* wipe = GetDlgItem(kWipe);
  // Visibility is tested because a hidden wipe box can still carry a check mark from showChoices,
  // and the user settings must not be deleted on the strength of a box the user never saw.
  logicOfPage->chooseUninstall(wipe != nullptr && wipe->IsWindowVisible() &&
                               IsDlgButtonChecked(kWipe) == BST_CHECKED);
  return true;
}

int WelcomePage::onBackspaceKey() {
  CWnd* focus = CWnd::GetFocus();
  CWnd* path = GetDlgItem(kPath);
  // While the path box has the focus, Backspace edits the text and is kept from the wizard page.
  // Handles are compared because two CWnd objects can stand for the same window.
  if (focus != nullptr && path != nullptr && focus->m_hWnd == path->m_hWnd) return 0;
  return WizardPage::onBackspaceKey();
}

CowString WelcomePage::pathText() const {
  CString text;
  GetDlgItemText(kPath, text);
  return CowString(static_cast<const char16_t*>(text));
}

void WelcomePage::browse() {
  const CowString current = zelutils::directoryOf(pathText());
  // The dialog starts in the folder of the typed path only if that folder exists, since the text
  // may be half typed.
  const CowString folder = zelutils::isDirectory(current) ? current : CowString();
  CowString chosen;
  if (!chooseFullBackup(folder, chosen)) return;
  chosen = zelutils::toBackslashes(chosen);
  // The logic is not called here: the edit control reports the new text with EN_CHANGE, and
  // onCommand passes it to setBackupPath.
  SetDlgItemText(kPath, chosen.c_str());
  SendDlgItemMessage(kPath, EM_SETSEL, 0, -1);
}

bool WelcomePage::onCommand(int id, int code) {
  instlogic::PageWelcomeLogic* logicOfPage = welcome();
  if (logicOfPage == nullptr) return false;
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    if (id != kChoices[i] || code != BN_CLICKED) continue;
    selected_ = values_[i];
    // The third button is the slot that refresh() reserves for Uninstall, so clicking either of
    // the others disables the wipe box.
    if (CWnd* wipe = GetDlgItem(kWipe)) wipe->EnableWindow(id == kChoices[2]);
    return true;
  }
  switch (id) {
    case kRestore: {
      if (code != BN_CLICKED) return false;
      const bool restore = IsDlgButtonChecked(kRestore) == BST_CHECKED;
      logicOfPage->setRestoreFromBackup(restore);
      enableRestoreControls(restore);
      // Only the base class refreshes here; the page's own refresh() would also reload the banner
      // and rewrite the path box.
      WizardPage::refresh();
      return true;
    }
    case kPath:
      if (code != EN_CHANGE) return false;
      logicOfPage->setBackupPath(pathText());
      // The page's own refresh() would set the path text again and select it while the user is
      // typing, and the new text would raise another EN_CHANGE.
      WizardPage::refresh();
      return true;
    case kBrowse:
      if (code != BN_CLICKED) return false;
      browse();
      return true;
    case kDetails:
      if (code != BN_CLICKED) return false;
      showMissingFiles(*logicOfPage, this);
      return true;
    default:
      return false;
  }
}

bool WelcomePage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // WM_COMMAND carries the control id in the low word and the notification in the high word. What
  // onCommand does not take goes on to the base class.
  if (message == WM_COMMAND && onCommand(LOWORD(wParam), HIWORD(wParam))) {
    result = 0;
    return true;
  }
  return WizardPage::onMessage(message, wParam, lParam, result);
}

}  // namespace installer
