// Whether a text can be drawn: every character must have a glyph in the font
// selected into a device context, or in one of the faces the platform links
// to that font as fallbacks. The glyphs are looked up in the font's
// TrueType character map (its format 4 subtable, read with GetFontData); the
// linked faces come from the registry's font-link value for the face.
#pragma once

#include <cstdint>
#include <span>

#include "shim/gdi/Gdi.h"
#include "zelutils/zeltext/CowString.h"

namespace platform {
class PlatformAccess;
}

namespace kfUiUtils {

using zelutils::CowString;

// The font-link key under HKEY_LOCAL_MACHINE; each value is named after a
// face and lists "<font file>,<face>" entries.
inline constexpr const char16_t* kFontLinkKey = u"SOFTWARE\\Microsoft\\FontLink\\SystemLink";

// Reads the format 4 subtable of the font selected into dc (the last Windows
// Unicode or symbol encoding record) into buffer with every 16-bit word in
// host order. size receives the subtable's length in bytes. With a null
// buffer or a capacity below that length the answer is false and size stays
// set (a size query); every other failure sets size to 0.
bool getCmapFormat4(HDC dc, void* buffer, std::uint32_t capacity, std::uint32_t& size);

// The first segment of a host-order format 4 subtable whose end code is not
// below the character; false when there is none, when its start code lies
// above the character, or when the subtable's layout does not fit its bytes.
bool findSegment(std::span<const std::uint8_t> subtable, char16_t character, std::uint32_t& index);

// True when every character of the text maps to a glyph other than 0 in the
// font selected into dc. A font without a usable format 4 subtable covers
// nothing.
bool coversAllChars(HDC dc, const CowString& text);

// Fills the process-wide list of linked faces, while it is empty, from the
// font-link value named after the face of font.
void loadFontLinks(platform::PlatformAccess& platform, HFONT font);

// True when the font selected into dc covers the text, or else the first
// linked face (in the registry's order) that covers it.
bool isTextCovered(platform::PlatformAccess& platform, HDC dc, const CowString& text);

// A font of the face, made only to read its tables.
HFONT createFaceFont(const CowString& face);

// Tests: forgets the linked faces, so that the next isTextCovered reads the
// registry again.
void resetFontLinksForTesting();

}  // namespace kfUiUtils
