// TrackPopupMenu: the popup windows of class "#32768", their drawing, and the
// nested loop that runs them on the calling thread.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Threads.h"
#include "shim/user/Answers.h"
#include "shim/user/Dialogs.h"
#include "shim/user/MenuTable.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace {

// Runs a popup menu as a nested loop on the calling thread. TrackPopupMenuEx keeps a Tracking on
// its stack, opens the first popup, directs menu input to that popup's window and loops until done
// is set. Input is hit-tested against the open levels or, for keys, given to the innermost one;
// when idle, a responder may answer instead. A choice goes into chosen and then becomes the return
// value or a posted WM_COMMAND. Other threads reach a menu through gTrackings, where they may only
// request a cancel and wake its loop.
constexpr char16_t kPopupClass[] = u"#32768";
// What a popup adds to its widest item (frame and margins): owner-drawn
// menus that want a minimum width subtract it.
constexpr int kWidthAllowance = 28;
// These widths are used by both layOut and drawTextItem, so change them together. A 100-pixel text
// with a sub-menu measures 16 + 100 + 16 + 8 = 140.
constexpr int kCheckColumn = 16;
constexpr int kTextGap = 16;
constexpr int kArrowWidth = 8;
constexpr int kTextPadding = 8;
constexpr int kSeparatorHeight = 8;

// One open popup. It is held by unique_ptr because its window keeps a raw pointer to it, which
// must stay valid when the levels vector grows.
struct Level {
  HMENU menu = nullptr;
  HWND window = nullptr;
  // Read once, when the popup opens. Drawing and hit tests use this list, whereas viewItems and
  // commandAt read the menu again. rects runs parallel to it, index for index.
  std::vector<MenuItem> items;
  std::vector<RECT> rects;  // client coordinates
  int highlighted = -1;
  bool asked = false;  // the responder has seen it
};

// The state of one TrackPopupMenuEx call. Its own thread works on it without a lock; other threads
// read owner and wakeWindow under gTrackingsMutex and write only cancelRequested, hence the
// atomic.
struct Tracking {
  HWND owner = nullptr;
  UINT flags = 0;
  std::vector<std::unique_ptr<Level>> levels;  // the top popup first
  bool done = false;
  // Empty means nothing was chosen, which keeps a cancel apart from an item whose id is 0.
  std::optional<UINT> chosen;
  std::atomic<bool> cancelRequested{false};
  HWND wakeWindow = nullptr;
  // A press came since the menu opened: the release of the press that opened
  // it (a hold) is no tap on the menu.
  bool pressed = false;
};

// Set while this thread runs a menu. It makes a second TrackPopupMenuEx on the same thread fail
// and lets popupProcedure find its state.
thread_local Tracking* tTracking = nullptr;

// Every thread's tracking, for a WM_CANCELMODE sent from anywhere.
std::mutex gTrackingsMutex;
// Holds pointers to stack objects, so TrackPopupMenuEx must remove its entry under the mutex
// before it returns.
std::vector<Tracking*> gTrackings;

// TPM_NONOTIFY holds back WM_INITMENUPOPUP and WM_COMMAND only; WM_MEASUREITEM and WM_DRAWITEM are
// still sent, as owner-drawn items depend on them.
bool notifies(const Tracking& t) { return (t.flags & TPM_NONOTIFY) == 0; }

// layOut and paintLevel must select the same font, or the measured widths would not fit the drawn
// text.
HFONT menuFont() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

// Adds a size test to isSelectable, so that an owner-drawn item measured with zero height can't be
// reached by tap or key. The index must be in range.
bool hittable(const Level& level, int index) {
  const RECT& r = level.rects[static_cast<std::size_t>(index)];
  return r.bottom > r.top && r.right > r.left &&
         isSelectable(level.items[static_cast<std::size_t>(index)]);
}

// Null until openLevel has stored the pointer and again once closeLevelsAbove has cleared it, so
// messages sent during creation and destruction find no level.
Level* levelOf(HWND window) {
  return reinterpret_cast<Level*>(GetWindowLongPtrW(window, GWL_USERDATA));
}

// ---- Drawing ------------------------------------------------------------------

