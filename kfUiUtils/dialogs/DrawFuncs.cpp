/*
 * Paints frames, borders, tiles, keyed pictures and shadowed text with plain GDI calls, and builds
 * bitmaps for dialogs. Tiles and glyphs go through drawBitmap, which picks alpha blending or
 * colour keying from the bitmap's depth. The two functions that replace a CBitmap paint through
 * filledBitmap, which starts from detail::makeFilledBitmap. What is selected into a DC is swapped
 * out again before it is deleted or returned, since a bitmap fits in one DC at a time. The cached
 * tile, guarded by its lock, is the only state kept between calls.
 */
#include "kfUiUtils/dialogs/DrawFuncs.h"

#include <cstdint>
#include <mutex>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/mfc/WinThread.h"
#include "shim/user/Painting.h"
#include "shim/user/Resources.h"
#include "shim/user/Windows.h"

namespace kfUiUtils {
namespace {

// A COLORREF holds blue, green and red from high to low, so this is red DF, green 92, blue 0A, an
// orange; the next is pure red.
constexpr COLORREF kStrongHighlight = 0x000A92DF;
constexpr COLORREF kHighlight = 0x000000FF;

std::mutex tileLock;
HBITMAP tile = nullptr;

void line(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// One frame: top and left edges in one colour, bottom and right in another.
void frame(HDC dc, const RECT& box, COLORREF topLeft, COLORREF bottomRight) {
  // LineTo leaves out its end point, which shares out the corners. In a 10 by 10 box the top
  // covers x 0 to 8, the left y 0 to 8, the bottom x 0 to 9 and the right y 0 to 8, so only the
  // top-left corner has the first colour.
  line(dc, topLeft, box.left, box.top, box.right - 1, box.top);
  line(dc, topLeft, box.left, box.top, box.left, box.bottom - 1);
  line(dc, bottomRight, box.left, box.bottom - 1, box.right, box.bottom - 1);
  line(dc, bottomRight, box.right - 1, box.top, box.right - 1, box.bottom - 1);
}

// A bitmap of the size filled with colour 2, drawn on by `paint` in a memory DC.
template <typename Paint>
HBITMAP filledBitmap(int width, int height, Paint paint) {
  HBITMAP made = detail::makeFilledBitmap(width, height, schemeColour(2));
  if (made == nullptr) return nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, made);
  paint(memory);
  SelectObject(memory, old);
  DeleteDC(memory);
  return made;
}

}  // namespace

void drawFrame3D(HWND control, bool highlight, bool strongHighlight) {
  RECT window{};
  if (!GetWindowRect(control, &window)) return;
  HDC dc = GetWindowDC(control);
  if (dc == nullptr) return;
  // GetWindowRect answers in screen coordinates, but the window DC starts at the window's own
  // top-left corner, so only the size is used.
  const RECT outer{0, 0, window.right - window.left, window.bottom - window.top};
  const RECT inner{1, 1, outer.right - 1, outer.bottom - 1};
  COLORREF colours[4] = {schemeColour(29), schemeColour(27), schemeColour(28), schemeColour(26)};
  // A disabled control keeps the scheme colours whatever the flags say; strongHighlight wins when
  // both are set.
  if (IsWindowEnabled(control) && (strongHighlight || highlight)) {
    for (COLORREF& colour : colours) colour = strongHighlight ? kStrongHighlight : kHighlight;
  }
  frame(dc, outer, colours[0], colours[1]);
  frame(dc, inner, colours[2], colours[3]);
  ReleaseDC(control, dc);
}

void keepTextClearOfFrame(HWND edit) {
  const int margin = scaledToScreen(4);
  SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(margin, margin));
}

COLORREF setColourBrightness(COLORREF colour, double factor) {
  HsvColour hsv = colourToHsv(colour);
  // The old brightness is replaced, not multiplied: 0.5 gives 127 for dark and bright colours
  // alike, with hue and saturation passed on unchanged.
  hsv.value = static_cast<std::int32_t>(factor * 255);
  return hsvToColour(hsv);
}

