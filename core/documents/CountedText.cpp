/*
 * Reads a count-prefixed UTF-16LE text in bounded pieces and hands it to the caller only once all
 * its characters have arrived.
 */
#include "core/documents/CountedText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace core {

bool readCountedText(zelutils::ByteStream& stream, zelutils::CowString& text) {
  std::array<std::uint8_t, 4> countBytes{};
  if (!zelutils::readExactly(stream, countBytes.data(), countBytes.size())) return false;
  const std::uint32_t count = std::uint32_t{countBytes[0]} | (std::uint32_t{countBytes[1]} << 8) |
                              (std::uint32_t{countBytes[2]} << 16) |
                              (std::uint32_t{countBytes[3]} << 24);
  if (count == 0) return true;
  // Doubled in 64 bits: in 32 bits a count of 0x80000001 would wrap to 2 and pass the size check.
  const std::uint64_t byteCount = std::uint64_t{count} * 2;
  std::size_t streamSize = 0;
  // A stream that cannot tell its size skips this check; the piecewise loop then limits the memory
  // used.
  if (stream.size(streamSize) && byteCount > streamSize) return false;
  if (count > static_cast<std::uint32_t>(INT_MAX)) return false;

  constexpr std::size_t kPieceUnits = 32768;
  std::vector<char16_t> units;
  std::vector<std::uint8_t> piece;
  std::uint32_t left = count;
  while (left > 0) {
    const std::size_t unitsNow = std::min<std::size_t>(left, kPieceUnits);
    piece.resize(unitsNow * 2);
    if (!zelutils::readExactly(stream, piece.data(), piece.size())) return false;
    for (std::size_t i = 0; i < unitsNow; ++i) {
      units.push_back(static_cast<char16_t>(piece[2 * i] | (piece[2 * i + 1] << 8)));
    }
    left -= static_cast<std::uint32_t>(unitsNow);
  }
  // Without a NUL, find gives the end and the whole count is kept.
  const auto nul = std::find(units.begin(), units.end(), u'\0');
  text.assignChars(static_cast<int>(nul - units.begin()), units.data());
  return true;
}

}  // namespace core
