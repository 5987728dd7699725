// The handle table, stock objects, device contexts and their state, object
// selection, brushes, pens, regions and clipping.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/GdiObjects.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"

namespace shim::gdi {
namespace {

// Keeps drawing objects alive behind integer handles and manages the state that device contexts
// draw with. A call turns its handle into a shared_ptr through the table, so an object in use
// outlives the removal of its handle. DC calls go through DcCall, which locks the DC and, for
// window DCs, the screen; targetOf then turns the DC's state into a surface, an offset and a clip.
// Selection counts, raised by retain and SelectObject and lowered by release, tell DeleteObject
// when an object is still held. The table lock is taken last, inside DC locks, and is not
// recursive.
constexpr int kMaxSaveLevels = 1024;
// The clip of a DC without one, for the clip calls that start from it.
constexpr RECT kEverything{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};

// The mutex guards the counter and the map, and also the bitmaps' selectedIn. The counter starts
// one step low because addObject adds 4 before use, which makes the first handle 0x10000.
struct Table {
  std::mutex lock;
  std::uintptr_t next = 0x10000 - 4;
  std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
};

// Never destroyed (objects are freed during static destruction).
Table& table() {
  // A local static makes the first use safe from several threads at once, and the plain pointer
  // means no destructor runs at exit.
  static Table* instance = new Table;
  return *instance;
}

HGDIOBJ toHandle(std::uintptr_t value) { return reinterpret_cast<HGDIOBJ>(value); }

// Counts one DC state as a holder of its objects. Call it once for a state that starts to exist,
// after the DC has its handle, and match it with one release. The null checks matter because a
// window DC has no bitmap.
void retain(DcState& s, HDC dc) {
  if (s.bitmap) {
    // The count and selectedIn change together under the table lock, so SelectObject and
    // DeleteObject cannot see one without the other.
    std::lock_guard lock(objectTableLock());
    s.bitmap->selections++;
    s.bitmap->selectedIn = dc;
  }
  if (s.brush) s.brush->selections++;
  if (s.pen) s.pen->selections++;
  if (s.font) s.font->selections++;
}

void release(DcState& s) {
  if (s.bitmap) {
    std::lock_guard lock(objectTableLock());
    // The same bitmap may be held by the current state and by saved levels, so the DC gives it up
    // when the last of them lets go.
    if (--s.bitmap->selections == 0) s.bitmap->selectedIn = nullptr;
  }
  if (s.brush) s.brush->selections--;
  if (s.pen) s.pen->selections--;
  if (s.font) s.font->selections--;
}

// Fills in handles and objects but no counts; the callers add those with retain once the handle is
// known. The stock objects stay in the table, so these lookups succeed.
void setDefaults(DcState& s) {
  s.brushHandle = static_cast<HBRUSH>(stockObject(WHITE_BRUSH));
  s.brush = findObjectAs<BrushObject>(s.brushHandle);
  s.penHandle = static_cast<HPEN>(stockObject(BLACK_PEN));
  s.pen = findObjectAs<PenObject>(s.penHandle);
  s.fontHandle = static_cast<HFONT>(stockObject(SYSTEM_FONT));
  s.font = findObjectAs<FontObject>(s.fontHandle);
}

std::shared_ptr<DcObject> findDc(HDC dc) { return findObjectAs<DcObject>(dc); }

// Builds one stock object and adds it to the table. An index without a case gives null and sets no
// error; GetStockObject adds that. Call it through stockObject, which makes sure that an index is
// built once.
HGDIOBJ makeStock(int index) {
  auto solid = [](COLORREF color, UINT style = BS_SOLID) {
    auto b = std::make_shared<BrushObject>();
    b->style = style;
    b->color = color;
    return std::shared_ptr<GdiObject>(b);
  };
  auto pen = [](COLORREF color, int style = PS_SOLID) {
    auto p = std::make_shared<PenObject>();
    p->style = style;
    p->color = color;
    return std::shared_ptr<GdiObject>(p);
  };
  std::shared_ptr<GdiObject> object;
  switch (index) {
    case WHITE_BRUSH:
      object = solid(RGB(255, 255, 255));
      break;
    case LTGRAY_BRUSH:
      object = solid(RGB(192, 192, 192));
      break;
    case GRAY_BRUSH:
      object = solid(RGB(128, 128, 128));
      break;
    case DKGRAY_BRUSH:
      object = solid(RGB(64, 64, 64));
      break;
    case BLACK_BRUSH:
      object = solid(RGB(0, 0, 0));
      break;
    case NULL_BRUSH:
      object = solid(0, BS_NULL);
      break;
    case WHITE_PEN:
      object = pen(RGB(255, 255, 255));
      break;
    case BLACK_PEN:
      object = pen(RGB(0, 0, 0));
      break;
    case NULL_PEN:
      object = pen(0, PS_NULL);
      break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      auto f = std::make_shared<FontObject>();
      // By the platform's rule a negative height is the em size in pixels, so this asks for 12
      // pixels whatever the screen's dpi.
      f->logFont.lfHeight = -12;
      f->logFont.lfWeight = FW_NORMAL;
      f->logFont.lfCharSet = DEFAULT_CHARSET;
      std::u16string_view face = u"Tahoma";
      // Copies no terminator; the LOGFONTW was zeroed when made, so the rest of the name array is
      // already 0.
      std::copy(face.begin(), face.end(), f->logFont.lfFaceName);
      object = f;
      break;
    }
    default:
      return nullptr;
  }
  // Set before the object is published, because DeleteObject reads the flag without a lock.
  object->stock = true;
  return addObject(object);
}

}  // namespace

