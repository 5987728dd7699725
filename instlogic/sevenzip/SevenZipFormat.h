// The pieces of the 7z format that the archive writer and reader share: the
// signature header, the property ids, the variable-length NUMBER, CRC-32 and
// the rule for entry names.
//
// The system writes (and reads) one fixed subset of the format:
//
//   0              signature header, 32 bytes
//   32             one LZMA stream holding the data of every non-empty file
//   32 + PackSize  the plain header, stored as it is
//   ...            the encoded header, which describes the plain header as a
//                  stream stored with the Copy method
//
// All integers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace instlogic::sevenzip {

inline constexpr std::size_t kSignatureHeaderSize = 32;
inline constexpr std::array<std::uint8_t, 6> kSignature = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr std::uint8_t kMajorVersion = 0;
inline constexpr std::uint8_t kMinorVersion = 4;

// Counts read from a header (streams, folders, files, property sizes) must be
// below this.
inline constexpr std::uint64_t kMaxCount = 0x4000000;

// Property ids.
enum PropertyId : std::uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kNumUnPackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

// Coder flag bytes: the id's length in the low bits, 0x20 when properties
// follow.
inline constexpr std::uint8_t kLzmaCoderFlag = 0x23;
inline constexpr std::array<std::uint8_t, 3> kLzmaCodecId = {0x03, 0x01, 0x01};
inline constexpr std::uint8_t kCopyCoderFlag = 0x01;
inline constexpr std::uint8_t kCopyCodecId = 0x00;
// Earlier archives gave the Copy coder a property byte, which 7-Zip refuses
// ("Unsupported feature"); the reader still accepts such a header.
inline constexpr std::uint8_t kCopyCoderWithPropertiesFlag = 0x21;
inline constexpr std::size_t kLzmaPropertiesSize = 5;

inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;

// The fields of the signature header behind its CRC.
struct StartHeader {
  std::uint64_t nextHeaderOffset = 0;
  std::uint64_t nextHeaderSize = 0;
  std::uint32_t nextHeaderCrc = 0;
};

// The 32 bytes of a signature header (version 0.4, with its StartHeaderCRC).
std::array<std::uint8_t, kSignatureHeaderSize> makeSignatureHeader(const StartHeader& start);

// The encoded header that describes a plain header of the given bytes lying
// at packPos (relative to the end of the signature header), stored with the
// Copy method (no coder properties).
std::vector<std::uint8_t> makeEncodedHeader(std::uint64_t packPos,
                                            std::span<const std::uint8_t> plainHeader);

// CRC-32 (the zlib polynomial); update takes the value of the bytes before.
std::uint32_t crc32Of(std::span<const std::uint8_t> bytes);
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t count);

// percent = done x 100 / total without overflow; 0 when total is 0.
std::uint64_t percentOf(std::uint64_t done, std::uint64_t total);

// Whether an archive name may become a path below a target folder: not empty,
// no leading separator ("/" or "\"), no drive (":"), no "." or ".." segment and
// no empty segment.
bool isSafeEntryName(const zelutils::CowString& name);

// Appends to a header under construction.
class HeaderBuilder {
 public:
  explicit HeaderBuilder(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  void byte(std::uint8_t value) { bytes_.push_back(value); }
  // The format's NUMBER: the count of leading one-bits of the first byte gives
  // the count of bytes that follow (0xFF: eight), the first byte's remaining
  // bits are the value's highest bits, the following bytes the lower ones,
  // least significant first.
  void number(std::uint64_t value);
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void bytes(std::span<const std::uint8_t> values);

 private:
  std::vector<std::uint8_t>& bytes_;
};

// Reads a header held in memory. Every read checks the end of the buffer; the
// first read that would pass it marks the reader failed, and every later read
// fails too.
class HeaderParser {
 public:
  explicit HeaderParser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool byte(std::uint8_t& value);
  bool number(std::uint64_t& value);
  // A NUMBER that must be below kMaxCount.
  bool count(std::uint64_t& value);
  bool u32(std::uint32_t& value);
  bool u64(std::uint64_t& value);
  // The next byte must be exactly this value.
  bool expect(std::uint8_t value);
  // The next NUMBER must be exactly this value.
  bool expectNumber(std::uint64_t value);
  bool skip(std::uint64_t count);
  // The next count bytes, or an empty span (failed) when fewer are left.
  std::span<const std::uint8_t> take(std::uint64_t count);

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }
  bool failed() const { return failed_; }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace instlogic::sevenzip
