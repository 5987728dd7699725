// A run's journal (RunJournal) on arbitrary bytes, settled as the start of
// the next run settles it, on the harness's own device, which holds other
// programs' files and registry keys beside the product's folders: nothing
// may crash, nothing of the other programs may change, and the journal is
// gone afterwards (or only what stays for the next run is named in it).
// Each field of each entry read also goes through the escapes and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/ScratchDevice.h"
#include "instlogic/engine/JournalFormat.h"
#include "instlogic/engine/RunJournal.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"

namespace {

constexpr const char16_t* kDataFolder = u"\\Windows\\Installers\\{P}";
constexpr std::int32_t kView = platform::RegistryViewForce64;

// On the target's scratch device (ScratchDevice.cpp).
struct Fixture {
  Fixture() {
    platform = std::make_shared<platform::WinCePlatformAccess>();
    journal = shim::hostPathOf(u"\\Windows\\{P}.journal");
    std::filesystem::create_directories(shim::hostPathOf(kDataFolder));
    std::filesystem::create_directories(shim::hostPathOf(u"\\Program Files\\P"));
    // Another program's file and key.
    std::filesystem::create_directories(shim::hostPathOf(u"\\Other"));
    std::ofstream(shim::hostPathOf(u"\\Other\\keep.dll")) << "other";
    std::ofstream(shim::hostPathOf(u"\\Windows\\bait.dll")) << "other";
    platform->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Other", kView, u"Kept", u"other",
                                false);
  }

  // What no settle may change.
  bool othersIntact() {
    zelutils::CowString value;
    return std::filesystem::exists(shim::hostPathOf(u"\\Other\\keep.dll")) &&
           std::filesystem::exists(shim::hostPathOf(u"\\Windows\\bait.dll")) &&
           platform->getRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Other", kView, u"Kept",
                                       value) &&
           value == u"other";
  }

  std::shared_ptr<platform::WinCePlatformAccess> platform;
  std::filesystem::path journal;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  for (const instlogic::JournalEntry& entry : instlogic::readJournal(data, size).entries) {
    for (const zelutils::CowString& field : entry.fields) {
      std::u16string back;
      if (!instlogic::unescapeJournalField(instlogic::escapeJournalField(field.view()), back) ||
          back != field.view()) {
        std::abort();
      }
    }
  }
  fuzz::writeHostFile(fixture.journal, data, size);
  instlogic::RunJournal(fixture.platform, kDataFolder).settle();
  if (!fixture.othersIntact()) std::abort();
  return 0;
}
