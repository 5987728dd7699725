// The state of one installer run: the parsed command line, the four
// platform-access handles, the payload archive and the install data read from
// it, the installed log of an earlier installation, the page sequence with the
// one live page logic, the collaborators that do the long work, and the
// choices that the pages and the unattended driver make. One object per
// process, created by the application after the platform access and kept
// until the end of the run; page logics, the installation process and the
// scripts' host functions read and write it through the operations below.
//
// Collaborators come to life in a fixed order in the constructor and are
// released in the reverse order by the destructor (see the .cpp). Those of
// later parts of the wizard logic are declared here as members that stay
// empty until their class exists; each is created at its place in the
// constructor.
//
// Threads: the user-interface thread drives the controller, but workers (the
// prerequisites check, the destination scan, downloads, the installation)
// call the accessors from their own threads. Every scalar that a worker reads
// or writes is atomic; texts are copied in and out under one small lock,
// never held while calling out; containers are changed by one thread at a
// time while no other thread reads them (the user-interface thread while no
// worker runs, the installation worker while it runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallerConfiguration.h"
#include "core/model/Scriptable.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/VersionNumber.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/installed/InstalledProductEntry.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/wizard/FeatureIndex.h"
#include "instlogic/wizard/InstallerOptions.h"
#include "instlogic/wizard/PageLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PlatformAccess.h"
#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class BulletinVersion;
}  // namespace core

namespace instlogic {

// Collaborators whose classes later parts of the wizard logic and the engine
// bring; the controller holds them through pointers left empty until then.
class UserQuestions;       // the message sink
class PackageCache;        // where downloaded packages stay (the uninstall host)
class PackageRegistry;     // package sources per archive name
class DownloadManager;     // HTTP downloads on a worker thread
class UpdatePatcher;       // the update bulletin and the update/custom packages
class AdministrativeData;  // saved settings of use_config and make_config runs
class RedistributableInstaller;
class CustomActionRunner;
class InstalledProducts;  // products that scripts look up and mark
class UninstallCommand;   // one removal the installation does first

// Install states (getInstallState).
enum InstallState : std::int32_t {
  InstallStateChanged = 0,    // finished with changes (also: nothing done yet)
  InstallStateFailed = 1,     // failed or refused
  InstallStateUnchanged = 2,  // finished without changes
  InstallStateCancelled = 3,
  InstallStateRollbackFailed = 4,
  InstallStateRolledBack = 5,
};

// Full-backup restore results (getRestoreResult).
enum RestoreResult : std::int32_t {
  RestoreNone = 0,
  RestoreIncomplete = 1,
  RestoreDone = 2,
};

// Requirement definitions by name ("ExtraData/ReqInfo").
using RequirementTable = std::map<zelutils::CowString, std::shared_ptr<core::Requirement>>;
// The selection, ordered by object identity.
using SelectedFeatures = std::set<std::shared_ptr<core::Feature>>;
// Features moved out of the tree because they do not support the target
// platform, by their full name.
using SetAsideFeatures = std::map<zelutils::CowString, std::shared_ptr<core::Feature>>;
// The extraction map of the welcome and banner images: payload entry name ->
// the display scale in percent chosen for it.
using BannerFiles = std::map<zelutils::CowString, std::int32_t>;
// Payload entry names wanted for extraction -> the file name each gets in the
// working folder.
using WantedImages = std::map<zelutils::CowString, zelutils::CowString>;
using UninstallList = std::vector<std::shared_ptr<UninstallCommand>>;
using MergedProjects = std::vector<std::shared_ptr<InstalledProductEntry>>;

// The folder of a product's installer data: the platform access's installer
// folder, then "merge projects" when mergeProjects is set, then the
// ProgramUuid text. Empty when the platform access has no installer folder.
zelutils::CowString buildInstallerDataFolder(platform::PlatformAccess& platform, bool mergeProjects,
                                             const zelutils::CowString& programUuid);

// The comparison modes of featureNeedsUpdate.
enum FeatureCompareMode : std::int32_t {
  FeatureCompareUpdateCheck = 0,   // the update check and the update patcher
  FeatureCompareSameVersion = 1,   // the installed version is the offered one
  FeatureCompareOtherVersion = 2,  // another version is installed
  FeatureCompareDowngrade = 3,     // the user accepted a downgrade
};

// Whether the offered feature must replace the installed one, in this order:
// the installation failed: yes; the Version texts differ: yes, unless only
// the installed one has a version; the offered feature is marked: no; equal
// Digest texts: no; otherwise yes in the downgrade mode, and in the other
// modes when the installed Timestamp is earlier. Texts compare exactly.
bool featureNeedsUpdate(std::int32_t mode, const core::Feature& installed,
                        const core::Feature& offered);

// Copies Prompt, Desc (unless the source's is empty), Presel, Mode,
// Skippable, the InstallAs admin flag, Platforms, LocaleId, ReqSpace, the
// package size, url, Digest, Timestamp and Version, and replaces the
// ComponentFeatures by the source's. The name, sub-features, content and
// install items stay.
void copyFeatureAttributes(core::Feature& destination, const core::Feature& source);

// Below the feature, clears the selection value of each selected feature
// that the installed log records (by full name, without regard to case) and
// that needs no update (mode 0); true when any of them needs one.
bool markFeaturesToUpdate(const InstalledLog& installedLog, core::Feature& feature);

// The licence for the language: the child of the install data's
// "extradata/eula" that best suits it (Feature::bestSubFeatureForLocale);
// null when there is none.
std::shared_ptr<core::Feature> findLicenseForLanguage(const core::InstallData& installData,
                                                      std::uint16_t languageId);

// The installed licence record (the installed log's "Eula") names the offered
// licence element: its name equals the element's full name without regard to
// case, and the LocaleId and Digest are equal. False when either is null.
bool isSameLicense(const std::shared_ptr<core::Feature>& installed,
                   const std::shared_ptr<core::Feature>& offered);

class InstallerController {
 public:
  // The working folder's name in the installer side's temporary folder, in
  // front of the process id.
  static constexpr const char16_t* kWorkingFolderPrefix = u"KORVANInstaller";
  // The target platform before one is chosen (ids 0 to 8 are platforms).
  static constexpr std::int32_t kNoTargetPlatform = core::kPlatformCount;
  // A fresh controller with every member at its initial value and its own
  // new working folder. Nothing is read from files. Both sides must be given
  // (std::invalid_argument otherwise).
  InstallerController(const InstallerOptions& options,
                      std::shared_ptr<platform::PlatformAccess> halIn,
                      std::shared_ptr<platform::PlatformAccess> halOut);
  ~InstallerController();
  InstallerController(const InstallerController&) = delete;
  InstallerController& operator=(const InstallerController&) = delete;

