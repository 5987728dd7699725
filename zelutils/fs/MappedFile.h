// A file mapped into memory as one view. The system maps existing files
// read-only (ini and translation files); the writable form can create the file
// or grow it to a given size.
//
// Sizes are 32-bit: a file or a requested size of 4 GiB or more is refused
// rather than mapped in part. An empty file cannot be mapped at its own size
// (as on the device); the object then stays closed.
#pragma once

#include <cstdint>
#include <optional>

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

class MappedFile {
 public:
  MappedFile() = default;
  // Opens the file (openAlways: creating it when missing) for reading, plus
  // writing when writable, sharing it for reading only; maps sizeHigh:sizeLow
  // bytes, or the whole file for 0 (a larger size grows a writable file).
  // Any failure leaves the object closed with everything released and the
  // cause as the last error.
  explicit MappedFile(const CowString& path, bool openAlways = false, bool writable = false,
                      DWORD sizeLow = 0, DWORD sizeHigh = 0);
  ~MappedFile() { close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Unmaps the view and closes the mapping and the file.
  void close();

  bool isOpen() const { return view_ != nullptr; }
  // The mapped bytes; null when closed.
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_); }
  // Writable only for a writable mapping.
  std::uint8_t* writableData() { return writable_ ? static_cast<std::uint8_t*>(view_) : nullptr; }
  std::uint32_t size() const { return size_; }
  // The file did not exist before it was opened.
  bool created() const { return created_; }

  // The number of bytes to map for a requested size (0: the file's size);
  // nothing when that is 4 GiB or more.
  static std::optional<std::uint32_t> mappingSize(std::uint64_t requested, std::uint64_t fileSize);

 private:
  bool open(const CowString& path, bool openAlways, DWORD sizeLow, DWORD sizeHigh);
  // Releases what a failed open acquired; the failure's last error stays.
  void closeKeepingError();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
  std::uint32_t size_ = 0;
  bool writable_ = false;
  bool created_ = false;
};

}  // namespace zelutils
