/*
 * Builds and tears down the state of an installer run and answers the questions that its pages and
 * engine parts put to it. The constructor claims a working folder and then makes the
 * collaborators, several of which get a reference back to the controller; the destructor undoes
 * this by hand. Page steps go through the live page logic first, which may refuse, and then
 * through the page sequence. Most project and platform queries are worked out afresh on each call
 * from the options, the installer information, the install data and the chosen target platform, so
 * their answers can change during a run. The folder queries build on one another, and texts shared
 * with workers are copied under one mutex.
 */
#include "instlogic/wizard/InstallerController.h"

#include <stdexcept>
#include <utility>

#include "core/settings/VariableExpansion.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/engine/LoggingUserQuestions.h"
#include "instlogic/engine/PackageCache.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/script/CustomActionRunner.h"
#include "instlogic/uninstall/InstalledProducts.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/web/DownloadManager.h"
#include "instlogic/wizard/PageSwitching.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/PathText.h"
#include "platform/PlatformExpansionEnvironment.h"
#include "shim/inet/Inet.h"
#include "shim/kernel/Threads.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// How many names the constructor tries for a new working folder
// ("KORVANInstaller<pid>", then "-2" up to this number).
constexpr int kWorkingFolderAttempts = 1000;

// The connected-state flag that says the connection goes through a proxy.
constexpr std::uint32_t kConnectionProxy = 4;

}  // namespace

CowString buildInstallerDataFolder(platform::PlatformAccess& platform, bool mergeProjects,
                                   const CowString& programUuid) {
  CowString folder;
  // A failed query and an empty answer are treated alike, so the result is never the bare program
  // id, which would be a path without a folder in front.
  if (!platform.getInstallerPath(folder) || folder.isEmpty()) return {};
  if (mergeProjects) folder = platform::joinPath(folder, u"merge projects");
  return platform::joinPath(folder, programUuid);
}

// The admin handles are copied from the members halIn_ and halOut_, not from the parameters, which
// are already moved from by then. This works because each plain handle is declared before its
// admin handle in the class; swapping the declarations would copy an unset pointer.
InstallerController::InstallerController(const InstallerOptions& options,
                                         std::shared_ptr<platform::PlatformAccess> halIn,
                                         std::shared_ptr<platform::PlatformAccess> halOut)
    : options_(options),
      halIn_(std::move(halIn)),
      halInAdmin_(halIn_),
      halOut_(std::move(halOut)),
      halOutAdmin_(halOut_) {
  // This must come before the working folder is made and before the payload archive is built,
  // since both dereference halIn_.
  if (!halIn_ || !halOut_) throw std::invalid_argument("InstallerController needs both sides");
  createWorkingFolder();

  // The collaborators, in this order; the destructor releases them in the
  // reverse order. Each later part creates its own at its place here.
  payloadArchive_ = std::make_unique<PayloadArchive>(*halIn_);
  installData_ = std::make_shared<core::InstallData>();
  installedLog_ = std::make_shared<InstalledLog>();
  installerInformation_ = std::make_shared<core::BuildConfiguration>();
  downloadManager_ = std::make_shared<DownloadManager>();
  packageRegistry_ = std::make_shared<PackageRegistry>();
  administrativeData_ = std::make_shared<AdministrativeData>(halIn_);
  // From here on several parts receive the controller while it is half built. Their constructors
  // can use only what was created above them: at this point the install data and the package
  // registry exist, but the page sequence, the message sink and the path resolver are still null.
  updateSource_ = std::make_shared<UpdatePatcher>(*this);
  pageSequence_ = std::make_unique<PageSequence>(*this);
  messageSink_ = std::make_shared<LoggingUserQuestions>(this);
  packageCache_ = std::make_shared<NoPackageCache>(*this);
  redistributables_ = std::make_shared<RedistributableInstaller>(*this, halIn_);
  customActionRunner_ = std::make_shared<CustomActionRunner>(*this);
  installedProducts_ = std::make_shared<InstalledProducts>(*this);
  pathResolver_ = std::make_unique<PathResolver>(*this, halOut_);
}

