// Bitmaps, DIB sections and icons.
#include <cstring>
#include <new>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/GdiObjects.h"
#include "shim/gdi/Raster.h"
#include "shim/kernel/Errors.h"

using namespace shim::gdi;

namespace shim::gdi {

// A new bitmap object, or NULL with the platform's error for a size out of
// range or memory that cannot be had.
HBITMAP makeBitmap(std::int64_t width, std::int64_t height, int bitsPerPixel, int reportedBits,
                   bool dib, bool bottomUp) {
  // The sizes come in as 64 bits so that a caller can negate a height without overflow. A side out
  // of range is a bad parameter, while sides that are each allowed but too large together count as
  // lack of memory.
  if (width < 1 || height < 1 || width > Surface::kMaxSide || height > Surface::kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!Surface::validSize(width, height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    auto surface = std::make_shared<Surface>(static_cast<int>(width), static_cast<int>(height),
                                             bitsPerPixel, bottomUp);
    return static_cast<HBITMAP>(
        addObject(std::make_shared<BitmapObject>(std::move(surface), reportedBits, dib)));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Gives null for a handle that is no bitmap. The result shares ownership, so the pixels last while
// the caller holds it, even if the handle is deleted meanwhile.
std::shared_ptr<Surface> bitmapSurface(HBITMAP bitmap) {
  auto object = findObjectAs<BitmapObject>(bitmap);
  return object ? object->surface : nullptr;
}

}  // namespace shim::gdi

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  // A null DC is accepted, but a handle that names no DC is refused. The DC's own format plays no
  // part: pixels are stored in 32 bits and reported as 24.
  if (dc != nullptr && !findObject(dc, GdiKind::DC)) return nullptr;
  return makeBitmap(width, height, 32, 24, false, false);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool mono = bitsPerPixel == 1;
  // Depth 1 is kept as it is; every other depth is stored in 32 bits and reported as 24.
  HBITMAP bitmap = makeBitmap(width, height, mono ? 1 : 32, mono ? 1 : 24, false, false);
  // Past this point the size has been accepted, so width and height are positive in the arithmetic
  // below.
  if (bitmap == nullptr || bits == nullptr) return bitmap;
  // Rows of the caller's data are padded to 16 bits.
  std::shared_ptr<Surface> surface = bitmapSurface(bitmap);
  const auto* in = static_cast<const std::uint8_t*>(bits);
  if (mono) {
    // A width of 24 takes (39 / 16) * 2 = 4 bytes per source row, of which the copy uses 3; the
    // fourth is padding.
    std::size_t rowBytes = ((static_cast<std::size_t>(width) + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
      std::memcpy(surface->row(y), in + rowBytes * y, (static_cast<std::size_t>(width) + 7) / 8);
    }
  } else if (bitsPerPixel == 32 || bitsPerPixel == 24) {
    std::size_t bytes = bitsPerPixel / 8;
    // Three pixels of 24 bits are 9 bytes, so their row takes 10.
    std::size_t rowBytes = ((static_cast<std::size_t>(width) * bytes + 1) / 2) * 2;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + rowBytes * y + bytes * x;
        // Bytes come as blue, green, red and are packed with blue lowest; the fourth byte of a
        // 32-bit pixel is dropped.
        surface->set(x, y, Pixel{p[0]} | Pixel{p[1]} << 8 | Pixel{p[2]} << 16);
      }
    }
  }
  return bitmap;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
  // Cleared first, so that every failure below leaves the caller with null and not an old pointer.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dc != nullptr && !findObject(dc, GdiKind::DC)) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  bool depthOk = h.biBitCount == 24 || h.biBitCount == 32;
  bool compressionOk = h.biCompression == BI_RGB;
  if (h.biCompression == BI_BITFIELDS && h.biBitCount == 32) {
    // Only the 8-8-8 masks of B, G, R in their usual places.
    DWORD masks[3];
    // The three masks follow the header in memory, where a colour table would otherwise begin.
    std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER),
                sizeof masks);
    compressionOk = masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF;
  }
  // A larger biSize is accepted, since the later header versions begin with the same fields.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || !depthOk || !compressionOk) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A positive height means that the bottom row is stored first. Widening before the negation
  // matters for -2147483648, which has no positive int; makeBitmap then refuses it as too large.
  std::int64_t height = h.biHeight;
  bool bottomUp = height > 0;
  HBITMAP bitmap = makeBitmap(h.biWidth, bottomUp ? height : -height, h.biBitCount, h.biBitCount,
                              true, bottomUp);
  // Points into the bitmap's own pixels, so the caller must not free it or use it after the bitmap
  // is gone.
  if (bitmap != nullptr && bits != nullptr) *bits = bitmapSurface(bitmap)->bits();
  return bitmap;
}