UINT drawState(const MenuItem& item, bool selected) {
  UINT state = selected ? ODS_SELECTED : 0;
  if ((item.flags & MF_CHECKED) != 0) state |= ODS_CHECKED;
  // Either flag gives both states, so an owner-drawn item looks the same to its owner whether it
  // was grayed or disabled.
  if ((item.flags & (MF_GRAYED | MF_DISABLED)) != 0) state |= ODS_GRAYED | ODS_DISABLED;
  return state;
}

void drawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  // The pen must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void drawTextItem(HDC dc, const MenuItem& item, const RECT& rect, bool selected) {
  // Only the highlight is filled here; the plain background comes from paintLevel.
  if (selected) FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
  const bool grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
  const COLORREF colour = GetSysColor(grayed     ? COLOR_GRAYTEXT
                                      : selected ? COLOR_HIGHLIGHTTEXT
                                                 : COLOR_MENUTEXT);
  const int middle = (rect.top + rect.bottom) / 2;
  if ((item.flags & MF_CHECKED) != 0) {
    // The tick runs from 4 to 13 pixels right of the edge and so stays inside the 16-pixel check
    // column.
    const int x = rect.left + 4;
    drawLine(dc, x, middle, x + 3, middle + 3, colour);
    drawLine(dc, x + 3, middle + 3, x + 9, middle - 3, colour);
  }
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  RECT textRect{rect.left + kCheckColumn, rect.top, rect.right - kTextGap, rect.bottom};
  DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &textRect,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (item.subMenu != nullptr) {
    const int x = rect.right - kArrowWidth - 4;
    // LineTo leaves out its end point, so the four vertical lines are 7, 5, 3 and 1 pixels high
    // and form a triangle pointing right.
    for (int i = 0; i < 4; ++i) drawLine(dc, x + i, middle - 3 + i, x + i, middle + 4 - i, colour);
  }
}

// Draws all items whatever part is invalid; the device context from BeginPaint clips the output to
// the update region. BeginPaint also validates that region, without which WM_PAINT would keep
// coming.
void paintLevel(HWND window, const Tracking& tracking, const Level& level) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
  HGDIOBJ oldFont = SelectObject(dc, menuFont());
  for (std::size_t i = 0; i < level.items.size(); ++i) {
    const RECT& rect = level.rects[i];
    if (rect.bottom <= rect.top) continue;
    const MenuItem& item = level.items[i];
    const bool selected = level.highlighted == static_cast<int>(i);
    if ((item.flags & MF_OWNERDRAW) != 0) {
      // For a menu the window field carries the menu handle and the control id is 0. The highlight
      // isn't filled beforehand: the owner has to draw it from the state.
      DRAWITEMSTRUCT draw{ODT_MENU,
                          0,
                          item.id,
                          ODA_DRAWENTIRE,
                          drawState(item, selected),
                          static_cast<HWND>(level.menu),
                          dc,
                          rect,
                          item.data};
      SendMessageW(tracking.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
    } else if ((item.flags & MF_SEPARATOR) != 0) {
      // A two-pixel band around the middle: an item from 40 to 48 gives 43 to 45.
      RECT line{rect.left + 2, (rect.top + rect.bottom) / 2 - 1, rect.right - 2,
                (rect.top + rect.bottom) / 2 + 1};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    } else {
      drawTextItem(dc, item, rect, selected);
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &paint);
}

// Only marks the end. The loop's ended step notices it, and the popups are closed by dismiss or
// TrackPopupMenuEx.
void cancel(Tracking& tracking) { tracking.done = true; }

// Runs on the thread that created the popup, so tTracking is the tracking the window belongs to. A
// paint with no level attached falls through to DefWindowProcW.
LRESULT popupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      if (tTracking != nullptr) {
        if (Level* level = levelOf(window)) {
          paintLevel(window, *tTracking, *level);
          return 0;
        }
      }
      break;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole popup
    case WM_CANCELMODE:
      if (tTracking != nullptr) cancel(*tTracking);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The class stays registered after the first menu, so later calls return at the lookup.
void registerPopupClass() {
  WNDCLASSW existing;
  if (GetClassInfoW(nullptr, kPopupClass, &existing)) return;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = popupProcedure;
  windowClass.lpszClassName = kPopupClass;
  RegisterClassW(&windowClass);
}

// ---- Opening and closing popups ---------------------------------------------------

struct Placement {
  int x;
  int y;
};

Placement fitOnScreen(int x, int y, int width, int height) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // The outer max comes last so that an oversized popup starts at 0. On a 1920-pixel screen, x
  // 1900 with width 200 becomes 1720; with width 2000 the min gives -80 and the max 0.
  x = std::max(0, std::min(x, screenWidth - width));
  y = std::max(0, std::min(y, screenHeight - height));
  return {x, y};
}