  // ---- the command line and the platform access
  const InstallerOptions& getOptions() const { return options_; }
  // The device has no privilege levels: always true.
  bool isAdministrator() const { return administrator_; }
  // New shared references; never empty while the controller lives.
  std::shared_ptr<platform::PlatformAccess> getHalIn() const { return halIn_; }
  std::shared_ptr<platform::PlatformAccess> getHalInAdmin() const { return halInAdmin_; }
  std::shared_ptr<platform::PlatformAccess> getHalOut() const { return halOut_; }
  std::shared_ptr<platform::PlatformAccess> getHalOutAdmin() const { return halOutAdmin_; }
  void setResourceModule(HMODULE module) { resourceModule_ = module; }
  HMODULE getResourceModule() const { return resourceModule_; }

  // ---- the documents of the run
  PayloadArchive& getPayloadArchive() const { return *payloadArchive_; }
  core::InstallData& getInstallData() const { return *installData_; }
  // The payload's "InstallerInfo".
  core::BuildConfiguration& getInstallerInformation() const { return *installerInformation_; }
  std::shared_ptr<InstalledLog> getInstalledLog() const { return installedLog_; }
  void setInstalledLog(std::shared_ptr<InstalledLog> log) { installedLog_ = std::move(log); }
  // An installed log found in the installer data folder that belongs to
  // another product; null when none.
  std::shared_ptr<InstalledLog> getForeignInstalledLog() const { return foreignInstalledLog_; }
  void setForeignInstalledLog(std::shared_ptr<InstalledLog> log) {
    foreignInstalledLog_ = std::move(log);
  }
  // The install data's project settings as loaded, before per-platform
  // overrides.
  core::ProjectSettings& getProjectSettingsSnapshot() { return projectSettingsSnapshot_; }
  RequirementTable& getRequirementTable() { return requirementTable_; }
  MergedProjects& getMergedProjects() { return mergedProjects_; }

  // ---- pages
  PageSequence& getPageSequence() const { return *pageSequence_; }
  // The logic of the page on screen; null before the first page.
  PageLogic* getPageLogic() const { return pageLogic_.get(); }
  // Asks the live logic's onNext, and on true steps the page sequence forward
  // (which shows the next page). False, with a report, without a live logic.
  bool next();
  // The same with onBack and a step back.
  bool back();

  // ---- collaborators (null until their part creates them)
  // The user questions: LoggingUserQuestions bound to this controller until
  // the application installs its windowed questions.
  std::shared_ptr<UserQuestions> getMessageSink() const { return messageSink_; }
  void setMessageSink(std::shared_ptr<UserQuestions> sink) { messageSink_ = std::move(sink); }
  // The run's package sources; never null.
  PackageRegistry* getPackageRegistry() const { return packageRegistry_.get(); }
  PackageCache* getPackageCache() const { return packageCache_.get(); }
  DownloadManager* getDownloadManager() const { return downloadManager_.get(); }
  UpdatePatcher* getUpdateSource() const { return updateSource_.get(); }
  AdministrativeData* getAdministrativeData() const { return administrativeData_.get(); }
  std::shared_ptr<RedistributableInstaller> getRedistributables() const {
    return redistributables_;
  }
  // Rebuilds the redistributables' required list and answers whether some
  // of them are missing; nothing is missing without redistributables.
  bool checkMissingRedistributables();
  CustomActionRunner* getCustomActionRunner() const { return customActionRunner_.get(); }
  InstalledProducts* getInstalledProducts() const { return installedProducts_.get(); }
  // The target side's resolver; its base folder is the target folder.
  PathResolver* getPathResolver() const { return pathResolver_.get(); }

  // ---- features
  FeatureIndex& getFeatureIndex() { return featureIndex_; }
  ExtraFeatureIndex& getExtraFeatures() { return extraFeatures_; }
  SetAsideFeatures& getSetAsideFeatures() { return setAsideFeatures_; }
  SelectedFeatures& getSelectedFeatures() { return selectedFeatures_; }
  // The language template bound to an extra feature; null when the feature
  // is not an extra feature or has none.
  std::shared_ptr<core::LanguageTemplate> findExtraFeature(
      const std::shared_ptr<core::Feature>& feature) const;
  // The install data's "Feature" category; null when there is none.
  std::shared_ptr<core::Feature> getFeatureRoot() const;
  std::int32_t getFailedFeatureCount() const { return failedFeatureCount_; }
  UninstallList& getUninstallList() { return uninstallList_; }
  BannerFiles& getBanners() { return banners_; }
  const std::vector<zelutils::CowString>& getMissingFiles() const { return missingFiles_; }
  // The languages of the installer language files beside the program.
  const std::set<std::uint16_t>& getSideLanguageFiles() const { return sideLanguageFiles_; }
  // The forced language file beside the program was loaded.
  bool hasForcedLanguageFile() const { return forcedLanguageFile_; }

