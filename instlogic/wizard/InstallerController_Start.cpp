// The start of a run: the install data, the installer information and the
// merge projects read from the payload; the command line applied, the
// payload's packages and requirements registered and the first page shown;
// and, once the prerequisites are checked, the wizard mode that follows from
// what is installed.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/values/Platforms.h"
#include "core/values/VersionNumber.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/PackageCache.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/RunJournal.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/uninstall/InstallerUninstallCommands.h"
#include "instlogic/uninstall/UninstallerFactories.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/RequirementTableReader.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/CaseTable.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/PathComposition.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Start-up error codes of the payload and the documents in it.
constexpr std::int32_t kErrorEntryMissing = 200;
constexpr std::int32_t kErrorDocumentInvalid = 202;
constexpr std::int32_t kErrorInstallerInfoInvalid = 207;
constexpr std::int32_t kErrorSetupWithoutLog = 208;

constexpr const char16_t* kDataEntry = u"Data";
constexpr const char16_t* kInstallerInfoEntry = u"InstallerInfo";
constexpr const char16_t* kRequirementsEntry = u"ExtraData/ReqInfo";
// A payload file beside the program; a "data.xml" beside it replaces "Data".
constexpr const char16_t* kKiresName = u"setup.kires";
constexpr const char16_t* kSideDataName = u"data.xml";
// "MergeProjectData_<project name>".
constexpr const char16_t* kMergePrefix = u"MergeProjectData_";
constexpr int kMergePrefixLength = 17;
// The installer copy kept in the installer data folder; a program of this
// name serves an installation that is there.
constexpr const char16_t* kMaintenanceProgramName = u"setup";

// Every platform but Win32 and Win64: the targets reached over a tether.
constexpr std::int32_t kTetheredPlatformsMask = 0x1CF;
// Win32 and Win64.
constexpr std::int32_t kDesktopPlatformsMask = 0x30;

// The installer format this installer writes.
const core::VersionNumber& ownInstallerFormat() {
  static const core::VersionNumber version(CowString(u"5.1"));
  return version;
}

// The program is an installer copy kept in an installer data folder.
bool isMaintenanceCopy(const CowString& programPath) {
  CowString drive, folder, name, extension;
  zelutils::splitPath(programPath, drive, folder, name, extension);
  return zelutils::compareNoCase(name, CowString(kMaintenanceProgramName)) == 0;
}

// The path lower-cased holds "setup.kires".
bool namesKiresFile(const CowString& path) {
  std::u16string lowered(path.view());
  for (char16_t& c : lowered) c = shim::caseLower(c);
  return lowered.find(kKiresName) != std::u16string::npos;
}

// Walks the feature and its sub-features, parent before children.
void forEachFeature(const std::shared_ptr<core::Feature>& feature,
                    const std::function<void(const core::Feature&)>& visit) {
  if (!feature) return;
  visit(*feature);
  for (unsigned i = 0; i < feature->subFeatureCount(); ++i)
    forEachFeature(feature->subFeature(i), visit);
}

}  // namespace

CowString InstallerController::getProgramPath() const {
  return programPathOverride_.isEmpty() ? zelutils::AppPaths::instance().programPath()
                                        : programPathOverride_;
}

void InstallerController::removeUndoneCopyFolder(const CowString& folder) {
  // This copy's own log is all that is left in its folder: the log goes with
  // the folder and the emptied folders above it, as the undone run's would
  // have; later lines reach the debugger output only.
  zelutils::Logger& log = zelutils::Logger::instance();
  const CowString logPath = log.logPath();
  if (!logPath.isEmpty() && zelutils::compareNoCase(zelutils::directoryOf(logPath), folder) == 0) {
    log.closeFile();
    halIn_->deleteFile(logPath);
    halIn_->deleteFile(
        platform::joinPath(folder, zelutils::fileTitle(getProgramPath()) + u".seq.ini"));
  }
  // The working folder of the process whose run was undone goes too.
  clearEndedWorkingFolders(*halIn_, getTempFolder());
  std::vector<CowString> chain;
  platform::pathPrefixes(folder, chain);
  for (const CowString& empty : chain) {
    std::unique_ptr<platform::FileFinder> finder;
    if (platform::isVolumeRoot(*halIn_, empty) || halIn_->findFiles(empty, finder) ||
        !halIn_->removeDirectory(empty)) {
      break;
    }
  }
}

