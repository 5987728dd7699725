/*
 * Tells the user how the run ended and carries out what follows. outcome() gathers mode, state and
 * flags into one EndOutcome, from which endTitleText() and endOutcomeText() choose their words
 * without touching the window. Leaving starts in onNext(), which either posts kMessageFinishDone
 * or starts the ticked action. The logic reports that action through finishStarted() and
 * finishDone(), and onFinishDone() then ends with a reboot, a launch or the wizard's ordinary next
 * step. onNext() itself returns false on every path, so the page is left only by that route.
 */
#include "installer/pages/EndInstallPage.h"

#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/wizard/InstallerController.h"
#include "shim/kernel/Threads.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {
namespace {

using zelutils::CowString;

// The text is translated with {1} still in it and the program name is put in afterwards, so the
// literal must match the translation table's key exactly.
CowString withProgram(const char16_t* text, const EndOutcome& outcome) {
  return zelutils::formatPlaceholders(zelutils::translate(text).c_str(), outcome.programName);
}

constexpr const char16_t* kClickFinish = u"Click 'Finish' to exit the wizard.";
constexpr const char16_t* kUpdateUnsuccessful =
    u"Update of {1} installation was unsuccessful.\nClick 'Finish' to exit the wizard.";
constexpr const char16_t* kAlreadyUpdated =
    u"The program was already updated to the latest version.\n\nClick 'Finish' to exit the "
    u"wizard.";
constexpr const char16_t* kFeaturesSkipped =
    u"Some features have been skipped due to an installation/download error. They can be "
    u"installed afterwards.\n";

// Joins up to four parts, each bringing its own line breaks, so a new part needs them too. With
// failedFeatures set and restoreResult 1, the order is success, skipped features, incomplete
// restore, closing line. A restoreResult other than 1 or 2 adds nothing.
CowString successText(const EndOutcome& outcome) {
  CowString text = withProgram(u"{1} was successfully installed on your device.\n\n", outcome);
  if (outcome.failedFeatures) text += zelutils::translate(kFeaturesSkipped);
  if (outcome.restoreResult == 1) {
    text += zelutils::translate(u"Some files of the full backup couldn't be restored\n\n");
  } else if (outcome.restoreResult == 2) {
    text += zelutils::translate(u"All files of the full backup were successfully restored\n\n");
  }
  text += zelutils::translate(
      outcome.autoReboot ? u"Click 'Finish' to exit the wizard and reboot the total station."
                         : kClickFinish);
  return text;
}

CowString maintenanceText(const EndOutcome& outcome) {
  if (outcome.state == 0) {
    return withProgram(
        outcome.failedFeatures
            ? u"Successfully finished performing maintenance of {1}.\n\nSome features have been "
              u"skipped due to an installation/download error. They can be installed "
              u"afterwards.\n\nClick 'Finish' to exit the wizard."
            : u"Successfully finished performing maintenance of {1}.\n\nClick 'Finish' to exit "
              u"the wizard.",
        outcome);
  }
  // State 2 means nothing was left to update, but only if no feature failed. With state 2 and
  // failedFeatures set, the text falls through to the unsuccessful update.
  if (outcome.state == 2 && !outcome.failedFeatures) return zelutils::translate(kAlreadyUpdated);
  return withProgram(kUpdateUnsuccessful, outcome);
}

// The text of the outcome without the reason of a failure.
CowString plainOutcomeText(const EndOutcome& outcome) {
  // Tested first because the texts of the modes speak of a program, while this run only saved a
  // configuration file. Here any state other than 0 is an error.
  if (outcome.makeConfig) {
    return zelutils::formatPlaceholders(
        zelutils::translate(outcome.state != 0 ? u"Error saving administrative log file: {1}"
                                               : u"Administrative log file {1} correctly saved.")
            .c_str(),
        outcome.configFile);
  }
  // States 4 and 5 are answered ahead of the switch, so the rollback texts do not depend on the
  // mode and the cases below need not handle them.
  if (outcome.state == 4) {
    return withProgram(
        u"Update of {1} installation was unsuccessful.\nIt was not possible to rollback to the "
        u"previous installed program.\nClick 'Finish' to exit the wizard.",
        outcome);
  }
  if (outcome.state == 5) {
    return withProgram(
        u"Update of {1} installation was unsuccessful.\nThe program has been successfully rolled "
        u"back to the previous state.\nClick 'Finish' to exit the wizard.",
        outcome);
  }
  switch (outcome.mode) {
    case 1:
      // Mode 1 has a text for state 1 only. The empty text of the other states passes through
      // endOutcomeText() unchanged.
      if (outcome.state != 1) return {};
      return zelutils::translate(
          u"It is not possible to update the current installed version with this "
          u"installer.\nPlease, uninstall the program and then execute this installer again.");
    case 2:
    case 7:
      if (outcome.state != 0) {
        return zelutils::translate(u"Installation failed.\nClick 'Finish' to exit the wizard.");
      }
      return successText(outcome);
    case 3:
      if (outcome.state == 0) {
        return withProgram(u"{1} was successfully updated.\n\nClick 'Finish' to exit the wizard.",
                           outcome);
      }
      if (outcome.state == 2) return zelutils::translate(kAlreadyUpdated);
      return withProgram(kUpdateUnsuccessful, outcome);
    case 5:
      if (outcome.state != 0) {
        return zelutils::translate(u"Uninstallation failed.\nClick 'Finish' to exit the wizard.");
      }
      return withProgram(
          u"{1} was successfully removed from your device\n\nClick 'Finish' to exit the wizard.",
          outcome);
    // The word 'Start' has to agree with getNextText(), which labels the button that way for mode
    // 8 with state 0 only.
    case 8:
      return zelutils::translate(
          outcome.state != 0
              ? u"Failed to download the installer of the new version.\nClick 'Finish' to exit "
                u"the wizard."
              : u"The installer of the new version has been downloaded.\n\nClick 'Start' to "
                u"begin the installation.");
    case 11:
      if (outcome.state == 0) {
        return zelutils::translate(
            u"The backup operation has successfully completed.\n\nTo restore a backup, please run "
            u"the installer again and select 'Restore from backup'.\nClick 'Finish' to exit the "
            u"wizard.");
      }
      // A cancel, state 3, has its own text in this mode; in modes 2, 3 and 5 it reads like a
      // failure.
      if (outcome.state == 3) {
        return zelutils::translate(
            u"Backup operation terminated by user.\n\nClick 'Finish' to exit the wizard.");
      }
      return zelutils::translate(
          u"An error occurred while executing the backup operation.\n\nClick 'Finish' to exit the "
          u"wizard.");
    case 4:
    case 6:
    case 9:
    case 10:
      return maintenanceText(outcome);
    default:
      return {};
  }
}

}  // namespace

