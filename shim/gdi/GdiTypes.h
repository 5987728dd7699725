// Types, records and values of the device platform's drawing library, as the
// system's code uses them. Handles are distinct pointer types that all
// convert to HGDIOBJ; their values come from the drawing stand-in's own
// handle table and are never dereferenced.
#pragma once

#include <cstdint>

#include "shim/kernel/Types.h"

// Declares the handle types, record layouts and numeric codes shared by the drawing calls and
// their callers. The specific handle structs derive from HGDIOBJ__, so an HPEN or HDC passes as an
// HGDIOBJ without a cast, while an HPEN given where an HBRUSH is wanted does not compile. Going
// back down takes a static_cast that checks nothing; the real kind is settled when the handle is
// looked up in the object table. GetObjectW copies several of the records out as raw bytes, so
// their field order and sizes matter, and many of the codes are bit masks meant to be combined.
struct HGDIOBJ__ {};
struct HDC__ : HGDIOBJ__ {};
struct HBITMAP__ : HGDIOBJ__ {};
struct HBRUSH__ : HGDIOBJ__ {};
struct HPEN__ : HGDIOBJ__ {};
struct HFONT__ : HGDIOBJ__ {};
struct HRGN__ : HGDIOBJ__ {};
struct HICON__ : HGDIOBJ__ {};

using HGDIOBJ = HGDIOBJ__*;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HFONT = HFONT__*;
using HRGN = HRGN__*;
using HICON = HICON__*;
using HCURSOR = HICON;

using COLORREF = DWORD;  // 0x00BBGGRR

// Red lands in the lowest byte: RGB(0x12, 0x34, 0x56) gives 0x00563412. The top byte stays 0, so a
// colour built here cannot equal CLR_INVALID.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
// The cast keeps the low 8 bits, so no mask is needed: 0x00563412 shifts to 0x5634 and keeps 0x34.
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }

// The DC colour setters mask what they store with 0xFFFFFF, which leaves this value free to mean
// failure.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFF;

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;
using LPPOINT = POINT*;

// Raster operations (ROP3: the truth table of pattern, source and destination
// in bits 16-23).
inline constexpr DWORD SRCCOPY = 0x00CC0020;
// The operation byte is the result for pattern 0xF0, source 0xCC and destination 0xAA. Here 0xCC |
// 0xAA = 0xEE; SRCAND has 0xCC & 0xAA = 0x88 and SRCINVERT 0xCC ^ 0xAA = 0x66.
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD PATCOPY = 0x00F00021;
// 0xF0 ^ 0xAA = 0x5A. The source plays no part in the result, so the code also suits PatBlt, which
// takes no source DC.
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
inline constexpr BYTE AC_SRC_OVER = 0;
inline constexpr BYTE AC_SRC_ALPHA = 1;

// Background modes and text output options.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT ETO_OPAQUE = 2;
inline constexpr UINT ETO_CLIPPED = 4;

// DrawTextW formats.
inline constexpr UINT DT_TOP = 0;
// Zero, like DT_TOP, so neither can be tested with a bit mask: left and top hold when the other
// alignment bits are absent.
inline constexpr UINT DT_LEFT = 0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_EXPANDTABS = 0x40;
inline constexpr UINT DT_TABSTOP = 0x80;
inline constexpr UINT DT_NOCLIP = 0x100;
inline constexpr UINT DT_EXTERNALLEADING = 0x200;
inline constexpr UINT DT_CALCRECT = 0x400;
inline constexpr UINT DT_NOPREFIX = 0x800;
inline constexpr UINT DT_INTERNAL = 0x1000;
inline constexpr UINT DT_EDITCONTROL = 0x2000;
inline constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
inline constexpr UINT DT_MODIFYSTRING = 0x10000;
inline constexpr UINT DT_RTLREADING = 0x20000;
inline constexpr UINT DT_WORD_ELLIPSIS = 0x40000;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
// A second name for the same stock index, so both give the same handle.
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// GetCurrentObject kinds.
inline constexpr UINT OBJ_PEN = 1;
// These kinds are numbered apart from GdiKind; GetCurrentObject translates them with a switch and
// refuses other values.
inline constexpr UINT OBJ_BRUSH = 2;
inline constexpr UINT OBJ_FONT = 6;
inline constexpr UINT OBJ_BITMAP = 7;

// Pens and brushes.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
// CreatePen accepts these three styles and refuses the values 2 to 4 between them.
inline constexpr int PS_NULL = 5;
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr UINT BS_PATTERN = 3;

// The width sits in lopnWidth.x; CreatePenIndirect ignores y and GetObjectW writes it as 0.
struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

