/*
 * Paints dialog backgrounds and control colours from one bitmap that the whole process shares
 * behind a lock. Making a painter loads that bitmap when there is none; eraseBackground then draws
 * it and remembers the erased rectangle and whether the bitmap was stretched. backgroundBrush uses
 * both to cut the piece that lies behind a control, so the erase should come before the first
 * control colour message. A change of scheme or screen class replaces the shared bitmap, but
 * brushes already cut stay with their painter until the control moves or forgetControlBrushes
 * runs.
 */
#include "kfUiUtils/dialogs/DlgPainter.h"

#include <mutex>
#include <set>

#include "core/values/Themes.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfutils/ProductIdentity.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/MulDiv.h"
#include "shim/user/Messages.h"
#include "shim/user/Painting.h"
#include "shim/user/Windows.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

constexpr DWORD kOpaqueButtonStyle = 0x200804;
constexpr DWORD kDimmedStyle = 0x800;
constexpr DWORD kDimmedOpaqueStyle = 0x800 | 0x4;

struct Background {
  // Recursive because reloadBackground holds it while calling loadBackground, which locks it
  // again; a plain mutex would deadlock there.
  std::recursive_mutex lock;
  HBITMAP bitmap = nullptr;
  SIZE size{0, 0};
  // The class the last file load was tried for, set even when that load failed; -1 until then.
  std::int32_t screenClass = -1;
  std::set<zelutils::CowString> reported;  // files missing or unreadable
};

Background& background() {
  static Background state;
  return state;
}

// The caller must hold the lock. screenClass is left alone, so only loadBackground or
// forgetPainterState changes it.
void releaseBackground(Background& state) {
  if (state.bitmap != nullptr) DeleteObject(state.bitmap);
  state.bitmap = nullptr;
  state.size = SIZE{0, 0};
}

void fillWithColour0(HDC dc, const RECT& box) {
  HBRUSH brush = CreateSolidBrush(schemeColour(0));
  FillRect(dc, &box, brush);
  DeleteObject(brush);
}

}  // namespace

// ---- the process's background

zelutils::CowString backgroundFileName(std::int32_t screenClass, std::int32_t scheme) {
  const char16_t* screen = u"";
  switch (screenClass) {
    case ScreenClassPpc:
      screen = u"_ppc";
      break;
    case ScreenClassPpcWide:
      screen = u"_ppc_wide";
      break;
    case ScreenClassIc:
      screen = u"_IC";
      break;
    default:
      break;
  }
  zelutils::CowString colours;
  // Schemes 0 and 5 add nothing and so share the plain file; scheme 2 adds "_cs2".
  if (scheme >= 1 && scheme <= 4) colours.format(u"_cs%d", scheme);
  return core::backgroundFileName(screen, colours);
}

HBITMAP loadBitmapFile(const zelutils::CowString& path) { return SHLoadDIBitmap(path.c_str()); }

void loadBackground() {
  Background& state = background();
  std::lock_guard lock(state.lock);
  // A failed load leaves the bitmap null, so the next painter that is made tries again.
  if (state.bitmap != nullptr) return;
  if (kfutils::getProductVariant() == 1) {
    const SIZE size = getNominalScreenSizeOfCurrentClass();
    state.bitmap = detail::makeFilledBitmap(size.cx, size.cy, schemeColour(0));
    if (state.bitmap != nullptr) state.size = size;
    return;
  }
  // Noted before the file is looked for, so an unforced reload for the same class does nothing
  // even when the file was missing.
  state.screenClass = getScreenClass();
  const auto pathOf = [](std::int32_t screenClass) {
    return kfutils::getImagesFolder() + u"/" + backgroundFileName(screenClass, getThemeNumber());
  };
  zelutils::CowString path = pathOf(state.screenClass);
  // A product may carry the QVGA background only: it is stretched over the
  // screens of the other classes.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      state.screenClass != ScreenClassQvga) {
    const zelutils::CowString qvga = pathOf(ScreenClassQvga);
    if (GetFileAttributesW(qvga.c_str()) != INVALID_FILE_ATTRIBUTES) path = qvga;
  }
  // Reported once per file, not for every dialog that is made without it.
  const bool firstReport = state.reported.insert(path).second;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (firstReport) DBGCHK("No background file");
    return;
  }
  HBITMAP loaded = loadBitmapFile(path);
  if (loaded == nullptr) {
    if (firstReport) DBGCHK("The background file cannot be read");
    return;
  }
  SIZE size = detail::bitmapSize(loaded);
  const SIZE nominal = getNominalScreenSize(state.screenClass);
  // One short side is enough to stretch both: with a nominal size of 480 x 640, a 240 x 320 file
  // becomes 480 x 640. If the copy fails, the small bitmap is kept and eraseBackground stretches
  // it wherever the window is larger.
  if (size.cx < nominal.cx || size.cy < nominal.cy) {
    HBITMAP stretched =
        detail::copyOf(loaded, RECT{0, 0, size.cx, size.cy}, nominal.cx, nominal.cy);
    if (stretched != nullptr) {
      DeleteObject(loaded);
      loaded = stretched;
      size = nominal;
    }
  }
  state.bitmap = loaded;
  state.size = size;
}

