// Update regions, WM_PAINT, paint and window device contexts, visible areas.
#include <algorithm>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/Screen.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace {

// Keeps track of what each window still has to draw and turns it into erase, frame and paint
// messages and into device contexts cut to what is visible. InvalidateRect, ValidateRect and
// RedrawWindow change the pending state under the state mutex; paintTree sends WM_PAINT for it,
// and BeginPaint takes it over and returns a context limited to it. The functions here release the
// mutex before they send messages, since window procedures call back into them, and look the
// window up again if they need it afterwards. Contexts ask visibleArea where they may draw.
ChildrenRule childrenRuleOf(UINT flags) {
  if ((flags & RDW_ALLCHILDREN) != 0) return ChildrenRule::All;
  if ((flags & RDW_NOCHILDREN) != 0) return ChildrenRule::None;
  return ChildrenRule::Default;
}

// The windows a call on `window` reaches: the window, or with null every
// top-level window (in screen coordinates, which for them are client
// coordinates shifted by their origin).
template <class Action>
bool forTarget(HWND window, Action action) {
  State& s = state();
  // Held while the action runs, so an action may change window state but must not send messages.
  std::lock_guard lock(s.mutex);
  if (window == nullptr || window == s.desktop.handle) {
    for (HWND h : s.desktop.children) {
      Window* w = findWindowRecord(s, h);
      // Windows already gone can still be listed among the desktop's children.
      if (w == nullptr || w->life == Life::Gone) continue;
      const POINT origin = clientOriginOnScreen(s, *w);
      action(s, *w, origin);
    }
    return true;
  }
  Window* w = findWindow(s, window);
  if (w == nullptr) return false;
  // With a single window the caller's rectangle is already in client coordinates, hence the zero
  // shift.
  action(s, *w, POINT{0, 0});
  return true;
}

// Client and Paint start at the client area, Window at the outer corner with the frame included.
// Paint is cut further to the region BeginPaint took.
enum class DcKind { Client, Window, Paint };

// The window core's side of a window DC: where it draws, asked by the drawing
// library on its first drawing call and after every geometry change.
class WindowDcOwner final : public shim::gdi::WindowDCOwner {
 public:
  WindowDcOwner(HWND window, DcKind kind, std::vector<RECT> paintClip)
      : window_(window), kind_(kind), paintClip_(std::move(paintClip)) {}

  // Works out the area anew on each call instead of storing it, so the context follows a window
  // that moves or gets covered. For Paint, an empty clip leaves an empty region and nothing is
  // drawn.
  shim::gdi::VisibleArea visibleArea() override {
    const auto area = shim::ui::visibleArea(window_, kind_ != DcKind::Window);
    shim::gdi::VisibleArea out;
    out.origin = area.origin;
    for (const RECT& r : area.rects) out.region.unite(shim::gdi::Region(r));
    if (kind_ == DcKind::Paint) {
      shim::gdi::Region clip;
      for (const RECT& r : paintClip_) clip.unite(shim::gdi::Region(r));
      out.region.intersect(clip);
    }
    return out;
  }

 private:
  HWND window_;
  DcKind kind_;
  std::vector<RECT> paintClip_;
};

HDC acquireDc(HWND window, DcKind kind, std::vector<RECT> paintClip) {
  return shim::gdi::createWindowDC(
      std::make_shared<WindowDcOwner>(window, kind, std::move(paintClip)));
}

bool releaseDc(HDC dc) { return shim::gdi::destroyWindowDC(dc) != FALSE; }

// A class brush may name a system colour (its index plus one).
HBRUSH brushOf(HBRUSH brush) {
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  // Values 1 to 31 are taken as a colour index plus one, so 6 means index 5. The added one keeps
  // index 0 distinct from a null brush.
  if (value != 0 && value <= 31) return GetSysColorBrush(static_cast<int>(value) - 1);
  return brush;
}

void fillWindowRect(HDC dc, RECT r, int colour) {
  if (!shim::gdi::isEmptyRect(r)) FillRect(dc, &r, GetSysColorBrush(colour));
}

