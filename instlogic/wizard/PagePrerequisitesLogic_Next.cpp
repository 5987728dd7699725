// The prerequisites page's way out: the Next sequence the page runs when the
// checks passed, and the page's own step in an unattended run.
#include <memory>

#include "core/bulletin/Bulletin.h"
#include "core/model/InstallData.h"
#include "core/values/LanguageNames.h"
#include "core/values/VersionNumber.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/update/PrerequisitesHeadlessDriver.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

namespace {

// A PC kind when the run uses the desktop platform layer: it sets no target
// platform.
constexpr std::int32_t kDeviceKindHalWin = 25;

// The language of the built-in texts: English.
constexpr std::uint16_t kBuiltInLanguageId = 1033;

// A bulletin was downloaded in this process.
bool holdsBulletin(const InstallerController& controller) {
  return !controller.getLastBulletin().empty();
}

bool isPlatformChosen(std::int32_t platform) {
  return platform >= 0 && platform < InstallerController::kNoTargetPlatform;
}

}  // namespace

bool PagePrerequisitesLogic::onNext() {
  // A newversion update run may go on only when the bulletin offers a
  // version to go back to.
  if (isNewVersionUpdateMode()) {
    const UpdatePatcher* source = controller().getUpdateSource();
    if (source == nullptr || !source->getBulletin()->hasOlderVersions()) return false;
  }
  return isReadyToLeave() && devicePassed_;
}

bool PagePrerequisitesLogic::onAutoNext() {
  InstallerController& owner = controller();
  if (!isIntegrityDone()) checkDataIntegrity();
  const std::int32_t state = state_;
  if (state != StatePassed && state != StatePassedEarlier) {
    logError(u"Unattended run: the installer's data is damaged");
    return false;
  }

  zelutils::CowString text;
  std::int32_t kind = 0;
  std::int32_t platform = core::PlatformUnknown;
  const std::int32_t code = checkDevice(text, kind, platform);
  if (code != 1) {
    logError(zelutils::formatString(u"Unattended run: device check failed with code %d", code));
    return false;
  }
  if (kind != kDeviceKindHalWin) {
    const std::int32_t chosen = owner.getTargetPlatform();
    if (!isPlatformChosen(chosen)) {
      owner.setTargetPlatform(platform);
    } else if (chosen != platform) {
      logError(zelutils::formatString(
          u"Unattended run: the device's platform %d is not the chosen target platform %d",
          platform, chosen));
      return false;
    }
  }
  devicePassed_ = true;

  if (!owner.getSkipOnlineUpdate() && isOnlineUpdateEnabled()) {
    if (!runUnattendedUpdateCheck() || !confirmConnection()) return false;
  }
  finished_ = true;
  owner.decideWizardMode(holdsBulletin(owner));
  return onNext();
}

bool PagePrerequisitesLogic::runUnattendedUpdateCheck() {
  const std::uint64_t endedBefore = checksEndedCount();
  bool succeeded = false;
  bool launched = false;
  std::int32_t result = PrerequisitesHeadlessDriver::kNoResult;
  {
    PrerequisitesHeadlessDriver driver(*this);
    succeeded = driver.run();
    launched = driver.wasInstallerLaunched();
    result = driver.getResult();
  }
  if (launched) {
    // The new installer waits for this process to end and then carries on
    // the run with its options.
    logInfo(u"Unattended run: a newer installer was started and carries on the run");
    controller().setHandedOver();
    return false;
  }
  if (!succeeded) {
    logError(zelutils::formatString(u"Unattended run: the online update check failed with code %d",
                                    result));
    return false;
  }
  // The report of the end comes before the end itself on the download
  // worker; the rest of the step reads what the end stores.
  waitForChecksEndedAfter(endedBefore);
  // The bulletin came from the update server: the connection works.
  online_ = true;
  return true;
}

