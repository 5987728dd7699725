// "SysListView32": items with sub-items shown as a report (rows under a
// header, one column per sub-item) or as a list (column-major in the width of
// column 0); LVS_ICON and LVS_SMALLICON are laid out as a list, LVS_OWNERDATA
// is refused at creation. The styles are read at each layout.
//
// Selection changes go through one path: LVN_ITEMCHANGING (non-zero refuses)
// and LVN_ITEMCHANGED per item, losers first, the gainer last; the control
// re-reads its items after each send, since handlers may call back into it.
//
// The header is a "SysHeader32" child (id 0) that keeps the columns' titles,
// widths and formats; the list keeps each column's sub-item. Items live in a
// table keyed by window, removed at WM_NCDESTROY.
//
// A report whose columns are wider than its rows' area shows a horizontal
// scroll bar and scrolls its rows and its header sideways together
// (WM_HSCROLL); the other views have none.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/ControlSupport.h"

namespace shim::controls {
namespace {

// Pixels left before the state image and on each side of a label's text. partsOf, drawText and
// autoWidth all count with it, so a change moves the label boxes, the drawn text and the automatic
// column widths together.
constexpr int kMargin = 2;
constexpr int kListColumnWidth = 100;
constexpr int kWheelRows = 3;
// How far a report scrolls sideways for one line of its horizontal bar.
constexpr int kColumnScrollStep = 16;
// Identifies the timer that holds back a label edit until the double-click time has passed;
// WM_TIMER ignores any other id.
constexpr UINT_PTR kEditTimer = 1;

struct ListItem {
  // insertItem makes at least one entry, so texts[0] is read without a check in partsOf, beginEdit
  // and endEdit. Higher sub-items exist only once set, and a read of a missing one must fall back
  // to an empty string.
  std::vector<std::u16string> texts;  // by sub-item
  // The LVIS_ bits. Bits 12 to 15 hold the number of the state image, counted from one, with 0 for
  // none.
  UINT state = 0;
  int image = 0;
  LPARAM data = 0;
  int indent = 0;
};

// Everything kept for one list window. std::map does not move its nodes, so a reference from
// stateOf stays good while other lists come and go, and dies when destroy erases the entry.
// References into `items` are shorter-lived: a handler that inserts or deletes during a
// notification can invalidate them.
struct ListState {
  std::vector<ListItem> items;
  // Runs parallel to the header's items: position c means the same column in both. Whatever
  // inserts or deletes a column must change both sides at the same position, or cells show another
  // column's text.
  std::vector<int> subItems;  // per column
  HWND header = nullptr;
  // Indexed by the LVSIL_ values: normal, small and state images.
  HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
  // The check box images the control made for itself. The same handle also sits in
  // images[LVSIL_STATE], so destroy must take care to free it once. Non-null also tells insertItem
  // to start new items on state image 1.
  HIMAGELIST ownStateImages = nullptr;
  DWORD exStyle = 0;
  // CLR_DEFAULT stands for the system colour and is resolved by colourOr at each drawing, so the
  // stored value never freezes one system colour.
  COLORREF textColor = CLR_DEFAULT;
  COLORREF textBkColor = CLR_DEFAULT;
  COLORREF bkColor = CLR_DEFAULT;
  // Index of the first item shown. In the list view setTop leaves it on a multiple of
  // rowsPerColumn, so that a column starts at its first row.
  int top = 0;
  int left = 0;  // how far a report is scrolled sideways, in pixels
  // Counts only while the list has no columns; after that the header's width for column 0 is used.
  int listColumnWidth = kListColumnWidth;
  // Has to be noted at creation, because showing or hiding the bar later changes the WS_VSCROLL
  // bit in the window's style.
  bool styleHasBar = false;  // WS_VSCROLL given at creation
  bool focused = false;
  HWND edit = nullptr;  // the label being edited
  int editItem = -1;
  int pressedLabel = -1;  // a press on the focus item's label: its release is a tap there
  int pendingEdit = -1;   // a tap on the focus item's label, waiting out a second tap
};

// Guards lookup and removal in the map. The fields of a ListState are used after the lock has been
// released and are not covered by it.
std::mutex tableMutex;
std::map<HWND, ListState>& table() {
  // Allocated once and left in place, so that no static destructor takes the table away while a
  // window may still receive messages at exit.
  static auto* lists = new std::map<HWND, ListState>();
  return *lists;
}

ListState& stateOf(HWND list) {
  std::lock_guard lock(tableMutex);
  // operator[] makes a default entry on the first call for a window, so messages that arrive
  // before WM_CREATE already find a state with no items and a null header.
  return table()[list];
}

DWORD styleOf(HWND list) { return static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE)); }
bool isReport(HWND list) { return (styleOf(list) & LVS_TYPEMASK) == LVS_REPORT; }
int itemCount(HWND list) { return static_cast<int>(stateOf(list).items.size()); }
// Asked for indices from callers and again after notifications. It tells only that the index is in
// range, not that it still names the same item: deleting an earlier item shifts the later ones
// down by one.
bool validItem(HWND list, int index) { return index >= 0 && index < itemCount(list); }

COLORREF colourOr(COLORREF value, int systemIndex) {
  return value == CLR_DEFAULT ? GetSysColor(systemIndex) : value;
}

int rowHeight(HWND list) {
  const ListState& state = stateOf(list);
  // The tallest of text and images decides. A font height of 16 gives 20, and a small image 24
  // high raises the row to 24. The result is worked out afresh each time, so a new font or image
  // list takes effect at the next layout.
  return std::max({fontHeight(list) + 4,
                   static_cast<int>(imageListIconSize(state.images[LVSIL_SMALL]).cy),
                   static_cast<int>(imageListIconSize(state.images[LVSIL_STATE]).cy)});
}

bool showsHeader(HWND list) { return isReport(list) && (styleOf(list) & LVS_NOCOLUMNHEADER) == 0; }

// 0 is also the signal for layout to hide the header and start the rows at the top of the client
// area.
int headerHeight(HWND list) { return showsHeader(list) ? fontHeight(list) + 6 : 0; }

// Places or hides the header as the style asks; answers the rows' area.
RECT layout(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  HWND header = stateOf(list).header;
  const int height = headerHeight(list);
  if (header != nullptr) {
    const bool visible = IsWindowVisible(header) != FALSE;
    if (height > 0) {
      // Scrolled sideways with the rows, and reaching the right edge.
      const int left = stateOf(list).left;
      RECT now{};
      GetWindowRect(header, &now);
      MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&now), 2);
      // layout is called for nearly every question about geometry, such as itemBounds and
      // countPerPage. The header is therefore moved only when its visibility, left edge, height or
      // right edge differs from what is wanted.
      if (!visible || now.left != -left || now.bottom - now.top != height ||
          now.right != client.right) {
        // The width grows by the distance scrolled: in a client area 300 wide scrolled by 40, the
        // header starts at -40 and is 340 wide, so its right edge still meets 300.
        SetWindowPos(header, nullptr, -left, 0, client.right + left, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      }
    } else if (visible) {
      ShowWindow(header, SW_HIDE);
    }
  }
  // In a very low window this can lie below client.bottom and give a negative height, which is why
  // the row counts taken from the area are raised to at least 1.
  client.top = height;
  return client;
}

int columnCount(HWND list) { return static_cast<int>(stateOf(list).subItems.size()); }

int columnWidth(HWND list, int column) {
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  // The header alone stores the widths, so each question goes to it. If it does not know the
  // column, the column counts as 0 wide and drops out of the sums.
  if (!SendMessageW(stateOf(list).header, HDM_GETITEMW, static_cast<WPARAM>(column),
                    reinterpret_cast<LPARAM>(&item))) {
    return 0;
  }
  return item.cxy;
}

int columnsWidth(HWND list) {
  int width = 0;
  for (int c = 0; c < columnCount(list); ++c) width += columnWidth(list, c);
  return width;
}

int columnFormat(HWND list, int column) {
  HDITEMW item{};
  // `item` starts zeroed, so when the header does not answer, the format stays 0, which means
  // left-aligned.
  item.mask = HDI_FORMAT;
  SendMessageW(stateOf(list).header, HDM_GETITEMW, static_cast<WPARAM>(column),
               reinterpret_cast<LPARAM>(&item));
  return item.fmt;
}

