// The ARMv8 (AArch64) kernels: SHA-1 on the SHA1 instructions of the
// cryptographic extension, Adler-32 on NEON. The SHA-1 function alone is
// compiled for the extension; Digests.cpp calls it only when the kernel
// reports the instructions.
#include "zelutils/formats/DigestKernels.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#include <algorithm>

namespace zelutils::digest_kernels {

#if defined(ZELUTILS_ARMV8_SHA1_KERNEL)
// g++ compiles this function alone for the extension; clang has the whole
// build targeting it (see DigestKernels.h).
#if defined(__clang__)
#define ZELUTILS_SHA1_TARGET
#else
#define ZELUTILS_SHA1_TARGET __attribute__((target("+crypto")))
#endif

ZELUTILS_SHA1_TARGET void sha1BlocksArmv8(std::uint32_t state[5], const std::uint8_t* blocks,
                                          std::size_t count) {
  static const std::uint32_t kRoundConstants[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32x4_t abcd = vld1q_u32(state);
  std::uint32_t e = state[4];

  for (; count != 0; --count, blocks += 64) {
    const uint32x4_t abcdBefore = abcd;
    const std::uint32_t eBefore = e;
    uint32x4_t words[4];
    for (int i = 0; i < 4; ++i) {
      words[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 16 * i)));
    }
    // Twenty groups of four steps; W[4i..4i+3] in words[i % 4], W[4i] in lane 0.
    for (int group = 0; group < 20; ++group) {
      uint32x4_t& current = words[group % 4];
      if (group >= 4) {
        current =
            vsha1su1q_u32(vsha1su0q_u32(current, words[(group + 1) % 4], words[(group + 2) % 4]),
                          words[(group + 3) % 4]);
      }
      const uint32x4_t withConstant = vaddq_u32(current, vdupq_n_u32(kRoundConstants[group / 5]));
      const std::uint32_t nextE = vsha1h_u32(vgetq_lane_u32(abcd, 0));
      if (group < 5) {
        abcd = vsha1cq_u32(abcd, e, withConstant);
      } else if (group >= 10 && group < 15) {
        abcd = vsha1mq_u32(abcd, e, withConstant);
      } else {
        abcd = vsha1pq_u32(abcd, e, withConstant);
      }
      e = nextE;
    }
    abcd = vaddq_u32(abcd, abcdBefore);
    e += eBefore;
  }

  vst1q_u32(state, abcd);
  state[4] = e;
}
#endif

void adler32Neon(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t kWidth = 16;
  // Lanes stay below 2^31: the running sum of earlier byte sums reaches
  // 1024^2 / 2 * 1020.
  constexpr std::size_t kVectorsPerRound = 1024;
  static const std::uint8_t kWeights[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  const uint8x16_t weights = vld1q_u8(kWeights);
  while (count >= kWidth) {
    const std::size_t vectors = std::min(count / kWidth, kVectorsPerRound);
    uint32x4_t byteSums = vdupq_n_u32(0), earlierSums = vdupq_n_u32(0), weighted = vdupq_n_u32(0);
    for (std::size_t i = 0; i < vectors; ++i, bytes += kWidth) {
      const uint8x16_t chunk = vld1q_u8(bytes);
      earlierSums = vaddq_u32(earlierSums, byteSums);
      byteSums = vpadalq_u16(byteSums, vpaddlq_u8(chunk));
      weighted = vpadalq_u16(weighted, vmull_u8(vget_low_u8(chunk), vget_low_u8(weights)));
      weighted = vpadalq_u16(weighted, vmull_high_u8(chunk, weights));
    }
    count -= vectors * kWidth;
    foldAdlerRound(a, b, vectors * kWidth, kWidth, vaddlvq_u32(byteSums), vaddlvq_u32(earlierSums),
                   vaddlvq_u32(weighted));
  }
  adler32Portable(a, b, bytes, count);
}

}  // namespace zelutils::digest_kernels

#endif