InstallerController::~InstallerController() {
  // The page on screen when the run ends runs its exit step too.
  if (pageLogic_) pageLogic_->onLeave(PageKindNone);
  // The process-wide translation is unloaded here.
  removeWorkingFolder();

  // The members go in the reverse order of their creation, the live page
  // logic (whose destructor may join workers that use them, and cancels its
  // downloads) before them. The download manager's destructor ends what is
  // still queued and joins its worker before the manager is freed.
  pageLogic_.reset();
  // The resets are written out because implicit destruction follows the declaration order, which
  // differs from the creation order: pageSequence_ is declared before installData_ but created
  // after it. For a shared pointer a reset drops only the controller's reference, so an object
  // that a caller still holds lives on.
  pathResolver_.reset();
  installedProducts_.reset();
  customActionRunner_.reset();
  redistributables_.reset();
  packageCache_.reset();
  messageSink_.reset();
  pageSequence_.reset();
  updateSource_.reset();
  administrativeData_.reset();
  packageRegistry_.reset();
  downloadManager_.reset();
  installerInformation_.reset();
  installedLog_.reset();
  installData_.reset();
  // The archive was built on *halIn_, so it must go while that handle is held. The platform
  // handles are not reset here; they are released after this body, as members.
  payloadArchive_.reset();
}

void InstallerController::createWorkingFolder() {
  CowString temp;
  // A failure is only logged and the run goes on with whatever the call left in temp.
  if (!halIn_->getTempPath(temp)) {
    zelutils::logW(u"No temporary folder for the working folder (error %d)",
                   halIn_->getLastError());
  }
  // For process id 4711 the names tried are KORVANInstaller4711, then KORVANInstaller4711-2, and
  // so on up to KORVANInstaller4711-1000.
  const CowString base = platform::joinPath(temp, kWorkingFolderPrefix) +
                         zelutils::formatString(u"%u", GetCurrentProcessId());
  // Never take over a folder that exists already: another controller of this
  // process made it, or an ended process with the same id left it behind.
  for (int attempt = 1; attempt <= kWorkingFolderAttempts; ++attempt) {
    const CowString candidate =
        attempt == 1 ? base : base + zelutils::formatString(u"-%d", attempt);
    // Creating is also the test for a free name: success means that this controller made the
    // folder. A separate check beforehand would leave a gap in which another process could take
    // the name.
    if (halIn_->createDirectory(candidate)) {
      workingFolder_ = candidate;
      workingFolderCreated_ = true;
      return;
    }
    // The error is read before exists() is called, because that call may replace the last error.
    const std::int32_t error = halIn_->getLastError();
    // If the name exists, it is merely taken and the next number is tried. If it does not,
    // creation failed for another reason, so the loop stops instead of going through the remaining
    // names.
    if (!halIn_->exists(candidate, nullptr)) {
      // Later writes into it fail on their own.
      zelutils::logW(u"Cannot create the working folder %s (error %d)", candidate, error);
      workingFolder_ = candidate;
      return;
    }
  }
  zelutils::logW(u"No free name for the working folder beside %s", base);
  workingFolder_ = base;
}

// The call inside is qualified because this member hides the free function of the same name.
void InstallerController::removeWorkingFolder() {
  // The flag stays false when createWorkingFolder ended without making a folder. The recorded path
  // may then name a folder that belongs to another run, which must not be deleted.
  if (!workingFolderCreated_) return;
  // What stays is named in an error line; the next run removes it.
  instlogic::removeWorkingFolder(*halIn_, workingFolder_);
  workingFolderCreated_ = false;
}

// After the swap the new logic is already live while the old one still exists. The caller owns the
// old one and decides when its destructor runs, which may wait for workers.
std::unique_ptr<PageLogic> InstallerController::exchangePageLogic(
    std::unique_ptr<PageLogic> logic) {
  std::swap(pageLogic_, logic);
  return logic;
}

