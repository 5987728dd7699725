// The thinnest layer over the platform's file calls: opening with one set of
// portable flag bits, and reading, writing, seeking, times and information on
// raw handles. A raw handle is the platform's handle value, INVALID_HANDLE_VALUE
// (-1) when there is none. The functions keep no state; a handle is used by
// one thread at a time.
//
// Sharing (deny reading, deny writing) is enforced between the handles of this
// process by the stand-in; other processes on the host are not seen.
#pragma once

#include <cstdint>

#include "shim/kernel/Files.h"
#include "shim/kernel/Find.h"
#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// What getInfo reports of an open file. Times are whole seconds since
// 1970-01-01 UTC; the sub-second part of the platform's times is dropped.
struct FileInfo {
  std::uint64_t size = 0;
  bool isDirectory = false;
  std::int64_t lastWriteTime = 0;
  std::int64_t lastAccessTime = 0;
  std::int64_t creationTime = 0;
};

// Seconds since 1970 of a platform file time (100 ns units since 1601),
// rounded down to the whole second.
std::int64_t fileTimeToUnixSeconds(const FILETIME& fileTime);
// The platform file time of seconds since 1970; false when the time lies
// outside what a file time can hold (before 1601 or too far ahead).
bool unixSecondsToFileTime(std::int64_t seconds, FILETIME& fileTime);

class PlatformFile {
 public:
  PlatformFile() = delete;

  // Open flags. Exactly one of the five creation bits should be set.
  static constexpr std::uint32_t kOpenExisting = 0x0001;      // OPEN_EXISTING
  static constexpr std::uint32_t kCreateNew = 0x0002;         // CREATE_NEW
  static constexpr std::uint32_t kOpenAlways = 0x0004;        // OPEN_ALWAYS
  static constexpr std::uint32_t kCreateAlways = 0x0008;      // CREATE_ALWAYS
  static constexpr std::uint32_t kTruncateExisting = 0x0010;  // TRUNCATE_EXISTING, needs kWrite
  static constexpr std::uint32_t kRead = 0x0020;
  static constexpr std::uint32_t kWrite = 0x0040;
  static constexpr std::uint32_t kDenyRead = 0x0100;
  static constexpr std::uint32_t kDenyWrite = 0x0200;
  static constexpr std::uint32_t kOverlapped = 0x0400;
  static constexpr std::uint32_t kTemporary = 0x0800;
  static constexpr std::uint32_t kHidden = 0x1000;
  static constexpr std::uint32_t kDeleteOnClose = 0x2000;
  static constexpr std::uint32_t kWriteAttributes = 0x4000;
  static constexpr std::uint32_t kAllowDelete = 0x8000;
  static constexpr std::uint32_t kBackupSemantics = 0x20000;

  // Error codes of open.
  static constexpr int kOpenOk = 0;
  static constexpr int kOpenFailed = -1;
  static constexpr int kOpenSharingViolation = -2;
  static constexpr int kOpenFileExists = -3;
  static constexpr int kOpenNotFound = -4;
  static constexpr int kOpenAccessDenied = -5;

  // Opens or creates the file with one CreateFileW call. Without a creation
  // bit: INVALID_HANDLE_VALUE, created false, error kOpenFailed. Two creation
  // bits, or kTruncateExisting without kWrite, are reported as assertions; the
  // later bit in the order above wins. created is true for kCreateNew and
  // kCreateAlways, and for kOpenAlways when the file did not exist before.
  static HANDLE open(const CowString& path, std::uint32_t flags, bool& created, int& error);

  // Bytes read (at most 0x7FFFFFFF per call), 0 at the end of the file, -1 on
  // failure or for an invalid handle.
  static std::int32_t read(HANDLE file, void* buffer, std::uint32_t count);
  // As read, but a failure other than the end of the file (an invalid handle
  // included, which is also reported as an assertion) raises
  // std::runtime_error "[<source>:<line>] Read: <last error>".
  static std::int32_t readOrThrow(HANDLE file, void* buffer, std::uint32_t count);
  // Bytes written, -1 on failure, for an invalid handle or for a count above
  // 0x7FFFFFFF.
  static std::int32_t write(HANDLE file, const void* data, std::uint32_t count);
  // The new position; -1 on failure (0 is a valid position) or for an invalid
  // handle. origin is FILE_BEGIN, FILE_CURRENT or FILE_END.
  static std::int64_t seek(HANDLE file, std::int64_t offset, DWORD origin);
  static bool close(HANDLE file);
  // Asks the platform to write the file's buffers to storage.
  static bool flush(HANDLE file);
  // Sets the last-access and last-write times (seconds since 1970); the
  // creation time stays. The handle needs kWrite or kWriteAttributes.
  static bool setTimes(HANDLE file, std::int64_t lastAccess, std::int64_t lastWrite);
  static bool getInfo(HANDLE file, FileInfo& info);
};

// A raw handle that closes itself; INVALID_HANDLE_VALUE when closed.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { close(); }
  FileHandle(FileHandle&& other) noexcept : handle_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Closes what is open, then opens an existing file for reading.
  bool openRead(const CowString& path);
  // False when already closed.
  bool close();

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE raw() const { return handle_; }
  // Gives up ownership of the handle and leaves this one closed.
  HANDLE release();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The size that a directory search reports for the path; -1 for an empty
// path or when nothing is found.
std::int64_t fileSizeByPath(const CowString& path);

bool findDataIsDirectory(const WIN32_FIND_DATAW& findData);
std::uint64_t findDataSize(const WIN32_FIND_DATAW& findData);
CowString findDataName(const WIN32_FIND_DATAW& findData);

}  // namespace zelutils