// ---- The table ------------------------------------------------------------

std::mutex& objectTableLock() { return table().lock; }

// Takes over a reference and gives out the next handle, so two handles differ by at least 4 and a
// deleted value does not come back. The object can be found by other threads from here on.
HGDIOBJ addObject(std::shared_ptr<GdiObject> object) {
  Table& t = table();
  std::lock_guard lock(t.lock);
  t.next += 4;
  t.objects.emplace(t.next, std::move(object));
  return toHandle(t.next);
}

std::shared_ptr<GdiObject> findObject(HGDIOBJ handle) {
  Table& t = table();
  std::lock_guard lock(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The copy is made while the lock is held, so the object stays alive for the caller even if
  // another thread deletes the handle right after.
  return it->second;
}

std::shared_ptr<GdiObject> findObject(HGDIOBJ handle, GdiKind kind) {
  std::shared_ptr<GdiObject> object = findObject(handle);
  // Makes the static cast in findObjectAs valid. The kind is fixed at construction, so it needs no
  // lock here.
  if (object && object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

std::shared_ptr<GdiObject> removeObject(HGDIOBJ handle) {
  Table& t = table();
  std::lock_guard lock(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  // Moved out instead of erased in place, so that a last reference is dropped in the caller, after
  // the table lock is released. An unknown handle gives null and leaves the last error alone.
  std::shared_ptr<GdiObject> object = std::move(it->second);
  t.objects.erase(it);
  return object;
}

HGDIOBJ stockObject(int index) {
  static std::mutex lock;
  static auto* made = new std::unordered_map<int, HGDIOBJ>;
  // Held while the object is made, so two threads asking for the same index get one handle. The
  // table lock is taken inside this one, and nothing may take them the other way round.
  std::lock_guard guard(lock);
  auto it = made->find(index);
  if (it != made->end()) return it->second;
  HGDIOBJ object = makeStock(index);
  // Failures are not stored, so the map holds valid handles alone.
  if (object != nullptr) made->emplace(index, object);
  return object;
}

COLORREF BrushObject::currentColor() const {
  // Looked up at the time of use, so a brush from GetSysColorBrush takes on new colours without
  // being made again.
  return sysColorIndex >= 0 ? sysColor(sysColorIndex) : color;
}

// ---- Drawing targets -------------------------------------------------------

Target targetOf(DcObject& dc) {
  Target t;
  if (dc.isWindow()) {
    // Read before the area is asked for, so the stored counter is not newer than the area it goes
    // with. While the counter stands still, the owner is not asked again.
    std::uint64_t counter = geometryCounter();
    if (dc.areaCounter != counter) {
      dc.area = dc.owner->visibleArea();
      dc.areaCounter = counter;
    }
    t.surface = &screen();
    t.screen = true;
    // Added to DC coordinates to reach the surface: with an origin of (40, 60), the DC's point (5,
    // 5) lands on the screen's (45, 65).
    t.dx = dc.area.origin.x;
    t.dy = dc.area.origin.y;
    t.clip = dc.area.region;
    // Cuts off what lies outside the screen's pixels, since a window may reach past its edge.
    t.clip.intersect(Region(t.surface->bounds()));
  } else {
    // A DC destroyed by another thread after this call found it has an empty state. The null
    // surface then makes forEachClipped draw nothing.
    if (!dc.state.bitmap) return t;
    t.surface = dc.state.bitmap->surface.get();
    t.alpha = dc.state.bitmap->reportedBits == 32;
    t.clip = Region(t.surface->bounds());
  }
  if (dc.state.clip) {
    // A copy, because the stored clip stays in DC coordinates and has to survive a change of the
    // window's origin.
    Region clip = *dc.state.clip;
    if (clip.offset(static_cast<LONG>(t.dx), static_cast<LONG>(t.dy))) {
      t.clip.intersect(clip);
    } else {
      // If the clip cannot be moved, nothing may be drawn; going on without it would draw outside
      // the clip.
      t.clip = Region();
    }
  }
  return t;
}

DcCall::DcCall(HDC handle) : dc_(findDc(handle)) {
  if (!dc_) return;
  // The DC lock comes before the screen lock, the same order as in lockPair. Reversing it could
  // leave two threads waiting for each other.
  dcLock_ = std::unique_lock(dc_->lock);
  if (dc_->isWindow()) screenLock_ = lockScreen();
}

Target& DcCall::target() {
  // Worked out once per call and then kept, so a change to the clip or bitmap must be made before
  // the first use of target().
  if (!target_) target_ = targetOf(*dc_);
  return *target_;
}

// ---- Window DCs -------------------------------------------------------------

HDC createWindowDC(std::shared_ptr<WindowDCOwner> owner) {
  if (!owner) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_shared<DcObject>();
  dc->owner = std::move(owner);
  setDefaults(dc->state);
  HDC handle = static_cast<HDC>(addObject(dc));
  // Needs the handle, so it follows addObject.
  retain(dc->state, handle);
  return handle;
}

namespace {

// Shared by DeleteDC and destroyWindowDC; the flag says which sort of DC the caller may destroy,
// and the other sort fails with ERROR_INVALID_HANDLE.
BOOL destroyDc(HDC handle, bool window) {
  std::shared_ptr<DcObject> dc = findDc(handle);
  if (!dc) return FALSE;
  if (dc->isWindow() != window) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(dc->lock);
    release(dc->state);
    // Saved levels hold counts of their own. Skipping them would leave their objects looking
    // selected, and DeleteObject would refuse them for good.
    for (DcState& s : dc->saved) release(s);
    dc->saved.clear();
    // Drops the references now, even if another thread still has the DC object and is waiting for
    // its lock.
    dc->state = DcState{};
  }
  removeObject(handle);
  // The caller may already have deleted this bitmap after selecting another. That is harmless:
  // removeObject ignores a missing handle, and handle values are not reused.
  if (dc->ownBitmap != nullptr) removeObject(dc->ownBitmap);
  return TRUE;
}

}  // namespace

BOOL destroyWindowDC(HDC dc) { return destroyDc(dc, true); }

std::shared_ptr<WindowDCOwner> windowDCOwner(HDC handle) {
  std::shared_ptr<DcObject> dc = findDc(handle);
  // Null without an error for a memory DC, null with ERROR_INVALID_HANDLE for a bad handle. The
  // owner is set before the handle exists and stays as it is, so no DC lock is taken.
  return dc ? dc->owner : nullptr;
}

}  // namespace shim::gdi

using namespace shim::gdi;

// ---- Device contexts ------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<DcObject>();
  setDefaults(dc->state);
  auto bitmap = std::make_shared<BitmapObject>(std::make_shared<Surface>(1, 1, 1), 1, false);
  HBITMAP bitmapHandle = static_cast<HBITMAP>(addObject(bitmap));
  dc->ownBitmap = bitmapHandle;
  dc->state.bitmap = bitmap;
  dc->state.bitmapHandle = bitmapHandle;
  HDC handle = static_cast<HDC>(addObject(dc));
  // Raises the own bitmap's count to 1 and ties it to this DC, so another DC cannot select it
  // meanwhile.
  retain(dc->state, handle);
  return handle;
}

BOOL DeleteDC(HDC dc) { return destroyDc(dc, false); }

int SaveDC(HDC handle) {
  DcCall call(handle);
  if (!call) return 0;
  DcObject& dc = call.dc();
  if (dc.saved.size() >= kMaxSaveLevels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  dc.saved.push_back(dc.state);
  // The copy is one more holder: a brush in the current state and one saved level has a count of
  // 2, and deleting it fails until both are gone.
  retain(dc.saved.back(), handle);
  return static_cast<int>(dc.saved.size());
}

BOOL RestoreDC(HDC handle, int savedDc) {
  DcCall call(handle);
  if (!call) return FALSE;
  DcObject& dc = call.dc();
  std::int64_t levels = static_cast<std::int64_t>(dc.saved.size());
  // With 3 levels, -1 gives 3 + 1 - 1 = 3 and -3 gives 1, while -4 gives 0 and is refused. The
  // 64-bit sum keeps the most negative int from overflowing.
  std::int64_t level = savedDc > 0 ? savedDc : levels + 1 + std::int64_t{savedDc};
  if (savedDc == 0 || level < 1 || level > levels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Gives up the current state alone. The level moved into its place brings its counts along, so
  // it gets neither a release nor a retain.
  release(dc.state);
  dc.state = std::move(dc.saved[static_cast<std::size_t>(level - 1)]);
  // Releases the levels above the restored one. With 3 levels and level 2, saved[1] becomes the
  // current state, saved[2] is released here and one level remains.
  for (std::size_t i = static_cast<std::size_t>(level); i < dc.saved.size(); ++i) {
    release(dc.saved[i]);
  }
  dc.saved.resize(static_cast<std::size_t>(level - 1));
  return TRUE;
}

namespace {

// Stores a value in one field of the current state under the DC's lock and returns the old one.
// The failure value is returned for a bad DC, so it has to lie outside the field's valid values.
template <class T>
T swapState(HDC handle, T DcState::*field, T value, T failure) {
  DcCall call(handle);
  if (!call) return failure;
  T old = call.state().*field;
  call.state().*field = value;
  return old;
}

template <class T>
T readState(HDC handle, T DcState::*field, T failure) {
  DcCall call(handle);
  return call ? call.state().*field : failure;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
  // The mask drops the top byte, so a later call cannot return a stored colour that looks like
  // CLR_INVALID.
  return swapState(dc, &DcState::textColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) { return readState(dc, &DcState::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF color) {
  return swapState(dc, &DcState::bkColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) { return readState(dc, &DcState::bkColor, CLR_INVALID); }

int SetBkMode(HDC dc, int mode) {
  // Checked before the DC is looked up, so a bad mode with a bad handle reports
  // ERROR_INVALID_PARAMETER.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return swapState(dc, &DcState::bkMode, mode, 0);
}
int GetBkMode(HDC dc) { return readState(dc, &DcState::bkMode, 0); }

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return swapState(dc, &DcState::stretchMode, mode, 0);
}

int GetDeviceCaps(HDC handle, int index) {
  // Checks that the handle is a DC and uses nothing else of it: the answers are the same for
  // window and memory DCs, so BITSPIXEL is 24 even while a 1-bit bitmap is selected.
  if (!findDc(handle)) return 0;
  switch (index) {
    case HORZRES: {
      auto lock = lockScreen();
      return screen().width();
    }
    case VERTRES: {
      auto lock = lockScreen();
      return screen().height();
    }
    case BITSPIXEL:
      return 24;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      // The harness's screen when it set one, else the profile's.
      return shim::currentScreenSize().dpi;
    default:
      return 0;
  }
}

// ---- Objects --------------------------------------------------------------

HGDIOBJ SelectObject(HDC dcHandle, HGDIOBJ handle) {
  // Looked up before the DC is locked. The return value is the handle that was selected before,
  // which callers put back when they are done.
  std::shared_ptr<GdiObject> object = findObject(handle);
  if (!object) return nullptr;
  if (object->kind() == GdiKind::Region) {
    // A region selects as the clip and answers its complexity.
    int result = SelectClipRgn(dcHandle, static_cast<HRGN>(handle));
    // ERROR is 0 and so comes back as a null handle. The region itself is copied into the DC, so
    // no selection is counted and it may be deleted at once.
    return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(result));
  }
  DcCall call(dcHandle);
  if (!call) return nullptr;
  DcState& s = call.state();
  HGDIOBJ old = nullptr;
  switch (object->kind()) {
    case GdiKind::Brush:
      old = s.brushHandle;
      // Raised before the old brush's count is lowered. Selecting the brush already in place goes
      // 1, 2, 1 and not through 0, where DeleteObject on another thread could remove it. Pens and
      // fonts follow the same order.
      object->selections++;
      if (s.brush) s.brush->selections--;
      s.brush = std::static_pointer_cast<BrushObject>(object);
      s.brushHandle = static_cast<HBRUSH>(handle);
      return old;
    case GdiKind::Pen:
      old = s.penHandle;
      object->selections++;
      if (s.pen) s.pen->selections--;
      s.pen = std::static_pointer_cast<PenObject>(object);
      s.penHandle = static_cast<HPEN>(handle);
      return old;
    case GdiKind::Font:
      old = s.fontHandle;
      object->selections++;
      if (s.font) s.font->selections--;
      s.font = std::static_pointer_cast<FontObject>(object);
      s.fontHandle = static_cast<HFONT>(handle);
      return old;
    case GdiKind::Bitmap: {
      if (call.dc().isWindow()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      auto bitmap = std::static_pointer_cast<BitmapObject>(object);
      {
        std::lock_guard lock(objectTableLock());
        // A bitmap belongs to one DC at a time, saved levels included. Selecting it again into the
        // same DC is allowed, and a refusal leaves the DC as it was.
        if (bitmap->selectedIn != nullptr && bitmap->selectedIn != dcHandle) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        bitmap->selections++;
        bitmap->selectedIn = dcHandle;
        // Comes after the new selection is counted, so selecting the same bitmap again does not
        // clear the selectedIn just set.
        if (s.bitmap && --s.bitmap->selections == 0) s.bitmap->selectedIn = nullptr;
      }
      old = s.bitmapHandle;
      s.bitmap = bitmap;
      s.bitmapHandle = static_cast<HBITMAP>(handle);
      return old;
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ handle) {
  std::shared_ptr<GdiObject> object = findObject(handle);
  if (!object) return FALSE;
  // These have calls of their own, DeleteDC and DestroyIcon; erasing a DC here would skip the
  // release of what it has selected.
  if (object->kind() == GdiKind::DC || object->kind() == GdiKind::Icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Reports success but keeps the object, since the stock maps go on handing out its handle.
  if (object->stock) return TRUE;
  std::lock_guard lock(objectTableLock());
  // The check and the erase share one hold of the lock, so a bitmap cannot be selected between
  // them. A selected object gives FALSE without a new last error.
  if (object->selections > 0) return FALSE;
  Table& t = table();
  // Erased directly because removeObject would lock the same mutex again. The local reference
  // outlives the lock, so the object's destructor does not run under it.
  t.objects.erase(reinterpret_cast<std::uintptr_t>(handle));
  return TRUE;
}

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
  std::shared_ptr<GdiObject> object = findObject(handle);
  if (!object) return 0;
  // A null buffer asks for the size, 92 for a font. A buffer that is too small is left untouched
  // and gives 0; in a larger one the bytes past the record are not written.
  auto give = [&](const auto& record) -> int {
    int needed = static_cast<int>(sizeof(record));
    if (buffer == nullptr) return needed;
    if (size < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, &record, sizeof(record));
    return needed;
  };
  switch (object->kind()) {
    case GdiKind::Bitmap: {
      auto& b = static_cast<BitmapObject&>(*object);
      BITMAP record{};
      record.bmWidth = b.surface->width();
      record.bmHeight = b.surface->height();
      // Computed from the reported depth and not from how the surface stores its pixels, so that
      // it agrees with bmBitsPixel.
      record.bmWidthBytes = static_cast<LONG>(Surface::strideOf(record.bmWidth, b.reportedBits));
      record.bmPlanes = 1;
      record.bmBitsPixel = static_cast<WORD>(b.reportedBits);
      // The pointer belongs to the surface; it must not be used once the bitmap is gone.
      record.bmBits = b.dibSection ? b.surface->bits() : nullptr;
      return give(record);
    }
    case GdiKind::Brush: {
      auto& b = static_cast<BrushObject&>(*object);
      return give(LOGBRUSH{b.style, b.currentColor(), 0});
    }
    case GdiKind::Pen: {
      auto& p = static_cast<PenObject&>(*object);
      return give(LOGPEN{static_cast<UINT>(p.style), POINT{p.width, 0}, p.color});
    }
    case GdiKind::Font:
      return give(static_cast<FontObject&>(*object).logFont);
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
  DcCall call(dc);
  if (!call) return nullptr;
  switch (kind) {
    case OBJ_PEN:
      return call.state().penHandle;
    case OBJ_BRUSH:
      return call.state().brushHandle;
    case OBJ_FONT:
      return call.state().fontHandle;
    case OBJ_BITMAP:
      // Null for a window DC, which holds no bitmap, with no error set.
      return call.state().bitmapHandle;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HGDIOBJ GetStockObject(int index) {
  HGDIOBJ object = stockObject(index);
  if (object == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
  return object;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto brush = std::make_shared<BrushObject>();
  brush->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(addObject(brush));
}

HBRUSH CreatePatternBrush(HBITMAP bitmapHandle) {
  auto bitmap = findObjectAs<BitmapObject>(bitmapHandle);
  if (!bitmap) return nullptr;
  auto brush = std::make_shared<BrushObject>();
  brush->style = BS_PATTERN;
  {
    auto lock = lockScreen();
    // The brush gets a Surface object of its own, so deleting the bitmap's handle later does not
    // take the pattern away.
    brush->pattern = std::make_shared<const Surface>(*bitmap->surface);
  }
  return static_cast<HBRUSH>(addObject(brush));
}

HBRUSH GetSysColorBrush(int index) {
  // Accepts both forms of an index: 0x4000000F and 15 both mean COLOR_BTNFACE. A negative value
  // stays negative and fails the range check.
  index &= ~SYS_COLOR_INDEX_FLAG;
  if (index < 0 || index >= SYS_COLOR_COUNT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  static std::mutex lock;
  static auto* brushes = new std::unordered_map<int, HBRUSH>;
  std::lock_guard guard(lock);
  auto it = brushes->find(index);
  if (it != brushes->end()) return it->second;
  auto brush = std::make_shared<BrushObject>();
  brush->sysColorIndex = index;
  // The brush is shared by all callers that ask for this index, so DeleteObject must leave it in
  // place.
  brush->stock = true;
  HBRUSH handle = static_cast<HBRUSH>(addObject(brush));
  brushes->emplace(index, handle);
  return handle;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto pen = std::make_shared<PenObject>();
  pen->style = style;
  // Widths of 0 and below become 1, which is also what GetObjectW then reports.
  pen->width = std::max(width, 1);
  pen->color = color & 0xFFFFFF;
  return static_cast<HPEN>(addObject(pen));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (pen == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

// ---- Regions and clipping -------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto region = std::make_shared<RegionObject>();
  // The platform orders the corners.
  region->region = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                               std::max(top, bottom)});
  return static_cast<HRGN>(addObject(region));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

namespace {

// Copies the region under its lock and lets go before returning. Callers thus work on a snapshot
// and do not hold two region locks at once, whatever order their handles come in.
std::optional<Region> regionOf(HRGN handle) {
  auto object = findObjectAs<RegionObject>(handle);
  if (!object) return std::nullopt;
  std::lock_guard lock(object->lock);
  return object->region;
}

}  // namespace

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  // The destination must already exist; its old content does not matter unless it is also an
  // operand.
  auto target = findObjectAs<RegionObject>(dest);
  std::optional<Region> ra = regionOf(a);
  if (!target || !ra) return ERROR;
  std::optional<Region> rb;
  // A copy does not look at b, so b may be null there.
  if (mode != RGN_COPY) {
    rb = regionOf(b);
    if (!rb) return ERROR;
  }
  // Built apart from the target, so dest may be the same handle as a or b, and a failure leaves
  // dest unchanged.
  Region result;
  bool ok = true;
  switch (mode) {
    case RGN_COPY:
      result = *ra;
      break;
    case RGN_AND:
      ok = result.combine(*ra, *rb, Region::Op::And);
      break;
    case RGN_OR:
      ok = result.combine(*ra, *rb, Region::Op::Or);
      break;
    case RGN_XOR:
      ok = result.combine(*ra, *rb, Region::Op::Xor);
      break;
    case RGN_DIFF:
      ok = result.combine(*ra, *rb, Region::Op::Diff);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
  }
  if (!ok) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ERROR;
  }
  std::lock_guard lock(target->lock);
  target->region = std::move(result);
  return target->region.complexity();
}

int OffsetRgn(HRGN handle, int dx, int dy) {
  auto object = findObjectAs<RegionObject>(handle);
  if (!object) return ERROR;
  std::lock_guard lock(object->lock);
  if (!object->region.offset(dx, dy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  return object->region.complexity();
}

int GetRgnBox(HRGN handle, LPRECT box) {
  auto object = findObjectAs<RegionObject>(handle);
  if (!object || box == nullptr) return ERROR;
  std::lock_guard lock(object->lock);
  *box = object->region.box();
  return object->region.complexity();
}

BOOL PtInRegion(HRGN handle, int x, int y) {
  std::optional<Region> region = regionOf(handle);
  // A bad handle also gives FALSE; the last error is what tells it from a point outside.
  return region && region->contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN handle, const RECT* rect) {
  std::optional<Region> region = regionOf(handle);
  return region && rect != nullptr && region->intersects(*rect) ? TRUE : FALSE;
}

namespace {

// The clip box of a DC in its own coordinates and its complexity.
int clipResult(DcCall& call, LPRECT box) {
  Target& t = call.target();
  Region visible = t.clip;
  // Goes back by the opposite offset: screen pixel (45, 65) with an origin of (40, 60) becomes (5,
  // 5). If that fails, an empty region is reported.
  if (!visible.offset(static_cast<LONG>(-t.dx), static_cast<LONG>(-t.dy))) visible = Region();
  if (box != nullptr) *box = visible.box();
  return visible.complexity();
}

int changeClip(HDC dc, const std::optional<Region>& with, Region::Op op) {
  DcCall call(dc);
  if (!call) return ERROR;
  DcState& s = call.state();
  // Works on a copy, so a failed combine leaves the DC's clip as it was. Without a clip it starts
  // from the half-range rectangle, which leaves room for an offset to be added without overflow.
  Region clip = s.clip ? *s.clip : Region(kEverything);
  if (with && !clip.combine(clip, *with, op)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ERROR;
  }
  // Has to come before clipResult, whose target is computed from the stored clip and then kept for
  // the call.
  s.clip = std::move(clip);
  return clipResult(call, nullptr);
}

}  // namespace

int SelectClipRgn(HDC dc, HRGN regionHandle) {
  std::optional<Region> region;
  if (regionHandle != nullptr) {
    // Read before the DC is locked, so the two locks are not held together. A bad region keeps the
    // old clip, while a null handle removes it; later changes to the region do not reach the DC.
    region = regionOf(regionHandle);
    if (!region) return ERROR;
  }
  DcCall call(dc);
  if (!call) return ERROR;
  call.state().clip = std::move(region);
  return clipResult(call, nullptr);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return changeClip(dc, Region(RECT{left, top, right, bottom}), Region::Op::And);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  return changeClip(dc, Region(RECT{left, top, right, bottom}), Region::Op::Diff);
}

int GetClipBox(HDC dc, LPRECT box) {
  DcCall call(dc);
  if (!call || box == nullptr) return ERROR;
  return clipResult(call, box);
}
