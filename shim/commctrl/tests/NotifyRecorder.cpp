/*
 * Gives tests a parent window that turns each WM_NOTIFY sent to it into a Notice of plain numbers,
 * which stays readable after the send is over. The constructor installs the handler: it decodes
 * the header through read(), appends the result to notices and then asks answer, if set, for the
 * reply. codes() and last() look back over that list, so a test clears notices itself where it
 * wants to count from a given point.
 */
#include "shim/commctrl/tests/NotifyRecorder.h"

#include <string_view>

namespace commontest {

namespace {

// The code decides which larger structure the header begins, so it must be matched before the
// cast. Fields that a case leaves alone keep their defaults, such as item -1.
Notice read(const NMHDR& header) {
  Notice notice;
  notice.code = header.code;
  switch (header.code) {
    case NM_CUSTOMDRAW: {
      const auto& draw = reinterpret_cast<const NMCUSTOMDRAW&>(header);
      notice.stage = draw.dwDrawStage;
      notice.item = static_cast<int>(draw.dwItemSpec);
      notice.itemState = draw.uItemState;
      break;
    }
    case TVN_SELCHANGINGW:
    case TVN_SELCHANGEDW:
    case TVN_ITEMEXPANDINGW:
    case TVN_ITEMEXPANDEDW:
    case TVN_DELETEITEMW: {
      const auto& tree = reinterpret_cast<const NMTREEVIEWW&>(header);
      // A deletion describes its item in itemOld, the other tree notifications in itemNew.
      const TVITEMW& item = header.code == TVN_DELETEITEMW ? tree.itemOld : tree.itemNew;
      notice.item = static_cast<int>(item.lParam);
      notice.subItem = static_cast<int>(tree.action);
      // Here oldState carries the old item's lParam, not state bits: moving the selection from
      // data 1 to data 11 gives item 11 and oldState 1.
      notice.oldState = static_cast<UINT>(tree.itemOld.lParam);
      notice.newState = item.state;
      break;
    }
    case NM_CLICK:
    case NM_DBLCLK: {
      char16_t name[32] = {};
      GetClassNameW(header.hwndFrom, name, 32);
      // Other controls send these codes too, a tree view with a bare NMHDR, so reading list fields
      // without this test would run past their structure.
      if (std::u16string_view(name) != WC_LISTVIEWW) break;
      const auto& list = reinterpret_cast<const NMITEMACTIVATE&>(header);
      notice.item = list.iItem;
      notice.subItem = list.iSubItem;
      break;
    }
    case LVN_ITEMCHANGING:
    case LVN_ITEMCHANGED:
    case LVN_DELETEITEM:
    case LVN_COLUMNCLICK: {
      const auto& list = reinterpret_cast<const NMLISTVIEW&>(header);
      notice.item = list.iItem;
      notice.subItem = list.iSubItem;
      notice.oldState = list.uOldState;
      notice.newState = list.uNewState;
      break;
    }
    default:
      // The codes are negative numbers held as unsigned, counting down from HDN_FIRST, so the
      // upper bound is the ITEMCHANGING code.
      if (header.code <= HDN_ITEMCHANGINGW && header.code >= HDN_TRACKW) {
        const auto& item = reinterpret_cast<const NMHEADERW&>(header);
        notice.item = item.iItem;
        notice.subItem = item.pitem != nullptr ? item.pitem->cxy : -1;
      }
      break;
  }
  return notice;
}

}  // namespace

CommonControlTest::CommonControlTest() {
  parent = create(WS_VISIBLE, nullptr, {0, 0, 320, 240});
  setHandler([this](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (window != parent || message != WM_NOTIFY) return std::nullopt;
    auto& header = *reinterpret_cast<NMHDR*>(lParam);
    const Notice notice = read(header);
    // Recorded before the reply is chosen; answer gets the local copy, so it may clear or extend
    // notices.
    notices.push_back(notice);
    return answer ? answer(header, notice) : 0;
  });
}

HWND CommonControlTest::control(LPCWSTR className, DWORD style, RECT rect, int id) {
  return CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

std::vector<UINT> CommonControlTest::codes(bool withCustomDraw) const {
  std::vector<UINT> out;
  for (const Notice& notice : notices) {
    if (withCustomDraw || notice.code != NM_CUSTOMDRAW) out.push_back(notice.code);
  }
  return out;
}

Notice CommonControlTest::last() const {
  // Walks from the newest back; with nothing but custom draw recorded, the result has code 0.
  for (auto it = notices.rbegin(); it != notices.rend(); ++it) {
    if (it->code != NM_CUSTOMDRAW) return *it;
  }
  return Notice{};
}

}  // namespace commontest
