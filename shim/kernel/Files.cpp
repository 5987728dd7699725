// CreateFileW and the calls on open file handles.
#include "shim/kernel/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "shim/kernel/Device.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/FileAttributes.h"
#include "shim/kernel/FileObjects.h"
#include "shim/kernel/WriteFaults.h"

using namespace shim::files;

namespace {

// Turns the requested access into the share bits this open needs from others. GENERIC_READ with
// GENERIC_WRITE gives 0x1 | 0x2 = 0x3, and delete-on-close raises that to 0x7. An open for
// attributes alone, such as FILE_READ_ATTRIBUTES, gives 0.
DWORD shareAccessOf(DWORD desiredAccess, DWORD flags) {
  DWORD access = 0;
  if (desiredAccess & (GENERIC_READ | GENERIC_ALL)) access |= FILE_SHARE_READ;
  if (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) access |= FILE_SHARE_WRITE;
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) access |= FILE_SHARE_DELETE;
  return access;
}

// The host needs some access mode, so a request with neither read nor write, such as
// FILE_WRITE_ATTRIBUTES, falls back to O_RDONLY. O_NOFOLLOW makes the open fail if a link takes
// the file's place after the lookup.
int hostOpenFlags(DWORD desiredAccess) {
  const bool read = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  const bool write = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  if (write) return flags | (read ? O_RDWR : O_WRONLY);
  return flags | O_RDONLY;
}

// Whether a host path lies inside fs/, where the profile's write faults apply.
bool isInsideDeviceFs(const std::filesystem::path& host) {
  // Compares whole path components, not characters, so a root "a/fs" does not match "a/fs2/x". The
  // root itself counts as inside.
  const std::filesystem::path root = shim::deviceFsRootName();
  auto part = host.begin();
  for (auto rootPart = root.begin(); rootPart != root.end(); ++rootPart, ++part) {
    if (rootPart->empty()) continue;  // a trailing separator of the root
    if (part == host.end() || *part != *rootPart) return false;
  }
  return true;
}

// The host keeps what is written in its page cache until it is old or
// amounts to a share of the machine's memory, so the storage's flush at a
// run's end would write out all of a run's files at once. A device's storage
// writes as it goes: every kWriteOutBytes written into fs/, the host file
// system holding it is written out on a thread of its own while the program
// goes on, and a flush waits only for the rest. What counts as flushed for a
// power loss is still what FlushFileBuffers and FlushStorageBuffers flushed.
constexpr std::uint64_t kWriteOutBytes = 16u << 20;
// Shared by all writing threads, hence atomic.
std::atomic<std::uint64_t> gWrittenSinceWriteOut{0};
// Set by the thread that wins the right to start a write-out. Every way out after that must clear
// it, or no later write-out would start.
std::atomic<bool> gWritingOut{false};

