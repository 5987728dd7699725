// "SysHeader32": a row of column titles. A press within four pixels of an
// item's right edge drags its width (HDN_BEGINTRACKW, HDN_TRACKW,
// HDN_ENDTRACKW, then HDN_ITEMCHANGINGW and HDN_ITEMCHANGEDW at the release);
// with HDS_BUTTONS a tap elsewhere presses the item and sends HDN_ITEMCLICKW
// at a release inside it. Only wide codes are sent.
//
// The items live in a table keyed by window, removed at WM_NCDESTROY.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/ControlSupport.h"

namespace shim::controls {
namespace {

// The slop is inclusive and applies on both sides of an edge: with an edge at 100, a press from x
// = 96 to x = 104 takes the divider.
constexpr int kDividerSlop = 4;
constexpr int kTextMargin = 4;

// Items are kept in display order. A left edge is not stored but follows from the widths before
// it, so changing one width moves the items to its right without further work.
struct HeaderItem {
  std::u16string text;
  int width = 0;
  int format = HDF_LEFT | HDF_STRING;
  LPARAM data = 0;
  // An index into HeaderState::images, used when `format` has HDF_IMAGE.
  int image = 0;
};

// `pressed` and `tracking` are indices into `items`, with -1 for none. One press sets at most one
// of them, since press() returns as soon as it has dealt with a divider.
struct HeaderState {
  std::vector<HeaderItem> items;
  // Borrowed from whoever sent HDM_SETIMAGELIST; it is not destroyed here.
  HIMAGELIST images = nullptr;
  int pressed = -1;  // the item pressed as a button
  // Follows the pointer while the button is held, so a pressed item is drawn raised again when the
  // pointer leaves it.
  bool pressedInside = false;
  int tracking = -1;  // the item whose divider is dragged
};

// Guards the map itself, not the states in it: stateOf() has released the lock by the time its
// caller uses the reference.
std::mutex tableMutex;
std::map<HWND, HeaderState>& table() {
  // Allocated and never deleted, so no destructor takes the map away at process exit.
  static auto* headers = new std::map<HWND, HeaderState>();
  return *headers;
}

// The first lookup for a window creates an empty state, so no message has to set one up. Other
// windows coming and going do not move a map node, so the reference holds until WM_NCDESTROY
// erases this window's entry.
HeaderState& stateOf(HWND header) {
  std::lock_guard lock(tableMutex);
  return table()[header];
}

int itemCount(HWND header) { return static_cast<int>(stateOf(header).items.size()); }

// Adds up the widths before `index`, which must be a valid item. With widths 50, 80 and 30, item 1
// spans 50 to 130; the height is that of the client area.
RECT itemRect(HWND header, int index) {
  RECT client{};
  GetClientRect(header, &client);
  const auto& items = stateOf(header).items;
  int left = 0;
  for (int i = 0; i < index; ++i) left += items[static_cast<size_t>(i)].width;
  return RECT{left, 0, left + items[static_cast<size_t>(index)].width, client.bottom};
}

// The item under x, or -1.
int itemAt(HWND header, int x) {
  int left = 0;
  const auto& items = stateOf(header).items;
  for (size_t i = 0; i < items.size(); ++i) {
    // The range is half open, so x on a shared edge belongs to the item on its right, and an item
    // of width 0 is not hit.
    if (x >= left && x < left + items[i].width) return static_cast<int>(i);
    left += items[i].width;
  }
  return -1;
}

// The item whose right edge lies within the slop of x (the rightmost), or -1.
int dividerAt(HWND header, int x) {
  int right = 0;
  int found = -1;
  const auto& items = stateOf(header).items;
  for (size_t i = 0; i < items.size(); ++i) {
    right += items[i].width;
    // Later matches overwrite earlier ones. With widths 50 and 0 both edges lie at 50 and item 1
    // is found, which lets a column shrunk to nothing be dragged open again.
    if (std::abs(x - right) <= kDividerSlop) found = static_cast<int>(i);
  }
  return found;
}

// Fills `out` from an item as HDM_GETITEMW does.
void readItem(const HeaderItem& item, HDITEMW& out) {
  // The caller's mask chooses the fields; those not asked for are left as they were.
  if ((out.mask & HDI_WIDTH) != 0) out.cxy = item.width;
  if ((out.mask & HDI_FORMAT) != 0) out.fmt = item.format;
  if ((out.mask & HDI_LPARAM) != 0) out.lParam = item.data;
  if ((out.mask & HDI_IMAGE) != 0) out.iImage = item.image;
  if ((out.mask & HDI_TEXT) != 0 && out.pszText != nullptr && out.cchTextMax > 0) {
    // cchTextMax counts the terminator, so with room for 4 the text "Name" is cut to "Nam" and
    // still ends in a zero.
    const size_t length = std::min(item.text.size(), static_cast<size_t>(out.cchTextMax - 1));
    std::copy_n(item.text.data(), length, out.pszText);
    out.pszText[length] = 0;
  }
}

// Changes just the fields named by the mask. HDM_SETITEMW uses it on a live item and
// HDM_INSERTITEMW on a default one.
void writeItem(HeaderItem& item, const HDITEMW& in) {
  // A negative width becomes 0, which keeps the right edges in ascending order for itemAt() and
  // dividerAt().
  if ((in.mask & HDI_WIDTH) != 0) item.width = std::max(0, in.cxy);
  if ((in.mask & HDI_FORMAT) != 0) item.format = in.fmt;
  if ((in.mask & HDI_LPARAM) != 0) item.data = in.lParam;
  if ((in.mask & HDI_IMAGE) != 0) item.image = in.iImage;
  if ((in.mask & HDI_TEXT) != 0) item.text = in.pszText != nullptr ? in.pszText : u"";
}

// A header notification about `index` carrying its width (`width`).
LRESULT notifyItem(HWND header, UINT code, int index, int width) {
  // The item is a local, so the pointer in the notice is good until this function returns. A width
  // the parent writes into it is dropped; what counts is the returned answer.
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = width;
  NMHEADERW notice{};
  notice.iItem = index;
  notice.iButton = 0;
  notice.pitem = &item;
  return notifyParent(header, notice.hdr, code);
}

// Draws item by item and lets the parent step in through NM_CUSTOMDRAW: once before the whole
// header, then around the items if that first answer asked for it, and once at the end if it asked
// for that.
void paint(HWND header) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(header, &ps);
  RECT client{};
  GetClientRect(header, &client);
  // fErase is still set when WM_ERASEBKGND did not report the background as erased, so it is
  // filled here instead.
  if (ps.fErase) FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HFONT font = controlFont(header);
  HGDIOBJ oldFont = SelectObject(dc, font);
  NMCUSTOMDRAW draw{};
  draw.hdc = dc;
  draw.rc = client;
  draw.dwDrawStage = CDDS_PREPAINT;
  const LRESULT answer = notifyParent(header, draw.hdr, NM_CUSTOMDRAW);
  const bool perItem = (answer & CDRF_NOTIFYITEMDRAW) != 0;
  const int count = itemCount(header);
  for (int i = 0; i < count; ++i) {
    const RECT rect = itemRect(header, i);
    const HeaderState& state = stateOf(header);
    const bool pressed = state.pressed == i && state.pressedInside;
    // Colours and font are set afresh for each item, so what a handler selected for one item does
    // not carry over to the next.
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SelectObject(dc, font);
    LRESULT itemAnswer = CDRF_DODEFAULT;
    if (perItem) {
      draw = NMCUSTOMDRAW{};
      draw.hdc = dc;
      draw.rc = rect;
      draw.dwDrawStage = CDDS_ITEMPREPAINT;
      draw.dwItemSpec = static_cast<DWORD_PTR>(i);
      draw.uItemState = pressed ? CDIS_SELECTED : 0;
      draw.lItemlParam = stateOf(header).items[static_cast<size_t>(i)].data;
      itemAnswer = notifyParent(header, draw.hdr, NM_CUSTOMDRAW);
      // A font the handler selected counts only when it answers CDRF_NEWFONT; otherwise the
      // header's own font goes back.
      if ((itemAnswer & CDRF_NEWFONT) == 0) SelectObject(dc, font);
    }
    // The handler has just run and may have removed items, so the index is compared with the
    // current count before the item is read.
    if ((itemAnswer & CDRF_SKIPDEFAULT) == 0 && i < itemCount(header)) {
      // A copy, so the drawing below does not depend on the vector staying as it is.
      const HeaderItem item = stateOf(header).items[static_cast<size_t>(i)];
      // The face takes the device context's background colour, which is how a handler's SetBkColor
      // reaches the item.
      HBRUSH face = CreateSolidBrush(GetBkColor(dc));
      FillRect(dc, &rect, face);
      DeleteObject(face);
      RECT edge = rect;
      DrawEdge(dc, &edge, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      // A pressed item's content moves one pixel right and down. For an item from 50 to 130 the
      // content spans 54 to 126, or 55 to 126 while pressed.
      RECT inner{rect.left + kTextMargin + (pressed ? 1 : 0), rect.top + (pressed ? 1 : 0),
                 rect.right - kTextMargin, rect.bottom};
      HIMAGELIST images = stateOf(header).images;
      int cx = 0;
      int cy = 0;
      // ImageList_GetIconSize fails for a null or destroyed list, so the item is then drawn
      // without its image and the text keeps the full width.
      if ((item.format & HDF_IMAGE) != 0 && ImageList_GetIconSize(images, &cx, &cy)) {
        // Centred vertically: in a header 24 high, an image 16 high starts at y = 4, or at 5 while
        // pressed.
        ImageList_Draw(images, item.image, dc, inner.left, inner.top + (inner.bottom - cy) / 2,
                       ILD_NORMAL);
        inner.left += cx + kTextMargin;
      }
      // Text is left out only when HDF_IMAGE is set without HDF_STRING; an item with neither flag
      // still shows its text.
      if ((item.format & HDF_STRING) != 0 || (item.format & HDF_IMAGE) == 0) {
        const int justify = item.format & HDF_JUSTIFYMASK;
        const UINT align = justify == HDF_RIGHT ? DT_RIGHT : justify == HDF_CENTER ? DT_CENTER : 0;
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &inner,
                  align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      }
    }
    // `draw` still describes this item, so only the stage changes. Without per-item drawing the
    // answer is CDRF_DODEFAULT and this is not reached.
    if ((itemAnswer & CDRF_NOTIFYPOSTPAINT) != 0) {
      draw.dwDrawStage = CDDS_ITEMPOSTPAINT;
      notifyParent(header, draw.hdr, NM_CUSTOMDRAW);
    }
  }
  if ((answer & CDRF_NOTIFYPOSTPAINT) != 0) {
    draw = NMCUSTOMDRAW{};
    draw.hdc = dc;
    draw.rc = client;
    draw.dwDrawStage = CDDS_POSTPAINT;
    notifyParent(header, draw.hdr, NM_CUSTOMDRAW);
  }
  // The header's font must be out of the device context before EndPaint gives the context back.
  SelectObject(dc, oldFont);
  EndPaint(header, &ps);
}

// Dividers are tried before items, because the slop reaches into the items on both sides. `second`
// marks the second press of a double-click.
void press(HWND header, POINT point, bool second) {
  const int divider = dividerAt(header, point.x);
  if (divider >= 0) {
    // A double-click on a divider is reported with the current width and starts no drag.
    if (second) {
      notifyItem(header, HDN_DIVIDERDBLCLICKW, divider,
                 itemRect(header, divider).right - itemRect(header, divider).left);
      return;
    }
    const int width = stateOf(header).items[static_cast<size_t>(divider)].width;
    // A non-zero answer from the parent refuses the drag, and no state has been changed by then.
    if (notifyItem(header, HDN_BEGINTRACKW, divider, width) != 0) return;
    stateOf(header).tracking = divider;
    // With the capture, moves and the release still arrive after the pointer has left the header.
    SetCapture(header);
    return;
  }
  if ((GetWindowLongW(header, GWL_STYLE) & HDS_BUTTONS) == 0) return;
  const int item = itemAt(header, point.x);
  if (item < 0) return;
  HeaderState& state = stateOf(header);
  state.pressed = item;
  state.pressedInside = true;
  SetCapture(header);
  InvalidateRect(header, nullptr, FALSE);
}

// The width that puts the right edge under the pointer. For an item starting at 50, x = 120 gives
// 70, and x = 30 gives 0 rather than -20.
int trackedWidth(HWND header, int index, POINT point) {
  return std::max(0, static_cast<int>(point.x - itemRect(header, index).left));
}

void move(HWND header, POINT point) {
  HeaderState& state = stateOf(header);
  if (state.tracking >= 0) {
    // The stored width stays as it is during the drag; only the parent hears of the new one.
    // release() stores it.
    notifyItem(header, HDN_TRACKW, state.tracking, trackedWidth(header, state.tracking, point));
  } else if (state.pressed >= 0) {
    RECT client{};
    GetClientRect(header, &client);
    const bool inside = contains(itemRect(header, state.pressed), point);
    // Repaints when the pointer crosses the item's border, not at each move.
    if (inside != state.pressedInside) {
      state.pressedInside = inside;
      InvalidateRect(header, nullptr, FALSE);
    }
  }
}

// Copies the state, clears it, and only then gives up the capture. ReleaseCapture sends
// WM_CAPTURECHANGED, whose handler would otherwise treat the finished press as cancelled. The
// parent is told last, when the header is idle again.
void release(HWND header, POINT point) {
  HeaderState& state = stateOf(header);
  const int tracking = state.tracking;
  const int pressed = state.pressed;
  const bool inside =
      state.pressedInside && pressed >= 0 && contains(itemRect(header, pressed), point);
  state.tracking = -1;
  state.pressed = -1;
  state.pressedInside = false;
  if (GetCapture() == header) ReleaseCapture();
  if (tracking >= 0) {
    const int width = trackedWidth(header, tracking, point);
    notifyItem(header, HDN_ENDTRACKW, tracking, width);
    // The parent can refuse the new width with a non-zero answer. Its handlers may also have
    // deleted items, hence the second test of the index.
    if (notifyItem(header, HDN_ITEMCHANGINGW, tracking, width) == 0 &&
        tracking < itemCount(header)) {
      stateOf(header).items[static_cast<size_t>(tracking)].width = width;
      InvalidateRect(header, nullptr, TRUE);
      notifyItem(header, HDN_ITEMCHANGEDW, tracking, width);
    }
  } else if (pressed >= 0) {
    InvalidateRect(header, nullptr, FALSE);
    if (inside) notifyItem(header, HDN_ITEMCLICKW, pressed, 0);
  }
}

// Background erasing is answered before handleCommon() sees the message; what handleCommon()
// leaves goes to the switch, and the rest to DefWindowProcW.
LRESULT headerProcedure(HWND header, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {  // the background; a subclass may erase it its own way
    RECT client{};
    GetClientRect(header, &client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
    // Says the background is erased, so BeginPaint reports fErase as false and paint() does not
    // fill it again.
    return 1;
  }
  if (const Handled common = handleCommon(header, message, wParam, lParam); common.handled) {
    return common.answer;
  }
  switch (message) {
    case WM_PAINT:
      paint(header);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      press(header, pointOf(lParam), message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      move(header, pointOf(lParam));
      return 0;
    case WM_LBUTTONUP:
      release(header, pointOf(lParam));
      return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED: {
      HeaderState& state = stateOf(header);
      // Another window has taken the capture, so a drag or press ends without a width change or a
      // click. pressedInside may stay true, because paint() also wants a matching `pressed`.
      if (GetCapture() != header && (state.tracking >= 0 || state.pressed >= 0)) {
        state.tracking = -1;
        state.pressed = -1;
        InvalidateRect(header, nullptr, FALSE);
      }
      return 0;
    }
    case HDM_GETITEMCOUNT:
      return itemCount(header);
    case HDM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const HDITEMW*>(lParam);
      if (in == nullptr) return -1;
      HeaderItem item;
      // Fields outside the mask keep the defaults of HeaderItem: width 0, left-aligned, text
      // shown.
      writeItem(item, *in);
      HeaderState& state = stateOf(header);
      // An index past the end appends: with 3 items, 10 inserts at 3, and 3 is returned.
      const size_t at = std::min(static_cast<size_t>(wParam), state.items.size());
      state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(at), item);
      InvalidateRect(header, nullptr, TRUE);
      return static_cast<LRESULT>(at);
    }
    case HDM_DELETEITEM: {
      HeaderState& state = stateOf(header);
      // wParam is unsigned, so a negative index arrives as a huge one and fails the same test.
      if (wParam >= state.items.size()) return FALSE;
      state.items.erase(state.items.begin() + static_cast<std::ptrdiff_t>(wParam));
      InvalidateRect(header, nullptr, TRUE);
      return TRUE;
    }
    case HDM_GETITEMW: {
      auto* out = reinterpret_cast<HDITEMW*>(lParam);
      const HeaderState& state = stateOf(header);
      if (out == nullptr || wParam >= state.items.size()) return FALSE;
      readItem(state.items[wParam], *out);
      return TRUE;
    }
    case HDM_SETITEMW: {
      const auto* in = reinterpret_cast<const HDITEMW*>(lParam);
      HeaderState& state = stateOf(header);
      if (in == nullptr || wParam >= state.items.size()) return FALSE;
      writeItem(state.items[wParam], *in);
      InvalidateRect(header, nullptr, TRUE);
      return TRUE;
    }
    case HDM_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (out == nullptr || wParam >= static_cast<WPARAM>(itemCount(header))) return FALSE;
      *out = itemRect(header, static_cast<int>(wParam));
      return TRUE;
    }
    case HDM_SETIMAGELIST: {
      HeaderState& state = stateOf(header);
      // The previous list is returned, not destroyed, so the sender can dispose of it.
      const HIMAGELIST old = state.images;
      state.images = reinterpret_cast<HIMAGELIST>(lParam);
      InvalidateRect(header, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(stateOf(header).images);
    // This is the last message a window gets. Erasing earlier would not last, since a later
    // stateOf() would create a new entry.
    case WM_NCDESTROY: {
      std::lock_guard lock(tableMutex);
      table().erase(header);  // the image list is the caller's
      return DefWindowProcW(header, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(header, message, wParam, lParam);
  }
}

}  // namespace

// Without CS_DBLCLKS no WM_LBUTTONDBLCLK would arrive, and press() could not report a double-click
// on a divider.
void registerHeader() { registerControlClass(WC_HEADERW, headerProcedure, CS_DBLCLKS, 1); }

}  // namespace shim::controls
