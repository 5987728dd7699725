// The controller's side of the administrative settings (storing the run's
// choices, applying saved ones, the settings of a restart with
// administrative rights) and the unattended driver.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/model/Feature.h"
#include "core/values/LanguageNames.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/languages/TranslationManager.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageDesktopDestinationLogic.h"
#include "instlogic/wizard/PageDestinationLogic.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "platform/InstallerFiles.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The language a plain silent run switches to: English, the language of the
// built-in texts, which the installed log then records.
constexpr std::uint16_t kUnattendedLanguageId = 1033;

// Every feature below the feature that is selected and not Required, in the
// tree's order.
void collectOptionalSelected(const InstallerController& controller, const core::Feature& feature,
                             std::vector<std::shared_ptr<core::Feature>>& found) {
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    const auto sub = feature.subFeature(i);
    if (!sub) continue;
    if (controller.isFeatureSelected(sub) && sub->presel() != core::FeaturePreselRequired) {
      found.push_back(sub);
    }
    collectOptionalSelected(controller, *sub, found);
  }
}

std::vector<std::shared_ptr<core::Feature>> optionalSelected(
    const InstallerController& controller) {
  std::vector<std::shared_ptr<core::Feature>> found;
  if (const auto root = controller.getFeatureRoot()) {
    collectOptionalSelected(controller, *root, found);
  }
  return found;
}

bool isWizardMode(std::int32_t mode) {
  return mode >= WizardModePrerequisites && mode <= WizardModeFullBackup;
}

}  // namespace

void InstallerController::storeAdministrativeData() {
  AdministrativeData& data = *administrativeData_;
  data.setLanguage(languageId_);
  data.setTethered(tethered_);
  // "None chosen" is the controller's 9 and the file's "Unknown".
  const std::int32_t platform = targetPlatform_;
  data.setTargetPlatform(platform == kNoTargetPlatform ? core::PlatformUnknown : platform);
  data.setWipeOldInstallation(wipeOldInstallation_);
  data.setTargetDir(pathResolver_->baseFolder());
  data.setForAnyone(forAllUsers_);
  data.setHasDestination(true);
  data.setUseOnlineFeature(useOnlineFeatures_);
  data.setSkipOnlineUpdate(skipOnlineUpdate_);
  data.setRevertToPreviousRevision(revertToPreviousRevision_);
  data.setRestore(restoreFromBackup_);
  data.setBackupPath(getBackupPath());
  for (const auto& feature : optionalSelected(*this)) data.addFeatureToInstall(feature->fullName());
  // What the run left out stays out when the settings are applied.
  data.setFeatureListComplete(true);
  const core::InstallerVariableList& variables = installData_->installerVariables();
  for (int i = 0; i < variables.count(); ++i) {
    const auto variable = variables.variable(i);
    if (variable && variable->isPersistent()) data.replace(variable->clone());
  }
  data.setWizardMode(pageSequence_->getMode());
  data.setStartingPage(pageSequence_->getNextKind());
}

bool InstallerController::applyAdministrativeData() {
  const bool restart = options_.rebootAsAdmin;
  if (!restart && options_.configurationMode != ConfigurationModeUse) return true;
  const AdministrativeData& data = *administrativeData_;

  setTethered(data.isTethered());
  // Only a platform is a target; "Unknown" and the group names are not.
  const std::int32_t platform = data.getTargetPlatform();
  if (platform >= 0 && platform < core::kPlatformCount) setTargetPlatform(platform);
  setUseOnlineFeatures(data.getUseOnlineFeature());
  setSkipOnlineUpdate(data.getSkipOnlineUpdate());
  setRevertToPreviousRevision(data.getRevertToPreviousRevision());

  CowString languageName;
  if (core::languageDisplayName(data.getLanguage(), languageName)) {
    setLanguage(static_cast<std::uint16_t>(data.getLanguage()), languageName);
    TranslationManager translations(*this, halIn_, false);
    translations.loadTranslationMap();
    translations.loadCurrentTranslation(languageId_);
  }

  setRestoreFromBackup(data.getRestore());
  setBackupPath(data.getBackupPath());

  if (restart) {
    decideWizardMode(true);
    // A mode without pages would leave the sequence empty: the mode the
    // run decided stays then. A starting page the sequence lacks changes
    // nothing.
    const std::int32_t mode = data.getWizardMode();
    if (isWizardMode(mode)) {
      pageSequence_->setMode(mode);
    } else {
      logInfo(u"Stored wizard mode " + zelutils::formatInt(mode) + u" not applied");
    }
    pageSequence_->jumpToKind(data.getStartingPage());
  }
  return true;
}