void drawWindowBorder(HWND window, COLORREF colour) {
  RECT box{};
  if (!GetWindowRect(window, &box)) return;
  HDC dc = GetWindowDC(window);
  if (dc == nullptr) return;
  HPEN pen = CreatePen(PS_SOLID, 1, colour == CLR_INVALID ? schemeColour(4) : colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Rectangle excludes its right and bottom coordinates, so the full width and height put those
  // edges on the window's last column and row.
  Rectangle(dc, 0, 0, box.right - box.left, box.bottom - box.top);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  ReleaseDC(window, dc);
}

void tileBitmap(HDC dc, const RECT& rect, bool half) {
  HBITMAP bitmap = nullptr;
  {
    std::lock_guard lock(tileLock);
    // The tile is the program's: a dialog of another resource module (the
    // soft keyboard's) finds it there.
    if (tile == nullptr)
      tile = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kTileBitmapId));
    if (tile == nullptr)
      tile = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTileBitmapId));
    bitmap = tile;
  }
  const SIZE size = detail::bitmapSize(bitmap);
  // A tile that failed to load measures 0 by 0, and the loops below would then step by zero and
  // never end.
  if (size.cx <= 0 || size.cy <= 0) return;
  const int saved = SaveDC(dc);
  // Edge tiles are drawn whole and cut by this clip: across a width of 100, tiles of 32 start at
  // offsets 0, 32, 64 and 96, and the last shows 4 columns. Restoring the DC gives the caller its
  // own clip region back.
  IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
  for (int y = rect.top; y < rect.bottom; y += size.cy) {
    for (int x = rect.left; x < rect.right; x += size.cx) {
      drawBitmap(dc, x, y, size.cx, size.cy, bitmap, half);
    }
  }
  RestoreDC(dc, saved);
}

bool makeIconBitmap(CBitmap& bitmap, HICON icon, int width, int height, int side) {
  ICONINFO info{};
  SIZE iconSize{0, 0};
  if (GetIconInfo(icon, &info)) {
    // GetIconInfo hands over bitmaps that must be deleted here, so the size is read first. Without
    // a colour bitmap, hbmMask holds two masks stacked, so 32 by 64 means a 32 by 32 icon.
    iconSize = detail::bitmapSize(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask);
    if (info.hbmColor == nullptr) iconSize.cy /= 2;
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  }
  iconSize =
      side > 0 ? SIZE{side, side} : SIZE{scaledToScreen(iconSize.cx), scaledToScreen(iconSize.cy)};
  HBITMAP made = filledBitmap(width, height, [&](HDC memory) {
    DrawIconEx(memory, (width - iconSize.cx) / 2, (height - iconSize.cy) / 2, icon, iconSize.cx,
               iconSize.cy, 0, nullptr, DI_NORMAL);
  });
  if (made == nullptr) return false;
  // The old bitmap goes only once the new one exists, so a failure to make one leaves the caller's
  // bitmap as it was.
  bitmap.DeleteObject();
  return bitmap.Attach(made);
}

bool fitBitmapToWidth(CBitmap& bitmap, int width, int height) {
  HBITMAP old = static_cast<HBITMAP>(bitmap.GetSafeHandle());
  const SIZE size = detail::bitmapSize(old);
  HBITMAP made = filledBitmap(width, height, [&](HDC memory) {
    // An old bitmap without a readable size leaves just the plain fill, and the division below
    // never meets a zero width.
    if (size.cx <= 0 || size.cy <= 0) return;
    // Multiplied in 64 bits so that large sizes do not overflow. A 200 by 100 bitmap fitted to
    // width 300 becomes 150 high and, in a height of 200, starts at y 25.
    const int scaledHeight = static_cast<int>(static_cast<std::int64_t>(size.cy) * width / size.cx);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, old);
    StretchBlt(memory, 0, (height - scaledHeight) / 2, width, scaledHeight, source, 0, 0, size.cx,
               size.cy, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
  });
  if (made == nullptr) return false;
  bitmap.DeleteObject();
  return bitmap.Attach(made);
}

bool drawBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, bool half) {
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof info, &info) != static_cast<int>(sizeof info)) return false;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(source, bitmap);
  BOOL drawn = FALSE;
  if (info.bmBitsPixel == 32) {
    // AC_SRC_ALPHA expects colours already multiplied by their alpha. The constant 128 of 255
    // weakens the whole bitmap to about half; the keyed branch below ignores half.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(half ? 128 : 255), AC_SRC_ALPHA};
    drawn = AlphaBlend(dc, x, y, width, height, source, 0, 0, info.bmWidth, info.bmHeight, blend);
  } else {
    const COLORREF key = GetPixel(source, 0, 0);
    drawn = TransparentBlt(dc, x, y, width, height, source, 0, 0, info.bmWidth, info.bmHeight, key);
  }
  SelectObject(source, previous);
  DeleteDC(source);
  return drawn != FALSE;
}

namespace {

// Calls `visit` (the bitmap's DC, its key colour, the pixel's colour, x, y)
// for every pixel of a keyed bitmap that is not
// in its key colour; false for a bitmap that is not keyed (32-bit) or cannot
// be read.
template <typename Visit>
bool forEachDrawnPixel(HBITMAP bitmap, Visit visit) {
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof info, &info) != static_cast<int>(sizeof info) ||
      info.bmBitsPixel == 32) {
    return false;
  }
  HDC source = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(source, bitmap);
  // The key is read once before the walk and each colour before its visit, so a visitor may
  // repaint the pixel it is given without upsetting the comparison for later ones.
  const COLORREF key = GetPixel(source, 0, 0);
  for (int y = 0; y < info.bmHeight; ++y) {
    for (int x = 0; x < info.bmWidth; ++x) {
      const COLORREF colour = GetPixel(source, x, y);
      if (colour != key) visit(source, key, colour, x, y);
    }
  }
  SelectObject(source, previous);
  DeleteDC(source);
  return true;
}

}  // namespace

