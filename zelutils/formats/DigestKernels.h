// The inner loops of the digests, one per instruction set. Digests.cpp picks
// the best one the processor runs, once per process; the portable ones run
// everywhere and define the results the others must reproduce bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelutils::digest_kernels {

// Runs the SHA-1 compression function over `count` consecutive 64-byte
// blocks (any alignment), updating the five state words.
using Sha1Blocks = void (*)(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);

// Adds `count` bytes (any alignment) to the Adler-32 sums `a` and `b`, both
// below 65521 on entry and on return.
using Adler32Update = void (*)(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* bytes,
                               std::size_t count);

inline constexpr std::uint32_t kAdlerModulus = 65521;

// Folds one round of a vectorised Adler-32 into the scalar sums. Over `bytes`
// bytes split in vectors of `width`: A grows by the byte sum, B by
// bytes * A plus, per vector, width times the byte sum of the vectors before
// it (`earlierSums`) plus its bytes weighted width down to 1 (`weightedSum`).
inline void foldAdlerRound(std::uint32_t& a, std::uint32_t& b, std::uint64_t bytes,
                           std::uint64_t width, std::uint64_t byteSum, std::uint64_t earlierSums,
                           std::uint64_t weightedSum) {
  const std::uint64_t newB = b + bytes * a + width * earlierSums + weightedSum;
  a = static_cast<std::uint32_t>((a + byteSum) % kAdlerModulus);
  b = static_cast<std::uint32_t>(newB % kAdlerModulus);
}

void sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
void adler32Portable(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* bytes,
                     std::size_t count);

#if defined(__x86_64__)
void sha1BlocksShaNi(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
void adler32Ssse3(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* bytes, std::size_t count);
void adler32Avx2(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* bytes, std::size_t count);
#endif

#if defined(__aarch64__)
// g++ declares the SHA1 intrinsics for functions compiled for the extension;
// clang only when the whole build targets it.
#if !defined(__clang__) || defined(__ARM_FEATURE_SHA2) || defined(__ARM_FEATURE_CRYPTO)
#define ZELUTILS_ARMV8_SHA1_KERNEL 1
void sha1BlocksArmv8(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
#endif
void adler32Neon(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* bytes, std::size_t count);
#endif

}  // namespace zelutils::digest_kernels
