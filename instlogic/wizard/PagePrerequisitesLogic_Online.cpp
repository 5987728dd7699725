// The online half of the prerequisites page: the update bulletin, a newer
// build of the installer itself and newer translation files, all fetched over
// HTTP through the controller's DownloadManager.
#include <algorithm>

#include "core/bulletin/Bulletin.h"
#include "core/settings/ProjectSettings.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/languages/TranslationManager.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/web/DownloadBatch.h"
#include "instlogic/web/DownloadFileSink.h"
#include "instlogic/web/DownloadManager.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/RunHandOver.h"
#include "platform/FileDigests.h"
#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Threads.h"
#include "zelutils/Logger.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/formats/NameFilters.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The newer-installer check runs once per process, even when the page is
// shown again.
std::atomic<bool> newInstallerChecked{false};

// The bulletin format this installer reads.
constexpr const char16_t* kBulletinFormat = u"5.1";
// onUpdateCheckDone without an error.
constexpr std::int32_t kUpdateCheckOk = 0;

// EmptyInstaller updateMask bits.
constexpr std::int32_t kOfferWhenNothingInstalled = 0x01;
// Bits of one mask can be combined. A mask of 0x09 offers the installer both with and without an
// installed product, yet not to a web installer, which is tested against 0x20 alone.
constexpr std::int32_t kOfferInFeaturesUpdate = 0x02;
constexpr std::int32_t kOfferInNewVersionUpdate = 0x04;
constexpr std::int32_t kOfferWhenInstalled = 0x08;
constexpr std::int32_t kOfferToWebInstaller = 0x20;
// Suppresses only the record that getNewInstallerAnnouncement hands out; the offer itself still
// depends on the other bits.
constexpr std::int32_t kNoAnnouncement = 0x40;
constexpr std::int32_t kAskFirst = 0x80;
constexpr std::int32_t kKeepOriginalInstaller = 0x100;

// The Windows error code for a directory that is already there, which checkNewInstaller accepts as
// success.
constexpr std::int32_t kErrorAlreadyExists = 183;

// The digest of a downloaded program: 40 upper-case hexadecimal digits, the
// form the download manager compares exactly.
bool isInstallerDigest(const CowString& digest) { return isLanguageDigest(digest); }

// The local name of a newer installer: the url's file title, "_", the
// revision and ".exe"; empty when the title is not one plain file name.
CowString localInstallerName(const core::EmptyInstaller& entry) {
  // A title "setup" with revision 7 gives "setup_7.exe". The revision in the name keeps the files
  // of two revisions apart in the download folder.
  const CowString title = zelutils::fileTitle(entry.url);
  if (title.isEmpty()) return CowString();
  const std::u16string_view forbidden(zelutils::forbiddenNameChars(zelutils::kNameKindFileName));
  for (char16_t ch : title.view()) {
    // The name is joined to a folder path later, so a title with control characters or characters
    // forbidden in file names is refused as a whole rather than repaired.
    if (ch < 0x20 || forbidden.find(ch) != std::u16string_view::npos) return CowString();
  }
  if (title == CowString(u".") || title == CowString(u"..")) return CowString();
  return title + zelutils::formatString(u"_%d.exe", entry.revision);
}

}  // namespace

void PagePrerequisitesLogic::resetNewInstallerCheckForTesting() { newInstallerChecked = false; }

// ---- the sink of the bulletin and installer downloads

DownloadFileSink* PagePrerequisitesLogic::installerFileFor(
    const std::shared_ptr<DownloadJob>& job) {
  // The pointer is used after the lock is released. That works because startInstallerDownload
  // never replaces an existing installerFile_. Once onDone has reset installerJob_, this answers
  // null for the same job.
  std::lock_guard lock(onlineLock_);
  return job != nullptr && job == installerJob_ ? installerFile_.get() : nullptr;
}

void PagePrerequisitesLogic::onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) {
  // The observer counts in units of 1024 bytes, rounded down: a total of 5000 bytes is reported as
  // 4.
  if (PrerequisitesObserver* observer = observer_) observer->onDownloadStarted(total / 1024);
  if (DownloadFileSink* file = installerFileFor(job)) {
    file->onStart(job, total);
    return;
  }
  std::lock_guard lock(onlineLock_);
  if (job == bulletinJob_) {
    // The total is what the transfer announces, so it is capped before memory is reserved for it.
    // onProgress enforces the same limit on the bytes that really arrive.
    bulletinData_.reserve(static_cast<std::size_t>(std::min(total, kMaxBulletinSize)));
  }
}