void reloadBackground(bool force) {
  Background& state = background();
  std::lock_guard lock(state.lock);
  // Compares classes only, so a change of scheme has to force the reload.
  if (!force && state.screenClass == getScreenClass()) return;
  releaseBackground(state);
  loadBackground();
}

HBITMAP getBackgroundBitmap() {
  Background& state = background();
  // The lock covers reading the handle, not its later use: the next reload deletes the bitmap.
  std::lock_guard lock(state.lock);
  return state.bitmap;
}

void setColourScheme(std::int32_t scheme) {
  if (kfutils::getProductVariant() == 2) scheme = 0;
  if (scheme < 0 || scheme > 5 || scheme == getThemeNumber()) return;
  // Stored first, because loadBackground builds the file name from getThemeNumber; a reload before
  // this would fetch the old scheme's file.
  uiState().colourScheme = scheme;
  applySystemColours();
  reloadBackground(true);
  Titlebar::reloadTitleBarBackground();
}

std::int32_t getThemeNumber() { return uiState().colourScheme.load(); }

// ---- the painter of one dialog

DlgPainter::DlgPainter()
    : solidBrush_(CreateSolidBrush(schemeColour(2))),
      emptyBackgroundBrush_(CreateSolidBrush(schemeColour(0))) {
  loadBackground();
}

DlgPainter::~DlgPainter() {
  forgetControlBrushes();
  DeleteObject(solidBrush_);
  DeleteObject(emptyBackgroundBrush_);
}

BOOL DlgPainter::eraseBackground(HDC dc, HWND window) {
  if (dc == nullptr || window == nullptr) {
    DBGCHK("");
    return FALSE;
  }
  // Kept for backgroundBrush, which scales a control's place by this size.
  GetClientRect(window, &lastErase_);
  const int width = lastErase_.right - lastErase_.left;
  const int height = lastErase_.bottom - lastErase_.top;
  Background& state = background();
  std::lock_guard lock(state.lock);
  BOOL drawn = FALSE;
  if (state.bitmap != nullptr) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, state.bitmap);
    // stretched_ has to record what was really drawn, or the pieces cut for controls would not
    // line up with the dialog around them.
    if (state.size.cx < width || state.size.cy < height) {
      drawn = StretchBlt(dc, lastErase_.left, lastErase_.top, width, height, memory, 0, 0,
                         state.size.cx, state.size.cy, SRCCOPY);
      stretched_ = true;
    } else {
      drawn = BitBlt(dc, lastErase_.left, lastErase_.top, width, height, memory, 0, 0, SRCCOPY);
      stretched_ = false;
    }
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  // Covers a missing bitmap and a failed blit alike, so the window is filled and TRUE is right in
  // both cases.
  if (!drawn) fillWithColour0(dc, lastErase_);
  return TRUE;
}

