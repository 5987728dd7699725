// Ending the process with the system's 32-bit exit code.
#pragma once

#include <cstdint>

namespace shim {

// The 8-bit status a Linux parent sees for a 32-bit exit code: the low byte,
// except that a non-zero code whose low byte is zero becomes 255, so that a
// failure is never reported as success.
int hostExitStatus(std::uint32_t exitCode);

// Runs the normal exit path (static destructors, flushed streams) and ends the
// process with hostExitStatus(exitCode).
[[noreturn]] void exitProcess(std::uint32_t exitCode);

}  // namespace shim
