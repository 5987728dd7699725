// Linked into every fuzz target (korvan_fuzz_target): libFuzzer calls
// LLVMFuzzerInitialize before the first input, and the target's scratch
// device is made there, before anything of the system can name the device
// or write its log. It lives until the process ends.
#include "fuzz/ScratchDevice.h"

#include <filesystem>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string name = "fuzz";
  if (argc != nullptr && *argc > 0 && argv != nullptr && *argv != nullptr) {
    name = std::filesystem::path((*argv)[0]).filename().string();
    const std::string suffix = "_fuzz";
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  static const std::unique_ptr<fuzz::ScratchDevice> device =
      std::make_unique<fuzz::ScratchDevice>(name);
  return 0;
}
