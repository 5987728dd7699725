/*
 * Checks SHA-1 and Adler-32 against published vectors, against zlib and across their accelerated
 * and portable implementations. The DigestPaths tests run once for each implementation, which the
 * fixture selects through forcePortableDigests(). Other tests call the Adler-32 kernels directly,
 * so that those the processor can run but doesn't choose are covered too. The selection is shared
 * state outside the digest objects, so whoever changes it has to set it back to false.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "zelutils/CpuFeatures.h"
#include "zelutils/formats/DigestKernels.h"
#include "zelutils/formats/Digests.h"

namespace {

using zelutils::Adler32;
using zelutils::CowString;
using zelutils::Sha1;

// The two implementations of each digest: the one the processor runs best
// and, forced, the portable one. Each test selects one for its duration.
enum class Kernels { Accelerated, Portable };

class DigestPaths : public ::testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override { zelutils::forcePortableDigests(GetParam() == Kernels::Portable); }
  void TearDown() override { zelutils::forcePortableDigests(false); }
};

std::string pathName(const ::testing::TestParamInfo<Kernels>& info) {
  return info.param == Kernels::Portable ? "Portable" : "Accelerated";
}

// Selects the implementation before the digest is created, so its whole life falls under that
// choice. The choice stays in force on return, and the caller has to reset it. SHA-1 comes back as
// an array, which EXPECT_EQ compares byte by byte, and Adler-32 as a number.
template <typename Digest>
auto digestWith(Kernels kernels, const std::uint8_t* bytes, std::size_t count) {
  zelutils::forcePortableDigests(kernels == Kernels::Portable);
  Digest digest;
  digest.update(count, bytes);
  if constexpr (std::is_same_v<Digest, Sha1>) {
    std::array<std::uint8_t, 20> out{};
    digest.final(out.size(), out.data());
    return out;
  } else {
    return digest.value();
  }
}

std::string hexOf(const std::string& text) {
  Sha1 sha;
  sha.update(text.size(), text.data());
  CowString hex;
  sha.hexDigest(hex, 20);
  std::string narrow;
  for (int i = 0; i < hex.length(); ++i) narrow.push_back(static_cast<char>(hex[i]));
  return narrow;
}

// Takes two digits at a time, so "A9" becomes the byte 0xA9; a single digit left at the end is
// dropped.
std::vector<std::uint8_t> bytesFromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::filesystem::path vectorFolder() { return std::filesystem::path(KORVAN_CORPORA_DIR) / "sha1"; }

// Every record of the validation files: Len (bits), Msg (hex), MD (hex).
TEST_P(DigestPaths, Sha1MatchesTheValidationVectors) {
  int checked = 0;
  for (const char* file : {"SHA1ShortMsg.rsp", "SHA1LongMsg.rsp"}) {
    std::ifstream in(vectorFolder() / file);
    ASSERT_TRUE(in) << "missing " << (vectorFolder() / file);
    std::string line, message;
    long bits = -1;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("Len = ", 0) == 0) bits = std::stol(line.substr(6));
      if (line.rfind("Msg = ", 0) == 0) message = line.substr(6);
      if (line.rfind("MD = ", 0) == 0) {
        std::vector<std::uint8_t> bytes = bytesFromHex(message);
        // The length line decides how much of the message counts. With Len = 0 and a placeholder
        // message of "00", the one decoded byte is cut away and the empty message is hashed.
        bytes.resize(static_cast<size_t>(bits / 8));
        Sha1 sha;
        sha.update(bytes.size(), bytes.data());
        CowString hex;
        sha.hexDigest(hex, 20);
        std::string narrow;
        for (int i = 0; i < hex.length(); ++i) narrow.push_back(static_cast<char>(hex[i]));
        EXPECT_EQ(narrow, upper(line.substr(5)))
            << file << " Len " << bits << " " << Sha1::kernelName();
        ++checked;
      }
    }
  }
  // Without this count, files in which no record was recognised would pass without a single
  // comparison.
  EXPECT_EQ(checked, 129);
}

TEST(Sha1, KnownDigestsShortLengthsAndReuse) {
  EXPECT_EQ(hexOf("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(hexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
  EXPECT_EQ(hexOf(std::string(1000000, 'a')), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");

  Sha1 sha;
  CowString hex;
  sha.update(3, "abc");
  // Four bytes give eight hex digits, the start of the full digest. The call also resets the
  // object, or the next "abc" would be appended to the first.
  sha.hexDigest(hex, 4);
  EXPECT_EQ(hex, CowString(u"A9993E36"));
  sha.update(3, "abc");
  // A SHA-1 digest has 20 bytes, so asking for 21 fails and leaves an empty string.
  sha.hexDigest(hex, 21);
  EXPECT_EQ(hex.length(), 0);
  // The failed call changed nothing: the digest of "abc" is still pending.
  std::uint8_t digest[20];
  ASSERT_TRUE(sha.final(20, digest));
  EXPECT_EQ(digest[0], 0xA9);
  // After final the object starts over.
  sha.update(3, "abc");
  sha.hexDigest(hex, 20);
  EXPECT_EQ(hex, CowString(u"A9993E364706816ABA3E25717850C26C9CD0D89D"));
}

TEST_P(DigestPaths, Sha1PiecewiseUnalignedFeedingGivesTheSameDigest) {
  std::vector<std::uint8_t> data(10000);
  std::mt19937 random(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  Sha1 whole;
  whole.update(data.size(), data.data());
  std::uint8_t expected[20];
  whole.final(20, expected);

  Sha1 pieces;
  size_t offset = 0;
  // The steps are chosen around the 64-byte block: 1 and 63 fill one block together, 64 is a whole
  // block, and 65 leaves one byte over. They add up to 1196 bytes, and the remaining 8804 follow
  // in one call.
  for (size_t step : {1u, 63u, 64u, 65u, 3u, 1000u}) {
    pieces.update(step, data.data() + offset);
    offset += step;
  }
  pieces.update(data.size() - offset, data.data() + offset);
  std::uint8_t actual[20];
  pieces.final(20, actual);
  EXPECT_EQ(0, std::memcmp(expected, actual, 20));
}

// zlib puts the second sum in the high half, while Adler32::value() puts the first sum there. For
// "abc" zlib gives 0x024D0127, which becomes 0x0127024D.
std::uint32_t zlibSwapped(const std::vector<std::uint8_t>& data) {
  uLong rfc = adler32(1L, data.data(), static_cast<uInt>(data.size()));
  return static_cast<std::uint32_t>(((rfc & 0xFFFF) << 16) | (rfc >> 16));
}

// The sums start at 1 and 0, hence 0x00010000. For "abc" the first sum is 1 + 97 + 98 + 99 = 295
// (0x127), and the second is 98 + 196 + 295 = 589 (0x24D). Reading the value resets it, as the
// last line shows.
TEST(Adler32, PackingAndReset) {
  Adler32 adler;
  EXPECT_EQ(adler.value(), 0x00010000u);
  adler.update(3, "abc");
  EXPECT_EQ(adler.value(), 0x0127024Du);
  EXPECT_EQ(adler.value(), 0x00010000u);
}

TEST_P(DigestPaths, Adler32AgreesWithZlibForAnyChunking) {
  std::vector<std::uint8_t> data(300000);
  std::mt19937 random(11);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::uint32_t expected = zlibSwapped(data);
  for (size_t chunk : {1u, 7u, 8u, 9u, 32768u, 100000u, 300000u}) {
    Adler32 adler;
    for (size_t offset = 0; offset < data.size(); offset += chunk) {
      // The last piece is cut to what is left: with chunks of 32768, nine full ones cover 294912
      // bytes and the tenth has 5088.
      adler.update(std::min(chunk, data.size() - offset), data.data() + offset);
    }
    EXPECT_EQ(adler.value(), expected) << "chunk " << chunk;
  }
}

struct AdlerKernel {
  const char* name;
  zelutils::digest_kernels::Adler32Update update;
};

// Every Adler-32 kernel this processor runs, not only the one chosen.
std::vector<AdlerKernel> runnableAdlerKernels() {
  namespace kernels = zelutils::digest_kernels;
  std::vector<AdlerKernel> runnable = {{"portable", kernels::adler32Portable}};
  [[maybe_unused]] const zelutils::CpuFeatures& cpu = zelutils::cpuFeatures();
#if defined(__x86_64__)
  // Which kernels exist is settled at compile time by the architecture, but these two also need a
  // check at run time, since running instructions the processor lacks would end the test program.
  if (cpu.ssse3) runnable.push_back({"SSSE3", kernels::adler32Ssse3});
  if (cpu.avx2) runnable.push_back({"AVX2", kernels::adler32Avx2});
#elif defined(__aarch64__)
  runnable.push_back({"NEON", kernels::adler32Neon});
#endif
  return runnable;
}

// The largest sums: every path and every kernel the processor runs.
TEST_P(DigestPaths, Adler32LongRunOfMaximalBytesStaysInRange) {
  // With bytes of 0xFF the second sum would pass 32 bits within 6000 bytes if it were never
  // reduced, so a kernel that reduces too late gives a wrong result here. The three extra bytes
  // leave a tail behind the wide blocks.
  std::vector<std::uint8_t> data(5 * 1024 * 1024 + 3, 0xFF);
  Adler32 adler;
  adler.update(data.size(), data.data());
  EXPECT_EQ(adler.value(), zlibSwapped(data)) << Adler32::kernelName();
  for (const AdlerKernel& kernel : runnableAdlerKernels()) {
    std::uint32_t a = 1, b = 0;
    kernel.update(a, b, data.data(), data.size());
    EXPECT_EQ((a << 16) | b, zlibSwapped(data)) << kernel.name;
  }
}

// Both SHA-1 paths against each other, every Adler-32 kernel and the chosen
// path against zlib: every length 0 to 300 and a few of megabytes, each at
// every alignment 0 to 15.
TEST(DigestPathsAgree, OverLengthsAndAlignments) {
  // Large enough for the longest length, 2 MiB + 977, at the highest alignment, 15.
  std::vector<std::uint8_t> data((3u << 20) + 1000);
  std::mt19937 random(13);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (std::size_t length : {1u << 20, (1u << 20) + 33, (2u << 20) + 977})
    lengths.push_back(length);
  const std::vector<AdlerKernel> adlerKernels = runnableAdlerKernels();

  for (std::size_t length : lengths) {
    for (std::size_t alignment = 0; alignment < 16; ++alignment) {
      const std::uint8_t* bytes = data.data() + alignment;
      SCOPED_TRACE("length " + std::to_string(length) + " alignment " + std::to_string(alignment));
      EXPECT_EQ(digestWith<Sha1>(Kernels::Accelerated, bytes, length),
                digestWith<Sha1>(Kernels::Portable, bytes, length));

      const uLong rfc = adler32(1L, bytes, static_cast<uInt>(length));
      for (const AdlerKernel& kernel : adlerKernels) {
        std::uint32_t a = 1, b = 0;
        kernel.update(a, b, bytes, length);
        // The kernels hand back the two sums separately, so they can be packed the way zlib does
        // and compared without a swap.
        EXPECT_EQ((b << 16) | a, rfc) << kernel.name;
      }
      EXPECT_EQ(digestWith<Adler32>(Kernels::Accelerated, bytes, length),
                ((rfc & 0xFFFF) << 16) | (rfc >> 16));
    }
  }
  // This test has no fixture to restore the choice that digestWith() left behind.
  zelutils::forcePortableDigests(false);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DigestPaths,
                         ::testing::Values(Kernels::Accelerated, Kernels::Portable), pathName);

}  // namespace
