/*
 * Hashes byte streams with SHA-1 and Adler-32 through function pointers picked for the processor.
 * An update asks kernels() for the current table: the portable one while the forced flag is set,
 * otherwise one built at first use. Sha1 holds back an incomplete 64-byte block until later bytes
 * fill it, and final pads through the same update path before it reads the state. Adler32 needs no
 * buffer, as its two sums can stop after any byte.
 */
#include "zelutils/formats/Digests.h"

#include <atomic>
#include <cstring>

#include "zelutils/CpuFeatures.h"
#include "zelutils/formats/DigestKernels.h"

namespace zelutils {
namespace digest_kernels {
namespace {

// bits must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
inline std::uint32_t rotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

// Big-endian load, byte by byte: no unaligned access whatever the input.
inline std::uint32_t loadBigEndian(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void sha1Compress(std::uint32_t state[5], const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
  // Each further word needs four earlier ones, so the array fills upwards: w[16] comes from w[13],
  // w[8], w[2] and w[0].
  for (int i = 16; i < 80; ++i) w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // One round of 20 steps per function; separate loops keep the step free of branches.
  auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
    // next takes the old values first; the shifts then run from e back to a, so each variable is
    // read before it is overwritten.
    const std::uint32_t next = rotateLeft(a, 5) + f + e + k + word;
    e = d;
    d = c;
    c = rotateLeft(b, 30);
    b = a;
    a = next;
  };
  for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999, w[i]);
  for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, w[i]);
  for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
  for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, w[i]);
  // Added to the state the block started from, not stored over it, which chains the blocks
  // together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count) {
  for (; count != 0; --count, blocks += 64) sha1Compress(state, blocks);
}

void adler32Portable(std::uint32_t& sumA, std::uint32_t& sumB, const std::uint8_t* input,
                     std::size_t count) {
  std::uint32_t a = sumA, b = sumB;

  // Single bytes until the remaining count is a multiple of eight.
  while (count % 8 != 0) {
    a += *input++;
    b += a;
    --count;
  }
  b %= kAdlerModulus;
  // One subtraction is enough: seven bytes add at most 7 x 255 = 1785 to a sum that came in below
  // the modulus.
  if (a >= kAdlerModulus) a -= kAdlerModulus;

  // Eight bytes per step; sum B is reduced whenever the remaining count is a
  // multiple of 32768, at most 4096 steps apart, which keeps it below 2^32.
  while (count != 0) {
    for (int i = 0; i < 8; ++i) {
      a += input[i];
      b += a;
    }
    input += 8;
    if (a >= kAdlerModulus) a -= kAdlerModulus;
    count -= 8;
    // The count is 0 after the last step, which also passes this test, so sum B leaves the loop
    // reduced. For 40000 bytes it is reduced with 32768 left and again at 0.
    if (count % 32768 == 0) b %= kAdlerModulus;
  }
  sumA = a;
  sumB = b;
}

}  // namespace digest_kernels

namespace {

struct DigestKernelChoice {
  digest_kernels::Sha1Blocks sha1 = digest_kernels::sha1BlocksPortable;
  const char* sha1Name = "portable";
  digest_kernels::Adler32Update adler32 = digest_kernels::adler32Portable;
  const char* adler32Name = "portable";
};

// The fastest kernels the processor runs, chosen on first use (a static
// local: initialised once, thread-safe).
const DigestKernelChoice& acceleratedKernels() {
  static const DigestKernelChoice choice = [] {
    DigestKernelChoice best;
    [[maybe_unused]] auto useSha1 = [&](digest_kernels::Sha1Blocks kernel, const char* name) {
      best.sha1 = kernel;
      best.sha1Name = name;
    };
    [[maybe_unused]] auto useAdler32 = [&](digest_kernels::Adler32Update kernel, const char* name) {
      best.adler32 = kernel;
      best.adler32Name = name;
    };
    [[maybe_unused]] const CpuFeatures& cpu = cpuFeatures();
#if defined(__x86_64__)
    if (cpu.shaNi && cpu.ssse3 && cpu.sse41) useSha1(digest_kernels::sha1BlocksShaNi, "SHA-NI");
    // AVX2 is asked first because processors that have it also have SSSE3; the other order would
    // never reach the wider kernel.
    if (cpu.avx2) {
      useAdler32(digest_kernels::adler32Avx2, "AVX2");
    } else if (cpu.ssse3) {
      useAdler32(digest_kernels::adler32Ssse3, "SSSE3");
    }
#elif defined(__aarch64__)
#if defined(ZELUTILS_ARMV8_SHA1_KERNEL)
    if (cpu.armSha1) useSha1(digest_kernels::sha1BlocksArmv8, "ARMv8 SHA1");
#endif
    if (cpu.neon) useAdler32(digest_kernels::adler32Neon, "NEON");
#endif
    return best;
  }();
  return choice;
}

const DigestKernelChoice kPortableKernels;
std::atomic<bool> gPortableForced{false};

// Read anew at each call, so the flag also affects digests already under way; both kinds of kernel
// continue from the same state. Relaxed order suffices because the flag publishes no other data.
const DigestKernelChoice& kernels() {
  return gPortableForced.load(std::memory_order_relaxed) ? kPortableKernels : acceleratedKernels();
}

}  // namespace

