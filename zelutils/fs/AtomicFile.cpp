#include "zelutils/fs/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <random>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/PlatformFile.h"

namespace zelutils {
namespace {

// Names tried before open gives up on finding a free one.
constexpr int kNameAttempts = 16;
// The largest count PlatformFile::write takes at once.
constexpr std::size_t kLargestWrite = 0x7FFFFFFF;

std::atomic<int> gWritesUntilFailure{0};

// A different number for every temporary file of this process, and unlikely
// to meet the numbers of another process in the same folder.
std::uint32_t nextUniqueNumber() {
  static const std::uint32_t seed = std::random_device{}();
  static std::atomic<std::uint32_t> counter{0};
  // Odd multiplier: distinct counters give distinct numbers.
  return seed ^ (counter.fetch_add(1) * 0x9E3779B1u);
}

CowString temporaryPathFor(const CowString& targetPath) {
  return targetPath + formatString(u".~%08X.tmp", nextUniqueNumber());
}

// True when the write planned by failWriteForTesting is this one.
bool plannedWriteFailure() {
  int remaining = gWritesUntilFailure.load();
  while (remaining > 0) {
    if (gWritesUntilFailure.compare_exchange_weak(remaining, remaining - 1)) return remaining == 1;
  }
  return false;
}

}  // namespace

void AtomicFile::failWriteForTesting(int number) { gWritesUntilFailure = std::max(number, 0); }

bool AtomicFile::open(const CowString& targetPath) {
  discard();
  failed_ = false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const CowString candidate = temporaryPathFor(targetPath);
    bool created = false;
    int error = PlatformFile::kOpenOk;
    const HANDLE handle = PlatformFile::open(
        candidate, PlatformFile::kCreateNew | PlatformFile::kWrite | PlatformFile::kDenyWrite,
        created, error);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      targetPath_ = targetPath;
      temporaryPath_ = candidate;
      return true;
    }
    if (error != PlatformFile::kOpenFileExists) return false;
  }
  return false;
}

bool AtomicFile::write(const void* data, std::size_t count) {
  if (!isOpen() || failed_) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const auto piece = static_cast<std::uint32_t>(std::min(count, kLargestWrite));
    if (plannedWriteFailure()) {
      SetLastError(ERROR_WRITE_FAULT);
      failed_ = true;
      return false;
    }
    if (PlatformFile::write(handle_, bytes, piece) != static_cast<std::int32_t>(piece)) {
      failed_ = true;
      return false;
    }
    bytes += piece;
    count -= piece;
  }
  return true;
}

bool AtomicFile::commit() {
  if (!isOpen()) return false;
  bool ok = !failed_ && PlatformFile::flush(handle_);
  ok = PlatformFile::close(handle_) && ok;
  handle_ = INVALID_HANDLE_VALUE;
  ok = ok &&
       MoveFileExW(temporaryPath_.c_str(), targetPath_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (ok) {
    temporaryPath_.clear();
    targetPath_.clear();
    return true;
  }
  discard();
  return false;
}

void AtomicFile::discard() {
  // What made the file fail stays the last error.
  const DWORD error = GetLastError();
  if (isOpen()) PlatformFile::close(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (!temporaryPath_.isEmpty()) deleteRegularFile(temporaryPath_, true);
  temporaryPath_.clear();
  targetPath_.clear();
  SetLastError(error);
}

}  // namespace zelutils
