// The receiver of one download and the job it receives for. A DownloadManager
// (instlogic/web/DownloadManager.h) runs each job on its worker thread and
// hands the body to the job's sink chunk by chunk.
//
// Call order of one attempt: onStart (only when the response announced its
// size), onBegin, onProgress per chunk, onDone with the attempt's result. A
// job cancelled by DownloadManager::cancelJob gets one onDone with
// kDownloadCancelled on the canceller's thread instead.
//
// Threads and the manager's lock:
// - onStart and onProgress run on the worker with the manager's lock held, so
//   that no chunk reaches a sink after its job was cancelled. They only
//   record, write a chunk or post; they never call enqueue, cancel or
//   cancelJob of the same manager.
// - onBegin and the worker's onDone run on the worker without the lock; from
//   onDone a sink may ask the user, enqueue, cancel or cancelJob.
// - onDone with kDownloadCancelled from cancelJob runs on the canceller's
//   thread and may overlap the worker's onBegin of the same attempt.
// - A sink cannot rely on onStart to prepare (a server without
//   Content-Length never sends one): it prepares in onBegin or at its first
//   chunk.
//
// Whoever owns a sink destroys it, never the manager. Before destroying a
// sink its owner calls DownloadManager::cancelJob and then
// DownloadManager::waitForJobEnd for each of its jobs, so that no call ever
// reaches a destroyed sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class DataSink;

// Job states.
inline constexpr int kJobQueued = 0;
inline constexpr int kJobRunning = 1;
inline constexpr int kJobCancelled = 2;
inline constexpr int kJobDone = 3;

// Results of one attempt.
inline constexpr int kDownloadOk = 0;              // the whole body; size and digest agree
inline constexpr int kDownloadNoHandle = 1;        // no internet, connection or request handle
inline constexpr int kDownloadSendFailed = 2;      // not sent, or the status is not 2xx
inline constexpr int kDownloadTransferFailed = 3;  // data query or read error, size, digest
inline constexpr int kDownloadRefused = 4;         // the sink refused a chunk
inline constexpr int kDownloadCancelled = 5;       // the job or the manager was cancelled

// One download, held by shared pointers: the caller's handle, the manager's
// queue and its worker. Sinks tell jobs apart by the object's identity.
struct DownloadJob {
  zelutils::CowString url;
  // SHA-1 of the whole body as 40 upper-case hex digits; empty: no check.
  zelutils::CowString expectedDigest;
  // The connect and receive time-out of the request.
  int timeoutMs = 0;
  DataSink* sink = nullptr;  // not owned
  // kJobQueued, kJobRunning, kJobCancelled or kJobDone; changed only by the
  // manager under its lock, readable by every holder of the job.
  std::atomic<int> state{kJobQueued};
};

class DataSink {
 public:
  // Once per attempt when the response has a Content-Length: the body's size.
  virtual void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) = 0;
  // Once per attempt, before the first chunk.
  virtual void onBegin(const std::shared_ptr<DownloadJob>& job) = 0;
  // One chunk of at most 64 KiB, valid only during the call. False refuses it
  // and ends the attempt with kDownloadRefused.
  virtual bool onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                          const std::uint8_t* bytes) = 0;
  // The result of the attempt. retry comes in false; set to true it makes the
  // worker run the job again from a new request, unless the job was
  // cancelled meanwhile or the manager is being destroyed.
  virtual void onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) = 0;

 protected:
  ~DataSink() = default;
};

}  // namespace instlogic
