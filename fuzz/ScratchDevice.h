// A private simulated device for one fuzz harness: a fresh folder in the
// host's temporary folder, named after the harness and unique to the
// process, with its own storage card inside it. KORVAN_DEVICE names it for
// the whole run, so no harness ever reaches the user's device or another
// harness's files, and the card stands in for the program's folder, so the
// diagnostic log and its sequence file go there, not beside the program.
// Every target has one from its start (ScratchDevice.cpp); the folder goes
// when the process ends.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "shim/kernel/Device.h"

namespace fuzz {

class ScratchDevice {
 public:
  explicit ScratchDevice(const std::string& harness) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (harness + "_fuzz_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    folder_ = pattern;
    ::setenv("KORVAN_DEVICE", folder_.c_str(), 1);
    std::filesystem::create_directories(card());
    shim::insertStorageCard(card());
  }
  ~ScratchDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchDevice(const ScratchDevice&) = delete;
  ScratchDevice& operator=(const ScratchDevice&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The host folder of the device's "\Storage Card".
  std::filesystem::path card() const { return folder_ / "card"; }

 private:
  std::filesystem::path folder_;
};

// Replaces the host file with the bytes; aborts when it cannot be written.
inline void writeHostFile(const std::filesystem::path& path, const std::uint8_t* data,
                          std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) ::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) ::abort();
  std::fclose(file);
}

}  // namespace fuzz
