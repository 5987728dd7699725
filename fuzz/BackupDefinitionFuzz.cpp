// The two documents a full backup carries, on arbitrary bytes: the definition
// reader and the info reader must refuse or read them, never crash. A
// definition that was read has only names that can be archive folders, and
// an info that was read writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "instlogic/backup/BackupDefinition.h"
#include "instlogic/backup/BackupInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  std::vector<instlogic::BackupDefinition> definitions;
  if (instlogic::readBackupDefinitions(bytes, definitions)) {
    for (const auto& definition : definitions) {
      if (definition.name.isEmpty() || definition.name.find(u'/') >= 0) std::abort();
      for (const auto& item : definition.items) {
        if (!item || !item->content) std::abort();
      }
    }
  }

  instlogic::BackupInfo info;
  if (instlogic::readBackupInfo(bytes, info)) {
    std::vector<std::uint8_t> written;
    if (!instlogic::writeBackupInfo(info, written)) std::abort();
    instlogic::BackupInfo again;
    if (!instlogic::readBackupInfo(written, again) || again.backupVersion != info.backupVersion ||
        again.features.size() != info.features.size()) {
      std::abort();
    }
  }
  return 0;
}
