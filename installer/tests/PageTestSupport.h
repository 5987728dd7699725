// Small helpers of the page tests: a control's text, and a tap on a tree
// item's check box.
#pragma once

#include <string>

#include "shim/mfc/Controls.h"
#include "shim/user/Harness.h"
#include "testsupport/TextConversion.h"

namespace installer::pagetest {

// The text of the dialog's control as UTF-8.
inline std::string textOf(const CWnd& dialog, int id) {
  CString text;
  dialog.GetDlgItem(id)->GetWindowText(text);
  return testsupport::utf8(zelutils::CowString(text.GetString()));
}

// Scrolls the item into view and taps its check box (a separate tap, not
// the second of a double tap); false when the item shows no check box.
inline bool tapCheckBox(CTreeCtrl& tree, HTREEITEM item) {
  tree.SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  RECT rect{};
  *reinterpret_cast<HTREEITEM*>(&rect) = item;
  tree.SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
  const int y = (rect.top + rect.bottom) / 2;
  for (int x = 0; x < rect.left; ++x) {
    TVHITTESTINFO hit{};
    hit.pt = {x, y};
    tree.SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if ((hit.flags & TVHT_ONITEMSTATEICON) != 0) {
      shim::ui::advanceClock(2000);
      shim::ui::tap(tree, POINT{x + 2, y});
      return true;
    }
  }
  return false;
}

}  // namespace installer::pagetest
