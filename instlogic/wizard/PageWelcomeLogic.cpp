/*
 * Remembers the wizard mode picked on the welcome page and works out what the page may offer for
 * it. A choice goes to the page sequence first, which rebuilds its list, and is then kept here,
 * where the variant, the offers and the way back read it. The backup switch and path live in the
 * controller and are only passed through. validateFullBackup tries the chosen backup and reports a
 * refusal through the controller's message sink.
 */
#include "instlogic/wizard/PageWelcomeLogic.h"

#include <algorithm>

#include "instlogic/backup/FullBackupRestore.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {

using zelutils::CowString;

PageWelcomeLogic::PageWelcomeLogic(InstallerController& controller, std::int32_t currentMode)
    : PageLogic(controller), chosenMode_(currentMode) {}

bool PageWelcomeLogic::onNext() { return !(getRestoreFromBackup() && getBackupPath().isEmpty()); }

std::int32_t PageWelcomeLogic::getWelcomeVariant() const {
  // The cases are WizardMode values: 4 (modify features) gives VariantUpdate, while 0, 1, 2, 8 and
  // 11 end in the default.
  switch (chosenMode_) {
    case 3:
    case 4:
      return VariantUpdate;
    case 5:
    case 6:
    case 10:
      return VariantMaintenance;
    case 7:
      return VariantPreviousGeneration;
    case 9:
      return VariantBroken;
    default:
      return VariantFirstInstallation;
  }
}

std::int32_t PageWelcomeLogic::getChosenMode() {
  if (chosenMode_ == 0) chosenMode_ = controller().getPageSequence().getMode();
  return chosenMode_;
}

void PageWelcomeLogic::chooseMode(std::int32_t mode) {
  controller().getPageSequence().setMode(mode);
  chosenMode_ = mode;
}

// While the remembered mode stays 5, onBack refuses and isChangeOffered answers false.
void PageWelcomeLogic::chooseUninstall(bool wipe) {
  controller().getPageSequence().setMode(5);
  controller().clearSelection(wipe);
  chosenMode_ = 5;
}

bool PageWelcomeLogic::isChangeOffered() {
  const std::int32_t mode = getChosenMode();
  if (mode == 5 || controller().getOptions().uninstallMode) return false;
  // Other installers offer the change in any mode but uninstall. A web installer needs one of the
  // four modes below and an available update source, so in mode 10 it does not offer it.
  if (!controller().isWebInstaller()) return true;
  const bool updateMode = mode == 3 || mode == 4 || mode == 6 || mode == 7;
  return updateMode && controller().isUpdateSourceAvailable();
}

bool PageWelcomeLogic::isRepairOffered() const {
  if (controller().isDeviceInstaller()) return false;
  return controller().getInstalledVersionRelation() == 0 && !controller().isInstallerCopyOutdated();
}

bool PageWelcomeLogic::canRepair() const {
  const bool repairable = controller().isRepairable() && !controller().isInstallerCopyOutdated();
  // Reads the remembered mode as it stands, without getChosenMode's fallback to the sequence.
  if (chosenMode_ == 9) return controller().isInstallationBroken() && repairable;
  return repairable;
}

bool PageWelcomeLogic::getRestoreFromBackup() const { return controller().getRestoreFromBackup(); }

void PageWelcomeLogic::setRestoreFromBackup(bool restore) {
  controller().setRestoreFromBackup(restore);
}

CowString PageWelcomeLogic::getBackupPath() const { return controller().getBackupPath(); }

void PageWelcomeLogic::setBackupPath(const CowString& path) { controller().setBackupPath(path); }

bool PageWelcomeLogic::isRestoreFromBackupAllowed() const {
  return controller().getInstallData().settings().isRestoreFromBackupAllowed();
}

CowString PageWelcomeLogic::getMissingFilesText() const {
  const std::vector<CowString>& missing = controller().getMissingFiles();
  // With 250 missing files the first 100 are listed; with none the text stays empty.
  const std::size_t shown = std::min(missing.size(), kMissingFilesShown);
  CowString text;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i != 0) text += u"\r\n";
    text += missing[i];
  }
  // Shown as the device spells paths, whatever separator the log recorded.
  return zelutils::toBackslashes(text);
}

bool PageWelcomeLogic::validateFullBackup() {
  if (!getRestoreFromBackup()) return true;
  std::int32_t result;
  {
    // The block destroys the restorer before the user is told anything; only the result code is
    // needed afterwards.
    FullBackupRestore restorer(controller());
    result = restorer.open(getBackupPath());
  }
  if (result == BackupValid) return true;
  const std::shared_ptr<UserQuestions> questions = controller().getMessageSink();
  // Without a message sink the backup is still refused, just silently.
  if (questions) {
    switch (result) {
      case BackupFilesMissing:
        questions->backupMissingConfiguration();
        break;
      case BackupFilesInvalid:
        questions->backupInvalidConfiguration();
        break;
      case BackupVersionMismatch:
        questions->backupIncompatible();
        break;
      case BackupForNewerProgram:
        questions->backupFromFutureVersion();
        break;
      default:
        questions->backupInvalid();
        break;
    }
  }
  return false;
}

}  // namespace instlogic
