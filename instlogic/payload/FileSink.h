// An ExtractionSink that writes the decoded bytes into a file.
#pragma once

#include <memory>

#include "instlogic/payload/ExtractionSink.h"
#include "platform/PlatformFileHandle.h"

namespace instlogic {

class FileSink : public ExtractionSink {
 public:
  // Creates or truncates the file for writing; false when it cannot.
  bool open(std::shared_ptr<platform::PlatformAccess> platform, const zelutils::CowString& path);

  void start(std::uint64_t) override {}
  // False when no file is open or fewer bytes than the chunk were written.
  bool write(std::uint32_t count, const std::uint8_t* bytes) override;
  // Closes the file.
  bool finish() override;

 private:
  platform::PlatformFileHandle file_;
};

}  // namespace instlogic
