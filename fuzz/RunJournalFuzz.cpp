// A run's journal (RunJournal) on arbitrary bytes, settled as the start of
// the next run settles it, on the harness's own device, which holds other
// programs' files, folders, registry keys and an extension of theirs beside
// the product's folders. Nothing may crash, and nothing of the other
// programs may change: a whole journal is trusted within the bounds it
// declares, so only an input whose whole part declares a bound that names
// one of them (as the product's own) may change it, and the harness puts
// that back afterwards. The escapes round-trip: every field read, and the
// input read as UTF-16, goes through them and back unchanged, and the
// entries read encode to lines that read back as the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/ScratchDevice.h"
#include "instlogic/engine/JournalFormat.h"
#include "instlogic/engine/RunJournal.h"
#include "platform/PathText.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"

namespace {

using zelutils::CowString;

constexpr const char16_t* kDataFolder = u"\\Windows\\Installers\\{P}";
constexpr std::int32_t kView = platform::RegistryViewForce64;

// Another program's files (with their bytes), folders and registry values.
struct OtherFile {
  const char16_t* path;
  const char* bytes;
};
constexpr OtherFile kOtherFiles[] = {
    {u"\\Other\\keep.dll", "other"},
    {u"\\Windows\\bait.dll", "bait"},
    {u"\\Program Files\\Other\\Other.exe", "another program"},
};
constexpr const char16_t* kOtherFolders[] = {u"\\Other\\Empty", u"\\Program Files\\Other\\Empty"};
struct OtherValue {
  HKEY root;
  const char16_t* key;
  const char16_t* name;
  const char16_t* data;
};
const OtherValue kOtherValues[] = {
    {HKEY_LOCAL_MACHINE, u"Software\\Other", u"Kept", u"other"},
    {HKEY_LOCAL_MACHINE, u"Software\\Other\\Sub", u"Path", u"\\Program Files\\Other"},
    {HKEY_CLASSES_ROOT, u".oth", u"", u"Other.Document"},
    {HKEY_CLASSES_ROOT, u"Other.Document\\shell\\open\\command", u"",
     u"\\Program Files\\Other\\Other.exe %1"},
};
// What each of their paths and keys holds, folded as the journal's bounds
// are compared.
constexpr const char16_t* kOtherNames[] = {u"oth", u"bait"};

std::string hostText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// On the target's scratch device (ScratchDevice.cpp).
struct Fixture {
  Fixture() {
    platform = std::make_shared<platform::WinCePlatformAccess>();
    journal = shim::hostPathOf(u"\\Windows\\{P}.journal");
    resetProduct();
    putBack();
  }

  // The product's folders as they were, and no journal left for the next
  // input (one that a settle kept lies in another folder of the data
  // folder's path).
  void resetProduct() {
    std::filesystem::create_directories(shim::hostPathOf(kDataFolder));
    std::filesystem::create_directories(shim::hostPathOf(u"\\Program Files\\P"));
    for (const char16_t* kept :
         {u"\\{P}.journal", u"\\Windows\\{P}.journal", u"\\Windows\\Installers\\{P}.journal"}) {
      std::error_code ignored;
      std::filesystem::remove(shim::hostPathOf(kept), ignored);
    }
  }

  // The other programs' things as they were.
  void putBack() {
    for (const char16_t* folder : kOtherFolders) {
      std::filesystem::create_directories(shim::hostPathOf(folder));
    }
    for (const OtherFile& file : kOtherFiles) {
      std::ofstream(shim::hostPathOf(file.path), std::ios::binary | std::ios::trunc) << file.bytes;
    }
    for (const OtherValue& value : kOtherValues) {
      if (!platform->setRegistryString(value.root, value.key, kView, value.name, value.data,
                                       false)) {
        std::abort();
      }
    }
  }

  // Whether the other programs' things are as they were.
  bool othersIntact() {
    for (const OtherFile& file : kOtherFiles) {
      if (hostText(shim::hostPathOf(file.path)) != file.bytes) return false;
    }
    for (const char16_t* folder : kOtherFolders) {
      if (!std::filesystem::is_directory(shim::hostPathOf(folder))) return false;
    }
    for (const OtherValue& value : kOtherValues) {
      CowString data;
      if (!platform->getRegistryString(value.root, value.key, kView, value.name, data) ||
          data != value.data) {
        return false;
      }
    }
    return true;
  }

  std::shared_ptr<platform::WinCePlatformAccess> platform;
  std::filesystem::path journal;
};

bool isBound(instlogic::JournalKind kind) {
  using instlogic::JournalKind;
  return kind == JournalKind::BoundFolder || kind == JournalKind::BoundFile ||
         kind == JournalKind::BoundKey || kind == JournalKind::BoundValue;
}

// Whether a whole entry declares a bound that may name another program's
// thing as the product's.
bool claimsOthers(const std::vector<instlogic::JournalEntry>& entries) {
  for (const instlogic::JournalEntry& entry : entries) {
    if (!isBound(entry.kind)) continue;
    for (const CowString& field : entry.fields) {
      const std::u16string folded = platform::foldedPathKey(field);
      for (const char16_t* name : kOtherNames) {
        if (folded.find(platform::foldedPathKey(name)) != std::u16string::npos) return true;
      }
    }
  }
  return false;
}

void roundTrip(std::u16string_view text) {
  const std::u16string escaped = instlogic::escapeJournalField(text);
  std::u16string back;
  if (escaped.find_first_of(u"|\r\n") != std::u16string::npos ||
      !instlogic::unescapeJournalField(escaped, back) || back != text) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  // The input as UTF-16 text (lone surrogates included).
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  roundTrip(units);

  // The whole entries, encoded again, read back as the same entries.
  const instlogic::JournalReading reading = instlogic::readJournal(data, size);
  std::string encoded;
  for (const instlogic::JournalEntry& entry : reading.entries) {
    for (const CowString& field : entry.fields) roundTrip(field.view());
    encoded += instlogic::encodeJournalEntry(entry);
  }
  const instlogic::JournalReading again =
      instlogic::readJournal(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
  if (!again.damage.empty() || again.entries.size() != reading.entries.size()) std::abort();
  for (std::size_t i = 0; i < again.entries.size(); ++i) {
    const instlogic::JournalEntry& one = reading.entries[i];
    const instlogic::JournalEntry& back = again.entries[i];
    if (back.number != one.number || back.kind != one.kind || back.fields != one.fields) {
      std::abort();
    }
  }

  fuzz::writeHostFile(fixture.journal, data, size);
  instlogic::RunJournal(fixture.platform, kDataFolder).settle();
  if (!fixture.othersIntact()) {
    if (!claimsOthers(reading.entries)) std::abort();
    fixture.putBack();
  }
  fixture.resetProduct();
  return 0;
}
