/*
 * Builds and parses the small binary pieces that make up 7z headers, and holds the helpers for
 * CRC-32, percentages and entry names. HeaderBuilder appends to a vector owned by its caller,
 * while HeaderParser walks over a span and remembers its first failure, so a caller can chain
 * reads with && and test the outcome once. The two classes mirror each other: what number(), u32()
 * and u64() write on one side, the functions of the same names read on the other.
 */
#include "instlogic/sevenzip/SevenZipFormat.h"

#include <zlib.h>

#include <algorithm>

namespace instlogic::sevenzip {

namespace {

void putLittleEndian(std::uint8_t* out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool isSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

}  // namespace

std::array<std::uint8_t, kSignatureHeaderSize> makeSignatureHeader(const StartHeader& start) {
  std::array<std::uint8_t, kSignatureHeaderSize> header{};
  std::copy(kSignature.begin(), kSignature.end(), header.begin());
  header[6] = kMajorVersion;
  header[7] = kMinorVersion;
  putLittleEndian(&header[12], start.nextHeaderOffset, 8);
  putLittleEndian(&header[20], start.nextHeaderSize, 8);
  putLittleEndian(&header[28], start.nextHeaderCrc, 4);
  // This CRC-32 covers the 20 bytes from offset 12 to the end, so it has to be computed after the
  // three fields above are in place.
  putLittleEndian(&header[8], crc32Of(std::span(header).subspan(12)), 4);
  return header;
}

std::vector<std::uint8_t> makeEncodedHeader(std::uint64_t packPos,
                                            std::span<const std::uint8_t> plainHeader) {
  std::vector<std::uint8_t> bytes;
  HeaderBuilder out(bytes);
  out.byte(kEncodedHeader);
  out.byte(kPackInfo);
  out.number(packPos);
  out.number(1);  // NumPackStreams
  out.byte(kSize);
  out.number(plainHeader.size());
  out.byte(kEnd);
  out.byte(kUnPackInfo);
  out.byte(kFolder);
  out.number(1);  // NumFolders
  out.byte(0);    // External
  out.number(1);  // NumCoders
  out.byte(kCopyCoderFlag);
  out.byte(kCopyCodecId);
  out.byte(kCodersUnPackSize);
  // The same size as under kSize above, because a stored copy does not change length; the reader
  // refuses a header where the two differ.
  out.number(plainHeader.size());
  out.byte(kCRC);
  out.byte(1);  // AllAreDefined
  out.u32(crc32Of(plainHeader));
  out.byte(kEnd);
  out.byte(kEnd);
  return bytes;
}

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes) {
  return crc32Update(0, bytes.data(), bytes.size());
}

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t count) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(count)));
}

std::uint64_t percentOf(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  // The product is formed in 128 bits, since done * 100 would wrap in 64 bits for a very large
  // done.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(done) * 100 / total);
}

bool isSafeEntryName(const zelutils::CowString& name) {
  const int length = name.length();
  if (length == 0 || isSeparator(name[0])) return false;
  int segmentStart = 0;
  // Runs one step past the last character so that the final segment is tested like the others. In
  // "a/../b" the segment from 2 to 4 is ".." and refuses the name; "a/" fails because its last
  // segment is empty.
  for (int i = 0; i <= length; ++i) {
    if (i < length && name[i] == u':') return false;
    if (i < length && !isSeparator(name[i])) continue;
    const int segmentLength = i - segmentStart;
    // Has to come before the read of name[segmentStart], which for a trailing separator would lie
    // at the end of the name.
    if (segmentLength == 0) return false;
    if (name[segmentStart] == u'.' &&
        (segmentLength == 1 || (segmentLength == 2 && name[segmentStart + 1] == u'.'))) {
      return false;
    }
    segmentStart = i + 1;
  }
  return true;
}

void HeaderBuilder::number(std::uint64_t value) {
  int following = 0;
  while (following < 8 && value >= (std::uint64_t{1} << (7 * (following + 1)))) ++following;
  // Sets as many leading one-bits as bytes follow. For 300 (0x12C) one byte follows, so first is
  // 0x80 | 0x01 = 0x81 and the next byte is 0x2C.
  std::uint8_t first = static_cast<std::uint8_t>(0xFF00 >> following);
  if (following < 8) first |= static_cast<std::uint8_t>(value >> (8 * following));
  bytes_.push_back(first);
  for (int i = 0; i < following; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void HeaderBuilder::u32(std::uint32_t value) {
  std::uint8_t out[4];
  putLittleEndian(out, value, 4);
  bytes_.insert(bytes_.end(), out, out + 4);
}

void HeaderBuilder::u64(std::uint64_t value) {
  std::uint8_t out[8];
  putLittleEndian(out, value, 8);
  bytes_.insert(bytes_.end(), out, out + 8);
}

void HeaderBuilder::bytes(std::span<const std::uint8_t> values) {
  bytes_.insert(bytes_.end(), values.begin(), values.end());
}

bool HeaderParser::byte(std::uint8_t& value) {
  if (failed_ || remaining() < 1) return fail();
  value = bytes_[position_++];
  return true;
}

bool HeaderParser::number(std::uint64_t& value) {
  std::uint8_t first = 0;
  if (!byte(first)) return false;
  int following = 0;
  while (following < 8 && (first & (0x80 >> following)) != 0) ++following;
  // Checked once for all following bytes, so the loop below can index without a test of its own.
  if (remaining() < static_cast<std::size_t>(following)) return fail();
  value = 0;
  for (int i = 0; i < following; ++i) {
    value |= static_cast<std::uint64_t>(bytes_[position_++]) << (8 * i);
  }
  if (following < 8) {
    // Masks off the length bits and the zero bit behind them. For 0x81 0x2C this leaves 1, which
    // is shifted by 8 and joined with 0x2C to give 300 again. With eight following bytes the first
    // byte carries no value bits.
    const std::uint64_t high = first & (0x7F >> following);
    value |= high << (8 * following);
  }
  return true;
}

bool HeaderParser::count(std::uint64_t& value) {
  if (!number(value)) return false;
  return value < kMaxCount || fail();
}

bool HeaderParser::u32(std::uint32_t& value) {
  const auto bytes = take(4);
  if (bytes.empty()) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return true;
}

bool HeaderParser::u64(std::uint64_t& value) {
  const auto bytes = take(8);
  if (bytes.empty()) return false;
  value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return true;
}

bool HeaderParser::expect(std::uint8_t value) {
  std::uint8_t got = 0;
  if (!byte(got)) return false;
  return got == value || fail();
}

bool HeaderParser::expectNumber(std::uint64_t value) {
  std::uint64_t got = 0;
  if (!number(got)) return false;
  return got == value || fail();
}

bool HeaderParser::skip(std::uint64_t count) {
  if (failed_ || count > remaining()) return fail();
  position_ += static_cast<std::size_t>(count);
  return true;
}

// An empty span is also the correct answer for a count of 0, which does not mark the reader
// failed. A caller that allows 0 has to compare sizes to notice a failure.
std::span<const std::uint8_t> HeaderParser::take(std::uint64_t count) {
  if (failed_ || count > remaining() || count == 0) {
    if (count != 0) fail();
    return {};
  }
  const auto result = bytes_.subspan(position_, static_cast<std::size_t>(count));
  position_ += static_cast<std::size_t>(count);
  return result;
}

}  // namespace instlogic::sevenzip