  // ---- the installed state
  bool isInstallationBroken() const { return broken_; }
  bool isRepairable() const { return repairable_; }
  // Sign of the installed program version compared with the offered one;
  // -1 also for an installation of a previous generation.
  std::int32_t getInstalledVersionRelation() const { return installedVersionRelation_; }
  bool isPreviousGeneration() const { return installedVersionRelation_ == -1; }
  // The installed product's own answer to "query_min_ver_for_uninst" (1 to 3).
  std::int32_t getMinimumVersionAnswer() const { return minimumVersionAnswer_; }
  // Installed by an older installer format or a different daily-build setting.
  bool isInstallerCopyOutdated() const { return olderInstallerFormat_; }
  // The user agreed to install an older daily build over a newer one.
  bool isDowngradeAccepted() const { return downgradeAccepted_; }
  // Sets what loadInstalledState works out, for tests of the pages over it.
  void setInstalledStateForTesting(std::int32_t versionRelation, bool olderFormat, bool broken,
                                   bool repairable, std::vector<zelutils::CowString> missingFiles) {
    installedVersionRelation_ = versionRelation;
    olderInstallerFormat_ = olderFormat;
    broken_ = broken;
    repairable_ = repairable;
    missingFiles_ = std::move(missingFiles);
  }
  void setDowngradeAccepted(bool accepted) { downgradeAccepted_ = accepted; }

  // ---- choices and results of the run
  std::int32_t getInstallState() const { return installState_; }
  void setInstallState(std::int32_t state) { installState_ = state; }
  // Why the run could not install, in the user's language, for the end page
  // (set by the installation when it stops for a reason it can name); empty
  // otherwise. Only the first reason of a run is kept.
  zelutils::CowString getFailureReason() const;
  void setFailureReason(const zelutils::CowString& reason);
  // Nothing in the system requests an abort.
  bool isAbortRequested() const { return false; }
  bool isTethered() const { return tethered_; }
  void setTethered(bool tethered) { tethered_ = tethered; }
  std::int32_t getTargetPlatform() const { return targetPlatform_; }
  void setTargetPlatform(std::int32_t platform) { targetPlatform_ = platform; }
  // The target platform is Win32 or Win64.
  bool isDesktopTarget() const;
  bool getForAllUsers() const { return forAllUsers_; }
  void setForAllUsers(bool forAllUsers) { forAllUsers_ = forAllUsers; }
  bool getWipeOldInstallation() const { return wipeOldInstallation_; }
  void setWipeOldInstallation(bool wipe) { wipeOldInstallation_ = wipe; }
  std::uint64_t getWipeSize() const { return wipeSize_; }
  void setWipeSize(std::uint64_t bytes) { wipeSize_ = bytes; }
  bool getUseOnlineFeatures() const { return useOnlineFeatures_; }
  void setUseOnlineFeatures(bool use) { useOnlineFeatures_ = use; }
  bool getSkipOnlineUpdate() const { return skipOnlineUpdate_; }
  void setSkipOnlineUpdate(bool skip) { skipOnlineUpdate_ = skip; }
  // A newer build of the installer was started to carry this run on (the
  // unattended update check's self-update): the run ends here.
  bool wasHandedOver() const { return handedOver_; }
  void setHandedOver() { handedOver_ = true; }
  // Go back to the previous revision of the product (kept in the
  // administrative settings).
  bool getRevertToPreviousRevision() const { return revertToPreviousRevision_; }
  void setRevertToPreviousRevision(bool revert) { revertToPreviousRevision_ = revert; }
  bool getInstallOnFeatureSelection() const { return installOnFeatureSelection_; }
  void setInstallOnFeatureSelection(bool install) { installOnFeatureSelection_ = install; }
  std::int32_t getRedistLastError() const { return redistLastError_; }
  void setRedistLastError(std::int32_t error) { redistLastError_ = error; }
  bool isRebootRequired() const { return rebootRequired_; }
  void setRebootRequired(bool required) { rebootRequired_ = required; }
  bool hasMadeChanges() const { return madeChanges_; }
  void setMadeChanges(bool changed) { madeChanges_ = changed; }
  bool getSkipFailedFeatures() const { return skipFailedFeatures_; }
  void setSkipFailedFeatures(bool skip) { skipFailedFeatures_ = skip; }
  // When set, a target file in use is refused unless its access rights
  // allow writing.
  bool getCheckAccessRights() const { return checkAccessRights_; }
  void setCheckAccessRights(bool check) { checkAccessRights_ = check; }
  std::int32_t getDpiPercent() const { return dpiPercent_; }
  void setDpiPercent(std::int32_t percent) { dpiPercent_ = percent; }

  // Restore from a full backup, chosen on the welcome page.
  bool getRestoreFromBackup() const { return restoreFromBackup_; }
  void setRestoreFromBackup(bool restore) { restoreFromBackup_ = restore; }
  zelutils::CowString getBackupPath() const;
  void setBackupPath(const zelutils::CowString& path);
  std::int32_t getRestoreResult() const { return restoreResult_; }
  void setRestoreIncomplete() { restoreResult_ = RestoreIncomplete; }
  // Done never overwrites incomplete.
  void setRestoreDone();
  // The two arguments of create_backup.
  const zelutils::CowString& getBackupDefinitionFile() const {
    return options_.backupDefinitionFile;
  }
  const zelutils::CowString& getBackupArchive() const { return options_.backupArchive; }

  // The program (and its arguments) to start after the installation in place
  // of the configured one; set by scripts.
  void overrideLaunchProgram(const zelutils::CowString& program,
                             const zelutils::CowString& arguments);
  void getLaunchProgramOverride(zelutils::CowString& program, zelutils::CowString& arguments) const;

