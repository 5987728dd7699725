// Drawing helpers of the toolkit's controls: the 3D control frame, brightness
// of a colour, window borders, tiled and keyed bitmaps, icon and fitted
// bitmaps, and shadowed text.
#pragma once

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"

class CBitmap;

namespace kfUiUtils {

// Bitmap resource tiled by tileBitmap.
inline constexpr UINT kTileBitmapId = 13808;

// Two nested frames in the control's window DC: outer top and left colour 29,
// bottom and right 27; inner top and left 28, bottom and right 26. An enabled
// control with strongHighlight gets all edges in 0A92DF (BBGGRR), with
// highlight in 0000FF.
void drawFrame3D(HWND control, bool highlight, bool strongHighlight);

// An edit's left and right text margins set so that its text keeps clear
// of the frame drawFrame3D draws over its outer pixels (4 pixels at the
// screen's scale).
void keepTextClearOfFrame(HWND edit);

// The colour with its HSV value set to factor x 255 (truncated).
COLORREF setColourBrightness(COLORREF colour, double factor);

// A one-pixel rectangle over the whole window in the colour (colour 4 of the
// scheme for CLR_INVALID, i.e. -1), not filled.
void drawWindowBorder(HWND window, COLORREF colour);

// The tile bitmap of the current resource module (loaded once) drawn with
// drawBitmap in its own size from the rectangle's top-left corner, row by row,
// clipped to the rectangle.
void tileBitmap(HDC dc, const RECT& rect, bool half);

// The bitmap replaced by one of the size filled with colour 2 and the icon
// drawn centred, `side` pixels square (0: its own size at the screen's
// scale, as the dialog's controls and text are).
bool makeIconBitmap(CBitmap& bitmap, HICON icon, int width, int height, int side = 0);
// The bitmap replaced by one of the size filled with colour 2, the old bitmap
// scaled to the width (aspect kept) and centred vertically.
bool fitBitmapToWidth(CBitmap& bitmap, int width, int height);

// The bitmap stretched into the rectangle: a 32-bit bitmap blended by its
// alpha at full (half: 50 %) strength, others keyed on their top-left pixel.
bool drawBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, bool half);

// A glyph is a keyed bitmap whose drawn pixels (all but those in the key
// colour, its top-left pixel's) share one colour: a sign drawn in one ink,
// which a control draws in the colour of its text, so that the sign stands
// out from the face as the text does. False for other bitmaps (pictures of
// several colours, 32-bit bitmaps, a bitmap without a drawn pixel).
bool isGlyphBitmap(HBITMAP bitmap);
// The keyed bitmap drawn in its own size as drawBitmap draws it, its drawn
// pixels in the colour.
bool drawGlyphBitmap(HDC dc, int x, int y, HBITMAP bitmap, COLORREF colour);

// The text four times in the shadow colour, offset by one pixel diagonally,
// then once in the text colour; DrawText into the rectangle when inRect, else
// ExtTextOut at the point, clipped to the rectangle when one is given.
void drawShadowText(HDC dc, int x, int y, LPCWSTR text, int length, const RECT* rect,
                    COLORREF textColour, COLORREF shadowColour, bool inRect, UINT format);

// The rectangle in one solid colour (nothing for an empty rectangle).
void fillSolidRect(HDC dc, const RECT& rect, COLORREF colour);
// The erase of a control over its parent's background: the parent is asked
// for a brush with the colour message (the DC, the control) and the client
// rectangle filled with the brush that comes back.
void eraseWithParentBrush(HWND control, HDC dc, UINT colourMessage);

namespace detail {
void forgetTileBitmap();
// The painter's and the helpers' own: a bitmap's size (0 x 0 for none), and a
// new screen-compatible bitmap of the size filled with the colour.
SIZE bitmapSize(HBITMAP bitmap);
HBITMAP makeFilledBitmap(int width, int height, COLORREF colour);
// A rectangle of the bitmap copied (stretched) onto a new bitmap of the size;
// null when that cannot be made.
HBITMAP copyOf(HBITMAP source, const RECT& from, int width, int height);
}  // namespace detail

}  // namespace kfUiUtils