void PagePrerequisitesLogic::onBegin(const std::shared_ptr<DownloadJob>& job) {
  if (DownloadFileSink* file = installerFileFor(job)) file->onBegin(job);
}

bool PagePrerequisitesLogic::onProgress(const std::shared_ptr<DownloadJob>& job,
                                        std::uint64_t count, const std::uint8_t* bytes) {
  if (PrerequisitesObserver* observer = observer_) observer->onDownloadProgress(count / 1024);
  if (DownloadFileSink* file = installerFileFor(job)) return file->onProgress(job, count, bytes);
  std::lock_guard lock(onlineLock_);
  // The language downloader counts, it hands no bytes.
  if (job != bulletinJob_) return true;
  // Compares with the room that is left instead of adding, so a huge count cannot wrap around.
  // With a limit of 1000 and 900 bytes held, a piece of 100 is taken and one of 101 ends the
  // transfer. The inner min keeps the subtraction from going below zero.
  if (count > kMaxBulletinSize - std::min<std::uint64_t>(kMaxBulletinSize, bulletinData_.size())) {
    zelutils::logW(u"The download is larger than expected");
    return false;
  }
  if (count != 0 && bytes != nullptr) {
    bulletinData_.insert(bulletinData_.end(), bytes, bytes + count);
  }
  return true;
}

void PagePrerequisitesLogic::onDone(const std::shared_ptr<DownloadJob>& job, int result,
                                    bool& retry) {
  // The file sink ends its attempt first: it lands the file or deletes it.
  DownloadFileSink* const file = installerFileFor(job);
  // Must come before the block below: landed() is asked further down, and installerFileFor would
  // no longer find the file after installerJob_ is reset.
  if (file != nullptr) file->onDone(job, result, retry);
  // Languages is the default because the language batch has no job member here; a job that is
  // neither the bulletin nor the installer counts as the end of the batch.
  enum { Bulletin, Installer, Languages } kind = Languages;
  bool stopped = false;
  {
    std::lock_guard lock(onlineLock_);
    // Without the null test, a null job would match bulletinJob_ whenever no bulletin is being
    // fetched.
    if (job != nullptr && job == bulletinJob_) {
      kind = Bulletin;
      bulletinJob_.reset();
    } else if (job != nullptr && job == installerJob_) {
      kind = Installer;
      installerJob_.reset();
    } else {
      languagesPending_ = false;
    }
    // Read under the same lock that clears the job, so a concurrent stopUpdateCheck either still
    // finds the part running or finds it ended, never something in between.
    stopped = updateCheckStopped_;
    // stopUpdateCheck ends the checks; nothing starts after a Stop.
    if (stopped && kind == Bulletin) std::vector<std::uint8_t>().swap(bulletinData_);
  }
  if (stopped) {
    // An installer that arrived just as the Stop came is not kept either.
    if (kind == Installer && file != nullptr && file->landed()) {
      controller().getHalIn()->deleteFile(file->targetPath());
    }
    // Only the observer is told here; stopUpdateCheck calls finishChecks itself, so a second call
    // is not made from this path.
    if (PrerequisitesObserver* observer = observer_)
      observer->onUpdateCheckDone(kDownloadCancelled);
    return;
  }
  // The lock is released by now, since the handlers take it themselves. They form a chain: the
  // bulletin leads to the installer, the installer to the languages, and each step that has
  // nothing to do passes on to the next.
  switch (kind) {
    case Bulletin:
      onBulletinDone(result);
      break;
    case Installer:
      // A failed installer download is not an error of the update check. onInstallerDone gets
      // false and goes on with the languages.
      onInstallerDone(result == kDownloadOk && file != nullptr && file->landed());
      break;
    case Languages:
      endUpdateCheck();
      break;
  }
}

// ---- the bulletin

void PagePrerequisitesLogic::startBulletinDownload() {
  if (downloads_ == nullptr) {
    failUpdateCheck(kDownloadNoHandle);
    return;
  }
  {
    std::lock_guard lock(onlineLock_);
    // A second call during a running download changes nothing. Clearing the buffer below this test
    // keeps the bytes of the running transfer intact.
    if (bulletinJob_ != nullptr) return;
    bulletinData_.clear();
  }
  const CowString url = controller().getInstallData().settings().liveUpdateUrl();
  // enqueue stores the job before the worker can see it, so the sink calls
  // always find it in bulletinJob_.
  downloads_->enqueue(url, CowString(), kUpdateTimeoutMs, this, bulletinJob_);
  std::lock_guard lock(onlineLock_);
  startedJobs_.push_back(bulletinJob_);
}