// Measures the items (WM_MEASUREITEM for owner-drawn ones) and lays them out
// from the top; answers the window's size.
SIZE layOut(const Tracking& tracking, Level& level) {
  // The popup's window does not exist yet, since its size is what is being worked out, so the
  // screen's device context serves for measuring.
  HDC dc = GetDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, menuFont());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  int widest = 0;
  int y = 0;
  level.rects.clear();
  // Heights are gathered first because each rectangle spans the full client width, known only
  // after the widest item has been found.
  std::vector<int> heights;
  for (const MenuItem& item : level.items) {
    int width = 0;
    int height = 0;
    if ((item.flags & MF_OWNERDRAW) != 0) {
      MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.id, 0, 0, item.data};
      SendMessageW(tracking.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
      // The owner's answer is unsigned; the cap keeps a huge value from turning negative or
      // overflowing the sums for one item.
      width = static_cast<int>(std::min<UINT>(measure.itemWidth, 0x7FFF));
      height = static_cast<int>(std::min<UINT>(measure.itemHeight, 0x7FFF));
    } else if ((item.flags & MF_SEPARATOR) != 0) {
      height = kSeparatorHeight;
    } else {
      RECT textRect{0, 0, 0, 0};
      DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &textRect,
                DT_SINGLELINE | DT_CALCRECT);
      width = kCheckColumn + (textRect.right - textRect.left) + kTextGap +
              (item.subMenu != nullptr ? kArrowWidth : 0);
      height = metrics.tmHeight + kTextPadding;
    }
    widest = std::max(widest, width);
    heights.push_back(height);
  }
  SelectObject(dc, oldFont);
  ReleaseDC(nullptr, dc);
  const int border = GetSystemMetrics(SM_CXBORDER);
  // The allowance includes the window's borders. With widest 140 and a border of 1, the window is
  // 168 wide and its client area 166.
  const int clientWidth = widest + kWidthAllowance - 2 * border;
  for (const int height : heights) {
    level.rects.push_back(RECT{0, y, clientWidth, y + height});
    y += height;
  }
  return SIZE{widest + kWidthAllowance, y + 2 * border};
}