// ---- Icons ----------------------------------------------------------------

namespace {

// Copies the pixels themselves, under the screen lock so that they do not change halfway, and
// keeps the reported depth and the DIB section mark.
std::shared_ptr<BitmapObject> copyBitmap(const BitmapObject& from) {
  auto lock = lockScreen();
  return std::make_shared<BitmapObject>(std::make_shared<Surface>(*from.surface), from.reportedBits,
                                        from.dibSection);
}

}  // namespace

// The colour bitmap is required and the mask optional, but a mask handle that names no bitmap
// fails the call. The icon keeps copies, so the caller still owns its bitmaps and may delete them.
HICON CreateIconIndirect(const ICONINFO* info) {
  if (info == nullptr || info->hbmColor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto color = findObjectAs<BitmapObject>(info->hbmColor);
  if (!color) return nullptr;
  std::shared_ptr<BitmapObject> mask;
  if (info->hbmMask != nullptr) {
    mask = findObjectAs<BitmapObject>(info->hbmMask);
    if (!mask) return nullptr;
  }
  auto icon = std::make_shared<IconObject>();
  icon->isIcon = info->fIcon;
  icon->xHotspot = info->xHotspot;
  icon->yHotspot = info->yHotspot;
  icon->color = copyBitmap(*color);
  if (mask) icon->mask = copyBitmap(*mask);
  return static_cast<HICON>(addObject(icon));
}

// Each call makes new bitmap objects from the icon's copies; they belong to the caller, who must
// delete them or leak them.
BOOL GetIconInfo(HICON handle, ICONINFO* info) {
  auto icon = findObjectAs<IconObject>(handle);
  if (!icon) return FALSE;
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->fIcon = icon->isIcon;
  info->xHotspot = icon->xHotspot;
  info->yHotspot = icon->yHotspot;
  info->hbmColor = static_cast<HBITMAP>(addObject(copyBitmap(*icon->color)));
  info->hbmMask = icon->mask ? static_cast<HBITMAP>(addObject(copyBitmap(*icon->mask))) : nullptr;
  return TRUE;
}

BOOL DestroyIcon(HICON handle) {
  // The check of the kind keeps this call from removing a bitmap, brush or other object by its
  // handle.
  if (!findObjectAs<IconObject>(handle)) return FALSE;
  removeObject(handle);
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH,
                UINT flags) {
  auto icon = findObjectAs<IconObject>(handle);
  if (!icon) return FALSE;
  // DI_NORMAL is DI_MASK and DI_IMAGE together, so this refuses flags that ask for neither.
  if (width < 0 || height < 0 || (flags & DI_NORMAL) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcCall call(dc);
  if (!call) return FALSE;
  const Surface& color = *icon->color->surface;
  // A size of 0 means the colour bitmap's own; any other size makes the blit stretch the whole
  // image.
  if (width == 0) width = color.width();
  if (height == 0) height = color.height();
  BlitRequest q;
  q.x = x;
  q.y = y;
  q.width = width;
  q.height = height;
  q.widthSrc = color.width();
  q.heightSrc = color.height();
  // (destination AND mask) XOR colour; the mask's 1-bit pixels copy as bits
  // (0 black, 1 white) whatever the DC's colours.
  DcState plain = call.state();
  plain.textColor = RGB(0, 0, 0);
  plain.bkColor = RGB(255, 255, 255);
  // White mask pixels keep the destination and black ones clear it. In the cleared part the XOR
  // below yields the plain colour, while black image pixels under white mask leave the destination
  // as it was.
  if ((flags & DI_MASK) && icon->mask) {
    q.rop = SRCAND;
    blit(call.target(), plain, BlitSource{icon->mask->surface.get(), 0, 0, RGB(255, 255, 255)}, q);
  }
  if (flags & DI_IMAGE) {
    // With no mask step the destination has not been cleared, and XOR would mix with it, so the
    // image is copied outright.
    q.rop = (flags & DI_MASK) && icon->mask ? SRCINVERT : SRCCOPY;
    blit(call.target(), plain, BlitSource{icon->color->surface.get(), 0, 0, RGB(255, 255, 255)}, q);
  }
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
