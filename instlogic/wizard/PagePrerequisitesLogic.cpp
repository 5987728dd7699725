/*
 * Runs the checks that come before the installation and tells an observer how they go. One strand
 * is a worker thread that verifies the payload entry by entry and can be paused, resumed or
 * stopped through state shared under lock_. The other starts with runDeviceCheck, which goes on to
 * the online stage only when the device passes. Its paths end in finishChecks, which lists the
 * languages, tells the observer and wakes waiting threads. isReadyToLeave joins the strands: it
 * needs a passed integrity state and finished checks.
 */
#include "instlogic/wizard/PagePrerequisitesLogic.h"

#include <algorithm>

#include "core/bulletin/Bulletin.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallerConfiguration.h"
#include "core/model/Scriptable.h"
#include "core/values/OSVersion.h"
#include "core/values/Platforms.h"
#include "core/values/VersionNumber.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/languages/TranslationManager.h"
#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/script/ScriptResult.h"
#include "instlogic/web/DownloadBatch.h"
#include "instlogic/web/DownloadFileSink.h"
#include "instlogic/web/HttpClient.h"
#include "instlogic/wizard/HookNames.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/DeviceKind.h"
#include "shim/inet/Inet.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Time.h"
#include "zelutils/ThreadUtils.h"
#include "zelutils/zeltext/CultureTable.h"

namespace instlogic {

namespace {

// Set once an integrity check completed: a later page of the same process
// starts as passed.
std::atomic<bool> integrityPassed{false};
// A PC kind when the run uses the desktop platform layer: it passes the
// device check at once and sets no target platform.
constexpr std::int32_t kDeviceKindHalWin = 25;

// The proxy question is asked at most once per process.
std::atomic<bool> proxyQuestionAsked{false};

// The pause before each network step of the online stage.
constexpr DWORD kOnlinePauseMs = 400;

// The share of total that sum is, in percent: 100 for an empty total, never
// above 100 (catalogue entries may overlap), without overflow.
std::uint64_t percentOf(std::uint64_t sum, std::uint64_t total) {
  if (total == 0) return 100;
  // The cap comes before the product, and the product is taken in 128 bits because sum * 100 can
  // exceed 64. For a total of 200, a sum of 50 gives 25, and a sum of 300 is cut to 200 and gives
  // 100.
  sum = std::min(sum, total);
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(sum) * 100 / total);
}

}  // namespace

PagePrerequisitesLogic::PagePrerequisitesLogic(InstallerController& controller,
                                               DownloadManager* downloads)
    : PageLogic(controller), downloads_(downloads) {
  if (integrityPassed) state_ = StatePassedEarlier;
  controller.getPageSequence().setMode(1);
  controller.runHook(hooks::kPrereqEnter);
}

PagePrerequisitesLogic::~PagePrerequisitesLogic() {
  // The worker uses this object, so it has to be joined before the members go away.
  stopChecks();
  cancelUpdateDownloads();
}

void PagePrerequisitesLogic::resetProcessStateForTesting() {
  integrityPassed = false;
  proxyQuestionAsked = false;
}

void PagePrerequisitesLogic::report(void (PrerequisitesObserver::*call)()) {
  // The pointer is read once, so the observer that was tested is also the one that is called.
  if (PrerequisitesObserver* observer = observer_) (observer->*call)();
}

void PagePrerequisitesLogic::setState(std::int32_t state) {
  // Taken because the worker tests the state under this lock before it waits.
  std::lock_guard lock(lock_);
  state_ = state;
}

void PagePrerequisitesLogic::onLeave(std::int32_t) { controller().runHook(hooks::kPrereqExit); }

void PagePrerequisitesLogic::restartChecks() {
  // Cleared before the observer hears of the restart, so isReadyToLeave is already false by then.
  // Only the integrity worker is started here; the device check is a separate call.
  finished_ = false;
  updateCheckStopped_ = false;
  report(&PrerequisitesObserver::onChecksRestarted);
  startIntegrityWorker();
}

// Not a plain query: in the modes listed below, which need no integrity check, it also moves the
// state to passed. integrityPassed stays untouched, so a later page decides anew from its own
// options.
bool PagePrerequisitesLogic::isIntegrityDone() {
  const std::int32_t state = state_;
  if (state == StatePassed || state == StatePassedEarlier) return true;
  const InstallerOptions& options = controller().getOptions();
  if (options.configurationMode == ConfigurationModeMake || options.updateMode != UpdateModeNone ||
      options.checkForUpdates || options.uninstallMode || options.rebootAsAdmin) {
    setState(StatePassed);
    return true;
  }
  return false;
}

