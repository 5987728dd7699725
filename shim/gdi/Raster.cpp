/*
 * Draws single pixels, fills and block transfers onto a target surface, limited to its clip.
 * Callers pass logical coordinates; adding the target's dx and dy gives surface coordinates, and
 * 64-bit arithmetic keeps the sums from overflowing before they are clipped. Fills and blits hand
 * their rectangle to forEachClipped and work on the surface parts it returns, subtracting the
 * offsets again where a pattern or source position is needed. Raster operations, colour-keyed
 * copies and alpha blends share one loop in blit, with shortcuts for solid fills and unscaled
 * 32-bit copies.
 */
#include "shim/gdi/Raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace shim::gdi {
namespace {

// The code is a truth table: bit i gives the result where pattern, source and destination bits
// form the number i, with pattern worth 4, source 2 and destination 1. Code 0x66 has bits 1, 2, 5
// and 6 set, which is source XOR destination. Inverting also sets the top byte, so the caller
// masks the result.
Pixel rop3(std::uint8_t code, Pixel p, Pixel s, Pixel d) {
  switch (code) {
    case 0xCC:
      return s;
    case 0xF0:
      return p;
    case 0x00:
      return 0;
    case 0xFF:
      return 0xFFFFFF;
    default:
      break;
  }
  Pixel result = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return result;
}

// An operand matters only if flipping its bit in the table index changes some result. Source pairs
// entries two apart, pattern entries four apart. For 0xF0 the source test gives 0xCC & 0x33 = 0,
// while the pattern test gives 0x0F, so only the pattern is needed.
bool usesSource(std::uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }
bool usesPattern(std::uint8_t code) { return (((code >> 4) ^ code) & 0x0F) != 0; }

// Keeps the remainder in 0 to m-1 for negative a, so tiling continues left of and above the
// origin: -3 with m = 8 gives 5.
std::int64_t floorMod(std::int64_t a, std::int64_t m) {
  std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}

Pixel patternPixel(const DcState& s, const BrushObject& brush, std::int64_t x, std::int64_t y) {
  if (!brush.pattern) return pixelOf(brush.currentColor());
  const Surface& pat = *brush.pattern;
  int px = static_cast<int>(floorMod(x, pat.width()));
  int py = static_cast<int>(floorMod(y, pat.height()));
  // A one-bit pattern has no colours of its own: set bits take the background colour, clear bits
  // the text colour.
  if (pat.bitsPerPixel() == 1) return pixelOf(pat.getBit(px, py) ? s.bkColor : s.textColor);
  return pat.get(px, py) & 0xFFFFFF;
}

// Weighted mean with rounding; c = 255 gives s and c = 0 gives d. With s = 200, d = 100, c = 128
// the sum is 38427, and the result 150.
std::uint8_t blendChannel(unsigned s, unsigned d, unsigned c) {
  return static_cast<std::uint8_t>((s * c + d * (255 - c) + 127) / 255);
}

}  // namespace

void plot(Target& t, std::int64_t x, std::int64_t y, Pixel value) {
  if (t.surface == nullptr) return;
  std::int64_t sx = x + t.dx, sy = y + t.dy;
  // The bounds test comes before the narrowing casts, so a far-off coordinate cannot wrap round
  // onto the surface.
  if (sx < 0 || sy < 0 || sx >= t.surface->width() || sy >= t.surface->height()) return;
  if (!t.clip.contains(static_cast<LONG>(sx), static_cast<LONG>(sy))) return;
  t.surface->set(static_cast<int>(sx), static_cast<int>(sy), value);
  if (t.screen) {
    markScreenDrawn(RECT{static_cast<LONG>(sx), static_cast<LONG>(sy), static_cast<LONG>(sx + 1),
                         static_cast<LONG>(sy + 1)});
  }
}

void fillSolid(Target& t, std::int64_t l, std::int64_t top, std::int64_t r, std::int64_t b,
               COLORREF color) {
  Pixel value = pixelOf(color);
  forEachClipped(t, l, top, r, b, [&](const RECT& part) { t.surface->fill(part, value); });
}

