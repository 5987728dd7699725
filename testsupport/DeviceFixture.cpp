#include "testsupport/DeviceFixture.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "shim/kernel/Device.h"

namespace testsupport {

ScratchDevice::ScratchDevice() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvan-device-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary device folder");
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
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

PrivateStorageCard::PrivateStorageCard(const std::filesystem::path& deviceFolder)
    : folder_(deviceFolder / "card") {
  std::filesystem::create_directories(folder_);
  shim::insertStorageCard(folder_);
}

PrivateStorageCard::~PrivateStorageCard() { shim::setProgramOnStorageCard(true); }

}  // namespace testsupport
