// The resident memory of this process: now, and its peak since the last
// reset, so that a benchmark measures one step's peak and not one set
// earlier in the same process (by making the data or by another step).
#pragma once

#include <fstream>
#include <string>

namespace bench {

// A "<field>: <n> kB" line of /proc/self/status, in KiB; 0 when unknown.
inline long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// The process's peak resident memory (VmHWM) in KiB.
inline long peakResidentKiB() { return statusKiB("VmHWM"); }

// What the process holds now (VmRSS) in KiB.
inline long residentKiB() { return statusKiB("VmRSS"); }

// Sets the peak to what the process holds now; the value it is set to.
inline long resetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return peakResidentKiB();
}

}  // namespace bench