// True means that the page agreed; what the sequence does afterwards is not reported. Stepping the
// sequence can replace pageLogic_, so a pointer to the old logic must not be used after that call.
bool InstallerController::next() {
  if (!pageLogic_) {
    DBGCHK("Next without a page logic");
    return false;
  }
  if (!pageLogic_->onNext()) return false;
  pageSequence_->next();
  return true;
}

bool InstallerController::back() {
  if (!pageLogic_) {
    DBGCHK("Back without a page logic");
    return false;
  }
  if (!pageLogic_->onBack()) return false;
  pageSequence_->back();
  return true;
}

// The lookup goes by object address, not by name: another feature object with the same name is not
// found.
std::shared_ptr<core::LanguageTemplate> InstallerController::findExtraFeature(
    const std::shared_ptr<core::Feature>& feature) const {
  const auto& byFeature = extraFeatures_.get<ByFirst>();
  const auto found = byFeature.find(feature.get());
  return found == byFeature.end() ? nullptr : found->languageTemplate;
}

std::shared_ptr<core::Feature> InstallerController::getFeatureRoot() const {
  return installData_ ? installData_->featureRoot() : nullptr;
}

bool InstallerController::isDesktopTarget() const {
  return core::isWindowsPlatform(targetPlatform_);
}

// The result is a copy finished before the lock is released, so a worker can change the member at
// once without touching the caller's text. Returning a reference would defeat the lock.
CowString InstallerController::getBackupPath() const {
  std::lock_guard lock(textMutex_);
  return backupPath_;
}

void InstallerController::setBackupPath(const CowString& path) {
  std::lock_guard lock(textMutex_);
  backupPath_ = path;
}

CowString InstallerController::getFailureReason() const {
  std::lock_guard lock(textMutex_);
  return failureReason_;
}

void InstallerController::setFailureReason(const CowString& reason) {
  std::lock_guard lock(textMutex_);
  // Test and store happen under one lock, so of two threads that fail together exactly one reason
  // stays. An empty reason does not use up the place: after "" and then "disk full", the second is
  // kept.
  if (failureReason_.isEmpty()) failureReason_ = reason;
}

// A plain test followed by a store could overwrite an incomplete result set in between. Here, if
// another thread changes the value from 0 to 1 after the load, the exchange fails and puts 1 into
// expected, and the loop ends without writing. A spurious failure of the weak exchange just causes
// another round.
void InstallerController::setRestoreDone() {
  std::int32_t expected = restoreResult_.load();
  while (expected != RestoreIncomplete &&
         !restoreResult_.compare_exchange_weak(expected, RestoreDone)) {
  }
}

// Both texts change under one lock, and getLaunchProgramOverride reads both under one lock, so a
// reader never pairs a new program with the old arguments.
void InstallerController::overrideLaunchProgram(const CowString& program,
                                                const CowString& arguments) {
  std::lock_guard lock(textMutex_);
  launchProgram_ = program;
  launchArguments_ = arguments;
}

void InstallerController::getLaunchProgramOverride(CowString& program, CowString& arguments) const {
  std::lock_guard lock(textMutex_);
  program = launchProgram_;
  arguments = launchArguments_;
}

CowString InstallerController::getLanguageName() const {
  std::lock_guard lock(textMutex_);
  return languageName_;
}

std::int32_t InstallerController::getBkGndTheme() const {
  return installData_->settings().bkGndTheme();
}

CowString InstallerController::getNewInstallerUrl() const {
  std::lock_guard lock(textMutex_);
  return newInstallerUrl_;
}

void InstallerController::setNewInstallerUrl(const CowString& url) {
  std::lock_guard lock(textMutex_);
  newInstallerUrl_ = url;
}

CowString InstallerController::getNewInstallerPath() const {
  std::lock_guard lock(textMutex_);
  return newInstallerPath_;
}

