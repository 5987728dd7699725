// Image lists: images of one size kept at 32 bits, each pixel opaque or
// masked, drawn through a 32-bit DIB section with per-pixel alpha.
//
// Handles come from a table of their own, counted up and never reused, so a
// list used after ImageList_Destroy fails instead of reaching freed memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shim/commctrl/CommonControls.h"
#include "shim/gdi/Surface.h"
#include "shim/kernel/Errors.h"

using shim::gdi::Pixel;

struct ImageListObject {};  // never defined further: handles are table keys

namespace {

// Together with the byte limit this keeps the size arithmetic small: an image of 4096 x 4096 takes
// 64 MiB, so four of them fill a list.
constexpr int kMaxSide = 4096;
constexpr std::uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;
// Serves both as the mask of the alpha byte and as the value of an opaque black pixel.
constexpr Pixel kOpaque = 0xFF000000u;

// Each image holds cx * cy pixels, row by row from the top, without padding. cx and cy are set at
// creation and not changed later.
struct ImageList {
  int cx = 0;
  int cy = 0;
  // Whether masks and key colours count when images are read. ImageList_ReplaceIcon sets it for
  // the length of one read.
  bool masked = false;
  // Applied when drawing, not stored in the pixels. CLR_NONE leaves masked pixels transparent.
  COLORREF background = CLR_NONE;
  // Pixels B, G, R and 0xFF for opaque, 0 for masked ones.
  std::vector<std::vector<Pixel>> images;

