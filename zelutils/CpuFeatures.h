// The processor's instruction set extensions that our vectorised code paths
// use, asked once per process (`cpuid` on x86-64, the kernel's hardware
// capabilities on ARM). A build for another processor reports none.
#pragma once

namespace zelutils {

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool avx2 = false;  // only when the system also saves the 256-bit registers
  bool shaNi = false;
  bool neon = false;
  bool armSha1 = false;
};

// The features of the running processor, detected on the first call; safe
// from any thread.
const CpuFeatures& cpuFeatures();

}  // namespace zelutils