void InstallerController::applyAdministrativeSelection() {
  const bool restart = options_.rebootAsAdmin;
  if (!restart && options_.configurationMode != ConfigurationModeUse) return;
  const AdministrativeData& data = *administrativeData_;
  const std::int32_t startingPage = restart ? data.getStartingPage() : INT32_MAX;

  if (startingPage > PageKindWelcome) {
    // Settings that never held a destination keep the run's own choices. A
    // folder they leave empty keeps the run's folder, and a first
    // installation, which has none yet, goes where the destination page of
    // an unattended run would put it: the device root is never the
    // product's folder.
    if (data.hasDestination()) {
      setWipeOldInstallation(data.getWipeOldInstallation());
      setForAllUsers(data.getForAnyone());
      destinationFromSettings_ = true;
    }
    CowString folder = data.hasDestination() ? data.getTargetDir() : CowString();
    if (folder.isEmpty()) folder = pathResolver_->baseFolder();
    if (folder.isEmpty()) {
      folder = isDesktopTarget() ? PageDesktopDestinationLogic::defaultDestination(*this, *halOut_)
                                 : PageDestinationLogic::defaultDestination(*this, *halOut_);
    }
    pathResolver_->setBaseFolder(folder);
    {
      // The selection page's logic, made for a moment, runs FEATSEL-ENTER
      // and applies the tree to the selection.
      PageFeatureSelectionLogic selection(*this);
      selection.refreshSelection();
    }
    std::vector<std::shared_ptr<core::Feature>> listed;
    std::vector<CowString> unknown;
    for (int i = 0; i < data.featureCount(); ++i) {
      const CowString name = data.featureToInstall(i);
      const auto feature = installData_->findElement(name);
      if (!feature) {
        unknown.push_back(name);
      } else if (feature->presel() != core::FeaturePreselRequired) {
        listed.push_back(feature);
      }
    }
    reportUnknownSettingsFeatures(unknown, data.isFeatureListComplete());
    if (data.isFeatureListComplete()) {
      // The list is the whole choice: what the refresh selected by itself
      // and the list leaves out goes again.
      for (const auto& feature : optionalSelected(*this)) {
        if (std::find(listed.begin(), listed.end(), feature) == listed.end()) {
          deselectFeature(feature);
        }
      }
    }
    for (const auto& feature : listed) selectFeature(feature);
    for (int i = 0; i < data.count(); ++i) {
      if (const auto variable = data.variable(i)) {
        installData_->installerVariables().replace(variable->clone());
      }
    }
  }
  if (startingPage > PageKindLicense) setLicense(findLicense());
  redistributables_->runChecks();
}

void InstallerController::reportUnknownSettingsFeatures(const std::vector<CowString>& unknown,
                                                        bool wholeChoice) {
  for (const CowString& name : unknown) {
    if (std::find(unknownSettingsFeatures_.begin(), unknownSettingsFeatures_.end(), name) !=
        unknownSettingsFeatures_.end()) {
      continue;
    }
    unknownSettingsFeatures_.push_back(name);
    const CowString line =
        u"The configuration file names a feature this product does not have: " + name;
    logError(line);
    zelutils::CowStringA text;
    text.assignUtf8(line.c_str());
    std::fprintf(stdout, "Error - %s\n", text.c_str());
    std::fflush(stdout);
  }
  settingsRefusal_ = CowString();
  // A list that is the whole choice cannot be installed without them;
  // another adds what it knows to the run's own selection.
  if (!wholeChoice || unknown.empty()) return;
  CowString names;
  for (const CowString& name : unknown) names += (names.isEmpty() ? u"" : u", ") + name;
  settingsRefusal_ = UserQuestions::formatMessage(
      zelutils::translate(u"The configuration file names features this product does not have: "
                          u"{1}."),
      names);
}

bool InstallerController::saveRunSettings() {
  storeAdministrativeData();
  platform::createDirectories(*halIn_, getPackagesBaseFolder());
  const bool settingsSaved = administrativeData_->save(getPreviousSettingsPath());
  const bool bulletinSaved = saveLastBulletin();
  return settingsSaved && bulletinSaved;
}

bool InstallerController::runUnattended() {
  CowString owner;
  const std::int32_t rights = checkAdminRights(owner);
  if (rights == 1 || rights == 2) {
    std::fputs("Error - The installation requires administrative rights\n", stdout);
    std::fflush(stdout);
    return false;
  }

  const bool updateRun = options_.updateMode != UpdateModeNone;
  setUseOnlineFeatures(updateRun);
  setSkipOnlineUpdate(!updateRun);

  // A plain silent run speaks the fixed unattended language; a settings
  // file's language stays.
  CowString languageName;
  if (!options_.rebootAsAdmin && options_.configurationMode != ConfigurationModeUse &&
      core::languageDisplayName(kUnattendedLanguageId, languageName)) {
    setLanguage(kUnattendedLanguageId, languageName);
  }
  logInfo(u"Unattended run language: " + zelutils::formatInt(languageId_));

  for (int step = 0; step < kMaxUnattendedSteps; ++step) {
    const std::int32_t kind = pageSequence_->getCurrentKind();
    PageLogic* logic = pageLogic_.get();
    if (logic == nullptr || !logic->onAutoNext()) {
      if (handedOver_) return false;
      logError(u"Unattended run: page " + zelutils::formatInt(kind) + u" refused");
      return false;
    }
    if (kind == PageKindEndInstall) {
      const std::int32_t state = installState_;
      const bool succeeded = state == InstallStateChanged || state == InstallStateUnchanged;
      if (succeeded && pageSequence_->getMode() == WizardModeNewVersion) {
        return launchNewVersionInstaller();
      }
      if (succeeded && restoreFromBackup_ && restoreResult_ == RestoreIncomplete) {
        // The product is in place, the user's files are not all back.
        logError(u"Unattended run: the backup " + getBackupPath() + u" was not restored whole");
        return false;
      }
      // The question the end page would ask; unattended, it only logs.
      if (succeeded && rebootRequired_ && messageSink_) messageSink_->askReboot();
      return succeeded;
    }
    if (!next()) {
      logError(u"Unattended run: page " + zelutils::formatInt(kind) + u" refused");
      return false;
    }
  }
  logError(zelutils::formatString(
      u"Unattended run stopped: the end page was not reached after %d steps", kMaxUnattendedSteps));
  return false;
}

}  // namespace instlogic
