/*
 * Finds out which redistributables a run needs, which of them the device lacks, and installs those
 * one after another. The catalogue and its package sources are loaded first, then the required
 * names are collected and the check scripts run; buildInstallOrder relies on both results, and
 * installAll consumes the order it leaves. Each package is downloaded if its source is online,
 * unpacked into its own temporary folder, set up by its script and removed again. The download
 * callbacks and cancel() reach the installing thread through three flags guarded by mutex_ and a
 * condition variable.
 */
#include "instlogic/redist/RedistributableInstaller.h"

#include "instlogic/script/CustomActionRunner.h"

#include <utility>

#include "core/values/Platforms.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/script/CustomActionRunner.h"
#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/script/ScriptResult.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kSetupScriptName = u"setup.lua";

}  // namespace

RedistributableInstaller::RedistributableInstaller(InstallerController& controller,
                                                   std::shared_ptr<platform::PlatformAccess> halIn)
    : controller_(controller), halIn_(std::move(halIn)), webPackages_(controller, *this) {}

RedistributableInstaller::~RedistributableInstaller() = default;

// ---- catalogue and sources

void RedistributableInstaller::loadCatalogue(RedistributableCatalogue& catalogue) {
  RedistInfoReader receiver(catalogue);
  FeaturePackageReader reader(nullptr, receiver, *halIn_);
  reader.setReRooting(false);
  // What was read before a refusal stays; the result itself says nothing
  // more.
  controller_.getPayloadArchive().extract(kCatalogueEntry, reader);

  const core::InstallData& data = controller_.getInstallData();
  for (auto& [name, entry] : catalogue) {
    if (!entry) continue;
    // The catalogue package does not carry digest, size or address; they come from the install
    // data element named prefix plus name. An entry without such an element keeps its initial
    // values.
    const auto element = data.findElement(CowString(kElementPrefix) + name);
    if (!element) continue;
    entry->setDigest(element->digest());
    entry->setCompressedSize(element->compressedSize());
    entry->setUrl(element->url());
  }
}

std::shared_ptr<core::Redistributable> RedistributableInstaller::findEntry(
    const CowString& name) const {
  const auto found = catalogue_.find(name);
  return found == catalogue_.end() ? nullptr : found->second;
}

bool RedistributableInstaller::hasPayloadEntry(const CowString& name) const {
  return controller_.getPayloadArchive().findRedistributableEntry(name) >= 0;
}

// Starts from an empty catalogue, so entries added by registerOnlineSources are lost if this runs
// after it. An entry without a package in the payload stays in the catalogue but gets no source
// here.
void RedistributableInstaller::registerPayloadSources() {
  catalogue_.clear();
  loadCatalogue(catalogue_);
  PayloadArchive& archive = controller_.getPayloadArchive();
  PackageRegistry& registry = *controller_.getPackageRegistry();
  for (const auto& [name, entry] : catalogue_) {
    if (!entry) continue;
    const int index = archive.findRedistributableEntry(name);
    if (index < 0) continue;
    // The location is the archive's own entry name, because the lookup also accepts an alternative
    // prefix; extractPackage later hands this name back to the archive unchanged.
    registry.addSource(*entry, PackageSourcePayloadEntry,
                       archive.getEntry(static_cast<std::size_t>(index)).name,
                       static_cast<std::uint64_t>(entry->compressedSize()));
  }
}

void RedistributableInstaller::registerOnlineSources() {
  if (!controller_.getInstallData().findElement(kCatalogueEntry)) return;
  // Read into a separate map so that the old digests are still there to compare with. An entry
  // known only to the old catalogue survives, since the loop below just adds and replaces.
  RedistributableCatalogue fresh;
  loadCatalogue(fresh);
  PackageRegistry& registry = *controller_.getPackageRegistry();
  for (const auto& [name, entry] : fresh) {
    if (!entry) continue;
    const auto current = findEntry(name);
    // A redistributable not known before counts as having an empty digest, so one that arrives
    // with a digest has the sources under its key removed before the server source is added.
    const CowString currentDigest = current ? current->digest() : CowString();
    // The sources removed are those of the key carrying the new digest;
    // sources of an older key stay, as for features.
    if (zelutils::compareNoCase(entry->digest(), currentDigest) != 0)
      registry.removeSources(*entry);
    registry.addSource(*entry, PackageSourceServer, entry->url(),
                       static_cast<std::uint64_t>(entry->compressedSize()));
    catalogue_[name] = entry;
  }
}