CowString endOutcomeText(const EndOutcome& outcome) {
  const CowString text = plainOutcomeText(outcome);
  // The reason is added for state 1 only, and never to an empty text, where it would stand without
  // a statement of what failed.
  if (outcome.state != 1 || outcome.failureReason.isEmpty() || text.isEmpty()) return text;
  // The reason follows the text's first line ("Installation failed.").
  const int lineEnd = text.find(u'\n');
  // Applies to a text of one line, such as the English "Error saving administrative log file:
  // {1}".
  if (lineEnd < 0) return text + u"\n" + outcome.failureReason;
  // For "Installation failed.\nClick 'Finish'..." lineEnd is 20. The first 20 characters are kept,
  // a line break and the reason follow, and the rest starts with the old line break, so "Click"
  // still begins its own line.
  return text.left(lineEnd) + u"\n" + outcome.failureReason + text.midFrom(lineEnd);
}

// Picks the title in two steps: the mode chooses a row of titles, then the state chooses one of
// them. Modes 1 and 8 return directly because their states do not fit the row. Unknown modes and
// states give an empty title.
CowString endTitleText(const EndOutcome& outcome) {
  if (outcome.makeConfig) return zelutils::translate(u"Administrative config");
  // Per mode: the titles of states 0 and 2, of failure, of cancel.
  struct Titles {
    const char16_t* completed;
    const char16_t* failed;
    const char16_t* canceled;
    bool failedAlsoOnRollback;  // states 4 and 5 count as failed
  };
  Titles titles{};
  switch (outcome.mode) {
    case 1:
      return outcome.state == 1 ? zelutils::translate(u"Installation failed") : CowString();
    case 2:
      titles = {u"Installation completed", u"Installation failed", u"Installation canceled", false};
      break;
    case 3:
    case 4:
      titles = {u"Update completed", u"Update failed", u"Update canceled", true};
      break;
    case 5:
      titles = {u"Uninstallation completed", u"Uninstallation failed", u"Uninstallation canceled",
                false};
      break;
    case 8:
      // The download knows no "without changes": state 2 is a failure.
      switch (outcome.state) {
        case 0:
          return zelutils::translate(u"Download completed");
        case 1:
        case 2:
          return zelutils::translate(u"Download failed");
        case 3:
          return zelutils::translate(u"Download canceled");
        default:
          return {};
      }
    case 9:
    case 10:
      titles = {u"Repair completed", u"Repair failed", u"Repair canceled", false};
      break;
    case 11:
      titles = {u"Backup completed", u"Backup failed", u"Backup canceled", false};
      break;
    case 6:
    case 7:
      titles = {u"Maintenance completed", u"Maintenance failed", u"Maintenance canceled", true};
      break;
    default:
      return {};
  }
  switch (outcome.state) {
    case 0:
    case 2:
      return zelutils::translate(titles.completed);
    case 1:
      return zelutils::translate(titles.failed);
    case 3:
      return zelutils::translate(titles.canceled);
    case 4:
    case 5:
      // With state 5, mode 3 gives "Update failed", while mode 9 gives an empty title.
      return titles.failedAlsoOnRollback ? zelutils::translate(titles.failed) : CowString();
    default:
      return {};
  }
}