// The width of one list-view column.
int listColumnWidth(HWND list) {
  // Once a column exists its width in the header wins over the stored one; setColumnWidth
  // therefore writes both.
  return columnCount(list) > 0 ? columnWidth(list, 0) : stateOf(list).listColumnWidth;
}

int rowsPerColumn(HWND list) {
  const RECT area = layout(list);
  // Counts whole rows only: an area 105 high with rows of 20 gives 5. The minimum of 1 matters
  // because itemBounds and setTop divide by this number.
  return std::max(1, static_cast<int>(area.bottom - area.top) / rowHeight(list));
}

int countPerPage(HWND list) {
  const RECT area = layout(list);
  const int rows = std::max(1, static_cast<int>(area.bottom - area.top) / rowHeight(list));
  // A page counts only what fits completely. With 5 rows, an area 320 wide and columns of 100, the
  // list view's page is 3 columns or 15 items; the partly visible fourth column is left to paint
  // and hitTest to add.
  if (isReport(list)) return rows;
  const int columns =
      std::max(1, static_cast<int>(area.right) / std::max(1, listColumnWidth(list)));
  return rows * columns;
}

// Works for any index, including items scrolled out of view, whose bounds then lie above, below or
// beside the area. It does not look at the item, so the caller checks that it exists.
RECT itemBounds(HWND list, int index) {
  const RECT area = layout(list);
  const int height = rowHeight(list);
  const int top = stateOf(list).top;
  if (isReport(list)) {
    const int left = -stateOf(list).left;
    const int y = area.top + (index - top) * height;
    // The row reaches the right edge of the area even when the columns are narrower, so a point to
    // the right of the last column still belongs to the row.
    return RECT{left, y, std::max(left + columnsWidth(list), static_cast<int>(area.right)),
                y + height};
  }
  const int rows = rowsPerColumn(list);
  const int relative = index - top;
  // Division rounded down, so items before the first shown one get proper places too. With 5 rows,
  // relative 7 gives column 1, row 2; relative -3 gives column -1, row 2. Plain integer division
  // would put -3 into column 0 at row -3.
  const int column = relative >= 0 ? relative / rows : -((-relative + rows - 1) / rows);
  const int row = relative - column * rows;
  const int width = listColumnWidth(list);
  return RECT{column * width, area.top + row * height, (column + 1) * width,
              area.top + (row + 1) * height};
}

// The three boxes lie side by side from left to right, each as high as the item. Painting, hit
// testing and label editing all take them from partsOf, so what is drawn and what can be pressed
// agree.
struct Parts {
  RECT stateIcon{};
  RECT icon{};
  RECT label{};
};

// Where column 0's state image, image and label lie in an item's bounds.
Parts partsOf(HWND list, int index) {
  const ListState& state = stateOf(list);
  const RECT bounds = itemBounds(list, index);
  // A report without columns has no width for column 0, so its label box shrinks to nothing.
  const int firstWidth =
      isReport(list) ? (columnCount(list) > 0 ? columnWidth(list, 0) : 0) : listColumnWidth(list);
  Parts parts;
  int x = bounds.left + kMargin;
  const SIZE stateSize = imageListIconSize(state.images[LVSIL_STATE]);
  parts.stateIcon = RECT{x, bounds.top, x + stateSize.cx, bounds.bottom};
  x += stateSize.cx;
  const SIZE smallSize = imageListIconSize(state.images[LVSIL_SMALL]);
  parts.icon = RECT{x, bounds.top, x + smallSize.cx, bounds.bottom};
  x += smallSize.cx;
  const int right = bounds.left + firstWidth;
  const std::u16string& text = state.items[static_cast<size_t>(index)].texts[0];
  // The label ends with its text or with the column, whichever comes first. From x = 20 a text 40
  // wide ends at 64 with its two margins, but at 50 when the column ends there. The std::max below
  // keeps the box from turning inside out when the images alone are wider than the column.
  const int labelRight = std::min(right, x + fontTextWidth(list, text) + 2 * kMargin);
  parts.label = RECT{x, bounds.top, std::max(x, labelRight), bounds.bottom};
  return parts;
}

// Fills flags, iItem and iSubItem and returns the item's index or -1. The result is reset first,
// so every miss leaves iItem at -1 and LVHT_NOWHERE.
LRESULT hitTest(HWND list, LVHITTESTINFO& info) {
  info.flags = LVHT_NOWHERE;
  info.iItem = -1;
  info.iSubItem = 0;
  const RECT area = layout(list);
  // The area begins under the header, so points on the header or outside the client area hit
  // nothing.
  if (!contains(area, info.pt)) return -1;
  const int count = itemCount(list);
  const int first = stateOf(list).top;
  // One rowsPerColumn beyond the page takes in the partly visible column or row at the edge. With
  // a page of 15, 5 rows and first 0, items 0 to 19 are tried.
  const int last = std::min(count, first + countPerPage(list) + rowsPerColumn(list));
  for (int i = first; i < last; ++i) {
    const RECT bounds = itemBounds(list, i);
    if (!contains(bounds, info.pt)) continue;
    const Parts parts = partsOf(list, i);
    const bool fullRow = (stateOf(list).exStyle & LVS_EX_FULLROWSELECT) != 0;
    if (contains(parts.stateIcon, info.pt)) {
      info.flags = LVHT_ONITEMSTATEICON;
    } else if (contains(parts.icon, info.pt)) {
      info.flags = LVHT_ONITEMICON;
    } else if (contains(parts.label, info.pt) || fullRow || !isReport(list)) {
      info.flags = LVHT_ONITEMLABEL;
    } else {
      return -1;  // beside column 0's label in a report without full-row selection
    }
    if (isReport(list)) {
      int x = -stateOf(list).left;
      for (int c = 0; c < columnCount(list); ++c) {
        const int width = columnWidth(list, c);
        // Each column owns its left edge but not its right one, so a point belongs to one column
        // at most. The header position is translated into the sub-item; to the right of the last
        // column iSubItem stays 0.
        if (info.pt.x >= x && info.pt.x < x + width) info.iSubItem = stateOf(list).subItems[c];
        x += width;
      }
    }
    info.iItem = i;
    return i;
  }
  return -1;
}

// A report shows its horizontal bar while its columns are wider than its
// rows' area, and keeps its sideways scroll inside them.
void updateHorizontalBar(HWND list) {
  // A total of 0 outside the report makes the bar unwanted and brings `left` back to 0, so a
  // change of view cannot leave the list scrolled sideways.
  const int total = isReport(list) ? columnsWidth(list) : 0;
  const int width = static_cast<int>(layout(list).right);
  const bool wanted = total > width;
  const bool shown = (styleOf(list) & WS_HSCROLL) != 0;
  if (wanted != shown) ShowScrollBar(list, SB_HORZ, wanted ? TRUE : FALSE);
  ListState& state = stateOf(list);
  // The furthest scroll puts the last column's right edge at the area's right edge. With columns
  // 500 wide in an area of 300 that is 200, so a `left` of 250 left over from a narrower window
  // becomes 200.
  const int left = std::clamp(state.left, 0, std::max(0, total - width));
  if (left != state.left) {
    state.left = left;
    InvalidateRect(list, nullptr, TRUE);
    // The header has to follow the corrected scroll, or its titles would no longer stand over
    // their columns.
    layout(list);
  }
  if (!wanted) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // nMax is inclusive. With a total of 500 and a page of 300, the thumb stops at 499 - 300 + 1 =
  // 200, the same limit as the clamp above.
  info.nMax = total - 1;
  info.nPage = static_cast<UINT>(std::max(width, 0));
  info.nPos = left;
  SetScrollInfo(list, SB_HORZ, &info, TRUE);
}

// A report list shows its bar while its rows overflow; the other views have
// the bar their creation style gave them. Each bar takes room from the
// other's direction, so the horizontal one is looked at again.
void updateScrollBar(HWND list) {
  const bool report = isReport(list);
  // Done first because a horizontal bar takes height, and the page size given to the vertical bar
  // must already reflect that.
  updateHorizontalBar(list);
  // Without a bar from its creation style, a list view shows none. One left over from an earlier
  // report view is taken away here.
  if (!report && !stateOf(list).styleHasBar) {
    if ((styleOf(list) & WS_VSCROLL) != 0) ShowScrollBar(list, SB_VERT, FALSE);
    return;
  }
  updateVerticalBar(list, itemCount(list), countPerPage(list), stateOf(list).top,
                    report ? BarRule::WhileOverflowing : BarRule::Always);
  // A vertical bar that has just appeared narrows the area: columns that fitted before may now
  // need the horizontal bar, or the end of the sideways scroll may have moved.
  updateHorizontalBar(list);
}

