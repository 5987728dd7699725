/*
 * Maps a file in three steps, each needing the one before: file handle, mapping object, view. The
 * constructor runs them through open, which returns false at the first failure and leaves the
 * cleanup to closeKeepingError. The handles start at their "nothing held" values, so close can
 * release a sequence that stopped at any step.
 */
#include "zelutils/fs/MappedFile.h"

#include "shim/kernel/Errors.h"
#include "shim/kernel/FileMapping.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"

namespace zelutils {

std::optional<std::uint32_t> MappedFile::mappingSize(std::uint64_t requested,
                                                     std::uint64_t fileSize) {
  const std::uint64_t size = requested != 0 ? requested : fileSize;
  // A sizeHigh of 1 with a sizeLow of 0 requests 4294967296 bytes, one more than UINT32_MAX, and
  // gives nothing.
  if (size > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(size);
}

MappedFile::MappedFile(const CowString& path, bool openAlways, bool writable, DWORD sizeLow,
                       DWORD sizeHigh)
    : writable_(writable) {
  if (!open(path, openAlways, sizeLow, sizeHigh)) closeKeepingError();
}

bool MappedFile::open(const CowString& path, bool openAlways, DWORD sizeLow, DWORD sizeHigh) {
  const DWORD access = writable_ ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  file_ = CreateFileForMappingW(path.c_str(), access, FILE_SHARE_READ, nullptr,
                                openAlways ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // Read before any other call can replace the last error: OPEN_ALWAYS succeeds either way and
  // reports an existing file only there.
  created_ = openAlways && GetLastError() != ERROR_ALREADY_EXISTS;

  const std::uint64_t requested = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
  LARGE_INTEGER fileSize{};
  if (!GetFileSizeEx(file_, &fileSize)) return false;
  const std::optional<std::uint32_t> size =
      mappingSize(requested, static_cast<std::uint64_t>(fileSize.QuadPart));
  if (!size) {
    // No system call failed here, so the cause has to be set by hand.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (writable_ && requested != 0) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(requested);
    if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN)) return false;
  }
  // A size of 0 takes the file's current length, which fails for an empty file.
  mapping_ = CreateFileMappingW(file_, nullptr, writable_ ? PAGE_READWRITE : PAGE_READONLY, 0,
                                requested != 0 ? *size : 0, nullptr);
  if (mapping_ == nullptr) return false;
  view_ = MapViewOfFile(mapping_, writable_ ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0);
  if (view_ == nullptr) return false;
  size_ = *size;
  return true;
}

void MappedFile::closeKeepingError() {
  const DWORD error = GetLastError();
  close();
  SetLastError(error);
}

// Resetting the members makes a repeated call harmless, as when the destructor follows a failed
// open.
void MappedFile::close() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  view_ = nullptr;
  mapping_ = nullptr;
  file_ = INVALID_HANDLE_VALUE;
  size_ = 0;
}

}  // namespace zelutils
