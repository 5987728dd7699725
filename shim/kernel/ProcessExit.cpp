/*
 * Folds a 32-bit exit code into one status byte and exits: 0x100 gives 255, 0x101 gives 1.
 */
#include "shim/kernel/ProcessExit.h"

#include <cstdlib>

namespace shim {

int hostExitStatus(std::uint32_t exitCode) {
  const int lowByte = static_cast<int>(exitCode & 0xFFu);
  return exitCode != 0 && lowByte == 0 ? 255 : lowByte;
}

void exitProcess(std::uint32_t exitCode) { std::exit(hostExitStatus(exitCode)); }

}  // namespace shim
