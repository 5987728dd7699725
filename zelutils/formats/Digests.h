// SHA-1 and the system's Adler-32 checksum over byte streams.
//
// Both run on the processor's vector or hash instructions where it has them
// (chosen once per process), else on portable code; the results are the same
// bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// SHA-1 (FIPS 180-1). `final` resets the object so it can hash a new message.
class Sha1 {
 public:
  static constexpr std::size_t kDigestLength = 20;

  Sha1();

  void update(std::size_t count, const void* bytes);
  // Copies the first `length` digest bytes to `out` and resets. A length above
  // 20 returns false and changes nothing.
  bool final(std::size_t length, std::uint8_t* out);
  // The first `length` digest bytes as upper-case hexadecimal (2 x length
  // characters); empty when length is above 20. Resets like `final`.
  void hexDigest(CowString& text, std::size_t length = kDigestLength);

  // The implementation in use ("SHA-NI", "portable", ...), for reports.
  static const char* kernelName();

 private:
  void reset();

  std::uint32_t state_[5];
  std::uint64_t byteCount_;
  std::uint8_t buffer_[64];
};

// Adler-32 with the system's packing: `value` returns (sum A << 16) | sum B,
// the halves swapped against RFC 1950. Every stored checksum of the payload
// catalogue and the content stream uses this packing.
class Adler32 {
 public:
  Adler32() = default;

  void update(std::size_t count, const void* bytes);
  // The packed sums; resets them to the initial state.
  std::uint32_t value();

  // The implementation in use ("AVX2", "portable", ...), for reports.
  static const char* kernelName();

 private:
  std::uint32_t sumA_ = 1;
  std::uint32_t sumB_ = 0;
};

// Makes both digests use their portable code (true) or the fastest the
// processor runs (false, the default), from the next update on. For tests
// and benchmarks that compare the two.
void forcePortableDigests(bool forced);

}  // namespace zelutils
