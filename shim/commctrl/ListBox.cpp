// "ListBox" and "ComboLBox": a list of texts with item data, one selection,
// sorted or not, drawn by itself or by its owner, scrolled through the
// window core's vertical scroll bar.
//
// "ComboLBox" is the list of a combo box: the same list with its owner-draw
// requests, colours and choices going to the combo box (ComboBox.cpp). While
// dropped it holds the capture: a tap on an item chooses it, a tap outside
// closes it, and both taps are consumed.
//
// The items live in a table keyed by window (a window destroyed without
// messages by a reset leaves its entry reachable, never leaked); WM_NCDESTROY
// removes the entry.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shim/commctrl/ControlSupport.h"
#include "shim/kernel/CaseTable.h"
#include "shim/kernel/SystemInfo.h"

namespace shim::controls {
namespace {

// In an owner-drawn list without texts, `data` starts as the lParam of LB_ADDSTRING and `text`
// stays empty; otherwise it starts at 0.
struct Item {
  std::u16string text;
  LPARAM data = 0;
};

// Where the current tap on a dropped combo list began. The release acts on this, not just on where
// it lands itself.
enum class Press { none, inside, outside };

// `selection` is -1 or a valid index, and `top` is the first row shown. Code that changes the
// number of items has to keep both in step.
struct ListState {
  std::vector<Item> items;
  int selection = -1;
  int top = 0;
  int itemHeight = 0;    // 0: the font's text height
  HWND combo = nullptr;  // the combo box of a "ComboLBox"
  Press press = Press::none;
  bool focused = false;
  // Made with WS_VSCROLL: the bar shows while the items overflow the list
  // (LBS_DISABLENOSCROLL: always), as the platform's does.
  bool scrolls = false;
};

// Covers the lookup in the map and not the use of a ListState afterwards.
std::mutex tableMutex;
std::map<HWND, ListState>& table() {
  static std::map<HWND, ListState> lists;
  return lists;
}

// Creates an empty state on first use. The reference stays good while other windows are added or
// removed, and ends when WM_NCDESTROY erases this entry.
ListState& stateOf(HWND list) {
  std::lock_guard lock(tableMutex);
  return table()[list];
}

DWORD styleOf(HWND list) { return static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE)); }
bool isOwnerDrawn(HWND list) { return (styleOf(list) & LBS_OWNERDRAWFIXED) != 0; }
// Owner-drawn lists keep texts only with LBS_HASSTRINGS; without it, sorting has nothing to
// compare and is skipped.
bool keepsTexts(HWND list) { return !isOwnerDrawn(list) || (styleOf(list) & LBS_HASSTRINGS) != 0; }

// With no height set, the font is asked again at each call, so a new font changes the rows at
// once. A measured or explicitly set height wins over it.
int itemHeight(HWND list) {
  const int height = stateOf(list).itemHeight;
  return height > 0 ? height : fontHeight(list);
}

// Counts whole rows: 100 pixels with rows of 16 give 6. A list lower than one row still counts as
// 1, so paging and clamping keep working.
int visibleRows(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  return std::max(1, static_cast<int>(client.bottom - client.top) / itemHeight(list));
}

int itemCount(HWND list) { return static_cast<int>(stateOf(list).items.size()); }

void updateScrollBar(HWND list) {
  const ListState& state = stateOf(list);
  // A list made without WS_VSCROLL still scrolls by keys and wheel, but has no bar to bring up to
  // date.
  if (!state.scrolls) return;
  updateVerticalBar(
      list, static_cast<int>(state.items.size()), visibleRows(list), state.top,
      (styleOf(list) & LBS_DISABLENOSCROLL) != 0 ? BarRule::Always : BarRule::WhileOverflowing);
}

// The one place that scrolls. It takes out-of-range values and clamps them so that the last page
// stays full: with 20 items and 6 rows, `top` goes from 0 to 14.
void setTop(HWND list, int top) {
  const int last = std::max(0, itemCount(list) - visibleRows(list));
  const int clamped = std::clamp(top, 0, last);
  ListState& state = stateOf(list);
  if (clamped != state.top) {
    state.top = clamped;
    InvalidateRect(list, nullptr, TRUE);
  }
  // Done even when `top` stays the same, because the number of rows or items may be what changed.
  updateScrollBar(list);
}

