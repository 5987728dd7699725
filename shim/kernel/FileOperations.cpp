// Calls on files and folders by path: attributes, folders, delete, copy,
// move, free space and the temporary folder.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/FileAttributes.h"
#include "shim/kernel/FileObjects.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/HostDescriptor.h"
#include "shim/kernel/WriteFaults.h"

namespace fs = std::filesystem;
using namespace shim::files;
using shim::ResolvedPath;

namespace {

// It shares everything itself, so it conflicts only with opens that do not share deletion.
constexpr ShareUse kDeleting{FILE_SHARE_DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
// Conflicts only with opens that do not share reading.
constexpr ShareUse kReading{FILE_SHARE_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
// A copy replaces its target as a whole: nobody may be using it.
constexpr ShareUse kReplacing{FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0};

BOOL failed(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A resolved path that must name something existing; nothing, with the last
// error set, otherwise.
std::optional<std::pair<ResolvedPath, HostInfo>> existing(LPCWSTR devicePath) {
  if (devicePath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::optional<ResolvedPath> path = shim::resolveDevicePath(devicePath);
  if (!path) return std::nullopt;
  // Only what the resolution found is looked at: a path continuing through
  // a link would reach the host file behind it.
  std::optional<HostInfo> info;
  if (path->exists) info = infoOfResolved(*path);
  if (!info) {
    // The error depends on how far the path resolved: file not found when the parent folder
    // exists, path not found when it does not.
    SetLastError(missingError(*path));
    return std::nullopt;
  }
  return std::make_pair(std::move(*path), *info);
}

// Returns a device error code, ERROR_SUCCESS at the end of the source. On failure the target holds
// a partial copy, which the caller has to discard.
DWORD copyData(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(from, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return ERROR_READ_FAULT;
    if (count == 0) return ERROR_SUCCESS;
    // A write may take fewer bytes than offered. If 4096 of 65536 are taken, the next round offers
    // the remaining 61440 from that point.
    for (ssize_t done = 0; done < count;) {
      const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return written == 0 ? ERROR_DISK_FULL : errorFromErrno(errno);
      done += written;
    }
  }
}

// Copies a host file (data, mode, times) to `target` through a temporary file
// beside it that is flushed and then renamed into place; with noReplace an
// existing target is left alone and ERROR_FILE_EXISTS reported.
DWORD copyHostFile(const fs::path& source, const fs::path& target, bool noReplace) {
  // O_NOFOLLOW makes the open fail if the name has become a link since it was looked up, so the
  // file behind the link is never copied.
  shim::HostDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (from.get() < 0) return errorFromErrno(errno);
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return errorFromErrno(errno);
  // The temporary file lies in the target's folder because a rename is atomic only within one file
  // system. mkostemp writes the final name over the X's in this string.
  std::string temporary = (target.parent_path() / ".korvan-copy-XXXXXX").string();
  shim::HostDescriptor to(::mkostemp(temporary.data(), O_CLOEXEC));
  // ENOENT can only mean the target's folder here, hence the path error.
  if (to.get() < 0) return errorFromErrno(errno, ERROR_PATH_NOT_FOUND);

  DWORD error = copyData(from.get(), to.get());
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  // Mode and times follow the data, since each write would set a new modification time; mkostemp
  // also created the file with mode 0600. The fsync precedes the rename, so that after a power
  // loss the target's name does not stand for data that was never written.
  if (error == ERROR_SUCCESS && (::fchmod(to.get(), info.st_mode & 07777) != 0 ||
                                 ::futimens(to.get(), times) != 0 || ::fsync(to.get()) != 0)) {
    error = errorFromErrno(errno);
  }
  // Closed by hand because a close can still report a failed write, and only a complete copy may
  // be renamed into place.
  if (error == ERROR_SUCCESS && ::close(to.release()) != 0) error = errorFromErrno(errno);
  if (error == ERROR_SUCCESS) {
    // RENAME_NOREPLACE checks and renames in one step, so a target created in the meantime is
    // refused with EEXIST instead of being overwritten.
    const int renamed = noReplace ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD,
                                                target.c_str(), RENAME_NOREPLACE)
                                  : ::rename(temporary.c_str(), target.c_str());
    if (renamed != 0) error = errorFromErrno(errno);
  }
  if (error != ERROR_SUCCESS) ::unlink(temporary.c_str());
  return error;
}

// Removes a host tree without following links.
void removeHostTree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Copies a host folder tree to a new `target` (links are skipped: they are
// never created on the device).
DWORD copyHostTree(const fs::path& source, const fs::path& target) {
  struct stat info {};
  // lstat describes a link itself, here and for the children below, so the copy cannot leave the
  // source tree through one.
  if (::lstat(source.c_str(), &info) != 0) return errorFromErrno(errno);
  if (::mkdir(target.c_str(), info.st_mode & 07777) != 0)
    return errorFromErrno(errno, ERROR_PATH_NOT_FOUND);
  DIR* dir = ::opendir(source.c_str());
  if (dir == nullptr) return errorFromErrno(errno);
  // The names are collected and the folder closed before descending, so deep trees do not hold one
  // open descriptor per level.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat child {};
    if (::lstat((source / name).c_str(), &child) != 0) return errorFromErrno(errno);
    DWORD error = ERROR_SUCCESS;
    if (S_ISDIR(child.st_mode)) {
      error = copyHostTree(source / name, target / name);
    } else if (S_ISREG(child.st_mode)) {
      error = copyHostFile(source / name, target / name, true);
    }
    // The first failure ends the copy and leaves what was made so far; moveEntry removes the
    // partial target.
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

// Does the work of both move calls. Everything that can refuse the move is checked first, then
// comes the host rename, with a copy as the fallback between file systems. The open-file notes and
// the stored attributes follow only after success, so a refused move leaves them as they were.
BOOL moveEntry(LPCWSTR existingFileName, LPCWSTR newFileName, bool replace) {
  const shim::DeviceCallScope call;
  auto source = existing(existingFileName);
  if (!source) return FALSE;
  const auto& [from, fromInfo] = *source;
  if (newFileName == nullptr) return failed(ERROR_INVALID_PARAMETER);
  std::optional<ResolvedPath> to = shim::resolveDevicePath(newFileName);
  if (!to) return FALSE;
  if (from.isVolumeRoot || to->isVolumeRoot) return failed(ERROR_ACCESS_DENIED);
  if (!to->parentExists) return failed(ERROR_PATH_NOT_FOUND);

  std::optional<HostInfo> toInfo = infoOfResolved(*to);
  // Equal keys mean that both paths reach one host file, as when "\Docs\a.txt" is renamed to
  // "\Docs\A.txt" and the lookup finds the existing entry. Such a target is no obstacle, even
  // without replace.
  const bool sameEntry = toInfo && toInfo->key == fromInfo.key;
  if (toInfo && !sameEntry) {
    if (!replace) return failed(ERROR_ALREADY_EXISTS);
    // Only a file can replace a file, and never a read-only one.
    if (toInfo->isFolder() || fromInfo.isFolder() || toInfo->isReadOnly())
      return failed(ERROR_ACCESS_DENIED);
    if (!shareAllows(toInfo->key, kDeleting)) return failed(ERROR_SHARING_VIOLATION);
  }
  if (!shareAllows(fromInfo.key, kDeleting)) return failed(ERROR_SHARING_VIOLATION);
  // A folder moves with what it holds: none of it may be in use.
  if (fromInfo.isFolder() && !shareAllowsBelow(from.host.native(), kDeleting))
    return failed(ERROR_SHARING_VIOLATION);
  if (sameEntry) {
    // The target names the source itself: at most the case of its name changes.
    to->host = to->host.parent_path() / shim::toUtf8(to->givenName);
    // Keeps the folder with its separator and changes the last part: "\Docs\a.txt" with the given
    // name "A.txt" becomes "\Docs\A.txt".
    to->device = to->device.substr(0, to->device.rfind(u'\\') + 1) + to->givenName;
    if (to->host == from.host) return TRUE;
  }

  // A folder never moves into itself.
  const std::u16string fromPrefix = from.device + u"\\";
  // The prefix ends in a separator, so "\Docs" cannot move to "\Docs\Old" but can move to
  // "\Docs2".
  if (fromInfo.isFolder() && to->device.compare(0, fromPrefix.size(), fromPrefix) == 0) {
    return failed(ERROR_ACCESS_DENIED);
  }
  // Asked after all checks, so a move that is refused anyway does not count as a faulted call.
  if (shim::callFails(shim::FaultedCall::Rename, from.device)) {
    return failed(ERROR_SHARING_VIOLATION);
  }

  // Without replace, a target that appeared after the lookup is refused by the host itself; a
  // plain rename would overwrite it.
  int renamed = (replace || sameEntry) ? ::rename(from.host.c_str(), to->host.c_str())
                                       : ::renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD,
                                                     to->host.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && errno == EXDEV) {
    // Another host file system: copy, flush, then delete the source.
    DWORD error = fromInfo.isFolder() ? copyHostTree(from.host, to->host)
                                      : copyHostFile(from.host, to->host, !replace);
    if (error != ERROR_SUCCESS) {
      // copyHostFile clears away its own temporary file, but a failed tree copy leaves a partial
      // folder.
      if (fromInfo.isFolder()) removeHostTree(to->host);
      return failed(error);
    }
    if (fromInfo.isFolder()) {
      removeHostTree(from.host);
    } else {
      ::unlink(from.host.c_str());
    }
    renamed = 0;
  }
  if (renamed != 0) return failed(errno == EEXIST ? ERROR_ALREADY_EXISTS : errorFromErrno(errno));
  shim::noteMoved(from.host, to->host);

  // The store is keyed by path: without this the file would lose its bits, and a later file under
  // the old name would inherit them.
  shim::attributeStore()->move(from.device, to->device);
  return TRUE;
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
  const shim::DeviceCallScope call;
  auto entry = existing(fileName);
  if (!entry) return INVALID_FILE_ATTRIBUTES;
  return deviceAttributes(entry->first, entry->second);
}

// The attributes are split: READONLY lives in the host's mode bits, those of kStoredAttributes in
// the attribute store, and other bits are dropped silently.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) {
  const shim::DeviceCallScope call;
  auto entry = existing(fileName);
  if (!entry) return FALSE;
  const auto& [path, info] = *entry;
  if (path.isVolumeRoot) return failed(ERROR_ACCESS_DENIED);
  // chmod follows links and would change the file behind one, so a link only gets its stored bits.
  if (!info.isLink()) {
    // Setting READONLY clears all three write bits, 0644 to 0444; clearing it gives back only the
    // owner's, 0444 to 0644. isReadOnly looks at the owner's bit alone.
    const mode_t mode = (fileAttributes & FILE_ATTRIBUTE_READONLY) ? (info.mode & ~mode_t{0222})
                                                                   : (info.mode | S_IWUSR);
    if (mode != info.mode && ::chmod(path.host.c_str(), mode & 07777) != 0)
      return failed(errorFromErrno(errno));
  }
  shim::attributeStore()->set(path.device, fileAttributes & shim::kStoredAttributes);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) {
  const shim::DeviceCallScope call;
  if (pathName == nullptr) return failed(ERROR_INVALID_PARAMETER);
  std::optional<ResolvedPath> path = shim::resolveDevicePath(pathName);
  if (!path) return FALSE;
  if (path->exists) return failed(ERROR_ALREADY_EXISTS);
  if (!path->parentExists) return failed(ERROR_PATH_NOT_FOUND);
  if (::mkdir(path->host.c_str(), 0777) != 0) {
    // The lookup found nothing, so EEXIST means that someone else created the entry since; ENOENT
    // means that the parent folder went away.
    return failed(errno == EEXIST ? ERROR_ALREADY_EXISTS
                                  : errorFromErrno(errno, ERROR_PATH_NOT_FOUND));
  }
  shim::attributeStore()->remove(path->device);  // nothing left over from an earlier entry
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  const shim::DeviceCallScope call;
  auto entry = existing(pathName);
  if (!entry) return FALSE;
  const auto& [path, info] = *entry;
  if (path.isVolumeRoot) return failed(ERROR_ACCESS_DENIED);
  if (!info.isFolder()) return failed(ERROR_DIRECTORY);
  // Only a removal that takes place counts as a call that changes the device.
  std::error_code error;
  const bool empty = std::filesystem::is_empty(path.host, error);
  // An error while looking is not reported here but left to rmdir, which fails with its own
  // reason. rmdir also refuses a folder that was filled after this check.
  if (!error && !empty) return failed(ERROR_DIR_NOT_EMPTY);
  if (shim::callFails(shim::FaultedCall::RemoveFolder, path.device)) {
    return failed(ERROR_SHARING_VIOLATION);
  }
  if (::rmdir(path.host.c_str()) != 0) return failed(errorFromErrno(errno));
  shim::attributeStore()->remove(path.device);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  const shim::DeviceCallScope call;
  auto entry = existing(fileName);
  if (!entry) return FALSE;
  const auto& [path, info] = *entry;
  if (path.isVolumeRoot || info.isFolder() || info.isReadOnly()) return failed(ERROR_ACCESS_DENIED);
  if (!shareAllows(info.key, kDeleting)) return failed(ERROR_SHARING_VIOLATION);
  if (shim::callFails(shim::FaultedCall::Delete, path.device)) {
    return failed(ERROR_SHARING_VIOLATION);
  }
  // Opens that share deletion do not stop this: the host keeps the data until their last
  // descriptor is closed.
  if (::unlink(path.host.c_str()) != 0) return failed(errorFromErrno(errno));
  shim::noteDeleted(path.host);
  shim::attributeStore()->remove(path.device);
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
  const shim::DeviceCallScope call;
  auto source = existing(existingFileName);
  if (!source) return FALSE;
  const auto& [from, fromInfo] = *source;
  if (fromInfo.isFolder() || fromInfo.isLink()) return failed(ERROR_ACCESS_DENIED);
  if (newFileName == nullptr) return failed(ERROR_INVALID_PARAMETER);
  std::optional<ResolvedPath> to = shim::resolveDevicePath(newFileName);
  if (!to) return FALSE;
  if (to->isVolumeRoot) return failed(ERROR_ACCESS_DENIED);
  if (!to->parentExists) return failed(ERROR_PATH_NOT_FOUND);
  if (std::optional<HostInfo> toInfo = infoOfResolved(*to)) {
    if (failIfExists) return failed(ERROR_FILE_EXISTS);
    if (toInfo->isFolder() || toInfo->isReadOnly()) return failed(ERROR_ACCESS_DENIED);
    // Copying a file onto itself is a sharing violation too. kReplacing shares nothing, so any
    // open of the target that reads, writes or deletes stops the copy.
    if (toInfo->key == fromInfo.key || !shareAllows(toInfo->key, kReplacing)) {
      return failed(ERROR_SHARING_VIOLATION);
    }
  }
  if (!shareAllows(fromInfo.key, kReading)) return failed(ERROR_SHARING_VIOLATION);
  if (shim::callFails(shim::FaultedCall::Copy, to->device)) return failed(ERROR_DISK_FULL);
  // failIfExists is passed on, so a target created after the check above is still refused, with
  // the same error.
  const DWORD error = copyHostFile(from.host, to->host, failIfExists);
  if (error != ERROR_SUCCESS) return failed(error);
  auto store = shim::attributeStore();
  // Also needed when the source has no stored bits: setting 0 removes the entry of a replaced
  // target, which would otherwise keep its old attributes.
  store->set(to->device, store->get(from.device));
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
  return moveEntry(existingFileName, newFileName, false);
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  // Refused before any path is looked at. Of the other flags only MOVEFILE_REPLACE_EXISTING has an
  // effect; the copy between file systems needs no flag.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return failed(ERROR_NOT_SUPPORTED);
  return moveEntry(existingFileName, newFileName, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes,
                         ULARGE_INTEGER* totalNumberOfFreeBytes) {
  auto entry = existing(directoryName == nullptr ? u"\\" : directoryName);
  if (!entry) {
    // The argument names a folder, so a missing last part is reported as a missing path.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const auto& [path, info] = *entry;
  // A link is looked at from its folder, never followed.
  const fs::path folder = info.isLink() ? path.host.parent_path() : path.host;
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return failed(errorFromErrno(errno));
  // statvfs counts its blocks in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes.
  // f_bavail leaves out the blocks reserved for privileged users, which f_bfree includes.
  const std::uint64_t unit = volume.f_frsize;
  std::uint64_t available = unit * volume.f_bavail;
  std::uint64_t total = unit * volume.f_blocks;
  std::uint64_t totalFree = unit * volume.f_bfree;
  // The device profile may say how much space a storage has (tests of low space).
  if (auto space = shim::freeSpaceOverride(path.device)) {
    available = totalFree = space->freeBytes;
    // When the profile gives no total, the larger of the host's total and the stated free space is
    // used, so free space never exceeds it.
    total = space->totalBytes.value_or(std::max(total, space->freeBytes));
  }
  if (freeBytesAvailableToCaller != nullptr) freeBytesAvailableToCaller->QuadPart = available;
  if (totalNumberOfBytes != nullptr) totalNumberOfBytes->QuadPart = total;
  if (totalNumberOfFreeBytes != nullptr) totalNumberOfFreeBytes->QuadPart = totalFree;
  return TRUE;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  std::optional<ResolvedPath> path = shim::resolveDevicePath(u"\\Temp");
  if (!path) return 0;
  // The folder is created on first use; EEXIST is fine, since another thread or process may have
  // been faster.
  if (!path->exists && ::mkdir(path->host.c_str(), 0777) != 0 && errno != EEXIST) {
    SetLastError(errorFromErrno(errno));
    return 0;
  }
  const std::u16string text = path->device + u"\\";
  // A short buffer is left untouched and the needed size returned, terminator included; success
  // returns the length without it. For "\Temp\", 6 characters, a buffer of 6 gives 7 and a buffer
  // of 7 gives 6.
  if (buffer == nullptr || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return static_cast<DWORD>(text.size());
}