// Opens a popup for `menu`; the first at (x, y) by the alignment flags, a
// sub-menu beside the item that opened it. False when there is nothing to
// show.
bool openLevel(Tracking& tracking, HMENU menu, int parentIndex, int x, int y) {
  // Must come before menuItems is called, so that the owner can still fill or change the menu in
  // its handler. The low word of lParam is the parent item's position, or 0 for the first popup.
  if (notifies(tracking)) {
    SendMessageW(tracking.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 parentIndex < 0 ? 0 : MAKELPARAM(parentIndex, 0));
  }
  auto items = menuItems(menu);
  if (!items || items->empty()) return false;
  auto level = std::make_unique<Level>();
  level->menu = menu;
  level->items = std::move(*items);
  const SIZE size = layOut(tracking, *level);
  Placement at{x, y};
  if (parentIndex < 0) {
    if ((tracking.flags & TPM_RIGHTALIGN) != 0) {
      at.x -= size.cx;
    } else if ((tracking.flags & TPM_CENTERALIGN) != 0) {
      at.x -= size.cx / 2;
    }
    if ((tracking.flags & TPM_BOTTOMALIGN) != 0) {
      at.y -= size.cy;
    } else if ((tracking.flags & TPM_VCENTERALIGN) != 0) {
      at.y -= size.cy / 2;
    }
  } else {
    // The parent is taken to be the last level, so deeper popups must be closed before a sub-menu
    // is opened, as openSubMenu does.
    const Level& parent = *tracking.levels.back();
    RECT parentRect;
    GetWindowRect(parent.window, &parentRect);
    POINT itemTop{0, parent.rects[static_cast<std::size_t>(parentIndex)].top};
    ClientToScreen(parent.window, &itemTop);
    // Raised by the border so that the first item lines up with its parent item: an item top at
    // 200 and a border of 1 put the window at 199.
    at = {parentRect.right, itemTop.y - GetSystemMetrics(SM_CYBORDER)};
    // Without room on the right, the sub-menu goes to the left of its parent; fitOnScreen then
    // clamps whatever still sticks out.
    if (at.x + size.cx > GetSystemMetrics(SM_CXSCREEN)) at.x = parentRect.left - size.cx;
  }
  at = fitOnScreen(at.x, at.y, size.cx, size.cy);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, kPopupClass, u"", WS_POPUP | WS_BORDER, at.x, at.y,
                                size.cx, size.cy, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return false;
  level->window = window;
  // Must be stored before ShowWindow, since popupProcedure needs it to paint. Moving the
  // unique_ptr into the vector leaves the Level's address unchanged.
  SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(level.get()));
  tracking.levels.push_back(std::move(level));
  // Activation stays where it was; the menu gets its input through setMenuInput instead.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return true;
}

// keep is the number of levels that remain, so 0 closes them all and closing an empty list does
// nothing. The innermost goes first, and its window's pointer is cleared before DestroyWindow so
// that late messages can't reach a Level about to be freed.
void closeLevelsAbove(Tracking& tracking, std::size_t keep) {
  while (tracking.levels.size() > keep) {
    HWND window = tracking.levels.back()->window;
    SetWindowLongPtrW(window, GWL_USERDATA, 0);
    DestroyWindow(window);
    tracking.levels.pop_back();
  }
}

void invalidateItem(const Level& level, int index) {
  // Accepts -1, which lets highlight pass its old and new index without checking for "none".
  if (index < 0 || index >= static_cast<int>(level.rects.size())) return;
  InvalidateRect(level.window, &level.rects[static_cast<std::size_t>(index)], TRUE);
}

void highlight(Level& level, int index) {
  // Spares a repaint for each mouse move within the same item.
  if (level.highlighted == index) return;
  invalidateItem(level, level.highlighted);
  level.highlighted = index;
  invalidateItem(level, index);
}

// Closing down to levelIndex makes that level the last one, which openLevel uses as the parent.
// The sub-menu may turn out empty, and then no level is added.
void openSubMenu(Tracking& tracking, std::size_t levelIndex, int itemIndex) {
  closeLevelsAbove(tracking, levelIndex + 1);
  const MenuItem& item = tracking.levels[levelIndex]->items[static_cast<std::size_t>(itemIndex)];
  openLevel(tracking, item.subMenu, itemIndex, 0, 0);
}

// A tap's or a key's choice of an item.
void activateItem(Tracking& tracking, std::size_t levelIndex, int itemIndex) {
  const MenuItem& item = tracking.levels[levelIndex]->items[static_cast<std::size_t>(itemIndex)];
  if (item.subMenu != nullptr) {
    // A sub-menu that is already open beside this item is left alone, so a second tap neither
    // closes nor reopens it.
    if (tracking.levels.size() <= levelIndex + 1 ||
        tracking.levels[levelIndex + 1]->menu != item.subMenu) {
      openSubMenu(tracking, levelIndex, itemIndex);
    }
    return;
  }
  tracking.chosen = item.id;
  tracking.done = true;
}

// ---- Input ------------------------------------------------------------------------

struct Hit {
  std::size_t level;
  int item;  // -1: on the popup but on no item
};

