// The x86-64 kernels: SHA-1 on the SHA extensions, Adler-32 on SSSE3 and
// AVX2. Each function is compiled for its instruction set alone (target
// attributes), so the rest of the program stays generic x86-64; Digests.cpp
// calls them only when the processor has those instructions.
#include "zelutils/formats/DigestKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <utility>

namespace zelutils::digest_kernels {
namespace {

// Four of the 80 steps, numbered `Group` (1 to 19; group 0 is set apart as
// it adds E directly). Message words W[4i..4i+3] sit in words[Group % 4],
// the first of them in the highest lane; `previous` is the state before the
// preceding group, whose A becomes this group's E.
template <int Group>
__attribute__((target("sha,ssse3,sse4.1"))) inline void sha1Group(__m128i (&words)[4],
                                                                  __m128i& abcd,
                                                                  __m128i& previous) {
  __m128i& current = words[Group % 4];
  if constexpr (Group >= 4) {
    // W[t] = rol(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], 1), four at a time.
    current = _mm_sha1msg2_epu32(
        _mm_xor_si128(_mm_sha1msg1_epu32(current, words[(Group + 1) % 4]), words[(Group + 2) % 4]),
        words[(Group + 3) % 4]);
  }
  const __m128i e = _mm_sha1nexte_epu32(previous, current);
  previous = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e, Group / 5);
}

template <std::size_t... Group>
__attribute__((target("sha,ssse3,sse4.1"))) inline void sha1Groups(__m128i (&words)[4],
                                                                   __m128i& abcd, __m128i& previous,
                                                                   std::index_sequence<Group...>) {
  (sha1Group<static_cast<int>(Group) + 1>(words, abcd, previous), ...);
}

// Sum of the eight 32-bit lanes without overflow.
__attribute__((target("avx2"))) inline std::uint64_t laneSum(__m256i lanes) {
  alignas(32) std::uint32_t values[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
  std::uint64_t sum = 0;
  for (std::uint32_t value : values) sum += value;
  return sum;
}

__attribute__((target("ssse3"))) inline std::uint64_t laneSum(__m128i lanes) {
  alignas(16) std::uint32_t values[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(values), lanes);
  std::uint64_t sum = 0;
  for (std::uint32_t value : values) sum += value;
  return sum;
}

// Vectors per reduction: keeps every 32-bit lane below 2^31 (the largest,
// the running sum of earlier byte sums, reaches 1024^2 / 2 * 2040).
constexpr std::size_t kAdlerVectorsPerRound = 1024;

}  // namespace

__attribute__((target("sha,ssse3,sse4.1"))) void sha1BlocksShaNi(std::uint32_t state[5],
                                                                 const std::uint8_t* blocks,
                                                                 std::size_t count) {
  // Reverses the 16 bytes: big-endian words, the first in the highest lane.
  const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  for (; count != 0; --count, blocks += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e0;
    __m128i words[4];
    for (int i = 0; i < 4; ++i) {
      words[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteOrder);
    }
    __m128i previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, words[0]), 0);
    sha1Groups(words, abcd, previous, std::make_index_sequence<19>{});
    e0 = _mm_sha1nexte_epu32(previous, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

__attribute__((target("avx2"))) void adler32Avx2(std::uint32_t& a, std::uint32_t& b,
                                                 const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t kWidth = 32;
  const __m256i weights =
      _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (count >= kWidth) {
    const std::size_t vectors = std::min(count / kWidth, kAdlerVectorsPerRound);
    __m256i byteSums = zero, earlierSums = zero, weighted = zero;
    for (std::size_t i = 0; i < vectors; ++i, bytes += kWidth) {
      const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
      earlierSums = _mm256_add_epi32(earlierSums, byteSums);
      byteSums = _mm256_add_epi32(byteSums, _mm256_sad_epu8(chunk, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(chunk, weights), ones));
    }
    count -= vectors * kWidth;
    foldAdlerRound(a, b, vectors * kWidth, kWidth, laneSum(byteSums), laneSum(earlierSums),
                   laneSum(weighted));
  }
  adler32Portable(a, b, bytes, count);
}

__attribute__((target("ssse3"))) void adler32Ssse3(std::uint32_t& a, std::uint32_t& b,
                                                   const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t kWidth = 16;
  const __m128i weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  while (count >= kWidth) {
    const std::size_t vectors = std::min(count / kWidth, kAdlerVectorsPerRound);
    __m128i byteSums = zero, earlierSums = zero, weighted = zero;
    for (std::size_t i = 0; i < vectors; ++i, bytes += kWidth) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      earlierSums = _mm_add_epi32(earlierSums, byteSums);
      byteSums = _mm_add_epi32(byteSums, _mm_sad_epu8(chunk, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(chunk, weights), ones));
    }
    count -= vectors * kWidth;
    foldAdlerRound(a, b, vectors * kWidth, kWidth, laneSum(byteSums), laneSum(earlierSums),
                   laneSum(weighted));
  }
  adler32Portable(a, b, bytes, count);
}

}  // namespace zelutils::digest_kernels

#endif