void InstallerController::setNewInstallerPath(const CowString& path) {
  std::lock_guard lock(textMutex_);
  newInstallerPath_ = path;
}

bool InstallerController::isNewerInstallerOffered() const {
  std::shared_ptr<core::BulletinVersion> version;
  unsigned index = 0;
  bool samePlatform = false;
  return findNewInstaller(version, index, samePlatform);
}

bool InstallerController::checkMissingRedistributables() {
  if (!redistributables_) return false;
  redistributables_->collectRequired();
  return redistributables_->hasMissingRedistributables();
}

bool InstallerController::isDailyBuild() const { return installData_->settings().isDailyBuild(); }

CowString InstallerController::getProgramName() const {
  return installData_->settings().programName();
}

CowString InstallerController::getTargetPlatformName() const {
  return core::platformName(targetPlatform_, false);
}

bool InstallerController::isWebInstaller() const {
  return installerInformation_->installerType() == core::InstallerKindWeb;
}

bool InstallerController::isDeviceInstaller() const {
  return installerInformation_->installerPlatform() == core::InstallerPlatformController;
}

bool InstallerController::isUpdateSourceAvailable() const {
  return updateSource_->hasLatestVersion();
}

CowString InstallerController::getInstallerTitle(bool shortForm) const {
  const core::ProjectSettings& settings = installData_->settings();
  CowString name;
  if (shortForm && isPpcScreenClass()) name = settings.programShortName();
  // This covers both the long form and a project without a short name. With ProgramName "Demo
  // Tool" and short name "Demo", the short form on a PPC screen gives "Demo Installer" in the
  // untranslated pattern, and other cases give "Demo Tool Installer".
  if (name.isEmpty()) name = settings.programName();
  const CowString pattern = zelutils::translate(u"{1} Installer");
  return zelutils::formatPlaceholders(pattern.c_str(), name);
}

std::int32_t InstallerController::getTargetPlatformMask() const {
  // The atomic is read once, so the range test and the mask use the same value even if another
  // thread sets the platform meanwhile.
  const std::int32_t target = targetPlatform_;
  if (target >= 0 && target < kNoTargetPlatform) return core::platformMask(target);
  // A platform must be in both masks to remain: binary 0110 and 0011 give 0010.
  return installerInformation_->targetPlatformMask() &
         installData_->settings().availablePlatforms();
}

std::int32_t InstallerController::detectTargetPlatform() const {
  // A PC installer is answered without asking the device, so the result does not depend on a
  // connection.
  if (installerInformation_->installerPlatform() == core::InstallerPlatformPC) {
    return core::PlatformWin32;
  }
  std::int32_t kind = 0;
  if (halIn_->getDeviceType(kind, false) != platform::DeviceConnected) {
    return core::PlatformUnknown;
  }
  return core::platformFromDeviceKind(kind);
}

// The answer depends on the current target platform and decides where getPackagesBaseFolder
// points. A packages path fetched before setTargetPlatform may therefore be wrong after it.
bool InstallerController::usesInstallerSideStorage() const {
  if (options_.forMobile) return true;
  return installerInformation_->installerPlatform() != core::InstallerPlatformController &&
         !core::isWindowsPlatform(targetPlatform_);
}

bool InstallerController::isOnlineUpdateEnabled() const {
  if (!options_.updateAllowed) return false;
  if (installData_->settings().liveUpdateUrl().isEmpty()) return false;
  // The saved switch counts only in a use_config run; in other modes the administrative data is
  // not consulted.
  return !(options_.configurationMode == ConfigurationModeUse && savedSettingsSkipOnlineUpdate());
}

bool InstallerController::savedSettingsSkipOnlineUpdate() const {
  return administrativeData_->getSkipOnlineUpdate();
}

std::uint32_t InstallerController::connectedStateFlags() {
  // The flags count also when the query reports no connection: a proxy is
  // configured whether or not an interface is up.
  DWORD flags = 0;
  InternetGetConnectedState(&flags, 0);
  return flags;
}