// Scrolls a report sideways by a request of its horizontal bar.
void scrollSideways(HWND list, WORD request, int thumb) {
  const int width = static_cast<int>(layout(list).right);
  int left = stateOf(list).left;
  switch (request) {
    case SB_LINELEFT:
      left -= kColumnScrollStep;
      break;
    case SB_LINERIGHT:
      left += kColumnScrollStep;
      break;
    case SB_PAGELEFT:
      left -= width;
      break;
    case SB_PAGERIGHT:
      left += width;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      left = thumb;
      break;
    case SB_LEFT:
      left = 0;
      break;
    case SB_RIGHT:
      // Deliberately past the end; updateHorizontalBar brings it back to the last allowed
      // position.
      left = columnsWidth(list);
      break;
    default:
      // Requests that move nothing, such as the end of a scroll, leave without a redraw.
      return;
  }
  // Only the lower limit is applied here. The upper one depends on the widths of the columns and
  // the area and is applied by updateHorizontalBar.
  stateOf(list).left = std::max(0, left);
  updateHorizontalBar(list);
  layout(list);
  InvalidateRect(list, nullptr, TRUE);
}

void setTop(HWND list, int top) {
  // A report scrolls by rows and the list view by whole columns, so its `top` must be a multiple
  // of the rows in a column.
  const int step = isReport(list) ? 1 : rowsPerColumn(list);
  const int last = std::max(0, itemCount(list) - countPerPage(list));
  // The limit is rounded up to a whole step, then the position down. With 23 items, 5 rows and a
  // page of 15, `last` is 8 and becomes 10: a request for 12 stops at 10 and shows the final
  // items, and a request for 7 becomes 5. Rounding the limit down to 5 would leave items 20 to 22
  // out of reach.
  int clamped = std::clamp(top, 0, (last + step - 1) / step * step);
  clamped -= clamped % step;
  ListState& state = stateOf(list);
  if (clamped != state.top) {
    state.top = clamped;
    InvalidateRect(list, nullptr, TRUE);
  }
  // Runs even when the position did not move, because callers also come here after the number of
  // items has changed.
  updateScrollBar(list);
}

void ensureVisible(HWND list, int index) {
  const int top = stateOf(list).top;
  const int page = countPerPage(list);
  if (index < top) {
    setTop(list, index);
  } else if (index >= top + page) {
    // The list view adds rows - 1 to make up for setTop rounding down. With 5 rows, a page of 15
    // and top 0, item 17 asks for 17 - 15 + 1 + 4 = 7, which becomes 5 and shows items 5 to 19.
    // Without the addition 3 would become 0 and the item would stay hidden.
    setTop(list, index - page + 1 + (isReport(list) ? 0 : rowsPerColumn(list) - 1));
  }
}

// Sends one notification about an item's state; answers the parent's reply.
LRESULT notifyState(HWND list, UINT code, int index, UINT oldState, UINT newState, LPARAM data) {
  NMLISTVIEW notice{};
  notice.iItem = index;
  notice.uChanged = LVIF_STATE;
  notice.uOldState = oldState;
  notice.uNewState = newState;
  notice.lParam = data;
  return notifyParent(list, notice.hdr, code);
}

// The one path for a change of an item's state bits; false when refused.
bool changeState(HWND list, int index, UINT value, UINT mask) {
  if (!validItem(list, index)) return false;
  // A copy, since the handler of LVN_ITEMCHANGING may insert or delete items and so invalidate a
  // reference into the vector.
  const ListItem before = stateOf(list).items[static_cast<size_t>(index)];
  // Bits outside `mask` are kept. For an item that is selected and focused, value 0 with mask
  // LVIS_SELECTED leaves it focused only.
  const UINT wanted = (before.state & ~mask) | (value & mask);
  // Nothing to change counts as success, and the parent hears nothing.
  if (wanted == before.state) return true;
  if (notifyState(list, LVN_ITEMCHANGING, index, before.state, wanted, before.data) != 0) {
    return false;
  }
  if (!validItem(list, index)) return false;  // the handler removed it
  ListItem& item = stateOf(list).items[static_cast<size_t>(index)];
  // Read again and not taken from `before`: a handler may have changed other bits of this item,
  // and those must survive.
  const UINT old = item.state;
  item.state = (old & ~mask) | (value & mask);
  const UINT now = item.state;
  const LPARAM data = item.data;
  InvalidateRect(list, nullptr, TRUE);
  // `now` and `data` were copied beforehand because `item` may not be touched once this handler
  // has run. If the first handler already brought the item to the wanted state, no second
  // notification is sent from here.
  if (now != old) notifyState(list, LVN_ITEMCHANGED, index, old, now, data);
  return true;
}