bool InstallerController::loadInstallData(const CowString& payloadPath, std::int32_t& error) {
  error = 0;
  // A run that ended early may have left this very copy (its program, its
  // payload, its "data.xml") half replaced: its journal is settled before
  // the copy reads any of them.
  if (isMaintenanceCopy(getProgramPath())) {
    const CowString folder = zelutils::directoryOf(getProgramPath());
    const CowString kires = platform::joinPath(folder, kKiresName);
    const bool hadPayload = halIn_->exists(kires, nullptr);
    if (RunJournal(halIn_, folder).settle() == RunJournal::Settled::Undone && hadPayload &&
        !halIn_->exists(kires, nullptr)) {
      copyUndone_ = true;
      logInfo(u"The run that wrote this installer copy was undone: the product is not installed");
      removeUndoneCopyFolder(folder);
      error = kErrorEntryMissing;
      return false;
    }
  }
  int archiveError = 0;
  const bool opened = payloadPath.isEmpty() ? payloadArchive_->open(archiveError)
                                            : payloadArchive_->load(payloadPath, archiveError);
  if (!opened) {
    error = archiveError;
    return false;
  }
  if (payloadArchive_->entryCount() == 0) DBGCHK("The payload catalogue has no entries");

  std::vector<std::uint8_t> dataBytes;
  const CowString archivePath = payloadArchive_->path();
  if (namesKiresFile(archivePath)) {
    payloadFromKires_ = true;
    CowString sidePath;
    zelutils::siblingPath(archivePath, kSideDataName, sidePath);
    std::vector<std::uint8_t> sideBytes;
    if (halIn_->exists(sidePath, nullptr) &&
        platform::readWholeFile(*halIn_, sideBytes, sidePath)) {
      // Only a document that parses replaces the payload's own.
      core::InstallData scratch;
      if (scratch.parse(sideBytes)) dataBytes = std::move(sideBytes);
    }
  }
  if (dataBytes.empty()) {
    int verifyError = 0;
    if (!payloadArchive_->verifyEntry(kDataEntry, verifyError)) {
      error = verifyError;
      return false;
    }
    if (!payloadArchive_->extractToBuffer(kDataEntry, dataBytes)) {
      error = kErrorEntryMissing;
      return false;
    }
  }
  if (!installData_->parse(dataBytes)) {
    error = kErrorDocumentInvalid;
    return false;
  }

  std::vector<std::uint8_t> infoBytes;
  if (payloadArchive_->findEntry(kInstallerInfoEntry) < 0 ||
      !payloadArchive_->extractToBuffer(kInstallerInfoEntry, infoBytes)) {
    error = kErrorEntryMissing;
    return false;
  }
  if (!core::readInstallerInfo(*installerInformation_, infoBytes)) {
    error = kErrorInstallerInfoInvalid;
    return false;
  }

  if (!loadMergeProjects()) {
    error = kErrorDocumentInvalid;
    return false;
  }
  if (installData_->settings().treatQn6AsKs300e()) core::setTreatQn6AsKs300e();
  projectSettingsSnapshot_ = installData_->settings();
  extractTheme();
  return true;
}

bool InstallerController::loadMergeProjects() {
  for (std::size_t i = 0; i < payloadArchive_->entryCount(); ++i) {
    const CowString name = payloadArchive_->getEntry(i).name;
    if (name.length() < kMergePrefixLength + 1 ||
        zelutils::compareNoCase(name.left(kMergePrefixLength), CowString(kMergePrefix)) != 0) {
      continue;
    }
    auto project = std::make_shared<InstalledProductEntry>();
    project->projectName = name.midFrom(kMergePrefixLength);
    int verifyError = 0;
    std::vector<std::uint8_t> bytes;
    if (!payloadArchive_->verifyEntry(name, verifyError) ||
        !payloadArchive_->extractToBuffer(name, bytes) || !project->installData->parse(bytes)) {
      logError(u"The merge project " + name + u" cannot be read");
      return false;
    }
    const core::ProjectSettings& settings = project->installData->settings();
    if (zelutils::compareNoCase(settings.programName(), project->projectName) != 0 ||
        settings.programUuidText().isEmpty()) {
      logError(u"The merge project " + name + u" names another program or no ProgramUuid");
      return false;
    }
    mergedProjects_.push_back(project);
  }
  return true;
}