  // ---- language, licence, theme
  std::uint16_t getLanguageId() const { return languageId_; }
  zelutils::CowString getLanguageName() const;
  // The licence element chosen for the current language; null when none.
  std::shared_ptr<core::Feature> getLicense() const { return license_; }
  void setLicense(std::shared_ptr<core::Feature> license) { license_ = std::move(license); }
  // findLicenseForLanguage of the current language.
  std::shared_ptr<core::Feature> findLicense() const;
  // A licence exists for the current language.
  bool hasLicense() const;
  // The installed log's licence record; null when none.
  std::shared_ptr<core::Feature> getInstalledLicense() const;
  // The licence found for the current language equals the installed one.
  bool isLicenseUnchanged() const;
  // The chosen licence becomes the found one when that equals the installed
  // one; otherwise nothing changes.
  void keepInstalledLicense();
  // The install data's background theme (a core::Theme).
  std::int32_t getBkGndTheme() const;
  // Writes the payload's "Theme" bitmaps into the working folder as the
  // painter names them (core::backgroundFileName of the screen-size and
  // colour-scheme suffixes), then makes the working folder the images folder; false
  // when a write fails (InstallerController_Images.cpp).
  bool extractTheme();
  // Puts the four "Welcome" + screen-kind suffix entries into the extraction
  // map when the payload holds them unscaled.
  void chooseWelcomeImages();
  // Puts each wanted name into the extraction map (scale 100) when the
  // payload holds a "Welcome..." or "Banners..." entry of that name without a
  // numeric scale suffix ("_150"); entries with one are never extracted.
  void chooseScaledEntries(const WantedImages& wanted);
  // Writes the payload's banner images ("Banners/%d%s", numbered per screen
  // kind over the banners that have an image for it) into the working
  // folder under their file names.
  void extractBanners();
  // The path of the screen kind's welcome image ("Welcome_qvga.bmp") written
  // into the working folder; empty when there is none.
  zelutils::CowString extractWelcomeImage(std::int32_t screenKind);
  // Writes the map's entry into the working folder as fileName; false with
  // path empty when the entry is not in the map or not in the payload, the
  // file name is not one plain name, or the write fails.
  bool extractImage(const zelutils::CowString& entryName, const zelutils::CowString& fileName,
                    zelutils::CowString& path);
  // Reads "_config.xml" in the target folder through the platform access;
  // true with its theme and language id when it reads, otherwise both stay.
  bool readSavedInstallerConfig(platform::PlatformAccess& platform, std::int32_t& theme,
                                std::uint16_t& languageId) const;
  // A theme other than the install data's takes effect when the target
  // folder holds the installed theme images ("zeldata\images"): they become
  // the images folder and the theme the project's BkGndTheme.
  void applySavedTheme(std::int32_t theme);
  // Lists the program's folder on the installer side: a forced language file
  // is loaded as the translation at once, a language file of a culture tag
  // adds the language to the side languages.
  void findSideLanguageFiles();

  // ---- hand-over to other programs (RunHandOver.h)
  // The relaunch command line of the running program with the empty-
  // installer step for the handle; false when its path cannot be read.
  bool buildRelaunchForRunningModule(HANDLE handle, zelutils::CowString& line) const;
  // The relaunch command line of the empty_installer options, after prefix.
  zelutils::CowString buildRelaunchForOptions(const zelutils::CowString& prefix) const;
  // The launcher must hear of the end of the run: an installer on the
  // controller for the KS300e platform on device kind 17, unless the run
  // ends on the end page of a new-version download that went through (the
  // new installer takes over) and its launch did not fail.
  bool shouldNotifyLauncher() const;
  // The program the end page offers to start: empty for LaunchApp "<None>";
  // LaunchApp resolved in the target folder when that file exists;
  // otherwise the target of the installed features' first desktop shortcut,
  // else of their first shortcut to an ".exe"; empty when none.
  zelutils::CowString getLaunchProgramPath() const;

  // ---- the download of a newer installer (wizard mode 8)
  zelutils::CowString getNewInstallerUrl() const;
  void setNewInstallerUrl(const zelutils::CowString& url);
  std::uint32_t getNewInstallerSize() const { return newInstallerSize_; }
  void setNewInstallerSize(std::uint32_t size) { newInstallerSize_ = size; }
  zelutils::CowString getNewInstallerPath() const;
  void setNewInstallerPath(const zelutils::CowString& path);
  // The update bulletin offers a newer installer for this installer's
  // platform and type (findNewInstaller).
  bool isNewerInstallerOffered() const;
  bool hasLaunchFailed() const { return launchFailed_; }
  void setLaunchFailed(bool failed) { launchFailed_ = failed; }
  // The bulletin's full installer for this installer's platform and type
  // and the target platform, from its second version on (the newest is never
  // offered): the version, the entry's index in it and whether the entry is
  // for this installer's platform. False with fewer than two versions, no
  // such entry, or an entry of unknown (negative) size.
  bool findNewInstaller(std::shared_ptr<core::BulletinVersion>& version, unsigned& index,
                        bool& samePlatform) const;
  // The file name of the new installer (its url after the last "\" or "/")
  // and its size; false without a new installer, or when the url names no
  // plain file ("", "." or "..").
  bool getNewInstallerInfo(zelutils::CowString& fileName, std::uint64_t& size) const;
  // How well a folder on the installer side holds a file of that size:
  // 0 no store information, 1 less than size + 16384 bytes free, 2 not
  // writable, 3 less than 2.5 times the size free, 4 otherwise.
  std::int32_t rateInstallerFolder(const zelutils::CowString& folder, std::uint64_t size) const;
  // Rates the folder; it becomes the best when forced or rated at least as
  // well as the best so far. True when the best is rated 4.
  bool keepBetterFolder(std::uint64_t size, bool force, const zelutils::CowString& folder,
                        std::int32_t& bestRating, zelutils::CowString& bestFolder) const;
  // Rates the device's storages for the new installer in turn ("SystemCF"
  // on device kind 5, "/HardDisk" on kind 20, then "/", then each storage
  // card) until one rates 4 (true); otherwise the best found.
  bool chooseNewInstallerStorage(std::uint64_t size, zelutils::CowString& bestFolder,
                                 std::int32_t& bestRating) const;
  // With a new installer: wizard mode 8, and its url, size and the local
  // path recorded for the download; otherwise nothing changes.
  void selectNewVersion(const zelutils::CowString& path);
  void getNewInstallerDownload(zelutils::CowString& url, std::uint32_t& size,
                               zelutils::CowString& path) const;
  // Starts the downloaded installer; records whether the start failed.
  bool launchNewVersionInstaller();

  // ---- project queries
  bool isDailyBuild() const;
  zelutils::CowString getProgramName() const;
  zelutils::CowString getTargetPlatformName() const;
  bool isWebInstaller() const;
  // The installer runs on the controller.
  bool isDeviceInstaller() const;
  // The update source holds a bulletin with a newest version.
  bool isUpdateSourceAvailable() const;
  // markFeaturesToUpdate over the "Feature" category with the installed log.
  bool hasFeatureUpdates() const;

