// Filling, shapes, lines, pixels, blits, edges, focus rectangles and frame
// controls.
#include <algorithm>
#include <cstdlib>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/GdiObjects.h"
#include "shim/gdi/Raster.h"
#include "shim/kernel/Errors.h"

using namespace shim::gdi;

namespace {

// FillRect's brushes 1 to 30 are a system colour index + 1.
std::shared_ptr<BrushObject> brushOrSysColor(HBRUSH handle) {
  // The number is tested before any handle lookup: 6 means system colour 5. Zero is not in the
  // range and goes to the ordinary lookup.
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value >= 1 && value <= SYS_COLOR_COUNT) {
    return findObjectAs<BrushObject>(GetSysColorBrush(static_cast<int>(value - 1)));
  }
  return findObjectAs<BrushObject>(handle);
}

// Takes the DC's own coordinates and adds the offset itself, because the old pixel must be read
// from the surface before plot can write. The bounds test has to come before that read. Flipping
// the same pixel twice brings its colour back.
void invertPixel(Target& t, std::int64_t x, std::int64_t y) {
  std::int64_t sx = x + t.dx, sy = y + t.dy;
  if (t.surface == nullptr || sx < 0 || sy < 0 || sx >= t.surface->width() ||
      sy >= t.surface->height() || !t.clip.contains(static_cast<LONG>(sx), static_cast<LONG>(sy))) {
    return;
  }
  Pixel p = t.surface->get(static_cast<int>(sx), static_cast<int>(sy));
  plot(t, x, y, (p ^ 0xFFFFFF) & 0xFFFFFF);
}

// Bresenham from (x0, y0) to (x1, y1), the end point left out; a tie steps
// the minor axis only past the middle.
void drawLine(Target& t, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
              Pixel value) {
  std::int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  bool xMajor = dx >= dy;
  std::int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  // The sign tells whether the true line has passed the middle between two minor steps. From (0,
  // 0) to (4, 2) it starts at 0 and the pixels are (0,0), (1,0), (2,1), (3,1). If both ends are
  // equal, major is 0 and nothing is drawn.
  std::int64_t decision = 2 * minor - major;
  for (std::int64_t step = 0; step < major; ++step) {
    plot(t, x0, y0, value);
    if (decision > 0) {
      if (xMajor)
        y0 += sy;
      else
        x0 += sx;
      decision -= 2 * major;
    }
    decision += 2 * minor;
    if (xMajor)
      x0 += sx;
    else
      y0 += sy;
  }
}

// The background colour comes from the source DC, not the destination. The result holds the
// surface by pointer, so runBlit uses it while the source call is still in scope.
BlitSource sourceOf(DcCall& call) {
  Target& t = call.target();
  return BlitSource{t.surface, t.dx, t.dy, call.state().bkColor, t.alpha};
}

// Tests the whole rectangle after moving it by the DC offset. Touching the right or bottom border
// is allowed: x = 6 with w = 4 fits a surface 10 wide.
bool sourceInside(const BlitSource& s, std::int64_t x, std::int64_t y, std::int64_t w,
                  std::int64_t h) {
  if (s.surface == nullptr) return false;
  x += s.dx;
  y += s.dy;
  return x >= 0 && y >= 0 && x + w <= s.surface->width() && y + h <= s.surface->height();
}