bool InstallerController::startInstaller(std::int32_t& error) {
  error = 0;
  if (!options_.liveUpdateUrl.isEmpty()) {
    // The snapshot too: the wizard mode decision restores the settings from
    // it, and the command line's address must outlast that.
    installData_->settings().setLiveUpdateUrl(options_.liveUpdateUrl);
    projectSettingsSnapshot_.setLiveUpdateUrl(options_.liveUpdateUrl);
  }
  registerPayloadPackages();
  findSideLanguageFiles();
  chooseWelcomeImages();

  if (options_.rebootAsAdmin) {
    targetPlatform_ = options_.targetPlatform;
    installerInformation_->setTargetPlatformMask(core::platformMask(options_.targetPlatform));
  } else {
    core::PlatformId only = core::PlatformUnknown;
    if (core::platformFromMask(installerInformation_->targetPlatformMask(), true, only))
      targetPlatform_ = only;
  }
  const std::int32_t targetMask = installerInformation_->targetPlatformMask();
  tethered_ = !options_.useHalWin && (targetMask & installData_->settings().availablePlatforms() &
                                      kTetheredPlatformsMask) != 0;
  pathResolver_ = std::make_unique<PathResolver>(*this, halOut_);
  redistributables_->registerPayloadSources();
  if (options_.forMobile) return true;
  // Before anything reads the installed log or the records beside it: what
  // a run that ended early left, recorded by an earlier installer version
  // or in a journal.
  RunJournal::settleEndedRuns(halOut_, getInstallerDataFolder());

  CowString drive, folder, name, extension;
  zelutils::splitPath(getProgramPath(), drive, folder, name, extension);
  if (isMaintenanceCopy(getProgramPath())) {
    CowString logPath;
    zelutils::makePath(logPath, drive, folder, kInstalledLogFileName, {});
    // A maintenance copy without its installed log serves no installation;
    // an uninstall through it finishes one that ended after the log went.
    if (!halIn_->exists(logPath, nullptr) && !options_.uninstallMode) {
      logError(u"This installer copy serves no installation: " + logPath + u" is missing");
      error = kErrorSetupWithoutLog;
      return false;
    }
  }

  buildLanguageTemplateList();
  buildAdditionalLanguages();
  extractBanners();
  // Language packages that lie beside the program join the languages.
  scanUpdateFolder();
  scanCustomLanguage();

  const bool backupRun = options_.createBackup && options_.updateMode != UpdateModeNewVersion;
  if (!options_.uninstallMode && !backupRun) pageSequence_->replaceAll(PageKindPrerequisites);

  const bool desktopOnly =
      (targetMask & kDesktopPlatformsMask) != 0 && (targetMask & ~kDesktopPlatformsMask) == 0;
  if ((isDeviceInstaller() || desktopOnly) && !core::isMultiPlatformMask(targetMask, false)) {
    readInstalledState();
    installedStateRead_ = true;
    if (options_.uninstallMode) prepareUninstall();
    if (backupRun) {
      resetUninstallHost();
      pageSequence_->replaceAll(PageKindInstallation);
      pageSequence_->setMode(WizardModeFullBackup);
    }
  }
  loadRequirements();
  return true;
}

void InstallerController::registerPayloadPackages() {
  std::map<CowString, std::size_t> entries;
  for (std::size_t i = 0; i < payloadArchive_->entryCount(); ++i)
    entries.emplace(payloadArchive_->getEntry(i).name, i);
  const auto registerFeature = [&](const core::Feature& feature) {
    const CowString entryName = feature.fullName();
    const auto found = entries.find(entryName);
    if (found != entries.end()) {
      packageRegistry_->addSource(feature, PackageSourcePayloadEntry, entryName,
                                  payloadArchive_->getEntry(found->second).size);
    } else if (feature.compressedSize() == 0) {
      packageRegistry_->addSource(feature, PackageSourcePayloadEntry, entryName, 0);
    }
  };
  forEachFeature(installData_->featureRoot(), registerFeature);
  forEachFeature(installData_->extraDataRoot(), registerFeature);
}

