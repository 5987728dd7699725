/*
 * Decides whether a text has glyphs by copying the font's character map out of GDI and looking up
 * each UTF-16 unit in the copy. isTextCovered tries the font already in the device context, then
 * selects the linked faces one after another. Each try runs coversAllChars, which fetches the
 * subtable through getCmapFormat4 and has Format4 check its layout before any lookup. The bytes
 * are swapped once, in that copy, so Format4 and findSegment need host-order data. The list of
 * linked faces is shared by the whole process and guarded by its own lock.
 */
#include "kfUiUtils/images/FontCoverage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/PlatformAccess.h"

namespace kfUiUtils {

namespace {

// The 'cmap' table tag as GetFontData takes it: the tag's bytes in file order.
constexpr DWORD kCmapTag = 'c' | 'm' << 8 | 'a' << 16 | DWORD{'p'} << 24;
constexpr std::uint32_t kHeaderBytes = 14;
constexpr std::uint16_t kPlatformWindows = 3;
constexpr std::uint16_t kEncodingSymbol = 0;
constexpr std::uint16_t kEncodingUnicodeBmp = 1;

std::uint16_t bigEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bigEndian16(bytes)} << 16 | bigEndian16(bytes + 2);
}

// The arrays of a host-order format 4 subtable, checked against its bytes:
// the header's length lies within them and holds the header, the four
// segment arrays and the reserved word; segCountX2 is even.
class Format4 {
 public:
  explicit Format4(std::span<const std::uint8_t> block) : block_(block) {
    if (block.size() < 16) return;
    const std::uint32_t length = word(2);
    const std::uint32_t segCountX2 = word(6);
    if (length > block.size() || segCountX2 % 2 != 0) return;
    // The 16 is the 14-byte header plus the reserved word, and each of the four arrays takes
    // segCountX2 bytes: two segments (segCountX2 = 4) need 32 bytes. On an early return length_
    // stays 0, which valid() reports as unusable.
    if (length < 16 + 4 * segCountX2) return;
    length_ = length;
    segCount_ = segCountX2 / 2;
  }

  bool valid() const { return length_ != 0; }
  std::uint32_t segCount() const { return segCount_; }
  std::uint16_t endCode(std::uint32_t i) const { return word(kHeaderBytes + 2 * i); }
  // The reserved word sits between the end codes and the start codes, hence 16 here and 14 above.
  // With 3 segments the arrays start at bytes 14, 22, 28 and 34.
  std::uint16_t startCode(std::uint32_t i) const { return word(16 + 2 * (segCount_ + i)); }
  std::uint16_t idDelta(std::uint32_t i) const { return word(16 + 2 * (2 * segCount_ + i)); }
  std::uint32_t idRangeOffsetAt(std::uint32_t i) const { return 16 + 2 * (3 * segCount_ + i); }

  // The word at a byte offset; false when it lies past the subtable.
  bool wordAt(std::uint64_t offset, std::uint16_t& value) const {
    if (offset + 2 > length_) return false;
    value = word(static_cast<std::uint32_t>(offset));
    return true;
  }
  // Does no bounds check: the offset must lie in the arrays the constructor checked, or come
  // through wordAt.
  std::uint16_t word(std::uint32_t offset) const {
    std::uint16_t value;
    std::memcpy(&value, block_.data() + offset, 2);
    return value;
  }

 private:
  std::span<const std::uint8_t> block_;
  std::uint32_t length_ = 0;
  std::uint32_t segCount_ = 0;
};

// The glyph of a character in a checked subtable; 0 when it has none.
std::uint16_t glyphOf(const Format4& table, std::span<const std::uint8_t> block, char16_t c) {
  std::uint32_t segment = 0;
  if (!findSegment(block, c, segment)) return 0;
  const std::uint16_t delta = table.idDelta(segment);
  const std::uint32_t rangeOffsetAt = table.idRangeOffsetAt(segment);
  const std::uint16_t rangeOffset = table.word(rangeOffsetAt);
  // The sum wraps modulo 65536, so a delta can act as a negative number: 0x41 + 0xFFE3 gives glyph
  // 0x24.
  if (rangeOffset == 0) return static_cast<std::uint16_t>(c + delta);
  // The range offset counts from the position of its own word, not from the subtable's start. With
  // that word at 34, a range offset of 4 and a character 2 above the start code, the glyph is read
  // at 34 + 4 + 4 = 42.
  const std::uint64_t at =
      std::uint64_t{rangeOffsetAt} + rangeOffset / 2 * 2 +
      2 * std::uint64_t{static_cast<std::uint16_t>(c - table.startCode(segment))};
  std::uint16_t glyph = 0;
  // A stored 0 means no glyph and must be caught before the delta is added, which would turn it
  // into a different number.
  if (!table.wordAt(at, glyph) || glyph == 0) return 0;
  return static_cast<std::uint16_t>(glyph + delta);
}

struct FontLinks {
  std::mutex lock;
  std::vector<CowString> faces;
};

FontLinks& fontLinks() {
  static FontLinks links;
  return links;
}

// Returns a copy, so the caller can loop over it without holding the lock, which loadFontLinks
// also takes.
std::vector<CowString> linkedFaces() {
  FontLinks& links = fontLinks();
  std::lock_guard guard(links.lock);
  return links.faces;
}

}  // namespace

