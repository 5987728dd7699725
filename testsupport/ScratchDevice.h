// A device folder of its own for a test or a scene; it needs no test
// framework.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// Names the device folder a test program made for itself: the folders its
// tests make go inside it, so that the ones a dying child process (a death
// test's) leaves behind go with it.
inline constexpr char kTestProgramDeviceVariable[] = "KORVAN_TEST_PROGRAM_DEVICE";

// Creates a new device folder below `parent` (when empty, the test program's
// folder named by kTestProgramDeviceVariable, or else the host's temporary
// folder), points KORVAN_DEVICE at it for its lifetime, and removes it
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
