// A device folder of its own for a test or a scene; it needs no test
// framework.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// Creates a new device folder below `parent` (the host's temporary folder
// when empty), points KORVAN_DEVICE at it for its lifetime, and removes it
// (restoring the previous value) afterwards. Throws std::runtime_error when
// the folder cannot be made.
class ScratchDevice {
 public:
  explicit ScratchDevice(const std::filesystem::path& parent = {});
  ~ScratchDevice();
  ScratchDevice(const ScratchDevice&) = delete;
  ScratchDevice& operator=(const ScratchDevice&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The host folder that stands for the device path "\".
  std::filesystem::path fsRoot() const { return folder_ / "fs"; }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> previous_;
};

}  // namespace testsupport
