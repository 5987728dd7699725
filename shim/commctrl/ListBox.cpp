// "ListBox": a list of texts with item data, one selection, sorted or not.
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

namespace shim::controls {
namespace {

struct Item {
  std::u16string text;
  LPARAM data = 0;
};

struct ListState {
  std::vector<Item> items;
  int selection = -1;
  int top = 0;
};

std::mutex tableMutex;
std::map<HWND, ListState>& table() {
  static std::map<HWND, ListState> lists;
  return lists;
}

ListState& stateOf(HWND list) {
  std::lock_guard lock(tableMutex);
  return table()[list];
}

// Compares by the system's case table, code unit by code unit.
int compareIgnoringCase(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = shim::caseFold(a[i]);
    const char16_t y = shim::caseFold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

DWORD styleOf(HWND list) { return static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE)); }

int itemHeight(HWND list) {
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, controlFont(list));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  return std::max<int>(1, metrics.tmHeight);
}

LRESULT addString(HWND list, LPCWSTR text) {
  ListState& state = stateOf(list);
  Item item{text != nullptr ? std::u16string(text) : std::u16string(), 0};
  auto at = state.items.end();
  if ((styleOf(list) & LBS_SORT) != 0) {
    at = std::upper_bound(
        state.items.begin(), state.items.end(), item,
        [](const Item& a, const Item& b) { return compareIgnoringCase(a.text, b.text) < 0; });
  }
  const auto index = static_cast<int>(at - state.items.begin());
  state.items.insert(at, std::move(item));
  if (state.selection >= index) ++state.selection;
  InvalidateRect(list, nullptr, TRUE);
  return index;
}

LRESULT findString(HWND list, WPARAM after, LPCWSTR text, bool exact) {
  const ListState& state = stateOf(list);
  const auto count = static_cast<int>(state.items.size());
  if (count == 0 || text == nullptr) return LB_ERR;
  const std::u16string wanted(text);
  const int start = static_cast<int>(static_cast<INT_PTR>(after));
  for (int step = 1; step <= count; ++step) {
    const int index = ((start < 0 ? -1 : start) + step) % count;
    const std::u16string& candidate = state.items[static_cast<size_t>(index)].text;
    const std::u16string_view compared =
        exact ? std::u16string_view(candidate)
              : std::u16string_view(candidate).substr(0, std::min(candidate.size(), wanted.size()));
    if ((exact || candidate.size() >= wanted.size()) &&
        compareIgnoringCase(compared, wanted) == 0) {
      return index;
    }
  }
  return LB_ERR;
}

void paint(HWND list) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(list, &ps);
  RECT client{};
  GetClientRect(list, &client);
  HBRUSH brush = askColours(list, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW, COLOR_WINDOWTEXT);
  FillRect(dc, &client, brush);
  HGDIOBJ oldFont = SelectObject(dc, controlFont(list));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int height = std::max<int>(1, metrics.tmHeight);
  const ListState state = stateOf(list);
  for (int i = state.top; i < static_cast<int>(state.items.size()); ++i) {
    const int y = (i - state.top) * height;
    if (y >= client.bottom) break;
    const std::u16string& text = state.items[static_cast<size_t>(i)].text;
    RECT row{client.left, y, client.right, y + height};
    if (i == state.selection) {
      FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
      const COLORREF old = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      const int oldMode = SetBkMode(dc, TRANSPARENT);
      ExtTextOutW(dc, 2, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
      SetBkMode(dc, oldMode);
      SetTextColor(dc, old);
    } else {
      ExtTextOutW(dc, 2, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(list, &ps);
}

void notify(HWND list, WORD code) {
  if ((styleOf(list) & LBS_NOTIFY) != 0) notifyParent(list, code);
}

LRESULT listProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const Handled common = handleCommon(list, message, wParam, lParam); common.handled) {
    return common.answer;
  }
  switch (message) {
    case WM_NCDESTROY: {
      std::lock_guard lock(tableMutex);
      table().erase(list);
      return DefWindowProcW(list, message, wParam, lParam);
    }
    case WM_PAINT:
      paint(list);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(list);
      ListState& state = stateOf(list);
      const int index = state.top + GET_Y_LPARAM(lParam) / itemHeight(list);
      if (index < 0 || index >= static_cast<int>(state.items.size())) return 0;
      const bool changed = index != state.selection;
      state.selection = index;
      InvalidateRect(list, nullptr, TRUE);
      if (changed) notify(list, LBN_SELCHANGE);
      if (message == WM_LBUTTONDBLCLK) notify(list, LBN_DBLCLK);
      return 0;
    }
    case LB_ADDSTRING:
      return addString(list, reinterpret_cast<LPCWSTR>(lParam));
    case LB_RESETCONTENT: {
      ListState& state = stateOf(list);
      state = ListState{};
      InvalidateRect(list, nullptr, TRUE);
      return 0;
    }
    case LB_SETCURSEL: {
      ListState& state = stateOf(list);
      const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
      if (index < -1 || index >= static_cast<int>(state.items.size())) {
        state.selection = -1;
        InvalidateRect(list, nullptr, TRUE);
        return LB_ERR;
      }
      state.selection = index;
      InvalidateRect(list, nullptr, TRUE);
      return index == -1 ? LB_ERR : index;
    }
    case LB_GETCURSEL:
      return stateOf(list).selection;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(stateOf(list).items.size());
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
    default:
      return DefWindowProcW(list, message, wParam, lParam);
  }
}

}  // namespace

void registerListBox() { registerControlClass(WC_LISTBOX, listProcedure, CS_DBLCLKS, 1); }

}  // namespace shim::controls
