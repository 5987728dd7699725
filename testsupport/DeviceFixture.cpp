/*
 * Makes a folder inside the device folder and inserts it as the storage card for as long as the
 * object lives.
 */
#include "testsupport/DeviceFixture.h"

#include "shim/kernel/Device.h"

namespace testsupport {

PrivateStorageCard::PrivateStorageCard(const std::filesystem::path& deviceFolder)
    : folder_(deviceFolder / "card") {
  std::filesystem::create_directories(folder_);
  shim::insertStorageCard(folder_);
}

PrivateStorageCard::~PrivateStorageCard() { shim::setProgramOnStorageCard(true); }

}  // namespace testsupport
