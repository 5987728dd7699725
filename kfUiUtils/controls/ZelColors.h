// The colours of the toolkit's controls: one constant table of six colour
// schemes of 32 colours, a small table by which a control's colour type
// replaces its button face and caption colours, the scheme's push into the
// platform's system colours, and fixed-point HSV conversions.
//
// Colours are COLORREF values 0x00BBGGRR.
#pragma once

#include <cstdint>

#include "shim/gdi/GdiTypes.h"

namespace kfUiUtils {

inline constexpr int kSchemeCount = 6;
inline constexpr int kSchemeColourCount = 32;
inline constexpr int kColourTypeCount = 11;  // 0 (none) to 10

// Colour `index` (0 to 31) of the effective scheme: scheme 5 when the product
// variant is 1, else the current colour scheme. An index outside the table is
// reported and gives 0.
COLORREF schemeColour(int index);
// The same for a fixed scheme (0 to 5); 0 outside the tables.
COLORREF schemeColourOf(int scheme, int index);

// For a colour type 1 to 10 and index 15, 16, 17, 18 or 24 the type's colour,
// otherwise schemeColour(index). A type outside 0 to 10 is reported and read
// as 0.
COLORREF schemeColourForType(int type, int index);

// The text colour of a disabled control: a grey between the scheme's text
// and its background that still stands out from the background by at least
// 5 : 1 (the dark scheme 0's also from the dark pictures it is shown on), so
// that a disabled label reads as greyed and can still be read.
COLORREF disabledTextColour();

// Scroll bar and button face to colour 15, highlight to 11, highlight text to
// 12, grey text to 808080, window text to 515151, in one SetSysColors call,
// only when any of them differs. Returns 1.
int applySystemColours();

// Hexcone HSV: hue in 1/512 degree (0 to 184319, 30720 per 60-degree sector),
// saturation and value 0 to 255.
struct HsvColour {
  std::int32_t hue = 0;
  std::int32_t saturation = 0;
  std::int32_t value = 0;
};
HsvColour colourToHsv(COLORREF colour);
COLORREF hsvToColour(const HsvColour& colour);

}  // namespace kfUiUtils