  // ---- the update report (update/UpdateReport.cpp)
  // Writes "update_info.xml" into the folder (which must exist) through the
  // target side, replacing an earlier report only once the new one is
  // complete; with includeUpdateManager an "Update manager" line comes last.
  // True when every byte was written.
  bool writeUpdateInfo(bool includeUpdateManager, const zelutils::CowString& folder);
  // The bulletin offers a newer product version for the installed language.
  bool hasNewerVersion() const;
  // 0 (new) for a feature the bulletin added, 2 (newinstalled) for one in the
  // selection, 1 (newknown) otherwise.
  std::int32_t featureChangeType(const std::shared_ptr<core::Feature>& feature) const;
  // "{1} Installer" with the program's short name when the short form is
  // asked for on a PPC screen and the short name is not empty, else with
  // ProgramName.
  zelutils::CowString getInstallerTitle(bool shortForm) const;

  // ---- platform queries
  // The mask of the chosen target platform; with none chosen the installer
  // information's target mask AND the project's AvailablePlatforms.
  std::int32_t getTargetPlatformMask() const;
  // Win32 for a PC installer; otherwise the platform of HalIn's device kind,
  // PlatformUnknown when it cannot be read.
  std::int32_t detectTargetPlatform() const;
  // Packages are kept on the installer side: "formobile", or an installer
  // not running on the controller for a target other than Win32 and Win64.
  bool usesInstallerSideStorage() const;
  // Updates allowed, a LiveUpdateUrl, and not switched off by the saved
  // settings of a use_config run.
  bool isOnlineUpdateEnabled() const;
  // Online updates and the system's connection goes through a proxy.
  bool hasSystemProxy() const;

  // ---- folders
  // The private working folder of this run, in HalIn's temporary folder.
  const zelutils::CowString& getTempFolder() const { return workingFolder_; }
  // The product's installer data folder on the target side.
  zelutils::CowString getInstallerDataFolder() const;
  zelutils::CowString getPackagesBaseFolder() const;
  zelutils::CowString getPackagesFolder() const;
  zelutils::CowString getRollbackFolder() const;
  zelutils::CowString getPackagesRollbackFolder() const;
  // "PreviousSettings.xml" in the packages base folder.
  zelutils::CowString getPreviousSettingsPath() const;

  // ---- variable expansion
  // The install data's variables expanded for the platform access, with the
  // for-all-users choice and the resolver's base folder as target folder;
  // false when a variable cannot be expanded.
  bool expandVariablesAt(const zelutils::CowString& text, const PathResolver& resolver,
                         platform::PlatformAccess& platform, zelutils::CowString& out) const;
  // The same at the controller's path resolver (an empty target folder
  // without one).
  bool expandVariables(const zelutils::CowString& text, platform::PlatformAccess& platform,
                       zelutils::CowString& out) const;
  // Expands for the platform of one side's device (installerSide: HalIn,
  // otherwise HalOut), then as expandVariables for that side; a failure
  // gives the empty text.
  void expandVariablesOnSide(zelutils::CowString& out, bool installerSide,
                             const zelutils::CowString& text) const;

  // ---- hooks
  // Runs the custom actions bound to a hook point (HookNames.h) through the
  // custom-action runner's runForEvent, without a filter; true when there
  // are none or all ran, false at the first unknown or failed action.
  bool runHook(const zelutils::CowString& hookName);

  // ---- the installed state (InstalledState.cpp)
  // Reads "InstalledLog.xml" of the installer data folder of that platform
  // access into the log; false when it is absent or does not parse.
  bool readInstalledLog(platform::PlatformAccess& platform, InstalledLog& log) const;
  // Reads the target side's installed log. True for an installation of this
  // product with features: the target folder, the for-all-users choice, the
  // missing files (not when uninstalling), the feature index and the
  // selection come from it, and on the first read of the run its persistent
  // variables join the install data. Another product's log becomes the
  // foreign installed log and the controller's log is empty; a missing or
  // damaged log, or one without features, leaves the log at its defaults.
  // False in those cases and in a make_config run.
  bool loadInstalledState();
  // loadInstalledState, then the saved configuration of the installation.
  bool readInstalledState();
  // The minimum-version answer: 1, or when the installed log's MinAuto is
  // above this installer's format, the installed "setup.exe"'s exit code for
  // "query_min_ver_for_uninst 5.1" when it ends within 8000 ms with 1, 2 or
  // 3, else 3. A setup still running is left running.
  void checkMinimumVersion();
  // Rebuilds the missing files from the installed features that did not
  // fail (files flagged ContentFlagSkipMissingCheck are not checked) and
  // marks each feature by whether a file of it is missing.
  void checkInstalledFiles();
  // The feature's links are there (and not empty), and so are its registry
  // values and the keys of its file associations; each one missing is
  // logged.
  bool hasAllRegistrations(const core::Feature& feature);
  // The installed version relation, then the pairs of installed and offered
  // features by the installed feature's name (its full name); with equal
  // versions an installed feature the offer lacks is created in the offer
  // with the installed attributes. Then rebuildSelectionFromIndex.
  void buildFeatureIndex();
  // With equal versions: broken when an installed feature is marked, not
  // repairable when one has no package source.
  void computeRepairState();
  // Moves every feature whose platforms do not include the target platform
  // out of the "Feature" tree into the set-aside features.
  void setAsideUnsupportedFeatures();
  // "last_bulletin.xml" in the installer data folder on the target side.
  bool saveLastBulletin();
  void deleteLastBulletin();
  const std::vector<std::uint8_t>& getLastBulletin() const { return lastBulletin_; }
  void setLastBulletin(std::vector<std::uint8_t> bytes) { lastBulletin_ = std::move(bytes); }
  // ---- the update bulletin and local language packages
  // (instlogic/update/InstallerController_Bulletin.cpp)
  // The most bytes a kept "last_bulletin.xml" may have.
  static constexpr std::uint64_t kMaxLastBulletinSize = std::uint64_t{16} << 20;
  // Keeps the bulletin's bytes as the last bulletin, adds the features the
  // install data does not know (UpdatePatcher::mergeOnlineFeatures without
  // updating known ones) and registers a server source (priority 2) for each
  // feature of the newest version that the bulletin's status accepts.
  void applyBulletin(const std::vector<std::uint8_t>& bytes);
  // Applies "last_bulletin.xml" of the installer data folder (target side);
  // one that is absent, larger than kMaxLastBulletinSize or rejected by the
  // update source is ignored.
  void loadLastBulletin();
  // The downloaded installer keeps the earlier installer file
  // (dont_remove_orig_installer on its command line).
  void setKeepSourceInstaller(bool keep) { options_.keepSourceInstaller = keep; }
  // The custom language (972) from the last file, in listing order, of the
  // program folder's "custom" folder with the language template's extension.
  void scanCustomLanguage();
  // The translation file becomes the custom language's feature, named by its
  // file title; an earlier custom language of another name goes. False when
  // the file cannot be used: the product has no language template (it
  // offers no languages), or the file does not fit the template.
  bool addCustomLanguage(const zelutils::CowString& path);
  // The file becomes the content of the language sub-feature with that
  // LocaleId (made under the name when missing): size, SHA-1, the largest
  // timestamp and a local package source. False for an empty path or a
  // content that cannot be reset.
  bool addLanguageFeatureFromFile(const std::shared_ptr<core::LanguageTemplate>& languageTemplate,
                                  const std::shared_ptr<core::Feature>& languages,
                                  const zelutils::CowString& path, std::uint16_t languageId,
                                  const zelutils::CowString& name);
  // Every file of the program folder's "update" folder as a language package.
  void scanUpdateFolder();
  // The file as the package of the language its name gives through a
  // language template's file-name pattern; false when no template matches
  // or the language has no culture entry.
  bool addUpdateLanguagePackage(const zelutils::CowString& path);
  // "." and the extension of the language template's file name; empty
  // without a template.
  zelutils::CowString customLanguageExtension() const;
  // The path of the custom language's file (its name when the path is
  // empty); false without a custom language file.
  bool customLanguageFilePath(zelutils::CowString& path) const;
  // ---- end of the update bulletin and local language packages
  // 1 when the installed log is not for all users and names an owner other
  // than the current user (owner receives the name); 0 otherwise, in a
  // make_config run, a backup run that is no new-version update, and for a
  // device target unless the installer targets only Win32 and Win64 or the
  // run is silent and not tethered.
  std::int32_t checkInstalledForOtherUser(zelutils::CowString& owner);
  // 0 nothing in the way, 1 installed by another user (owner receives the
  // name), 2 administrative rights required and missing (never on the
  // device); 0 in the runs checkInstalledForOtherUser passes over.
  std::int32_t checkAdminRights(zelutils::CowString& owner);

