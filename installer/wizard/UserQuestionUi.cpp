/*
 * Puts the engine's questions to the user and turns the answers into bools or instlogic values.
 * The yes/no questions go through askYesNo and ask, which finds the box's owner with
 * questionOwner; fileExists and filesInUse open dialogs of their own, whose parent comes from
 * dialogParent and so from the same search. The frame in owner_ may be null, and the search then
 * falls back on a default owner window.
 */
#include "installer/wizard/UserQuestionUi.h"

#include <string_view>

#include "installer/CInstallerApp.h"
#include "installer/dialogs/FileExistsDlg.h"
#include "installer/dialogs/FilesInUseDlg.h"
#include "installer/resources/SmallDialogIds.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "shim/kernel/Threads.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;

namespace {

constexpr std::uint32_t kQuestionStyle = zelutils::kBoxYesNo | zelutils::kBoxIconQuestion;

// Recognises the frame by its window class, so it works without owner_. If GetClassNameW fails,
// the zeroed buffer does not match and the window counts as some other one.
bool isWizardFrame(HWND window) {
  char16_t name[64] = {};
  GetClassNameW(window, name, 64);
  return std::u16string_view(name) == kMainWindowClass;
}

}  // namespace

// The text is translated with its {1} still in place, so one translation serves every argument;
// the argument goes in afterwards, untranslated. With "7.0", "to version {1}" becomes "to version
// 7.0".
CowString UserQuestionUi::fill(const char16_t* text, const CowString& argument) {
  return formatMessage(zelutils::translate(text), argument);
}

// Prefers the page's window to the frame's, and gives null without a frame. Between two pages the
// page's handle is null, so the frame steps in.
HWND UserQuestionUi::ownerWindow() const {
  InstallerWizardDlg* frame = owner_.load();
  if (frame == nullptr) return nullptr;
  HWND page = frame->currentPageWindow();
  return page != nullptr ? page : frame->m_hWnd;
}

HWND UserQuestionUi::questionOwner() {
  // A question asked from a dialog of this thread that is open over the
  // wizard (the exit question of the files-in-use dialog) belongs over that
  // dialog, so that the dialog waits for it.
  HWND top = kfUiUtils::topOfWindowStack();
  // The top window is taken only if it can own a box: of the calling thread, not a child, visible
  // and enabled. The wizard frame is excluded on purpose and left to ownerWindow, which prefers
  // the page inside it.
  if (top != nullptr && GetWindowThreadProcessId(top, nullptr) == GetCurrentThreadId() &&
      (GetWindowLongW(top, GWL_STYLE) & WS_CHILD) == 0 && IsWindowVisible(top) != FALSE &&
      IsWindowEnabled(top) != FALSE && !isWizardFrame(top)) {
    return top;
  }
  HWND owner = ownerWindow();
  if (owner == nullptr) {
    HWND wizard = FindWindowW(kMainWindowClass, nullptr);
    // Null is still returned in this case; the window set here serves as the default owner
    // instead, the wizard's if one is found by its class, else whatever is in front.
    kfUiUtils::setDefaultOwnerWindow(wizard != nullptr ? wizard : GetForegroundWindow());
  }
  return owner;
}

std::int32_t UserQuestionUi::ask(const CowString& text, std::uint32_t style,
                                 bool preferShortTitle) {
  const CowString caption = getInstallerTitle(preferShortTitle);
  return kfUiUtils::showMessageBox(questionOwner(), text, caption, style);
}

CWnd* UserQuestionUi::dialogParent() {
  HWND owner = questionOwner();
  // questionOwner must run first, as it is what sets this default when it finds no owner.
  if (owner == nullptr) owner = kfUiUtils::getDefaultOwnerWindow();
  return owner != nullptr ? CWnd::FromHandle(owner) : nullptr;
}

// Only an explicit Yes gives true; every other result of the box counts as No.
bool UserQuestionUi::askYesNo(const CowString& text) {
  return ask(text, kQuestionStyle, true) == zelutils::kAnswerYes;
}

bool UserQuestionUi::confirmExit() {
  // The text names the installer by its full title, while the caption made in ask prefers the
  // short one. The frame's OnCancel relies on this answer: false keeps the wizard open.
  return askYesNo(fill(u"Are you sure you want to exit {1}?", getInstallerTitle(false)));
}