// Frame, caption and standard scroll bars, in window coordinates.
void paintNonClient(HWND window) {
  RECT outer{};
  RECT client{};
  DWORD style = 0;
  std::u16string text;
  {
    State& s = state();
    // Geometry, style and text are copied under the lock; the drawing below runs without it.
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return;
    outer = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    client = clientInWindow(*w);
    style = w->style;
    text = w->text;
  }
  HDC dc = GetWindowDC(window);
  if (dc == nullptr) return;
  const LONG vertical = (style & WS_VSCROLL) != 0 ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  const LONG horizontal = (style & WS_HSCROLL) != 0 ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  // The client area with the scroll bars added back, as they lie between it and the frame. A
  // client width of 100 and a 13 pixel bar give 113.
  const RECT inner{client.left, client.top, client.right + vertical, client.bottom + horizontal};
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so a window with just a border must
  // not pass as having a caption.
  const bool caption = (style & WS_CAPTION) == WS_CAPTION;
  // The top strip of the frame ends where the caption starts: with inner.top 23 and a caption of
  // 20, the frame takes rows 0 to 3 and the caption 3 to 23.
  const LONG captionHeight = caption ? GetSystemMetrics(SM_CYCAPTION) : 0;
  // The frame: everything between the outer rectangle and the inner one.
  fillWindowRect(dc, RECT{outer.left, outer.top, outer.right, inner.top - captionHeight},
                 COLOR_WINDOWFRAME);
  fillWindowRect(dc, RECT{outer.left, inner.bottom, outer.right, outer.bottom}, COLOR_WINDOWFRAME);
  fillWindowRect(dc, RECT{outer.left, inner.top - captionHeight, inner.left, inner.bottom},
                 COLOR_WINDOWFRAME);
  fillWindowRect(dc, RECT{inner.right, inner.top - captionHeight, outer.right, inner.bottom},
                 COLOR_WINDOWFRAME);
  if (caption) {
    RECT bar{inner.left, inner.top - captionHeight, inner.right, inner.top};
    fillWindowRect(dc, bar, COLOR_ACTIVECAPTION);
    if (!text.empty()) {
      // The inset applies to the text alone; the bar has been filled at its full width.
      bar.left += 4;
      bar.right -= 4;
      HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bar,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      SelectObject(dc, oldFont);
    }
  }
  if (vertical != 0) {
    RECT bar{client.right, client.top, client.right + vertical, client.bottom};
    fillWindowRect(dc, bar, COLOR_SCROLLBAR);
    // The arrows are clamped to the bar. In a bar 10 pixels high with 13 pixel arrows, both shrink
    // to the same 10 pixels instead of running past its ends.
    RECT up{bar.left, bar.top, bar.right, std::min(bar.bottom, bar.top + vertical)};
    RECT down{bar.left, std::max(bar.top, bar.bottom - vertical), bar.right, bar.bottom};
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
  }
  if (horizontal != 0) {
    RECT bar{client.left, client.bottom, client.right, client.bottom + horizontal};
    fillWindowRect(dc, bar, COLOR_SCROLLBAR);
    // Clamped the same way, sideways.
    RECT left{bar.left, bar.top, std::min(bar.right, bar.left + horizontal), bar.bottom};
    RECT right{std::max(bar.left, bar.right - horizontal), bar.top, bar.right, bar.bottom};
    DrawFrameControl(dc, &left, DFC_SCROLL, DFCS_SCROLLLEFT);
    DrawFrameControl(dc, &right, DFC_SCROLL, DFCS_SCROLLRIGHT);
  }
  ReleaseDC(window, dc);
}

