// Memory status of the device, read from the host's /proc/meminfo.
#pragma once

#include <cstdint>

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

// The highest resident size this process has had so far, in bytes (the
// host's own figure, not clamped); 0 when it cannot be read. Benchmarks and
// the installation's run statistics read it.
std::uint64_t peakResidentBytes();

}  // namespace shim

// Local memory blocks (fixed: the handle is the block's address).
using HLOCAL = void*;
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had, or
// ERROR_INVALID_PARAMETER for flags other than the ones above.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success; the block itself with ERROR_INVALID_HANDLE when it is not
// a live block of LocalAlloc (freeing twice or a foreign pointer is refused,
// not undefined).
HLOCAL LocalFree(HLOCAL block);
// The size asked for at allocation; 0 with ERROR_INVALID_HANDLE for an
// unknown block.
SIZE_T LocalSize(HLOCAL block);
