// A platform access whose one readable file is the fuzzer's input, held in
// memory. The file operations the archive readers use are served from it;
// every other operation is the device's own, which the readers never call
// (each harness gives itself a scratch device all the same, ScratchDevice.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/WinCePlatformAccess.h"

namespace fuzz {

class MemoryFileAccess : public platform::WinCePlatformAccess {
 public:
  using CowString = platform::CowString;

  MemoryFileAccess(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::int32_t openFileForRead(const CowString&) override {
    position_ = 0;
    return kFile;
  }
  bool closeFile(std::int32_t file) override { return file == kFile; }
  bool getOpenFileSize(std::int32_t file, std::uint64_t& size) override {
    size = size_;
    return file == kFile;
  }
  bool getFileSize(const CowString&, std::uint64_t& size) override {
    size = size_;
    return true;
  }
  std::int32_t readFile(std::int32_t file, void* buffer, std::int32_t count) override {
    if (file != kFile || count < 0) return -1;
    if (position_ >= size_) return 0;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), size_ - position_));
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  bool seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                std::uint64_t* newPosition) override {
    const std::int64_t base = origin == 0   ? 0
                              : origin == 1 ? static_cast<std::int64_t>(position_)
                                            : static_cast<std::int64_t>(size_);
    if (file != kFile || origin < 0 || origin > 2 || offset < -base) return false;
    position_ = static_cast<std::uint64_t>(base + offset);
    if (newPosition != nullptr) *newPosition = position_;
    return true;
  }

 private:
  static constexpr std::int32_t kFile = 7;
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace fuzz
