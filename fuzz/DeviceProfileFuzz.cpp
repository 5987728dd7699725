// The device profile reader on arbitrary bytes: it must never crash or read
// outside them, and what it accepts must keep the rules the stand-in relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shim/kernel/Device.h"
#include "shim/kernel/DeviceProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const shim::DeviceProfile profile =
      shim::parseDeviceProfile(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const shim::ProfileStorage& storage : profile.storages) {
    // A storage is one folder in the root, with a name a device path can hold.
    if (storage.name.empty() || storage.name == u"." || storage.name == u".." ||
        storage.name.find(u'\\') != std::u16string::npos ||
        shim::deviceNameError(storage.name) != 0) {
      std::abort();
    }
    if (!storage.hostFolder.empty() && !storage.hostFolder.is_absolute()) std::abort();
  }
  for (const std::u16string& path : profile.markerFiles) {
    if (path.empty() || path.front() != u'\\') std::abort();
  }
  for (const shim::RegistrySeed& seed : profile.registrySeeds) {
    if (seed.root < 0x80000000u || seed.root > 0x80000003u) std::abort();
    if (seed.type == 4 && seed.data.size() != 4) std::abort();  // REG_DWORD
  }
  if (profile.screenWidth < 0 || profile.screenWidth > 32767) std::abort();
  return 0;
}
