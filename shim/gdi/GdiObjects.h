// The drawing library's objects and their handle table (internal).
//
// Handles are values from 0x10000 up in steps of four, never reused, in a
// table of their own (so FillRect's system colour values 1 to 30 never name
// an object). The table is safe for any number of threads. Brushes, pens and
// fonts never change after creation; a region changes under its own mutex,
// a device context under its own, a bitmap's pixels under the screen lock or
// the DC that holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shim/gdi/GdiTypes.h"
#include "shim/gdi/Region.h"
#include "shim/gdi/Screen.h"
#include "shim/gdi/Surface.h"

namespace shim::gdi {

enum class GdiKind { DC, Bitmap, Brush, Pen, Font, Region, Icon };

class GdiObject {
 public:
  explicit GdiObject(GdiKind kind) : kind_(kind) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  GdiKind kind() const { return kind_; }
  bool stock = false;
  // How many DC states (current and saved) hold it.
  std::atomic<int> selections{0};

 private:
  GdiKind kind_;
};

struct BitmapObject : GdiObject {
  static constexpr GdiKind kKind = GdiKind::Bitmap;
  BitmapObject(std::shared_ptr<Surface> s, int reported, bool dib)
      : GdiObject(kKind), surface(std::move(s)), reportedBits(reported), dibSection(dib) {}
  std::shared_ptr<Surface> surface;
  int reportedBits;          // bmBitsPixel: 1, 24 or 32
  bool dibSection;           // made by CreateDIBSection or a bitmap file
  HDC selectedIn = nullptr;  // guarded by objectTableLock()
};

struct BrushObject : GdiObject {
  static constexpr GdiKind kKind = GdiKind::Brush;
  BrushObject() : GdiObject(kKind) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int sysColorIndex = -1;  // a system-colour brush follows GetSysColor
  std::shared_ptr<const Surface> pattern;
  COLORREF currentColor() const;
};

struct PenObject : GdiObject {
  static constexpr GdiKind kKind = GdiKind::Pen;
  PenObject() : GdiObject(kKind) {}
  int style = PS_SOLID;
  COLORREF color = 0;
  int width = 1;
};

struct FontObject : GdiObject {
  static constexpr GdiKind kKind = GdiKind::Font;
  FontObject() : GdiObject(kKind) {}
  LOGFONTW logFont{};
};

struct RegionObject : GdiObject {
  static constexpr GdiKind kKind = GdiKind::Region;
  RegionObject() : GdiObject(kKind) {}
  std::mutex lock;
  Region region;
};

struct IconObject : GdiObject {
  static constexpr GdiKind kKind = GdiKind::Icon;
  IconObject() : GdiObject(kKind) {}
  BOOL isIcon = TRUE;
  DWORD xHotspot = 0, yHotspot = 0;
  std::shared_ptr<BitmapObject> mask;   // may be null
  std::shared_ptr<BitmapObject> color;  // never null
};

// What SaveDC keeps.
struct DcState {
  std::shared_ptr<BitmapObject> bitmap;  // memory DCs
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<PenObject> pen;
  std::shared_ptr<FontObject> font;
  HBITMAP bitmapHandle = nullptr;
  HBRUSH brushHandle = nullptr;
  HPEN penHandle = nullptr;
  HFONT fontHandle = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int stretchMode = BLACKONWHITE;
  std::optional<Region> clip;  // DC coordinates; none: no clip
  POINT position{0, 0};
};

struct DcObject : GdiObject {
  static constexpr GdiKind kKind = GdiKind::DC;
  DcObject() : GdiObject(kKind) {}
  std::recursive_mutex lock;
  std::shared_ptr<WindowDCOwner> owner;  // window DCs only
  DcState state;
  std::vector<DcState> saved;
  HBITMAP ownBitmap = nullptr;  // the 1 x 1 bitmap of a memory DC

  // The window DC's last answer and the geometry counter it was asked at.
  VisibleArea area;
  std::uint64_t areaCounter = 0;

