// Memory status of the device, read from the host's /proc/meminfo.
#pragma once

#include "shim/kernel/Types.h"

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

// Every size is clamped to 32 bits as on the 32-bit device; none wraps.
void GlobalMemoryStatus(LPMEMORYSTATUS status);

namespace shim {

// Fills the status from the text of a meminfo file (exposed for tests).
void memoryStatusFromMeminfo(const char* meminfoText, MEMORYSTATUS& status);

}  // namespace shim