// The English text is itself what translate is given to look up, so a change of wording here has
// to be matched in the translations.
bool UserQuestionUi::askFixRapiSettings() {
  return askYesNo(zelutils::translate(
      u"The installer has detected some problems in the RAPI settings that could prevent the "
      u"comunication with the device.\n\nDo you want to fix them?"));
}

bool UserQuestionUi::askDowngrade(const CowString& version) {
  return askYesNo(
      fill(u"A more recent version is already installed.\nContinuing with this installation will "
           u"downgrade the installed program to version {1}.\n\nDo you want to proceed?",
           version));
}

bool UserQuestionUi::askRemoveInstalled(const CowString& productName) {
  return askYesNo(
      fill(u"{1} has already been installed. Continuing with the installation will "
           u"remove it.\n\nDo you want to continue?",
           productName));
}

bool UserQuestionUi::askUseProxy() {
  return askYesNo(zelutils::translate(u"Proxy settings found. Do you want to use them?"));
}

bool UserQuestionUi::confirmStopUpdateSearch() {
  return askYesNo(
      zelutils::translate(u"Are you sure you want to stop the research for new updates?"));
}

bool UserQuestionUi::askProceedWithoutServer() {
  return askYesNo(zelutils::translate(
      u"Without connecting to the update server you cannot install or update features.\nDo you "
      u"want to proceed anyway?"));
}

bool UserQuestionUi::askDownloadRevision(const core::VersionNumber& version) {
  return askYesNo(fill(u"Revision number {1} is available.\n\nDo you want to download it?",
                       version.toString()));
}

bool UserQuestionUi::askRevertToRevision(const core::VersionNumber& version) {
  return askYesNo(
      fill(u"A more recent revision is already installed.\n\nDo you want to revert "
           u"to revision {1}?",
           version.toString()));
}

bool UserQuestionUi::askUpdateInstaller() {
  return askYesNo(zelutils::translate(
      u"A new version of the installation manager has been released.\n\nDo you want to update "
      u"it?"));
}

// Shows the dialog modally and maps its button to an instlogic value. applyToAll is written
// whatever the answer, so the caller must read it together with the returned choice.
std::int32_t UserQuestionUi::fileExists(const CowString& fileName, bool& applyToAll) {
  FileExistsDlg dialog(fileName, dialogParent());
  const INT_PTR answer = dialog.DoModal();
  applyToAll = dialog.applyToAll();
  switch (answer) {
    case resources::kFileExistsOverwrite:
      return instlogic::FileExistsOverwrite;
    case resources::kFileExistsSkip:
      return instlogic::FileExistsSkip;
    // Closing the dialog without choosing one of the two buttons above means rename, so an
    // existing file is overwritten only when the user asked for it.
    default:
      return instlogic::FileExistsRename;
  }
}

bool UserQuestionUi::confirmStopEulaDownload() {
  return askYesNo(
      zelutils::translate(u"Are you sure you want to stop the EULA download in progress?"));
}

// The sentence is looked up in two halves with the feature's name put between them as it stands.
// The first half is the same text as in askSkipFailedDownload, so a change of one should be made
// in both.
bool UserQuestionUi::askRetryDownload(const CowString& featureName) {
  return askYesNo(
      zelutils::translate(u"An error occurred while trying to download the feature: ") +
      featureName +
      zelutils::translate(u"\n\nDo you want to try to download it again?\n\nChoosing No will "
                          u"abort installation."));
}

bool UserQuestionUi::askResumeInstallation() {
  return askYesNo(zelutils::translate(
      u"An error occurred while installing features to the destination folder.\nDo you want to "
      u"resume installation?\n\nChoosing No will abort installation."));
}

// Yes means leaving the feature out, whereas in askRetryDownload, which begins with the same
// sentence, Yes means trying again; the two answers must not be mixed up by a caller.
bool UserQuestionUi::askSkipFailedDownload(const CowString& featureName) {
  return askYesNo(
      zelutils::translate(u"An error occurred while trying to download the feature: ") +
      featureName +
      zelutils::translate(u"\nThe installation of this feature can be skipped and retried in the "
                          u"future.\n\nDo you want to skip it and continue the installation?"));
}

