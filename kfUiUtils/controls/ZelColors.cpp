/*
 * Looks up control colours in constant tables and converts colours to and from fixed-point HSV. A
 * lookup by colour type tries the small type table first and falls back to the scheme table, whose
 * column comes from the product variant or the shared UI state. The scheme is read anew at each
 * such lookup, so a changed setting takes effect at the next one. The push into the system colours
 * goes through the same lookups. The HSV pair is integer arithmetic and uses no shared state.
 */
#include "kfUiUtils/controls/ZelColors.h"

#include <algorithm>
#include <array>

#include "kfUiUtils/dialogs/UiState.h"
#include "kfutils/ProductIdentity.h"
#include "shim/gdi/Gdi.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

// [index][scheme], as the colours are listed by index.
constexpr COLORREF kSchemeTable[kSchemeColourCount][kSchemeCount] = {
    {0x000000, 0x52F3FF, 0xFFE7CE, 0xEFEFEF, 0x73BA94, 0xCCCCCC},  // 0
    {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x414141},  // 1
    {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},  // 2
    {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000},  // 3
    {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x414141},  // 4
    {0xFFFFFF, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x666666},  // 5
    {0x333333, 0x12E2F8, 0xCC9966, 0xB7B7B7, 0x90C4A8, 0x414141},  // 6
    {0x515151, 0x51F5FE, 0xFFCC99, 0xDCDCDC, 0xD0E8D8, 0x666666},  // 7
    {0x4FADE6, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF},  // 8
    {0x000000, 0x52F3FF, 0xFFE7CE, 0xEFEFEF, 0x73BA94, 0xA0A300},  // 9
    {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF},  // 10
    {0x0A92DF, 0x0A92DF, 0xFFCC99, 0x0A92DF, 0x2D9875, 0xA0A300},  // 11
    {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF},  // 12
    {0x388EF7, 0x388EF7, 0x388EF7, 0x388EF7, 0x388EF7, 0x388EF7},  // 13
    {0x2820CF, 0x2820CF, 0x2820CF, 0x2820CF, 0x2820CF, 0x2820CF},  // 14
    {0x808080, 0x7FFEFF, 0xFFE5CA, 0xEEEEEE, 0xC0E0D0, 0xE0E0E0},  // 15
    {0x404040, 0x23EDFE, 0xFFE5CA, 0xEEEEEE, 0xC0E0D0, 0xE0E0E0},  // 16
    {0x202020, 0x15E4FA, 0xFFCC99, 0xDCDCDC, 0x90C8A8, 0xB8B8B8},  // 17
    {0x000000, 0x10E0F6, 0xFFCC99, 0xDCDCDC, 0x90C8A8, 0xB8B8B8},  // 18
    {0x4FADE6, 0x4FADE6, 0xFFCC99, 0xBBEEFF, 0x2D9875, 0xE0E0E0},  // 19
    {0x0A92DF, 0x0A92DF, 0xFFCC99, 0xBBEEFF, 0x2D9875, 0xE0E0E0},  // 20
    {0x007DC8, 0x007DC8, 0xCC9966, 0x66CCFF, 0x1B8663, 0xE0E0E0},  // 21
    {0x0068A5, 0x0068A5, 0xCC9966, 0x66CCFF, 0x1B8663, 0xE0E0E0},  // 22
    {0x007DC8, 0x149CE9, 0xCC9966, 0x149CE9, 0x1B8663, 0xA0A300},  // 23
    {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x414141},  // 24
    {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF},  // 25
    {0xE3E3E3, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000},  // 26
    {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},  // 27
    {0x696969, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000},  // 28
    {0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0},  // 29
    {0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0x008080, 0xC0C0C0},  // 30
    {0x505050, 0x12E2F8, 0xDCDCDC, 0xB7B7B7, 0xD0E8D8, 0xB7B7B7},  // 31
};