// Searches from the innermost popup outwards, because a sub-menu can lie over its parent. A point
// on a popup's frame answers -1 and does not fall through to the popup beneath. No value means the
// point is outside all popups.
std::optional<Hit> hitTest(const Tracking& tracking, POINT screen) {
  for (std::size_t l = tracking.levels.size(); l-- > 0;) {
    const Level& level = *tracking.levels[l];
    RECT windowRect;
    GetWindowRect(level.window, &windowRect);
    if (!rectContains(windowRect, screen)) continue;
    POINT client = screen;
    ScreenToClient(level.window, &client);
    for (std::size_t i = 0; i < level.rects.size(); ++i) {
      if (rectContains(level.rects[i], client)) return Hit{l, static_cast<int>(i)};
    }
    return Hit{l, -1};
  }
  return std::nullopt;
}

void handlePointer(Tracking& tracking, const MSG& message) {
  if (message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONDBLCLK) {
    tracking.pressed = true;
  }
  // Until a press arrives, moves and releases are ignored, so the finger or button that opened the
  // menu can be lifted without choosing or cancelling.
  if (!tracking.pressed) return;
  const std::optional<Hit> hit = hitTest(tracking, message.pt);
  // Pressing or dragging only highlights; the release makes the choice. A move without the button
  // down does neither.
  const bool releasing = message.message == WM_LBUTTONUP;
  const bool pressing = message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONDBLCLK ||
                        (message.message == WM_MOUSEMOVE && (message.wParam & MK_LBUTTON) != 0);
  if (!hit) {
    // A press outside the popups changes nothing yet; its release there cancels the menu.
    if (releasing) cancel(tracking);
    return;
  }
  if (hit->item < 0) return;
  Level& level = *tracking.levels[hit->level];
  // A release on a grayed item or a separator leaves the menu open.
  if (!hittable(level, hit->item)) return;
  if (pressing || releasing) highlight(level, hit->item);
  if (releasing) activateItem(tracking, hit->level, hit->item);
}

int nextSelectable(const Level& level, int from, int step) {
  const int count = static_cast<int>(level.items.size());
  int index = from;
  for (int n = 0; n < count; ++n) {
    // From -1, stepping down starts at the first item and stepping up at the last. Adding count
    // keeps the remainder from going negative: with 3 items, up from 0 gives (0 - 1 + 3) % 3 = 2.
    // The starting item is tried last, and -1 means none can be selected.
    index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
    if (hittable(level, index)) return index;
  }
  return -1;
}

// Keys go to the innermost popup. There must be at least one level, or size() - 1 would wrap;
// handle checks this first.
void handleKey(Tracking& tracking, int key) {
  const std::size_t innermost = tracking.levels.size() - 1;
  Level& level = *tracking.levels[innermost];
  switch (key) {
    case VK_UP:
    case VK_DOWN: {
      const int next = nextSelectable(level, level.highlighted, key == VK_DOWN ? 1 : -1);
      if (next >= 0) highlight(level, next);
      break;
    }
    case VK_RIGHT:
      if (level.highlighted >= 0 &&
          level.items[static_cast<std::size_t>(level.highlighted)].subMenu != nullptr) {
        openSubMenu(tracking, innermost, level.highlighted);
        // The sub-menu may not have opened, and then there is no new level to highlight in.
        if (tracking.levels.size() > innermost + 1) {
          Level& sub = *tracking.levels.back();
          highlight(sub, nextSelectable(sub, -1, 1));
        }
      }
      break;
    case VK_LEFT:
      // Closes the innermost popup only; on the first one the key does nothing.
      if (innermost > 0) closeLevelsAbove(tracking, innermost);
      break;
    case VK_RETURN:
      if (level.highlighted >= 0) activateItem(tracking, innermost, level.highlighted);
      break;
    case VK_ESCAPE:
      // Escape backs out one popup at a time and cancels the menu at the first.
      if (innermost == 0) {
        cancel(tracking);
      } else {
        closeLevelsAbove(tracking, innermost);
      }
      break;
    default:
      break;
  }
}

// Includes messages the menu has no use for, such as WM_CHAR and key releases, so that handle
// swallows them instead of letting them through to the popup window.
bool isMenuInput(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_CONTEXTMENU:
      return true;
    default:
      return false;
  }
}

// ---- The responder ----------------------------------------------------------------

