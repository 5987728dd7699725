#include "zelutils/formats/Digests.h"

#include <cstring>

namespace zelutils {
namespace {

constexpr std::uint32_t kAdlerModulus = 65521;

inline std::uint32_t rotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

// Big-endian load, byte by byte: no unaligned access whatever the input.
inline std::uint32_t loadBigEndian(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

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

void Sha1::compress(const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  // One round of 20 steps per function; separate loops keep the step free of branches.
  auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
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
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::update(std::size_t count, const void* bytes) {
  if (count == 0) return;
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  std::size_t filled = static_cast<std::size_t>(byteCount_ % 64);
  byteCount_ += count;

  if (filled != 0) {
    const std::size_t take = count < 64 - filled ? count : 64 - filled;
    std::memcpy(buffer_ + filled, input, take);
    input += take;
    count -= take;
    filled += take;
    if (filled < 64) return;
    compress(buffer_);
  }
  while (count >= 64) {
    compress(input);
    input += 64;
    count -= 64;
  }
  std::memcpy(buffer_, input, count);
}

bool Sha1::final(std::size_t length, std::uint8_t* out) {
  if (length > kDigestLength) return false;
  const std::uint64_t bitCount = byteCount_ * 8;
  static const std::uint8_t kPadding[64] = {0x80};
  const std::size_t filled = static_cast<std::size_t>(byteCount_ % 64);
  const std::size_t padLength = filled < 56 ? 56 - filled : 120 - filled;
  update(padLength, kPadding);
  std::uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<std::uint8_t>(bitCount >> (56 - 8 * i));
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

void Adler32::update(std::size_t count, const void* bytes) {
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t a = sumA_, b = sumB_;

  // Single bytes until the remaining count is a multiple of eight.
  while (count % 8 != 0) {
    a += *input++;
    b += a;
    --count;
  }
  b %= kAdlerModulus;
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
    if (count % 32768 == 0) b %= kAdlerModulus;
  }
  sumA_ = a & 0xFFFF;
  sumB_ = b & 0xFFFF;
}

std::uint32_t Adler32::value() {
  const std::uint32_t packed = (sumA_ << 16) | sumB_;
  sumA_ = 1;
  sumB_ = 0;
  return packed;
}

}  // namespace zelutils
