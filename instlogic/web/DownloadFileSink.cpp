/*
 * Writes a download's body to a temporary file and moves it over the target once the attempt ends
 * with kDownloadOk. An attempt runs through onStart (only when a length was announced), onBegin,
 * onProgress per chunk and onDone. Whether file_ is open carries the verdict between them: while
 * it is closed, onProgress refuses the chunk and onDone discards. These calls hold mutex_, because
 * cancelJob runs onDone on its caller's thread while the worker may be inside onBegin.
 */
#include "instlogic/web/DownloadFileSink.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/InstallerFiles.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/PlatformFile.h"

namespace instlogic {

using zelutils::CowString;
using zelutils::PlatformFile;

namespace {

// Names tried before onBegin gives up on finding a free one (a name can only
// be taken by a file another process left behind).
constexpr int kNameAttempts = 16;

CowString urlOf(const std::shared_ptr<DownloadJob>& job) { return job ? job->url : CowString(); }

}  // namespace

DownloadFileSink::DownloadFileSink(std::shared_ptr<platform::PlatformAccess> platform,
                                   CowString targetPath, std::uint64_t limit)
    : platform_(std::move(platform)), targetPath_(std::move(targetPath)), limit_(limit) {}

DownloadFileSink::~DownloadFileSink() {
  std::lock_guard lock(mutex_);
  discardLocked();
}

bool DownloadFileSink::landed() const {
  std::lock_guard lock(mutex_);
  return landed_;
}

void DownloadFileSink::onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) {
  std::lock_guard lock(mutex_);
  if (total <= limit_) return;
  zelutils::logW(u"The download of %s announces %I64u bytes, more than %I64u", urlOf(job), total,
                 limit_);
  // Only recorded here, as onStart has no result to refuse with; onBegin consumes the flag and
  // opens no file.
  announcedTooMuch_ = true;
}

void DownloadFileSink::onBegin(const std::shared_ptr<DownloadJob>& job) {
  std::lock_guard lock(mutex_);
  discardLocked();
  landed_ = false;
  written_ = 0;
  // Without a file the first chunk is refused.
  if (std::exchange(announcedTooMuch_, false)) return;
  // A cancelJob that overtook this call has ended the job already.
  if (job && job->state == kJobCancelled) return;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const CowString candidate = platform::temporaryPathBeside(targetPath_, u"dl");
    if (file_.open(platform_, candidate,
                   PlatformFile::kCreateNew | PlatformFile::kWrite | PlatformFile::kDenyWrite)) {
      temporaryPath_ = candidate;
      return;
    }
  }
}

bool DownloadFileSink::onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                                  const std::uint8_t* bytes) {
  std::lock_guard lock(mutex_);
  if (!file_.isOpen()) return false;
  // written_ never passes limit_, so the subtraction cannot wrap, while written_ + count could.
  // With a limit of 100 and 90 written, 10 more bytes pass and 11 are refused.
  if (count > limit_ - written_) {
    zelutils::logW(u"The download of %s goes beyond %I64u bytes", urlOf(job), limit_);
    return false;
  }
  written_ += count;
  while (count != 0) {
    const auto piece = static_cast<std::int32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
    if (file_.write(bytes, piece) != piece) return false;
    bytes += piece;
    count -= static_cast<std::uint64_t>(piece);
  }
  return true;
}

void DownloadFileSink::onDone(const std::shared_ptr<DownloadJob>&, int result, bool&) {
  std::lock_guard lock(mutex_);
  // A job cancelled between onStart and onBegin never reaches the reset in onBegin, so the flag is
  // dropped here too.
  announcedTooMuch_ = false;
  if (result != kDownloadOk || !file_.isOpen()) {
    discardLocked();
    return;
  }
  if (file_.close() && platform::replaceFile(*platform_, temporaryPath_, targetPath_)) {
    // The temporary name is given up, so that a later discardLocked has nothing to delete.
    temporaryPath_ = CowString();
    landed_ = true;
    return;
  }
  discardLocked();
}

void DownloadFileSink::discardLocked() {
  file_.close();
  if (temporaryPath_.isEmpty()) return;
  platform_->deleteFile(temporaryPath_);
  temporaryPath_ = CowString();
}

}  // namespace instlogic