void InstallerController::loadRequirements() {
  requirementTable_.clear();
  if (payloadArchive_->findEntry(kRequirementsEntry) < 0) return;
  RequirementTable table;
  RequirementTableReader receiver(table);
  FeaturePackageReader reader(pathResolver_.get(), receiver, *halOut_);
  reader.setReRooting(false);
  if (!payloadArchive_->extract(kRequirementsEntry, reader)) {
    // Half a table would check some requirements and silently pass others.
    logError(CowString(u"The requirements in ") + kRequirementsEntry + u" cannot be read");
    return;
  }
  requirementTable_ = std::move(table);
}

void InstallerController::prepareUninstall() {
  clearSelection(false);
  const std::int32_t firstKind =
      !isDesktopTarget() || options_.noWelcome ? PageKindInstallation : PageKindWelcome;
  resetUninstallHost();
  pageSequence_->replaceAll(firstKind);
  pageSequence_->setMode(WizardModeUninstall);
}

void InstallerController::decideWizardMode(bool withOnlineUpdate) {
  resetUninstallHost();
  packageCache_->refresh();

  core::ProjectSettings& settings = installData_->settings();
  settings = projectSettingsSnapshot_;
  const int platformIndex = installData_->findPlatform(
      static_cast<core::PlatformId>(static_cast<std::int32_t>(targetPlatform_)));
  if (platformIndex >= 0) {
    const core::ProjectSettings& own = installData_->platform(platformIndex)->settings();
    core::ProjectSettings::Iterator property(own);
    while (property.next()) settings.set(property.property(), property.value());
  }

  const bool installed = installedLog_->getFeatureCount() > 0;
  if (installed && installedVersionRelation_ == 0) {
    const core::VersionNumber& format = installedLog_->getInstallerVersion();
    if (core::VersionNumber::compare(format, ownInstallerFormat()) > 0) {
      // Made by a newer installer: left alone, Next leads to the end page.
      installState_ = InstallStateFailed;
      pageSequence_->insertAfterCurrent(PageKindEndInstall);
      return;
    }
    olderInstallerFormat_ = core::VersionNumber::compare(format, ownInstallerFormat()) < 0 ||
                            isDailyBuild() != installedLog_->isDailyBuild();
    const core::VersionNumber installedRevision = installedLog_->getRevisionNumber();
    if (isDailyBuild() && !useOnlineFeatures_ && !payloadFromKires_ &&
        core::VersionNumber::compare(settings.revisionNumber(), installedRevision) < 0) {
      if (!downgradeAccepted_ && messageSink_->askRevertToRevision(settings.revisionNumber()))
        downgradeAccepted_ = true;
      // Refused: with the online update, the bulletin's newest version may
      // be the installed revision, whose features then come from the server.
      if (!downgradeAccepted_ && withOnlineUpdate) {
        const auto latest = updateSource_->getBulletin()->latestVersion();
        if (latest && core::VersionNumber::compare(latest->revNum(), installedRevision) == 0)
          useOnlineFeatures_ = true;
      }
    }
  }
  if (withOnlineUpdate) {
    // With online features, installed features the bulletin has newer
    // versions of take the bulletin's attributes; unknown ones join as
    // online features either way.
    updateSource_->mergeOnlineFeatures(useOnlineFeatures_);
    redistributables_->registerOnlineSources();
  }

  redistributables_->runChecks();
  setAsideUnsupportedFeatures();
  computeRepairState();
  uninstallList_.clear();

  std::int32_t mode = WizardModeInstall;
  if (installed) {
    applyInstalledLanguage();
    if (options_.createBackup && options_.updateMode != UpdateModeNewVersion) {
      mode = WizardModeFullBackup;
    } else {
      if (!broken_ && installedVersionRelation_ == -1)
        collectPreviousVersionUninstallers(halOut_, *this, true, uninstallList_);
      if (options_.updateMode != UpdateModeNone) {
        mode = WizardModeUpdateFeatures;
      } else {
        mode = broken_ ? WizardModeRepairBroken : WizardModeChange;
      }
    }
  } else if (options_.configurationMode != ConfigurationModeMake &&
             collectPreviousVersionUninstallers(halOut_, *this, false, uninstallList_)) {
    installedVersionRelation_ = -1;
    minimumVersionAnswer_ = 1;
    mode = WizardModeChangePreviousGeneration;
  } else if (foreignInstalledLog_) {
    uninstallList_.clear();
    uninstallList_.push_back(std::make_shared<ProgramUninstallCommand>(*this));
  }
  pageSequence_->setMode(mode);
  applyAdministrativeSelection();
}

}  // namespace instlogic
