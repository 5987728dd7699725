// Inside the file stand-in: open files, the share-mode table, host file
// information and the conversions between host and device conventions.
// Used by the stand-in's own sources only.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"

namespace shim::files {

// What one open does to a file and what it lets others do, in the bits of
// the share modes: FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE.
struct ShareUse {
  DWORD access = 0;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
};

// A host file's identity.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileKey&) const = default;
};

// The share table: the opens of this process, per host file.
// enterShare registers an open (of the file at `host`) and returns its id; 0
// when an earlier open's share mode forbids it (or it forbids what an
// earlier open does).
std::uint64_t enterShare(FileKey key, ShareUse use, const std::string& host = {});
void leaveShare(FileKey key, std::uint64_t id);
// Whether a short operation (delete, rename, copy) that uses the file this
// way may run now.
bool shareAllows(FileKey key, ShareUse use);
// The same for every file opened below the host folder (a folder moved with
// what it holds).
bool shareAllowsBelow(const std::string& hostFolder, ShareUse use);

// Host information of a file or folder (a symbolic link is described itself,
// never its target).
struct HostInfo {
  mode_t mode = 0;
  std::uint64_t size = 0;
  FileKey key;
  std::uint32_t links = 0;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};

  bool isFolder() const { return S_ISDIR(mode); }
  bool isLink() const { return S_ISLNK(mode); }
  bool isReadOnly() const { return !S_ISLNK(mode) && (mode & S_IWUSR) == 0; }
};
std::optional<HostInfo> infoOfPath(const std::filesystem::path& host);
// The same for the entry `name` of the host folder open as `folder`.
std::optional<HostInfo> infoOfEntry(int folder, const char* name);
// The same for a resolved path, from what its lookup saw when it looked.
std::optional<HostInfo> infoOfResolved(const ResolvedPath& path);
std::optional<HostInfo> infoOfDescriptor(int fd);

// The device attributes of a resolved path with the given host information.
DWORD deviceAttributes(const ResolvedPath& path, const HostInfo& info);

FILETIME fileTimeFromHost(std::int64_t seconds, std::uint32_t nanoseconds);
struct timespec hostTimeFromFileTime(const FILETIME& time);

// The device error for a failed host call; `missing` is the error for ENOENT.
DWORD errorFromErrno(int error, DWORD missing = ERROR_FILE_NOT_FOUND);
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a path that does not exist.
inline DWORD missingError(const ResolvedPath& path) {
  return path.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// An open file (or, opened with FILE_FLAG_BACKUP_SEMANTICS, folder).
class FileObject : public KernelObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::File;

  FileObject(int fd, ResolvedPath path, FileKey key, std::uint64_t shareId, DWORD access,
             bool deleteOnClose, bool isFolder);
  ~FileObject() override;

  int fd() const { return fd_; }
  const ResolvedPath& path() const { return path_; }
  bool isFolder() const { return isFolder_; }
  bool canRead() const { return (access_ & (GENERIC_READ | GENERIC_ALL)) != 0; }
  bool canWrite() const { return (access_ & (GENERIC_WRITE | GENERIC_ALL)) != 0; }
  bool canWriteAttributes() const { return canWrite() || (access_ & FILE_WRITE_ATTRIBUTES) != 0; }
  // Whether the file lies inside the device's "fs", where the profile's
  // write faults apply; settled when it is opened, since it cannot change.
  bool insideDeviceFs() const { return insideDeviceFs_; }
  void setInsideDeviceFs(bool inside) { insideDeviceFs_ = inside; }

 private:
  int fd_;
  ResolvedPath path_;
  FileKey key_;
  std::uint64_t shareId_;
  DWORD access_;
  bool deleteOnClose_;
  bool isFolder_;
  bool insideDeviceFs_ = false;
};

// The open file behind a handle; null with ERROR_INVALID_HANDLE.
std::shared_ptr<FileObject> fileOf(HANDLE handle);

}  // namespace shim::files
