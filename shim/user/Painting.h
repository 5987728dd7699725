// Painting: each window's update region and erase flag, WM_PAINT, the paint
// and window device contexts.
//
// Device contexts are the drawing library's window DCs (shim/gdi/Screen.h);
// the window core is their owner: it answers each one's visible area, raises
// the drawing library's geometry counter at every move, size, show, hide,
// Z-order change and destruction, and publishes what was drawn before a
// message wait blocks.
#pragma once

#include <memory>
#include <vector>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"
#include "shim/user/Windows.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;

// A null window invalidates the whole screen. Without WS_CLIPCHILDREN the
// parts of visible children under the rectangle are invalidated too.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// The bounding box of the update region in client coordinates; FALSE when
// there is none.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND window);
// A region is taken as its bounding box (more is repainted, nothing missed).
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);

// WM_ERASEBKGND when erase is pending (fErase set when it answers 0), then
// the update region is validated and a device context clipped to it given.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A null window: the screen.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

namespace shim::ui {

// What part of the screen a window (or its client area) may draw on, in
// screen coordinates: the origin of its coordinates and the visible region as
// disjoint rectangles.
struct VisibleArea {
  POINT origin{0, 0};
  std::vector<RECT> rects;
};
VisibleArea visibleArea(HWND window, bool clientOnly);

// Run by the drawing library's colour hook when the system colours change:
// WM_SYSCOLORCHANGE to every top-level window, then everything invalidated.
void systemColoursChanged();

}  // namespace shim::ui