bool PagePrerequisitesLogic::verifyBulletin(const CowString& liveUpdateUrl,
                                            std::vector<std::uint8_t>& data) {
  const std::u16string_view url = liveUpdateUrl.view();
  const std::size_t dot = url.rfind(u'.');
  // A plain XML bulletin is taken as it is. The comparison is exact, so only a url ending in
  // lower-case ".xml" skips the digest and the unpacking.
  if (dot != std::u16string_view::npos && url.substr(dot + 1) == u"xml") return true;
  constexpr std::size_t kTrailer = zelutils::Sha1::kDigestLength;
  if (data.size() < kTrailer) return false;
  // The packed form is an LZMA stream followed by the SHA-1 of that stream. Of 1000 downloaded
  // bytes, the first 980 are hashed and the last 20 are compared with the result.
  const std::span<const std::uint8_t> stream(data.data(), data.size() - kTrailer);
  zelutils::Sha1 sha1;
  sha1.update(stream.size(), stream.data());
  std::uint8_t digest[kTrailer];
  sha1.final(kTrailer, digest);
  if (!std::equal(digest, digest + kTrailer, data.end() - kTrailer)) return false;
  std::vector<std::uint8_t> unpacked;
  // Unpacking happens only after the digest matched and is bounded by the same size limit as the
  // download. data is replaced at the very end, so a failure leaves the caller's bytes as they
  // were.
  if (stream.empty() || !unpackLzmaBuffer(stream, kMaxBulletinSize, unpacked)) return false;
  data = std::move(unpacked);
  return true;
}

void PagePrerequisitesLogic::onBulletinDone(int result) {
  std::vector<std::uint8_t> data;
  bool oversized = false;
  {
    std::lock_guard lock(onlineLock_);
    // Takes the bytes out of the shared buffer, so that checking and parsing can run without the
    // lock.
    data.swap(bulletinData_);
    oversized = result == kDownloadRefused;
  }
  // A refused transfer is one that onProgress broke off for its size; the observer sees it as an
  // ordinary failed transfer.
  std::int32_t code = oversized ? kDownloadTransferFailed : result;
  if (result == kDownloadOk) {
    // Set in advance: when the download worked but a check below fails, the update check still
    // ends with an error code instead of kDownloadOk.
    code = kDownloadTransferFailed;
    InstallerController& owner = controller();
    UpdatePatcher* patcher = owner.getUpdateSource();
    const CowString url = owner.getInstallData().settings().liveUpdateUrl();
    // The order matters: verifyBulletin unpacks data in place, and parseBulletin needs the
    // unpacked bytes. The format text must match exactly, and the bulletin is applied to the
    // controller only after that.
    if (patcher != nullptr && verifyBulletin(url, data) && patcher->parseBulletin(data) &&
        patcher->getBulletin()->installerVersionText() == CowString(kBulletinFormat)) {
      owner.applyBulletin(data);
      // Each of the two calls answers true when it has taken over and the end will be reported
      // later. Only when both answer false is the check over here.
      if (checkNewInstaller()) return;
      if (startLanguageUpdates()) return;
      endUpdateCheck();
      return;
    }
  }
  failUpdateCheck(code);
}

void PagePrerequisitesLogic::endUpdateCheck() {
  // finishChecks gets false only on this path; the failed and the stopped check pass true.
  if (PrerequisitesObserver* observer = observer_) observer->onUpdateCheckDone(kUpdateCheckOk);
  finishChecks(false);
}

void PagePrerequisitesLogic::failUpdateCheck(std::int32_t code) {
  {
    std::lock_guard lock(onlineLock_);
    // A failed check counts as stopped, so later calls of startInstallerDownload and
    // startLanguageDownloads do nothing.
    updateCheckStopped_ = true;
    std::vector<std::uint8_t>().swap(bulletinData_);
  }
  if (PrerequisitesObserver* observer = observer_) observer->onUpdateCheckDone(code);
  finishChecks(true);
}

// ---- a newer installer