  // ---- the selection of offered features (FeatureSelection.cpp)
  bool isFeatureSelected(const std::shared_ptr<core::Feature>& feature) const;
  // Selects the feature and what its ComponentFeatures need, transitively;
  // true when the feature was not selected before.
  bool selectFeature(const std::shared_ptr<core::Feature>& feature);
  // Deselects the feature and, transitively, its hidden components; then
  // what the remaining selection needs is selected again.
  void deselectFeature(const std::shared_ptr<core::Feature>& feature);
  // Stores the wipe choice and empties the selection.
  void clearSelection(bool wipe);
  // Whether the Default features of a new installation were put into the
  // selection already: that happens once, so the choices made after it
  // survive the feature page being left and shown again. Cleared whenever
  // the selection is emptied or rebuilt.
  bool areDefaultFeaturesPreselected() const { return defaultFeaturesPreselected_; }
  void setDefaultFeaturesPreselected() { defaultFeaturesPreselected_ = true; }
  // False when the feature (for a feature of some platforms only: its
  // parent, unless that is the category) or a feature above it is hidden.
  bool isFeatureShown(const std::shared_ptr<core::Feature>& feature) const;
  // The selection becomes the offered features of the feature index; the
  // failed feature count is the number of pairs whose installation failed.
  void rebuildSelectionFromIndex();
  // The feature at the path ("Feature/Tools/Viewer": the first part names
  // the category and is skipped; empty parts are skipped), creating the
  // missing ones below the "Feature" category. The category itself for a
  // path without "/"; null without a "Feature" category.
  std::shared_ptr<core::Feature> findOrCreateFeature(const zelutils::CowString& path);
  // The offered feature paired with an installed one, and the reverse; null
  // when unpaired.
  std::shared_ptr<core::Feature> findOfferedFeature(
      const std::shared_ptr<core::Feature>& installed) const;
  std::shared_ptr<core::Feature> findInstalledFeature(
      const std::shared_ptr<core::Feature>& offered) const;
  // Splits the selection against the installed features by the wizard mode:
  // the repair sets in the repair modes, else the new and changed selected
  // features (none in an uninstall_feature run), the installed features not
  // selected, and with another version the unpaired installed features.
  // Features to install come in the install data's tree order, those to
  // remove in the installed log's order.
  void computeFeatureChanges(std::vector<std::shared_ptr<core::Feature>>& toInstall,
                             std::vector<std::shared_ptr<core::Feature>>& toRemove);
  // Bytes the features to install need; with removals, less what the
  // removed and the foreign installed features free, at least 0. Sums stop
  // at the largest value; a negative ReqSpace counts as 0.
  std::uint64_t computeSpaceNeeded(bool countRemovals);
  // The installation process's name for computeSpaceNeeded.
  std::uint64_t computeInstallBytes(bool countRemovals);
  // The revision that results from the run: the project's RevisionNumber,
  // or the installed one when it is higher, the version is the same and no
  // downgrade was accepted; withOnline and with online features in use, the
  // bulletin's newest RevNum when it is higher still.
  core::VersionNumber getEffectiveVersion(bool withOnline) const;

