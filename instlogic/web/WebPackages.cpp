#include "instlogic/web/WebPackages.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/PackageCache.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/web/DownloadManager.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"
#include "shim/kernel/Time.h"
#include "zelutils/formats/NameFilters.h"

namespace instlogic {

using zelutils::CowString;

namespace {

const core::Feature* asFeature(const core::Element& element) {
  return element.kind() == core::ElementKindFeature ? static_cast<const core::Feature*>(&element)
                                                    : nullptr;
}

CowString displayNameOf(const core::Element& element) {
  const core::Feature* feature = asFeature(element);
  if (feature != nullptr && feature->platforms() != -1 && feature->parent() != nullptr) {
    return feature->parent()->displayName();
  }
  return element.displayName();
}

bool isSkippableFeature(const core::Element& element) {
  const core::Feature* feature = asFeature(element);
  return feature != nullptr && feature->isSkippable();
}

// The feature's name as part of a file name in the download folder: the
// names come from a downloaded bulletin, so separators, drive colons and
// control characters never reach the path.
CowString fileNamePart(const CowString& name) {
  const std::u16string_view forbidden(zelutils::forbiddenNameChars(zelutils::kNameKindFileName));
  std::u16string text(name.view());
  for (char16_t& ch : text) {
    if (ch < 0x20 || forbidden.find(ch) != std::u16string_view::npos) ch = u'_';
  }
  return CowString(text.data(), static_cast<int>(text.size()));
}

// The file-name part of an address: after the last "/", without a query or
// fragment.
CowString addressFileName(const CowString& url) {
  std::u16string_view text = url.view();
  text = text.substr(0, text.find_first_of(u"?#"));
  const std::size_t slash = text.find_last_of(u'/');
  if (slash != std::u16string_view::npos) text.remove_prefix(slash + 1);
  return CowString(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// ---- WebPackage

WebPackage::WebPackage(WebPackages& owner, std::shared_ptr<core::Element> element, CowString url,
                       std::uint64_t size, CowString target)
    : owner_(owner),
      element_(std::move(element)),
      url_(std::move(url)),
      digest_(element_->digest()),
      size_(size),
      displayName_(displayNameOf(*element_)),
      skippable_(isSkippableFeature(*element_)),
      // No more than the stated size reaches the device.
      file_(owner.platform_, std::move(target), size) {}

void WebPackage::onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) {
  file_.onStart(job, total);
}

void WebPackage::onBegin(const std::shared_ptr<DownloadJob>& job) {
  received_ = 0;
  file_.onBegin(job);
  owner_.packageBegins(*this, job);
}

bool WebPackage::onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                            const std::uint8_t* bytes) {
  if (!file_.onProgress(job, count, bytes)) return false;
  received_ += count;
  owner_.packageProgress(*this, count);
  return true;
}

void WebPackage::onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) {
  file_.onDone(job, result, retry);
  if (result == kDownloadOk && !file_.landed()) result = kDownloadTransferFailed;
  owner_.packageEnded(*this, result, retry);
}

// ---- WebPackages

WebPackages::WebPackages(InstallerController& controller, PackageDownloadListener& listener)
    : controller_(controller),
      listener_(listener),
      manager_(*controller.getDownloadManager()),
      platform_(controller.getHalIn()),
      downloadFolder_(controller.getPackageCache() != nullptr
                          ? controller.getPackageCache()->getDownloadFolder()
                          : controller.getTempFolder()) {}

WebPackages::~WebPackages() { shutDown(); }

bool WebPackages::add(const std::shared_ptr<core::Element>& element, const CowString& url,
                      std::uint64_t size, const CowString& target) {
  if (!element || size == 0 || url.isEmpty() || target.isEmpty()) return false;
  auto package = std::make_shared<WebPackage>(*this, element, url, size, target);
  std::lock_guard lock(mutex_);
  packages_.push_back(std::move(package));
  total_ += size;
  return true;
}

void WebPackages::prepare(const std::vector<std::shared_ptr<core::Feature>>& features,
                          std::vector<std::shared_ptr<core::Feature>>& localFeatures,
                          std::vector<std::shared_ptr<core::Feature>>& downloadFeatures) {
  if (controller_.getPageSequence().getMode() == WizardModeNewVersion) {
    const CowString url = controller_.getNewInstallerUrl();
    const std::uint64_t size = controller_.getNewInstallerSize();
    auto installer = std::make_shared<core::Feature>();
    installer->setName(addressFileName(url));
    // The remaining bytes of its progress count down from here.
    installer->setCompressedSize(static_cast<std::int64_t>(size));
    add(installer, url, size, controller_.getNewInstallerPath());
    return;
  }
  PackageRegistry& registry = *controller_.getPackageRegistry();
  std::vector<PackageSource> sources;
  for (const std::shared_ptr<core::Feature>& feature : features) {
    if (!feature) continue;
    registry.getSources(*feature, sources);
    bool download = false;
    if (sources.size() == 1 && sources.front().priority == PackageSourceServer &&
        sources.front().size != 0) {
      int number = 0;
      {
        std::lock_guard lock(mutex_);
        number = nameCounter_;
      }
      CowString name;
      name.format(u"tmp%04d_", number);
      name += fileNamePart(feature->name());
      // A package that cannot be queued is not waited for: its feature then
      // fails like any feature without a usable source.
      download = add(feature, sources.front().location, sources.front().size,
                     platform::joinPath(downloadFolder_, name));
      if (download) {
        std::lock_guard lock(mutex_);
        ++nameCounter_;
      }
    }
    (download ? downloadFeatures : localFeatures).push_back(feature);
  }
}

bool WebPackages::checkPresence() {
  for (const std::shared_ptr<WebPackage>& package : packages()) {
    const auto expected = static_cast<std::int64_t>(
        std::min<std::uint64_t>(package->size(), std::numeric_limits<std::int64_t>::max()));
    if (!DownloadManager::checkPresence(package->url(), kTimeoutMs, expected)) {
      logError(u"Package at " + package->url() + u" is not present");
      reset();
      return false;
    }
  }
  return true;
}

void WebPackages::start(InstallationObserver* observer) {
  const bool newVersionRun = controller_.getPageSequence().getMode() == WizardModeNewVersion;
  std::vector<std::shared_ptr<WebPackage>> toQueue;
  std::uint64_t total = 0;
  {
    std::lock_guard lock(mutex_);
    observer_ = observer;
    newVersionRun_ = newVersionRun;
    for (const std::shared_ptr<WebPackage>& package : packages_) {
      if (package->queued_) continue;
      package->queued_ = true;
      toQueue.push_back(package);
    }
    // Counted before the first job can end, so that no end takes itself
    // for the last.
    queuedCount_ += toQueue.size();
    total = total_;
  }
  if (toQueue.empty()) return;
  if (observer != nullptr) observer->downloadTotal(total);
  for (const std::shared_ptr<WebPackage>& package : toQueue) {
    std::shared_ptr<DownloadJob> job;
    manager_.enqueue(package->url(), package->digest(), kTimeoutMs, package.get(), job);
    bool cancelNow = false;
    {
      std::lock_guard lock(mutex_);
      package->job_ = job;
      // A cancel that ran meanwhile could not see this job.
      cancelNow = cancelRequested_ || aborted_ || closing_;
    }
    if (cancelNow) manager_.cancelJob(job);
  }
}

void WebPackages::reset() {
  shutDown();
  std::lock_guard lock(mutex_);
  packages_.clear();
  observer_ = nullptr;
  total_ = 0;
  doneBytes_ = 0;
  rate_.clear();
  queuedCount_ = 0;
  finishedCount_ = 0;
  skipPending_ = false;
  aborted_ = false;
  cancelRequested_ = false;
  closing_ = false;
  newVersionRun_ = false;
  nameCounter_ = 0;
  endsReturned_.notify_all();
}

void WebPackages::cancel() {
  std::vector<std::shared_ptr<WebPackage>> list;
  {
    std::lock_guard lock(mutex_);
    cancelRequested_ = true;
    list = packages_;
  }
  cancelAndSettle(list);
}

std::size_t WebPackages::count() const {
  std::lock_guard lock(mutex_);
  return packages_.size();
}

std::uint64_t WebPackages::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::vector<std::shared_ptr<WebPackage>> WebPackages::packages() const {
  std::lock_guard lock(mutex_);
  return packages_;
}

void WebPackages::packageBegins(WebPackage& package, const std::shared_ptr<DownloadJob>& job) {
  {
    std::lock_guard lock(mutex_);
    // A cancel that overtook this attempt has ended the package already.
    if (closing_ || package.ended_ || (job && job->state == kJobCancelled)) return;
  }
  listener_.downloadStarted(package.element(), package);
}

void WebPackages::packageProgress(WebPackage& package, std::uint64_t count) {
  const std::uint64_t current = std::min<std::uint64_t>(package.received_, package.size());
  std::uint64_t done = 0;
  std::uint64_t rate = 0;
  InstallationObserver* observer = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    done = doneBytes_ + current;
    const std::uint32_t now = GetTickCount();
    rate_.addSample(now, now, count);
    rate_.get(rate);
    observer = observer_;
  }
  const std::int64_t compressed = package.element()->compressedSize();
  const std::uint64_t remaining = compressed > 0 && static_cast<std::uint64_t>(compressed) > current
                                      ? static_cast<std::uint64_t>(compressed) - current
                                      : 0;
  if (observer != nullptr) observer->downloadItemProgress(package.displayName(), done);
  listener_.downloadProgress(rate, remaining);
}

