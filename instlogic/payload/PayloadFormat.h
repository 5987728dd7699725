// The payload file: leading bytes (the program image, or nothing in
// "setup.kires"), the data area with every entry's stored bytes back to back,
// the catalogue of one record per entry, then the 48-byte footer, optionally
// followed by the program's certificate table. All integers little-endian.
//
// Footer: u32 magic, u32 entry count, u64 data offset, u64 data size, u64
// catalogue offset, u64 catalogue size, u32 checksum (Adler-32 in the
// system's packing over the catalogue and footer bytes 0 to 39), u32 magic.
//
// Catalogue record: u16 name length in UTF-16 units, the UTF-16LE name, u32
// compression kind, u64 offset of the stored bytes (relative to the data
// offset), u64 stored size, u64 size, u32 Adler-32 of the stored bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

using zelutils::CowString;

inline constexpr std::uint32_t kPayloadMagic = 0x1CA9999E;
inline constexpr std::size_t kPayloadFooterSize = 48;
// The bytes of the footer that its checksum covers.
inline constexpr std::size_t kPayloadFooterChecksummed = 40;
// The fixed part of a catalogue record: everything but the name's units.
inline constexpr std::size_t kCatalogueRecordFixedSize = 2 + 4 + 8 + 8 + 8 + 4;

// Compression kinds of an entry; every value other than 1 and 2 is stored.
enum CompressionKind : std::uint32_t {
  CompressionStored = 0,
  CompressionLzma = 1,
  CompressionZlib = 2,
};

// Error codes of the payload reader and writer (the start-up error box shows
// the reader's).
inline constexpr int kPayloadOk = 0;
inline constexpr int kPayloadFileError = 100;      // "Error reading file."
inline constexpr int kPayloadWriteError = 101;     // the package writer's every failure
inline constexpr int kPayloadEntryMissing = 200;   // "Error locating resources."
inline constexpr int kPayloadChecksumError = 201;  // "Failed CRC comparison."
inline constexpr int kPayloadResourceError = 202;  // "Error reading resources."

// The file name of a payload kept beside the program.
inline constexpr const char16_t* kSeparatePayloadName = u"setup.kires";

// Redistributables are written as kRedistEntryPrefix + name; readers also
// find them as kRedistEntryAlternativePrefix + name.
inline constexpr const char16_t* kRedistEntryPrefix = u"ExtraData/Redist/";
inline constexpr const char16_t* kRedistEntryAlternativePrefix = u"ExtraData_Redist_";

struct PayloadFooter {
  std::uint32_t magic = 0;
  std::uint32_t entryCount = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;
  std::uint64_t catalogueOffset = 0;
  std::uint64_t catalogueSize = 0;
  std::uint32_t checksum = 0;
  std::uint32_t magicAgain = 0;

  // From 48 bytes; true when both magic fields hold kPayloadMagic.
  bool decode(const std::uint8_t* bytes);
};

// One catalogue record in memory.
struct CatalogueEntry {
  CowString name;
  std::uint32_t compressionKind = CompressionStored;
  std::uint64_t offset = 0;
  std::uint64_t storedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t checksum = 0;
};

inline std::uint16_t loadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t loadLe64(const std::uint8_t* p) {
  return std::uint64_t{loadLe32(p)} | (std::uint64_t{loadLe32(p + 4)} << 32);
}
inline void storeLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeLe64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace instlogic