bool isGlyphBitmap(HBITMAP bitmap) {
  bool any = false;
  bool oneInk = true;
  COLORREF ink = 0;
  // Each drawn pixel is compared with the one drawn before it, and a single change of colour
  // clears oneInk for good.
  const bool read = forEachDrawnPixel(bitmap, [&](HDC, COLORREF, COLORREF colour, int, int) {
    if (any && colour != ink) oneInk = false;
    ink = colour;
    any = true;
  });
  return read && any && oneInk;
}

bool drawGlyphBitmap(HDC dc, int x, int y, HBITMAP bitmap, COLORREF colour) {
  const SIZE size = detail::bitmapSize(bitmap);
  HBITMAP inked = detail::copyOf(bitmap, RECT{0, 0, size.cx, size.cy}, size.cx, size.cy);
  if (inked == nullptr) return false;
  forEachDrawnPixel(inked, [&](HDC source, COLORREF key, COLORREF, int px, int py) {
    // An ink in the key colour itself would vanish: one step off it.
    SetPixel(source, px, py, (colour & 0xFFFFFF) == (key & 0xFFFFFF) ? colour ^ 1 : colour);
  });
  const bool drawn = drawBitmap(dc, x, y, size.cx, size.cy, inked, false);
  DeleteObject(inked);
  return drawn;
}

void drawShadowText(HDC dc, int x, int y, LPCWSTR text, int length, const RECT* rect,
                    COLORREF textColour, COLORREF shadowColour, bool inRect, UINT format) {
  // In opaque mode each pass would fill the background behind its text and wipe out parts of the
  // passes before it.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = GetTextColor(dc);
  // With inRect the rectangle itself is shifted and x and y go unused. Otherwise the point is
  // shifted while the clip rectangle stays, so shadow pixels outside it are cut off; length must
  // then be a real count, as ExtTextOutW does not take -1 for null-terminated text.
  const auto pass = [&](int dx, int dy, COLORREF colour) {
    SetTextColor(dc, colour);
    if (inRect && rect != nullptr) {
      RECT moved{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
      DrawTextW(dc, text, length, &moved, format);
    } else {
      ExtTextOutW(dc, x + dx, y + dy, rect != nullptr ? ETO_CLIPPED : 0, rect, text,
                  static_cast<UINT>(length), nullptr);
    }
  };
  pass(-1, -1, shadowColour);
  pass(1, -1, shadowColour);
  pass(-1, 1, shadowColour);
  pass(1, 1, shadowColour);
  pass(0, 0, textColour);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}

void fillSolidRect(HDC dc, const RECT& rect, COLORREF colour) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void eraseWithParentBrush(HWND control, HDC dc, UINT colourMessage) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  // The brush stays the parent's, so it is not deleted here.
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
      parent, colourMessage, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  if (brush == nullptr) return;
  RECT client{};
  GetClientRect(control, &client);
  FillRect(dc, &client, brush);
}

namespace detail {

SIZE bitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof info, &info) != static_cast<int>(sizeof info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

HBITMAP makeFilledBitmap(int width, int height, COLORREF colour) {
  HDC screen = GetDC(nullptr);
  // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would be monochrome too.
  HBITMAP made = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  if (made == nullptr) return nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, made);
  HBRUSH fill = CreateSolidBrush(colour);
  const RECT box{0, 0, width, height};
  FillRect(memory, &box, fill);
  DeleteObject(fill);
  SelectObject(memory, old);
  DeleteDC(memory);
  return made;
}

HBITMAP copyOf(HBITMAP source, const RECT& from, int width, int height) {
  HDC screen = GetDC(nullptr);
  HBITMAP made = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  if (made == nullptr) return nullptr;
  HDC target = CreateCompatibleDC(nullptr);
  HDC origin = CreateCompatibleDC(nullptr);
  HGDIOBJ oldTarget = SelectObject(target, made);
  HGDIOBJ oldOrigin = SelectObject(origin, source);
  const BOOL done = StretchBlt(target, 0, 0, width, height, origin, from.left, from.top,
                               from.right - from.left, from.bottom - from.top, SRCCOPY);
  SelectObject(origin, oldOrigin);
  SelectObject(target, oldTarget);
  DeleteDC(origin);
  DeleteDC(target);
  if (!done) {
    DeleteObject(made);
    return nullptr;
  }
  return made;
}

// With the handle back to null, the next tileBitmap call loads the tile afresh.
void forgetTileBitmap() {
  std::lock_guard lock(tileLock);
  if (tile != nullptr) DeleteObject(tile);
  tile = nullptr;
}

}  // namespace detail

}  // namespace kfUiUtils