// Erases outside a paint cycle, for GetUpdateRect and RDW_ERASENOW. The context comes from GetDC,
// so it covers the visible client area and not just the update region.
void sendEraseIfPending(HWND window) {
  bool pending;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    pending = w != nullptr && w->erase;
  }
  if (!pending) return;
  HDC dc = GetDC(window);
  const LRESULT erased = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(window, dc);
  // If the window did not erase, the flag stays set and the next BeginPaint asks again.
  if (erased != 0) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (Window* w = findWindow(s, window)) w->erase = false;
  }
}

}  // namespace

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  return forTarget(window,
                   [&](State& s, Window& w, POINT origin) {
                     if (rect == nullptr) {
                       invalidateClient(s, w, nullptr, erase != FALSE, ChildrenRule::Default);
                     } else {
                       // For a call on all windows the rectangle is in screen coordinates: with a
                       // client origin at x = 100, a left edge of 120 becomes 20.
                       const RECT inClient = rectOffset(*rect, -origin.x, -origin.y);
                       invalidateClient(s, w, &inClient, erase != FALSE, ChildrenRule::Default);
                     }
                   })
             ? TRUE
             : FALSE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  return forTarget(window,
                   [&](State& s, Window& w, POINT origin) {
                     if (rect == nullptr) {
                       validateClient(s, w, nullptr, ChildrenRule::Default);
                     } else {
                       const RECT inClient = rectOffset(*rect, -origin.x, -origin.y);
                       validateClient(s, w, &inClient, ChildrenRule::Default);
                     }
                   })
             ? TRUE
             : FALSE;
}

// Reports the bounding box and leaves the region pending. Rectangles (0,0,10,10) and (50,50,60,60)
// give (0,0,60,60), which includes parts that are not invalid.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  RECT bounds{};
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return FALSE;
    bounds = w->update.box();
  }
  // The box was read before the erase message goes out, so whatever the window does in answer does
  // not change this result.
  if (rect != nullptr) *rect = bounds;
  if (erase) sendEraseIfPending(window);
  return shim::gdi::isEmptyRect(bounds) ? FALSE : TRUE;
}

// Paints at once without going through the queue. A hidden window, or one with nothing pending,
// gets no message and the call still returns TRUE.
BOOL UpdateWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  paintTree(window);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
  RECT regionBox{};
  // A given rectangle takes precedence over the region, and the region is reduced to its bounding
  // box.
  if (rect == nullptr && region != nullptr) {
    if (GetRgnBox(region, &regionBox) == ERROR) return FALSE;
    rect = &regionBox;
  }
  const ChildrenRule rule = childrenRuleOf(flags);
  const bool ok = forTarget(window, [&](State& s, Window& w, POINT origin) {
    RECT inClient{};
    if (rect != nullptr) inClient = rectOffset(*rect, -origin.x, -origin.y);
    const RECT* area = rect == nullptr ? nullptr : &inClient;
    // The steps run in a fixed order, so when flags contradict each other the later one wins:
    // validating undoes invalidating, and RDW_NOERASE clears an erase request made in the same
    // call.
    if ((flags & RDW_INVALIDATE) != 0) {
      invalidateClient(s, w, area, (flags & RDW_ERASE) != 0, rule);
      if ((flags & RDW_FRAME) != 0) w.nonClientPaint = true;
    }
    if ((flags & RDW_INTERNALPAINT) != 0) w.internalPaint = true;
    if ((flags & RDW_VALIDATE) != 0) {
      validateClient(s, w, area, rule);
      if ((flags & RDW_NOFRAME) != 0) w.nonClientPaint = false;
    }
    if ((flags & RDW_NOERASE) != 0) w.erase = false;
    if ((flags & RDW_NOINTERNALPAINT) != 0) w.internalPaint = false;
    bump(s);
  });
  if (!ok) return FALSE;
  if ((flags & (RDW_UPDATENOW | RDW_ERASENOW)) != 0) {
    // The handles are copied because painting runs window procedures, which may create or destroy
    // windows while this loop goes on.
    std::vector<HWND> targets;
    if (window == nullptr) {
      State& s = state();
      std::lock_guard lock(s.mutex);
      targets = s.desktop.children;
    } else {
      targets.push_back(window);
    }
    for (HWND h : targets) {
      // RDW_UPDATENOW covers the erasing too, since BeginPaint does it as part of WM_PAINT.
      if ((flags & RDW_UPDATENOW) != 0)
        paintTree(h);
      else
        sendEraseIfPending(h);
    }
  }
  return TRUE;
}