bool PagePrerequisitesLogic::decideBeforeNext() {
  if (!devicePassed_ || !confirmConnection()) return false;
  InstallerController& owner = controller();
  // A product that offers no language runs in the built-in English texts,
  // as an unattended run does, and its installation records that language.
  zelutils::CowString english;
  if (owner.getLanguageId() == 0 && getLanguageCount() == 0 &&
      core::languageDisplayName(kBuiltInLanguageId, english)) {
    owner.setLanguage(kBuiltInLanguageId, english);
  }
  const bool bulletinHeld = holdsBulletin(owner);
  bool useOnline = true;
  if (bulletinHeld && owner.isDailyBuild()) {
    useOnline = false;
    const UpdatePatcher* source = owner.getUpdateSource();
    const std::shared_ptr<core::Bulletin> bulletin =
        source != nullptr ? source->getBulletin() : nullptr;
    if (bulletin && bulletin->status() == core::BulletinStatusNone) {
      const std::shared_ptr<core::BulletinVersion> latest = bulletin->latestVersion();
      const InstallerOptions& options = owner.getOptions();
      if (!latest || owner.isWebInstaller() || options.updateMode != UpdateModeNone) {
        useOnline = true;
      } else if (latest->revNum().isNonZero() &&
                 options.configurationMode != ConfigurationModeUse &&
                 core::VersionNumber::compare(owner.getEffectiveVersion(false), latest->revNum()) <
                     0) {
        useOnline = owner.getMessageSink()->askDownloadRevision(latest->revNum());
      }
    }
  }
  owner.setUseOnlineFeatures(useOnline);
  owner.decideWizardMode(bulletinHeld);
  return true;
}

bool PagePrerequisitesLogic::confirmConnection() {
  InstallerController& owner = controller();
  if (!owner.isWebInstaller()) return true;
  if (online_ && holdsBulletin(owner)) return true;
  const std::shared_ptr<InstalledLog> installed = owner.getInstalledLog();
  if (!installed || installed->getFeatureCount() == 0) {
    owner.getMessageSink()->updateServerUnreachable();
    return false;
  }
  return owner.getMessageSink()->askProceedWithoutServer();
}

std::int32_t PagePrerequisitesLogic::previousProductAction() const {
  const InstallerController& owner = controller();
  const std::int32_t answer = owner.getMinimumVersionAnswer();
  if (owner.getForeignInstalledLog()) {
    return owner.isDesktopTarget() || (owner.isDeviceInstaller() && answer == 1) ? 3 : 4;
  }
  const std::int32_t mode = owner.getPageSequence().getMode();
  const std::int32_t relation = owner.getInstalledVersionRelation();
  if ((mode == WizardModeChange || mode == WizardModeChangePreviousGeneration) && relation != 0) {
    if (answer == 3) return 2;
    if (relation == 1) return 1;
  }
  return 0;
}

void PagePrerequisitesLogic::resolvePreviousProduct(bool& refuse, bool& advanced) {
  refuse = false;
  advanced = false;
  InstallerController& owner = controller();
  const std::shared_ptr<UserQuestions> questions = owner.getMessageSink();
  const std::shared_ptr<InstalledLog> other = owner.getForeignInstalledLog();
  const zelutils::CowString otherName = other ? other->getProgramName() : zelutils::CowString();
  switch (previousProductAction()) {
    case 1:
      refuse = !questions->askDowngrade(owner.getInstallData().settings().programVersionText());
      break;
    case 2:
      questions->mustUninstallProgram();
      refuse = true;
      break;
    case 3:
      if (!questions->askRemoveInstalled(otherName)) {
        refuse = true;
      } else if (uninstallPreviousProduct()) {
        advanced = true;
      } else {
        questions->uninstallError(otherName);
        refuse = true;
      }
      break;
    case 4:
      questions->mustUninstall(otherName);
      refuse = true;
      break;
    default:
      break;
  }
}

bool PagePrerequisitesLogic::uninstallPreviousProduct() {
  InstallerController& owner = controller();
  bool removed = false;
  {
    InstallationProcess process(owner, owner.getPayloadArchive(), nullptr);
    removed = process.removeRecordedProduct();
  }
  if (!removed) return false;
  owner.getUninstallList().clear();
  owner.setForeignInstalledLog(nullptr);
  return true;
}

bool PagePrerequisitesLogic::needsElevation() {
  InstallerController& owner = controller();
  zelutils::CowString user;
  const std::int32_t rights = owner.checkAdminRights(user);
  if (rights == 1 || rights == 2) return true;
  // The products to remove first: none of their records is for all users.
  if (owner.getUninstallList().empty()) return false;
  owner.setForAllUsers(false);
  return !owner.isAdministrator() && owner.getForAllUsers();
}

}  // namespace instlogic
