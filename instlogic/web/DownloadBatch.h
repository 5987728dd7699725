// A list of files downloaded together (the installer's translation files)
// and presented to a receiver as one stream: the receiver's onStart comes
// first with 10240 bytes per item, each item that lands adds 10240 bytes of
// progress (a null data pointer: receivers of a batch count, never read), and
// one onDone comes when every item has ended, with the result of the item
// that ended last. The receiver's retry flag is ignored.
//
// Each item writes its file like a DownloadFileSink: a temporary file beside
// the target that takes the target's name only after the manager checked the
// size and the digest, so a file appears complete or not at all. An item
// succeeds when the manager's result is 0 and its file took its name
// (otherwise 3).
//
// Threads and locks: start queues the items and announces the stream while it
// holds the batch's lock, and an item's end takes that lock before it reports,
// so the receiver hears the start before anything else; the receiver is
// called with that lock held and must never call the batch. The items'
// onStart and onProgress (called under the manager's lock) never take it;
// cancel, clear and the destructor call the manager without it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "instlogic/web/DataSink.h"
#include "instlogic/web/DownloadFileSink.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class DownloadBatch;
class DownloadManager;

// One file of a batch; the DataSink of its download job.
class BatchItem final : public DataSink {
 public:
  BatchItem(DownloadBatch& batch, std::shared_ptr<platform::PlatformAccess> platform,
            zelutils::CowString target, std::uint16_t languageId, zelutils::CowString digest,
            zelutils::CowString url);
  BatchItem(const BatchItem&) = delete;
  BatchItem& operator=(const BatchItem&) = delete;

  const zelutils::CowString& target() const { return file_.targetPath(); }
  std::uint16_t languageId() const { return languageId_; }
  const zelutils::CowString& digest() const { return digest_; }
  const zelutils::CowString& url() const { return url_; }
  // Null until start queued it.
  std::shared_ptr<DownloadJob> job() const;

  void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) override;
  // Prepares a fresh temporary file (onStart is not called for a response
  // without Content-Length).
  void onBegin(const std::shared_ptr<DownloadJob>& job) override;
  // Accepted only when written whole.
  bool onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                  const std::uint8_t* bytes) override;
  // Lands or discards the file, then tells the batch.
  void onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) override;

 private:
  friend class DownloadBatch;

  DownloadBatch& batch_;
  const std::uint16_t languageId_;
  const zelutils::CowString digest_;
  const zelutils::CowString url_;
  DownloadFileSink file_;
  // Guarded by the batch's mutex.
  std::shared_ptr<DownloadJob> job_;
  bool ended_ = false;
};

class DownloadBatch {
 public:
  // Bytes of the stream per item.
  static constexpr std::uint64_t kItemUnits = 10240;
  // The connect and receive time-out of each download.
  static constexpr int kTimeoutMs = 8000;

  DownloadBatch(DownloadManager& manager, DataSink& receiver,
                std::shared_ptr<platform::PlatformAccess> platform);
  // Cancels what is still queued or running and waits until no sink call of
  // the items runs; the receiver hears nothing more.
  ~DownloadBatch();
  DownloadBatch(const DownloadBatch&) = delete;
  DownloadBatch& operator=(const DownloadBatch&) = delete;

  // Appends an item: its file's path, its language, the SHA-1 the manager
  // checks (40 upper-case hex digits; empty: none) and its address.
  void add(const zelutils::CowString& target, std::uint16_t languageId,
           const zelutils::CowString& digest, const zelutils::CowString& url);
  // Queues every item not queued yet and announces the stream to the
  // receiver; nothing without such items.
  void start();
  // Cancels the job of every item; each ends with 5.
  void cancel();
  std::size_t count() const;
  // As the destructor, then the list is emptied and the receiver hears the
  // next start again.
  void clear();
  // Null outside the list.
  std::shared_ptr<BatchItem> item(std::size_t index) const;

 private:
  friend class BatchItem;

  void itemEnded(BatchItem& item, const std::shared_ptr<DownloadJob>& job, int result);
  // Destruction and clear: cancels every job quietly and waits until no sink
  // call of the items runs.
  void cancelAndWait();

  DownloadManager& manager_;
  DataSink& receiver_;
  const std::shared_ptr<platform::PlatformAccess> platform_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<BatchItem>> items_;
  std::size_t queuedCount_ = 0;
  std::size_t endedCount_ = 0;
  // Destruction or clear under way: items end without reports.
  bool closing_ = false;
};

}  // namespace instlogic