bool PagePrerequisitesLogic::checkNewInstaller() {
  // Returns true when a download was requested or the new installer was started, and false when
  // the caller should go on with the languages. The flag is set before the conditions below, so a
  // call that ends at one of them uses up the check as well.
  if (newInstallerChecked.exchange(true)) return false;
  PrerequisitesObserver* observer = observer_;
  InstallerController& owner = controller();
  const InstallerOptions& options = owner.getOptions();
  if (observer == nullptr || options.uninstallMode || options.emptyInstaller) return false;
  if (owner.isDailyBuild() && !options.checkInstallerAlsoDaily) return false;
  UpdatePatcher* patcher = owner.getUpdateSource();
  if (patcher == nullptr) return false;
  const std::shared_ptr<core::EmptyInstaller> entry =
      patcher->getBulletin()->emptyInstallerFor(owner.detectTargetPlatform());
  // Only a strictly higher revision counts: with engine revision 120, an entry with 120 is ignored
  // and one with 121 goes on.
  if (entry == nullptr || entry->revision <= core::engineRevision()) return false;
  const std::int32_t mask = entry->updateMask;
  // Recorded before the offer is decided, so the announcement can be read even when this run does
  // not offer the download.
  if ((mask & kNoAnnouncement) == 0) {
    std::lock_guard lock(onlineLock_);
    newInstallerKnown_ = true;
    newInstallerDigest_ = entry->digest;
    newInstallerTime_ = entry->timestamp;
  }
  // A check_for_updates run only reports the announcement.
  if (options.checkForUpdates) return false;

  // The first matching case picks a single bit: the update mode goes before the web installer, and
  // that before the installed state. A mask of 0x09 gives an ordinary installer with installed
  // features 0x08 and goes on; a web installer needs 0x20 and stops.
  std::int32_t needed = 0;
  if (options.updateMode == UpdateModeNewVersion) {
    needed = kOfferInNewVersionUpdate;
  } else if (options.updateMode == UpdateModeFeatures) {
    needed = kOfferInFeaturesUpdate;
  } else if (owner.isWebInstaller()) {
    needed = kOfferToWebInstaller;
  } else {
    const bool installed = owner.getInstalledLog()->getFeatureCount() > 0;
    needed = installed ? kOfferWhenInstalled : kOfferWhenNothingInstalled;
  }
  if ((mask & needed) == 0) return false;

  // What the download and the launch rely on: a digest the manager checks,
  // a known size and one plain file name.
  const CowString name = localInstallerName(*entry);
  if (!isInstallerDigest(entry->digest) || entry->size <= 0 || name.isEmpty()) {
    zelutils::logW(u"The bulletin's installer entry is not usable");
    return false;
  }
  if ((mask & kAskFirst) != 0) {
    const std::shared_ptr<UserQuestions> questions = owner.getMessageSink();
    // With nobody to ask, the answer counts as no.
    if (questions == nullptr || !questions->askUpdateInstaller()) return false;
  }
  owner.setKeepSourceInstaller((mask & kKeepOriginalInstaller) != 0);

  const std::shared_ptr<platform::PlatformAccess> installerSide = owner.getHalIn();
  CowString temp;
  if (!installerSide->getTempPath(temp)) return false;
  const CowString folder = platform::joinPath(temp, kEmptyInstallerFolder);
  if (!installerSide->createDirectory(folder) &&
      installerSide->getLastError() != kErrorAlreadyExists) {
    return false;
  }
  {
    // These four values are what isExpectedInstallerFile, launchNewInstaller and
    // startInstallerDownload work from, so they must be stored before any of them runs. The size
    // was found positive above, which makes the cast harmless.
    std::lock_guard lock(onlineLock_);
    installerPath_ = platform::joinPath(folder, name);
    installerSize_ = static_cast<std::uint64_t>(entry->size);
    installerDigest_ = entry->digest;
    installerUrl_ = entry->url;
  }
  const CowString path = getNewInstallerPath();
  if (installerSide->exists(path, nullptr)) {
    // A file left by an earlier run is started only when it is the one the
    // bulletin names; otherwise it is fetched again.
    if (isExpectedInstallerFile()) return launchNewInstaller();
  }
  std::unique_ptr<platform::FileFinder> finder;
  if (installerSide->findFiles(folder, finder) && finder != nullptr) {
    // The paths are collected first and the finder is released before anything is deleted, so the
    // folder does not change while it is being listed. This removes files of earlier revisions as
    // well as a file that did not match; subfolders stay.
    std::vector<CowString> files;
    do {
      if (finder->isFolder()) continue;
      CowString fileName;
      finder->name(fileName);
      files.push_back(platform::joinPath(folder, fileName));
    } while (finder->next());
    finder.reset();
    for (const CowString& file : files) installerSide->deleteFile(file);
  }
  std::uint64_t total = 0, free = 0;
  if (!installerSide->getStoreInformation(folder, total, free)) return false;
  // Asks for more than twice the installer's size: a size of 100 needs at least 201 free, and 200
  // is refused. The doubling is done in 128 bits so that a very large size cannot wrap.
  if (static_cast<unsigned __int128>(installerSize_) * 2 >= free) return false;
  // Requests the installer with 0, where startLanguageUpdates uses 1 for the languages. The
  // transfer itself begins in startInstallerDownload.
  observer->onDownloadsRequested(0);
  return true;
}

