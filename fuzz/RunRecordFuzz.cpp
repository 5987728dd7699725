// The record of a run's changes (RunFileRecord) on arbitrary bytes, settled
// as the start of the next run settles it on a device without an installed
// log: its files deleted, its working folders removed and its registry keys
// put back, on the harness's own device. Nothing may crash, and the record is
// gone afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/ScratchDevice.h"
#include "instlogic/engine/RunFileRecord.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"

namespace {

constexpr const char16_t* kDataFolder = u"\\Data\\{P}";

struct Fixture {
  Fixture() {
    platform = std::make_shared<platform::WinCePlatformAccess>();
    record =
        shim::hostPathOf(std::u16string(kDataFolder) + u"\\" + instlogic::RunFileRecord::kFileName);
    std::filesystem::create_directories(record.parent_path());
  }
  std::shared_ptr<platform::WinCePlatformAccess> platform;
  std::filesystem::path record;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::filesystem::create_directories(fixture.record.parent_path());
  fuzz::writeHostFile(fixture.record, data, size);
  instlogic::RunFileRecord(fixture.platform, kDataFolder).settle();
  if (std::filesystem::exists(fixture.record)) std::abort();
  return 0;
}
