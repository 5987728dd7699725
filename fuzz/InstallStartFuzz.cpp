// The start of a run on arbitrary payload files: loading the install data,
// the installer information and the merge projects, and when that succeeds
// the requirement table from "ExtraData/ReqInfo". A failed load must give a
// start-up code; every requirement must sit under its own, non-empty name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/ScratchDevice.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"

namespace {

constexpr const char16_t* kPayloadPath = u"\\payload.bin";

struct Fixture {
  Fixture() {
    platform = std::make_shared<platform::WinCePlatformAccess>();
    payloadFile = shim::hostPathOf(kPayloadPath);
  }
  std::shared_ptr<platform::WinCePlatformAccess> platform;
  std::filesystem::path payloadFile;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  fuzz::writeHostFile(fixture.payloadFile, data, size);
  instlogic::InstallerController controller(instlogic::InstallerOptions(), fixture.platform,
                                            fixture.platform);
  std::int32_t error = 0;
  if (!controller.loadInstallData(kPayloadPath, error)) {
    if (error == 0) std::abort();
    return 0;
  }
  if (error != 0) std::abort();
  controller.loadRequirements();
  for (const auto& [name, requirement] : controller.getRequirementTable()) {
    if (name.isEmpty() || !requirement || requirement->name() != name) std::abort();
  }
  return 0;
}