std::vector<shim::ui::PopupMenuItemView> viewItems(HMENU menu, int depth) {
  std::vector<shim::ui::PopupMenuItemView> views;
  auto items = menuItems(menu);
  // The depth limit ends the recursion for a menu that contains itself. An invalid handle gives an
  // empty list.
  if (!items || depth > 16) return views;
  for (const MenuItem& item : *items) {
    shim::ui::PopupMenuItemView view{item.id, item.text, item.flags, {}};
    if (item.subMenu != nullptr) view.subMenu = viewItems(item.subMenu, depth + 1);
    views.push_back(std::move(view));
  }
  return views;
}

// The path of positions to the first command item with that id, sub-menus
// searched depth first.
bool pathToId(HMENU menu, UINT id, std::vector<int>& path, int depth) {
  auto items = menuItems(menu);
  if (!items || depth > 16) return false;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const MenuItem& item = (*items)[i];
    // Pushed before the test and popped on failure, so path has grown by exactly the route on
    // success and is unchanged otherwise. If item 0 opens a sub-menu starting with the id and item
    // 1 has it too, the route is 0, 0.
    path.push_back(static_cast<int>(i));
    if (item.subMenu == nullptr && item.id == id) return true;
    if (item.subMenu != nullptr && pathToId(item.subMenu, id, path, depth + 1)) return true;
    path.pop_back();
  }
  return false;
}

// The command at the end of a path a tap could follow, or why not.
std::optional<UINT> commandAt(HMENU menu, const std::vector<int>& path, std::string& why) {
  // Walks the menu data without opening popups, so the sub-menus on the way get no
  // WM_INITMENUPOPUP. Each step must be selectable; for {2, 0}, item 2 must open a sub-menu and
  // that one's item 0 must be a command.
  if (path.empty()) {
    why = "an empty path";
    return std::nullopt;
  }
  HMENU current = menu;
  for (std::size_t step = 0; step < path.size(); ++step) {
    auto items = menuItems(current);
    const int position = path[step];
    if (!items || position < 0 || position >= static_cast<int>(items->size())) {
      why = "no item at position " + std::to_string(position);
      return std::nullopt;
    }
    const MenuItem& item = (*items)[static_cast<std::size_t>(position)];
    if (!isSelectable(item)) {
      why = "the item at position " + std::to_string(position) +
            " is grayed, disabled or a separator";
      return std::nullopt;
    }
    const bool last = step + 1 == path.size();
    // One test for two errors: a path that stops at a sub-menu and one that goes on past a
    // command.
    if (last != (item.subMenu == nullptr)) {
      why = last ? "the item at position " + std::to_string(position) + " opens a sub-menu"
                 : "the item at position " + std::to_string(position) + " has no sub-menu";
      return std::nullopt;
    }
    if (last) return item.id;
    current = item.subMenu;
  }
  return std::nullopt;
}

// Asks the responder about the innermost popup if it has not seen it; false
// when there was nothing to ask.
bool askResponder(Tracking& tracking) {
  if (tracking.levels.empty()) return false;
  Level& level = *tracking.levels.back();
  if (level.asked) return false;
  // Set before the call, so a nested loop run by the responder doesn't ask about the same popup
  // again. A sub-menu opened later is a new Level and gets its own question.
  level.asked = true;
  std::shared_ptr<const shim::ui::PopupMenuResponder> responder;
  {
    State& s = state();
    // The lock covers only the copy. The responder runs without it and may call window functions,
    // while the shared_ptr keeps it alive even if it is replaced meanwhile.
    std::lock_guard lock(s.mutex);
    responder = s.popupMenuResponder;
  }
  if (responder == nullptr || !*responder) return false;
  shim::ui::PopupMenuView view;
  view.menu = level.menu;
  view.owner = tracking.owner;
  GetWindowRect(level.window, &view.screen);
  view.items = viewItems(level.menu, 0);
  const shim::ui::PopupMenuAnswer answer = (*responder)(view);
  using Kind = shim::ui::PopupMenuAnswer::Kind;
  if (answer.kind == Kind::UseInput) return true;
  if (answer.kind == Kind::Cancel) {
    shim::ui::appendCallLog("TrackPopupMenu cancelled by the responder");
    cancel(tracking);
    return true;
  }
  // Positions count from the popup that was asked about, not from the first menu. An id, when
  // given, takes precedence over a path.
  std::vector<int> path = answer.path;
  std::string why;
  std::optional<UINT> command;
  if (answer.id) {
    if (pathToId(level.menu, *answer.id, path, 0)) {
      command = commandAt(level.menu, path, why);
    } else {
      why = "no command item has that id";
    }
  } else {
    command = commandAt(level.menu, path, why);
  }
  // A refused answer is reported and cancels the menu, so the loop doesn't go on waiting for
  // input.
  if (!command) {
    const std::string asked =
        answer.id ? "id " + std::to_string(*answer.id) : std::string("a path of positions");
    shim::ui::reportFailure("The popup-menu responder chose " + asked +
                            ", which a tap could not choose: " + why);
    cancel(tracking);
    return true;
  }
  shim::ui::appendCallLog("TrackPopupMenu chose " + std::to_string(*command));
  // The command is taken directly, without opening or highlighting the items on the way.
  tracking.chosen = *command;
  tracking.done = true;
  return true;
}