namespace shim::user {

// Sends WM_PAINT to the window and then its descendants that need it.
void paintTree(HWND window) {
  State& s = state();
  bool needs = false;
  std::vector<HWND> children;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || !isShownOnScreen(s, *w)) return;
    // Held redraw stops this window's own message, but its children are still visited.
    needs = !w->redrawHeld && (!w->update.empty() || w->internalPaint);
    children = w->children;  // in the order of WM_PAINT from the queue
  }
  if (needs) SendMessageW(window, WM_PAINT, 0, 0);
  // A child destroyed by an earlier WM_PAINT is not found by its own call, which then returns.
  for (HWND child : children) paintTree(child);
}

}  // namespace shim::user

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  if (paint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State& s = state();
  bool nonClient;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return nullptr;
    nonClient = w->nonClientPaint;
    // Cleared before WM_NCPAINT is sent, so a frame request made while that message is handled
    // stays pending for the next cycle.
    w->nonClientPaint = false;
  }
  if (nonClient) SendMessageW(window, WM_NCPAINT, 1, 0);
  bool erase;
  shim::gdi::Region clip;
  std::vector<RECT> screenClip;
  {
    std::lock_guard lock(s.mutex);
    // WM_NCPAINT ran without the lock and may have destroyed the window, so the earlier pointer
    // cannot be used again.
    Window* w = findWindow(s, window);
    if (w == nullptr) return nullptr;
    const RECT client = clientInWindow(*w);
    clip = w->update;
    // Cut to the client area as it is now: with a client of 100 by 80, an update of
    // (90,70,120,100) leaves (90,70,100,80).
    clip.intersect(
        shim::gdi::Region(RECT{0, 0, client.right - client.left, client.bottom - client.top}));
    erase = w->erase;
    w->erase = false;
    // Emptied here and not in EndPaint, so an area invalidated during painting counts as new and
    // brings another WM_PAINT.
    w->update = shim::gdi::Region();
    w->internalPaint = false;
    const POINT origin = clientOriginOnScreen(s, *w);
    // The context is clipped in screen coordinates, while rcPaint below stays in client
    // coordinates.
    for (const RECT& r : clip.rects()) screenClip.push_back(rectOffset(r, origin.x, origin.y));
    bump(s);
  }
  *paint = PAINTSTRUCT{};
  paint->rcPaint = clip.box();
  paint->hdc = acquireDc(window, DcKind::Paint, std::move(screenClip));
  if (erase) {
    const LRESULT erased =
        SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0);
    // TRUE tells the painter that the background was not erased and is its own job. Without a
    // pending erase it stays FALSE.
    paint->fErase = erased == 0 ? TRUE : FALSE;
  }
  return paint->hdc;
}

// Just gives back the context; the update region was already taken by BeginPaint.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  releaseDc(paint->hdc);
  return TRUE;
}

HDC GetDC(HWND window) {
  // Null is allowed and gives a context for the whole screen; a handle that is not a window gives
  // none.
  if (window != nullptr && !IsWindow(window)) return nullptr;
  return acquireDc(window, DcKind::Client, {});
}

HDC GetWindowDC(HWND window) {
  if (window != nullptr && !IsWindow(window)) return nullptr;
  return acquireDc(window, window == nullptr ? DcKind::Client : DcKind::Window, {});
}

int ReleaseDC(HWND, HDC dc) { return releaseDc(dc) ? 1 : 0; }