void writeOutInBackground(DWORD written) {
  // fetch_add returns the value before the addition, so written is added again to get the new
  // total: 15 MiB counted earlier plus 1 MiB now reaches the 16 MiB limit.
  if (gWrittenSinceWriteOut.fetch_add(written) + written < kWriteOutBytes) return;
  if (gWritingOut.exchange(true)) return;  // one at a time; the next write starts another
  // Only the winner resets the count. A caller turned away above leaves it over the limit, which
  // is why the next write tries again.
  gWrittenSinceWriteOut = 0;
  const int fd = ::open(shim::deviceFsRootName().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    gWritingOut = false;
    return;
  }
  try {
    // The thread takes over the descriptor by value and closes it itself. It is detached, so the
    // write that started it returns without waiting for the sync.
    std::thread([fd] {
      ::syncfs(fd);
      ::close(fd);
      gWritingOut = false;
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    // The std::thread constructor throws when no thread can be started. The lambda has not run
    // then, so the descriptor and the flag are still this function's to release.
    gWritingOut = false;
  }
}

// The argument is evaluated before the caller's locals are destroyed, so errno can be translated
// in the return statement itself.
HANDLE fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL failed(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

// Resolves the path, opens or creates the host file, enters it in the share table, and only then
// truncates it and stores attributes. That order matters: an open refused for sharing must leave
// an existing file's contents and attributes as they were.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  // The range test relies on the dispositions being numbered 1 to 5 without gaps.
  if (fileName == nullptr || creationDisposition < CREATE_NEW ||
      creationDisposition > TRUNCATE_EXISTING) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const bool writing = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  // Truncation goes through ftruncate below, which needs a descriptor open for writing.
  if (creationDisposition == TRUNCATE_EXISTING && !writing) return fail(ERROR_INVALID_PARAMETER);
  const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;

  const shim::DeviceCallScope call;
  std::optional<shim::ResolvedPath> path = shim::resolveDevicePath(fileName);
  if (!path) return INVALID_HANDLE_VALUE;
  if (!path->parentExists) return fail(ERROR_PATH_NOT_FOUND);

  // Open what is there, or create it; a file that appears or vanishes
  // between the two steps sends us round again.
  int fd = -1;
  bool existed = false;
  bool isFolder = false;
  // With OPEN_ALWAYS, for example, round 0 may find nothing and then lose the creation to another
  // program; round 1 looks afresh and opens that file. The limit of eight keeps a file that keeps
  // coming and going from holding the caller here forever.
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    // The lookup's own look first; after a race, a fresh one.
    std::optional<HostInfo> info = attempt == 0 ? infoOfResolved(*path) : infoOfPath(path->host);
    // A missing volume root is an error under every disposition; it must not be created as a plain
    // file further down.
    if (!info && path->isVolumeRoot) return fail(ERROR_PATH_NOT_FOUND);
    if (info) {
      existed = true;
      if (creationDisposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
      if (info->isLink()) return fail(ERROR_ACCESS_DENIED);  // links are never followed
      isFolder = info->isFolder();
      if (isFolder) {
        // A folder can only be opened as it stands: the caller must ask with
        // FILE_FLAG_BACKUP_SEMANTICS, and nothing in the request may write, truncate, replace or
        // delete it.
        const bool mayOpenFolder =
            (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) && !writing && !deleteOnClose &&
            (creationDisposition == OPEN_EXISTING || creationDisposition == OPEN_ALWAYS);
        if (!mayOpenFolder) return fail(ERROR_ACCESS_DENIED);
        fd = ::open(path->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      } else {
        const bool truncating =
            creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
        // The disposition counts as well as the access: CREATE_ALWAYS would empty the file even
        // when only GENERIC_READ is asked for. A plain read of a read-only file passes.
        if (info->isReadOnly() && (writing || truncating || deleteOnClose))
          return fail(ERROR_ACCESS_DENIED);
        fd = ::open(path->host.c_str(), hostOpenFlags(desiredAccess));
      }
      // ENOENT means the file vanished after the look. fd stays negative, so the loop goes round
      // and the next look decides.
      if (fd < 0 && errno != ENOENT) return fail(errorFromErrno(errno));
    } else {
      // An earlier round may have seen a file that is gone now. Left at true, this would report
      // ERROR_ALREADY_EXISTS for a file created here.
      existed = false;
      if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING) {
        return fail(ERROR_FILE_NOT_FOUND);
      }
      // O_EXCL makes the host refuse with EEXIST if the file appeared since the look, so success
      // proves that this call created it. The process's umask still applies to the 0666.
      fd = ::open(path->host.c_str(), hostOpenFlags(desiredAccess) | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno != EEXIST) return fail(errorFromErrno(errno, ERROR_PATH_NOT_FOUND));
    }
  }
  // Reached when all eight rounds lost the race.
  if (fd < 0) return fail(ERROR_ACCESS_DENIED);

  // Taken from the descriptor, not the path, so the share key belongs to the file really opened
  // even if the path has since been given to another.
  std::optional<HostInfo> opened = infoOfDescriptor(fd);
  if (!opened) {
    // Translated before the close, which may overwrite errno.
    const DWORD error = errorFromErrno(errno);
    ::close(fd);
    return fail(error);
  }
  const std::uint64_t shareId =
      enterShare(opened->key, ShareUse{shareAccessOf(desiredAccess, flagsAndAttributes), shareMode},
                 path->host.native());
  if (shareId == 0) {
    ::close(fd);
    return fail(ERROR_SHARING_VIOLATION);
  }
  // From here on the object owns the descriptor and the share entry.
  auto file = std::make_shared<FileObject>(fd, *path, opened->key, shareId, desiredAccess,
                                           deleteOnClose, isFolder);
  // Worked out once here, so each write only has to read a flag.
  file->setInsideDeviceFs(isInsideDeviceFs(path->host));

  const bool replacing = existed && creationDisposition == CREATE_ALWAYS;
  // A failure needs no cleanup by hand, since the file object releases what it owns when it goes
  // out of scope.
  if ((replacing || creationDisposition == TRUNCATE_EXISTING) && ::ftruncate(fd, 0) != 0) {
    return fail(errorFromErrno(errno));
  }
  // Only a new or replaced file takes the caller's attributes. Opening an existing file, or
  // TRUNCATE_EXISTING, leaves the stored ones alone.
  if (!existed || replacing) {
    shim::attributeStore()->set(path->device, flagsAndAttributes & shim::kStoredAttributes);
    // Clears every write bit and drops the file type bits: mode 0644 becomes 0444. The descriptor
    // is already open, so a handle opened for writing can still write to the now read-only file.
    if (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ::fchmod(fd, opened->mode & ~0222 & 07777);
  }

  HANDLE handle = shim::addHandle(std::move(file));
  const bool reportsExisting =
      creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS;
  // Set last, so that no earlier step can overwrite what the caller reads to tell an opened file
  // from a created one.
  SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Repeats the host's read until the request is filled or the file ends, because one read may
// return fewer bytes than asked for.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
  // Cleared before any check, so a failed call does not leave an old count behind.
  if (bytesRead != nullptr) *bytesRead = 0;
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  if (overlapped != nullptr) return failed(ERROR_NOT_SUPPORTED);
  if (!file->canRead() || file->isFolder()) return failed(ERROR_ACCESS_DENIED);
  // A null buffer is accepted for a request of 0 bytes, which skips the loop and succeeds.
  if (buffer == nullptr && bytesToRead != 0) return failed(ERROR_NOACCESS);
  DWORD done = 0;
  while (done < bytesToRead) {
    const ssize_t count = ::read(file->fd(), static_cast<char*>(buffer) + done, bytesToRead - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Bytes read before the error are in the buffer and have moved the file pointer, so they are
      // reported along with the failure.
      if (bytesRead != nullptr) *bytesRead = done;
      return failed(errno == EIO ? ERROR_READ_FAULT : errorFromErrno(errno));
    }
    if (count == 0) break;
    done += static_cast<DWORD>(count);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  if (overlapped != nullptr) return failed(ERROR_NOT_SUPPORTED);
  if (!file->canWrite() || file->isFolder()) return failed(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && bytesToWrite != 0) return failed(ERROR_NOACCESS);
  const bool inDeviceFs = file->insideDeviceFs();
  const shim::DeviceCallScope call;
  // The whole request is judged before its first byte goes out, so a simulated full disk writes
  // nothing and reports 0 bytes.
  if (inDeviceFs &&
      shim::beforeDeviceWrite(bytesToWrite, file->path().device) == shim::WriteFault::DiskFull)
    return failed(ERROR_DISK_FULL);
  // Noted before writing, so that a write failing part way is on record as unflushed too.
  if (inDeviceFs) shim::noteUnflushedWrite(file->path().host, file->fd());
  DWORD done = 0;
  while (done < bytesToWrite) {
    const ssize_t count =
        ::write(file->fd(), static_cast<const char*>(buffer) + done, bytesToWrite - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // Counts what did reach the file: if 3000 of 8192 bytes were written before the error, 3000
      // are counted and reported, and the call still fails.
      if (inDeviceFs) shim::countDeviceWrite(done, file->path().device);
      if (bytesWritten != nullptr) *bytesWritten = done;
      return failed(count == 0 ? ERROR_DISK_FULL : errorFromErrno(errno));
    }
    done += static_cast<DWORD>(count);
  }
  if (inDeviceFs) {
    shim::countDeviceWrite(done, file->path().device);
    writeOutInBackground(done);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

namespace {

// Where a move of the file pointer would land; nothing, with the last error
// set, when it cannot.
std::optional<std::int64_t> targetPosition(const FileObject& file, std::int64_t distance,
                                           DWORD moveMethod) {
  std::int64_t base = 0;
  switch (moveMethod) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = ::lseek(file.fd(), 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat info {};
      // Uses fstat where lseek with SEEK_END would move the pointer, which must stay put if the
      // target is refused below.
      base = ::fstat(file.fd(), &info) == 0 ? info.st_size : -1;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return std::nullopt;
  }
  // Either host call leaves -1 here on failure, with errno still set by it.
  if (base < 0) {
    SetLastError(errorFromErrno(errno));
    return std::nullopt;
  }
  // base is not negative here, so adding a negative distance cannot overflow. From 100, a move of
  // -100 lands on 0 and passes, while -101 is refused.
  if (distance < 0 && base + distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return std::nullopt;
  }
  // Compared by subtraction, because base + distance itself could overflow, which is undefined for
  // signed integers.
  if (distance > 0 && base > INT64_MAX - distance) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return base + distance;
}

bool seekTo(const FileObject& file, std::int64_t position) {
  if (::lseek(file.fd(), position, SEEK_SET) < 0) {
    SetLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE handle, LONG distance, LPLONG distanceHigh, DWORD moveMethod) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  std::int64_t move = distance;
  if (distanceHigh != nullptr) {
    // The casts to DWORD keep the low half's sign out of the high half. High -1 with low -16 joins
    // to -16, while high 0 with low -1 is 4294967295 and moves forward.
    move = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
        static_cast<DWORD>(distance));
  }
  std::optional<std::int64_t> target = targetPosition(*file, move, moveMethod);
  if (!target) return INVALID_SET_FILE_POINTER;
  // Without a high part the new position must fit into the 32-bit result.
  if (distanceHigh == nullptr && *target >= static_cast<std::int64_t>(INVALID_SET_FILE_POINTER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (!seekTo(*file, *target)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh != nullptr)
    *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(*target) >> 32);
  SetLastError(ERROR_SUCCESS);  // INVALID_SET_FILE_POINTER may be a true low part
  return static_cast<DWORD>(*target);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD moveMethod) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  std::optional<std::int64_t> target = targetPosition(*file, distance.QuadPart, moveMethod);
  if (!target || !seekTo(*file, *target)) return FALSE;
  if (newPosition != nullptr) newPosition->QuadPart = *target;
  return TRUE;
}

// Cuts or extends the file to the current file pointer, which stays where it is. The host fills an
// extension with zeros.
BOOL SetEndOfFile(HANDLE handle) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  if (!file->canWrite()) return failed(ERROR_ACCESS_DENIED);
  const off_t position = ::lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd(), position) != 0) return failed(errorFromErrno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  if (!file->canWrite()) return failed(ERROR_ACCESS_DENIED);
  // The bytes and what it takes to read them back (the length); the file's
  // times may follow later.
  if (::fdatasync(file->fd()) != 0) return failed(errorFromErrno(errno));
  // Noted only after the sync succeeded; after a failure the file's writes stay on record as
  // unflushed.
  if (file->insideDeviceFs()) shim::noteFlushed(file->path().host);
  return TRUE;
}

BOOL FlushStorageBuffers() {
  // The device's own folder and each storage folder, each host file system
  // synced once.
  std::vector<std::filesystem::path> folders{shim::deviceFsRootName()};
  for (const shim::StorageFolder& storage : shim::storageFolders()) {
    folders.push_back(storage.hostFolder);
  }
  std::vector<dev_t> synced;
  for (const std::filesystem::path& folder : folders) {
    // syncfs works on the file system that holds an open descriptor, so opening the folder is
    // enough to reach it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;  // a storage that is not there holds nothing written
    struct stat status {};
    // Three folders with the same st_dev lead to one syncfs. If fstat fails, done stays false and
    // the folder is synced anyway.
    bool done = ::fstat(fd, &status) == 0 &&
                std::find(synced.begin(), synced.end(), status.st_dev) != synced.end();
    if (!done && ::syncfs(fd) != 0) {
      const int error = errno;
      ::close(fd);
      return failed(errorFromErrno(error));
    }
    synced.push_back(status.st_dev);
    ::close(fd);
  }
  // Reached only when no sync failed; an early return above leaves the record of unflushed writes
  // untouched.
  shim::noteAllFlushed();
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  // A file of 5 GiB, 0x140000000 bytes, gives 1 here and 0x40000000 as the return value.
  if (fileSizeHigh != nullptr)
    *fileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(size.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);  // INVALID_FILE_SIZE may be a true low part
  return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* fileSize) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  if (fileSize == nullptr) return failed(ERROR_INVALID_PARAMETER);
  struct stat info {};
  if (::fstat(file->fd(), &info) != 0) return failed(errorFromErrno(errno));
  // The host's st_size for a folder depends on its file system and says nothing about contents, so
  // a folder reports 0.
  fileSize->QuadPart = file->isFolder() ? 0 : info.st_size;
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  if (information == nullptr) return failed(ERROR_INVALID_PARAMETER);
  std::optional<HostInfo> info = infoOfDescriptor(file->fd());
  if (!info) return failed(errorFromErrno(errno));
  const std::uint64_t size = info->isFolder() ? 0 : info->size;
  // The inode number serves as the file index, split into two halves, and its low half also fills
  // dwOID. The values below are matched to the structure's fields by position, so their order must
  // follow its declaration.
  const std::uint64_t index = info->key.inode;
  *information = BY_HANDLE_FILE_INFORMATION{
      deviceAttributes(file->path(), *info),
      info->creation,
      info->lastAccess,
      info->lastWrite,
      static_cast<DWORD>(info->key.device),
      static_cast<DWORD>(size >> 32),
      static_cast<DWORD>(size),
      info->links,
      static_cast<DWORD>(index >> 32),
      static_cast<DWORD>(index),
      static_cast<DWORD>(index),
  };
  return TRUE;
}

// Each time is optional, and no access right is checked, so a handle opened for attributes alone
// will do.
BOOL GetFileTime(HANDLE handle, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  std::optional<HostInfo> info = infoOfDescriptor(file->fd());
  if (!info) return failed(errorFromErrno(errno));
  if (creationTime != nullptr) *creationTime = info->creation;
  if (lastAccessTime != nullptr) *lastAccessTime = info->lastAccess;
  if (lastWriteTime != nullptr) *lastWriteTime = info->lastWrite;
  return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME* /*creationTime*/, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (file == nullptr) return FALSE;
  // A handle with only FILE_WRITE_ATTRIBUTES has a read-only host descriptor. That is enough,
  // since futimens goes by the file's ownership, not the descriptor's mode.
  if (!file->canWriteAttributes()) return failed(ERROR_ACCESS_DENIED);
  struct timespec times[2];
  // UTIME_OMIT makes futimens skip that entry and ignore its seconds. With both times absent the
  // call succeeds and changes neither.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccessTime != nullptr) times[0] = hostTimeFromFileTime(*lastAccessTime);
  if (lastWriteTime != nullptr) times[1] = hostTimeFromFileTime(*lastWriteTime);
  if (::futimens(file->fd(), times) != 0) return failed(errorFromErrno(errno));
  return TRUE;
}
