/*
 * Probes the running processor once and hands out the same constant result from then on. Each flag
 * starts false and is set only in the branch for the processor being built for.
 */
#include "zelutils/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace zelutils {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// The register state the operating system saves on a task switch (XCR0).
unsigned long long enabledRegisterState() {
  unsigned int low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}
#endif

CpuFeatures detect() {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  features.sse41 = (ecx & bit_SSE4_1) != 0;
  // The order matters: xgetbv is an invalid instruction while OSXSAVE is clear, so it is evaluated
  // last. A state of 0x7 passes the mask, 0x3 (no YMM) does not.
  const bool avxSaved = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0 &&
                        (enabledRegisterState() & 0x6) == 0x6;  // XMM and YMM state
  unsigned int maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf >= 7) {
    // This overwrites the leaf 1 registers, so their bits have to be read before it.
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.avx2 = avxSaved && (ebx & bit_AVX2) != 0;
    features.shaNi = (ebx & bit_SHA) != 0;
  }
#elif defined(__aarch64__)
  features.neon = true;  // part of every ARMv8-A processor
#if defined(__linux__)
  features.armSha1 = (getauxval(AT_HWCAP) & HWCAP_SHA1) != 0;
#endif
#endif
  return features;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = detect();
  return features;
}

}  // namespace zelutils