// Scrolls no further than needed. With 6 rows and `top` at 0, showing item 8 sets `top` to 3,
// which puts it in the last whole row.
void showItem(HWND list, int index) {
  if (index < 0) return;
  const int top = stateOf(list).top;
  const int rows = visibleRows(list);
  if (index < top) {
    setTop(list, index);
  } else if (index >= top + rows) {
    setTop(list, index - rows + 1);
  }
}

LRESULT addString(HWND list, LPARAM lParam) {
  Item item;
  if (keepsTexts(list)) {
    const auto* text = reinterpret_cast<LPCWSTR>(lParam);
    if (text != nullptr) item.text = text;
  } else {
    item.data = lParam;  // an owner-drawn list without texts keeps the value
  }
  ListState& state = stateOf(list);
  auto at = state.items.end();
  if ((styleOf(list) & LBS_SORT) != 0 && keepsTexts(list)) {
    // Relies on the items being in this same order already. upper_bound puts a new text after its
    // equals, so equal texts stay in the order in which they were added.
    at = std::upper_bound(
        state.items.begin(), state.items.end(), item,
        [](const Item& a, const Item& b) { return shim::compareIgnoringCase(a.text, b.text) < 0; });
  }
  // Worked out before the insertion, which invalidates the iterator.
  const auto index = static_cast<int>(at - state.items.begin());
  state.items.insert(at, std::move(item));
  // Keeps the same item selected: with item 2 selected, an insertion at 2 or before makes it 3. No
  // selection, -1, is below every index and stays.
  if (state.selection >= index) ++state.selection;
  InvalidateRect(list, nullptr, TRUE);
  updateScrollBar(list);
  return index;
}

// Searches from the item behind `after`, wraps round and ends with `after` itself. With 5 items
// and `after` 3 the order is 4, 0, 1, 2, 3.
LRESULT findString(HWND list, WPARAM after, LPCWSTR text, bool exact) {
  const ListState& state = stateOf(list);
  const auto count = static_cast<int>(state.items.size());
  if (count == 0 || text == nullptr) return LB_ERR;
  const std::u16string_view wanted(text);
  const int start = static_cast<int>(static_cast<INT_PTR>(after));
  for (int step = 1; step <= count; ++step) {
    // A start outside the list counts as -1, so the search begins at item 0.
    const int index = ((start < 0 || start >= count ? -1 : start) + step) % count;
    const std::u16string_view candidate = state.items[static_cast<size_t>(index)].text;
    // A text shorter than the wanted prefix is ruled out by its length before the comparison.
    if (exact ? shim::compareIgnoringCase(candidate, wanted) == 0
              : candidate.size() >= wanted.size() &&
                    shim::compareIgnoringCase(candidate.substr(0, wanted.size()), wanted) == 0) {
      return index;
    }
  }
  return LB_ERR;
}

// Where WM_DRAWITEM and WM_MEASUREITEM go, and what they name: the list box
// itself, or the combo box of a combo list.
struct OwnerDrawTarget {
  HWND owner;
  UINT type;
  UINT id;
  HWND item;
};

OwnerDrawTarget ownerDrawTarget(HWND list) {
  // For a combo list the messages go to the parent of the combo box and carry the combo box's id
  // and window, so the owner does not deal with the inner list.
  HWND combo = stateOf(list).combo;
  if (combo != nullptr) {
    return {GetParent(combo), ODT_COMBOBOX, static_cast<UINT>(GetWindowLongW(combo, GWL_ID)),
            combo};
  }
  return {GetParent(list), ODT_LISTBOX, static_cast<UINT>(GetWindowLongW(list, GWL_ID)), list};
}

// Offers the font's height as the default and lets the owner change it through WM_MEASUREITEM.
// Without an owner the default stands.
void measureItems(HWND list) {
  const OwnerDrawTarget target = ownerDrawTarget(list);
  MEASUREITEMSTRUCT measure{};
  measure.CtlType = target.type;
  measure.CtlID = target.id;
  measure.itemID = 0;
  RECT client{};
  GetClientRect(list, &client);
  measure.itemWidth = static_cast<UINT>(client.right);
  measure.itemHeight = static_cast<UINT>(fontHeight(list));
  if (target.owner != nullptr) {
    SendMessageW(target.owner, WM_MEASUREITEM, target.id, reinterpret_cast<LPARAM>(&measure));
  }
  // The height is used as a divisor for rows and hits, so an owner's 0 is raised to 1.
  stateOf(list).itemHeight = std::max(1, static_cast<int>(measure.itemHeight));
}