// ---- The page ------------------------------------------------------------------------------

namespace {

constexpr int kOutcomeText = 1016;
constexpr int kActionBox = 1070;
constexpr int kLaunchBox = 1096;

}  // namespace

// The constructing thread is remembered as the window's thread, so the page must be built on the
// thread that runs the wizard; finishStarted() compares against it.
EndInstallPage::EndInstallPage(instlogic::PageLogic* logic, InstallerWizardDlg& frame)
    : WizardPage(logic, kTemplates, frame),
      endLogic_(dynamic_cast<instlogic::PageEndInstallLogic*>(logic)),
      uiThread_(GetCurrentThreadId()) {
  if (endLogic_ != nullptr) endLogic_->setFinishListener(this);
}

EndInstallPage::~EndInstallPage() = default;

instlogic::PageEndInstallLogic* EndInstallPage::liveLogic() const {
  return logicAs<instlogic::PageEndInstallLogic>();
}

void EndInstallPage::beforeDestroy() {
  // The logic must not keep a pointer to a page that is about to go.
  if (instlogic::PageEndInstallLogic* live = liveLogic()) live->setFinishListener(nullptr);
}

bool EndInstallPage::OnInitDialog() {
  actionBox_.SubclassDlgItem(kActionBox, this);
  launchBox_.SubclassDlgItem(kLaunchBox, this);
  return WizardPage::OnInitDialog();
}

// Collected anew on every call, so title, text and button label follow the current state. Without
// a live logic, mode, state and the flags keep the defaults of EndOutcome, while the program name,
// configuration file and failure reason are still filled in from the frame.
EndOutcome EndInstallPage::outcome() const {
  EndOutcome result;
  const instlogic::InstallerController& controller = getFrame().controller();
  const instlogic::InstallerOptions& options = getFrame().options();
  result.makeConfig = options.configurationMode == instlogic::ConfigurationModeMake;
  result.configFile = options.configurationFile;
  result.programName = controller.getInstallData().settings().programName();
  if (instlogic::PageEndInstallLogic* live = liveLogic()) {
    live->getResult(result.mode, result.state);
    result.failedFeatures = live->getSkipFailedFeatures();
    result.restoreResult = live->getRestoreResult();
    result.autoReboot = live->isAutoRebootDevice();
  }
  result.failureReason = controller.getFailureReason();
  return result;
}

zelutils::CowString EndInstallPage::getNextText() {
  const EndOutcome now = outcome();
  return zelutils::translate(now.mode == 8 && now.state == 0 ? u"Start" : u"Finish");
}

zelutils::CowString EndInstallPage::getTitleText() { return endTitleText(outcome()); }

void EndInstallPage::refresh() {
  instlogic::PageEndInstallLogic* live = liveLogic();
  if (live == nullptr) return;
  // Starts unticked, so without an action below onNext() finds nothing to run.
  actionBox_.setCheck(0);
  const EndOutcome now = outcome();
  SetDlgItemText(kOutcomeText, endOutcomeText(now).c_str());
  // The post-installation action of a successful installation.
  if ((now.mode == 2 || now.mode == 7) && now.state == 0 && !now.makeConfig) {
    CowString caption;
    bool ticked = false;
    // Fills actionName_, which onNext() later hands to the logic. The box is shown only when there
    // is an action, and its visibility is part of the test in onNext().
    if (live->getPostExitAction(actionName_, caption, ticked)) {
      actionBox_.SetWindowText(zelutils::translate(caption).c_str());
      actionBox_.setCheck(ticked ? 1 : 0);
      actionBox_.ShowWindow(SW_SHOW);
    }
  }
  getFrame().showTickButton();
  CowString launch;
  if (live->getLaunchCaption(launch)) {
    launchBox_.SetWindowText(
        zelutils::formatPlaceholders(zelutils::translate(u"Launch {1}").c_str(), launch).c_str());
    // Ticked from the start, so the program is launched unless the user clears the box.
    // onFinishDone() reads the box, and a box that was never shown counts as not ticked.
    launchBox_.setCheck(1);
    launchBox_.ShowWindow(SW_SHOW);
  }
  WizardPage::refresh();
}