namespace shim::user {

LRESULT defaultPaintMessage(HWND window, UINT message, WPARAM wParam, LPARAM) {
  State& s = state();
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // The pair draws no content but empties the update region; otherwise paintTree would find
      // the window in need of painting again. It also sends any pending frame and erase messages.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard lock(s.mutex);
        Window* w = findWindow(s, window);
        if (w == nullptr) return 0;
        brush = w->windowClass->background;
      }
      // Zero for a class without a brush makes BeginPaint set fErase, passing the job to the
      // window's painter.
      if (brush == nullptr) return 0;
      RECT client{};
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brushOf(brush));
      return 1;
    }
    case WM_NCPAINT:
      paintNonClient(window);
      return 0;
    case WM_SETREDRAW: {
      std::lock_guard lock(s.mutex);
      Window* w = findWindow(s, window);
      if (w == nullptr) return 0;
      w->redrawHeld = wParam == FALSE;
      bump(s);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace shim::user

namespace shim::ui {

// Returns screen rectangles in which the window may draw, and the screen position of its drawing
// origin. It starts with the client or window rectangle on the screen, cuts it by each ancestor,
// and last by its own children if the style asks for it.
VisibleArea visibleArea(HWND window, bool clientOnly) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  VisibleArea area;
  if (window == nullptr || window == s.desktop.handle) {
    const RECT screen = windowRectOnScreen(s, s.desktop);
    area.rects.push_back(screen);
    return area;
  }
  Window* w = findWindow(s, window);
  if (w == nullptr) return area;
  const RECT base = clientOnly ? clientRectOnScreen(s, *w) : windowRectOnScreen(s, *w);
  area.origin = POINT{base.left, base.top};
  // A hidden window still gets its origin but no rectangles, so drawing on it has no effect.
  if (!isShownOnScreen(s, *w)) return area;
  shim::gdi::Region region(base);
  region.intersect(shim::gdi::Region(windowRectOnScreen(s, s.desktop)));
  // Within each ancestor's client area; siblings above cut it under WS_CLIPSIBLINGS.
  for (Window* current = w; current != nullptr;) {
    // Each pass handles one level: the siblings above the current window, then the parent's client
    // area. Covers over an ancestor therefore cut the window as well.
    Window* parent = parentOf(s, *current);
    const auto& siblings = siblingsOf(s, *current);
    const bool topLevel = current->parent == nullptr;
    // Top-level windows are cut by those above them whatever their style says.
    if (topLevel || (current->style & WS_CLIPSIBLINGS) != 0) {
      for (HWND above : siblings) {
        // Siblings are listed from the top down, so the ones before the window itself are those
        // that can cover it.
        if (above == current->handle) break;
        Window* a = findWindowRecord(s, above);
        if (a != nullptr && a->life != Life::Gone && (a->style & WS_VISIBLE) != 0 &&
            !a->minimized) {
          region.subtract(shim::gdi::Region(windowRectOnScreen(s, *a)));
        }
      }
    }
    // A child at x 80 to 130 in a parent whose client area ends at 100 keeps 80 to 100.
    if (parent != nullptr) region.intersect(shim::gdi::Region(clientRectOnScreen(s, *parent)));
    current = parent;
  }
  // Applies to the window being asked about, not to its ancestors. Without the style its drawing
  // may go over its children.
  if ((w->style & WS_CLIPCHILDREN) != 0) {
    for (HWND child : w->children) {
      Window* c = findWindowRecord(s, child);
      if (c != nullptr && (c->style & WS_VISIBLE) != 0)
        region.subtract(shim::gdi::Region(windowRectOnScreen(s, *c)));
    }
  }
  area.rects = region.rects();
  return area;
}

void systemColoursChanged() {
  appendCallLog("SetSysColors");
  std::vector<HWND> tops;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    tops = s.desktop.children;
  }
  // Sent before anything is marked for redrawing, so windows can renew colours and brushes they
  // keep before they paint with them.
  for (HWND h : tops) SendMessageW(h, WM_SYSCOLORCHANGE, 0, 0);
  // Marks every top-level window with its frame and children. Without RDW_UPDATENOW nothing is
  // painted inside this call.
  RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

}  // namespace shim::ui
