// The font engine behind the text calls (internal): FreeType over the DejaVu
// fonts, monochrome glyphs with hinted integer advances, a glyph cache and
// one lock around FreeType, whose faces are not safe between threads. It is
// never destroyed: the toolkit measures and frees fonts during static
// destruction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shim/gdi/GdiTypes.h"

namespace shim::gdi {

struct Glyph {
  int advance = 0;
  int left = 0;  // from the pen position to the first column
  int top = 0;   // from the baseline up to the first row
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> bits;  // one byte per pixel, 1 = ink
};

// A LOGFONT made concrete: a face at a pixel size with its metrics.
struct SizedFont {
  std::string key;  // names the face and size in the glyph cache
  int ascent = 0;
  int descent = 0;
  int height() const { return ascent + descent; }
  int emPixels = 12;
  int averageWidth = 0;
  int maxWidth = 0;
  bool fixedPitch = false;
};

// The concrete font of a LOGFONT (DejaVu Sans when no font file loads).
std::shared_ptr<const SizedFont> sizedFont(const LOGFONTW& font);

// Glyphs of a text, one entry per UTF-16 unit: a surrogate pair's glyph sits
// on its first unit and its second unit has none (advance 0); an unpaired
// surrogate shows U+FFFD.
std::vector<std::shared_ptr<const Glyph>> glyphsOf(const SizedFont& font, std::u16string_view text);

// The bytes of the LOGFONT's font file (a registered face's own bytes); empty
// when the file cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> fontFileBytes(const LOGFONTW& font);

}  // namespace shim::gdi