bool UserQuestionUi::askSkipFailedFeature(const CowString& featureName) {
  return askYesNo(
      zelutils::translate(u"An error occurred while installing the feature: ") + featureName +
      zelutils::translate(u"\nThe installation of this feature can be skipped and retried in the "
                          u"future.\n\nDo you want to skip it and continue the installation?"));
}

bool UserQuestionUi::askRetryUninstall() {
  return askYesNo(zelutils::translate(
      u"An error occurred while trying to uninstall the program.\n\nPlease make sure that the "
      u"application is not running and the destination folder isn't write-protected.\nDo you "
      u"want to retry the uninstallation?\n\nChoosing No will abort installation."));
}

// Yes is the drastic answer here: the text warns that files may be left behind. As with the other
// questions, this only reports the choice and does nothing about it.
bool UserQuestionUi::askForceUninstall() {
  return askYesNo(zelutils::translate(
      u"An error occurred while trying to uninstall the program.\n\nYou can force the "
      u"uninstallation but this could leave some file on your device.\nDo you want to force the "
      u"uninstallation?\n\nChoosing No will abort installation."));
}

bool UserQuestionUi::askResumeUninstall() {
  return askYesNo(zelutils::translate(
      u"An error occurred while trying to uninstall the program.\n\nPlease make sure that your "
      u"device is correctly connected to your computer.\nDo you want to resume your "
      u"uninstallation?\n\nChoosing No will abort installation."));
}

// No does not abort here, unlike in the uninstall questions above: the text promises that the
// program stays as far as it was updated.
bool UserQuestionUi::askRollback() {
  return askYesNo(zelutils::translate(
      u"Do you want to rollback to your previous installation?\n\nChoosing No will leave the "
      u"program at the current update state."));
}

std::int32_t UserQuestionUi::filesInUse(const std::vector<platform::ProcessRecord>& programs,
                                        std::int32_t retryOnly) {
  // The dialog gets this object as well, so that it can put its own exit question through
  // confirmExit; questionOwner then finds the dialog on top and places the box over it. Any
  // nonzero retryOnly counts as true.
  FilesInUseDlg dialog(*this, programs, retryOnly != 0, dialogParent());
  switch (dialog.DoModal()) {
    case resources::kFilesInUseIgnore:
      return instlogic::FilesInUseIgnore;
    case resources::kFilesInUseRetry:
      return instlogic::FilesInUseRetry;
    // Any result other than Ignore or Retry, such as closing the dialog, is reported as Exit.
    default:
      return instlogic::FilesInUseExit;
  }
}

bool UserQuestionUi::askReboot() {
  const instlogic::InstallerController* controller = getController();
  // Without a controller the mode is unknown, and the wording for an installation is used.
  const bool uninstall = controller != nullptr &&
                         controller->getPageSequence().getMode() == instlogic::WizardModeUninstall;
  return askYesNo(zelutils::translate(
      uninstall ? u"In order to complete the uninstallation, a system reboot is necessary.\n\n"
                  u"Would you like to reboot now?"
                : u"In order to complete the installation, a system reboot is necessary.\n\n"
                  u"Would you like to reboot now?"));
}

std::int32_t UserQuestionUi::showMessage(const CowString& text, std::int32_t kind,
                                         std::int32_t preferShortTitle) {
  // Logged before the box opens, so the message is in the log while the box still waits for the
  // user.
  logMessage(text, kind);
  std::uint32_t style = 0;
  switch (kind) {
    case instlogic::MessageInformation:
      style = zelutils::kBoxIconInformation;
      break;
    case instlogic::MessageWarning:
      style = zelutils::kBoxIconWarning;
      break;
    case instlogic::MessageError:
      style = zelutils::kBoxIconError;
      break;
    // An unknown kind keeps style 0 and is still shown, only without an icon.
    default:
      break;
  }
  return ask(text, style, preferShortTitle != 0);
}

bool UserQuestionUi::askInstallPcVersion() {
  return askYesNo(
      zelutils::translate(u"Controller not found. Do you want to install the PC version?"));
}

}  // namespace installer
