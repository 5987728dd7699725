// A simulated device of the benchmark's own: a new folder below the
// temporary folder ($TMPDIR), named by KORVAN_DEVICE while the object lives
// (children started meanwhile inherit it) and removed with everything in it
// at the end, so that a benchmark never touches the user's device.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace bench {

class ScratchDevice {
 public:
  // The folder is "korvan-<name>-bench-<a random number>".
  explicit ScratchDevice(const std::string& name)
      : folder_(std::filesystem::temp_directory_path() /
                ("korvan-" + name + "-bench-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(folder_);
    setenv("KORVAN_DEVICE", folder_.c_str(), 1);
  }
  ~ScratchDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchDevice(const ScratchDevice&) = delete;
  ScratchDevice& operator=(const ScratchDevice&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace bench