void PagePrerequisitesLogic::startIntegrityWorker() {
  if (isIntegrityDone()) {
    // With nothing left to verify, the observer is called on the caller's thread, not on a worker.
    if (PrerequisitesObserver* observer = observer_) observer->onIntegrityDone(true);
    return;
  }
  // An earlier worker must be joined before worker_ is assigned again, even if it has already run
  // to its end. The stop flag is cleared only after that, because stopChecks sets it and the new
  // worker would otherwise quit before its first entry.
  stopChecks();
  stopRequested_ = false;
  worker_ = zelutils::startGuardedThread([this] { checkDataIntegrity(); });
}

void PagePrerequisitesLogic::checkDataIntegrity() {
  setState(StateRunning);
  PayloadArchive& payload = controller().getPayloadArchive();
  const std::size_t count = payload.entryCount();
  const std::uint64_t total = payload.getDataSize();
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(lock_);
      // Pause and stop take effect between entries; an entry being verified is finished first. The
      // predicate also lets a stop end a paused worker, which would otherwise block the join in
      // stopChecks.
      wake_.wait(lock, [this] { return stopRequested_ || state_ != StatePaused; });
      // A stopped run reports no result and leaves the state as it was. The next run begins again
      // with the first entry.
      if (stopRequested_) return;
    }
    const CatalogueEntry& entry = payload.getEntry(i);
    int error = 0;
    if (!payload.verifyEntry(entry.name, error)) {
      // The first bad entry ends the run; the entries after it are not tested.
      setState(StateFailed);
      if (PrerequisitesObserver* observer = observer_) observer->onIntegrityDone(false);
      return;
    }
    // A single entry counts for no more than the total, so one oversized catalogue figure cannot
    // distort the sum beyond that.
    sum += std::min(entry.storedSize, total);
    if (PrerequisitesObserver* observer = observer_) {
      observer->onIntegrityProgress(percentOf(sum, total));
    }
  }
  // Set only here, after the last entry passed, so stopped, failed and skipped checks are not
  // remembered for later pages.
  integrityPassed = true;
  setState(StatePassed);
  if (PrerequisitesObserver* observer = observer_) observer->onIntegrityDone(true);
}

void PagePrerequisitesLogic::pauseChecks() {
  {
    std::lock_guard lock(lock_);
    // Only a running check can be paused, so a pause that arrives late does not overwrite a passed
    // or failed state.
    if (state_ != StateRunning) return;
    state_ = StatePaused;
  }
  wake_.notify_all();
}

void PagePrerequisitesLogic::resumeChecks() {
  {
    std::lock_guard lock(lock_);
    if (state_ != StatePaused) return;
    state_ = StateRunning;
  }
  // Needed for the paused worker, which sleeps in checkDataIntegrity until it is woken and finds
  // the state changed.
  wake_.notify_all();
}