bool getCmapFormat4(HDC dc, void* buffer, std::uint32_t capacity, std::uint32_t& size) {
  size = 0;
  std::uint8_t countBytes[2];
  if (GetFontData(dc, kCmapTag, 2, countBytes, 2) != 2) return false;
  const std::uint16_t tables = bigEndian16(countBytes);
  std::uint64_t subtableOffset = 0;
  bool chosen = false;
  for (std::uint16_t i = 0; i < tables; ++i) {
    std::uint8_t record[8];
    if (GetFontData(dc, kCmapTag, 4 + 8 * DWORD{i}, record, 8) != 8) return false;
    const std::uint16_t platformId = bigEndian16(record);
    const std::uint16_t encodingId = bigEndian16(record + 2);
    if (platformId == kPlatformWindows &&
        (encodingId == kEncodingUnicodeBmp || encodingId == kEncodingSymbol)) {
      // The loop runs on after a match, so a later matching record replaces an earlier one.
      subtableOffset = bigEndian32(record + 4);
      chosen = true;
    }
  }
  if (!chosen) return false;

  std::uint8_t header[kHeaderBytes];
  const DWORD offset = static_cast<DWORD>(subtableOffset);
  if (GetFontData(dc, kCmapTag, offset, header, kHeaderBytes) != kHeaderBytes) return false;
  if (bigEndian16(header) != 4) return false;
  const std::uint32_t length = bigEndian16(header + 2);
  // A shorter length would make the unsigned subtraction for rest wrap to a huge count.
  if (length < kHeaderBytes) return false;
  // Set before the buffer check, so that a size query gets its answer although the call returns
  // false.
  size = length;
  if (buffer == nullptr || capacity < length) return false;

  std::vector<std::uint8_t> block(length);
  std::memcpy(block.data(), header, kHeaderBytes);
  const DWORD rest = length - kHeaderBytes;
  if (rest != 0 &&
      GetFontData(dc, kCmapTag, offset + kHeaderBytes, block.data() + kHeaderBytes, rest) != rest) {
    size = 0;
    return false;
  }
  // Swaps the header words too; the last byte of an odd length stays as it is.
  for (std::uint32_t at = 0; at + 2 <= length; at += 2) {
    const std::uint16_t value = bigEndian16(block.data() + at);
    std::memcpy(block.data() + at, &value, 2);
  }
  std::memcpy(buffer, block.data(), length);
  return true;
}

bool findSegment(std::span<const std::uint8_t> subtable, char16_t character, std::uint32_t& index) {
  const Format4 table(subtable);
  if (!table.valid()) return false;
  for (std::uint32_t i = 0; i < table.segCount(); ++i) {
    // Relies on segments sorted by end code, so the first hit decides. With segments 0x20-0x7E and
    // 0xA0-0xFF, 0x90 stops at the second and fails on its start code; index is set even then.
    if (table.endCode(i) >= character) {
      index = i;
      return table.startCode(i) <= character;
    }
  }
  return false;
}

bool coversAllChars(HDC dc, const CowString& text) {
  std::uint32_t size = 0;
  getCmapFormat4(dc, nullptr, 0, size);
  if (size == 0) return false;
  std::vector<std::uint8_t> block(size);
  // size is both capacity and result: the capacity is passed by value, so resetting size inside
  // the call does not change it.
  if (!getCmapFormat4(dc, block.data(), size, size)) return false;
  const Format4 table(block);
  if (!table.valid()) return false;
  return std::all_of(text.view().begin(), text.view().end(),
                     [&](char16_t c) { return glyphOf(table, block, c) != 0; });
}

void loadFontLinks(platform::PlatformAccess& platform, HFONT font) {
  FontLinks& links = fontLinks();
  std::lock_guard guard(links.lock);
  if (!links.faces.empty()) return;
  LOGFONTW logFont{};
  if (GetObjectW(font, sizeof logFont, &logFont) == 0) return;
  // The search is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  const std::size_t faceLength =
      std::find(std::begin(logFont.lfFaceName), std::end(logFont.lfFaceName), u'\0') -
      std::begin(logFont.lfFaceName);
  const CowString face(logFont.lfFaceName, static_cast<int>(faceLength));
  std::vector<CowString> entries;
  if (!platform.getRegistryMultiString(HKEY_LOCAL_MACHINE, kFontLinkKey,
                                       platform::RegistryViewDefault, face, entries)) {
    return;
  }
  for (const CowString& entry : entries) {
    // "<font file>,<face>": an entry without its comma names no face.
    const int comma = entry.find(u',');
    if (comma >= 0) links.faces.push_back(entry.midFrom(comma + 1));
  }
}

bool isTextCovered(platform::PlatformAccess& platform, HDC dc, const CowString& text) {
  if (coversAllChars(dc, text)) return true;
  const HFONT current = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
  if (linkedFaces().empty()) loadFontLinks(platform, current);
  // A single face has to cover the whole text; glyphs from several faces are not combined.
  for (const CowString& face : linkedFaces()) {
    const HFONT font = createFaceFont(face);
    if (font == nullptr) continue;
    const HGDIOBJ previous = SelectObject(dc, font);
    const bool covered = coversAllChars(dc, text);
    // The previous font goes back first, because a font must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, previous);
    DeleteObject(font);
    if (covered) return true;
  }
  return false;
}

// The caller owns the font and must delete it.
HFONT createFaceFont(const CowString& face) {
  LOGFONTW logFont{};
  logFont.lfItalic = 1;
  logFont.lfUnderline = 1;
  logFont.lfStrikeOut = 1;
  logFont.lfCharSet = DEFAULT_CHARSET;
  // At most LF_FACESIZE - 1 characters, so that the name keeps its terminator.
  const int count = std::min(face.length(), LF_FACESIZE - 1);
  std::copy_n(face.c_str(), count, logFont.lfFaceName);
  return CreateFontIndirectW(&logFont);
}

void resetFontLinksForTesting() {
  FontLinks& links = fontLinks();
  std::lock_guard guard(links.lock);
  links.faces.clear();
}

}  // namespace kfUiUtils
