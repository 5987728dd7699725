/*
 * Reads, writes, replaces and copies whole files and prepares folders through the platform-access
 * object it is handed. writeWholeFile chains the others: writeNewFile fills a temporary file
 * through writeAll, then replaceFile moves it into place, so a write that breaks off part way has
 * not yet touched the old file. Handles are plain numbers compared with kNoFile and closed by
 * hand, except in copyFileBetweenPlatforms, which uses two PlatformFileHandle objects. The only
 * state kept between calls is the counter in temporaryPathBeside.
 */
#include "platform/InstallerFiles.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <string>

#include "platform/PathText.h"
#include "platform/PlatformFileHandle.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Threads.h"

namespace platform {

namespace {

// The largest count one read or write call is asked for.
constexpr std::uint64_t kLargestCall = std::uint64_t{1} << 30;

// A write that moves fewer bytes than asked is a failure, not retried. An empty vector skips the
// loop and succeeds.
bool writeAll(PlatformAccess& platform, std::int32_t file, const std::vector<std::uint8_t>& bytes) {
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    // The cap keeps the count within std::int32_t: 2.5 GiB go as 1, 1 and 0.5 GiB.
    const auto count = static_cast<std::int32_t>(std::min(bytes.size() - done, kLargestCall));
    if (platform.writeFile(file, bytes.data() + done, count) != count) return false;
    done += static_cast<std::uint64_t>(count);
  }
  return true;
}

}  // namespace

bool readWholeFile(PlatformAccess& platform, std::vector<std::uint8_t>& bytes,
                   const CowString& path) {
  bytes.clear();
  std::uint64_t size = 0;
  // The upper limit also keeps the cast to std::size_t exact where that type has 32 bits.
  if (!platform.getFileSize(path, size) || size == 0 ||
      size > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  const std::int32_t file = platform.openFileForRead(path);
  if (file == kNoFile) return false;
  bool complete = true;
  // Caught here so that the handle opened above is still closed below; the read loop is then
  // skipped.
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  for (std::uint64_t done = 0; complete && done < size;) {
    const auto count = static_cast<std::int32_t>(std::min(size - done, kLargestCall));
    complete = platform.readFile(file, bytes.data() + done, count) == count;
    done += static_cast<std::uint64_t>(count);
  }
  platform.closeFile(file);
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  if (!complete) std::vector<std::uint8_t>().swap(bytes);
  return complete;
}

bool replaceFile(PlatformAccess& platform, const CowString& replacement, const CowString& path) {
  if (platform.moveFileEx(replacement, path, MOVEFILE_REPLACE_EXISTING)) return true;
  bool isFolder = false;
  // Moving aside only helps when a file is in the way; a missing target or a folder ends the
  // attempt here.
  if (!platform.exists(path, &isFolder) || isFolder) return false;
  const CowString previous = path + u".~old";
  // Clears a leftover of an earlier run out of the way of the next move. Usually there is none, so
  // the result is ignored.
  platform.deleteFile(previous);
  if (!platform.moveFile(path, previous)) return false;
  if (!platform.moveFile(replacement, path)) {
    platform.moveFile(previous, path);
    return false;
  }
  if (platform.deleteFile(previous)) return true;
  // The old file cannot go (read-only): it takes its place again rather
  // than staying beside the new one.
  platform.moveFile(path, replacement);
  // Comes after the new file has gone back to its own name, because path must be free first. The
  // caller can then still delete the replacement.
  platform.moveFile(previous, path);
  return false;
}

bool writeNewFile(PlatformAccess& platform, const std::vector<std::uint8_t>& bytes,
                  const CowString& path) {
  const std::int32_t file = platform.openFileForWrite(path);
  if (file == kNoFile) return false;
  const bool written = writeAll(platform, file, bytes) && platform.flushFile(file);
  // closeFile stands first in the condition so that the handle is closed even when writing failed,
  // and before the file is deleted.
  if (platform.closeFile(file) && written) return true;
  platform.deleteFile(path);
  return false;
}

CowString temporaryPathBeside(const CowString& path, const char16_t* tag) {
  static std::atomic<std::uint32_t> counter{0};
  // fetch_add hands each caller a different number, even when threads call at once, until the
  // 32-bit counter wraps.
  return path + u".~" + tag +
         zelutils::formatString(u"%u-%u.tmp", GetCurrentProcessId(), counter.fetch_add(1));
}

bool writeWholeFile(PlatformAccess& platform, const std::vector<std::uint8_t>& bytes,
                    const CowString& path) {
  const CowString temporary = path + u".~tmp";
  if (!writeNewFile(platform, bytes, temporary)) return false;
  if (replaceFile(platform, temporary, path)) return true;
  platform.deleteFile(temporary);
  return false;
}

bool copyFileBetweenPlatforms(const std::shared_ptr<PlatformAccess>& source,
                              const CowString& sourcePath,
                              const std::shared_ptr<PlatformAccess>& target,
                              const CowString& targetPath) {
  constexpr std::uint64_t kChunk = 8192;
  if (!source || !target) return false;
  // Compares the pointers: two separate objects take the chunk route even if they reach the same
  // storage.
  if (source == target) return source->copyFile(sourcePath, targetPath, false);
  PlatformFileHandle input;
  std::uint64_t remaining = 0;
  if (!input.openForRead(source, sourcePath) ||
      !source->getOpenFileSize(input.getHandle(), remaining)) {
    return false;
  }
  PlatformFileHandle output;
  if (!output.openForWrite(target, targetPath)) return false;
  std::uint8_t buffer[kChunk];
  while (remaining > 0) {
    const auto count = static_cast<std::int32_t>(std::min(remaining, kChunk));
    if (input.read(buffer, count) != count || output.write(buffer, count) != count) return false;
    remaining -= static_cast<std::uint64_t>(count);
  }
  return output.close();
}

bool isFolderWritable(PlatformAccess& platform, const CowString& folder) {
  const CowString probe = joinPath(folder, u"testInstaller");
  const std::int32_t file = platform.openFile(probe, kOpenForWriteFlags, nullptr);
  if (file == kNoFile) return false;
  platform.closeFile(file);
  platform.deleteFile(probe);
  return true;
}

bool createDirectories(PlatformAccess& platform, const CowString& path) {
  std::vector<CowString> prefixes;
  pathPrefixes(path, prefixes);
  // pathPrefixes lists the longest path first, so the reverse walk makes "/a" before "/a/b". A
  // file in the place of a folder passes the exists test here; the final check turns it into
  // false.
  for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
    if (!platform.exists(*prefix, nullptr) && !platform.createDirectory(*prefix)) break;
  }
  bool isFolder = false;
  return platform.exists(path, &isFolder) && isFolder;
}

}  // namespace platform