// Types 1 to 10; the columns replace the indexes below in order.
constexpr std::array<int, 5> kTypeIndexes = {15, 16, 17, 18, 24};
// The row is the type less 1, since type 0 has no colours of its own, and the column is the
// index's position in kTypeIndexes, so both must keep the same order. Type 2 with index 18 finds
// position 3 and reads kTypeTable[1][3], 0x0000E8, a red.
constexpr COLORREF kTypeTable[kColourTypeCount - 1][5] = {
    {0xAEB2B7, 0x6B7886, 0x6B7886, 0x4D5A68, 0xFFFFFF},  // 1
    {0x7670E8, 0x4040E8, 0x2020E8, 0x0000E8, 0xFFFFFF},  // 2
    {0x808080, 0x404040, 0x202020, 0x000000, 0xFFFFFF},  // 3
    {0xACA9A8, 0x989594, 0x67635E, 0x5F5B57, 0xFFFFFF},  // 4
    {0xACA980, 0x989580, 0x67634A, 0x5F5B4D, 0xFFFFFF},  // 5
    {0xA8A590, 0x93917C, 0x8F8D78, 0x7B7964, 0xFFFFFF},  // 6
    {0xACA9A8, 0x989594, 0x67635E, 0x5F5B57, 0xFFFFFF},  // 7
    {0xACA9A8, 0x989594, 0x67635E, 0x5F5B57, 0xFFFFFF},  // 8
    {0x7DB8FB, 0x479BF8, 0x3391F8, 0x1D6CF8, 0xFFFFFF},  // 9
    {0x265441, 0x254A39, 0x1E402F, 0x1B3628, 0xFFFFFF},  // 10
};

constexpr std::int32_t kSector = 30720;
constexpr std::int32_t kTurn = 6 * kSector;
// The full scale for a hue fraction times a saturation, with 256 as the whole: 30720 * 256 =
// 7864320. Being 64-bit, it keeps the products in hsvToColour in 64 bits too.
constexpr std::int64_t kSectorScale = static_cast<std::int64_t>(kSector) * 256;

std::int32_t red(COLORREF colour) { return static_cast<std::int32_t>(colour & 0xFF); }
std::int32_t green(COLORREF colour) { return static_cast<std::int32_t>((colour >> 8) & 0xFF); }
std::int32_t blue(COLORREF colour) { return static_cast<std::int32_t>((colour >> 16) & 0xFF); }

// Each channel is cut to its low 8 bits, not clamped: 300 would come out as 44. Callers must keep
// the channels within 0 to 255.
COLORREF rgb(std::int64_t r, std::int64_t g, std::int64_t b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

}  // namespace

COLORREF disabledTextColour() {
  // By scheme: light grey on scheme 0's black and dark blue pictures, dark
  // greys on the light backgrounds (darkest on scheme 4's mid green).
  static constexpr COLORREF kGreys[kSchemeCount] = {0xA0A0A0, 0x5A5A5A, 0x5A5A5A,
                                                    0x5A5A5A, 0x383838, 0x505050};
  // Variant 1 fixes scheme 5, whatever the UI state holds. A scheme outside the table gets scheme
  // 3's grey, so the array is not read out of bounds.
  const int scheme = kfutils::getProductVariant() == 1 ? 5 : uiState().colourScheme.load();
  return scheme >= 0 && scheme < kSchemeCount ? kGreys[scheme] : kGreys[3];
}

COLORREF schemeColourOf(int scheme, int index) {
  if (scheme < 0 || scheme >= kSchemeCount || index < 0 || index >= kSchemeColourCount) return 0;
  // The table's order is the reverse of the parameters': scheme 2, index 15 reads
  // kSchemeTable[15][2], 0xFFE5CA. The 0 for a bad argument is also a valid black, so a caller
  // cannot tell the two apart.
  return kSchemeTable[index][scheme];
}

COLORREF schemeColour(int index) {
  if (index < 0 || index >= kSchemeColourCount) {
    DBGCHK("");
    return 0;
  }
  const int scheme = kfutils::getProductVariant() == 1 ? 5 : uiState().colourScheme.load();
  return schemeColourOf(scheme, index);
}

COLORREF schemeColourForType(int type, int index) {
  if (type < 0 || type >= kColourTypeCount) {
    DBGCHK("");
    type = 0;
  }
  if (type != 0) {
    const auto found = std::find(kTypeIndexes.begin(), kTypeIndexes.end(), index);
    // A match returns before the scheme is read, so these five colours are the same in all
    // schemes. Other indexes fall through to the scheme's colour.
    if (found != kTypeIndexes.end()) return kTypeTable[type - 1][found - kTypeIndexes.begin()];
  }
  return schemeColour(index);
}