// Regions.
inline constexpr int ERROR = 0;
// An empty region is a success and differs from ERROR, so callers must compare with ERROR and not
// treat NULLREGION as a failure.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
// The order of the operands matters here, unlike for the three modes above: a minus b keeps what
// lies in a and outside b.
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// GetDeviceCaps indexes.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// Stretch modes (the stand-in always stretches by the nearest pixel).
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
// SetStretchBltMode checks a range from BLACKONWHITE to HALFTONE, so the four values must stay
// contiguous and above its failure value 0.
inline constexpr int HALFTONE = 4;

// Bitmaps.
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;

// GetObjectW fills this with the reported depth of the bitmap; bmBits is null unless the bitmap is
// a DIB section.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// The fields add up to 40 bytes when LONG and DWORD have 4 and WORD has 2. An 8-byte LONG, as a
// plain long is on 64-bit Linux, would shift the fields away from the stored header format and
// stops the build here.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue comes first, the reverse of COLORREF: pure red is the bytes 0, 0, 255, 0 here but 255, 0,
// 0, 0 for RGB(255, 0, 0) in little-endian memory. Converting between them means swapping red and
// blue.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // The first entry of a palette that can run on past the struct, so sizeof(BITMAPINFO) does not
  // tell how large the whole record is.
  RGBQUAD bmiColors[1];
};

// Fonts.
inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
// Combined with a pitch in lfPitchAndFamily: FF_MODERN | FIXED_PITCH = 0x31.
inline constexpr BYTE FF_MODERN = 0x30;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs (20), eight BYTEs (8) and 32 WCHARs of 2 bytes (64) make 92. A 4-byte WCHAR would
// give 156 and stop the build.
static_assert(sizeof(LOGFONTW) == 92);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

// Icons.
inline constexpr UINT DI_MASK = 1;
inline constexpr UINT DI_IMAGE = 2;
// Both parts together: DI_MASK | DI_IMAGE.
inline constexpr UINT DI_NORMAL = 3;

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};

// DrawEdge.
inline constexpr UINT BDR_RAISEDOUTER = 1;
inline constexpr UINT BDR_SUNKENOUTER = 2;
inline constexpr UINT BDR_RAISEDINNER = 4;
inline constexpr UINT BDR_SUNKENINNER = 8;
// One outer and one inner border combined: BDR_RAISEDOUTER | BDR_RAISEDINNER = 1 | 4. EDGE_SUNKEN
// is 2 | 8, EDGE_ETCHED 2 | 4 and EDGE_BUMP 1 | 8.
inline constexpr UINT EDGE_RAISED = 5;
inline constexpr UINT EDGE_SUNKEN = 10;
inline constexpr UINT EDGE_ETCHED = 6;
inline constexpr UINT EDGE_BUMP = 9;
inline constexpr UINT BF_LEFT = 1;
inline constexpr UINT BF_TOP = 2;
inline constexpr UINT BF_RIGHT = 4;
inline constexpr UINT BF_BOTTOM = 8;
// The four sides together, 1 | 2 | 4 | 8.
inline constexpr UINT BF_RECT = 15;
inline constexpr UINT BF_MIDDLE = 0x800;
inline constexpr UINT BF_ADJUST = 0x2000;
inline constexpr UINT BF_FLAT = 0x4000;
inline constexpr UINT BF_MONO = 0x8000;

// DrawFrameControl.
inline constexpr UINT DFC_SCROLL = 3;
inline constexpr UINT DFC_BUTTON = 4;
inline constexpr UINT DFCS_BUTTONCHECK = 0;
inline constexpr UINT DFCS_BUTTONRADIO = 4;
inline constexpr UINT DFCS_BUTTONPUSH = 0x10;
inline constexpr UINT DFCS_SCROLLUP = 0;
inline constexpr UINT DFCS_SCROLLDOWN = 1;
inline constexpr UINT DFCS_SCROLLLEFT = 2;
// The scroll directions are numbers, not flags: 3 is not "down and left", so compare the low bits
// as a whole. The states from DFCS_INACTIVE on are separate bits to add to them.
inline constexpr UINT DFCS_SCROLLRIGHT = 3;
inline constexpr UINT DFCS_SCROLLCOMBOBOX = 5;
inline constexpr UINT DFCS_INACTIVE = 0x100;
inline constexpr UINT DFCS_PUSHED = 0x200;
inline constexpr UINT DFCS_CHECKED = 0x400;
inline constexpr UINT DFCS_FLAT = 0x4000;

// System colours. The device adds SYS_COLOR_INDEX_FLAG to the indexes; every
// call accepts both forms.
inline constexpr int SYS_COLOR_INDEX_FLAG = 0x40000000;
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_STATIC = 25;
inline constexpr int COLOR_STATICTEXT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
// One more than the highest index, 28. The 3D names that repeat another index do not count, and
// GetSysColorBrush uses this as its upper bound.
inline constexpr int SYS_COLOR_COUNT = 29;
