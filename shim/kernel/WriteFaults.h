// Write faults of the simulated device, set in the [Faults] section of its
// profile: a disk that fills up once, or a power loss, at a chosen byte of
// what this process has written into fs/. The installer knows nothing of
// them; they are properties of the device, for whole-run fault tests.
#pragma once

#include <cstdint>

namespace shim {

enum class WriteFault {
  None,      // write as usual
  DiskFull,  // fail this write with ERROR_DISK_FULL, writing nothing
};

// Asked by WriteFile before it writes `size` bytes into a file in fs/. The
// bytes count from 0 over the whole process; a write covers the bytes from the
// count so far up to that count + size - 1. The write that covers the
// profile's FailWriteAtByte answers DiskFull (once; it counts nothing, later
// writes go on); the write that covers EndAtByte ends the process with
// SIGKILL before it writes anything, as a power loss would.
WriteFault beforeDeviceWrite(std::uint64_t size);

// Counts `size` bytes as written into fs/.
void countDeviceWrite(std::uint64_t size);

// Starts the count again and re-arms the disk-full fault (tests in one process).
void resetWriteFaults();

}  // namespace shim
