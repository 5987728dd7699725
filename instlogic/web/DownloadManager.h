// Download jobs run one after another on one worker thread: a GET request
// through httpRequest, the body handed to the job's DataSink chunk by chunk,
// its size and SHA-1 checked, one result per attempt (DataSink.h gives the
// call order, the results and the locking rules of the sinks).
//
// The installer controller owns the process's one manager. The worker starts
// with the first enqueue and ends when the manager is destroyed; the
// destructor joins it, which takes at most about one connect and one receive
// time-out of the running attempt (every blocking call of an attempt has a
// time-out).
//
// Cancelling never waits for a sink: cancelJob of a queued or running job
// ends it with kDownloadCancelled on the caller's thread at once, even while
// the worker is blocked in the network or inside another sink call. cancel
// ends every queued job and every later attempt with kDownloadCancelled for
// the rest of the manager's life.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "instlogic/web/DataSink.h"
#include "shim/inet/Inet.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The size check at the end of a body: with a Content-Length (not 0) the
// bytes received must be exactly that many; without one (0) any count passes.
bool downloadSizeMatches(std::uint64_t received, std::int64_t contentLength);

class DownloadManager {
 public:
  // The largest chunk handed to a sink, whatever the network reports.
  static constexpr std::uint32_t kMaximumChunk = 64 * 1024;

  DownloadManager() = default;
  // Ends the running attempt and every queued job with kDownloadCancelled
  // and joins the worker.
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // Queues a job in state kJobQueued and stores it in job (before the worker
  // can see it); starts the worker on first use.
  void enqueue(const zelutils::CowString& url, const zelutils::CowString& expectedDigest,
               int timeoutMs, DataSink* sink, std::shared_ptr<DownloadJob>& job);

  // A queued or running job is set to kJobCancelled, leaves the queue and
  // gets onDone (kDownloadCancelled) on the caller's thread; a running
  // attempt ends at its next size report or chunk without a second onDone. A
  // done or cancelled job is left alone, except that a retry its running
  // onDone asks for is not run. A null job does nothing.
  void cancelJob(const std::shared_ptr<DownloadJob>& job);

  // Jobs still queued when the worker next looks for work end with
  // kDownloadCancelled without a request, and every later attempt ends with
  // it before its first chunk; never undone.
  void cancel();

  // Returns once no sink call for the job runs on the worker and none will
  // follow: at once for a job that ended or was cancelled; a queued job is
  // waited for until it ran. Never from that job's own sink calls.
  void waitForJobEnd(const std::shared_ptr<DownloadJob>& job);

  // A HEAD request: true when it succeeded and, for an expected size other
  // than 0, the announced length equals it.
  static bool checkPresence(const zelutils::CowString& url, int timeoutMs,
                            std::int64_t expectedSize);

 private:
  void workerLoop();
  // The next job to run (state kJobRunning), after draining the queue when
  // the manager is stopping or cancelling all; null when stopping.
  std::shared_ptr<DownloadJob> nextJob();
  // The attempts of one job with their log lines, as long as its sink asks
  // for a retry.
  void runJob(const std::shared_ptr<DownloadJob>& job);
  // One attempt; its result.
  int downloadJob(const std::shared_ptr<DownloadJob>& job);
  // The body of an attempt whose request succeeded; called with the handles
  // open, the caller closes them.
  int receiveBody(const std::shared_ptr<DownloadJob>& job, HINTERNET request,
                  std::int64_t contentLength, bool sized);
  // Under the lock: whether the worker may still call the job's sink.
  bool workerHolds(const std::shared_ptr<DownloadJob>& job) const;

  mutable boost::mutex mutex_;
  boost::condition_variable wakeWorker_;
  // Signalled whenever the worker lets go of a job.
  boost::condition_variable jobReleased_;
  boost::thread worker_;
  bool workerStarted_ = false;  // never reset: one worker per manager
  std::vector<std::shared_ptr<DownloadJob>> queue_;
  bool stopping_ = false;
  bool cancelAll_ = false;
  // Jobs the worker took and may still call the sink of: the running job, or
  // the jobs being drained.
  std::vector<std::shared_ptr<DownloadJob>> workerJobs_;
  // The job whose worker-side onDone is running, and whether a cancelJob
  // arrived meanwhile (its retry is then not run).
  const DownloadJob* jobInDone_ = nullptr;
  bool retryCancelled_ = false;
};

}  // namespace instlogic