  // Counts in 64 bits. A 16 x 16 image takes 1024 bytes, so 262144 of them fit.
  bool fits(std::uint64_t more) const {
    const std::uint64_t bytes = static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(cy) * 4;
    return (images.size() + more) * bytes <= kMaxPixelBytes;
  }
};

// Taken by the public functions and append(), and not recursive: the helpers that work on a list
// expect it to be held and must not lock it again.
std::mutex tableMutex;
// Goes up by 4 per list: 0x40000, 0x40004 and so on. The value is a key and is not dereferenced.
std::uintptr_t nextHandle = 0x40000;

std::map<HIMAGELIST, ImageList>& table() {
  static auto* lists = new std::map<HIMAGELIST, ImageList>();
  return *lists;
}

// The list of a live handle, else null with ERROR_INVALID_HANDLE. Call with
// the table's lock held.
ImageList* find(HIMAGELIST handle) {
  // The pointer leads into the map and is good until the entry is erased, so it must not be used
  // after the lock is released.
  auto found = table().find(handle);
  if (found == table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &found->second;
}

// Reads a cx x cy cell of `color` at column `left`, stretched from a
// sourceWidth x sourceHeight area when those differ; masked where `mask` is
// white or the colour equals `key`.
std::vector<Pixel> readCell(const ImageList& list, const shim::gdi::Surface& color, int left,
                            int sourceWidth, int sourceHeight, const shim::gdi::Surface* mask,
                            std::optional<COLORREF> key) {
  std::vector<Pixel> cell(static_cast<size_t>(list.cx) * static_cast<size_t>(list.cy), kOpaque);
  for (int y = 0; y < list.cy; ++y) {
    // Picks the nearest row above, without smoothing: for a source 32 high and a cell 16 high, row
    // 5 reads source row 10. With equal heights the row stays the same.
    const int sy = static_cast<int>(static_cast<std::int64_t>(y) * sourceHeight / list.cy);
    if (sy >= color.height() && mask == nullptr && !key) continue;  // stays opaque black
    for (int x = 0; x < list.cx; ++x) {
      const int sx = left + static_cast<int>(static_cast<std::int64_t>(x) * sourceWidth / list.cx);
      Pixel value = kOpaque;
      // Source pixels outside the bitmap stay opaque black, and the alpha byte of those inside is
      // replaced by 0xFF.
      if (sx < color.width() && sy < color.height())
        value = (color.get(sx, sy) & 0xFFFFFF) | kOpaque;
      if (list.masked) {
        // A non-black colour in the mask hides the pixel, not pure white alone. Where the mask is
        // smaller than the cell, the rest is not masked by it.
        const bool byMask = mask != nullptr && sx < mask->width() && sy < mask->height() &&
                            (mask->get(sx, sy) & 0xFFFFFF) != 0;
        // Compared after the black filling, so a black key also masks the part of a cell that lies
        // outside the bitmap.
        const bool byKey = key && (value & 0xFFFFFF) == shim::gdi::pixelOf(*key);
        // Clears the alpha and leaves the colour; drawing looks at the alpha alone to tell a
        // masked pixel.
        if (byMask || byKey) value &= 0xFFFFFF;
      }
      cell[static_cast<size_t>(y) * static_cast<size_t>(list.cx) + static_cast<size_t>(x)] = value;
    }
  }
  return cell;
}

// The cells of a strip bitmap: width / cx of them (at least one).
std::vector<std::vector<Pixel>> readStrip(const ImageList& list, HBITMAP image, HBITMAP mask,
                                          std::optional<COLORREF> key) {
  auto color = shim::gdi::bitmapSurface(image);
  // An empty result means the bitmap could not be read; otherwise there is at least one cell,
  // which ImageList_Replace relies on.
  if (!color) return {};
  auto maskSurface = mask != nullptr ? shim::gdi::bitmapSurface(mask) : nullptr;
  // A strip 50 wide with cells of 16 gives 3 images and its last 2 columns are unused. One
  // narrower than a cell still gives one, filled up with black.
  const int count = std::max(1, color->width() / list.cx);
  std::vector<std::vector<Pixel>> cells;
  for (int i = 0; i < count; ++i) {
    cells.push_back(readCell(list, *color, i * list.cx, list.cx, list.cy, maskSurface.get(), key));
  }
  return cells;
}

// Adds the whole strip or nothing: the size is checked before a cell is read. Returns the index of
// the first new image, or -1.
int append(HIMAGELIST handle, HBITMAP image, HBITMAP mask, std::optional<COLORREF> key) {
  std::lock_guard lock(tableMutex);
  ImageList* list = find(handle);
  if (list == nullptr) return -1;
  auto color = shim::gdi::bitmapSurface(image);
  if (!color) return -1;
  // The count must be worked out as in readStrip(), or the limit would be checked against a
  // different number of cells.
  if (!list->fits(static_cast<std::uint64_t>(std::max(1, color->width() / list->cx)))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  auto cells = readStrip(*list, image, mask, key);
  const int first = static_cast<int>(list->images.size());
  for (auto& cell : cells) list->images.push_back(std::move(cell));
  return first;
}

bool validIndex(const ImageList& list, int index) {
  if (index >= 0 && index < static_cast<int>(list.images.size())) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Mixes channel by channel and rounds to the nearest: 255 with 0 at 50 percent gives (12750 + 50)
// / 100 = 128. The alpha byte comes out as 0, so the caller has to set it again.
Pixel mix(Pixel image, Pixel with, unsigned withPercent) {
  Pixel out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const unsigned a = (image >> shift) & 0xFF;
    const unsigned b = (with >> shift) & 0xFF;
    out |= static_cast<Pixel>((a * (100 - withPercent) + b * withPercent + 50) / 100) << shift;
  }
  return out;
}

}  // namespace

// Of the flags only ILC_MASK matters, as pixels are kept at 32 bits whatever depth is asked for.
// The two counts at the end are ignored, since the vector grows by itself.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx < 1 || cy < 1 || cx > kMaxSide || cy > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(tableMutex);
  auto handle = reinterpret_cast<HIMAGELIST>(nextHandle);
  nextHandle += 4;
  ImageList& list = table()[handle];
  list.cx = cx;
  list.cy = cy;
  list.masked = (flags & ILC_MASK) != 0;
  return handle;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  std::lock_guard lock(tableMutex);
  if (find(handle) == nullptr) return FALSE;
  table().erase(handle);
  return TRUE;
}

// A mask given to a list made without ILC_MASK has no effect, because readCell() looks at it only
// for masked lists.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  return append(list, image, mask, std::nullopt);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key) {
  return append(list, image, nullptr, key);
}

BOOL ImageList_Replace(HIMAGELIST handle, int index, HBITMAP image, HBITMAP mask) {
  std::lock_guard lock(tableMutex);
  ImageList* list = find(handle);
  if (list == nullptr || !validIndex(*list, index)) return FALSE;
  auto cells = readStrip(*list, image, mask, std::nullopt);
  if (cells.empty()) return FALSE;
  // Takes the first cell, even when the bitmap is a strip of several.
  list->images[static_cast<size_t>(index)] = std::move(cells.front());
  return TRUE;
}

