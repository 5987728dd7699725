/*
 * Makes a uniquely named folder and swaps KORVAN_DEVICE to it, undoing both on destruction; nested
 * objects must end in reverse order for the variable to come back right.
 */
#include "testsupport/ScratchDevice.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace testsupport {

ScratchDevice::ScratchDevice(const std::filesystem::path& parent) {
  std::filesystem::path below = parent;
  if (below.empty()) {
    const char* const program = std::getenv(kTestProgramDeviceVariable);
    below = program != nullptr ? std::filesystem::path(program)
                               : std::filesystem::temp_directory_path();
  }
  // mkdtemp overwrites the six X's in place, so pattern then holds the real path.
  std::string pattern = (below / "korvan-device-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a device folder below " + below.string());
  }
  folder_ = pattern;
  if (const char* old = std::getenv("KORVAN_DEVICE")) previous_ = old;
  ::setenv("KORVAN_DEVICE", folder_.c_str(), 1);
}

ScratchDevice::~ScratchDevice() {
  if (previous_) {
    ::setenv("KORVAN_DEVICE", previous_->c_str(), 1);
  } else {
    ::unsetenv("KORVAN_DEVICE");
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace testsupport