// ---- required redistributables and checks

std::int32_t RedistributableInstaller::collectRequired() {
  // Emptied before the mode test, so a new-version run ends with no required redistributables
  // rather than those of an earlier call.
  required_.clear();
  if (controller_.getPageSequence().getMode() == WizardModeNewVersion) return 0;

  std::int32_t kind = 0;
  halIn_->getDeviceType(kind, false);
  const std::int32_t platform = core::platformFromDeviceKind(kind);
  // Passed along with each name so that required_ can judge an entry by its platform mask against
  // the device found above.
  const auto applies = [platform](const core::Redistributable& entry) {
    return core::isPlatformInMask(entry.platforms(), platform);
  };

  std::vector<std::shared_ptr<core::Feature>> toInstall;
  std::vector<std::shared_ptr<core::Feature>> toRemove;
  controller_.computeFeatureChanges(toInstall, toRemove);
  for (const auto& feature : toInstall) {
    if (!feature) continue;
    for (unsigned i = 0; i < feature->requiredRedistCount(); ++i)
      required_.add(catalogue_, feature->requiredRedist(i), applies);
  }
  // Then those of the custom actions that apply to the run, in sequence order.
  if (CustomActionRunner* runner = controller_.getCustomActionRunner()) {
    CustomActionList actions;
    runner->collectAllEnabled(actions);
    for (const auto& action : actions) {
      if (!action) continue;
      for (unsigned i = 0; i < action->requiredRedistCount(); ++i)
        required_.add(catalogue_, action->requiredRedist(i), applies);
    }
  }
  return static_cast<std::int32_t>(required_.names().size());
}

// Checks the whole catalogue, not just the required names. A script that cannot be loaded or
// called leaves no result, which isInstalled reads as not installed and firstCheckError passes
// over.
void RedistributableInstaller::runChecks() {
  checkResults_.clear();
  for (const auto& [name, entry] : catalogue_) {
    if (!entry) continue;
    RedistributableCheck result;
    if (runCheck(*entry, result.code, result.message)) checkResults_[name] = result;
  }
}

// Calls the script's check function without arguments and takes two results, the code and a
// message. False means that the check itself could not run, not that the redistributable is
// absent.
bool RedistributableInstaller::runCheck(const core::Redistributable& entry, std::int32_t& code,
                                        CowString& message) {
  InstallerScriptHost host(controller_);
  if (!host.loadScript(entry.script())) return false;
  logInfo(CowString(u"Checking redistributable ") + entry.name());
  CowString results[2];
  if (!host.callFunction(u"check", 0, nullptr, 2, results)) return false;
  // A code without digits is "not installed", not a failed check.
  code = readDecimalResult(results[0]).value_or(0);
  message = results[1];
  logInfo(CowString(u"result: ") + results[0]);
  return true;
}

// Code 1 alone means installed; 0, 2, a negative code and a missing result all count as not
// installed.
bool RedistributableInstaller::isInstalled(const CowString& name) const {
  const auto found = checkResults_.find(name);
  return found != checkResults_.end() && found->second.code == 1;
}

bool RedistributableInstaller::hasMissingRedistributables() const {
  for (const CowString& name : required_.names()) {
    if (!isInstalled(name)) return true;
  }
  return false;
}

