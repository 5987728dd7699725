/*
 * Searches the host folder for a "setup.exe" with its payload beside it and turns the host path
 * into a device path.
 */
#include "testsupport/MaintenanceCopy.h"

#include <set>
#include <system_error>

namespace testsupport {

std::u16string findMaintenanceCopy(const std::filesystem::path& fsRoot) {
  namespace fs = std::filesystem;
  // Directory iteration has no fixed order; the sorted set makes the choice among several copies
  // repeatable.
  std::set<fs::path> copies;
  std::error_code failed;
  for (fs::recursive_directory_iterator entry(fsRoot, failed), end; !failed && entry != end;
       entry.increment(failed)) {
    if (entry->path().filename() == "setup.exe" &&
        fs::exists(entry->path().parent_path() / "setup.kires")) {
      copies.insert(fs::relative(entry->path(), fsRoot));
    }
  }
  if (copies.empty()) return {};
  std::u16string path = u"\\" + copies.begin()->u16string();
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

}  // namespace testsupport