// The end of one attempt, in this order:
// 1. a failure (not a cancel) while the downloads go on: a pending skip
//    question is asked and its answer becomes the controller's skip choice;
//    unless the choice is set and the feature skippable, the retry question
//    is asked, and yes retries the job (a skippable feature then has the
//    skip question pending) and ends here;
// 2. the package's bytes count as done;
// 3. a failure is skipped (skip choice set, skippable feature, not a
//    cancel) or aborts the downloads: the other packages' jobs are
//    cancelled, ending quietly, and downloadsAborted is reported once;
// 4. a success goes to the package cache (features, outside mode 8) and to
//    the listener with the path to install from;
// 5. the package that ends last reports the end of the downloads.
void WebPackages::packageEnded(WebPackage& package, int result, bool& retry) {
  std::unique_lock lock(mutex_);
  if (package.ended_) return;
  ++activeEnds_;
  InstallationObserver* const observer = observer_;
  const bool goingOn = !closing_ && !aborted_ && !cancelRequested_;
  lock.unlock();

  struct EndGuard {
    WebPackages& owner;
    ~EndGuard() {
      std::lock_guard lock(owner.mutex_);
      --owner.activeEnds_;
      owner.endsReturned_.notify_all();
    }
  } guard{*this};

  const CowString& name = package.displayName();
  if (result != kDownloadOk && result != kDownloadCancelled && goingOn) {
    lock.lock();
    const bool askSkip = std::exchange(skipPending_, false);
    lock.unlock();
    if (askSkip) {
      controller_.setSkipFailedFeatures(observer != nullptr &&
                                        observer->askSkipFailedDownload(name));
    }
    if (!(controller_.getSkipFailedFeatures() && package.skippable_) && observer != nullptr &&
        observer->askRetryDownload(name)) {
      lock.lock();
      // A cancel during the question wins: the package ends as failed.
      if (!closing_ && !aborted_ && !cancelRequested_) {
        if (package.skippable_) skipPending_ = true;
        lock.unlock();
        retry = true;
        return;
      }
      lock.unlock();
    }
  }

  bool skipped = false;
  bool abortNow = false;
  std::vector<std::shared_ptr<DownloadJob>> toCancel;
  std::int32_t reportedResult = result;
  lock.lock();
  doneBytes_ += std::min<std::uint64_t>(package.received_, package.size());
  if (result != kDownloadOk && !closing_ && !aborted_) {
    if (result != kDownloadCancelled && !cancelRequested_ && controller_.getSkipFailedFeatures() &&
        package.skippable_) {
      skipped = true;
      reportedResult = kDownloadOk;
    } else {
      aborted_ = true;
      abortNow = true;
      for (const std::shared_ptr<WebPackage>& other : packages_) {
        if (other.get() != &package && other->job_ && !other->ended_)
          toCancel.push_back(other->job_);
      }
    }
  }
  lock.unlock();

  // Each report looks again: a reset or destruction that began meanwhile
  // silences the rest of this end.
  if (skipped && reporting()) listener_.downloadSkipped(package.element());
  if (abortNow) {
    // Their ends run here, on this thread, and report nothing.
    for (const std::shared_ptr<DownloadJob>& job : toCancel) manager_.cancelJob(job);
    if (reporting()) listener_.downloadsAborted();
  }
  if (result == kDownloadOk && reporting()) {
    CowString installPath = package.target();
    lock.lock();
    const bool toCache = !newVersionRun_ && asFeature(*package.element()) != nullptr;
    lock.unlock();
    if (toCache) {
      // Asked now: the controller replaces its cache when it sets up a run.
      if (PackageCache* cache = controller_.getPackageCache()) {
        cache->storeDownloadedPackage(*package.element(), package.target(), installPath);
      }
    }
    listener_.downloadCompleted(package.element(), installPath);
  }

  lock.lock();
  package.ended_ = true;
  ++finishedCount_;
  const bool last = finishedCount_ == queuedCount_;
  lock.unlock();
  if (last && reporting()) {
    if (observer != nullptr) observer->downloadsFinished(reportedResult, package.element());
    listener_.allDownloadsFinished();
  }
}