void PagePrerequisitesLogic::startInstallerDownload() {
  if (downloads_ == nullptr) return;
  CowString url, digest;
  {
    std::lock_guard lock(onlineLock_);
    // installerFile_ stays set after its job has ended, so the installer is fetched at most once
    // per page logic. An empty url means checkNewInstaller never got as far as choosing a file.
    if (installerJob_ != nullptr || installerFile_ != nullptr || updateCheckStopped_ ||
        installerUrl_.isEmpty()) {
      return;
    }
    // The manager checks the digest on the way; the file takes the
    // installer's name only after that.
    installerFile_ =
        std::make_unique<DownloadFileSink>(controller().getHalIn(), installerPath_, installerSize_);
    // Copied so that enqueue runs without the lock, which the sink calls need.
    url = installerUrl_;
    digest = installerDigest_;
  }
  downloads_->enqueue(url, digest, kUpdateTimeoutMs, this, installerJob_);
  std::lock_guard lock(onlineLock_);
  startedJobs_.push_back(installerJob_);
}

void PagePrerequisitesLogic::onInstallerDone(bool landed) {
  // After a successful launch the update check is not reported as ended; the observer has received
  // onInstallerLaunched instead.
  if (landed && launchNewInstaller()) return;
  if (startLanguageUpdates()) return;
  endUpdateCheck();
}

bool PagePrerequisitesLogic::isExpectedInstallerFile() const {
  const std::shared_ptr<platform::PlatformAccess> installerSide = controller().getHalIn();
  std::uint64_t size = 0;
  std::lock_guard lock(onlineLock_);
  // The size is compared first, so a file of the wrong length is turned down without being hashed.
  return installerSide->getFileSize(installerPath_, size) && size == installerSize_ &&
         platform::fileSha1Digest(installerSide, installerPath_) == installerDigest_;
}

bool PagePrerequisitesLogic::launchNewInstaller() {
  InstallerController& owner = controller();
  const std::shared_ptr<platform::PlatformAccess> installerSide = owner.getHalIn();
  const CowString path = getNewInstallerPath();
  // The new installer waits for this process, named by its id, to end and
  // then copies itself over this program's path.
  const HANDLE self = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentProcessId()));
  const CowString programPath = owner.getProgramPath();
  PROCESS_INFORMATION information{};
  if (!programPath.isEmpty()) {
    const CowString line = buildRelaunchCommandLine(owner, true, self, programPath, CowString());
    if (installerSide->createProcess(path, line, 0, information)) {
      // Closing the handles does not end the new process; it only gives up this program's
      // references to it.
      CloseHandle(information.hThread);
      CloseHandle(information.hProcess);
      if (PrerequisitesObserver* observer = observer_) observer->onInstallerLaunched();
      return true;
    }
  }
  zelutils::logW(u"The new installer could not be started");
  // Reached when the program path is unknown or the process did not start. The file is removed,
  // and the callers carry on with the languages.
  installerSide->deleteFile(path);
  return false;
}

CowString PagePrerequisitesLogic::getNewInstallerPath() const {
  std::lock_guard lock(onlineLock_);
  return installerPath_;
}

bool PagePrerequisitesLogic::getNewInstallerAnnouncement(CowString& digest,
                                                         zelutils::TimeValue& timestamp) const {
  std::lock_guard lock(onlineLock_);
  // Both values are written even when the answer is false, so a caller must look at the return
  // value before using them.
  digest = newInstallerDigest_;
  timestamp = newInstallerTime_;
  return newInstallerKnown_;
}

