// The package writer's output into an existing file, appended at its end.
#pragma once

#include <cstdint>
#include <memory>

#include "instlogic/payload/PackageStreams.h"
#include "platform/PlatformFileHandle.h"

namespace instlogic {

class FileOutputStream : public OutputStream {
 public:
  // Opens the file for writing (open existing, write) and moves to its end,
  // which becomes the start position. False when it cannot be opened.
  bool open(std::shared_ptr<platform::PlatformAccess> platform, const zelutils::CowString& path);
  std::uint64_t startPosition() const { return startPosition_; }

  bool write(std::uint32_t count, const std::uint8_t* bytes) override;
  bool close() override;

 private:
  platform::PlatformFileHandle file_;
  std::uint64_t startPosition_ = 0;
};

}  // namespace instlogic