// Returns true when there is no error to show. Negative codes are errors and the lowest wins: with
// codes 1, -2 and -5 the message is that of -5. On equal codes the first required name is kept.
bool RedistributableInstaller::firstCheckError(CowString& message) const {
  const RedistributableCheck* lowest = nullptr;
  for (const CowString& name : required_.names()) {
    const auto found = checkResults_.find(name);
    if (found == checkResults_.end()) {
      DBGCHK("required redistributable without check result");
      continue;
    }
    if (lowest == nullptr || found->second.code < lowest->code) lowest = &found->second;
  }
  if (lowest == nullptr || lowest->code >= 0) return true;
  message = lowest->message;
  return false;
}

bool RedistributableInstaller::needsDownload() const {
  for (const CowString& name : required_.names()) {
    // Asks the payload itself, not the registry, so the answer does not depend on which sources
    // have been registered.
    if (!isInstalled(name) && !hasPayloadEntry(name)) return true;
  }
  return false;
}

std::vector<CowString> RedistributableInstaller::missingSources() const {
  const PackageRegistry& registry = *controller_.getPackageRegistry();
  std::vector<CowString> missing;
  for (const CowString& name : required_.names()) {
    if (isInstalled(name)) continue;
    const auto entry = findEntry(name);
    // A name that is missing from the catalogue is reported too, since nothing could be installed
    // for it.
    if (!entry || !registry.hasSource(*entry)) missing.push_back(name);
  }
  return missing;
}

// Reads the installer's list anew on each call, so the index is tested against the current size;
// at the end the name is left untouched.
bool RedistributableInstaller::NameIterator::next(CowString& name) {
  const auto& names = installer_->requiredNames();
  if (index_ >= names.size()) return false;
  name = names[index_++];
  return true;
}

// ---- installation

std::int32_t RedistributableInstaller::buildInstallOrder() {
  // Only names without an installed result go into the ordering, so collectRequired and runChecks
  // must have run before.
  std::vector<CowString> pending;
  for (const CowString& name : required_.names()) {
    if (!isInstalled(name)) pending.push_back(name);
  }
  installOrder_ = orderForInstallation(catalogue_, pending);
  return static_cast<std::int32_t>(installOrder_.size());
}

// Stops at the first failure or cancel. A restart request is only remembered: answers of 0, 1 and
// 0 install all three packages and then return RedistributablesNeedRestart.
std::int32_t RedistributableInstaller::installAll(InstallationObserver* observer) {
  if (installOrder_.empty()) return RedistributablesInstalled;
  if (observer) observer->redistributablesCount(static_cast<std::int32_t>(installOrder_.size()));
  bool restart = false;
  for (;;) {
    CowString name;
    std::int32_t status = RedistributablesInstalled;
    nextToInstall(name, observer, status);
    if (status != RedistributablesInstalled) return status;
    // An empty name with a good status is how nextToInstall says that the order is used up.
    if (name.isEmpty()) {
      if (observer) observer->redistributablesFinished();
      return restart ? RedistributablesNeedRestart : RedistributablesInstalled;
    }
    const auto entry = findEntry(name);
    if (observer) observer->redistributableStarted(entry->shortDisplayName());
    const std::int32_t result = installOne(name);
    // Tested before the result, so a cancel during the set-up is reported as cancelled and not as
    // a failed package.
    if (isCancelRequested()) return RedistributablesCancelled;
    if (result == RedistributablesFailed) {
      if (observer) observer->redistributableError(entry->prompt());
      return RedistributablesFailed;
    }
    if (observer) observer->redistributableDone();
    if (result == RedistributablesNeedRestart) restart = true;
  }
}