// Selects and focuses `index` alone (-1: clears the selection).
void selectOnly(HWND list, int index) {
  // The count is asked for in each round because the handlers reached through changeState can
  // shorten the list.
  for (int i = 0; i < itemCount(list); ++i) {
    if (i == index) continue;
    const UINT state = stateOf(list).items[static_cast<size_t>(i)].state;
    // Clearing with -1 takes only the selection and leaves the focus mark, so the arrow keys go on
    // from the same item.
    const UINT losing = index >= 0 ? (LVIS_SELECTED | LVIS_FOCUSED) : LVIS_SELECTED;
    if ((state & losing) != 0) changeState(list, i, 0, losing);
  }
  if (index >= 0)
    changeState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int focusItem(HWND list) {
  const auto& items = stateOf(list).items;
  for (size_t i = 0; i < items.size(); ++i) {
    if ((items[i].state & LVIS_FOCUSED) != 0) return static_cast<int>(i);
  }
  // keyDown counts on -1 for no focused item: Down then leads to -1 + 1 = 0, the first item.
  return -1;
}

// Advances an item's check box: n to n + 1, back to 1 after the last image;
// 0 stays.
void advanceCheck(HWND list, int index) {
  if (!validItem(list, index)) return;
  const UINT state = stateOf(list).items[static_cast<size_t>(index)].state;
  const UINT current = (state & LVIS_STATEIMAGEMASK) >> 12;
  if (current == 0) return;
  // The state holds the image number in four bits, so numbers above 15 cannot be stored. With two
  // images the sequence is 1, 2, 1.
  const int last = std::min(15, ImageList_GetImageCount(stateOf(list).images[LVSIL_STATE]));
  const UINT next = static_cast<int>(current) >= last ? 1 : current + 1;
  // Goes through changeState, so the parent can refuse a tick like any other change of state and
  // is told when it has happened.
  changeState(list, index, INDEXTOSTATEIMAGEMASK(next), LVIS_STATEIMAGEMASK);
}

void setCheckBoxes(HWND list, bool on) {
  ListState& state = stateOf(list);
  // The images are made once per list. Setting the style again finds them in place and leaves the
  // items' ticks alone.
  if (!on || state.ownStateImages != nullptr) return;
  state.ownStateImages = makeCheckBoxImages(16, false);
  state.images[LVSIL_STATE] = state.ownStateImages;
  for (ListItem& item : state.items) {
    // Items without a state image receive the first one, and those that have one keep it. The bits
    // are set directly, so no change notifications go out for this.
    if ((item.state & LVIS_STATEIMAGEMASK) == 0) item.state |= INDEXTOSTATEIMAGEMASK(1);
  }
  InvalidateRect(list, nullptr, TRUE);
}

void drawText(HDC dc, const std::u16string& text, RECT rect, int format) {
  const int justify = format & LVCFMT_JUSTIFYMASK;
  const UINT align = justify == LVCFMT_RIGHT ? DT_RIGHT : justify == LVCFMT_CENTER ? DT_CENTER : 0;
  // `rect` is a copy, so taking in the margins does not affect the caller's cell.
  rect.left += kMargin;
  rect.right -= kMargin;
  // Text too long for the cell ends in an ellipsis, and DT_NOPREFIX shows an ampersand as it is
  // and not as an underline.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void fillWith(HDC dc, const RECT& rect, COLORREF colour) {
  // CLR_NONE means no background: what is already on the device context stays visible behind the
  // text.
  if (colour == CLR_NONE) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Builds the notice a custom-draw handler sees and may change. paint passes it on to drawCell,
// which takes the colours and the selection from it and not from the item, so the handler's
// changes take effect. The index must be valid.
NMLVCUSTOMDRAW itemDraw(HWND list, HDC dc, int index, DWORD stage, int subItem) {
  const ListState& state = stateOf(list);
  const ListItem& item = state.items[static_cast<size_t>(index)];
  NMLVCUSTOMDRAW draw{};
  draw.nmcd.hdc = dc;
  draw.nmcd.rc = itemBounds(list, index);
  draw.nmcd.dwDrawStage = stage;
  draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index);
  draw.nmcd.lItemlParam = item.data;
  // A selected item is drawn as selected only while the list has the focus, unless
  // LVS_SHOWSELALWAYS is set. The item's own state bit is not affected.
  const bool shown = state.focused || (styleOf(list) & LVS_SHOWSELALWAYS) != 0;
  if ((item.state & LVIS_SELECTED) != 0 && shown) draw.nmcd.uItemState |= CDIS_SELECTED;
  if ((item.state & LVIS_FOCUSED) != 0 && state.focused) draw.nmcd.uItemState |= CDIS_FOCUS;
  if (!IsWindowEnabled(list)) draw.nmcd.uItemState |= CDIS_DISABLED;
  draw.clrText = colourOr(state.textColor, COLOR_WINDOWTEXT);
  draw.clrTextBk = colourOr(state.textBkColor, COLOR_WINDOW);
  draw.iSubItem = subItem;
  return draw;
}

// Draws column `column` of an item (column 0 with its images) as `draw` left
// it, highlighted while it still holds CDIS_SELECTED.
void drawCell(HWND list, HDC dc, int index, int column, const RECT& cell,
              const NMLVCUSTOMDRAW& draw) {
  const ListState& state = stateOf(list);
  const ListItem item = state.items[static_cast<size_t>(index)];
  const bool fullRow = (state.exStyle & LVS_EX_FULLROWSELECT) != 0;
  // Without full-row selection only column 0's label shows the selection.
  const bool highlight = (draw.nmcd.uItemState & CDIS_SELECTED) != 0 && (column == 0 || fullRow);
  const int subItem = isReport(list) && column < columnCount(list) ? state.subItems[column] : 0;
  // A row need not have a text for each column; a missing one is drawn as an empty cell with its
  // background.
  const std::u16string text = static_cast<size_t>(subItem) < item.texts.size()
                                  ? item.texts[static_cast<size_t>(subItem)]
                                  : std::u16string();
  RECT textRect = cell;
  if (column == 0) {
    const Parts parts = partsOf(list, index);
    const UINT stateImage = (item.state & LVIS_STATEIMAGEMASK) >> 12;
    const SIZE stateSize = imageListIconSize(state.images[LVSIL_STATE]);
    if (stateImage > 0 && stateSize.cx > 0) {
      // The state counts images from one and the image list from zero: 0x2000 is state image 2 and
      // draws image 1.
      ImageList_Draw(state.images[LVSIL_STATE], static_cast<int>(stateImage) - 1, dc,
                     parts.stateIcon.left, cell.top + (cell.bottom - cell.top - stateSize.cy) / 2,
                     ILD_TRANSPARENT);
    }
    const SIZE smallSize = imageListIconSize(state.images[LVSIL_SMALL]);
    if (smallSize.cx > 0) {
      ImageList_Draw(state.images[LVSIL_SMALL], item.image, dc, parts.icon.left,
                     cell.top + (cell.bottom - cell.top - smallSize.cy) / 2,
                     highlight ? ILD_BLEND50 : ILD_TRANSPARENT);
    }
    textRect.left = parts.label.left;
    // In a report with full-row selection column 0 is filled to its right edge, so the highlight
    // joins the next cells. Otherwise it stops at the end of the label. In both cases it begins
    // after the images.
    if (!fullRow || !isReport(list)) textRect.right = std::min(cell.right, parts.label.right);
  }
  const RECT back = textRect;
  fillWith(dc, back, highlight ? GetSysColor(COLOR_HIGHLIGHT) : draw.clrTextBk);
  SetTextColor(dc, highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : draw.clrText);
  SetBkMode(dc, TRANSPARENT);
  // Column 0 is left-aligned whatever the header says, in keeping with partsOf, which places the
  // label straight after the images.
  drawText(dc, text, textRect,
           column == 0 || !isReport(list) ? LVCFMT_LEFT : columnFormat(list, column));
}

void paint(HWND list) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(list, &ps);
  const RECT area = layout(list);
  // fErase is still set when the background was not erased on the way here, so it is filled now.
  if (ps.fErase) fillWith(dc, area, colourOr(stateOf(list).bkColor, COLOR_WINDOW));
  HFONT font = controlFont(list);
  HGDIOBJ oldFont = SelectObject(dc, font);
  NMLVCUSTOMDRAW whole{};
  whole.nmcd.hdc = dc;
  whole.nmcd.rc = area;
  whole.nmcd.dwDrawStage = CDDS_PREPAINT;
  // The answer for the whole control decides whether the items are announced one by one and
  // whether a notice follows at the end. Without CDRF_NOTIFYITEMDRAW the rows are drawn without
  // asking.
  const LRESULT answer = notifyParent(list, whole.nmcd.hdr, NM_CUSTOMDRAW);
  const bool perItem = (answer & CDRF_NOTIFYITEMDRAW) != 0;
  // Keeps rows and partly visible columns from being drawn over the header's strip.
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  const int first = stateOf(list).top;
  // Goes beyond the page so that rows and columns cut off at the edge are drawn as well. The loop
  // also compares with the current count, because a handler may delete items during painting.
  const int last = std::min(itemCount(list), first + countPerPage(list) + rowsPerColumn(list) + 1);
  for (int i = first; i < last && i < itemCount(list); ++i) {
    const RECT bounds = itemBounds(list, i);
    if (bounds.top >= area.bottom || bounds.left >= area.right) continue;
    NMLVCUSTOMDRAW draw = itemDraw(list, dc, i, CDDS_ITEMPREPAINT, 0);
    // Each row starts with the control's own font, so a font chosen by a handler for the previous
    // row does not carry over.
    SelectObject(dc, font);
    LRESULT itemAnswer = CDRF_DODEFAULT;
    if (perItem) {
      itemAnswer = notifyParent(list, draw.nmcd.hdr, NM_CUSTOMDRAW);
      // A font selected by the handler holds only if it answered CDRF_NEWFONT.
      if ((itemAnswer & CDRF_NEWFONT) == 0) SelectObject(dc, font);
      if (!validItem(list, i)) break;
    }
    if ((itemAnswer & CDRF_SKIPDEFAULT) == 0) {
      // Either the control's font or the one the handler chose for this row. The cells return to
      // it, so a cell's own font ends with that cell.
      const HGDIOBJ rowFont = GetCurrentObject(dc, OBJ_FONT);
      if (!isReport(list)) {
        drawCell(list, dc, i, 0, bounds, draw);
      } else {
        int x = bounds.left;
        for (int c = 0; c < columnCount(list); ++c) {
          const RECT cell{x, bounds.top, x + columnWidth(list, c), bounds.bottom};
          // Moved on before any `continue`, so a cell the handler drew itself still takes up its
          // width.
          x = cell.right;
          // A fresh copy for each cell: colours a handler sets for one sub-item do not reach the
          // next, while those set for the whole row do.
          NMLVCUSTOMDRAW cellDraw = draw;
          if ((itemAnswer & CDRF_NOTIFYSUBITEMDRAW) != 0) {
            cellDraw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
            cellDraw.nmcd.rc = cell;
            cellDraw.iSubItem = stateOf(list).subItems[c];
            SelectObject(dc, rowFont);
            const LRESULT cellAnswer = notifyParent(list, cellDraw.nmcd.hdr, NM_CUSTOMDRAW);
            // After a handler has run, the item or the column may be gone, and drawCell needs
            // both.
            if (!validItem(list, i) || c >= columnCount(list)) break;
            if ((cellAnswer & CDRF_NEWFONT) == 0) SelectObject(dc, rowFont);
            if ((cellAnswer & CDRF_SKIPDEFAULT) != 0) continue;
          }
          drawCell(list, dc, i, c, cell, cellDraw);
        }
      }
      // Reads the notice and not the item, so a handler can suppress the focus frame by clearing
      // CDIS_FOCUS.
      if (validItem(list, i) && (draw.nmcd.uItemState & CDIS_FOCUS) != 0) {
        RECT focus = partsOf(list, i).label;
        DrawFocusRect(dc, &focus);
      }
    }
    if ((itemAnswer & CDRF_NOTIFYPOSTPAINT) != 0) {
      draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
      notifyParent(list, draw.nmcd.hdr, NM_CUSTOMDRAW);
    }
  }
  if ((answer & CDRF_NOTIFYPOSTPAINT) != 0) {
    whole.nmcd.dwDrawStage = CDDS_POSTPAINT;
    notifyParent(list, whole.nmcd.hdr, NM_CUSTOMDRAW);
  }
  // The device context gets its former font back before EndPaint releases it.
  SelectObject(dc, oldFont);
  EndPaint(list, &ps);
}

