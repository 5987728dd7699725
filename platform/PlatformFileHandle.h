// A file opened through a platform-access object, owned by one user: closed
// when destroyed or reopened, and keeping its platform-access object alive
// while the file is open. Every operation on a closed handle fails quietly
// (0 bytes, false, size 0).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/PlatformAccess.h"

namespace platform {

class PlatformFileHandle {
 public:
  PlatformFileHandle() = default;
  ~PlatformFileHandle();
  PlatformFileHandle(const PlatformFileHandle&) = delete;
  PlatformFileHandle& operator=(const PlatformFileHandle&) = delete;

  // Closes what is open, then opens the path with the platform file layer's
  // flags (PlatformAccess::openFile). False for an empty platform or when the
  // file does not open.
  bool open(std::shared_ptr<PlatformAccess> platform, const CowString& path, std::int32_t flags,
            bool* created = nullptr);
  // An existing file, for reading.
  bool openForRead(std::shared_ptr<PlatformAccess> platform, const CowString& path);
  // Created or truncated, for writing.
  bool openForWrite(std::shared_ptr<PlatformAccess> platform, const CowString& path);

  bool isOpen() const { return handle_ != kNoFile; }
  std::int32_t getHandle() const { return handle_; }

  // Bytes read, 0 at the end of the file (or when closed), -1 on error.
  std::int32_t read(void* buffer, std::int32_t count);
  // Bytes written (0 when closed), -1 on error.
  std::int32_t write(const void* data, std::int32_t count);
  // origin: 0 begin, 1 current, 2 end. position may be null.
  bool seek(std::int64_t offset, std::int32_t origin, std::uint64_t* position = nullptr);
  bool seekToBegin(std::uint64_t* position = nullptr);
  bool seekToEnd(std::uint64_t* position = nullptr);
  // The open file's size; 0 when closed or unknown.
  std::uint64_t size() const;
  // What was written survives a power loss (PlatformAccess::flushFile);
  // false when closed.
  bool flush();
  // True when nothing was open; otherwise the result of closing, after which
  // the handle is closed and the platform-access object released whatever
  // that result.
  bool close();

 private:
  // Keeps an opened handle (with its platform); false for kNoFile.
  bool adopt(std::shared_ptr<PlatformAccess> platform, std::int32_t handle);

  std::int32_t handle_ = kNoFile;
  std::shared_ptr<PlatformAccess> owner_;
};

}  // namespace platform
