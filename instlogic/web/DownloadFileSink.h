// A DataSink that stores one download in a file through a platform access.
// The body goes to a new temporary file beside the target, which takes the
// target's place (replacing an existing file) only when the download ended
// with kDownloadOk, after its size and digest were checked
// (platform::replaceFile). Until then, and
// after any failure, the target keeps its old content, and the temporary
// file is removed. The target's folder must exist; no folder is created.
//
// A download is bounded: a response that announces more than the limit (the
// size the bulletin states, or kUnstatedDownloadLimit for files whose size
// it does not state) is refused at its first chunk, before anything is
// written, and a body that goes on past the limit at the chunk that passes
// it; either way the attempt fails and the partial file goes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "instlogic/web/DataSink.h"
#include "platform/PlatformFileHandle.h"

namespace instlogic {

// The most a download whose size nobody states may bring.
inline constexpr std::uint64_t kUnstatedDownloadLimit = std::uint64_t{16} << 20;

class DownloadFileSink final : public DataSink {
 public:
  DownloadFileSink(std::shared_ptr<platform::PlatformAccess> platform,
                   zelutils::CowString targetPath, std::uint64_t limit = kUnstatedDownloadLimit);
  // Removes an unfinished temporary file.
  ~DownloadFileSink();
  DownloadFileSink(const DownloadFileSink&) = delete;
  DownloadFileSink& operator=(const DownloadFileSink&) = delete;

  // Whether the last attempt put the file under its name. A good download
  // whose file could not be closed or moved has not landed.
  bool landed() const;
  const zelutils::CowString& targetPath() const { return targetPath_; }

  // An announced size above the limit refuses the attempt.
  void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) override;
  // Opens a fresh temporary file (each attempt its own), unless the attempt
  // announced too much.
  void onBegin(const std::shared_ptr<DownloadJob>& job) override;
  // Writes the chunk; false when the file is not open, a write falls short
  // or the chunk would pass the limit.
  bool onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                  const std::uint8_t* bytes) override;
  // kDownloadOk lands the file; any other result discards it.
  void onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) override;

 private:
  // Under the lock: closes and deletes the temporary file, if any.
  void discardLocked();

  std::shared_ptr<platform::PlatformAccess> platform_;
  const zelutils::CowString targetPath_;
  const std::uint64_t limit_;
  // onBegin may overlap an onDone from cancelJob on another thread.
  mutable std::mutex mutex_;
  platform::PlatformFileHandle file_;
  zelutils::CowString temporaryPath_;
  // Bytes of the current attempt written so far.
  std::uint64_t written_ = 0;
  // The current attempt announced more than the limit.
  bool announcedTooMuch_ = false;
  bool landed_ = false;
};

}  // namespace instlogic