// Ends the label edit: LVN_ENDLABELEDITW with the text (null when
// cancelled); a non-zero answer stores it.
void endEdit(HWND list, bool cancel) {
  ListState& state = stateOf(list);
  HWND edit = state.edit;
  const int index = state.editItem;
  if (edit == nullptr) return;
  // Cleared before anything is sent or destroyed. Both can take the focus from the edit, and its
  // WM_KILLFOCUS would otherwise come back here and end the same edit twice.
  state.edit = nullptr;
  state.editItem = -1;
  const int length = GetWindowTextLengthW(edit);
  // One place more than the text for the terminator that GetWindowTextW writes; it is cut off
  // again below.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  GetWindowTextW(edit, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  NMLVDISPINFOW notice{};
  notice.item.mask = LVIF_TEXT | LVIF_PARAM;
  notice.item.iItem = index;
  notice.item.pszText = cancel ? nullptr : text.data();
  notice.item.cchTextMax = length + 1;
  if (validItem(list, index))
    notice.item.lParam = stateOf(list).items[static_cast<size_t>(index)].data;
  const LRESULT keep = notifyParent(list, notice.hdr, LVN_ENDLABELEDITW);
  // The item may have been deleted by the handler, so the index is tested again before the text is
  // stored.
  if (keep != 0 && !cancel && validItem(list, index)) {
    stateOf(list).items[static_cast<size_t>(index)].texts[0] = text;
  }
  DestroyWindow(edit);
  InvalidateRect(list, nullptr, TRUE);
}

// The label edit runs through this procedure first: Enter keeps, Escape
// cancels, losing the focus keeps.
LRESULT labelEditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDCLASSW editClass{};
  // The original procedure is looked up from the class at each message, so nothing has to be
  // stored per edit window.
  GetClassInfoW(nullptr, WC_EDIT, &editClass);
  HWND list = GetParent(edit);
  // False as soon as endEdit has begun, which keeps messages sent during its destruction from
  // ending the edit again.
  const bool editing = list != nullptr && stateOf(list).edit == edit;
  switch (message) {
    case WM_KEYDOWN:
      if (editing && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        endEdit(list, wParam == VK_ESCAPE);
        // Returns at once because endEdit has destroyed this window; the edit's own procedure must
        // not see the key any more.
        return 0;
      }
      break;
    case WM_CHAR:
      // Enter and Escape also arrive as characters. They are dropped because the key press has
      // already dealt with them.
      if (wParam == u'\r' || wParam == 0x1B) return 0;
      break;
    case WM_GETDLGCODE:
      // Without this a dialog would take Enter and Escape for its default and cancel buttons
      // before the edit saw them.
      return CallWindowProcW(editClass.lpfnWndProc, edit, message, wParam, lParam) |
             DLGC_WANTALLKEYS;
    case WM_KILLFOCUS: {
      // The edit's own handling comes first, since endEdit destroys the window.
      const LRESULT answer = CallWindowProcW(editClass.lpfnWndProc, edit, message, wParam, lParam);
      if (editing) endEdit(list, false);
      return answer;
    }
    default:
      break;
  }
  return CallWindowProcW(editClass.lpfnWndProc, edit, message, wParam, lParam);
}

// LVN_BEGINLABELEDITW, then (answered 0) an "Edit" over the label.
HWND beginEdit(HWND list, int index) {
  // Only one label is edited at a time. An open edit is finished first and its text offered to the
  // parent; that handler may delete items, so the index is checked only afterwards.
  endEdit(list, false);
  if (!validItem(list, index)) return nullptr;
  std::u16string text = stateOf(list).items[static_cast<size_t>(index)].texts[0];
  NMLVDISPINFOW notice{};
  notice.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  notice.item.iItem = index;
  notice.item.pszText = text.data();
  notice.item.cchTextMax = static_cast<int>(text.size()) + 1;
  notice.item.state = stateOf(list).items[static_cast<size_t>(index)].state;
  notice.item.lParam = stateOf(list).items[static_cast<size_t>(index)].data;
  if (notifyParent(list, notice.hdr, LVN_BEGINLABELEDITW) != 0 || !validItem(list, index)) {
    return nullptr;
  }
  // Scrolled into view before measuring, as the positions below depend on `top`.
  ensureVisible(list, index);
  const RECT bounds = itemBounds(list, index);
  const RECT label = partsOf(list, index).label;
  RECT client{};
  GetClientRect(list, &client);
  // Leaves room to type: up to the end of the item or of the client area, but at least 20 pixels
  // past the label. A label ending at 60 in an item 200 wide, with a client area of 300, gives an
  // edit that reaches 200.
  const int right =
      std::max(label.right + 20, static_cast<int>(std::min(bounds.right, client.right)));
  HWND edit = CreateWindowExW(
      0, WC_EDIT, text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, label.left,
      label.top, right - label.left, label.bottom - label.top, list, nullptr, nullptr, nullptr);
  if (edit == nullptr) return nullptr;
  SetWindowLongPtrW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&labelEditProcedure));
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont(list)), FALSE);
  ListState& state = stateOf(list);
  // Recorded before SetFocus, so that labelEditProcedure already recognises the edit as active if
  // the focus moves away at once.
  state.edit = edit;
  state.editItem = index;
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  return edit;
}

// Whether the point lies on that item's label.
bool onLabel(HWND list, int index, POINT point) {
  LVHITTESTINFO hit{};
  hit.pt = point;
  // The hit test alone is not enough, since with full-row selection it answers LVHT_ONITEMLABEL
  // anywhere in the row. The label's own box has to contain the point too.
  return hitTest(list, hit) == index && hit.flags == LVHT_ONITEMLABEL &&
         contains(partsOf(list, index).label, point);
}

void press(HWND list, WPARAM keys, LPARAM lParam) {
  stateOf(list).pressedLabel = -1;
  // Takes the focus from an open label edit, which thereby ends and keeps its text. This can run
  // handlers that change the items, so the hit test comes after it.
  SetFocus(list);
  LVHITTESTINFO hit{};
  hit.pt = pointOf(lParam);
  const int index = hitTest(list, hit);
  if (index < 0) {
    selectOnly(list, -1);
    return;
  }
  // A press on the check box changes only the tick; selection and focus stay as they are.
  if (hit.flags == LVHT_ONITEMSTATEICON && (stateOf(list).exStyle & LVS_EX_CHECKBOXES) != 0) {
    advanceCheck(list, index);
    return;
  }
  const bool toggle = (keys & MK_CONTROL) != 0 && (styleOf(list) & LVS_SINGLESEL) == 0;
  // Read before this press changes anything. Only an item that was already selected and focused
  // can go on to a label edit, so the press that first selects an item never starts one.
  const UINT before = stateOf(list).items[static_cast<size_t>(index)].state;
  if ((styleOf(list) & LVS_EDITLABELS) != 0 && !toggle &&
      (before & (LVIS_SELECTED | LVIS_FOCUSED)) == (LVIS_SELECTED | LVIS_FOCUSED) &&
      onLabel(list, index, hit.pt)) {
    stateOf(list).pressedLabel = index;
  }
  if (toggle) {
    const UINT state = stateOf(list).items[static_cast<size_t>(index)].state;
    changeState(list, index,
                (state & LVIS_SELECTED) != 0 ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
                LVIS_SELECTED | LVIS_FOCUSED);
  } else {
    selectOnly(list, index);
  }
  ensureVisible(list, index);
}

