/*
 * Maps device files into memory with the host's mmap. A mapping handle stands for a MappingObject,
 * which fixes the size and the write permission and shares ownership of the open file.
 * MapViewOfFile checks a request against that object, maps the range and records the view in a
 * table keyed by base address. UnmapViewOfFile takes the length from that table, since its caller
 * passes the address alone. The table serves every thread and is touched only under its mutex.
 */
#include "shim/kernel/FileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "shim/kernel/Errors.h"
#include "shim/kernel/FileObjects.h"

using namespace shim::files;

namespace {

class MappingObject : public shim::KernelObject {
 public:
  static constexpr shim::ObjectKind kKind = shim::ObjectKind::FileMapping;
  MappingObject(std::shared_ptr<FileObject> file, std::uint64_t size, bool writable)
      : KernelObject(kKind), file(std::move(file)), size(size), writable(writable) {}

  const std::shared_ptr<FileObject> file;
  const std::uint64_t size;
  const bool writable;
};

struct View {
  std::size_t length;
  std::shared_ptr<MappingObject> mapping;  // keeps the mapping and its file alive
};

std::mutex gViewsMutex;
std::map<const void*, View> gViews;

HANDLE failNull(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

HANDLE CreateFileForMappingW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                             LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                             DWORD flagsAndAttributes, HANDLE templateFile) {
  return CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                     flagsAndAttributes, templateFile);
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES /*attributes*/, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR /*name*/) {
  if (file == INVALID_HANDLE_VALUE) return failNull(ERROR_NOT_SUPPORTED);
  std::shared_ptr<FileObject> opened = fileOf(file);
  if (opened == nullptr) return nullptr;
  const DWORD pageProtection = protect & 0xFF;
  if (pageProtection != PAGE_READONLY && pageProtection != PAGE_READWRITE &&
      pageProtection != PAGE_WRITECOPY) {
    return failNull(ERROR_INVALID_PARAMETER);
  }
  // PAGE_WRITECOPY counts as not writable: its views write to private pages, so read access to the
  // file is enough.
  const bool writable = pageProtection == PAGE_READWRITE;
  if (opened->isFolder() || !opened->canRead() || (writable && !opened->canWrite())) {
    return failNull(ERROR_ACCESS_DENIED);
  }
  struct stat info {};
  if (::fstat(opened->fd(), &info) != 0) return failNull(errorFromErrno(errno));
  const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t size = (std::uint64_t{maximumSizeHigh} << 32) | maximumSizeLow;
  if (size == 0) {
    if (fileSize == 0) return failNull(ERROR_FILE_INVALID);
    size = fileSize;
  } else if (size > fileSize) {
    if (!writable) return failNull(ERROR_NOT_ENOUGH_MEMORY);
    // off_t is signed, so a size above INT64_MAX would turn negative in the cast. The file grows
    // here, before any view exists, because touching mapped pages beyond the end of a file raises
    // SIGBUS.
    if (size > static_cast<std::uint64_t>(INT64_MAX) ||
        ::ftruncate(opened->fd(), static_cast<off_t>(size)) != 0) {
      return failNull(ERROR_DISK_FULL);
    }
  }
  HANDLE handle =
      shim::addHandle(std::make_shared<MappingObject>(std::move(opened), size, writable));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

LPVOID MapViewOfFile(HANDLE fileMappingObject, DWORD desiredAccess, DWORD fileOffsetHigh,
                     DWORD fileOffsetLow, SIZE_T numberOfBytesToMap) {
  std::shared_ptr<MappingObject> mapping = shim::lookupHandleAs<MappingObject>(fileMappingObject);
  if (mapping == nullptr) return nullptr;
  // Compared as a whole, not as a bit: FILE_MAP_ALL_ACCESS (0x000F001F) contains the bit of
  // FILE_MAP_COPY and would otherwise get a private view whose writes never reach the file.
  const bool copy = desiredAccess == FILE_MAP_COPY;
  const bool write = !copy && (desiredAccess & FILE_MAP_WRITE) != 0;
  if (write && !mapping->writable) return failNull(ERROR_ACCESS_DENIED);
  const std::uint64_t offset = (std::uint64_t{fileOffsetHigh} << 32) | fileOffsetLow;
  if (offset % kAllocationGranularity != 0) return failNull(ERROR_MAPPED_ALIGNMENT);
  // Keeps the subtraction below from wrapping around, and the default length from being 0, which
  // mmap rejects.
  if (offset >= mapping->size) return failNull(ERROR_INVALID_PARAMETER);
  const std::uint64_t length =
      numberOfBytesToMap == 0 ? mapping->size - offset : numberOfBytesToMap;
  // Compared with the remainder, because offset + length could overflow. With a size of 0x18000
  // and an offset of 0x10000, at most 0x8000 bytes can be mapped.
  if (length > mapping->size - offset) return failNull(ERROR_INVALID_PARAMETER);

  const int protection = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void* view = ::mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED,
                      mapping->file->fd(), static_cast<off_t>(offset));
  if (view == MAP_FAILED)
    return failNull(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
  std::lock_guard lock(gViewsMutex);
  gViews.emplace(view, View{static_cast<std::size_t>(length), std::move(mapping)});
  return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  // Declared outside the locked block, so that the last reference to the mapping, and perhaps its
  // file, is dropped after the mutex is released and the range unmapped.
  View view;
  {
    std::lock_guard lock(gViewsMutex);
    auto it = gViews.find(baseAddress);
    if (it == gViews.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    view = std::move(it->second);
    // The entry must go before munmap: the host may hand the freed address to another thread at
    // once, whose emplace would fail against a stale entry.
    gViews.erase(it);
  }
  ::munmap(const_cast<void*>(baseAddress), view.length);
  return TRUE;
}