// ---- The loop -----------------------------------------------------------------------

bool isOwnThreadWindow(HWND window) {
  return window != nullptr && IsWindow(window) &&
         GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// Takes the menu's input and notes a WM_CANCELMODE on its way; true when the
// message went to the menu.
bool handle(Tracking& tracking, const MSG& message) {
  // The list is empty once dismiss has run; messages then go to their own windows.
  if (tracking.levels.empty()) return false;
  // Input for all levels is addressed to the first popup's window, so sub-menus are told apart by
  // the screen point or by being innermost.
  if (isMenuInput(message.message) && message.hwnd == tracking.levels.front()->window) {
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
      handleKey(tracking, static_cast<int>(message.wParam));
    } else if (message.message != WM_KEYUP && message.message != WM_SYSKEYUP &&
               message.message != WM_CHAR && message.message != WM_CONTEXTMENU) {
      handlePointer(tracking, message);
    }
    return true;
  }
  // Only noted: false is returned, so the message still reaches its window.
  if (message.message == WM_CANCELMODE && isOwnThreadWindow(message.hwnd)) cancel(tracking);
  return false;
}

void runLoop(Tracking& tracking) {
  shim::ModalLoopSteps steps;
  steps.ended = [&] {
    // Must be tested first: dismiss sets done and empties the levels, and front() below needs one.
    if (tracking.done) return true;
    if (tracking.cancelRequested.load() || !IsWindow(tracking.owner) ||
        !IsMenu(tracking.levels.front()->menu)) {
      cancel(tracking);
    }
    return tracking.done;
  };
  steps.handle = [&](MSG& message) { return handle(tracking, message); };
  steps.idle = [&] { return askResponder(tracking); };
  // If the loop stops for a reason other than the ended step, the menu counts as cancelled.
  if (shim::runModalLoop(steps) != shim::ModalLoopEnd::Ended) cancel(tracking);
}

// Names the window that receives the menu's input; null gives the input back. The state is shared,
// hence the lock.
void setMenuInput(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.menuInput = window;
  bump(s);
}

// Closes the popups and gives the input back at once. Whatever runs nested
// inside the menu's loop (a dialog whose owner it disables) then gets the
// taps and keys, and the loop ends as soon as it reads again.
void dismiss(Tracking& tracking) {
  cancel(tracking);
  closeLevelsAbove(tracking, 0);
  setMenuInput(nullptr);
  // With no window the message goes to this thread's own queue, so a waiting loop wakes and sees
  // done.
  PostMessageW(nullptr, WM_NULL, 0, 0);
}

}  // namespace

