/*
 * Pairs a file handle with a shared reference to the platform access that opened it. The three
 * open functions close the old file, open the new one and pass the result to adopt, which sets
 * both members together; close clears both. So an open handle implies a non-null owner_, which
 * read, write, seek, size and flush rely on when they dereference it.
 */
#include "platform/PlatformFileHandle.h"

#include <utility>

namespace platform {

PlatformFileHandle::~PlatformFileHandle() { close(); }

bool PlatformFileHandle::open(std::shared_ptr<PlatformAccess> platform, const CowString& path,
                              std::int32_t flags, bool* created) {
  close();
  if (!platform) return false;
  // Opened in a statement of its own: within the adopt call, the move could empty platform before
  // it is used.
  const std::int32_t handle = platform->openFile(path, flags, created);
  return adopt(std::move(platform), handle);
}

bool PlatformFileHandle::openForRead(std::shared_ptr<PlatformAccess> platform,
                                     const CowString& path) {
  close();
  if (!platform) return false;
  const std::int32_t handle = platform->openFileForRead(path);
  return adopt(std::move(platform), handle);
}

bool PlatformFileHandle::openForWrite(std::shared_ptr<PlatformAccess> platform,
                                      const CowString& path) {
  close();
  if (!platform) return false;
  const std::int32_t handle = platform->openFileForWrite(path);
  return adopt(std::move(platform), handle);
}

bool PlatformFileHandle::adopt(std::shared_ptr<PlatformAccess> platform, std::int32_t handle) {
  if (handle == kNoFile) return false;
  handle_ = handle;
  owner_ = std::move(platform);
  return true;
}

std::int32_t PlatformFileHandle::read(void* buffer, std::int32_t count) {
  if (!isOpen()) return 0;
  // A null buffer is accepted with count 0. The closed check comes first, so a closed handle gives
  // 0 even for bad arguments.
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  return owner_->readFile(handle_, buffer, count);
}

std::int32_t PlatformFileHandle::write(const void* data, std::int32_t count) {
  if (!isOpen()) return 0;
  if (count < 0 || (data == nullptr && count > 0)) return -1;
  return owner_->writeFile(handle_, data, count);
}

bool PlatformFileHandle::seek(std::int64_t offset, std::int32_t origin, std::uint64_t* position) {
  return isOpen() && owner_->seekFile(handle_, offset, origin, position);
}

bool PlatformFileHandle::seekToBegin(std::uint64_t* position) { return seek(0, 0, position); }

bool PlatformFileHandle::seekToEnd(std::uint64_t* position) { return seek(0, 2, position); }

std::uint64_t PlatformFileHandle::size() const {
  std::uint64_t size = 0;
  if (!isOpen() || !owner_->getOpenFileSize(handle_, size)) return 0;
  return size;
}

bool PlatformFileHandle::flush() { return isOpen() && owner_->flushFile(handle_); }

bool PlatformFileHandle::close() {
  if (!isOpen()) return true;
  const bool closed = owner_->closeFile(handle_);
  // Cleared even when closing failed, so the destructor does not close the same handle a second
  // time.
  handle_ = kNoFile;
  owner_.reset();
  return closed;
}

}  // namespace platform