  bool isWindow() const { return owner != nullptr; }
};

// ---- The table ------------------------------------------------------------

HGDIOBJ addObject(std::shared_ptr<GdiObject> object);
// The object of a handle (null with ERROR_INVALID_HANDLE when there is none).
std::shared_ptr<GdiObject> findObject(HGDIOBJ handle);
// The object when it is of that kind (null with ERROR_INVALID_HANDLE).
std::shared_ptr<GdiObject> findObject(HGDIOBJ handle, GdiKind kind);
template <class T>
std::shared_ptr<T> findObjectAs(HGDIOBJ handle) {
  return std::static_pointer_cast<T>(findObject(handle, T::kKind));
}
std::shared_ptr<GdiObject> removeObject(HGDIOBJ handle);
std::mutex& objectTableLock();

// ---- Drawing targets -------------------------------------------------------

// Where a DC's drawing lands: a surface, the offset from DC to surface
// coordinates and the pixels it may touch, in surface coordinates.
struct Target {
  Surface* surface = nullptr;
  std::int64_t dx = 0, dy = 0;
  Region clip;
  bool screen = false;
  bool alpha = false;  // a 32-bit DIB section: the fourth byte is alpha
};

// Call with dc.lock held (and, for window DCs, the screen lock).
Target targetOf(DcObject& dc);

// A DC's drawing call: the DC locked, the screen locked for window DCs.
class DcCall {
 public:
  explicit DcCall(HDC handle);
  // Finds the DC without locking it, for lockPair.
  DcCall(HDC handle, std::defer_lock_t);
  // Locks two found DCs of one call (a blit): their locks in the order of
  // their objects' addresses, then the screen lock, the same order on every
  // thread whichever DC is the destination.
  static void lockPair(DcCall& a, DcCall& b);
  explicit operator bool() const { return dc_ != nullptr; }
  DcObject& dc() { return *dc_; }
  DcState& state() { return dc_->state; }
  Target& target();

 private:
  std::shared_ptr<DcObject> dc_;
  std::unique_lock<std::recursive_mutex> dcLock_;
  std::unique_lock<std::recursive_mutex> screenLock_;
  std::optional<Target> target_;
};

// The parts of [l, t, r, b) (DC coordinates, any 64-bit values) inside the
// target's clip, in surface coordinates; marks drawn screen pixels.
template <class F>
void forEachClipped(Target& t, std::int64_t l, std::int64_t top, std::int64_t r, std::int64_t b,
                    F&& f) {
  if (r <= l || b <= top || t.surface == nullptr) return;
  RECT box = t.clip.box();
  std::int64_t sl = std::max<std::int64_t>(l + t.dx, box.left);
  std::int64_t st = std::max<std::int64_t>(top + t.dy, box.top);
  std::int64_t sr = std::min<std::int64_t>(r + t.dx, box.right);
  std::int64_t sb = std::min<std::int64_t>(b + t.dy, box.bottom);
  if (sr <= sl || sb <= st) return;
  RECT area{static_cast<LONG>(sl), static_cast<LONG>(st), static_cast<LONG>(sr),
            static_cast<LONG>(sb)};
  for (const RECT& c : t.clip.rects()) {
    RECT part = intersectRects(c, area);
    if (isEmptyRect(part)) continue;
    f(part);
    if (t.screen) markScreenDrawn(part);
  }
}

// A new bitmap of that size (checked in 64 bits before allocating): NULL
// with ERROR_INVALID_PARAMETER or ERROR_NOT_ENOUGH_MEMORY (Bitmaps.cpp).
HBITMAP makeBitmap(std::int64_t width, std::int64_t height, int bitsPerPixel, int reportedBits,
                   bool dib, bool bottomUp);

// System colours (SysColors.cpp).
COLORREF sysColor(int index);
void notifySysColorChange();

// Stock objects are made on first use and never destroyed.
HGDIOBJ stockObject(int index);

}  // namespace shim::gdi