namespace shim::user {

// Affects menus whose owner is the given window or one of its descendants. The lock is held while
// another thread's Tracking is used, because that thread has to take it to unregister before the
// object goes away.
void menuCancelModeSent(HWND window) {
  bool ownMenu = false;
  {
    std::lock_guard lock(gTrackingsMutex);
    for (Tracking* tracking : gTrackings) {
      if (window != tracking->owner && !IsChild(window, tracking->owner)) continue;
      // Popups can be closed only by their own thread, so another thread's menu gets just the flag
      // and a message to wake its loop. This thread's menu is dismissed after the lock is
      // released, as destroying windows can send messages that lead back here.
      if (tracking == tTracking) {
        ownMenu = true;
      } else {
        tracking->cancelRequested = true;
        PostMessageW(tracking->wakeWindow, WM_NULL, 0, 0);
      }
    }
  }
  // The menu of this thread: the popups go before the message arrives.
  if (ownMenu) dismiss(*tTracking);
}

}  // namespace shim::user

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  auto items = menuItems(menu);
  if (!items) return shim::failWithError<BOOL>(ERROR_INVALID_MENU_HANDLE);
  if (owner == nullptr || !IsWindow(owner)) {
    return shim::failWithError<BOOL>(ERROR_INVALID_WINDOW_HANDLE);
  }
  // Both cases return FALSE without setting an error. One thread can run only one menu at a time.
  if (items->empty() || tTracking != nullptr) return FALSE;
  registerPopupClass();

  Tracking tracking;
  tracking.owner = owner;
  tracking.flags = flags;
  // Set before openLevel, which sends messages to the owner: a menu tracked from such a handler is
  // refused, and the popup's first paint finds its state.
  tTracking = &tracking;
  if (openLevel(tracking, menu, -1, x, y)) {
    // Filled in before the tracking is registered, because other threads read it as soon as it is
    // in gTrackings.
    tracking.wakeWindow = tracking.levels.front()->window;
    setMenuInput(tracking.wakeWindow);
    {
      std::lock_guard lock(gTrackingsMutex);
      gTrackings.push_back(&tracking);
    }
    runLoop(tracking);
    {
      std::lock_guard lock(gTrackingsMutex);
      gTrackings.erase(std::remove(gTrackings.begin(), gTrackings.end(), &tracking),
                       gTrackings.end());
    }
    setMenuInput(nullptr);
  }
  // Does nothing if dismiss has already closed the popups.
  closeLevelsAbove(tracking, 0);
  tTracking = nullptr;

  if (!tracking.chosen) return FALSE;
  // The caller gets the id and no WM_COMMAND is posted. An id of 0 can't be told from no choice
  // here.
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(*tracking.chosen);
  if (notifies(tracking) && IsWindow(owner)) {
    // Posted, not sent, so the owner handles the command after this call has returned. Only the
    // low 16 bits of the id fit: 0x12345 arrives as 0x2345.
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(*tracking.chosen & 0xFFFF), 0), 0);
  }
  return TRUE;
}

// The reserved number and the rectangle have no effect.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

namespace shim::ui {

// Sees only a menu run by the calling thread. The innermost popup is searched first, so its item
// wins when a label occurs twice, yet the labels of all open popups are collected.
PopupItemSearch findOpenPopupItem(std::u16string_view label) {
  PopupItemSearch found;
  const Tracking* tracking = tTracking;
  if (tracking == nullptr || tracking->done) return found;
  found.menuOpen = true;
  for (auto level = tracking->levels.rbegin(); level != tracking->levels.rend(); ++level) {
    for (std::size_t i = 0; i < (*level)->items.size(); ++i) {
      const MenuItem& item = (*level)->items[i];
      if ((item.flags & MF_SEPARATOR) != 0) continue;
      // What a person reads: no mnemonic marks, no accelerator after a tab.
      std::u16string shown;
      // "&Open\tCtrl+O" is compared as "Open"; without a tab, find answers npos and substr takes
      // the whole text.
      for (char16_t c : item.text.substr(0, item.text.find(u'\t'))) {
        if (c != u'&') shown += c;
      }
      found.labels.push_back(shown);
      if (shown != label || found.point) continue;
      const RECT& r = (*level)->rects[i];
      POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen((*level)->window, &centre);
      found.point = centre;
      // A grayed item still gets a point, so the caller must check this before tapping it.
      found.selectable = isSelectable(item);
    }
  }
  return found;
}

}  // namespace shim::ui
