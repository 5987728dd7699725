/*
 * Wraps the platform's file calls so that callers see portable flags, Unix seconds and signed
 * results in place of platform structures. Opening turns the flags into the arguments of one call
 * and its last error into a small set of codes; the handle it returns then goes through the static
 * read, write, seek, time and close functions, which check it first. FileHandle adds ownership on
 * top: it holds one handle and closes it when destroyed, reassigned or reopened. The free
 * functions at the end read directory search results and need no open file.
 */
#include "zelutils/fs/PlatformFile.h"

#include <stdexcept>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "zelutils/DbgChk.h"

namespace zelutils {
namespace {

// 1970-01-01 as a platform file time, and file-time units per second.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;
constexpr std::int64_t kUnitsPerSecond = 10000000;
// The largest count that still fits the signed 32-bit results of read and write, which keeps -1
// free to mean failure.
constexpr std::uint32_t kLargestCount = 0x7FFFFFFF;

struct CreationBit {
  std::uint32_t flag;
  DWORD disposition;
};

// In table order: when several are set, the last one set wins.
constexpr CreationBit kCreationBits[] = {
    {PlatformFile::kOpenExisting, OPEN_EXISTING},
    {PlatformFile::kCreateNew, CREATE_NEW},
    {PlatformFile::kOpenAlways, OPEN_ALWAYS},
    {PlatformFile::kCreateAlways, CREATE_ALWAYS},
    {PlatformFile::kTruncateExisting, TRUNCATE_EXISTING},
};

// Folds the platform's last error into the codes of open. A missing file and a missing folder both
// become kOpenNotFound, and a code without a case of its own becomes kOpenFailed.
int openErrorOf(DWORD lastError) {
  switch (lastError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PlatformFile::kOpenNotFound;
    case ERROR_ACCESS_DENIED:
      return PlatformFile::kOpenAccessDenied;
    case ERROR_SHARING_VIOLATION:
      return PlatformFile::kOpenSharingViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return PlatformFile::kOpenFileExists;
    default:
      return PlatformFile::kOpenFailed;
  }
}

// Null is turned away like INVALID_HANDLE_VALUE. The callers then return their failure value
// without touching the last error, which is why readOrThrow sets one itself.
bool isValid(HANDLE file) { return file != INVALID_HANDLE_VALUE && file != nullptr; }

}  // namespace

std::int64_t fileTimeToUnixSeconds(const FILETIME& fileTime) {
  // File times above INT64_MAX do not occur; clamp rather than wrap.
  const std::uint64_t value = shim::fileTimeValue(fileTime);
  const std::int64_t units =
      value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
  const std::int64_t sinceEpoch = units - kUnixEpochAsFileTime;
  // Division truncates toward zero, so one unit before 1970 gives 0 with remainder -1; the
  // correction below makes that second -1.
  std::int64_t seconds = sinceEpoch / kUnitsPerSecond;
  if (sinceEpoch % kUnitsPerSecond < 0) --seconds;  // round down before 1970 too
  return seconds;
}

bool unixSecondsToFileTime(std::int64_t seconds, FILETIME& fileTime) {
  // The range is tested before the multiplication, so neither it nor the addition can overflow:
  // kFirst, -11644473600, maps to file time 0, and kLast to a value just within INT64_MAX.
  constexpr std::int64_t kFirst = -kUnixEpochAsFileTime / kUnitsPerSecond;
  constexpr std::int64_t kLast = (INT64_MAX - kUnixEpochAsFileTime) / kUnitsPerSecond;
  if (seconds < kFirst || seconds > kLast) return false;
  fileTime = shim::makeFileTime(
      static_cast<std::uint64_t>(seconds * kUnitsPerSecond + kUnixEpochAsFileTime));
  return true;
}

HANDLE PlatformFile::open(const CowString& path, std::uint32_t flags, bool& created, int& error) {
  created = false;
  const CreationBit* chosen = nullptr;
  int creationBitsSet = 0;
  for (const CreationBit& bit : kCreationBits) {
    if (flags & bit.flag) {
      chosen = &bit;
      ++creationBitsSet;
    }
  }
  if (chosen == nullptr) {
    error = kOpenFailed;
    return INVALID_HANDLE_VALUE;
  }
  if (creationBitsSet > 1) DBGCHK("open: several creation bits");
  if (chosen->flag == kTruncateExisting && !(flags & kWrite))
    DBGCHK("open: truncate without write access");

  DWORD access = 0;
  if (flags & kRead) access |= GENERIC_READ;
  if (flags & kWrite) access |= GENERIC_WRITE;
  if (flags & kWriteAttributes) access |= FILE_WRITE_ATTRIBUTES;

  DWORD share = 0;
  // Sharing works in the opposite sense to access: reading and writing by others are allowed
  // unless a deny flag takes them away, while deletion has to be asked for.
  if (!(flags & kDenyRead)) share |= FILE_SHARE_READ;
  if (!(flags & kDenyWrite)) share |= FILE_SHARE_WRITE;
  if (flags & kAllowDelete) share |= FILE_SHARE_DELETE;

  DWORD attributes = 0;
  if (flags & kOverlapped) attributes |= FILE_FLAG_OVERLAPPED;
  if (flags & kTemporary) attributes |= FILE_ATTRIBUTE_TEMPORARY;
  if (flags & kHidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (flags & kDeleteOnClose) attributes |= FILE_FLAG_DELETE_ON_CLOSE;
  if (flags & kBackupSemantics) attributes |= FILE_FLAG_BACKUP_SEMANTICS;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it goes in when no other attribute or flag
  // was chosen.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;

  HANDLE file =
      CreateFileW(path.c_str(), access, share, nullptr, chosen->disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = openErrorOf(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  switch (chosen->disposition) {
    case CREATE_NEW:
    case CREATE_ALWAYS:
      created = true;
      break;
    case OPEN_ALWAYS:
      // OPEN_ALWAYS succeeds whether or not the file was there, and the last error alone tells the
      // two apart. It has to be read before another platform call can overwrite it.
      created = GetLastError() != ERROR_ALREADY_EXISTS;
      break;
    default:
      break;
  }
  error = kOpenOk;
  return file;
}

std::int32_t PlatformFile::read(HANDLE file, void* buffer, std::uint32_t count) {
  if (!isValid(file)) return -1;
  DWORD done = 0;
  // A larger count is cut, not refused, so a caller that wants more than 0x7FFFFFFF bytes gets a
  // short read and has to call again.
  if (!ReadFile(file, buffer, count > kLargestCount ? kLargestCount : count, &done, nullptr)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t PlatformFile::readOrThrow(HANDLE file, void* buffer, std::uint32_t count) {
  if (!isValid(file)) {
    DBGCHK("readOrThrow: no file");
    // Set after the assertion report, so the error code in the exception text is this one whatever
    // the report did to the last error.
    SetLastError(ERROR_INVALID_HANDLE);
  } else {
    const std::int32_t done = read(file, buffer, count);
    if (done >= 0) return done;
  }
  const DWORD lastError = GetLastError();
  throw std::runtime_error(
      formatString("[%s:%d] %s: %d", __FILE__, __LINE__, "Read", static_cast<int>(lastError))
          .c_str());
}

std::int32_t PlatformFile::write(HANDLE file, const void* data, std::uint32_t count) {
  if (!isValid(file)) return -1;
  // Unlike read, this refuses a count that is too large before anything is written, so no part of
  // the data reaches the file.
  if (count > kLargestCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DWORD done = 0;
  if (!WriteFile(file, data, count, &done, nullptr)) return -1;
  return static_cast<std::int32_t>(done);
}

std::int64_t PlatformFile::seek(HANDLE file, std::int64_t offset, DWORD origin) {
  if (!isValid(file)) return -1;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(file, distance, &position, origin)) return -1;
  return position.QuadPart;
}

bool PlatformFile::close(HANDLE file) { return isValid(file) && CloseHandle(file); }

bool PlatformFile::flush(HANDLE file) { return isValid(file) && FlushFileBuffers(file); }

bool PlatformFile::setTimes(HANDLE file, std::int64_t lastAccess, std::int64_t lastWrite) {
  if (!isValid(file)) return false;
  FILETIME access{};
  FILETIME write{};
  // Both times are converted before the file is touched, so if either is out of range neither is
  // changed.
  if (!unixSecondsToFileTime(lastAccess, access) || !unixSecondsToFileTime(lastWrite, write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return SetFileTime(file, nullptr, &access, &write);
}

bool PlatformFile::getInfo(HANDLE file, FileInfo& info) {
  if (!isValid(file)) return false;
  BY_HANDLE_FILE_INFORMATION platform{};
  if (!GetFileInformationByHandle(file, &platform)) return false;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  info.size = (static_cast<std::uint64_t>(platform.nFileSizeHigh) << 32) | platform.nFileSizeLow;
  info.isDirectory = (platform.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.lastWriteTime = fileTimeToUnixSeconds(platform.ftLastWriteTime);
  info.lastAccessTime = fileTimeToUnixSeconds(platform.ftLastAccessTime);
  info.creationTime = fileTimeToUnixSeconds(platform.ftCreationTime);
  return true;
}

// Closes the handle held so far before taking the other one, which ends up closed. Without the
// self check an object assigned to itself would close its own file.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.release();
  }
  return *this;
}

// A failed open leaves this object closed, even if it held a file before the call. The error code
// of open is dropped here; callers that need the reason use PlatformFile::open.
bool FileHandle::openRead(const CowString& path) {
  close();
  bool created = false;
  int error = 0;
  handle_ =
      PlatformFile::open(path, PlatformFile::kOpenExisting | PlatformFile::kRead, created, error);
  return isOpen();
}

bool FileHandle::close() {
  if (!isOpen()) return false;
  const bool closed = PlatformFile::close(handle_);
  // Forgotten even when the platform reports a failed close, so the destructor does not try the
  // same handle value again, which might by then belong to another file.
  handle_ = INVALID_HANDLE_VALUE;
  return closed;
}

HANDLE FileHandle::release() {
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}

// Takes the size from the directory entry, so the file itself is not opened. The search handle is
// released before the size is returned.
std::int64_t fileSizeByPath(const CowString& path) {
  if (path.isEmpty()) return -1;
  WIN32_FIND_DATAW findData{};
  HANDLE search = FindFirstFileW(path.c_str(), &findData);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  return static_cast<std::int64_t>(findDataSize(findData));
}

bool findDataIsDirectory(const WIN32_FIND_DATAW& findData) {
  return (findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint64_t findDataSize(const WIN32_FIND_DATAW& findData) {
  return (static_cast<std::uint64_t>(findData.nFileSizeHigh) << 32) | findData.nFileSizeLow;
}

CowString findDataName(const WIN32_FIND_DATAW& findData) {
  // The name is NUL-terminated within its array; never read past the end.
  int length = 0;
  while (length < MAX_PATH && findData.cFileName[length] != u'\0') ++length;
  return CowString(findData.cFileName, length);
}

}  // namespace zelutils