  // ---- operations that further parts of the wizard logic define, each in a
  // source file of its own beside this one
  // Loading the install data and the start of a run
  // (InstallerController_Start.cpp). payloadPath is the use_full_installer
  // path or empty; error receives the start-up code (the payload's own, 200
  // for a missing entry, 202 for a document that does not parse or a merge
  // project that fails, 207 for an unreadable "InstallerInfo").
  bool loadInstallData(const zelutils::CowString& payloadPath, std::int32_t& error);
  // Applies the command line, registers the payload's packages, reads the
  // installed state and shows the first page (none with formobile). False
  // with 208 when the program is named "setup" but no "InstalledLog.xml"
  // lies beside it.
  bool startInstaller(std::int32_t& error);
  // Once the prerequisites are checked: the wizard mode from what is
  // installed and what is offered.
  void decideWizardMode(bool withOnlineUpdate);
  // The set-up of an uninstall_mode run: no selection, the welcome page (a
  // desktop target without no_welcome) or else the installation page, mode 5.
  void prepareUninstall();
  // Each feature of the "Feature" and "ExtraData" categories whose payload
  // entry (named by its full name) exists gets that entry as a source, with
  // the entry's size; one without entry and with a package size of 0 gets it
  // with size 0.
  void registerPayloadPackages();
  // The requirement table from "ExtraData/ReqInfo"; empty without that entry
  // and when it cannot be read to its end.
  void loadRequirements();
  // The payload was read from a "setup.kires" file.
  bool isPayloadFromKires() const { return payloadFromKires_; }
  // This program is an installer copy that the settling of its journal
  // took away with the run that wrote it (a first installation that a
  // power loss ended): nothing of the product is installed.
  bool wasCopyUndone() const { return copyUndone_; }
  // The running program's path (AppPaths), or the one a test sets.
  zelutils::CowString getProgramPath() const;
  void setProgramPathForTesting(const zelutils::CowString& path) { programPathOverride_ = path; }
  // Replaces the package cache by a fresh NoPackageCache and logs its type
  // and download folder (logCacheInfo).
  void resetUninstallHost();
  // Appends the removals that scripts queued to the uninstall list.
  void queueScriptedRemovals();
  // Some top-level feature of the "Feature" category is neither required
  // nor hidden (defined with the page sequence, whose modes ask it).
  bool hasSelectableFeatures() const;

  // Languages (InstallerController_Language.cpp).
  // Switches the language: the old language's features leave the selection
  // (except those a selected "AdditionalLanguages" child names), each
  // language template's feature for the new one joins it (all of its
  // sub-features for a template in mode InstallAll), then the chosen licence
  // is resolved again. An id of 0 changes nothing but the licence.
  void setLanguage(std::uint16_t languageId, const zelutils::CowString& name);
  // A sub-feature of a "SelLanguageOnly" template's feature other than the
  // one the run's language chooses: its own preselection and a check of its
  // parent leave it alone, so only the user or a settings file naming it
  // selects it.
  bool isOtherLanguageFeature(const core::Feature& feature) const;
  void customLanguageFileName(zelutils::CowString& name) const;
  // The language to start in: the custom language 972 when offered, else the
  // device user's language or its nearest offered relative, else 1033, else
  // the first language by Name; 0 when the install data offers none.
  std::uint16_t chooseDefaultLanguage() const;
  // The sub-features of the main language template's feature, by Name.
  void listLanguageFeatures(std::vector<std::shared_ptr<core::Feature>>& features) const;
  // The "AdditionalLanguages" feature of the "Feature" category; null when
  // none.
  std::shared_ptr<core::Feature> getAdditionalLanguagesFeature() const;
  // With more than one language among the "UserSelectOthers" templates: one
  // child of "AdditionalLanguages" per language, whose ComponentFeatures
  // name that language's feature of each such template.
  void buildAdditionalLanguages();
  // Pairs each language template's feature with the template in the extra
  // features.
  void buildLanguageTemplateList();
  // Switches to the installed log's language, adding its feature under the
  // main template's feature when the offer lacks it.
  void applyInstalledLanguage();
  // Loads the forced side file, or the side file of the language, into the
  // translation table; false when there is none.
  bool loadSideTranslation(std::uint16_t languageId);

  // ---- administrative settings and the unattended run
  // (instlogic/engine/InstallerController_Unattended.cpp)
  // Copies the run's choices into the administrative data: language,
  // destination, platform, online and backup choices, the full path of every
  // selected feature that is not Required (appended), the install data's
  // persistent variables (replacing by name), the wizard mode and the page
  // after the current one.
  void storeAdministrativeData();
  // In a use_config run or a restart with administrative rights: the stored
  // tethered, platform (a platform id only), online, revert, language and
  // backup choices; in a restart also the stored wizard mode (1 to 11 only)
  // and starting page. Always true.
  bool applyAdministrativeData();
  // In the same runs, after the wizard mode was decided: the stored
  // destination, selection and variables when the starting page lies behind
  // the welcome page (always in a use_config run), the licence when it lies
  // behind the licence page, then the redistributables check. Each listed
  // feature the product does not have is an error line in the log and on
  // standard output (once per run); a list that is the whole choice
  // (Complete="Yes") with such a name sets getSettingsRefusal.
  void applyAdministrativeSelection();
  // Why the administrative settings cannot be installed (translated, for
  // the person); empty when they can. The installation refuses the run
  // before it changes anything.
  const zelutils::CowString& getSettingsRefusal() const { return settingsRefusal_; }
  // The administrative settings set the destination folder, the wipe choice
  // and the for-all-users choice of this run: the destination and users
  // pages keep them.
  bool hasDestinationFromSettings() const { return destinationFromSettings_; }
  // For the restart with administrative rights: stores the run's choices and
  // writes them to getPreviousSettingsPath (making the packages base folder
  // first), then the last bulletin; true when both were written.
  bool saveRunSettings();
  // Steps the page logics as Next would, without a window, until the end
  // page: true when the run finished (state 0 or 2; in the new-version mode
  // the new installer's start). False when administrative rights stand in
  // the way (a line on standard output), a page refuses, the end page is
  // not reached within kMaxUnattendedSteps steps, or the backup to restore
  // was not restored whole. A run that needs a restart asks the reboot
  // question of the message sink (which logs it) and leaves
  // isRebootRequired() set.
  bool runUnattended();
  static constexpr int kMaxUnattendedSteps = 100;

