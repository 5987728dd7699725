/*
 * Presents several file downloads to one receiver as a single download. start queues a job per
 * item with the item as its sink; the item lets its file object do the writing and reports its end
 * to the batch. Progress is counted in fixed units per item, not in bytes. The batch's mutex
 * guards the items, their jobs and the counters, and it is held during calls to the receiver.
 */
#include "instlogic/web/DownloadBatch.h"

#include <utility>

#include "instlogic/web/DownloadManager.h"

namespace instlogic {

using zelutils::CowString;

// ---- BatchItem

BatchItem::BatchItem(DownloadBatch& batch, std::shared_ptr<platform::PlatformAccess> platform,
                     CowString target, std::uint16_t languageId, CowString digest, CowString url)
    : batch_(batch),
      languageId_(languageId),
      digest_(std::move(digest)),
      url_(std::move(url)),
      // The bulletin states no size of a translation file.
      file_(std::move(platform), std::move(target), kUnstatedDownloadLimit) {}

// The batch's lock is needed because start fills job_ under it, possibly while another thread
// asks.
std::shared_ptr<DownloadJob> BatchItem::job() const {
  std::lock_guard lock(batch_.mutex_);
  return job_;
}

// The item's byte size is dropped, as the batch announces its own units.
void BatchItem::onStart(const std::shared_ptr<DownloadJob>&, std::uint64_t) {}

void BatchItem::onBegin(const std::shared_ptr<DownloadJob>& job) { file_.onBegin(job); }

bool BatchItem::onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                           const std::uint8_t* bytes) {
  return file_.onProgress(job, count, bytes);
}

void BatchItem::onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) {
  file_.onDone(job, result, retry);
  // landed is asked only after the file object has handled the end: a complete body that did not
  // become a file counts as failed.
  if (result == kDownloadOk && !file_.landed()) result = kDownloadTransferFailed;
  batch_.itemEnded(*this, job, result);
}

// ---- DownloadBatch

DownloadBatch::DownloadBatch(DownloadManager& manager, DataSink& receiver,
                             std::shared_ptr<platform::PlatformAccess> platform)
    : manager_(manager), receiver_(receiver), platform_(std::move(platform)) {}

// The jobs hold plain pointers to the items, and the items call back into the batch, so every job
// must have ended before the members go.
DownloadBatch::~DownloadBatch() { cancelAndWait(); }

void DownloadBatch::add(const CowString& target, std::uint16_t languageId, const CowString& digest,
                        const CowString& url) {
  auto item = std::make_shared<BatchItem>(*this, platform_, target, languageId, digest, url);
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
}

void DownloadBatch::start() {
  std::lock_guard lock(mutex_);
  std::shared_ptr<DownloadJob> firstJob;
  std::size_t queued = 0;
  for (const std::shared_ptr<BatchItem>& item : items_) {
    // Items from an earlier start are passed over, so start can be called again after more add
    // calls. With 3 items queued before and 2 new ones, it announces 2 * kItemUnits and
    // queuedCount_ becomes 5.
    if (item->job_) continue;
    // The manager calls no sink under this lock: an item that ends at once
    // waits in itemEnded until the stream has been announced.
    manager_.enqueue(item->url(), item->digest(), kTimeoutMs, item.get(), item->job_);
    if (!firstJob) firstJob = item->job_;
    ++queued;
  }
  if (queued == 0) return;
  queuedCount_ += queued;
  receiver_.onStart(firstJob, queued * kItemUnits);
}

void DownloadBatch::cancel() {
  std::vector<std::shared_ptr<DownloadJob>> jobs;
  {
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<BatchItem>& item : items_) jobs.push_back(item->job_);
  }
  // Called without the lock, because cancelJob may run onDone on this thread and itemEnded takes
  // the lock itself. closing_ stays false here, so the receiver still hears of the end.
  for (const std::shared_ptr<DownloadJob>& job : jobs) manager_.cancelJob(job);
}

std::size_t DownloadBatch::count() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void DownloadBatch::clear() {
  // Items may be destroyed only after this wait; closing_ is reset afterwards so that the batch
  // can be used again.
  cancelAndWait();
  std::lock_guard lock(mutex_);
  items_.clear();
  queuedCount_ = 0;
  endedCount_ = 0;
  closing_ = false;
}

std::shared_ptr<BatchItem> DownloadBatch::item(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < items_.size() ? items_[index] : nullptr;
}

void DownloadBatch::itemEnded(BatchItem& item, const std::shared_ptr<DownloadJob>& job,
                              int result) {
  std::lock_guard lock(mutex_);
  // An item ends once; an item never queued has nothing to report.
  if (item.ended_ || !item.job_) return;
  item.ended_ = true;
  ++endedCount_;
  if (closing_) return;
  if (result == kDownloadOk) {
    // The count is in units and there are no bytes to read. Failed items add nothing: with one
    // failure among 3 items the progress ends at 2 * kItemUnits.
    receiver_.onProgress(job, kItemUnits, nullptr);
  }
  if (endedCount_ == queuedCount_) {
    bool ignored = false;
    // The receiver gets the job and result of the item that ended last; its wish for a retry is
    // not followed.
    receiver_.onDone(job, result, ignored);
  }
}

void DownloadBatch::cancelAndWait() {
  std::vector<std::shared_ptr<DownloadJob>> jobs;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a receiver call in progress finishes first and no later item end
    // reaches the receiver.
    closing_ = true;
    for (const std::shared_ptr<BatchItem>& item : items_) jobs.push_back(item->job_);
  }
  for (const std::shared_ptr<DownloadJob>& job : jobs) manager_.cancelJob(job);
  // Waiting with the lock held would block forever on a worker that is itself waiting for it in
  // itemEnded.
  for (const std::shared_ptr<DownloadJob>& job : jobs) manager_.waitForJobEnd(job);
}

}  // namespace instlogic