HBRUSH DlgPainter::controlColour(HWND dialog, HDC dc, HWND control, UINT type) {
  SetTextColor(dc, schemeColour(3));
  SetBkColor(dc, schemeColour(2));
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  if (type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX) {
    SetBkMode(dc, OPAQUE);
    return solidBrush_;
  }
  if (type == CTLCOLOR_BTN) {
    if ((style & kOpaqueButtonStyle) == kOpaqueButtonStyle) {
      SetBkMode(dc, OPAQUE);
      return solidBrush_;
    }
    return backgroundBrush(dialog, control);
  }
  // Edits, list boxes and buttons have returned by now. The two bits together are tested before
  // 0x800 alone, which would also match these controls.
  if ((style & kDimmedOpaqueStyle) == kDimmedOpaqueStyle) {
    SetBkMode(dc, OPAQUE);
    SetTextColor(dc, setColourBrightness(schemeColour(1), 0.5));
    return solidBrush_;
  }
  if (type == CTLCOLOR_STATIC && (style & kDimmedStyle) != 0) {
    SetTextColor(dc, setColourBrightness(schemeColour(1), 0.5));
  }
  // Comes after the dimmed text, so a disabled static that also has 0x800 ends up in the disabled
  // colour.
  if (type == CTLCOLOR_STATIC && IsWindowEnabled(control) == FALSE) {
    SetTextColor(dc, disabledTextColour());
  }
  SetBkMode(dc, TRANSPARENT);
  return backgroundBrush(dialog, control);
}

HBRUSH DlgPainter::backgroundBrush(HWND dialog, HWND control) {
  CRect box;
  if (!GetWindowRect(control, box)) return solidBrush_;
  // A RECT is mapped as two points, its top-left and bottom-right corners.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
  // A control's piece is kept while the control stays where it was cut; one
  // that moved or changed size since gets the piece of its new place.
  const auto kept = controlBrushes_.find(control);
  if (kept != controlBrushes_.end()) {
    if (kept->second.place == box) return kept->second.brush;
    // Deleted and erased before the new piece is cut: the cut can still fail, and a dead handle
    // must not stay in the map.
    DeleteObject(kept->second.brush);
    controlBrushes_.erase(kept);
  }
  const int width = box.Width();
  const int height = box.Height();
  if (width <= 0 || height <= 0) return solidBrush_;

  HBRUSH brush = nullptr;
  {
    Background& state = background();
    std::lock_guard lock(state.lock);
    // Without a background the dialog is erased in colour 0: so is the
    // control, not left a box of colour 2.
    if (state.bitmap == nullptr) return emptyBackgroundBrush_;
    RECT from = box;
    const int eraseWidth = lastErase_.right - lastErase_.left;
    const int eraseHeight = lastErase_.bottom - lastErase_.top;
    // With a bitmap 240 wide erased over 480 pixels, a control from x 100 to 200 takes columns 50
    // to 100, which copyOf widens back to 100 pixels.
    if (stretched_ && eraseWidth > 0 && eraseHeight > 0) {
      // The same proportion as the stretched erase.
      from.left = MulDiv(box.left, state.size.cx, eraseWidth);
      from.right = MulDiv(box.right, state.size.cx, eraseWidth);
      from.top = MulDiv(box.top, state.size.cy, eraseHeight);
      from.bottom = MulDiv(box.bottom, state.size.cy, eraseHeight);
    }
    HBITMAP piece = detail::copyOf(state.bitmap, from, width, height);
    if (piece == nullptr) return solidBrush_;
    brush = CreatePatternBrush(piece);
    DeleteObject(piece);
  }
  if (brush == nullptr) return solidBrush_;
  // The map owns the brush; whoever receives it from controlColour must not delete it.
  controlBrushes_[control] = CutBrush{brush, box};
  return brush;
}

void DlgPainter::forgetControlBrushes() {
  for (const auto& [control, cut] : controlBrushes_) DeleteObject(cut.brush);
  controlBrushes_.clear();
}

namespace detail {

// The scheme is stored directly, since setColourScheme would load a background again. The next
// painter or loadBackground call loads one.
void forgetPainterState() {
  Background& state = background();
  std::lock_guard lock(state.lock);
  releaseBackground(state);
  state.screenClass = -1;
  state.reported.clear();
  uiState().colourScheme = 3;
}

}  // namespace detail

}  // namespace kfUiUtils