 private:
  // Removes what is left of an installer copy whose run was undone: its
  // own log and the emptied folders.
  void removeUndoneCopyFolder(const zelutils::CowString& folder);
  friend void showPage(InstallerController& controller, std::int32_t kind);

  // A category of the install data or the document root: never paired with
  // an installed feature, overwritten or judged for visibility.
  static bool isCategoryOrRoot(const core::Feature& feature);

  // The payload's "MergeProjectData_<name>" entries, in catalogue order;
  // false at the first that fails.
  bool loadMergeProjects();

  // Makes the live logic; returns the one it replaces.
  std::unique_ptr<PageLogic> exchangePageLogic(std::unique_ptr<PageLogic> logic);
  void createWorkingFolder();
  void removeWorkingFolder();
  // Whether the saved settings of a use_config run switch the online update
  // off (the administrative data's saved flag).
  bool savedSettingsSkipOnlineUpdate() const;
  // The error lines of applyAdministrativeSelection for names not reported
  // before, and the refusal of a whole choice that has any.
  void reportUnknownSettingsFeatures(const std::vector<zelutils::CowString>& unknown,
                                     bool wholeChoice);
  // The system's connected-state flags (proxy bit 4).
  static std::uint32_t connectedStateFlags();

  // Members in the order of the run's state; the collaborators are created
  // in the constructor's order and released in reverse by the destructor.
  InstallerOptions options_;
  bool administrator_ = true;
  std::shared_ptr<platform::PlatformAccess> halIn_;
  std::shared_ptr<platform::PlatformAccess> halInAdmin_;
  std::shared_ptr<platform::PlatformAccess> halOut_;
  std::shared_ptr<platform::PlatformAccess> halOutAdmin_;
  std::unique_ptr<PayloadArchive> payloadArchive_;
  std::unique_ptr<PageSequence> pageSequence_;
  std::unique_ptr<PageLogic> pageLogic_;
  std::shared_ptr<core::InstallData> installData_;
  std::shared_ptr<core::BuildConfiguration> installerInformation_;
  std::shared_ptr<InstalledLog> installedLog_;
  std::shared_ptr<InstalledLog> foreignInstalledLog_;
  std::unique_ptr<PathResolver> pathResolver_;
  // Owned collaborators of later parts; shared pointers so that this header
  // needs no complete class while they are empty.
  std::shared_ptr<DownloadManager> downloadManager_;
  std::shared_ptr<PackageCache> packageCache_;
  std::shared_ptr<UpdatePatcher> updateSource_;
  std::shared_ptr<AdministrativeData> administrativeData_;
  std::shared_ptr<PackageRegistry> packageRegistry_;
  std::shared_ptr<UserQuestions> messageSink_;
  std::shared_ptr<InstalledProducts> installedProducts_;
  RequirementTable requirementTable_;
  std::shared_ptr<RedistributableInstaller> redistributables_;
  std::shared_ptr<CustomActionRunner> customActionRunner_;
  MergedProjects mergedProjects_;
  HMODULE resourceModule_ = nullptr;
  core::ProjectSettings projectSettingsSnapshot_;
  FeatureIndex featureIndex_;
  ExtraFeatureIndex extraFeatures_;
  SetAsideFeatures setAsideFeatures_;
  std::int32_t installedVersionRelation_ = 0;
  std::int32_t minimumVersionAnswer_ = 1;
  bool olderInstallerFormat_ = false;
  bool broken_ = false;
  bool repairable_ = false;
  SelectedFeatures selectedFeatures_;
  bool defaultFeaturesPreselected_ = false;
  std::atomic<std::int32_t> targetPlatform_{kNoTargetPlatform};
  UninstallList uninstallList_;
  std::shared_ptr<core::Feature> license_;
  std::uint16_t languageId_ = 0;
  zelutils::CowString languageName_;
  std::set<std::uint16_t> sideLanguageFiles_;
  bool forcedLanguageFile_ = false;
  std::atomic<std::int32_t> installState_{InstallStateChanged};
  std::atomic<bool> wipeOldInstallation_{false};
  std::atomic<std::uint64_t> wipeSize_{0};
  std::atomic<bool> forAllUsers_{true};
  std::atomic<bool> useOnlineFeatures_{true};
  std::atomic<bool> skipOnlineUpdate_{false};
  std::atomic<bool> handedOver_{false};
  std::atomic<bool> revertToPreviousRevision_{false};
  bool installedStateRead_ = false;
  std::atomic<bool> rebootRequired_{false};
  std::atomic<bool> launchFailed_{false};
  std::atomic<bool> madeChanges_{false};
  std::atomic<bool> skipFailedFeatures_{false};
  std::atomic<bool> tethered_{false};
  bool downgradeAccepted_ = false;
  bool payloadFromKires_ = false;
  bool copyUndone_ = false;
  std::int32_t failedFeatureCount_ = 0;
  zelutils::CowString workingFolder_;
  bool workingFolderCreated_ = false;
  std::vector<zelutils::CowString> missingFiles_;
  std::vector<std::uint8_t> lastBulletin_;
  bool restoreFromBackup_ = false;
  bool destinationFromSettings_ = false;
  // The settings' feature names the product does not have, as reported.
  std::vector<zelutils::CowString> unknownSettingsFeatures_;
  zelutils::CowString settingsRefusal_;
  zelutils::CowString backupPath_;
  zelutils::CowString failureReason_;
  std::atomic<std::int32_t> restoreResult_{RestoreNone};
  bool installOnFeatureSelection_ = true;
  std::atomic<std::int32_t> redistLastError_{0};
  zelutils::CowString launchProgram_;
  zelutils::CowString launchArguments_;
  std::int32_t dpiPercent_ = 100;
  BannerFiles banners_;
  bool checkAccessRights_ = false;
  zelutils::CowString newInstallerUrl_;
  std::uint32_t newInstallerSize_ = 0;
  zelutils::CowString newInstallerPath_;
  zelutils::CowString programPathOverride_;
  // Guards the text members that workers read or write.
  mutable std::mutex textMutex_;
};

}  // namespace instlogic