void PagePrerequisitesLogic::stopChecks() {
  // Must not be called on the worker itself, for example from an observer's integrity call,
  // because the join would then wait for its own thread.
  if (!worker_.joinable()) return;
  {
    // Set under the lock: the worker tests the flag under it before it
    // waits, so the wake-up below cannot fall between the test and the wait.
    std::lock_guard lock(lock_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void PagePrerequisitesLogic::runDeviceCheck() {
  report(&PrerequisitesObserver::onDeviceCheckStarted);
  zelutils::CowString text;
  std::int32_t kind = 0;
  std::int32_t platform = core::PlatformUnknown;
  const std::int32_t code = checkDevice(text, kind, platform);
  // Code 1 is the only pass. On a pass the online stage takes over and finishes the checks itself;
  // for other codes the end is reached right here.
  devicePassed_ = code == 1;
  // For kDeviceKindHalWin checkDevice returns before it works out a platform, so the value is
  // still unknown and must not reach the controller.
  if (devicePassed_ && kind != kDeviceKindHalWin) controller().setTargetPlatform(platform);
  if (PrerequisitesObserver* observer = observer_) observer->onDeviceCheckDone(code, text, kind);
  if (devicePassed_) {
    startOnlineStage();
    return;
  }
  updateCheckStopped_ = true;
  InstallerController& owner = controller();
  // After a failed device check the translations are read through the input side; startOnlineStage
  // uses the output side instead.
  translations_ = std::make_unique<TranslationManager>(owner, owner.getHalIn(),
                                                       owner.getOptions().updateAllowed);
  translations_->loadTranslationMap();
  finishChecks(true);
}

// Answers 1 for a pass and another code for the first obstacle found. The tests go from cheap to
// specific: connection, access, platform, system version, then the requirement scripts. text is
// filled only for a system that is too old or by a failing script, so code 10 comes with a text in
// the first case and without one for a PC that matches no target.
std::int32_t PagePrerequisitesLogic::checkDevice(zelutils::CowString& text, std::int32_t& kind,
                                                 std::int32_t& platform) {
  text = zelutils::CowString();
  kind = 0;
  platform = core::PlatformUnknown;
  InstallerController& owner = controller();
  const std::shared_ptr<platform::PlatformAccess> halOut = owner.getHalOut();
  if (!halOut || !halOut->reconnect()) return owner.isDeviceInstaller() ? 7 : 6;
  if (halOut->getDeviceType(kind, true) == platform::DeviceAccessDenied) return 3;
  if (core::isPcDeviceKind(kind) && owner.getOptions().useHalWin) kind = kDeviceKindHalWin;
  if (kind == kDeviceKindHalWin) return 1;

  core::InstallData& data = owner.getInstallData();
  const bool allow32On64 = data.settings().allow32bitsOn64Os();
  const std::int32_t mask = owner.getInstallerInformation().targetPlatformMask();
  const std::int32_t win32Bit = core::platformMask(core::PlatformWin32);
  const std::int32_t win64Bit = core::platformMask(core::PlatformWin64);
  platform = core::platformFromDeviceKind(kind);
  bool passes = core::isPlatformInMask(mask, platform);
  // A 64-bit system may take a package whose mask has only the 32-bit platform, if the settings
  // allow it.
  if (!passes && platform == core::PlatformWin64 && (mask & win32Bit) != 0 && allow32On64) {
    passes = true;
  }
  if (!passes) {
    // Picks the code by what the mask does offer. A mask of only Win32 on a 64-bit PC gives 8 when
    // the setting forbids it, and a mask of only Win64 on a 32-bit PC gives 9.
    if (platform == core::PlatformWin64 && (mask & win32Bit) != 0) return 8;
    if (platform == core::PlatformWin32 && (mask & win64Bit) != 0) return 9;
    if (core::isPcDeviceKind(kind)) return 10;
    return 5;
  }

  std::shared_ptr<core::PlatformSettings> entry;
  auto findEntry = [&data](core::PlatformId id) {
    const int index = data.findPlatform(id);
    return index < 0 ? nullptr : data.platform(index);
  };
  if (core::isWindowsPlatform(platform)) {
    const bool is64 = halOut->is64bitOS();
    entry = findEntry(is64 ? core::PlatformWin64 : core::PlatformWin32);
    // Follows the same allowance as the mask test above, so a 32-bit package is held to its own
    // 32-bit entry.
    if (!entry && is64 && allow32On64) entry = findEntry(core::PlatformWin32);
    // Without an entry or a set minimum the version test is skipped.
    const std::int32_t minimum = entry ? entry->settings().minOsVersion() : 0;
    if (minimum != 0) {
      std::uint32_t major = 0, minor = 0, build = 0;
      bool isServer = false;
      halOut->getOSVersion(major, minor, build, isServer);
      const core::VersionNumber running = core::VersionNumber::fromParts(
          static_cast<std::int32_t>(major), static_cast<std::int32_t>(minor),
          static_cast<std::int32_t>(build), 0);
      // Compares major, minor and build, with the fourth part fixed at 0. A running 6.1 against a
      // minimum of 6.2 compares below zero and is refused; an equal version passes.
      if (core::VersionNumber::compare(running, core::osVersionNumber(minimum)) < 0) {
        text = core::osVersionName(minimum);
        return 10;
      }
    }
  } else {
    entry = findEntry(static_cast<core::PlatformId>(platform));
  }

  if (entry) {
    std::vector<zelutils::CowString> names;
    std::vector<zelutils::CowString> parameters;
    entry->requirementNames(names);
    entry->requirementParameters(parameters);
    // Names and parameters belong together by index, and the shorter list ends the loop. The first
    // requirement that fails decides, and its text is what the caller gets.
    for (std::size_t i = 0; i < names.size() && i < parameters.size(); ++i) {
      if (!runRequirementScript(names[i], parameters[i], text)) return 2;
    }
  }
  return 1;
}

bool PagePrerequisitesLogic::runRequirementScript(const zelutils::CowString& name,
                                                  const zelutils::CowString& parameter,
                                                  zelutils::CowString& text) {
  text = zelutils::CowString();
  const RequirementTable& table = controller().getRequirementTable();
  const auto found = table.find(name);
  // An unknown requirement counts as not met, as does a script that cannot be loaded or called. In
  // these cases the text stays empty.
  if (found == table.end() || !found->second) return false;
  InstallerScriptHost host(controller());
  if (!host.loadScript(found->second->script())) return false;
  zelutils::CowString results[2];
  if (!host.callFunction(u"check", 1, &parameter, 2, results)) return false;
  // The script's check function returns two values: 1 as the first means met, and the second is
  // the explanation, used only when it is not met.
  if (readDecimalResult(results[0]) == 1) return true;
  text = results[1];
  return false;
}

zelutils::CowString PagePrerequisitesLogic::connectivityCheckUrl(
    const zelutils::CowString& liveUpdateUrl) {
  // Only a five-letter scheme ("http:") right before the "//" keeps its own
  // server; the address must have a path after the host.
  const std::u16string_view url = liveUpdateUrl.view();
  if (url.find(u"//") == 5 && url.size() > 7) {
    // The host starts at index 7, after the five characters of the scheme and the two slashes.
    // With a host of 9 characters the next slash is at 16, so the first 16 characters are kept:
    // scheme and host, without the slash.
    const std::size_t path = url.find(u'/', 7);
    if (path != std::u16string_view::npos) {
      return liveUpdateUrl.left(static_cast<int>(path));
    }
  }
  return zelutils::CowString(kDefaultConnectivityUrl);
}

void PagePrerequisitesLogic::startOnlineStage() {
  InstallerController& owner = controller();
  std::int32_t kind = 0;
  owner.getHalIn()->getDeviceType(kind, false);
  owner.getHalOut()->getDeviceType(kind, false);
  // Reached only after a passed device check, which has already made sure that an output side
  // exists and answers.
  owner.readInstalledState();
  translations_ = std::make_unique<TranslationManager>(owner, owner.getHalOut(),
                                                       owner.getOptions().updateAllowed);
  translations_->loadTranslationMap();
  if (isOnlineUpdateEnabled()) {
    Sleep(kOnlinePauseMs);
    checkInternetConnection();
  } else {
    finishChecks(true);
  }
}

bool PagePrerequisitesLogic::checkInternetConnection() {
  report(&PrerequisitesObserver::onInternetCheckStarted);
  online_ = false;
  InstallerController& owner = controller();
  bool online = false;
  std::int32_t kind = 0;
  const bool kindRead = owner.getHalOut()->getDeviceType(kind, false) == platform::DeviceConnected;
  // That device has no dial-up connection to attempt.
  const bool attempted = !(kindRead && kind == platform::DeviceKindTsMorwen);
  // When the attempt is made and fails, the page counts as offline without testing the address.
  // Without an attempt the address is tested directly.
  if (!attempted || InternetAttemptConnect(0) == ERROR_SUCCESS) {
    const zelutils::CowString address =
        connectivityCheckUrl(owner.getInstallData().settings().liveUpdateUrl());
    logInfo(u"Checking internet connection with " + address);
    if (InternetCheckConnectionW(address.c_str(), FLAG_ICC_FORCE_CONNECTION, 0)) {
      online = true;
    } else {
      // Read at once, before another system call can replace the value.
      const DWORD error = GetLastError();
      if (error != ERROR_NOT_CONNECTED) {
        DWORD flags = 0;
        const BOOL connected = InternetGetConnectedState(&flags, 0);
        logError(zelutils::formatString(
            u"InternetCheckConnection - %d InternetGetConnectedState %d,%d",
            static_cast<std::int32_t>(error), static_cast<std::int32_t>(connected),
            static_cast<std::int32_t>(flags)));
        const bool throughProxy = (flags & INTERNET_CONNECTION_PROXY) != 0;
        // A failed direct test still counts as online when the system reports a connection through
        // a proxy, since the test may simply not pass through it.
        online = connected != FALSE && throughProxy;
        // The order of the conditions matters: exchange marks the question as asked, so it may run
        // only when a proxy is in use. The answer sets the proxy use but does not change the
        // online result.
        if (throughProxy && !proxyQuestionAsked.exchange(true) &&
            owner.getMessageSink()->askUseProxy()) {
          setUseSystemProxy(true);
        }
      }
    }
  }
  // Stored before the observer is called, so both show the same result.
  online_ = online;
  if (PrerequisitesObserver* observer = observer_) observer->onInternetCheckDone(online);

  if (online && owner.getLastBulletin().empty()) {
    Sleep(kOnlinePauseMs);
    // finishChecks is not called on this path here, since the checks are not over until the
    // download has been dealt with.
    startBulletinDownload();
  } else if (online) {
    // The bulletin came earlier in this process.
    if (PrerequisitesObserver* observer = observer_) observer->onUpdateCheckDone(0);
    // When no language update starts, nothing else would end the checks, so they are finished
    // here.
    if (!startLanguageUpdates()) finishChecks(true);
  } else {
    updateCheckStopped_ = true;
    finishChecks(true);
  }
  return online;
}

void PagePrerequisitesLogic::finishChecks(bool skipUpdate) {
  finished_ = true;
  // After a failed device check the controller's setting is left alone.
  if (devicePassed_) controller().setSkipOnlineUpdate(skipUpdate);
  // Listed before the observer is told, so it can read the languages from within that call.
  listLanguages();
  report(&PrerequisitesObserver::onChecksFinished);
  std::lock_guard lock(checksEndedLock_);
  // Counted last, so a thread woken by it finds the flag and the languages already set.
  ++checksEnded_;
  checksEndedChanged_.notify_all();
}

std::uint64_t PagePrerequisitesLogic::checksEndedCount() {
  std::lock_guard lock(checksEndedLock_);
  return checksEnded_;
}

// Take the count before starting the checks and pass it here. If it was 2 and the checks end
// before this call, the counter is already 3 and the wait returns at once, so a quick end is not
// missed.
void PagePrerequisitesLogic::waitForChecksEndedAfter(std::uint64_t count) {
  std::unique_lock lock(checksEndedLock_);
  checksEndedChanged_.wait(lock, [&] { return checksEnded_ > count; });
}

bool PagePrerequisitesLogic::isInteractive() const {
  return controller().getOptions().configurationMode != ConfigurationModeUse;
}

bool PagePrerequisitesLogic::isReadyToLeave() const {
  const std::int32_t state = state_;
  // The two halves end independently and in either order, so both are needed.
  return (state == StatePassed || state == StatePassedEarlier) && finished_;
}

bool PagePrerequisitesLogic::isNewVersionUpdateMode() const {
  return controller().getOptions().updateMode == UpdateModeNewVersion;
}

bool PagePrerequisitesLogic::isOnlineUpdateEnabled() const {
  return controller().isOnlineUpdateEnabled();
}

bool PagePrerequisitesLogic::isUpdateRequired() const {
  if (isNewVersionUpdateMode()) return true;
  const std::shared_ptr<InstalledLog> installed = controller().getInstalledLog();
  // A web installer with no installed features, or with no log at all, has to go online.
  return controller().isWebInstaller() && (!installed || installed->getFeatureCount() == 0);
}

bool PagePrerequisitesLogic::hasLicence() const {
  return isInteractive() && controller().hasLicense();
}

bool PagePrerequisitesLogic::getNewVersionText(zelutils::CowString& text) const {
  text = zelutils::CowString();
  std::shared_ptr<core::BulletinVersion> version;
  unsigned index = 0;
  bool samePlatform = false;
  // Both a failed lookup and a missing version object answer false with an empty text.
  if (!controller().findNewInstaller(version, index, samePlatform) || !version) return false;
  text = version->ver().toString();
  return true;
}

void PagePrerequisitesLogic::listLanguages() {
  std::vector<std::shared_ptr<core::Feature>> languages;
  controller().listLanguageFeatures(languages);
  // The list is built before the lock is taken, so readers are held up only for the move.
  std::lock_guard lock(languagesMutex_);
  languages_ = std::move(languages);
}

std::size_t PagePrerequisitesLogic::getLanguageCount() const {
  std::lock_guard lock(languagesMutex_);
  return languages_.size();
}

std::vector<std::shared_ptr<core::Feature>> PagePrerequisitesLogic::getLanguages() const {
  std::lock_guard lock(languagesMutex_);
  // Returns a copy, which stays usable when listLanguages replaces the list.
  return languages_;
}

bool PagePrerequisitesLogic::canDisplayLanguageName(std::uint16_t languageId,
                                                    void* deviceContext) const {
  const zelutils::CultureRow* row = zelutils::cultureRow(zelutils::cultureIndexByLcid(languageId));
  // A language without a table row or without a native name counts as not displayable, so the
  // caller needs no separate test for unknown identifiers.
  if (row == nullptr || row->nativeName == nullptr || row->nativeName[0] == u'\0') return false;
  auto halIn = controller().getHalIn();
  if (!halIn) return false;
  return isTextCovered(*halIn, deviceContext, zelutils::CowString(row->nativeName));
}

}  // namespace instlogic