// Index -1 appends and a valid index replaces; the answer is the image's index, or -1. The icon is
// stretched to the list's size, so a 32 x 32 icon in a 16 x 16 list gives every second pixel of
// every second row.
int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return -1;
  int answer = -1;
  {
    std::lock_guard lock(tableMutex);
    ImageList* list = find(handle);
    auto color = shim::gdi::bitmapSurface(info.hbmColor);
    auto mask = info.hbmMask != nullptr ? shim::gdi::bitmapSurface(info.hbmMask) : nullptr;
    if (list != nullptr && color && (index == -1 || validIndex(*list, index))) {
      // The flag is put back before the lock is released, so no other thread sees the change.
      const bool wasMasked = list->masked;
      list->masked = true;  // an icon's mask always holds, whatever the list's flags
      auto cell =
          readCell(*list, *color, 0, color->width(), color->height(), mask.get(), std::nullopt);
      list->masked = wasMasked;
      // Replacing keeps the number of images, so only the appending branch has to check the limit.
      if (index != -1) {
        list->images[static_cast<size_t>(index)] = std::move(cell);
        answer = index;
      } else if (list->fits(1)) {
        list->images.push_back(std::move(cell));
        answer = static_cast<int>(list->images.size()) - 1;
      } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      }
    }
  }
  // GetIconInfo hands out copies of both bitmaps that the caller must delete. That is why failures
  // above fall through to here instead of returning.
  DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return answer;
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
  std::lock_guard lock(tableMutex);
  ImageList* list = find(handle);
  if (list == nullptr) return FALSE;
  // Index -1 empties the list, while the handle, the size and the background stay.
  if (index == -1) {
    list->images.clear();
    return TRUE;
  }
  if (!validIndex(*list, index)) return FALSE;
  // Later images move down by one, so indices a caller has kept beyond this one now name the next
  // image.
  list->images.erase(list->images.begin() + index);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  std::lock_guard lock(tableMutex);
  const ImageList* list = find(handle);
  // An empty list and a dead handle both give 0; the dead one also sets ERROR_INVALID_HANDLE.
  return list != nullptr ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
  std::lock_guard lock(tableMutex);
  const ImageList* list = find(handle);
  if (list == nullptr || cx == nullptr || cy == nullptr) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF color) {
  std::lock_guard lock(tableMutex);
  ImageList* list = find(handle);
  if (list == nullptr) return CLR_NONE;
  const COLORREF old = list->background;
  // Images already in the list need no change, because drawing reads the background afresh.
  list->background = color;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
  std::lock_guard lock(tableMutex);
  const ImageList* list = find(handle);
  return list != nullptr ? list->background : CLR_NONE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  // Zero for the two sizes means the whole image, and CLR_DEFAULT picks the list's own background
  // and the highlight colour.
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_DrawEx(HIMAGELIST handle, int index, HDC dc, int x, int y, int dx, int dy,
                      COLORREF rgbBk, COLORREF rgbFg, UINT style) {
  // The pixels are composed here under the lock, and the GDI work below then runs on this copy
  // without it, so the list may change or be destroyed meanwhile.
  std::vector<Pixel> composed;
  int width = 0;
  int height = 0;
  {
    std::lock_guard lock(tableMutex);
    const ImageList* list = find(handle);
    if (list == nullptr || !validIndex(*list, index)) return FALSE;
    // Sizes crop the image, they do not scale it: for a 16 wide image, 10 draws the left ten
    // columns, while 0 or 20 draws all 16.
    width = dx > 0 && dx < list->cx ? dx : list->cx;
    height = dy > 0 && dy < list->cy ? dy : list->cy;
    const COLORREF background = rgbBk == CLR_DEFAULT ? list->background : rgbBk;
    const bool transparent = (style & ILD_TRANSPARENT) != 0 || background == CLR_NONE;
    // With both blend bits set, 50 percent wins.
    const unsigned blend = (style & ILD_BLEND50) != 0 ? 50 : (style & ILD_BLEND25) != 0 ? 25 : 0;
    const COLORREF foreground = rgbFg == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : rgbFg;
    const Pixel blendWith = shim::gdi::pixelOf(foreground);
    const auto& image = list->images[static_cast<size_t>(index)];
    composed.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        Pixel value = image[static_cast<size_t>(row) * static_cast<size_t>(list->cx) +
                            static_cast<size_t>(column)];
        if ((value & kOpaque) == 0) {
          // Premultiplied: a transparent pixel is all zero.
          value = transparent ? 0 : (shim::gdi::pixelOf(background) | kOpaque);
        } else if (blend != 0 && foreground != CLR_NONE) {
          // mix() returns alpha 0, which AlphaBlend would add to the target as if transparent, so
          // the opaque alpha is put back.
          value = mix(value, blendWith, blend) | kOpaque;
        }
        // The target rows are `width` long and the source rows list->cx, so the two offsets differ
        // when the image is cropped.
        composed[static_cast<size_t>(row) * static_cast<size_t>(width) +
                 static_cast<size_t>(column)] = value;
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, matching the order in which the rows were
  // composed.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr) return FALSE;
  // Rows of 32-bit pixels have no padding, so one copy fills the section.
  std::memcpy(bits, composed.data(), composed.size() * sizeof(Pixel));
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, section);
  const BLENDFUNCTION blendFunction{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const BOOL drawn =
      AlphaBlend(dc, x, y, width, height, source, 0, 0, width, height, blendFunction);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(section);
  return drawn;
}