BOOL runBlit(HDC dest, HDC source, const BlitRequest& request) {
  // Without a source only one DC is involved, and blit gets an empty BlitSource whatever the
  // raster operation is.
  if (source == nullptr) {
    DcCall destCall(dest);
    if (!destCall) return FALSE;
    blit(destCall.target(), destCall.state(), BlitSource{}, request);
    return TRUE;
  }
  // Both calls are built with their locks deferred so that lockPair can take the two together.
  // Locking them one after the other could deadlock with a blit running in the opposite direction.
  DcCall destCall(dest, std::defer_lock);
  DcCall sourceCall(source, std::defer_lock);
  if (!destCall || !sourceCall) return FALSE;
  DcCall::lockPair(destCall, sourceCall);
  const BlitSource src = sourceOf(sourceCall);
  // Transparent and alpha blits are refused when the source rectangle leaves its surface. The Rop
  // kind goes on to blit even then.
  if (request.kind != BlitKind::Rop &&
      !sourceInside(src, request.xSrc, request.ySrc, request.widthSrc, request.heightSrc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  blit(destCall.target(), destCall.state(), src, request);
  return TRUE;
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brushHandle) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The shared pointer is held until the fill is done, so the brush object outlives a handle
  // deleted in the meantime.
  auto brush = brushOrSysColor(brushHandle);
  if (!brush) return 0;
  DcCall call(dc);
  if (!call) return 0;
  fillWithBrush(call.target(), call.state(), *brush, rect->left, rect->top, rect->right,
                rect->bottom);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  DcCall call(dc);
  if (!call) return FALSE;
  // The corners may come in any order. They are widened to 64 bits so that the steps of one pixel
  // below cannot overflow at the ends of the int range.
  std::int64_t l = std::min(left, right), r = std::max(left, right);
  std::int64_t t = std::min(top, bottom), b = std::max(top, bottom);
  DcState& s = call.state();
  Target& target = call.target();
  bool pen = s.pen && s.pen->style != PS_NULL;
  if (!pen) {
    // Without a pen the shape is one pixel smaller at the right and bottom: for 0, 0, 10, 10 the
    // fill runs to 9, not 10. With a pen it runs from 1 to 9, leaving the border to the outline.
    if (s.brush) fillWithBrush(target, s, *s.brush, l, t, r - 1, b - 1);
    return TRUE;
  }
  if (s.brush) fillWithBrush(target, s, *s.brush, l + 1, t + 1, r - 1, b - 1);
  // If two sides coincide, the left strip below would still be one pixel wide, so an empty
  // rectangle has to stop here.
  if (r - l < 1 || b - t < 1) return TRUE;
  COLORREF color = s.pen->color;
  // The outline is four strips, each one pixel thick and inside the rectangle, whatever the pen's
  // width. The corners are painted twice in the same colour.
  fillSolid(target, l, t, r, t + 1, color);
  fillSolid(target, l, b - 1, r, b, color);
  fillSolid(target, l, t, l + 1, b, color);
  fillSolid(target, r - 1, t, r, b, color);
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  DcCall call(dc);
  if (!call) return FALSE;
  // The old position is handed out before it is overwritten. The caller may pass null when it has
  // no use for it.
  if (previous != nullptr) *previous = call.state().position;
  call.state().position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  DcCall call(dc);
  if (!call) return FALSE;
  DcState& s = call.state();
  // A missing or null pen draws nothing, but the position below moves all the same. As drawLine
  // leaves out the end point, a following LineTo plots the joint once, as its own first pixel.
  if (s.pen && s.pen->style != PS_NULL) {
    drawLine(call.target(), s.position.x, s.position.y, x, y, pixelOf(s.pen->color));
  }
  s.position = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcCall call(dc);
  if (!call) return FALSE;
  DcState& s = call.state();
  // The current position is neither used nor moved. Each segment omits its end, so inner joints
  // are plotted by the segment that starts there, and the end of the last segment is not plotted
  // by it.
  if (s.pen && s.pen->style != PS_NULL) {
    for (int i = 1; i < count; ++i) {
      drawLine(call.target(), points[i - 1].x, points[i - 1].y, points[i].x, points[i].y,
               pixelOf(s.pen->color));
    }
  }
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  DcCall call(dc);
  if (!call) return CLR_INVALID;
  Target& t = call.target();
  std::int64_t sx = x + t.dx, sy = y + t.dy;
  // The clip region is in surface coordinates, hence sx and sy here, while plot below takes the
  // caller's x and y and applies the offset itself.
  if (t.surface == nullptr || sx < 0 || sy < 0 || sx >= t.surface->width() ||
      sy >= t.surface->height() || !t.clip.contains(static_cast<LONG>(sx), static_cast<LONG>(sy))) {
    return CLR_INVALID;
  }
  plot(t, x, y, pixelOf(color));
  // The colour is read back, so the caller learns what the surface really holds, which may differ
  // from the colour asked for.
  return colorOf(t.surface->get(static_cast<int>(sx), static_cast<int>(sy)));
}

COLORREF GetPixel(HDC dc, int x, int y) {
  DcCall call(dc);
  if (!call) return CLR_INVALID;
  Target& t = call.target();
  std::int64_t sx = x + t.dx, sy = y + t.dy;
  // Clipping applies to reading as well: a pixel outside the clip region gives CLR_INVALID even if
  // the surface has it.
  if (t.surface == nullptr || sx < 0 || sy < 0 || sx >= t.surface->width() ||
      sy >= t.surface->height() || !t.clip.contains(static_cast<LONG>(sx), static_cast<LONG>(sy))) {
    return CLR_INVALID;
  }
  return colorOf(t.surface->get(static_cast<int>(sx), static_cast<int>(sy)));
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
            DWORD rop) {
  BlitRequest q;
  q.x = x;
  q.y = y;
  // Source and destination sizes are set equal, so nothing is stretched. The kind is left at its
  // default, and the signs of the sizes are not tested here.
  q.width = q.widthSrc = width;
  q.height = q.heightSrc = height;
  q.xSrc = xSrc;
  q.ySrc = ySrc;
  q.rop = rop;
  return runBlit(dest, source, q);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  BlitRequest q;
  q.x = x;
  q.y = y;
  q.width = q.widthSrc = width;
  q.height = q.heightSrc = height;
  q.rop = rop;
  // The null source selects the branch of runBlit that locks only the destination.
  return runBlit(dc, nullptr, q);
}

namespace {

BlitRequest stretched(BlitKind kind, int x, int y, int width, int height, int xSrc, int ySrc,
                      int widthSrc, int heightSrc) {
  BlitRequest q;
  q.kind = kind;
  q.x = x;
  q.y = y;
  q.width = width;
  q.height = height;
  q.xSrc = xSrc;
  q.ySrc = ySrc;
  q.widthSrc = widthSrc;
  q.heightSrc = heightSrc;
  return q;
}

// Sets the error itself, so a caller need only return. Zero sizes pass.
bool negativeSize(int width, int height, int widthSrc, int heightSrc) {
  if (width < 0 || height < 0 || widthSrc < 0 || heightSrc < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
  }
  return false;
}

}  // namespace

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int widthSrc, int heightSrc, DWORD rop) {
  if (negativeSize(width, height, widthSrc, heightSrc)) return FALSE;
  BlitRequest q = stretched(BlitKind::Rop, x, y, width, height, xSrc, ySrc, widthSrc, heightSrc);
  q.rop = rop;
  return runBlit(dest, source, q);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                    int widthSrc, int heightSrc, UINT transparent) {
  // A null source must be stopped here, since runBlit would take it for a blit that needs no
  // source.
  if (negativeSize(width, height, widthSrc, heightSrc) || source == nullptr) return FALSE;
  BlitRequest q =
      stretched(BlitKind::Transparent, x, y, width, height, xSrc, ySrc, widthSrc, heightSrc);
  q.key = transparent;
  return runBlit(dest, source, q);
}

BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HANDLE source, int xSrc,
                      int ySrc, int widthSrc, int heightSrc, COLORREF transparent) {
  // The handle may name a DC or a bitmap, and the object's kind decides. A DC goes through
  // TransparentBlt and its paired locking; a bitmap is read directly below.
  std::shared_ptr<GdiObject> object = findObject(static_cast<HGDIOBJ>(source));
  if (!object) return FALSE;
  if (object->kind() == GdiKind::DC) {
    return TransparentBlt(dest, x, y, width, height, static_cast<HDC>(source), xSrc, ySrc, widthSrc,
                          heightSrc, transparent);
  }
  if (object->kind() != GdiKind::Bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (negativeSize(width, height, widthSrc, heightSrc)) return FALSE;
  auto bitmap = std::static_pointer_cast<BitmapObject>(object);
  DcCall call(dest);
  if (!call) return FALSE;
  // A bare bitmap has no DC to supply an offset or a background colour, so these are zero and
  // white. Its alpha counts only if it reports 32 bits.
  BlitSource src{bitmap->surface.get(), 0, 0, RGB(255, 255, 255), bitmap->reportedBits == 32};
  if (!sourceInside(src, xSrc, ySrc, widthSrc, heightSrc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BlitRequest q =
      stretched(BlitKind::Transparent, x, y, width, height, xSrc, ySrc, widthSrc, heightSrc);
  q.key = transparent;
  blit(call.target(), call.state(), src, q);
  return TRUE;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int widthSrc, int heightSrc, BLENDFUNCTION blend) {
  // Source-over is the one blend operation accepted; the other fields of the blend go to blit as
  // they are.
  if (negativeSize(width, height, widthSrc, heightSrc) || source == nullptr ||
      blend.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BlitRequest q = stretched(BlitKind::Alpha, x, y, width, height, xSrc, ySrc, widthSrc, heightSrc);
  q.blend = blend;
  return runBlit(dest, source, q);
}

// ---- Edges, focus rectangles, frame controls ------------------------------

namespace {

// Holds system colour indexes, not colours; edgePass looks them up.
struct EdgeColors {
  int topLeft;
  int bottomRight;
};

// One pass of DrawEdge on r, then r one pixel smaller on the sides drawn.
void edgePass(Target& t, RECT& r, UINT flags, EdgeColors colors) {
  COLORREF tl = sysColor(colors.topLeft), br = sysColor(colors.bottomRight);
  std::int64_t l = r.left, top = r.top, right = r.right, b = r.bottom;
  // The top and left strips stop one pixel short, so the top-right and bottom-left corners take
  // the bottom-right colour. For 0, 0, 10, 10 the top strip covers x = 0 to 8 and the right strip
  // all of column 9.
  if (flags & BF_TOP) fillSolid(t, l, top, right - 1, top + 1, tl);
  if (flags & BF_LEFT) fillSolid(t, l, top, l + 1, b - 1, tl);
  if (flags & BF_RIGHT) fillSolid(t, right - 1, top, right, b, br);
  if (flags & BF_BOTTOM) fillSolid(t, l, b - 1, right, b, br);
  // The rectangle shrinks only after all four strips are drawn, as they share its original
  // corners. Sides that were not asked for stay put.
  if (flags & BF_LEFT) r.left++;
  if (flags & BF_TOP) r.top++;
  if (flags & BF_RIGHT) r.right--;
  if (flags & BF_BOTTOM) r.bottom--;
}

// Works from the outside in: each pass shrinks r, so the inner ring must follow the outer one, and
// the middle fill takes what is left. On return r is the area inside the edges. If both bits of a
// ring are set, raised wins.
void drawEdgeOn(Target& t, RECT& r, UINT edge, UINT flags) {
  UINT outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
  UINT inner = edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
  if (outer) {
    EdgeColors c = (outer & BDR_RAISEDOUTER) ? EdgeColors{COLOR_3DLIGHT, COLOR_3DDKSHADOW}
                                             : EdgeColors{COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT};
    // BF_MONO is tested first and so overrides BF_FLAT when both are given.
    if (flags & BF_MONO)
      c = {COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
    else if (flags & BF_FLAT)
      c = {COLOR_BTNSHADOW, COLOR_BTNSHADOW};
    edgePass(t, r, flags, c);
  }
  if (inner) {
    EdgeColors c = (inner & BDR_RAISEDINNER) ? EdgeColors{COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW}
                                             : EdgeColors{COLOR_3DDKSHADOW, COLOR_3DLIGHT};
    if (flags & BF_MONO)
      c = {COLOR_WINDOW, COLOR_WINDOW};
    else if (flags & BF_FLAT)
      c = {COLOR_BTNFACE, COLOR_BTNFACE};
    edgePass(t, r, flags, c);
  }
  if (flags & BF_MIDDLE) {
    fillSolid(t, r.left, r.top, r.right, r.bottom,
              sysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  }
}

// The tick of a checked box, 7 x 7.
constexpr const char* kTick[7] = {"......#", ".....##", "#...###", "##.###.",
                                  "#####..", ".###...", "..#...."};

void drawCheckBox(Target& t, RECT r, UINT state) {
  bool inactive = state & DFCS_INACTIVE;
  // A flat box loses one pixel on each side to its frame and a sunken one loses two, so 13 x 13
  // leaves 11 x 11 or 9 x 9 for the face and tick.
  if (state & DFCS_FLAT) {
    RECT frame = r;
    drawEdgeOn(t, frame, BDR_SUNKENOUTER, BF_RECT | BF_FLAT);
    r = frame;
  } else {
    drawEdgeOn(t, r, EDGE_SUNKEN, BF_RECT);
  }
  fillSolid(t, r.left, r.top, r.right, r.bottom,
            sysColor((inactive || (state & DFCS_PUSHED)) ? COLOR_BTNFACE : COLOR_WINDOW));
  if (!(state & DFCS_CHECKED)) return;
  Pixel mark = pixelOf(sysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  // Centres the tick: a 9-pixel inside gives an offset of 1. A 5-pixel inside gives -1, so the
  // tick starts outside and relies on the clip below.
  std::int64_t left = r.left + (std::int64_t{r.right} - r.left - 7) / 2;
  std::int64_t top = r.top + (std::int64_t{r.bottom} - r.top - 7) / 2;
  // Clipped to the inside when it is smaller than the tick.
  Region saved = t.clip;
  // The rectangle is moved by the DC offset because the clip region is kept in surface
  // coordinates.
  Region inside(RECT{static_cast<LONG>(r.left + t.dx), static_cast<LONG>(r.top + t.dy),
                     static_cast<LONG>(r.right + t.dx), static_cast<LONG>(r.bottom + t.dy)});
  t.clip.intersect(inside);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      if (kTick[y][x] == '#') plot(t, left + x, top + y, mark);
    }
  }
  // The target belongs to the caller's DC call, so the narrowed clip must not outlast this
  // function.
  t.clip = saved;
}

void drawRadio(Target& t, const RECT& r, UINT state) {
  bool inactive = state & DFCS_INACTIVE;
  std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  std::int64_t radius = std::min(w, h) / 2;
  // Twice the centre, so that pixel centres (2x + 1) compare in integers.
  std::int64_t cx2 = std::int64_t{r.left} + r.right, cy2 = std::int64_t{r.top} + r.bottom;
  Pixel outline = pixelOf(sysColor(COLOR_BTNSHADOW));
  Pixel face =
      pixelOf(sysColor((inactive || (state & DFCS_PUSHED)) ? COLOR_BTNFACE : COLOR_WINDOW));
  Pixel mark = pixelOf(sysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  // The dot grows with the button but never vanishes: a 13-pixel button has radius 6 and a dot of
  // radius 2.
  std::int64_t dot = std::max<std::int64_t>(1, radius / 3);
  for (std::int64_t y = r.top; y < r.bottom; ++y) {
    for (std::int64_t x = r.left; x < r.right; ++x) {
      std::int64_t dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
      std::int64_t d2 = dx * dx + dy * dy;  // four times the squared distance
      // Pixels outside the circle are skipped and keep their background. In a 13 x 13 box, the
      // pixel at x = 0, y = 6 has dx = -12 and dy = 0, so d2 = 144 equals 4 * 6 * 6 and is still
      // drawn, as outline.
      if (d2 > 4 * radius * radius) continue;
      Pixel value = d2 > 4 * (radius - 1) * (radius - 1) ? outline : face;
      if ((state & DFCS_CHECKED) && d2 <= 4 * dot * dot) value = mark;
      plot(t, x, y, value);
    }
  }
}

void drawPush(Target& t, RECT r, UINT state) {
  // Flat is tested first and overrides the pushed look. A checked push button is drawn like a
  // pushed one.
  if (state & DFCS_FLAT) {
    drawEdgeOn(t, r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT | BF_MIDDLE);
  } else if (state & (DFCS_PUSHED | DFCS_CHECKED)) {
    drawEdgeOn(t, r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
  } else {
    drawEdgeOn(t, r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
}

void drawScrollArrow(Target& t, const RECT& r, UINT state) {
  // Only the pushed and flat bits are passed on. Being inactive changes the arrow's colour below,
  // not the button.
  drawPush(t, r, state & (DFCS_PUSHED | DFCS_FLAT));
  std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  // The arrow scales with the shorter side: 16 pixels give (16 - 4) / 3 = 4 rows, the widest being
  // 7 pixels. Tiny buttons still get one row.
  std::int64_t rows = std::max<std::int64_t>(1, (std::min(w, h) - 4) / 3);
  Pixel color = pixelOf(sysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  std::int64_t cx = r.left + w / 2, cy = r.top + h / 2;
  // The low four bits choose the direction. A combo box arrow is a down arrow, and values without
  // a case of their own point right.
  UINT kind = state & 0xF;
  if (kind == DFCS_SCROLLCOMBOBOX) kind = DFCS_SCROLLDOWN;
  // Row k (0 at the tip) is 2k + 1 pixels wide.
  for (std::int64_t k = 0; k < rows; ++k) {
    for (std::int64_t s = -k; s <= k; ++s) {
      switch (kind) {
        case DFCS_SCROLLUP:
          // The rows straddle the centre: with 4 rows and cy = 8 the tip is at y = 6 and the base
          // at y = 9.
          plot(t, cx + s, cy - rows / 2 + k, color);
          break;
        case DFCS_SCROLLDOWN:
          plot(t, cx + s, cy + rows / 2 - k, color);
          break;
        case DFCS_SCROLLLEFT:
          plot(t, cx - rows / 2 + k, cy + s, color);
          break;
        default:
          plot(t, cx + rows / 2 - k, cy + s, color);
          break;
      }
    }
  }
}

}  // namespace

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcCall call(dc);
  if (!call) return FALSE;
  // Drawing shrinks a copy, so the caller's rectangle changes only with BF_ADJUST, when it becomes
  // the area inside the edges.
  RECT r = *rect;
  drawEdgeOn(call.target(), r, edge, flags);
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcCall call(dc);
  if (!call) return FALSE;
  Target& t = call.target();
  std::int64_t l = rect->left, top = rect->top, r = rect->right, b = rect->bottom;
  if (r <= l || b <= top) return TRUE;
  auto dotted = [&](std::int64_t x, std::int64_t y) {
    // Every second pixel is inverted, chosen by its coordinates and not by its distance from the
    // corner. Drawing the same rectangle again therefore hits the same pixels and erases it.
    if (((x + y) & 1) == 0) invertPixel(t, x, y);
  };
  for (std::int64_t x = l; x < r; ++x) {
    dotted(x, top);
    // Each pixel may be visited only once, because a second inversion would undo the first. If the
    // rectangle is one pixel high, the bottom row is the top row and is skipped; the column loop
    // does the same for width 1.
    if (b - 1 > top) dotted(x, b - 1);
  }
  // The corners were done with the rows, so the columns start one below the top and end one above
  // the bottom.
  for (std::int64_t y = top + 1; y < b - 1; ++y) {
    dotted(l, y);
    if (r - 1 > l) dotted(r - 1, y);
  }
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
  if (rect == nullptr || (type != DFC_BUTTON && type != DFC_SCROLL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcCall call(dc);
  if (!call) return FALSE;
  Target& t = call.target();
  if (type == DFC_SCROLL) {
    drawScrollArrow(t, *rect, state);
    return TRUE;
  }
  // The low five bits name the kind of button; flags such as checked or pushed lie above them.
  // DFCS_BUTTONCHECK is zero, so a state without kind bits draws a check box.
  switch (state & 0x1F) {
    case DFCS_BUTTONCHECK:
      drawCheckBox(t, *rect, state);
      return TRUE;
    case DFCS_BUTTONRADIO:
      drawRadio(t, *rect, state);
      return TRUE;
    case DFCS_BUTTONPUSH:
      drawPush(t, *rect, state);
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
