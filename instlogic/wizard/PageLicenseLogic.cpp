/*
 * Gets the licence text from the licence's first source, either by reading it on the spot or by a
 * download whose chunks collect in memory. loadLicenceText decides which: when it hands out an
 * address, the caller passes that to startLicenceDownload, and onStart, onProgress and onDone
 * follow. onDone sends the bytes through a temporary file, so a download ends in the same reader
 * as a package file on the device. Acceptance is kept in the controller, so onNext only asks
 * there.
 */
#include "instlogic/wizard/PageLicenseLogic.h"

#include <algorithm>

#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/package/PackagedText.h"
#include "instlogic/web/DownloadManager.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"

namespace instlogic {

using zelutils::CowString;

PageLicenseLogic::PageLicenseLogic(InstallerController& controller) : PageLogic(controller) {}

PageLicenseLogic::~PageLicenseLogic() {
  // Cleared first so that the cancelled job's onDone finds no listener. The wait further down must
  // run without the lock, since onDone takes it and the two would block each other.
  listener_ = nullptr;
  std::shared_ptr<DownloadJob> job;
  {
    std::lock_guard lock(mutex_);
    job = job_;
  }
  if (!job) return;
  DownloadManager* manager = controller().getDownloadManager();
  manager->cancelJob(job);
  manager->waitForJobEnd(job);
}

bool PageLicenseLogic::onNext() { return controller().getLicense() != nullptr; }

bool PageLicenseLogic::onAutoNext() {
  acceptLicence();
  return true;
}

void PageLicenseLogic::acceptLicence() { controller().setLicense(controller().findLicense()); }

void PageLicenseLogic::declineLicence() { controller().setLicense(nullptr); }

bool PageLicenseLogic::loadLicenceText(CowString& url) {
  needsDownload_ = false;
  const std::shared_ptr<core::Feature> licence = controller().findLicense();
  if (!licence) return false;
  std::vector<PackageSource> sources;
  if (!controller().getPackageRegistry()->getSources(*licence, sources)) return false;
  const PackageSource& first = sources.front();
  CowString text;
  switch (first.priority) {
    case PackageSourceServer:
      needsDownload_ = true;
      url = first.location;
      return true;
    case PackageSourceFile:
      // A failed read leaves the earlier text in place and answers false just like a successful
      // one.
      if (readPackedTextFile(controller(), *controller().getHalIn(), first.location, text)) {
        setText(text);
      }
      return false;
    default:
      if (extractPackagedText(controller(), *licence, text)) setText(text);
      return false;
  }
}

void PageLicenseLogic::startLicenceDownload(const CowString& url) {
  const std::shared_ptr<core::Feature> licence = controller().findLicense();
  const CowString digest = licence ? licence->digest() : CowString();
  std::shared_ptr<DownloadJob> job;
  controller().getDownloadManager()->enqueue(url, digest, kDownloadTimeoutMs, this, job);
  // onDone clears job_ under the same lock, so a job stored here is dropped when its onDone comes
  // later.
  std::lock_guard lock(mutex_);
  // A download that ended before this line already let go of its job.
  const int state = job->state;
  if (state != kJobDone && state != kJobCancelled) job_ = std::move(job);
}

bool PageLicenseLogic::stopLicenceDownload(bool confirmed) {
  std::shared_ptr<DownloadJob> job;
  {
    std::lock_guard lock(mutex_);
    job = job_;
  }
  if (!job) return true;
  if (!confirmed && !controller().getMessageSink()->confirmStopEulaDownload()) return false;
  // Does not wait for the job to end, unlike the destructor.
  controller().getDownloadManager()->cancelJob(job);
  return true;
}

CowString PageLicenseLogic::getLicenceText() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void PageLicenseLogic::setText(const CowString& text) {
  std::lock_guard lock(mutex_);
  text_ = text;
}

void PageLicenseLogic::reportProgress(std::uint64_t bytes) {
  if (LicenceDownloadListener* listener = listener_) listener->downloadProgress(bytes);
}

void PageLicenseLogic::onStart(const std::shared_ptr<DownloadJob>&, std::uint64_t total) {
  reportProgress(total);
  std::lock_guard lock(mutex_);
  // Drops what an earlier start left, so that a repeated body is not appended to it.
  data_.clear();
  data_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, kMaximumReservation)));
}

bool PageLicenseLogic::onProgress(const std::shared_ptr<DownloadJob>&, std::uint64_t count,
                                  const std::uint8_t* bytes) {
  reportProgress(count);
  std::lock_guard lock(mutex_);
  // The subtraction cannot wrap, because data_ never grows past the limit. With 67108000 of the
  // 67108864 bytes held, a chunk of 864 still fits and one of 865 is refused.
  if (count > kMaximumLicenceBytes - data_.size()) return false;
  data_.insert(data_.end(), bytes, bytes + count);
  return true;
}

void PageLicenseLogic::onDone(const std::shared_ptr<DownloadJob>& job, int result, bool&) {
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    if (job_ == job) job_.reset();
    // Takes the bytes out under the lock, so the file work below runs without it.
    bytes.swap(data_);
  }
  if (result == kDownloadOk) {
    platform::PlatformAccess& halIn = *controller().getHalIn();
    const CowString path = platform::joinPath(controller().getTempFolder(), kDownloadFileName);
    CowString text;
    if (platform::writeWholeFile(halIn, bytes, path) &&
        readPackedTextFile(controller(), halIn, path, text)) {
      // Stored before downloadDone, so a listener can fetch the new text from within that call.
      setText(text);
    }
    halIn.deleteFile(path);
  }
  if (LicenceDownloadListener* listener = listener_) listener->downloadDone(result);
}

}  // namespace instlogic
