// Update regions, WM_PAINT, paint and window device contexts, visible areas.
#include <algorithm>

#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace {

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
  std::lock_guard lock(s.mutex);
  if (window == nullptr || window == s.desktop.handle) {
    for (HWND h : s.desktop.children) {
      Window* w = findWindowRecord(s, h);
      if (w == nullptr || w->life == Life::Gone) continue;
      const POINT origin = clientOriginOnScreen(s, *w);
      action(s, *w, origin);
    }
    return true;
  }
  Window* w = findWindow(s, window);
  if (w == nullptr) return false;
  action(s, *w, POINT{0, 0});
  return true;
}

void paintTree(HWND window);

HDC acquireDc(HWND window, shim::ui::DeviceContextKind kind, const std::vector<RECT>& clip) {
  State& s = state();
  shim::ui::WindowSurfaces* surfaces;
  {
    std::lock_guard lock(s.mutex);
    surfaces = s.surfaces;
    if (surfaces == nullptr) {
      HDC dc = reinterpret_cast<HDC>(s.nextBareDc);
      s.nextBareDc += 4;
      s.bareDcs.push_back(dc);
      return dc;
    }
  }
  return surfaces->acquire(window, kind, clip);
}

bool releaseDc(HDC dc) {
  State& s = state();
  shim::ui::WindowSurfaces* surfaces;
  {
    std::lock_guard lock(s.mutex);
    auto found = std::find(s.bareDcs.begin(), s.bareDcs.end(), dc);
    if (found != s.bareDcs.end()) {
      s.bareDcs.erase(found);
      return true;
    }
    surfaces = s.surfaces;
  }
  if (surfaces == nullptr || dc == nullptr) return false;
  surfaces->release(dc);
  return true;
}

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

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  RECT bounds{};
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return FALSE;
    bounds = w->update.bounds();
  }
  if (rect != nullptr) *rect = bounds;
  if (erase) sendEraseIfPending(window);
  return rectEmpty(bounds) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  paintTree(window);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
  const ChildrenRule rule = childrenRuleOf(flags);
  const bool ok = forTarget(window, [&](State& s, Window& w, POINT origin) {
    RECT inClient{};
    if (rect != nullptr) inClient = rectOffset(*rect, -origin.x, -origin.y);
    const RECT* area = rect == nullptr ? nullptr : &inClient;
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
    std::vector<HWND> targets;
    if (window == nullptr) {
      State& s = state();
      std::lock_guard lock(s.mutex);
      targets = s.desktop.children;
    } else {
      targets.push_back(window);
    }
    for (HWND h : targets) {
      if ((flags & RDW_UPDATENOW) != 0)
        paintTree(h);
      else
        sendEraseIfPending(h);
    }
  }
  return TRUE;
}

namespace {

// Sends WM_PAINT to the window and then its descendants that need it.
void paintTree(HWND window) {
  State& s = state();
  bool needs = false;
  std::vector<HWND> children;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr || !isShownOnScreen(s, *w)) return;
    needs = !w->redrawHeld && (!w->update.empty() || w->internalPaint);
    children.assign(w->children.rbegin(), w->children.rend());
  }
  if (needs) SendMessageW(window, WM_PAINT, 0, 0);
  for (HWND child : children) paintTree(child);
}

}  // namespace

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
    w->nonClientPaint = false;
  }
  if (nonClient) SendMessageW(window, WM_NCPAINT, 1, 0);
  bool erase;
  RectRegion clip;
  std::vector<RECT> screenClip;
  {
    std::lock_guard lock(s.mutex);
    Window* w = findWindow(s, window);
    if (w == nullptr) return nullptr;
    const RECT client = clientInWindow(*w);
    clip = w->update;
    clip.intersect(RECT{0, 0, client.right - client.left, client.bottom - client.top});
    erase = w->erase;
    w->erase = false;
    w->update.clear();
    w->internalPaint = false;
    const POINT origin = clientOriginOnScreen(s, *w);
    for (const RECT& r : clip.rects()) screenClip.push_back(rectOffset(r, origin.x, origin.y));
    bump(s);
  }
  *paint = PAINTSTRUCT{};
  paint->rcPaint = clip.bounds();
  paint->hdc = acquireDc(window, shim::ui::DeviceContextKind::Paint, screenClip);
  if (erase) {
    const LRESULT erased =
        SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0);
    paint->fErase = erased == 0 ? TRUE : FALSE;
  }
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  releaseDc(paint->hdc);
  return TRUE;
}

HDC GetDC(HWND window) {
  if (window != nullptr && !IsWindow(window)) return nullptr;
  return acquireDc(
      window,
      window == nullptr ? shim::ui::DeviceContextKind::Screen : shim::ui::DeviceContextKind::Client,
      {});
}

HDC GetWindowDC(HWND window) {
  if (window != nullptr && !IsWindow(window)) return nullptr;
  return acquireDc(
      window,
      window == nullptr ? shim::ui::DeviceContextKind::Screen : shim::ui::DeviceContextKind::Window,
      {});
}

int ReleaseDC(HWND, HDC dc) { return releaseDc(dc) ? 1 : 0; }

namespace shim::user {

LRESULT defaultPaintMessage(HWND window, UINT message, WPARAM wParam, LPARAM) {
  State& s = state();
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      ui::WindowSurfaces* surfaces;
      {
        std::lock_guard lock(s.mutex);
        Window* w = findWindow(s, window);
        if (w == nullptr) return 0;
        brush = w->windowClass->background;
        surfaces = s.surfaces;
      }
      if (brush == nullptr) return 0;
      if (surfaces != nullptr) {
        surfaces->eraseBackground(window, reinterpret_cast<HDC>(wParam), brush);
      }
      return 1;
    }
    case WM_NCPAINT: {
      ui::WindowSurfaces* surfaces;
      {
        std::lock_guard lock(s.mutex);
        surfaces = s.surfaces;
      }
      if (surfaces != nullptr) surfaces->paintNonClient(window);
      return 0;
    }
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
  if (!isShownOnScreen(s, *w)) return area;
  RectRegion region(base);
  region.intersect(windowRectOnScreen(s, s.desktop));
  // Within each ancestor's client area; siblings above cut it under WS_CLIPSIBLINGS.
  for (Window* current = w; current != nullptr;) {
    Window* parent = parentOf(s, *current);
    const auto& siblings = siblingsOf(s, *current);
    const bool topLevel = current->parent == nullptr;
    if (topLevel || (current->style & WS_CLIPSIBLINGS) != 0) {
      for (HWND above : siblings) {
        if (above == current->handle) break;
        Window* a = findWindowRecord(s, above);
        if (a != nullptr && a->life != Life::Gone && (a->style & WS_VISIBLE) != 0 &&
            !a->minimized) {
          region.subtract(windowRectOnScreen(s, *a));
        }
      }
    }
    if (parent != nullptr) region.intersect(clientRectOnScreen(s, *parent));
    current = parent;
  }
  if ((w->style & WS_CLIPCHILDREN) != 0) {
    for (HWND child : w->children) {
      Window* c = findWindowRecord(s, child);
      if (c != nullptr && (c->style & WS_VISIBLE) != 0) region.subtract(windowRectOnScreen(s, *c));
    }
  }
  area.rects = region.rects();
  return area;
}

void installWindowSurfaces(WindowSurfaces* surfaces) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.surfaces = surfaces;
}

void systemColoursChanged() {
  std::vector<HWND> tops;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    tops = s.desktop.children;
  }
  for (HWND h : tops) SendMessageW(h, WM_SYSCOLORCHANGE, 0, 0);
  RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

}  // namespace shim::ui
