// The readers of the device's lists of installed files on arbitrary bytes:
// the first byte chooses the reader (".unload" script or provisioning
// document), the rest is the file. Neither may crash, and every name the
// ".unload" reader gives comes from a whole entry, so it is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "instlogic/uninstall/DeviceFileLists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  std::vector<zelutils::CowString> files;
  if (data[0] & 1) {
    instlogic::parseProvisioningFileList(file, files);
  } else {
    instlogic::parseUnloadFileList(file, files);
    for (const zelutils::CowString& name : files) {
      if (name.isEmpty()) std::abort();
    }
  }
  return 0;
}