int applySystemColours() {
  const int indexes[6] = {
      COLOR_SCROLLBAR | SYS_COLOR_INDEX_FLAG, COLOR_BTNFACE | SYS_COLOR_INDEX_FLAG,
      COLOR_HIGHLIGHT | SYS_COLOR_INDEX_FLAG, COLOR_HIGHLIGHTTEXT | SYS_COLOR_INDEX_FLAG,
      COLOR_GRAYTEXT | SYS_COLOR_INDEX_FLAG,  COLOR_WINDOWTEXT | SYS_COLOR_INDEX_FLAG,
  };
  const COLORREF wanted[6] = {schemeColour(15), schemeColour(15), schemeColour(11),
                              schemeColour(12), 0x808080,         0x515151};
  bool same = true;
  for (int i = 0; i < 6; ++i) {
    if (GetSysColor(indexes[i]) != wanted[i]) same = false;
  }
  // SetSysColors makes the platform tell all top-level windows of the change, and they repaint.
  // Skipping the call when the six colours already match spares that.
  if (!same) SetSysColors(6, indexes, wanted);
  return 1;
}

HsvColour colourToHsv(COLORREF colour) {
  const std::int32_t r = red(colour);
  const std::int32_t g = green(colour);
  const std::int32_t b = blue(colour);
  const std::int32_t max = std::max({r, g, b});
  const std::int32_t min = std::min({r, g, b});
  const std::int32_t delta = max - min;
  HsvColour hsv;
  hsv.value = max;
  // A grey has no hue, so hue and saturation stay 0. The return also guards both divisions below:
  // past it delta is above 0, and so is max, because black has delta 0.
  if (delta == 0) return hsv;
  if (r == max) {
    // The strongest channel picks the base (red 0, green 2, blue 4 sectors) and the other two the
    // offset of up to one sector either way. For 0x0A92DF, r = 223, g = 146 and b = 10, so the hue
    // is 136 * 30720 / 213 = 19614.
    hsv.hue = (g - b) * kSector / delta;
  } else if (g == max) {
    hsv.hue = (b - r) * kSector / delta + 2 * kSector;
  } else {
    hsv.hue = (r - g) * kSector / delta + 4 * kSector;
  }
  // Red with more blue than green comes out negative: 255, 0, 255 gives -30720, which becomes
  // 153600.
  if (hsv.hue < 0) hsv.hue += kTurn;
  // The 8 taken off keeps a pure colour below 256: with delta = max = 255 the result is 255. A
  // very faint tint rounds to 0, as with delta 1 and max 255, and hsvToColour then returns a plain
  // grey.
  hsv.saturation = (delta * 256 - 8) / max;
  return hsv;
}

COLORREF hsvToColour(const HsvColour& colour) {
  const std::int64_t v = colour.value;
  const std::int64_t s = colour.saturation;
  if (s == 0) return rgb(v, v, v);
  // A hue outside one turn is taken modulo the turn, so the sector stays 0 to 5.
  const std::int64_t hue = ((colour.hue % kTurn) + kTurn) % kTurn;
  const std::int64_t sector = hue / kSector;
  const std::int64_t f = hue - sector * kSector;
  // p is the weakest channel, q the one falling through the sector and t the one rising. Hue
  // 19614, saturation 244 and value 223 lie in sector 0 and give p = 12 * 223 >> 8 = 10 and t =
  // 146, which is 0x0A92DF again.
  const std::int64_t p = ((256 - s) * v) >> 8;
  const std::int64_t q = v * (kSectorScale - f * s) / kSectorScale;
  const std::int64_t t = v * (kSectorScale - (kSector - f) * s) / kSectorScale;
  switch (sector) {
    case 0:
      return rgb(v, t, p);
    case 1:
      return rgb(q, v, p);
    case 2:
      return rgb(p, v, t);
    case 3:
      return rgb(p, q, v);
    case 4:
      return rgb(t, p, v);
    // Sector 5, the one value left after the modulo.
    default:
      return rgb(v, p, q);
  }
}

}  // namespace kfUiUtils
