#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zelutils/formats/Digests.h"

namespace {

using zelutils::Adler32;
using zelutils::CowString;
using zelutils::Sha1;

std::string hexOf(const std::string& text) {
  Sha1 sha;
  sha.update(text.size(), text.data());
  CowString hex;
  sha.hexDigest(hex, 20);
  std::string narrow;
  for (int i = 0; i < hex.length(); ++i) narrow.push_back(static_cast<char>(hex[i]));
  return narrow;
}

std::vector<std::uint8_t> bytesFromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::filesystem::path vectorFolder() {
  return std::filesystem::path(KORVAN_SOURCE_DIR) / ".." / "shared" / "corpora" / "sha1";
}

// Every record of the validation files: Len (bits), Msg (hex), MD (hex).
TEST(Sha1, MatchesTheValidationVectors) {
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
        bytes.resize(static_cast<size_t>(bits / 8));
        Sha1 sha;
        sha.update(bytes.size(), bytes.data());
        CowString hex;
        sha.hexDigest(hex, 20);
        std::string narrow;
        for (int i = 0; i < hex.length(); ++i) narrow.push_back(static_cast<char>(hex[i]));
        EXPECT_EQ(narrow, upper(line.substr(5))) << file << " Len " << bits;
        ++checked;
      }
    }
  }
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
  sha.hexDigest(hex, 4);
  EXPECT_EQ(hex, CowString(u"A9993E36"));
  sha.update(3, "abc");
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

TEST(Sha1, PiecewiseUnalignedFeedingGivesTheSameDigest) {
  std::vector<std::uint8_t> data(10000);
  std::mt19937 random(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  Sha1 whole;
  whole.update(data.size(), data.data());
  std::uint8_t expected[20];
  whole.final(20, expected);

  Sha1 pieces;
  size_t offset = 0;
  for (size_t step : {1u, 63u, 64u, 65u, 3u, 1000u}) {
    pieces.update(step, data.data() + offset);
    offset += step;
  }
  pieces.update(data.size() - offset, data.data() + offset);
  std::uint8_t actual[20];
  pieces.final(20, actual);
  EXPECT_EQ(0, std::memcmp(expected, actual, 20));
}

std::uint32_t zlibSwapped(const std::vector<std::uint8_t>& data) {
  uLong rfc = adler32(1L, data.data(), static_cast<uInt>(data.size()));
  return static_cast<std::uint32_t>(((rfc & 0xFFFF) << 16) | (rfc >> 16));
}

TEST(Adler32, PackingAndReset) {
  Adler32 adler;
  EXPECT_EQ(adler.value(), 0x00010000u);
  adler.update(3, "abc");
  EXPECT_EQ(adler.value(), 0x0127024Du);
  EXPECT_EQ(adler.value(), 0x00010000u);
}

TEST(Adler32, AgreesWithZlibForAnyChunking) {
  std::vector<std::uint8_t> data(300000);
  std::mt19937 random(11);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::uint32_t expected = zlibSwapped(data);
  for (size_t chunk : {1u, 7u, 8u, 9u, 32768u, 100000u, 300000u}) {
    Adler32 adler;
    for (size_t offset = 0; offset < data.size(); offset += chunk) {
      adler.update(std::min(chunk, data.size() - offset), data.data() + offset);
    }
    EXPECT_EQ(adler.value(), expected) << "chunk " << chunk;
  }
}

TEST(Adler32, LongRunOfMaximalBytesStaysInRange) {
  std::vector<std::uint8_t> data(5 * 1024 * 1024 + 3, 0xFF);
  Adler32 adler;
  adler.update(data.size(), data.data());
  EXPECT_EQ(adler.value(), zlibSwapped(data));
}

}  // namespace