void fillWithBrush(Target& t, const DcState& s, const BrushObject& brush, std::int64_t l,
                   std::int64_t top, std::int64_t r, std::int64_t b) {
  if (brush.style == BS_NULL) return;
  if (!brush.pattern) {
    fillSolid(t, l, top, r, b, brush.currentColor());
    return;
  }
  forEachClipped(t, l, top, r, b, [&](const RECT& part) {
    for (LONG y = part.top; y < part.bottom; ++y) {
      for (LONG x = part.left; x < part.right; ++x) {
        // Taking the offsets off ties the tiles to the logical origin, so a pattern lines up
        // however the area is clipped.
        t.surface->set(x, y, patternPixel(s, brush, x - t.dx, y - t.dy));
      }
    }
  });
}

void blit(Target& dest, const DcState& destState, const BlitSource& source, const BlitRequest& q) {
  if (dest.surface == nullptr || q.width <= 0 || q.height <= 0) return;
  const std::uint8_t code = static_cast<std::uint8_t>(q.rop >> 16);
  // Only operands the operation really uses are required, so a pattern or constant fill works with
  // no source surface.
  const bool needSource = q.kind != BlitKind::Rop || usesSource(code);
  if (needSource && source.surface == nullptr) return;
  const BrushObject* brush = destState.brush.get();
  const bool needPattern = q.kind == BlitKind::Rop && usesPattern(code);
  if (needPattern && (brush == nullptr || brush->style == BS_NULL)) return;

  // Reading and writing one surface: read from a copy taken first.
  const Surface* src = source.surface;
  std::unique_ptr<Surface> copy;
  // The loop runs top down and left to right, so an overlapping move would otherwise read pixels
  // it had already overwritten.
  if (needSource && src == dest.surface) {
    copy = std::make_unique<Surface>(*src);
    src = copy.get();
  }

  const bool destMono = dest.surface->bitsPerPixel() == 1;
  const bool srcMono = needSource && src->bitsPerPixel() == 1;
  const Pixel textPixel = pixelOf(destState.textColor);
  const Pixel bkPixel = pixelOf(destState.bkColor);
  const Pixel srcBk = pixelOf(source.bkColor);
  const bool keepAlpha = q.kind == BlitKind::Rop && code == 0xCC && source.alpha && dest.alpha;
  const bool plainCopy = q.kind == BlitKind::Rop && code == 0xCC && q.widthSrc == q.width &&
                         q.heightSrc == q.height && !destMono && !srcMono &&
                         src->bitsPerPixel() == 32 && dest.surface->bitsPerPixel() == 32;
  const bool solidPattern = needPattern && !brush->pattern;
  const Pixel solid = solidPattern ? pixelOf(brush->currentColor()) : 0;
  const unsigned constant = q.blend.SourceConstantAlpha;
  const bool perPixelAlpha = (q.blend.AlphaFormat & AC_SRC_ALPHA) && source.alpha;

  forEachClipped(dest, q.x, q.y, q.x + q.width, q.y + q.height, [&](const RECT& part) {
    if (q.kind == BlitKind::Rop && code == 0xF0 && solidPattern) {
      dest.surface->fill(part, solid);
      return;
    }
    for (LONG sy = part.top; sy < part.bottom; ++sy) {
      const std::int64_t j = sy - dest.dy - q.y;
      std::int64_t rowSrc = 0;
      if (needSource) {
        // Scaling picks one source row per destination row: 2 source rows over 4 destination rows
        // give 0, 0, 1, 1. Rows outside the source leave the destination unchanged.
        rowSrc = q.ySrc + (q.heightSrc == q.height ? j : (j * q.heightSrc) / q.height) + source.dy;
        if (rowSrc < 0 || rowSrc >= src->height()) continue;
      }
      if (plainCopy) {
        // The common copy between 32-bit surfaces, clipped to the source row.
        std::int64_t first = part.left, last = part.right;
        // Destination column c reads source column c + shift. With source x 10, destination x 30
        // and zero offsets, shift is -20, so a source 100 wide limits the copy to destination
        // columns 20 to 119.
        std::int64_t shift = q.xSrc + source.dx - (q.x + dest.dx);
        first = std::max<std::int64_t>(first, -shift);
        last = std::min<std::int64_t>(last, src->width() - shift);
        if (first >= last) continue;
        const std::uint32_t* in =
            reinterpret_cast<const std::uint32_t*>(src->row(static_cast<int>(rowSrc))) +
            (first + shift);
        std::uint32_t* out = reinterpret_cast<std::uint32_t*>(dest.surface->row(sy)) + first;
        std::uint32_t mask = keepAlpha ? 0xFFFFFFFF : 0x00FFFFFF;
        for (std::int64_t n = last - first; n > 0; --n) *out++ = *in++ & mask;
        continue;
      }
      for (LONG sx = part.left; sx < part.right; ++sx) {
        const std::int64_t i = sx - dest.dx - q.x;
        Pixel s = 0, raw = 0;
        if (needSource) {
          std::int64_t colSrc =
              q.xSrc + (q.widthSrc == q.width ? i : (i * q.widthSrc) / q.width) + source.dx;
          if (colSrc < 0 || colSrc >= src->width()) continue;
          int cx = static_cast<int>(colSrc), cy = static_cast<int>(rowSrc);
          if (srcMono) {
            bool bit = src->getBit(cx, cy);
            // Mono to mono keeps the bit, while mono to colour uses the destination's text and
            // background colours. In the other direction, only pixels equal to the source's
            // background colour become white. raw keeps the unconverted value for the key test and
            // for alpha.
            s = destMono ? (bit ? 0xFFFFFF : 0) : (bit ? bkPixel : textPixel);
            raw = bit ? 0xFFFFFF : 0;
          } else {
            raw = src->get(cx, cy);
            s = destMono ? ((raw & 0xFFFFFF) == srcBk ? 0xFFFFFF : 0) : (raw & 0xFFFFFF);
          }
        }
        Pixel d = dest.surface->get(sx, sy);
        Pixel out = 0;
        switch (q.kind) {
          case BlitKind::Rop: {
            if (keepAlpha) {
              out = raw;
              break;
            }
            Pixel p = 0;
            if (needPattern) {
              p = solidPattern ? solid
                               : patternPixel(destState, *brush, sx - dest.dx, sy - dest.dy);
            }
            out = rop3(code, p, s, d & 0xFFFFFF) & 0xFFFFFF;
            break;
          }
          case BlitKind::Transparent:
            // The key is compared with the source pixel before conversion, ignoring the top byte;
            // a match leaves the destination untouched.
            if ((raw & 0xFFFFFF) == pixelOf(q.key & 0xFFFFFF)) continue;
            out = s;
            break;
          case BlitKind::Alpha: {
            out = 0;
            if (perPixelAlpha) {
              // Source colours count as already multiplied by their alpha, so only the constant
              // scales them. With alpha 128, constant 255, source channel 128 and destination 100,
              // the result is 128 + 50 = 178. The clamp catches colours larger than their alpha
              // allows.
              unsigned a = ((raw >> 24) * constant + 127) / 255;
              for (int shift = 0; shift < 32; shift += 8) {
                unsigned sc = shift == 24 ? (raw >> 24) : (s >> shift) & 0xFF;
                unsigned scaled = (sc * constant + 127) / 255;
                unsigned dc = (d >> shift) & 0xFF;
                unsigned v = std::min(255u, scaled + (dc * (255 - a) + 127) / 255);
                out |= Pixel{v} << shift;
              }
            } else {
              for (int shift = 0; shift < 24; shift += 8) {
                out |= Pixel{blendChannel((s >> shift) & 0xFF, (d >> shift) & 0xFF, constant)}
                       << shift;
              }
              // Without per-pixel alpha the source counts as opaque, so constant 128 over alpha 0
              // gives 128.
              out |= Pixel{blendChannel(255, d >> 24, constant)} << 24;
            }
            if (!dest.alpha) out &= 0xFFFFFF;
            break;
          }
        }
        dest.surface->set(sx, sy, out);
      }
    }
  });
}

}  // namespace shim::gdi