// `state` is the copy made by paint(), so the selection and data belong to the same moment as the
// index.
void drawItem(HWND list, HDC dc, const OwnerDrawTarget& target, int index, const RECT& row,
              const ListState& state) {
  DRAWITEMSTRUCT draw{};
  draw.CtlType = target.type;
  draw.CtlID = target.id;
  draw.itemID = static_cast<UINT>(index);
  draw.itemAction = ODA_DRAWENTIRE;
  if (index == state.selection) draw.itemState |= ODS_SELECTED;
  if (index == state.selection && state.focused) draw.itemState |= ODS_FOCUS;
  if (!IsWindowEnabled(list)) draw.itemState |= ODS_DISABLED;
  draw.hwndItem = target.item;
  draw.hDC = dc;
  draw.rcItem = row;
  // For a list without texts this is the value given to LB_ADDSTRING, by which the owner
  // recognises the item.
  draw.itemData = static_cast<ULONG_PTR>(state.items[static_cast<size_t>(index)].data);
  SendMessageW(target.owner, WM_DRAWITEM, target.id, reinterpret_cast<LPARAM>(&draw));
}

void paint(HWND list) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(list, &ps);
  RECT client{};
  GetClientRect(list, &client);
  // A combo list asks its combo box, which asks its own parent.
  HBRUSH brush =
      askColours(list, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW, COLOR_WINDOWTEXT, stateOf(list).combo);
  FillRect(dc, &client, brush);
  HGDIOBJ oldFont = SelectObject(dc, controlFont(list));
  const int height = itemHeight(list);
  const bool ownerDrawn = isOwnerDrawn(list);
  const OwnerDrawTarget target = ownerDrawTarget(list);
  // A copy, not a reference: the owner's WM_DRAWITEM handler can send messages that change the
  // list, and the loop's indices must stay valid.
  const ListState state = stateOf(list);
  // Only the rows that show are drawn.
  const int last =
      std::min(static_cast<int>(state.items.size()), state.top + client.bottom / height + 1);
  // The bound includes a row that is cut off at the bottom. In 100 pixels with rows of 16 and
  // `top` at 3, rows 3 to 9 are drawn: six whole ones and a partial one.
  for (int i = state.top; i < last; ++i) {
    const int y = (i - state.top) * height;
    const RECT row{client.left, y, client.right, y + height};
    // The owner draws the whole row, including the marks of selection and focus, which it learns
    // from itemState.
    if (ownerDrawn) {
      drawItem(list, dc, target, i, row, state);
      continue;
    }
    const std::u16string& text = state.items[static_cast<size_t>(i)].text;
    if (i == state.selection) {
      FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
      const COLORREF old = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      // Transparent text keeps the highlight behind it. Mode and colour are put back afterwards
      // for the unselected rows that follow.
      const int oldMode = SetBkMode(dc, TRANSPARENT);
      ExtTextOutW(dc, 2, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
      SetBkMode(dc, oldMode);
      SetTextColor(dc, old);
      if (state.focused) DrawFocusRect(dc, &row);
    } else {
      ExtTextOutW(dc, 2, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(list, &ps);
}

void notify(HWND list, WORD code) {
  // A combo list stays silent here, as its news goes through comboListSelectionMoved() and
  // closeComboList(); other lists need LBS_NOTIFY.
  if ((styleOf(list) & LBS_NOTIFY) != 0 && stateOf(list).combo == nullptr) {
    notifyParent(list, code);
  }
}

// Selects `index` (clamped to the items) as a person does: shown, and
// LBN_SELCHANGE (a combo list tells its combo box) when it changed.
void selectByUser(HWND list, int index) {
  const int count = itemCount(list);
  if (count == 0) return;
  // Callers may pass an index just outside the list: the up key on item 0 asks for -1 and gets 0.
  index = std::clamp(index, 0, count - 1);
  ListState& state = stateOf(list);
  const bool changed = index != state.selection;
  state.selection = index;
  // Read before the notification, after which `state` is not used again.
  HWND combo = state.combo;
  // Comes before the test for a change, so choosing the current item still scrolls it back into
  // view.
  showItem(list, index);
  if (!changed) return;
  InvalidateRect(list, nullptr, TRUE);
  if (combo != nullptr) {
    comboListSelectionMoved(combo);
  } else {
    notify(list, LBN_SELCHANGE);
  }
}

// With `top` at 3 and rows of 16, y = 40 is item 3 + 2 = 5. The empty space below the last item
// gives -1.
int itemAt(HWND list, int y) {
  if (y < 0) return -1;
  const int index = stateOf(list).top + y / itemHeight(list);
  return index < itemCount(list) ? index : -1;
}

// Leaves range checks to setTop(), which is why stepping above the first row or asking for the
// item count at SB_BOTTOM is allowed.
void scroll(HWND list, WORD request) {
  const int top = stateOf(list).top;
  const int page = visibleRows(list);
  switch (request) {
    case SB_LINEUP:
      setTop(list, top - 1);
      break;
    case SB_LINEDOWN:
      setTop(list, top + 1);
      break;
    case SB_PAGEUP:
      setTop(list, top - page);
      break;
    case SB_PAGEDOWN:
      setTop(list, top + page);
      break;
    case SB_TOP:
      setTop(list, 0);
      break;
    case SB_BOTTOM:
      setTop(list, itemCount(list));
      break;
    default:
      break;
  }
}

// Answers whether the key was used; the caller passes the others to DefWindowProcW. Bounds are
// left to selectByUser(), which also ignores an empty list.
bool pressKey(HWND list, int key) {
  const int selection = stateOf(list).selection;
  const int page = visibleRows(list);
  switch (key) {
    case VK_UP:
      // With no selection, -1, up selects the first item; down gets there by itself, since -1 + 1
      // is 0.
      selectByUser(list, selection < 0 ? 0 : selection - 1);
      return true;
    case VK_DOWN:
      selectByUser(list, selection + 1);
      return true;
    case VK_PRIOR:
      // A page moves by one row less than is visible: with 6 rows, item 10 goes to 5, so one row
      // of the old page stays in view.
      selectByUser(list, selection < 0 ? 0 : selection - page + 1);
      return true;
    case VK_NEXT:
      selectByUser(list, selection + page - 1);
      return true;
    case VK_HOME:
      selectByUser(list, 0);
      return true;
    case VK_END:
      selectByUser(list, itemCount(list) - 1);
      return true;
    default:
      return false;
  }
}

// Selection by message: unlike selectByUser() it sends no notification. An index outside the list
// clears the selection and answers LB_ERR, which is therefore also the answer to a deliberate -1.
LRESULT setSelection(HWND list, WPARAM wParam) {
  ListState& state = stateOf(list);
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  if (index < 0 || index >= static_cast<int>(state.items.size())) {
    state.selection = -1;
    InvalidateRect(list, nullptr, TRUE);
    return LB_ERR;
  }
  state.selection = index;
  InvalidateRect(list, nullptr, TRUE);
  showItem(list, index);
  return index;
}

// A tap on the list's own scroll bar while the capture holds every tap.
void tapScrollBar(HWND list, POINT client) {
  RECT area{};
  GetClientRect(list, &area);
  // The arrow buttons are taken to be as high as the bar is wide. In a list 100 high with a bar of
  // 17, y below 17 is line up, 17 to 49 page up, 50 to 82 page down, and from 83 line down.
  const int arrow = GetSystemMetrics(SM_CXVSCROLL);
  if (client.y < arrow) {
    scroll(list, SB_LINEUP);
  } else if (client.y >= area.bottom - arrow) {
    scroll(list, SB_LINEDOWN);
  } else {
    scroll(list, client.y < area.bottom / 2 ? SB_PAGEUP : SB_PAGEDOWN);
  }
}

// Taps on a dropped combo list (it holds the capture): a press inside picks
// the item under it, a release on an item chooses it; a tap outside closes
// the list. Both halves of a tap are consumed.
bool handleDroppedTap(HWND list, UINT message, LPARAM lParam) {
  HWND combo = stateOf(list).combo;
  // Without a combo box or the capture the tap is an ordinary one, and the caller goes on with it.
  if (combo == nullptr || GetCapture() != list) return false;
  // The coordinates are signed: with the capture, points left of or above the list arrive as
  // negative numbers.
  const POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT area{};
  GetClientRect(list, &area);
  const bool inside = contains(area, client);
  POINT screen = client;
  ClientToScreen(list, &screen);
  RECT window{};
  GetWindowRect(list, &window);
  // On the window but not in the client area, which means the border or the scroll bar. Such a tap
  // must not count as outside, or scrolling would close the list.
  const bool onFrame = !inside && contains(window, screen);
  ListState& state = stateOf(list);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (inside) {
        state.press = Press::inside;
        // The space below the last item selects nothing, although the press still counts as
        // inside.
        if (const int index = itemAt(list, client.y); index >= 0) selectByUser(list, index);
      } else if (onFrame) {
        // With no press noted, the release that follows neither chooses nor closes.
        state.press = Press::none;
        // Beyond the client area's right edge lies the scroll bar; the rest of the frame does
        // nothing.
        if (client.x >= area.right) tapScrollBar(list, client);
      } else {
        state.press = Press::outside;
      }
      return true;
    case WM_MOUSEMOVE:
      // The selection follows the pointer only when the press began on the list, so moving without
      // a press changes nothing.
      if (state.press == Press::inside && inside) {
        if (const int index = itemAt(list, client.y); index >= 0) selectByUser(list, index);
      }
      return true;
    case WM_LBUTTONUP: {
      // Taken and cleared before the combo box is called, so the tap is over by the time the list
      // closes.
      const Press press = state.press;
      state.press = Press::none;
      // Both halves must be on the list and the release on an item. A press inside that is let go
      // outside leaves the list open.
      if (press == Press::inside && inside && itemAt(list, client.y) >= 0) {
        closeComboList(combo, true);
      } else if (press == Press::outside) {
        closeComboList(combo, false);
      }
      return true;
    }
    default:
      return false;
  }
}

LRESULT listProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const Handled common = handleCommon(list, message, wParam, lParam); common.handled) {
    // Rows may take their height from the font, so a new font changes how many fit and with that
    // the bar.
    if (message == WM_SETFONT) updateScrollBar(list);
    return common.answer;
  }
  switch (message) {
    case WM_CREATE: {
      // Remembered from creation, because on the platform hiding a bar also clears this style bit.
      stateOf(list).scrolls = (styleOf(list) & WS_VSCROLL) != 0;
      char16_t className[16]{};
      GetClassNameW(list, className, 16);
      if (std::u16string_view(className) == kComboListClass) {
        // Whoever creates a combo list passes the combo box's window as the creation parameter.
        stateOf(list).combo =
            static_cast<HWND>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
      } else if (isOwnerDrawn(list)) {
        // Lists of their own are measured once, here. A combo list is not measured at creation.
        measureItems(list);
      }
      updateScrollBar(list);
      return 0;
    }
    case WM_NCDESTROY: {
      {
        // The inner block ends the lock before DefWindowProcW runs: the mutex is not recursive,
        // and a stateOf() reached from there would hang.
        std::lock_guard lock(tableMutex);
        table().erase(list);
      }
      return DefWindowProcW(list, message, wParam, lParam);
    }
    case WM_SIZE:
      // Clamps the old position against the new size. With 20 items and `top` at 14, growing from
      // 6 to 10 rows moves `top` back to 10, so no blank rows show at the end.
      setTop(list, stateOf(list).top);
      return 0;
    case WM_PAINT:
      paint(list);
      return 0;
    case WM_GETDLGCODE:
      // In a dialog this keeps arrows and characters for the list instead of letting them move the
      // focus.
      return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      stateOf(list).focused = message == WM_SETFOCUS;
      InvalidateRect(list, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (handleDroppedTap(list, message, lParam)) return 0;
      // A combo list does not take the focus for itself.
      if (stateOf(list).combo == nullptr) SetFocus(list);
      const int index = itemAt(list, GET_Y_LPARAM(lParam));
      if (index < 0) return 0;
      selectByUser(list, index);
      // Sent after the selection has moved, so a parent asking for the current item gets the one
      // that was double-clicked.
      if (message == WM_LBUTTONDBLCLK) notify(list, LBN_DBLCLK);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      handleDroppedTap(list, message, lParam);
      return 0;
    case WM_KEYDOWN:
      if (pressKey(list, static_cast<int>(wParam))) return 0;
      return DefWindowProcW(list, message, wParam, lParam);
    case WM_CHAR: {
      // A character selects the next item starting with it.
      const char16_t prefix[2] = {static_cast<char16_t>(wParam), u'\0'};
      // The search begins behind the selection, so pressing the same letter again walks through
      // the items that start with it and wraps to the first.
      const LRESULT found =
          findString(list, static_cast<WPARAM>(stateOf(list).selection), prefix, false);
      if (found != LB_ERR) selectByUser(list, static_cast<int>(found));
      return 0;
    }
    case WM_VSCROLL:
      scroll(list, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      // One notch is 120 and moves 3 rows; a delta of -240 adds 6 to `top`. Multiplying first lets
      // a partial delta of 40 still move one row.
      setTop(list, stateOf(list).top - static_cast<SHORT>(HIWORD(wParam)) * 3 / 120);
      return 0;
    case LB_ADDSTRING:
      return addString(list, lParam);
    // Empties the list but keeps its row height, its combo box and whether it has a bar.
    case LB_RESETCONTENT: {
      ListState& state = stateOf(list);
      state.items.clear();
      state.selection = -1;
      state.top = 0;
      InvalidateRect(list, nullptr, TRUE);
      updateScrollBar(list);
      return 0;
    }
    case LB_SETCURSEL:
      return setSelection(list, wParam);
    case LB_GETCURSEL:
      return stateOf(list).selection;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(itemCount(list));
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
      const ListState& state = stateOf(list);
      const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
      if (index < 0 || index >= static_cast<int>(state.items.size())) return LB_ERR;
      const std::u16string& text = state.items[static_cast<size_t>(index)].text;
      if (message == LB_GETTEXT) {
        // The caller's buffer is as long as LB_GETTEXTLEN said, as the platform's.
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = u'\0';
      }
      // The length leaves out the terminator, so a caller has to provide one character more than
      // LB_GETTEXTLEN answers.
      return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMDATA:
    case LB_SETITEMDATA: {
      ListState& state = stateOf(list);
      const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
      if (index < 0 || index >= static_cast<int>(state.items.size())) return LB_ERR;
      Item& item = state.items[static_cast<size_t>(index)];
      if (message == LB_GETITEMDATA) return item.data;
      item.data = lParam;
      return TRUE;
    }
    case LB_FINDSTRING:
      return findString(list, wParam, reinterpret_cast<LPCWSTR>(lParam), false);
    case LB_FINDSTRINGEXACT:
      return findString(list, wParam, reinterpret_cast<LPCWSTR>(lParam), true);
    case LB_GETTOPINDEX:
      return stateOf(list).top;
    case LB_SETTOPINDEX:
      setTop(list, static_cast<int>(static_cast<INT_PTR>(wParam)));
      return 0;
    case LB_GETITEMHEIGHT:
      return itemHeight(list);
    case LB_SETITEMHEIGHT:
      // One height serves the whole list, so the index in wParam is not looked at. It is kept at 1
      // or more because rows are found by dividing by it.
      stateOf(list).itemHeight = std::max(1, static_cast<int>(LOWORD(lParam)));
      InvalidateRect(list, nullptr, TRUE);
      updateScrollBar(list);
      return 0;
    default:
      return DefWindowProcW(list, message, wParam, lParam);
  }
}

}  // namespace

void registerListBox() {
  // Both classes share one procedure, which tells them apart by class name at WM_CREATE.
  // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK, and so LBN_DBLCLK, possible.
  registerControlClass(WC_LISTBOX, listProcedure, CS_DBLCLKS, 1);
  registerControlClass(kComboListClass, listProcedure, CS_DBLCLKS, 1);
}

}  // namespace shim::controls