bool WebPackages::reporting() const {
  std::lock_guard lock(mutex_);
  return !closing_;
}

void WebPackages::cancelAndSettle(const std::vector<std::shared_ptr<WebPackage>>& packages) {
  std::vector<std::shared_ptr<DownloadJob>> jobs;
  {
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<WebPackage>& package : packages) jobs.push_back(package->job_);
  }
  // Last first: a queued job leaves the queue before the running one ends, so
  // the worker never starts a package this cancel is about to stop.
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) manager_.cancelJob(*job);
  for (const std::shared_ptr<DownloadJob>& job : jobs) manager_.waitForJobEnd(job);
  // A cancel during the worker's end of a package stops the retry that end
  // asked for; such a package hears nothing more and ends here.
  for (std::size_t i = 0; i < packages.size(); ++i) {
    bool unended = false;
    {
      std::lock_guard lock(mutex_);
      unended = jobs[i] && !packages[i]->ended_;
    }
    if (unended) {
      bool retry = false;
      packageEnded(*packages[i], kDownloadCancelled, retry);
    }
  }
}

void WebPackages::shutDown() {
  std::vector<std::shared_ptr<WebPackage>> list;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    list = packages_;
  }
  cancelAndSettle(list);
  std::unique_lock lock(mutex_);
  endsReturned_.wait(lock, [&] { return activeEnds_ == 0; });
}

}  // namespace instlogic