// Cancelling at this point means finishing, so it takes the same path as the Finish button. Once
// an action runs, nothing more is started. The result is 1 in either case, as the wizard ends
// later through kMessageFinishDone.
std::int32_t EndInstallPage::cancelBlocked() {
  instlogic::PageEndInstallLogic* live = liveLogic();
  if (live != nullptr && !live->isFinishActionStarted()) onNext();
  return 1;
}

bool EndInstallPage::onNext() {
  instlogic::PageEndInstallLogic* live = liveLogic();
  // Guards against a second press while the action runs, which would start it twice.
  if (live == nullptr || live->isFinishActionStarted()) return false;
  const bool makeConfig =
      getFrame().options().configurationMode == instlogic::ConfigurationModeMake;
  // All four conditions are needed: the control exists, refresh() showed it, the user left it
  // ticked, and there is a name to run.
  const bool runAction = actionBox_.m_hWnd != nullptr && actionBox_.IsWindowVisible() &&
                         actionBox_.isChecked() && !actionName_.isEmpty();
  if (makeConfig || !runAction) {
    // Posted, not called, so that onNext() has returned before onFinishDone() may end the dialog.
    // The 1 reports success, since there was no action that could fail.
    PostMessage(kMessageFinishDone, 1, 0);
    return false;
  }
  // The frame makes way for the action; onFinishDone() shows it again.
  getFrame().ShowWindow(SW_MINIMIZE);
  live->startFinishAction(instlogic::CustomActionNames{actionName_});
  return false;
}

void EndInstallPage::disableWhileRunning() {
  if (next_.m_hWnd != nullptr) next_.EnableWindow(false);
  if (actionBox_.m_hWnd != nullptr) actionBox_.EnableWindow(false);
}

void EndInstallPage::finishStarted() {
  // Called inside startFinishAction with the logic's listener lock held:
  // no call back into the logic from here.
  if (GetCurrentThreadId() == uiThread_) {
    // Already on the window's thread, so the controls are disabled at once, before a further press
    // can be handled. From another thread the same step is posted.
    disableWhileRunning();
  } else if (m_hWnd != nullptr) {
    ::PostMessageW(m_hWnd, kMessageFinishStarted, 0, 0);
  }
}

// Posts whichever thread it is called on, so onFinishDone() runs from the message loop and not
// inside the logic's call.
void EndInstallPage::finishDone(bool result) {
  if (m_hWnd != nullptr) ::PostMessageW(m_hWnd, kMessageFinishDone, result ? 1 : 0, 0);
}

// Reached both after an action and, by onNext()'s own post, without one. The logic's finish()
// comes first because it decides about the reboot.
void EndInstallPage::onFinishDone(bool result) {
  instlogic::PageEndInstallLogic* live = liveLogic();
  if (live == nullptr) return;
  getFrame().ShowWindow(SW_SHOW);
  bool reboot = false;
  live->finish(result, reboot);
  // A reboot goes before a launch, since a program started now would be ended by it. With neither,
  // the frame gets its ordinary next message instead of an end code.
  if (reboot) {
    getFrame().EndDialog(kResultReboot);
  } else if (launchBox_.m_hWnd != nullptr && launchBox_.IsWindowVisible() &&
             launchBox_.isChecked()) {
    getFrame().EndDialog(kResultLaunch);
  } else {
    getFrame().PostMessage(kMessageWizardNext, 0, 0);
  }
}

bool EndInstallPage::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kMessageFinishDone:
      onFinishDone(wParam != 0);
      result = 0;
      return true;
    case kMessageFinishStarted:
      disableWhileRunning();
      result = 0;
      return true;
    case WM_LBUTTONDOWN:
      if (instlogic::PageEndInstallLogic* live = liveLogic()) {
        if (live->isFinishActionStarted()) {
          live->queryRunningProgram(static_cast<std::int32_t>(lParam));
          getFrame().ShowWindow(SW_MINIMIZE);
        }
      }
      // The click is not used up here: after the check it goes on to the base class like any other
      // message.
      break;
    default:
      break;
  }
  return WizardPage::onMessage(message, wParam, lParam, result);
}

}  // namespace installer