void activate(HWND list, UINT code, WPARAM keys, LPARAM lParam) {
  LVHITTESTINFO hit{};
  hit.pt = pointOf(lParam);
  NMITEMACTIVATE notice{};
  // Comes before iSubItem is read, because hitTest fills it. A click beside all items is still
  // reported, with iItem -1 and lParam 0.
  notice.iItem = hitTest(list, hit);
  notice.iSubItem = hit.iSubItem;
  notice.ptAction = hit.pt;
  notice.uKeyFlags = static_cast<UINT>(keys);
  if (validItem(list, notice.iItem)) {
    notice.lParam = stateOf(list).items[static_cast<size_t>(notice.iItem)].data;
  }
  notifyParent(list, notice.hdr, code);
}

void keyDown(HWND list, WPARAM key) {
  NMLVKEYDOWN notice{};
  notice.wVKey = static_cast<WORD>(key);
  notifyParent(list, notice.hdr, LVN_KEYDOWN);
  // Read after LVN_KEYDOWN, since its handler may have changed the items or the focus.
  const int focus = focusItem(list);
  const int count = itemCount(list);
  int target = -1;
  switch (key) {
    case VK_SPACE:
      if ((stateOf(list).exStyle & LVS_EX_CHECKBOXES) != 0) advanceCheck(list, focus);
      return;
    case VK_UP:
      target = std::max(0, focus - 1);
      break;
    case VK_DOWN:
      target = std::min(count - 1, focus + 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    case VK_PRIOR:
      target = std::max(0, focus - countPerPage(list));
      break;
    case VK_NEXT:
      // With no focused item the step counts from item 0. With 30 items, a page of 10 and focus on
      // 25, it stops at 29.
      target = std::min(count - 1, std::max(0, focus) + countPerPage(list));
      break;
    default:
      return;
  }
  // In an empty list the target can be -1 or 0, and neither names an item.
  if (count == 0) return;
  selectOnly(list, target);
  ensureVisible(list, target);
}

void scroll(HWND list, WORD request, int thumb) {
  const int top = stateOf(list).top;
  const int page = countPerPage(list);
  const int step = isReport(list) ? 1 : rowsPerColumn(list);
  switch (request) {
    case SB_LINEUP:
      setTop(list, top - step);
      break;
    case SB_LINEDOWN:
      setTop(list, top + step);
      break;
    case SB_PAGEUP:
      setTop(list, top - page);
      break;
    case SB_PAGEDOWN:
      setTop(list, top + page);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // The thumb gives the item index directly; in the list view setTop rounds it to the start of
      // a column.
      setTop(list, thumb);
      break;
    default:
      break;
  }
}

std::u16string textOf(const ListItem& item, int subItem) {
  return subItem >= 0 && static_cast<size_t>(subItem) < item.texts.size()
             ? item.texts[static_cast<size_t>(subItem)]
             : std::u16string();
}

int copyText(const std::u16string& text, LPWSTR out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  // `capacity` includes the terminator: "Hello" into 4 places becomes "Hel" and the answer is 3. A
  // missing or empty buffer is left untouched and answers 0.
  const size_t length = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), length, out);
  out[length] = 0;
  return static_cast<int>(length);
}

void setText(ListItem& item, int subItem, LPCWSTR text) {
  // Bounds how far a caller's sub-item number can make the vector grow. Numbers outside 0 to 255
  // are ignored.
  if (subItem < 0 || subItem > 255) return;
  if (item.texts.size() <= static_cast<size_t>(subItem))
    item.texts.resize(static_cast<size_t>(subItem) + 1);
  item.texts[static_cast<size_t>(subItem)] = text != nullptr ? text : u"";
}

LRESULT insertItem(HWND list, const LVITEMW& in) {
  // Only whole items are inserted; the texts of sub-items come afterwards through LVM_SETITEMW or
  // LVM_SETITEMTEXTW.
  if (in.iSubItem != 0) return -1;
  ListItem item;
  item.texts.resize(1);
  if ((in.mask & LVIF_TEXT) != 0) setText(item, 0, in.pszText);
  if ((in.mask & LVIF_IMAGE) != 0) item.image = in.iImage;
  if ((in.mask & LVIF_PARAM) != 0) item.data = in.lParam;
  // The initial state is stored directly, so neither LVN_ITEMCHANGING nor LVN_ITEMCHANGED is sent
  // for it.
  if ((in.mask & LVIF_STATE) != 0) item.state = in.state & in.stateMask;
  item.indent = in.iIndent;
  ListState& state = stateOf(list);
  if (state.ownStateImages != nullptr && (item.state & LVIS_STATEIMAGEMASK) == 0) {
    item.state |= INDEXTOSTATEIMAGEMASK(1);
  }
  // An index past the end appends and a negative one inserts at the front: 99 in a list of 3 gives
  // 3. The place actually used is the answer.
  const size_t at = std::min(static_cast<size_t>(std::max(0, in.iItem)), state.items.size());
  state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  InvalidateRect(list, nullptr, TRUE);
  updateScrollBar(list);
  return static_cast<LRESULT>(at);
}

BOOL setItem(HWND list, const LVITEMW& in) {
  if (!validItem(list, in.iItem)) return FALSE;
  {
    // The inner block ends this reference before changeState runs handlers that could invalidate
    // it.
    ListItem& item = stateOf(list).items[static_cast<size_t>(in.iItem)];
    if ((in.mask & LVIF_TEXT) != 0) setText(item, in.iSubItem, in.pszText);
    if (in.iSubItem == 0) {
      if ((in.mask & LVIF_IMAGE) != 0) item.image = in.iImage;
      if ((in.mask & LVIF_PARAM) != 0) item.data = in.lParam;
    }
  }
  InvalidateRect(list, nullptr, TRUE);
  if ((in.mask & LVIF_STATE) != 0 && in.iSubItem == 0) {
    // The answer reports on the state change. Text, image and data from the same call are already
    // stored even when the parent refuses it.
    return changeState(list, in.iItem, in.state, in.stateMask) ? TRUE : FALSE;
  }
  return TRUE;
}

BOOL getItem(HWND list, LVITEMW& out) {
  if (!validItem(list, out.iItem)) return FALSE;
  const ListItem& item = stateOf(list).items[static_cast<size_t>(out.iItem)];
  if ((out.mask & LVIF_TEXT) != 0)
    copyText(textOf(item, out.iSubItem), out.pszText, out.cchTextMax);
  if ((out.mask & LVIF_IMAGE) != 0) out.iImage = item.image;
  if ((out.mask & LVIF_PARAM) != 0) out.lParam = item.data;
  if ((out.mask & LVIF_STATE) != 0) out.state = item.state & out.stateMask;
  out.iIndent = item.indent;
  return TRUE;
}

BOOL deleteItem(HWND list, int index) {
  if (!validItem(list, index)) return FALSE;
  NMLISTVIEW notice{};
  notice.iItem = index;
  // Sent while the item still exists, together with its data, so that the parent can release
  // whatever it hung on the item.
  notice.lParam = stateOf(list).items[static_cast<size_t>(index)].data;
  notifyParent(list, notice.hdr, LVN_DELETEITEM);
  if (!validItem(list, index)) return FALSE;
  ListState& state = stateOf(list);
  state.items.erase(state.items.begin() + index);
  // Goes through setTop even with an unchanged position: the shorter list may not reach that far
  // any more, and the scroll bars have to follow the new count.
  setTop(list, state.top);
  InvalidateRect(list, nullptr, TRUE);
  return TRUE;
}

int autoWidth(HWND list, int column) {
  const int subItem = column < columnCount(list) ? stateOf(list).subItems[column] : 0;
  int widest = 0;
  for (int i = 0; i < itemCount(list); ++i) {
    widest = std::max(
        widest, fontTextWidth(list, textOf(stateOf(list).items[static_cast<size_t>(i)], subItem)));
  }
  int images = 0;
  if (column == 0) {
    images = imageListIconSize(stateOf(list).images[LVSIL_STATE]).cx +
             imageListIconSize(stateOf(list).images[LVSIL_SMALL]).cx;
  }
  // The widest text of the column's rows, plus both images for column 0 and four margins: 50 + 16
  // + 16 + 8 = 90. The header's title is not measured.
  return widest + images + 4 * kMargin;
}

BOOL setColumnWidth(HWND list, int column, int width) {
  // The request for an automatic width is a negative number and has to be replaced before the
  // lower limits below are applied.
  if (width == LVSCW_AUTOSIZE) width = autoWidth(list, column);
  if (!isReport(list) && column == 0) {
    stateOf(list).listColumnWidth = std::max(1, width);
    InvalidateRect(list, nullptr, TRUE);
    // Without columns the stored width is all there is. With columns the header's column 0 must
    // change too, because listColumnWidth prefers it.
    if (columnCount(list) == 0) return TRUE;
  }
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = std::max(0, width);
  const BOOL done =
      static_cast<BOOL>(SendMessageW(stateOf(list).header, HDM_SETITEMW,
                                     static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item)));
  InvalidateRect(list, nullptr, TRUE);
  updateScrollBar(list);
  return done;
}

