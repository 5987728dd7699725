#include "shim/kernel/WriteFaults.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DeviceProfile.h"

namespace shim {

namespace {

std::atomic<std::uint64_t> writtenBytes{0};
std::atomic<bool> diskFullUsed{false};
std::atomic<std::uint64_t> callCounts[kFaultedCallCount];

bool covers(std::uint64_t first, std::uint64_t size, std::uint64_t byte) {
  return size != 0 && byte >= first && byte - first < size;
}

// Appends one line to the profile's trace file, when it names one.
void trace(const DeviceProfile& profile, const std::string& line) {
  if (profile.traceFile.empty()) return;
  const int fd = ::open(profile.traceFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

bool hasFaults(const DeviceProfile& profile) {
  if (profile.failWriteAtByte || profile.endAtByte || !profile.traceFile.empty()) return true;
  for (int call = 0; call < kFaultedCallCount; ++call) {
    if (profile.failAtCall[call] || profile.endAtCall[call]) return true;
  }
  return false;
}

}  // namespace

WriteFault beforeDeviceWrite(std::uint64_t size, std::u16string_view devicePath) {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  if (!hasFaults(*profile)) return WriteFault::None;
  const std::uint64_t first = writtenBytes.load();
  trace(*profile,
        "write " + std::to_string(first) + " " + std::to_string(size) + " " + toUtf8(devicePath));
  if (profile->endAtByte && covers(first, size, *profile->endAtByte)) ::kill(::getpid(), SIGKILL);
  if (profile->failWriteAtByte && covers(first, size, *profile->failWriteAtByte) &&
      !diskFullUsed.exchange(true)) {
    return WriteFault::DiskFull;
  }
  return WriteFault::None;
}

void countDeviceWrite(std::uint64_t size) { writtenBytes += size; }

std::string faultedCallName(FaultedCall call) {
  switch (call) {
    case FaultedCall::Copy:
      return "Copy";
    case FaultedCall::RegistryWrite:
      return "RegistryWrite";
    case FaultedCall::Rename:
      return "Rename";
    case FaultedCall::Delete:
      return "Delete";
    case FaultedCall::RemoveFolder:
      return "RemoveFolder";
  }
  return "";
}

bool callFails(FaultedCall call, std::u16string_view what) {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  if (!hasFaults(*profile)) return false;
  const int kind = static_cast<int>(call);
  const std::uint64_t number = ++callCounts[kind];
  trace(*profile, faultedCallName(call) + " " + std::to_string(number) + " " + toUtf8(what));
  if (profile->endAtCall[kind] == number) ::kill(::getpid(), SIGKILL);
  return profile->failAtCall[kind] == number;
}

void resetWriteFaults() {
  writtenBytes = 0;
  diskFullUsed = false;
  for (std::atomic<std::uint64_t>& count : callCounts) count = 0;
}

}  // namespace shim
