// What a device holds, for comparing a device before and after a run: every
// folder, every file with its size, a digest of its bytes and its last-write
// time, and every registry key and value (type and data) below the four
// roots, all read through a PlatformAccess. compare lists the differences as
// readable lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/PlatformAccess.h"

namespace testsupport {

class DeviceSnapshot {
 public:
  // Files and folders below "\", then the registry. The content of the
  // skipped folders (device paths, such as the "\Storage Card" that shows
  // the test program's own host folder) is not read.
  static DeviceSnapshot take(platform::PlatformAccess& device,
                             const std::vector<std::u16string>& skipFolders = {});

  // One line per difference, in path order: "only before: ...", "only
  // after: ..." or "changed: ... -> ...". Entries whose path starts with
  // one of leaveOut (device paths or registry keys such as
  // "HKEY_LOCAL_MACHINE\\Software\\Test", without regard to case) are left
  // out. Empty when the two are alike.
  std::vector<std::string> compare(const DeviceSnapshot& after,
                                   const std::vector<std::u16string>& leaveOut = {}) const;

  // Entry path ("\\a\\b.txt", "HKEY_CURRENT_USER\\Key", "...\\Key:Value")
  // to its description.
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  void takeFolder(platform::PlatformAccess& device, const zelutils::CowString& folder);
  void takeKey(platform::PlatformAccess& device, HKEY key, const std::string& path);

  std::vector<std::u16string> skipFolders_;
  std::map<std::string, std::string> entries_;
};

}  // namespace testsupport