bool InstallerController::hasSystemProxy() const {
  // With online updates off, the system is not queried at all. Otherwise only the proxy bit
  // matters: flags 6 contain it (6 & 4 is 4), flags 2 do not.
  return isOnlineUpdateEnabled() && (connectedStateFlags() & kConnectionProxy) != 0;
}

CowString InstallerController::getInstallerDataFolder() const {
  const core::ProjectSettings& settings = installData_->settings();
  return buildInstallerDataFolder(*halOut_, settings.isMergeProject(), settings.programUuidText());
}

CowString InstallerController::getPackagesBaseFolder() const {
  if (!usesInstallerSideStorage()) return getInstallerDataFolder();
  CowString installerFolder;
  if (!halIn_->getInstallerPath(installerFolder) || installerFolder.isEmpty()) return {};
  // The suffix keeps these packages apart from the target's own data folder when both sides report
  // the same installer folder. The merge-project subfolder is not used on this branch.
  return platform::joinPath(installerFolder,
                            installData_->settings().programUuidText() + u"-forMobile");
}

CowString InstallerController::getPackagesFolder() const {
  return platform::joinPath(getPackagesBaseFolder(), u"Packages");
}

CowString InstallerController::getRollbackFolder() const {
  return platform::joinPath(getInstallerDataFolder(), u"Rollback");
}

// This is the same folder as getRollbackFolder unless packages are kept on the installer side.
CowString InstallerController::getPackagesRollbackFolder() const {
  return platform::joinPath(getPackagesBaseFolder(), u"Rollback");
}

CowString InstallerController::getPreviousSettingsPath() const {
  return platform::joinPath(getPackagesBaseFolder(), u"PreviousSettings.xml");
}

bool InstallerController::expandVariablesAt(const CowString& text, const PathResolver& resolver,
                                            platform::PlatformAccess& platform,
                                            CowString& out) const {
  platform::PlatformExpansionEnvironment environment(platform);
  return core::expandVariablesForDevice(text, *installData_, forAllUsers_, environment,
                                        resolver.baseFolder(), out);
}

bool InstallerController::expandVariables(const CowString& text, platform::PlatformAccess& platform,
                                          CowString& out) const {
  if (pathResolver_) return expandVariablesAt(text, *pathResolver_, platform, out);
  platform::PlatformExpansionEnvironment environment(platform);
  return core::expandVariablesForDevice(text, *installData_, forAllUsers_, environment, {}, out);
}

// Two passes: the first resolves the text for the side's platform into forPlatform, the second
// expands that result for the device. Without a connected device the first pass still runs, with
// PlatformUnknown.
void InstallerController::expandVariablesOnSide(CowString& out, bool installerSide,
                                                const CowString& text) const {
  platform::PlatformAccess& side = installerSide ? *halIn_ : *halOut_;
  std::int32_t kind = 0;
  std::int32_t platformId = core::PlatformUnknown;
  if (side.getDeviceType(kind, false) == platform::DeviceConnected) {
    platformId = core::platformFromDeviceKind(kind);
  }
  platform::PlatformExpansionEnvironment environment(side);
  core::ExpansionGuard guard;
  CowString forPlatform;
  // "<TARGETDIR>" is the installation's target folder here too, not an empty
  // text.
  const CowString targetFolder = pathResolver_ ? pathResolver_->baseFolder() : CowString();
  // The second pass runs only if the first succeeded. Clearing out on either failure keeps a
  // partly expanded text from reaching the caller.
  if (!core::expandVariablesForPlatform(text, *installData_, &environment, platformId, guard,
                                        &forPlatform, targetFolder) ||
      !expandVariables(forPlatform, side, out)) {
    out.clear();
  }
}

bool InstallerController::runHook(const CowString& hookName) {
  return customActionRunner_->runForEvent(hookName);
}

}  // namespace instlogic
