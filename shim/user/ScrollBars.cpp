// The standard scroll bars of WS_VSCROLL and WS_HSCROLL windows.
#include <algorithm>

#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace {

// The caller holds the lock, and the result is good only while it does. A wrong bar or an unknown
// window gives null with an error set; the desktop gives null without one. Index 0 is the
// horizontal bar, 1 the vertical.
ScrollBarState* barOf(State& s, HWND window, int bar) {
  if (bar != SB_VERT && bar != SB_HORZ) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Window* w = findWindow(s, window);
  if (w == nullptr || w == &s.desktop) return nullptr;
  return &w->scrollBars[bar == SB_VERT ? 1 : 0];
}

// The last position is the one where a full page still ends at the maximum: 0 to 99 with a page of
// 10 gives 90, with a page of 0 or 1 it gives 99. The outer max keeps the limits in order when the
// page is larger than the range.
int clampPosition(const ScrollBarState& b, int position) {
  const int page = static_cast<int>(std::min<UINT>(b.page, 0x7FFFFFFF));
  const int last = std::max(b.min, b.max - std::max(page - 1, 0));
  return std::clamp(position, b.min, last);
}

}  // namespace

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (info == nullptr) return 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  ScrollBarState* b = barOf(s, window, bar);
  if (b == nullptr) return 0;
  // Range, page and position are applied in this order because each is limited by the ones before.
  // With a range of 0 to 9, a page of 50 is stored as 10, and the position can then only be 0.
  if ((info->fMask & SIF_RANGE) != 0) {
    b->min = info->nMin;
    b->max = std::max(info->nMin, info->nMax);
  }
  if ((info->fMask & SIF_PAGE) != 0) {
    // In 64 bits, since the full int range has 2^32 values, too many for an int or a UINT.
    const std::int64_t range = static_cast<std::int64_t>(b->max) - b->min + 1;
    b->page = static_cast<UINT>(std::min<std::int64_t>(info->nPage, range));
  }
  if ((info->fMask & SIF_POS) != 0) b->pos = info->nPos;
  // Done even without SIF_POS, because a new range or page can leave the old position outside.
  b->pos = clampPosition(*b, b->pos);
  if (redraw) {
    findWindow(s, window)->nonClientPaint = true;
    bump(s);
  }
  return b->pos;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
  if (info == nullptr) return FALSE;
  State& s = state();
  std::lock_guard lock(s.mutex);
  ScrollBarState* b = barOf(s, window, bar);
  if (b == nullptr) return FALSE;
  // Only the fields asked for in fMask are written; the others keep the caller's values.
  if ((info->fMask & SIF_RANGE) != 0) {
    info->nMin = b->min;
    info->nMax = b->max;
  }
  if ((info->fMask & SIF_PAGE) != 0) info->nPage = b->page;
  if ((info->fMask & SIF_POS) != 0) info->nPos = b->pos;
  if ((info->fMask & SIF_TRACKPOS) != 0) info->nTrackPos = b->trackPos;
  return TRUE;
}

int SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ScrollBarState* b = barOf(s, window, bar);
  if (b == nullptr) return 0;
  // The result is the position before the call, unlike SetScrollInfo, which returns the new one.
  const int previous = b->pos;
  b->pos = clampPosition(*b, position);
  if (redraw) {
    findWindow(s, window)->nonClientPaint = true;
    bump(s);
  }
  return previous;
}

int GetScrollPos(HWND window, int bar) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ScrollBarState* b = barOf(s, window, bar);
  return b == nullptr ? 0 : b->pos;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
  DWORD bits = 0;
  if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
  if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
  if (bits == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || w == &s.desktop) return FALSE;
    const DWORD before = w->style;
    w->style = show ? (w->style | bits) : (w->style & ~bits);
    // With the style bits unchanged the frame is the same, so no frame change is requested.
    // Otherwise SetWindowPos runs after this block has released the lock.
    if (w->style == before) return TRUE;
  }
  return SetWindowPos(window, nullptr, 0, 0, 0, 0,
                      SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace shim::user {

// A tap on a standard scroll bar: the request for the part under the point,
// then SB_ENDSCROLL.
LRESULT defaultScrollBarTap(HWND window, LRESULT hit, POINT screen) {
  if (hit != HTVSCROLL && hit != HTHSCROLL) return 0;
  const bool vertical = hit == HTVSCROLL;
  WORD request;
  int position;
  {
    // The part that was hit is worked out under the lock; the messages go out after it is
    // released, so the window's procedure runs without it.
    State& s = state();
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return 0;
    const RECT client = clientRectOnScreen(s, *w);
    const ScrollBarState& b = w->scrollBars[vertical ? 1 : 0];
    const int start = vertical ? client.top : client.left;
    const int length = vertical ? client.bottom - client.top : client.right - client.left;
    const int at = (vertical ? screen.y : screen.x) - start;
    // At most half the bar, so a short bar is all arrows: length 20 with a metric of 13 gives two
    // arrows of 10 and no track.
    const int arrow =
        std::min(GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL), length / 2);
    const int track = std::max(length - 2 * arrow, 0);
    const std::int64_t range = static_cast<std::int64_t>(b.max) - b.min + 1;
    const int thumb = b.page == 0
                          ? std::min(track, arrow)
                          : static_cast<int>(std::clamp<std::int64_t>(
                                track * static_cast<std::int64_t>(b.page) / range, 8, track));
    // The number of steps the position can take, kept at 1 or more because it is the divisor
    // below.
    const std::int64_t travel = std::max<std::int64_t>(range - std::max<UINT>(b.page, 1), 1);
    // With arrow 10, track 100, range 100 and page 25, the thumb is 25 long and the travel 75.
    // Position 30 above the minimum then puts the thumb at 10 + 75 * 30 / 75 = 40.
    const int thumbStart =
        arrow +
        static_cast<int>((track - thumb) * static_cast<std::int64_t>(b.pos - b.min) / travel);
    position = b.pos;
    // The tests run from the start of the bar to its end and rely on this order. The vertical
    // request names serve both bars, as the horizontal ones have the same values.
    if (at < arrow)
      request = SB_LINEUP;
    else if (at >= length - arrow)
      request = SB_LINEDOWN;
    else if (at < thumbStart)
      request = SB_PAGEUP;
    else if (at >= thumbStart + thumb)
      request = SB_PAGEDOWN;
    else
      request = SB_THUMBPOSITION;
  }
  const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
  // A tap on the thumb reports the position the bar already has; the other requests carry 0.
  SendMessageW(window, message, MAKEWPARAM(request, request == SB_THUMBPOSITION ? position : 0), 0);
  SendMessageW(window, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
  return 0;
}

}  // namespace shim::user