LRESULT insertColumn(HWND list, int index, const LVCOLUMNW& in) {
  HDITEMW item{};
  item.mask = HDI_FORMAT | HDI_WIDTH;
  item.fmt = ((in.mask & LVCF_FMT) != 0 ? in.fmt & LVCFMT_JUSTIFYMASK : LVCFMT_LEFT) | HDF_STRING;
  item.cxy = (in.mask & LVCF_WIDTH) != 0 ? in.cx : 0;
  if ((in.mask & LVCF_TEXT) != 0) {
    item.mask |= HDI_TEXT;
    item.pszText = in.pszText;
  }
  // The header goes first, because it decides the real position. Its answer is used for subItems
  // as well, which keeps the two in step when the index asked for was past the end.
  const LRESULT at =
      SendMessageW(stateOf(list).header, HDM_INSERTITEMW, static_cast<WPARAM>(std::max(0, index)),
                   reinterpret_cast<LPARAM>(&item));
  if (at < 0) return -1;
  ListState& state = stateOf(list);
  // Without LVCF_SUBITEM the column shows the sub-item numbered like its position at insertion.
  // Later insertions move the column but not this number.
  const int subItem = (in.mask & LVCF_SUBITEM) != 0 ? in.iSubItem : static_cast<int>(at);
  state.subItems.insert(state.subItems.begin() + at, subItem);
  InvalidateRect(list, nullptr, TRUE);
  return at;
}

BOOL getColumn(HWND list, int column, LVCOLUMNW& out) {
  if (column < 0 || column >= columnCount(list)) return FALSE;
  HDITEMW item{};
  item.mask = HDI_FORMAT | HDI_WIDTH;
  if ((out.mask & LVCF_TEXT) != 0) {
    item.mask |= HDI_TEXT;
    // The header writes the title straight into the caller's buffer.
    item.pszText = out.pszText;
    item.cchTextMax = out.cchTextMax;
  }
  SendMessageW(stateOf(list).header, HDM_GETITEMW, static_cast<WPARAM>(column),
               reinterpret_cast<LPARAM>(&item));
  if ((out.mask & LVCF_FMT) != 0) out.fmt = item.fmt & LVCFMT_JUSTIFYMASK;
  if ((out.mask & LVCF_WIDTH) != 0) out.cx = item.cxy;
  if ((out.mask & LVCF_SUBITEM) != 0) out.iSubItem = stateOf(list).subItems[column];
  return TRUE;
}

