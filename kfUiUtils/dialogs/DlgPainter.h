// The dialog painter: every toolkit dialog erases its background from one
// process-wide background bitmap, chosen by screen class and colour scheme,
// and colours its controls from the scheme's colours. Also the choice of the
// colour scheme and the bitmap file loader.
//
// The process-wide background is guarded by one lock, so dialogs on two
// threads can paint.
#pragma once

#include <cstdint>
#include <map>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"
#include "shim/mfc/Geometry.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

// One per dialog.
class DlgPainter {
 public:
  // Makes the solid brush of colour 2 and loads the background (once per
  // process).
  DlgPainter();
  ~DlgPainter();
  DlgPainter(const DlgPainter&) = delete;
  DlgPainter& operator=(const DlgPainter&) = delete;

  // Fills the window's client rectangle from the background: stretched when
  // the background is smaller in either direction, else copied from its
  // top-left corner; colour 0 without a background. 0 (reported) for a null
  // window or DC, else 1.
  BOOL eraseBackground(HDC dc, HWND window);

  // The answer to a control's colour message; `type` is a CTLCOLOR_* value.
  // Text colour 3 and background colour 2. Edits and list boxes, and buttons
  // whose style holds all of 0x200804, paint opaque with the solid brush.
  // Other buttons get the background brush. Otherwise a control with style
  // bits 0x800 and 0x4 paints opaque with the solid brush and dimmed text
  // (colour 1 at half brightness); a static with 0x800 gets the dimmed text
  // too; a disabled static's text is grey (disabledTextColour); the rest
  // paints transparent on the piece of the background behind the control (a
  // pattern brush kept per control while it stays in place), on colour 0
  // (as the erase) without a background, or on the solid brush when no piece
  // can be made.
  HBRUSH controlColour(HWND dialog, HDC dc, HWND control, UINT type);

  // Deletes the pattern brushes, so that they are cut again (after a
  // relayout).
  void forgetControlBrushes();

 private:
  HBRUSH backgroundBrush(HWND dialog, HWND control);

  HBRUSH solidBrush_ = nullptr;
  HBRUSH emptyBackgroundBrush_ = nullptr;
  RECT lastErase_{0, 0, 0, 0};
  bool stretched_ = false;
  // A control's pattern brush and the place (dialog coordinates) it was cut for.
  struct CutBrush {
    HBRUSH brush;
    CRect place;
  };
  std::map<HWND, CutBrush> controlBrushes_;
};

// The background file of a screen class and scheme, in the images folder:
// "bkgnd_KorVan" + "_ppc", "", "_ppc_wide" or "_IC" + "_cs1" to "_cs4"
// (nothing for schemes 0 and 5) + ".bmp", as core::backgroundFileName builds it.
zelutils::CowString backgroundFileName(std::int32_t screenClass, std::int32_t scheme);

// Loads the process's background unless one is loaded: with product variant 1
// a bitmap of the nominal screen size in colour 0; else the file of the
// current class and scheme, or the QVGA class's file when that one is
// missing (a missing or unreadable file is reported once and leaves none),
// stretched once to the nominal screen size when smaller.
void loadBackground();
// Unless forced, nothing while the loaded background is of the current screen
// class; else the old one is released and loadBackground runs.
void reloadBackground(bool force);
// The background bitmap (owned by the painter state); null when none.
HBITMAP getBackgroundBitmap();

// Variant 2 forces scheme 0; a scheme outside 0 to 5 or the current one
// changes nothing; otherwise the scheme is stored, the system colours follow
// and the background is reloaded.
void setColourScheme(std::int32_t scheme);
// The current colour scheme.
std::int32_t getThemeNumber();

// SHLoadDIBitmap of a device path.
HBITMAP loadBitmapFile(const zelutils::CowString& path);

namespace detail {
// Drops the background and puts the scheme back to 3.
void forgetPainterState();
}  // namespace detail

}  // namespace kfUiUtils
