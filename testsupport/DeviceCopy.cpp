#include "testsupport/DeviceCopy.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "shim/kernel/DeviceDatabase.h"

namespace testsupport {

namespace fs = std::filesystem;

DeviceCopy::DeviceCopy(fs::path device, std::vector<std::string> kept)
    : device_(std::move(device)),
      kept_(std::move(kept)),
      saved_(device_.string() + "-saved"),
      elsewhere_(device_.string() + "-elsewhere") {}

DeviceCopy::~DeviceCopy() {
  // The error_code overloads keep a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(saved_, ignored);
  fs::remove_all(elsewhere_, ignored);
}

bool DeviceCopy::isKept(const fs::path& entry) const {
  return std::find(kept_.begin(), kept_.end(), entry.filename().string()) != kept_.end();
}

void DeviceCopy::save() {
  closeDatabase();
  fs::remove_all(saved_);
  fs::create_directories(saved_);
  for (const auto& entry : fs::directory_iterator(device_)) {
    if (isKept(entry.path())) continue;
    fs::copy(entry.path(), saved_ / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

void DeviceCopy::restore() {
  // Needs an earlier save(). Entries made since then go too, because all that is not kept is
  // removed before the saved ones come in.
  closeDatabase();
  for (const auto& entry : fs::directory_iterator(device_)) {
    if (!isKept(entry.path())) fs::remove_all(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(saved_)) {
    fs::copy(entry.path(), device_ / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

void DeviceCopy::closeDatabase() {
  ::setenv("KORVAN_DEVICE", elsewhere_.c_str(), 1);
  // Called only for its effect while KORVAN_DEVICE names the other folder; the variable must name
  // the device again afterwards.
  shim::currentDeviceDatabase();
  ::setenv("KORVAN_DEVICE", device_.c_str(), 1);
}

}  // namespace testsupport
