// The peak resident memory of this process since the last reset, so that a
// benchmark measures one step's peak and not one set earlier in the same
// process (by making the data or by another step).
#pragma once

#include <fstream>
#include <string>

namespace bench {

// The process's peak resident memory (VmHWM) in KiB; 0 when unknown.
inline long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Sets the peak to what the process holds now; the value it is set to.
inline long resetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return peakResidentKiB();
}

}  // namespace bench
