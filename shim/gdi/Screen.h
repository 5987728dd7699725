// The paint contract between the drawing library and the window core.
//
// The drawing library owns the one virtual screen: a 32-bit surface, made on
// first use at the GetSystemMetrics size, black, never destroyed. Every
// drawing call on it holds the screen lock and widens the box drawn since the
// last publish. publish() copies that box into the front buffer (under its
// own lock) and tells the listeners; the window core calls it before a
// thread's message wait blocks, the live view and the test harness listen.
//
// The window core owns windows. It makes a device context for a window with
// createWindowDC, giving an owner that answers, in screen coordinates, where
// the DC's origin lies and which pixels it may touch (the window's visible
// region, already cut by WS_CLIPCHILDREN, siblings above it and, for a paint
// DC, the update region). The drawing library asks the owner again whenever
// the geometry counter has risen since it last asked; the window core raises
// it on every move, size, show, hide, Z-order change and destruction.
// Drawing through a window DC is clipped to visible region ∩ the DC's own
// clip ∩ the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "shim/gdi/GdiTypes.h"
#include "shim/gdi/Region.h"
#include "shim/gdi/Surface.h"

namespace shim::gdi {

// ---- The screen -----------------------------------------------------------

// The screen's pixels (the back buffer that drawing calls write). Hold
// lockScreen() while reading or writing them.
Surface& screen();

// The lock every drawing call on the screen holds; recursive, so a caller
// holding it may call the drawing functions.
std::unique_lock<std::recursive_mutex> lockScreen();

// Makes the screen the given size, black (the harness's screen setting);
// marks it all drawn. Sizes out of range are refused (false).
bool resizeScreen(int width, int height);

// Widens the box drawn since the last publish (drawing calls do this; the
// window core need not).
void markScreenDrawn(const RECT& box);

// The box drawn since the last publish; empty (all zero) when none.
RECT drawnScreenBox();

// Called by publish with the front buffer and the box just copied into it,
// while the front buffer's lock is held: copy what is needed, do not draw.
using ScreenListener = std::function<void(const Surface& front, const RECT& box)>;

// Returns an id for removeScreenListener.
int addScreenListener(ScreenListener listener);
void removeScreenListener(int id);
// Whether anybody listens (a live view is open).
bool hasScreenListeners();

// Copies the drawn box into the front buffer and tells every listener; does
// nothing when nothing was drawn or nobody listens (the box is kept then).
void publish();

// Runs `reader` on the front buffer under its lock (a snapshot of what the
// last publish showed).
void readFrontBuffer(const std::function<void(const Surface& front)>& reader);

// ---- Window device contexts -----------------------------------------------

// Where a window DC draws, in screen coordinates.
struct VisibleArea {
  POINT origin{0, 0};  // screen position of the DC's (0, 0)
  Region region;       // the pixels it may touch
};

// Implemented by the window core, one per window DC it hands out.
class WindowDCOwner {
 public:
  virtual ~WindowDCOwner() = default;
  // Asked on the first drawing call and again after the geometry counter
  // rose. Called with the screen lock held; must not draw.
  virtual VisibleArea visibleArea() = 0;
};

// A new window DC drawing on the screen for `owner` (kept until
// destroyWindowDC). DeleteDC refuses window DCs.
HDC createWindowDC(std::shared_ptr<WindowDCOwner> owner);

// Releases a window DC and its state; FALSE with ERROR_INVALID_HANDLE for any
// other handle.
BOOL destroyWindowDC(HDC dc);

// The owner given to createWindowDC; null for other handles.
std::shared_ptr<WindowDCOwner> windowDCOwner(HDC dc);

// Raised by the window core whenever any window's geometry or stacking
// changes; window DCs compare it with the value of their last question.
void raiseGeometryCounter();
std::uint64_t geometryCounter();

// ---- System colour changes ------------------------------------------------

// Called after SetSysColors changed the colours and the system-colour brushes
// (the window core sends WM_SYSCOLORCHANGE and repaints). One hook; a new one
// replaces the old, an empty function removes it.
void setSysColorChangeHook(std::function<void()> hook);

}  // namespace shim::gdi