BOOL setColumn(HWND list, int column, const LVCOLUMNW& in) {
  if (column < 0 || column >= columnCount(list)) return FALSE;
  HDITEMW item{};
  if ((in.mask & LVCF_FMT) != 0) {
    item.mask |= HDI_FORMAT;
    item.fmt = (in.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
  }
  if ((in.mask & LVCF_WIDTH) != 0) {
    item.mask |= HDI_WIDTH;
    item.cxy = in.cx;
  }
  if ((in.mask & LVCF_TEXT) != 0) {
    item.mask |= HDI_TEXT;
    item.pszText = in.pszText;
  }
  // The header knows nothing of sub-items, so this field is kept here while the others are passed
  // on to it.
  if ((in.mask & LVCF_SUBITEM) != 0) stateOf(list).subItems[column] = in.iSubItem;
  SendMessageW(stateOf(list).header, HDM_SETITEMW, static_cast<WPARAM>(column),
               reinterpret_cast<LPARAM>(&item));
  InvalidateRect(list, nullptr, TRUE);
  return TRUE;
}

LRESULT nextItem(HWND list, int start, LPARAM flags) {
  const auto& items = stateOf(list).items;
  // The search begins after `start`, so -1 begins at the first item, and passing each answer back
  // in walks through all matches. When several flags are given an item has to meet each of them.
  for (int i = std::max(0, start + 1); i < static_cast<int>(items.size()); ++i) {
    const UINT state = items[static_cast<size_t>(i)].state;
    if ((flags & LVNI_SELECTED) != 0 && (state & LVIS_SELECTED) == 0) continue;
    if ((flags & LVNI_FOCUSED) != 0 && (state & LVIS_FOCUSED) == 0) continue;
    return i;
  }
  return -1;
}

LRESULT headerNotice(HWND list, const NMHDR& header) {
  // NMHDR is the first member of NMHEADERW, so the common part can be viewed as the whole notice
  // once it is known to come from the header.
  const auto& notice = reinterpret_cast<const NMHEADERW&>(header);
  switch (header.code) {
    case HDN_ITEMCLICKW: {
      NMLISTVIEW click{};
      click.iItem = -1;
      // The parent is told the sub-item and not the position in the header, the same numbering it
      // uses for texts.
      click.iSubItem = notice.iItem >= 0 && notice.iItem < columnCount(list)
                           ? stateOf(list).subItems[notice.iItem]
                           : notice.iItem;
      notifyParent(list, click.hdr, LVN_COLUMNCLICK);
      return 0;
    }
    case HDN_ITEMCHANGEDW:
      InvalidateRect(list, nullptr, TRUE);
      // A changed width can make the columns fit the area or overflow it.
      updateScrollBar(list);
      return 0;
    case HDN_DIVIDERDBLCLICKW:
      setColumnWidth(list, notice.iItem, LVSCW_AUTOSIZE);
      return 0;
    default:
      return 0;
  }
}

void destroy(HWND list) {
  ListState state;
  {
    std::lock_guard lock(tableMutex);
    auto found = table().find(list);
    if (found == table().end()) return;
    // Moved out and erased under the lock, while the image lists are destroyed after it has been
    // released.
    state = std::move(found->second);
    table().erase(found);
  }
  // With LVS_SHAREIMAGELISTS the lists set from outside belong to their giver and are left alone.
  // The control's own check box images are destroyed either way.
  if ((GetWindowLongW(list, GWL_STYLE) & LVS_SHAREIMAGELISTS) == 0) {
    for (HIMAGELIST images : state.images) {
      if (images != nullptr && images != state.ownStateImages) ImageList_Destroy(images);
    }
  }
  if (state.ownStateImages != nullptr) ImageList_Destroy(state.ownStateImages);
}

LRESULT listProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {  // the background; a subclass may erase it its own way
    fillWith(reinterpret_cast<HDC>(wParam), layout(list),
             colourOr(stateOf(list).bkColor, COLOR_WINDOW));
    return 1;
  }
  if (const Handled common = handleCommon(list, message, wParam, lParam); common.handled) {
    // The header needs the same font as the rows, since headerHeight is measured with the list's
    // font.
    if (message == WM_SETFONT && stateOf(list).header != nullptr) {
      SendMessageW(stateOf(list).header, WM_SETFONT, wParam, lParam);
    }
    return common.answer;
  }
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // FALSE here makes the creation of the window fail.
      if ((static_cast<DWORD>(create->style) & LVS_OWNERDATA) != 0) return FALSE;
      return DefWindowProcW(list, message, wParam, lParam);
    }
    case WM_CREATE: {
      // Created hidden and without size; layout shows and places it when the style asks for a
      // header. It exists in the list view too, because it holds the column widths there as well.
      HWND header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | HDS_BUTTONS, 0, 0, 0, 0, list,
                                    nullptr, nullptr, nullptr);
      stateOf(list).header = header;
      stateOf(list).styleHasBar = (styleOf(list) & WS_VSCROLL) != 0;
      layout(list);
      return 0;
    }
    case WM_PAINT:
      paint(list);
      return 0;
    case WM_SIZE:
      layout(list);
      updateScrollBar(list);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      stateOf(list).focused = message == WM_SETFOCUS;
      InvalidateRect(list, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
      press(list, wParam, lParam);
      return 0;
    case WM_LBUTTONUP: {
      activate(list, NM_CLICK, wParam, lParam);
      // A tap on the focus item's label is edited once no second tap follows
      // within the double-tap time. Only the tap's release arms it: a press
      // whose release went elsewhere (a hold's context menu took it) edits
      // nothing.
      const int pressed = std::exchange(stateOf(list).pressedLabel, -1);
      // The release has to fall on the same label as the press. NM_CLICK has gone out before, so
      // its handler may have removed the item.
      if (pressed >= 0 && validItem(list, pressed) && onLabel(list, pressed, pointOf(lParam))) {
        stateOf(list).pendingEdit = pressed;
        SetTimer(list, kEditTimer, GetDoubleClickTime(), nullptr);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      press(list, wParam, lParam);
      // The second press of a double tap lands on an item that is already selected and would arm
      // the edit again. This, the pending edit of the first tap and its timer are all cleared, so
      // a double tap reports NM_DBLCLK and edits nothing.
      stateOf(list).pressedLabel = -1;
      stateOf(list).pendingEdit = -1;
      KillTimer(list, kEditTimer);
      activate(list, NM_DBLCLK, wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kEditTimer) {
        // A window timer repeats until it is killed, and one tap must open one edit.
        KillTimer(list, kEditTimer);
        const int pending = std::exchange(stateOf(list).pendingEdit, -1);
        if (pending >= 0) beginEdit(list, pending);
      }
      return 0;
    case LVM_EDITLABELW:
      return reinterpret_cast<LRESULT>(beginEdit(list, static_cast<int>(wParam)));
    case WM_KEYDOWN:
      keyDown(list, wParam);
      return 0;
    case WM_VSCROLL:
      scroll(list, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return 0;
    case WM_HSCROLL:
      if (isReport(list)) scrollSideways(list, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return 0;
    case WM_MOUSEWHEEL: {
      const int delta = static_cast<short>(HIWORD(wParam));
      // One notch of the wheel is 120: turned away from the user it moves up 3 rows, and -240
      // moves down 6. setTop keeps the result inside the list.
      setTop(list, stateOf(list).top - delta * kWheelRows / 120);
      return 0;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->hwndFrom == stateOf(list).header)
        return headerNotice(list, *header);
      return 0;
    }
    case LVM_SETBKCOLOR:
      stateOf(list).bkColor = static_cast<COLORREF>(lParam);
      InvalidateRect(list, nullptr, TRUE);
      return TRUE;
    case LVM_SETTEXTCOLOR:
      stateOf(list).textColor = static_cast<COLORREF>(lParam);
      InvalidateRect(list, nullptr, TRUE);
      return TRUE;
    case LVM_SETTEXTBKCOLOR:
      stateOf(list).textBkColor = static_cast<COLORREF>(lParam);
      InvalidateRect(list, nullptr, TRUE);
      return TRUE;
    case LVM_GETIMAGELIST:
      return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(stateOf(list).images[wParam]) : 0;
    case LVM_SETIMAGELIST: {
      if (wParam > LVSIL_STATE) return 0;
      HIMAGELIST& slotList = stateOf(list).images[wParam];
      // The former list is handed back and not destroyed, so from here on it belongs to the
      // caller.
      const HIMAGELIST old = slotList;
      slotList = reinterpret_cast<HIMAGELIST>(lParam);
      InvalidateRect(list, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETITEMCOUNT:
      return itemCount(list);
    case LVM_DELETEITEM:
      return deleteItem(list, static_cast<int>(wParam));
    case LVM_DELETEALLITEMS:
      while (itemCount(list) > 0) {
        // From the end, so that the remaining items keep their indices and each LVN_DELETEITEM
        // names the index the parent knows.
        if (!deleteItem(list, itemCount(list) - 1)) break;
      }
      setTop(list, 0);
      return TRUE;
    case LVM_GETNEXTITEM:
      return nextItem(list, static_cast<int>(wParam), lParam);
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (rect == nullptr || !validItem(list, static_cast<int>(wParam))) return FALSE;
      *rect = itemBounds(list, static_cast<int>(wParam));
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      return info != nullptr ? hitTest(list, *info) : -1;
    }
    case LVM_ENSUREVISIBLE:
      if (!validItem(list, static_cast<int>(wParam))) return FALSE;
      ensureVisible(list, static_cast<int>(wParam));
      return TRUE;
    case LVM_DELETECOLUMN: {
      const int column = static_cast<int>(wParam);
      if (column < 0 || column >= columnCount(list)) return FALSE;
      SendMessageW(stateOf(list).header, HDM_DELETEITEM, wParam, 0);
      // The entry at the same position goes as well, so that header and subItems stay parallel.
      auto& subItems = stateOf(list).subItems;
      subItems.erase(subItems.begin() + column);
      InvalidateRect(list, nullptr, TRUE);
      updateScrollBar(list);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      if (!isReport(list) && wParam == 0) return listColumnWidth(list);
      return static_cast<int>(wParam) < columnCount(list)
                 ? columnWidth(list, static_cast<int>(wParam))
                 : 0;
    case LVM_SETCOLUMNWIDTH:
      // Read as a signed 16-bit number so that the negative LVSCW_AUTOSIZE arrives intact.
      return setColumnWidth(list, static_cast<int>(wParam), static_cast<short>(LOWORD(lParam)));
    case LVM_GETHEADER:
      return reinterpret_cast<LRESULT>(stateOf(list).header);
    case LVM_GETTOPINDEX:
      return stateOf(list).top;
    case LVM_GETCOUNTPERPAGE:
      return countPerPage(list);
    case LVM_SETITEMSTATE: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (in == nullptr) return FALSE;
      // Copied because changeState runs handlers in between, and the same values must apply to
      // every item.
      const LVITEMW copy = *in;
      if (static_cast<int>(wParam) == -1) {
        // Index -1 addresses the whole list. The parent can refuse for single items; the answer is
        // TRUE all the same.
        for (int i = 0; i < itemCount(list); ++i) changeState(list, i, copy.state, copy.stateMask);
        return TRUE;
      }
      return changeState(list, static_cast<int>(wParam), copy.state, copy.stateMask);
    }
    case LVM_GETITEMSTATE:
      if (!validItem(list, static_cast<int>(wParam))) return 0;
      return stateOf(list).items[wParam].state & static_cast<UINT>(lParam);
    case LVM_GETSELECTEDCOUNT: {
      int count = 0;
      for (const ListItem& item : stateOf(list).items) count += (item.state & LVIS_SELECTED) != 0;
      return count;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      ListState& state = stateOf(list);
      const DWORD old = state.exStyle;
      // A mask of 0 means that all bits are replaced. Otherwise only the bits in the mask change
      // and the others keep their value.
      const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
      state.exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      setCheckBoxes(list, (state.exStyle & LVS_EX_CHECKBOXES) != 0);
      InvalidateRect(list, nullptr, TRUE);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return stateOf(list).exStyle;
    case LVM_GETITEMW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      return out != nullptr ? getItem(list, *out) : FALSE;
    }
    case LVM_SETITEMW: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      return in != nullptr ? setItem(list, *in) : FALSE;
    }
    case LVM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      return in != nullptr ? insertItem(list, *in) : -1;
    }
    case LVM_GETSTRINGWIDTHW: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      return text != nullptr ? fontTextWidth(list, text) : 0;
    }
    case LVM_GETCOLUMNW: {
      auto* out = reinterpret_cast<LVCOLUMNW*>(lParam);
      return out != nullptr ? getColumn(list, static_cast<int>(wParam), *out) : FALSE;
    }
    case LVM_SETCOLUMNW: {
      const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      return in != nullptr ? setColumn(list, static_cast<int>(wParam), *in) : FALSE;
    }
    case LVM_INSERTCOLUMNW: {
      const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      return in != nullptr ? insertColumn(list, static_cast<int>(wParam), *in) : -1;
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      if (out == nullptr || !validItem(list, static_cast<int>(wParam))) return 0;
      return copyText(textOf(stateOf(list).items[wParam], out->iSubItem), out->pszText,
                      out->cchTextMax);
    }
    case LVM_SETITEMTEXTW: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (in == nullptr || !validItem(list, static_cast<int>(wParam))) return FALSE;
      setText(stateOf(list).items[wParam], in->iSubItem, in->pszText);
      InvalidateRect(list, nullptr, TRUE);
      return TRUE;
    }
    case WM_NCDESTROY:
      destroy(list);
      return DefWindowProcW(list, message, wParam, lParam);
    default:
      return DefWindowProcW(list, message, wParam, lParam);
  }
}

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive; without it the second tap would come as an
// ordinary press and a pending label edit would not be called off.
void registerListView() { registerControlClass(WC_LISTVIEWW, listProcedure, CS_DBLCLKS, 1); }

}  // namespace shim::controls
