#include "instlogic/web/DownloadManager.h"

#include <algorithm>
#include <utility>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/web/HttpClient.h"
#include "shim/inet/Inet.h"
#include "shim/kernel/Errors.h"
#include "zelutils/ThreadUtils.h"
#include "zelutils/formats/Digests.h"

namespace instlogic {

using zelutils::CowString;

namespace {

using Lock = boost::unique_lock<boost::mutex>;

bool contains(const std::vector<std::shared_ptr<DownloadJob>>& jobs,
              const std::shared_ptr<DownloadJob>& job) {
  return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
}

// Asks how many body bytes are ready. The last error is cleared first, so
// that the check of a body without Content-Length sees only this call's.
bool queryDataAvailable(HINTERNET request, DWORD& available) {
  SetLastError(0);
  available = 0;
  if (InternetQueryDataAvailable(request, &available, 0, 0)) return true;
  logLastError(u"InternetQueryDataAvailable");
  return false;
}

bool isCancelled(const DownloadJob& job) { return job.state == kJobCancelled; }

}  // namespace

bool downloadSizeMatches(std::uint64_t received, std::int64_t contentLength) {
  return contentLength == 0 || received == static_cast<std::uint64_t>(contentLength);
}

DownloadManager::~DownloadManager() {
  boost::thread worker;
  {
    Lock lock(mutex_);
    stopping_ = true;
    wakeWorker_.notify_all();
    worker = std::move(worker_);
  }
  // No time limit: every blocking call of an attempt has its own time-out.
  if (worker.joinable()) worker.join();
}

void DownloadManager::enqueue(const CowString& url, const CowString& expectedDigest, int timeoutMs,
                              DataSink* sink, std::shared_ptr<DownloadJob>& job) {
  auto newJob = std::make_shared<DownloadJob>();
  newJob->url = url;
  newJob->expectedDigest = expectedDigest;
  newJob->timeoutMs = timeoutMs;
  newJob->sink = sink;
  job = newJob;

  Lock lock(mutex_);
  if (!workerStarted_ && !stopping_) {
    // Throws when no thread can be made; nothing is queued then.
    worker_ = zelutils::startGuardedThread([this] { workerLoop(); });
    workerStarted_ = true;
  }
  queue_.push_back(std::move(newJob));
  wakeWorker_.notify_all();
}

void DownloadManager::cancelJob(const std::shared_ptr<DownloadJob>& job) {
  if (!job) return;
  bool cancelledHere = false;
  {
    Lock lock(mutex_);
    const auto queued = std::find(queue_.begin(), queue_.end(), job);
    if (queued != queue_.end()) queue_.erase(queued);
    const int state = job->state;
    if (state == kJobQueued || state == kJobRunning) {
      job->state = kJobCancelled;
      cancelledHere = true;
    } else if (job.get() == jobInDone_) {
      retryCancelled_ = true;
    }
    jobReleased_.notify_all();
  }
  if (cancelledHere) {
    bool retry = false;
    job->sink->onDone(job, kDownloadCancelled, retry);
  }
}

void DownloadManager::cancel() {
  Lock lock(mutex_);
  cancelAll_ = true;
  wakeWorker_.notify_all();
}

void DownloadManager::waitForJobEnd(const std::shared_ptr<DownloadJob>& job) {
  if (!job) return;
  Lock lock(mutex_);
  jobReleased_.wait(lock, [&] { return !workerHolds(job) && !contains(queue_, job); });
}

bool DownloadManager::checkPresence(const CowString& url, int timeoutMs,
                                    std::int64_t expectedSize) {
  return checkRemoteFile(url, timeoutMs, expectedSize);
}

bool DownloadManager::workerHolds(const std::shared_ptr<DownloadJob>& job) const {
  return contains(workerJobs_, job);
}

void DownloadManager::workerLoop() {
  for (;;) {
    const std::shared_ptr<DownloadJob> job = nextJob();
    if (!job) return;
    runJob(job);
    Lock lock(mutex_);
    workerJobs_.clear();
    jobReleased_.notify_all();
  }
}

std::shared_ptr<DownloadJob> DownloadManager::nextJob() {
  Lock lock(mutex_);
  // Drained jobs end as cancelled, each with exactly one result; their sinks
  // are called without the lock, so a sink may enqueue from onDone (such a
  // job is drained too).
  while ((stopping_ || cancelAll_) && !queue_.empty()) {
    workerJobs_.swap(queue_);
    for (const auto& job : workerJobs_) job->state = kJobCancelled;
    lock.unlock();
    for (const auto& job : workerJobs_) {
      bool retry = false;
      job->sink->onDone(job, kDownloadCancelled, retry);
    }
    lock.lock();
    workerJobs_.clear();
    jobReleased_.notify_all();
  }
  // After a wake-up the queue is not drained again: a job queued after
  // cancel is taken and its attempt ends as cancelled.
  for (;;) {
    if (!queue_.empty()) {
      std::shared_ptr<DownloadJob> job = queue_.front();
      queue_.erase(queue_.begin());
      job->state = kJobRunning;
      workerJobs_.assign(1, job);
      return job;
    }
    if (stopping_) return nullptr;
    wakeWorker_.wait(lock);
  }
}

void DownloadManager::runJob(const std::shared_ptr<DownloadJob>& job) {
  bool retry = false;
  do {
    logDownloadStart(job->url);
    const int result = downloadJob(job);
    logDownloadResult(job->url, result);
    {
      Lock lock(mutex_);
      // Cancelled meanwhile: cancelJob gave the job its one result.
      if (isCancelled(*job)) return;
      job->state = kJobDone;
      jobInDone_ = job.get();
      retryCancelled_ = false;
    }
    // Without the lock: the sink may ask the user, and the Stop button's
    // cancelJob must not wait for the answer.
    retry = false;
    job->sink->onDone(job, result, retry);
    Lock lock(mutex_);
    jobInDone_ = nullptr;
    if (retry && !retryCancelled_ && !stopping_) {
      job->state = kJobRunning;
    } else {
      retry = false;
    }
  } while (retry);
}

int DownloadManager::downloadJob(const std::shared_ptr<DownloadJob>& job) {
  // An earlier failure on this thread must not fail this attempt.
  SetLastError(0);
  HINTERNET internet = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  std::vector<std::uint8_t> headers;
  std::int64_t contentLength = 0;
  int result = httpRequest(job->url, job->timeoutMs, false, internet, connection, request, headers,
                           contentLength);
  if (result == kHttpOk) {
    // The client keeps the headers exactly when the response had a
    // Content-Length.
    const bool sized = !headers.empty();
    headers.clear();
    result = receiveBody(job, request, contentLength, sized);
  }
  closeInternetHandle(request);
  closeInternetHandle(connection);
  closeInternetHandle(internet);
  return result;
}

int DownloadManager::receiveBody(const std::shared_ptr<DownloadJob>& job, HINTERNET request,
                                 std::int64_t contentLength, bool sized) {
  {
    Lock lock(mutex_);
    if (sized) {
      if (isCancelled(*job)) return kDownloadCancelled;
      job->sink->onStart(job, static_cast<std::uint64_t>(contentLength));
    }
    // No onBegin after cancelJob either.
    if (isCancelled(*job)) return kDownloadCancelled;
  }
  job->sink->onBegin(job);

  const bool checkDigest = !job->expectedDigest.isEmpty();
  zelutils::Sha1 digest;
  std::vector<std::uint8_t> chunk;
  std::uint64_t total = 0;
  DWORD available = 0;
  if (!queryDataAvailable(request, available)) return kDownloadTransferFailed;
  for (;;) {
    {
      Lock lock(mutex_);
      if (stopping_ || cancelAll_) return kDownloadCancelled;
    }
    if (available == 0) break;
    // A number from the network never sizes a buffer beyond one chunk.
    chunk.resize(std::min<DWORD>(available, kMaximumChunk));
    DWORD read = 0;
    if (!InternetReadFile(request, chunk.data(), static_cast<DWORD>(chunk.size()), &read)) {
      logLastError(u"InternetReadFile");
      return kDownloadTransferFailed;
    }
    read = std::min<DWORD>(read, static_cast<DWORD>(chunk.size()));
    if (checkDigest && read != 0) digest.update(read, chunk.data());
    total += read;
    {
      Lock lock(mutex_);
      if (isCancelled(*job)) return kDownloadCancelled;
      if (!job->sink->onProgress(job, read, chunk.data())) {
        logError(u"progress.onProgress");
        return kDownloadRefused;
      }
    }
    if (!queryDataAvailable(request, available)) return kDownloadTransferFailed;
  }

  if (contentLength != 0) {
    if (!downloadSizeMatches(total, contentLength)) {
      logError(u"Bad file size");
      return kDownloadTransferFailed;
    }
  } else if (GetLastError() != 0) {
    logLastError(u"Unknown error in download");
    return kDownloadTransferFailed;
  }
  if (checkDigest) {
    CowString computed;
    digest.hexDigest(computed);
    // Exact: a digest written in lower case does not match.
    if (computed != job->expectedDigest) {
      logError(u"Bad digest");
      return kDownloadTransferFailed;
    }
  }
  return kDownloadOk;
}

}  // namespace instlogic