void forcePortableDigests(bool forced) { gPortableForced.store(forced, std::memory_order_relaxed); }

const char* Sha1::kernelName() { return kernels().sha1Name; }

Sha1::Sha1() { reset(); }

void Sha1::reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  state_[4] = 0xC3D2E1F0;
  byteCount_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

void Sha1::update(std::size_t count, const void* bytes) {
  if (count == 0) return;
  const digest_kernels::Sha1Blocks compress = kernels().sha1;
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  // The byte count doubles as the fill level of buffer_: after 130 bytes, 130 % 64 = 2 are
  // waiting. It must be read before count is added.
  std::size_t filled = static_cast<std::size_t>(byteCount_ % 64);
  byteCount_ += count;

  if (filled != 0) {
    const std::size_t take = count < 64 - filled ? count : 64 - filled;
    std::memcpy(buffer_ + filled, input, take);
    input += take;
    count -= take;
    filled += take;
    if (filled < 64) return;
    compress(state_, buffer_, 1);
  }
  // Whole blocks are hashed straight from the caller's memory and only the tail is copied. With 2
  // bytes waiting and 200 arriving, 62 complete the buffer, two blocks go directly and 10 bytes
  // are kept.
  compress(state_, input, count / 64);
  input += count / 64 * 64;
  std::memcpy(buffer_, input, count % 64);
}

bool Sha1::final(std::size_t length, std::uint8_t* out) {
  if (length > kDigestLength) return false;
  // Taken before the padding, because update counts the padding bytes as well.
  const std::uint64_t bitCount = byteCount_ * 8;
  static const std::uint8_t kPadding[64] = {0x80};
  const std::size_t filled = static_cast<std::size_t>(byteCount_ % 64);
  // Pads to 56 bytes modulo 64, leaving eight for the length. With 55 filled one byte will do;
  // with 56 it takes 64, the whole of kPadding, and the length ends a second block.
  const std::size_t padLength = filled < 56 ? 56 - filled : 120 - filled;
  update(padLength, kPadding);
  std::uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<std::uint8_t>(bitCount >> (56 - 8 * i));
  // These eight bytes complete the block, so update compresses it and state_ is ready to be read.
  update(8, lengthBytes);

  std::uint8_t digest[kDigestLength];
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  if (length > 0) std::memcpy(out, digest, length);
  reset();
  return true;
}

void Sha1::hexDigest(CowString& text, std::size_t length) {
  std::uint8_t digest[kDigestLength];
  if (!final(length, digest)) {
    text.clear();
    return;
  }
  static const char16_t kHex[] = u"0123456789ABCDEF";
  char16_t hex[2 * kDigestLength];
  for (std::size_t i = 0; i < length; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  text = CowString(hex, static_cast<int>(2 * length));
}

const char* Adler32::kernelName() { return kernels().adler32Name; }

void Adler32::update(std::size_t count, const void* bytes) {
  if (count == 0) return;
  kernels().adler32(sumA_, sumB_, static_cast<const std::uint8_t*>(bytes), count);
}

std::uint32_t Adler32::value() {
  // Bytes 1 and 2 give A = 1 + 1 + 2 = 4 and B = 2 + 4 = 6, packed as 0x00040006.
  const std::uint32_t packed = (sumA_ << 16) | sumB_;
  sumA_ = 1;
  sumB_ = 0;
  return packed;
}

}  // namespace zelutils
