// An ExtractionSink that writes the decoded bytes into a file.
//
// Decoders hand over small chunks (4 KiB for LZMA); the sink gathers them
// and writes the file in pieces of kBufferSize, which spares most of the
// system calls. A failed write shows at the next write that reaches the file
// or at finish, which then returns false: a sink whose finish failed has not
// stored everything.
#pragma once

#include <cstddef>
#include <memory>

#include "instlogic/payload/ExtractionSink.h"
#include "platform/PlatformFileHandle.h"

namespace instlogic {

class FileSink : public ExtractionSink {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  FileSink() = default;
  // Writes what is still gathered (when finish was not called) and closes.
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates or truncates the file for writing; false when it cannot.
  bool open(std::shared_ptr<platform::PlatformAccess> platform, const zelutils::CowString& path);

  void start(std::uint64_t) override {}
  // False when no file is open or a write to the file failed (this one or an
  // earlier one); nothing more is written then.
  bool write(std::uint32_t count, const std::uint8_t* bytes) override;
  // Writes what is gathered and closes the file; true only when every byte
  // reached the file and the file closed.
  bool finish() override;

 private:
  bool flush();
  bool writeToFile(const std::uint8_t* bytes, std::size_t count);

  platform::PlatformFileHandle file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t filled_ = 0;
  bool failed_ = false;
};

}  // namespace instlogic
