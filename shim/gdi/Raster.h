// Raster helpers shared by the drawing, text and icon code (internal).
#pragma once

#include <cstdint>

#include "shim/gdi/GdiObjects.h"

namespace shim::gdi {

// Writes one pixel (DC coordinates) when it lies inside the target's clip.
void plot(Target& t, std::int64_t x, std::int64_t y, Pixel value);

// Fills [l, t, r, b) (DC coordinates) with a colour, clipped.
void fillSolid(Target& t, std::int64_t l, std::int64_t top, std::int64_t r, std::int64_t b,
               COLORREF color);

// Fills with a brush as PATCOPY does (pattern brushes aligned to the DC's
// origin); a null brush draws nothing.
void fillWithBrush(Target& t, const DcState& s, const BrushObject& brush, std::int64_t l,
                   std::int64_t top, std::int64_t r, std::int64_t b);

// A source of a blit: a surface, its offset from the source DC's coordinates,
// and the colours that turn its 1-bit pixels into colours.
struct BlitSource {
  const Surface* surface = nullptr;
  std::int64_t dx = 0, dy = 0;
  COLORREF bkColor = RGB(255, 255, 255);
  bool alpha = false;
};

enum class BlitKind { Rop, Transparent, Alpha };

struct BlitRequest {
  BlitKind kind = BlitKind::Rop;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  std::int64_t xSrc = 0, ySrc = 0, widthSrc = 0, heightSrc = 0;
  DWORD rop = SRCCOPY;
  COLORREF key = 0;
  BLENDFUNCTION blend{};
};

// The blit engine: nearest stretching, source pixels outside the source
// surface skipped, ROP3 codes, colour keys and alpha blending.
void blit(Target& dest, const DcState& destState, const BlitSource& source,
          const BlitRequest& request);

}  // namespace shim::gdi
