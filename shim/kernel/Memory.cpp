/*
 * Turns meminfo text into the device's memory status and hands out malloc blocks whose sizes are
 * kept in a table. GlobalMemoryStatus passes the file's text to memoryStatusFromMeminfo, which
 * computes in 64 bits and clamps to 32 bits only when storing. LocalAlloc, LocalFree and LocalSize
 * share the table under one mutex. A pointer is looked up there before it is freed or measured, so
 * an unknown one only sets the last error.
 */
#include "shim/kernel/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>

#include <sys/resource.h>

#include "shim/kernel/Errors.h"

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFULL;
// A 32-bit device process sees at most 2 GiB of address space.
constexpr std::uint64_t kVirtualSpace = 0x80000000ULL;

SIZE_T clamp32(std::uint64_t value) { return static_cast<SIZE_T>(value > kMax32 ? kMax32 : value); }

// The value in kB of one "Name:   1234 kB" line, or 0 when absent or malformed.
std::uint64_t meminfoKilobytes(const char* text, const char* name) {
  const size_t nameLength = std::strlen(name);
  for (const char* line = text; line && *line;) {
    // Names are tried only at line starts, and the colon must follow directly, so a name never
    // matches a longer one that it begins.
    if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
      const char* p = line + nameLength + 1;
      while (*p == ' ' || *p == '\t') ++p;
      std::uint64_t value = 0;
      while (*p >= '0' && *p <= '9') {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Tested before multiplying, since the product itself could wrap. UINT64_MAX / 1024 is the
        // largest count that bytesOf can still turn into bytes without saturating.
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX / 1024;  // saturate
        value = value * 10 + digit;
        ++p;
      }
      return value;
    }
    line = std::strchr(line, '\n');
    if (line) ++line;
  }
  return 0;
}

std::uint64_t bytesOf(std::uint64_t kilobytes) {
  return kilobytes > UINT64_MAX / 1024 ? UINT64_MAX : kilobytes * 1024;
}

}  // namespace

namespace shim {

void memoryStatusFromMeminfo(const char* text, MEMORYSTATUS& status) {
  const std::uint64_t total = bytesOf(meminfoKilobytes(text, "MemTotal"));
  std::uint64_t available = bytesOf(meminfoKilobytes(text, "MemAvailable"));
  // A missing MemAvailable line reads as 0, and so does a malformed one; either way MemFree takes
  // its place.
  if (available == 0) available = bytesOf(meminfoKilobytes(text, "MemFree"));
  // Keeps total - available from wrapping below zero in the load. With 1000 kB in total and 250 kB
  // available, the load is 75.
  if (available > total) available = total;
  const std::uint64_t swapTotal = bytesOf(meminfoKilobytes(text, "SwapTotal"));
  const std::uint64_t swapFree = bytesOf(meminfoKilobytes(text, "SwapFree"));

  status.dwLength = sizeof(MEMORYSTATUS);
  status.dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>(((total - available) * 100) / total);
  status.dwTotalPhys = clamp32(total);
  status.dwAvailPhys = clamp32(available);
  status.dwTotalPageFile = clamp32(swapTotal);
  status.dwAvailPageFile = clamp32(swapFree > swapTotal ? swapTotal : swapFree);
  status.dwTotalVirtual = clamp32(kVirtualSpace);
  // The free address space is taken to be the available memory, but at most 2 GiB.
  status.dwAvailVirtual = clamp32(available < kVirtualSpace ? available : kVirtualSpace);
}

}  // namespace shim

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (status == nullptr) return;
  std::ifstream file("/proc/meminfo");
  std::stringstream content;
  content << file.rdbuf();
  shim::memoryStatusFromMeminfo(content.str().c_str(), *status);
}

namespace {

std::mutex localBlocksMutex;
// Live blocks and their sizes. Never destroyed: blocks freed by exit-time
// destructors still find it.
std::unordered_map<void*, SIZE_T>& localBlocks() {
  static auto* blocks = new std::unordered_map<void*, SIZE_T>();
  return *blocks;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~LMEM_ZEROINIT) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A block of 0 bytes is still a distinct live block.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & LMEM_ZEROINIT) != 0) std::memset(block, 0, bytes);
  std::lock_guard lock(localBlocksMutex);
  localBlocks()[block] = bytes;
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  if (block == nullptr) return nullptr;
  {
    // The entry is erased before the memory is freed. Once free returns, malloc may give the same
    // address to another thread, and erasing afterwards could remove that thread's new entry. The
    // erase also decides between two threads freeing one block: the second finds no entry.
    std::lock_guard lock(localBlocksMutex);
    if (localBlocks().erase(block) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return block;
    }
  }
  std::free(block);
  return nullptr;
}

SIZE_T LocalSize(HLOCAL block) {
  std::lock_guard lock(localBlocksMutex);
  const auto found = localBlocks().find(block);
  if (found == localBlocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->second;
}

namespace shim {

std::uint64_t peakResidentBytes() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) return 0;
  // Linux counts in KiB.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;
}

}  // namespace shim