// Takes names off the order until one needs installing, and waits here for its download if it has
// one. A name may be returned together with a failed status, so the caller must look at the status
// first.
void RedistributableInstaller::nextToInstall(CowString& name, InstallationObserver* observer,
                                             std::int32_t& status) {
  name.clear();
  status = RedistributablesInstalled;
  while (!installOrder_.empty()) {
    if (isCancelRequested()) break;
    const CowString candidate = installOrder_.front();
    // Removed before the check, so a candidate that is skipped or fails is not tried again from
    // this order.
    installOrder_.erase(installOrder_.begin());
    const auto entry = findEntry(candidate);
    if (!entry) continue;
    // Another redistributable's set-up may have installed this one meanwhile.
    RedistributableCheck check;
    // If the check cannot run, the earlier result stays and the candidate is installed anyway.
    if (runCheck(*entry, check.code, check.message)) {
      checkResults_[candidate] = check;
      if (check.code == 1) continue;
    }

    if (startDownload(candidate)) {
      {
        // The flags must be cleared before the download starts. Clearing them afterwards could
        // wipe out a completion that had already arrived, and the wait below would then miss it.
        std::lock_guard<std::mutex> lock(mutex_);
        downloadDone_ = false;
        downloadFailed_ = false;
      }
      startWebPackages(observer);
      if (observer) observer->waitingForDownloads(true);
      bool failed = false;
      bool cancelled = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested under the lock before sleeping, so a download that finished or a
        // cancel that came before this point ends the wait at once.
        downloadCondition_.wait(lock, [this] { return downloadDone_ || cancelRequested_; });
        cancelled = cancelRequested_;
        failed = downloadFailed_;
      }
      if (cancelled) {
        // A cancel that came before this download was queued could not
        // reach it.
        webPackages_.cancel();
        status = RedistributablesCancelled;
        return;
      }
      if (observer) observer->waitingForDownloads(false);
      name = candidate;
      // The name is handed out even after a failed download; the status then keeps installAll from
      // unpacking it.
      status = failed ? RedistributablesFailed : RedistributablesInstalled;
      return;
    }

    name = candidate;
    std::lock_guard<std::mutex> lock(mutex_);
    status = downloadFailed_ ? RedistributablesFailed : RedistributablesInstalled;
    return;
  }
  if (isCancelRequested()) status = RedistributablesCancelled;
}

// Uses the first source in the registry's list and ignores the others. Outputs are set only on
// success.
bool RedistributableInstaller::getPackageSource(const CowString& name, bool& online,
                                                CowString& location, std::uint64_t& size) const {
  const auto entry = findEntry(name);
  if (!entry) return false;
  std::vector<PackageSource> sources;
  if (!controller_.getPackageRegistry()->getSources(*entry, sources)) return false;
  online = sources.front().priority == PackageSourceServer;
  location = sources.front().location;
  size = sources.front().size;
  return true;
}

// Gives an empty text when there is no temporary path, so that callers can refuse it instead of
// working in a relative folder.
CowString RedistributableInstaller::packageFolder(const CowString& name) const {
  CowString temp;
  if (!halIn_->getTempPath(temp) || temp.isEmpty()) return {};
  return platform::joinPath(temp, name);
}

// False covers both a package that needs no download and one that could not be queued.
// nextToInstall treats them alike and passes the name on, leaving it to extractPackage to succeed
// or fail.
bool RedistributableInstaller::startDownload(const CowString& name) {
  bool online = false;
  CowString location;
  std::uint64_t size = 0;
  if (!getPackageSource(name, online, location, size) || !online) return false;
  const CowString folder = packageFolder(name);
  if (folder.isEmpty() || !platform::createDirectories(*halIn_, folder)) {
    logError(CowString(u"Redistributable ") + name + u" cannot be downloaded: no package folder");
    return false;
  }
  webPackages_.reset();
  // The file is saved inside the package folder under the redistributable's name, A in folder A
  // for instance. extractPackage opens this same path, so the two must change together.
  return webPackages_.add(findEntry(name), location, size, platform::joinPath(folder, name));
}

void RedistributableInstaller::startWebPackages(InstallationObserver* observer) {
  webPackages_.start(observer);
}

