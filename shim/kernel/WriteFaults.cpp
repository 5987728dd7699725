#include "shim/kernel/WriteFaults.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "shim/kernel/DeviceProfile.h"

namespace shim {

namespace {

std::atomic<std::uint64_t> writtenBytes{0};
std::atomic<bool> diskFullUsed{false};

bool covers(std::uint64_t first, std::uint64_t size, std::uint64_t byte) {
  return size != 0 && byte >= first && byte - first < size;
}

}  // namespace

WriteFault beforeDeviceWrite(std::uint64_t size) {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  if (!profile->failWriteAtByte && !profile->endAtByte) return WriteFault::None;
  const std::uint64_t first = writtenBytes.load();
  if (profile->endAtByte && covers(first, size, *profile->endAtByte)) ::kill(::getpid(), SIGKILL);
  if (profile->failWriteAtByte && covers(first, size, *profile->failWriteAtByte) &&
      !diskFullUsed.exchange(true)) {
    return WriteFault::DiskFull;
  }
  return WriteFault::None;
}

void countDeviceWrite(std::uint64_t size) { writtenBytes += size; }

void resetWriteFaults() {
  writtenBytes = 0;
  diskFullUsed = false;
}

}  // namespace shim
