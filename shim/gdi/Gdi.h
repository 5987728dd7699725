// The stand-in for the device platform's drawing library, in one include:
// device contexts, objects, drawing, text, bitmaps, regions and system
// colours. Failing calls set the per-thread last error (ERROR_INVALID_HANDLE
// for a stale handle or one of the wrong kind).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "shim/gdi/GdiTypes.h"
#include "shim/gdi/Png.h"
#include "shim/gdi/Region.h"
#include "shim/gdi/Screen.h"
#include "shim/gdi/Surface.h"

// ---- Device contexts ------------------------------------------------------

// A memory DC holding a 1 x 1 bitmap of its own; `compatible` is ignored.
HDC CreateCompatibleDC(HDC compatible);
// Memory DCs only; a window DC is released by the window core.
BOOL DeleteDC(HDC dc);
// Returns the new level (1 up); 0 after 1024 levels.
int SaveDC(HDC dc);
// A positive level restores that one; a negative one counts back from the
// newest (-1 the newest). Later levels are dropped.
BOOL RestoreDC(HDC dc, int savedDc);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetDeviceCaps(HDC dc, int index);

// ---- Objects --------------------------------------------------------------

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
HGDIOBJ GetStockObject(int index);

HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH GetSysColorBrush(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);

// ---- Drawing --------------------------------------------------------------

// `brush` may also be a system colour index + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
            DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int widthSrc, int heightSrc, DWORD rop);
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                    int widthSrc, int heightSrc, UINT transparent);
BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HANDLE source, int xSrc,
                      int ySrc, int widthSrc, int heightSrc, COLORREF transparent);
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int widthSrc, int heightSrc, BLENDFUNCTION blend);

// ---- Regions and clipping -------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, LPRECT box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, LPRECT box);

// ---- Bitmaps and icons ----------------------------------------------------

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 1 bit per pixel gives a mask; other depths a colour bitmap. `bits`, when
// given, holds the rows top-down, each padded to 16 bits.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);

HICON CreateIconIndirect(const ICONINFO* info);
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker,
                UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// ---- Text and fonts -------------------------------------------------------

HFONT CreateFontIndirectW(const LOGFONTW* font);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size);
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, int* fit, int* extents,
                           LPSIZE size);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                 const int* advances);
int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format);
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size);

// ---- System colours -------------------------------------------------------

DWORD GetSysColor(int index);
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors);

namespace shim::gdi {

// ---- Bitmap files ---------------------------------------------------------

// A bitmap from the bytes of a ".bmp" file or of a packed DIB (info header,
// palette, pixels; as resource modules keep them). 32-bit data gives a 32-bit
// DIB section keeping the fourth byte as alpha, other depths a 24-bit one.
// NULL with ERROR_BAD_FORMAT for damaged or unsupported data, or
// ERROR_NOT_ENOUGH_MEMORY.
HBITMAP decodeBmp(std::span<const std::uint8_t> file);
HBITMAP decodePackedDib(std::span<const std::uint8_t> dib);

// The surface behind a bitmap handle (null with ERROR_INVALID_HANDLE), for
// snapshots and tests. Use it under lockScreen() when other threads draw.
std::shared_ptr<Surface> bitmapSurface(HBITMAP bitmap);

// ---- Fonts ----------------------------------------------------------------

// Gives a face name its own font file (tests: a synthetic 'cmap', a
// format-12-only font). GetFontData reads these bytes; drawing falls back to
// DejaVu when FreeType cannot load them. Empty bytes remove the face.
void registerFontFile(std::u16string_view face, std::vector<std::uint8_t> bytes);

// The host file a LOGFONT draws with (DejaVu Sans, Sans Bold or Sans Mono in
// KORVAN_FONT_DIR or /usr/share/fonts/truetype/dejavu).
std::filesystem::path fontFileFor(const LOGFONTW& font);

}  // namespace shim::gdi

// SHLoadDIBitmap: a ".bmp" file of the device as a bitmap (decodeBmp).
HBITMAP SHLoadDIBitmap(LPCWSTR path);