// ---- newer translation files

void PagePrerequisitesLogic::prepareLanguageUpdates() {
  InstallerController& owner = controller();
  // Both objects are created on first use and kept, so repeated calls are harmless. Without a
  // download manager only the translations are set up, and startLanguageUpdates then answers
  // false.
  if (translations_ == nullptr) {
    translations_ = std::make_unique<TranslationManager>(owner, owner.getHalOut(), true);
    translations_->loadTranslationMap();
  }
  if (languageDownloads_ == nullptr && downloads_ != nullptr) {
    languageDownloads_ = std::make_unique<DownloadBatch>(*downloads_, *this, owner.getHalOut());
  }
}

bool PagePrerequisitesLogic::startLanguageUpdates() {
  UpdatePatcher* patcher = controller().getUpdateSource();
  if (patcher == nullptr || !patcher->hasLatestVersion()) return false;
  prepareLanguageUpdates();
  if (translations_ == nullptr || languageDownloads_ == nullptr) return false;
  const std::shared_ptr<core::Bulletin> bulletin = patcher->getBulletin();
  translations_->adoptBulletinLanguages(*bulletin);
  const std::size_t queued = translations_->queueLanguageDownloads(*languageDownloads_, *bulletin);
  PrerequisitesObserver* observer = observer_;
  if (observer == nullptr || queued == 0) return false;
  {
    // Set before the observer is asked, because startLanguageDownloads does nothing while the flag
    // is false and the observer may call it straight away.
    std::lock_guard lock(onlineLock_);
    languagesPending_ = true;
  }
  observer->onDownloadsRequested(1);
  return true;
}

void PagePrerequisitesLogic::startLanguageDownloads() {
  {
    std::lock_guard lock(onlineLock_);
    if (updateCheckStopped_ || !languagesPending_) return;
  }
  if (languageDownloads_ != nullptr) languageDownloads_->start();
}

// ---- the Stop button and the end of the logic

bool PagePrerequisitesLogic::stopUpdateCheck(bool confirmed) {
  // Does not lock by itself; both uses below hold onlineLock_.
  auto running = [this] { return bulletinJob_ || installerJob_ || languagesPending_; };
  {
    std::lock_guard lock(onlineLock_);
    // True means that no check is running any more, so nothing to stop is a success. False is
    // returned only when the question was declined or could not be asked.
    if (!running()) return true;
  }
  if (!confirmed) {
    const std::shared_ptr<UserQuestions> questions = controller().getMessageSink();
    if (questions == nullptr || !questions->confirmStopUpdateSearch()) return false;
  }
  std::shared_ptr<DownloadJob> job;
  bool languages = false;
  {
    std::lock_guard lock(onlineLock_);
    // The running part may have ended while the question was open.
    if (!running()) return true;
    // The parts run one after another, so a single job is enough to cancel. Without a job, it must
    // be the language batch that is running.
    job = bulletinJob_ != nullptr ? bulletinJob_ : installerJob_;
    languages = job == nullptr;
    languagesPending_ = false;
    // Set before the cancelling, so that the onDone it causes takes the stopped path and starts no
    // further part.
    updateCheckStopped_ = true;
  }
  if (job != nullptr && downloads_ != nullptr) {
    downloads_->cancelJob(job);
  } else if (languages && languageDownloads_ != nullptr) {
    languageDownloads_->cancel();
  }
  finishChecks(true);
  return true;
}

void PagePrerequisitesLogic::cancelUpdateDownloads() {
  std::vector<std::shared_ptr<DownloadJob>> jobs;
  {
    // Works on a copy because the wait below must not hold the lock: onDone takes it, and the job
    // could then never end.
    std::lock_guard lock(onlineLock_);
    updateCheckStopped_ = true;
    jobs = startedJobs_;
  }
  // Nothing reaches the observer from here on.
  observer_ = nullptr;
  if (downloads_ != nullptr) {
    // All jobs are cancelled before the first wait, so none keeps downloading while another is
    // waited for.
    for (const auto& job : jobs) downloads_->cancelJob(job);
    for (const auto& job : jobs) downloads_->waitForJobEnd(job);
  }
  languageDownloads_.reset();
}

}  // namespace instlogic
