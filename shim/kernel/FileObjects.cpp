/*
 * Keeps the process's table of open files with their share modes, and turns host file information,
 * times and error numbers into the device's. An open is registered by enterShare under the file's
 * host identity, and the FileObject that receives the id withdraws it when destroyed. Operations
 * by path only ask shareAllows or shareAllowsBelow and leave no entry. These functions share one
 * table under one mutex. The infoOf functions all end in fromStatx, so a file looks the same
 * however it was reached.
 */
#include "shim/kernel/FileObjects.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "shim/kernel/Errors.h"
#include "shim/kernel/FileAttributes.h"

namespace shim::files {
namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;

struct OpenEntry {
  std::uint64_t id;
  ShareUse use;
  std::string host;  // where the file was opened
};

// Sharing is checked both ways. If the earlier open reads and shares only reading, a later writer
// fails the first test; a later reader that shares nothing fails the second, because the earlier
// open is already reading.
bool conflicts(const ShareUse& earlier, const ShareUse& later) {
  return (later.access & ~earlier.share) != 0 || (earlier.access & ~later.share) != 0;
}

std::mutex gShareMutex;
std::map<FileKey, std::vector<OpenEntry>> gOpens;
// Incremented before use, so the first id is 1 and 0 stays free to mean a refusal.
std::uint64_t gNextShareId = 0;

std::optional<HostInfo> fromStatx(const struct statx& sx) {
  HostInfo info;
  info.mode = sx.stx_mode;
  info.size = sx.stx_size;
  info.key = FileKey{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
  info.links = sx.stx_nlink;
  info.lastAccess = fileTimeFromHost(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  info.lastWrite = fileTimeFromHost(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  // Not every file system records a birth time; the mask tells whether this one did, and the time
  // of the last status change stands in otherwise.
  const struct statx_timestamp& created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  info.creation = fileTimeFromHost(created.tv_sec, created.tv_nsec);
  return info;
}

}  // namespace

std::uint64_t enterShare(FileKey key, ShareUse use, const std::string& host) {
  // An open that neither reads, writes nor deletes (times and attributes
  // only) takes no part in sharing.
  if (use.access == 0) use.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::lock_guard lock(gShareMutex);
  // May create an empty list, but a refusal needs an earlier entry to conflict with, so no empty
  // list is left behind.
  std::vector<OpenEntry>& opens = gOpens[key];
  for (const OpenEntry& open : opens) {
    if (conflicts(open.use, use)) return 0;
  }
  opens.push_back({++gNextShareId, use, host});
  return gNextShareId;
}

void leaveShare(FileKey key, std::uint64_t id) {
  std::lock_guard lock(gShareMutex);
  auto it = gOpens.find(key);
  if (it == gOpens.end()) return;
  std::erase_if(it->second, [id](const OpenEntry& open) { return open.id == id; });
  if (it->second.empty()) gOpens.erase(it);
}

bool shareAllows(FileKey key, ShareUse use) {
  std::lock_guard lock(gShareMutex);
  auto it = gOpens.find(key);
  if (it == gOpens.end()) return true;
  for (const OpenEntry& open : it->second) {
    if (conflicts(open.use, use)) return false;
  }
  return true;
}

bool shareAllowsBelow(const std::string& hostFolder, ShareUse use) {
  // The closing slash keeps neighbours out: for "/fs/Doc" the file "/fs/Docs/a" does not match,
  // while "/fs/Doc/a" does.
  const std::string prefix = hostFolder + "/";
  std::lock_guard lock(gShareMutex);
  for (const auto& [key, opens] : gOpens) {
    for (const OpenEntry& open : opens) {
      if (open.host.compare(0, prefix.size(), prefix) == 0 && conflicts(open.use, use)) return false;
    }
  }
  return true;
}

std::optional<HostInfo> infoOfPath(const std::filesystem::path& host) {
  struct statx sx {};
  if (::statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
      0) {
    return std::nullopt;
  }
  return fromStatx(sx);
}

std::optional<HostInfo> infoOfEntry(int folder, const char* name) {
  struct statx sx {};
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  return fromStatx(sx);
}

std::optional<HostInfo> infoOfResolved(const ResolvedPath& path) {
  // Without an earlier lookup the host is asked now. A lookup that found nothing is trusted as it
  // is, with no second host call.
  if (!path.hostLooked) return infoOfPath(path.host);
  if (!path.hostStatus) return std::nullopt;
  return fromStatx(*path.hostStatus);
}

std::optional<HostInfo> infoOfDescriptor(int fd) {
  struct statx sx {};
  // AT_EMPTY_PATH describes the open file itself, so the answer holds even after the file was
  // renamed or unlinked.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  return fromStatx(sx);
}

DWORD deviceAttributes(const ResolvedPath& path, const HostInfo& info) {
  DWORD attributes = 0;
  if (info.isFolder()) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (info.isReadOnly() && !path.isVolumeRoot) attributes |= FILE_ATTRIBUTE_READONLY;
  if (path.isVolumeRoot) {
    if (path.device != u"\\") attributes |= FILE_ATTRIBUTE_TEMPORARY;  // a storage folder
  } else {
    attributes |= attributeStore()->get(path.device) & kStoredAttributes;
  }
  // FILE_ATTRIBUTE_NORMAL is only valid alone, so it is returned just when no other bit is set.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

FILETIME fileTimeFromHost(std::int64_t seconds, std::uint32_t nanoseconds) {
  // Times outside what a FILETIME can hold are clamped to its ends.
  constexpr std::int64_t kFirst = -kUnixEpochAsFileTime / 10000000;
  // One second is held back so that adding the fraction in the sum below cannot overflow.
  constexpr std::int64_t kLast = (INT64_MAX - kUnixEpochAsFileTime) / 10000000 - 1;
  if (seconds < kFirst) return makeFileTime(0);
  if (seconds > kLast) return makeFileTime(static_cast<std::uint64_t>(INT64_MAX));
  const std::int64_t value = seconds * 10000000 + nanoseconds / 100 + kUnixEpochAsFileTime;
  return makeFileTime(value < 0 ? 0 : static_cast<std::uint64_t>(value));
}

struct timespec hostTimeFromFileTime(const FILETIME& time) {
  // The top bit is masked off so that the value fits a signed number before the epoch is
  // subtracted.
  const std::int64_t sinceEpoch =
      static_cast<std::int64_t>(fileTimeValue(time) & INT64_MAX) - kUnixEpochAsFileTime;
  std::int64_t seconds = sinceEpoch / 10000000;
  std::int64_t rest = sinceEpoch % 10000000;
  // Division truncates towards zero, but tv_nsec must not be negative. One unit before 1970 gives
  // 0 seconds and rest -1, which becomes -1 seconds and 9999999 units, or 999999900 ns.
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  struct timespec result {};
  result.tv_sec = static_cast<time_t>(seconds);
  result.tv_nsec = static_cast<long>(rest * 100);
  return result;
}

// What ENOENT means depends on the call: for a file to open it is the file, for one to create it
// is the folder around it. The caller picks the error through `missing`.
DWORD errorFromErrno(int error, DWORD missing) {
  switch (error) {
    case ENOENT:
      return missing;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EIO:
      return ERROR_WRITE_FAULT;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:  // EACCES, EPERM, EROFS, EISDIR, ELOOP and the rest
      return ERROR_ACCESS_DENIED;
  }
}

// The object takes over the descriptor and the share entry; its destructor ends both, so the
// caller must not.
FileObject::FileObject(int fd, ResolvedPath path, FileKey key, std::uint64_t shareId, DWORD access,
                       bool deleteOnClose, bool isFolder)
    : KernelObject(kKind),
      fd_(fd),
      path_(std::move(path)),
      key_(key),
      shareId_(shareId),
      access_(access),
      deleteOnClose_(deleteOnClose),
      isFolder_(isFolder) {}

FileObject::~FileObject() {
  if (deleteOnClose_) {
    // Only when the path still names this file: it may have been moved away.
    std::optional<HostInfo> info = infoOfPath(path_.host);
    // The descriptor is still open, so the host cannot have reused the inode, and an equal key
    // means the same file. The stored attributes go only when the unlink succeeded.
    if (info && info->key == key_ && ::unlink(path_.host.c_str()) == 0) {
      attributeStore()->remove(path_.device);
    }
  }
  // Left before the close: once the descriptor is closed the host may reuse the inode, and a new
  // file with that key would meet this old entry.
  leaveShare(key_, shareId_);
  ::close(fd_);
}

std::shared_ptr<FileObject> fileOf(HANDLE handle) { return lookupHandleAs<FileObject>(handle); }

}  // namespace shim::files
