// The full-backup restore on arbitrary bytes as the backup archive: open, and
// when it answers valid, restore into a scratch device. Every file the
// restore writes must lie below a folder that the archive's own
// "settings.xml" maps (whatever the entry names say), and nothing else on
// the device may appear. Archives whose entries add up to more than 16 MiB
// are only opened, so that a tiny LZMA stream cannot fill the disk.
//
// Everything happens on a scratch device in the host's temporary folder; its
// file system is emptied before each input. Backups that map a folder outside
// it (the scratch device's own "\Storage Card" lies beside its file system)
// are only opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/ScratchDevice.h"
#include "instlogic/backup/BackupDefinition.h"
#include "instlogic/backup/FullBackupRestore.h"
#include "instlogic/sevenzip/SevenZipReader.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"

namespace {

using platform::CowString;

constexpr const char16_t* kArchivePath = u"\\fuzz.7z";
constexpr const char16_t* kTargetFolder = u"\\Target";
constexpr std::uint64_t kMaxRestoredBytes = std::uint64_t{16} << 20;

struct Fixture {
  Fixture() {
    platform = std::make_shared<platform::WinCePlatformAccess>();
    controller = std::make_unique<instlogic::InstallerController>(instlogic::InstallerOptions(),
                                                                  platform, platform);
    // Backups of every program version are taken.
    controller->getInstallData().settings().setProgramVersion(u"65535.65535.65535.65535");
    controller->getPathResolver()->setBaseFolder(kTargetFolder);
    fsRoot = shim::hostPathOf(u"\\");
  }
  std::shared_ptr<platform::WinCePlatformAccess> platform;
  std::unique_ptr<instlogic::InstallerController> controller;
  std::filesystem::path fsRoot;
};

// The path in its lexically normal form, without trailing separators.
std::string normalText(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool isBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string text = normalText(path);
  const std::string prefix = normalText(folder);
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
         text[prefix.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::error_code ignored;
  for (const auto& item : std::filesystem::directory_iterator(fixture.fsRoot, ignored)) {
    std::filesystem::remove_all(item.path(), ignored);
  }
  const std::filesystem::path archive = shim::hostPathOf(kArchivePath);
  fuzz::writeHostFile(archive, data, size);

  instlogic::FullBackupRestore restorer(*fixture.controller);
  if (restorer.open(kArchivePath) != instlogic::BackupValid) return 0;

  instlogic::SevenZipReader reader;
  if (!reader.open(fixture.platform, kArchivePath)) std::abort();  // open just read it
  std::vector<std::shared_ptr<instlogic::SevenZipEntryInfo>> entries;
  reader.listEntries(entries);
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    total += entry->size;
    if (entry->size > kMaxRestoredBytes || total > kMaxRestoredBytes) return 0;
  }

  // The folders "settings.xml" maps on this device.
  std::int32_t kind = 0;
  fixture.platform->getDeviceType(kind, false);
  std::vector<std::filesystem::path> mapped;
  for (const auto& definition : restorer.definitions()) {
    for (const auto& item : definition.items) {
      const CowString folder = instlogic::itemFolderText(*item, kind, false);
      if (folder.isEmpty()) continue;
      CowString expanded;
      fixture.controller->expandVariablesOnSide(expanded, false, folder);
      if (expanded.isEmpty()) continue;
      mapped.push_back(shim::hostPathOf(expanded.c_str()));
      // "\Storage Card" lies outside the file system that the checks below
      // look at: such a backup is not restored here.
      if (normalText(mapped.back()) != normalText(fixture.fsRoot) &&
          !isBelow(mapped.back(), fixture.fsRoot)) {
        return 0;
      }
    }
  }

  restorer.restore(nullptr);

  for (const auto& item : std::filesystem::recursive_directory_iterator(fixture.fsRoot)) {
    if (!item.is_regular_file() || item.path() == archive) continue;
    bool allowed = false;
    for (const auto& folder : mapped) allowed = allowed || isBelow(item.path(), folder);
    if (!allowed) std::abort();
  }
  return 0;
}
