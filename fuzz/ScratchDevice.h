// The simulated device of a fuzz target: a fresh temporary folder per run of
// the target, and host files written whole from the fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// Points KORVAN_DEVICE at a new folder "<target>_fuzz_<n>" in the temporary
// folder; call it before the first device call.
inline void useScratchDevice(const char* target) {
  const auto folder = std::filesystem::temp_directory_path() /
                      (std::string(target) + "_fuzz_" + std::to_string(std::rand()));
  std::filesystem::create_directories(folder);
  ::setenv("KORVAN_DEVICE", folder.c_str(), 1);
}

// Replaces the host file with the bytes; aborts when it cannot be written.
inline void writeHostFile(const std::filesystem::path& path, const std::uint8_t* data,
                          std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

}  // namespace fuzz