// Unpacks the downloaded file or the payload entry through the same reader into the package
// folder. The folder is handed out only on success, though a failure may leave files behind for
// installOne to remove.
bool RedistributableInstaller::extractPackage(const CowString& name, CowString& folder) {
  bool online = false;
  CowString location;
  std::uint64_t size = 0;
  if (!getPackageSource(name, online, location, size)) {
    logError(CowString(u"Redistributable ") + name + u" has no package source");
    return false;
  }
  const CowString target = packageFolder(name);
  if (target.isEmpty() || !platform::createDirectories(*halIn_, target)) return false;

  PathResolver resolver(controller_, halIn_);
  resolver.setBaseFolder(target);
  TargetFileWriter writer(halIn_);
  FeaturePackageReader reader(&resolver, writer, *halIn_);
  bool extracted = false;
  if (online) {
    extracted = decodeLzmaPackageFile(*halIn_, platform::joinPath(target, name), reader);
  } else {
    extracted = controller_.getPayloadArchive().extract(location, reader);
  }
  // Decoding all the bytes is not enough: finish() must also accept what the reader has received.
  if (!extracted || !reader.finish()) {
    logError(CowString(u"Redistributable ") + name + u" could not be extracted");
    return false;
  }
  folder = target;
  return true;
}

// The result starts as failed and only an answer of 0 or 1 from the setup function changes it. An
// answer of 2, one without a number, a missing script and a failed extraction therefore all count
// as failure.
std::int32_t RedistributableInstaller::installOne(const CowString& name) {
  CowString folder;
  std::int32_t result = RedistributablesFailed;
  if (extractPackage(name, folder)) {
    const CowString script = platform::joinPath(folder, kSetupScriptName);
    bool isFolder = false;
    if (halIn_->exists(script, &isFolder) && !isFolder) {
      InstallerScriptHost host(controller_);
      host.setAdministrative(true);
      CowString answer;
      // The script receives the package folder as its only argument, the place where its unpacked
      // files lie.
      if (host.loadScriptFile(*halIn_, script) &&
          host.callFunction(u"setup", 1, &folder, 1, &answer)) {
        const auto value = readDecimalResult(answer);
        if (value == 0) {
          result = RedistributablesInstalled;
        } else if (value == 1) {
          result = RedistributablesNeedRestart;
        }
      }
    } else {
      logError(CowString(u"Redistributable ") + name + u" has no " + kSetupScriptName);
    }
  }
  // The folder goes on every path, a half-extracted package included.
  removePackageFolder(packageFolder(name));
  return result;
}

void RedistributableInstaller::removePackageFolder(const CowString& folder) {
  removeWorkingFolder(*halIn_, folder);
}

void RedistributableInstaller::cancel() {
  {
    // Setting the flag under the mutex keeps it from slipping in between the waiting thread's test
    // and its sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    cancelRequested_ = true;
  }
  downloadCondition_.notify_all();
  // Only this installer's jobs: the download manager serves the rest of the
  // run.
  webPackages_.cancel();
}

bool RedistributableInstaller::isCancelRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelRequested_;
}

// ---- PackageDownloadListener

void RedistributableInstaller::downloadStarted(const std::shared_ptr<core::Element>&,
                                               const WebPackage&) {
  std::lock_guard<std::mutex> lock(mutex_);
  downloadDone_ = false;
  downloadFailed_ = false;
}

void RedistributableInstaller::downloadProgress(std::uint64_t, std::uint64_t) {}

void RedistributableInstaller::downloadCompleted(const std::shared_ptr<core::Element>&,
                                                 const CowString&) {
  {
    // The lock is released before the notification, so the woken thread can take the mutex without
    // waiting for this one.
    std::lock_guard<std::mutex> lock(mutex_);
    downloadDone_ = true;
  }
  downloadCondition_.notify_all();
}

void RedistributableInstaller::downloadSkipped(const std::shared_ptr<core::Element>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only records the failure. The waiting thread wakes for downloadDone_ or a cancel and reads
  // this flag afterwards.
  downloadFailed_ = true;
}

void RedistributableInstaller::allDownloadsFinished() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sets the done flag but leaves downloadFailed_ alone, so a package skipped earlier is still
    // seen as failed when the wait ends.
    downloadDone_ = true;
  }
  downloadCondition_.notify_all();
}

void RedistributableInstaller::downloadsAborted() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Leaves downloadDone_ unchanged, so this call by itself does not meet the condition that
  // nextToInstall waits for.
  downloadFailed_ = true;
}

}  // namespace instlogic
