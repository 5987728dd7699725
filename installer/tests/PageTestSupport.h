// Small helpers of the page tests: a control's text, the picture a static
// shows, and a tap on a tree item's check box.
#pragma once

#include <string>

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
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

// The two bitmaps have the same size and pixels.
inline bool samePixels(HBITMAP a, HBITMAP b) {
  BITMAP first{};
  BITMAP second{};
  GetObjectW(a, sizeof first, &first);
  GetObjectW(b, sizeof second, &second);
  if (first.bmWidth != second.bmWidth || first.bmHeight != second.bmHeight) return false;
  HDC screen = GetDC(nullptr);
  HDC dcA = CreateCompatibleDC(screen);
  HDC dcB = CreateCompatibleDC(screen);
  HGDIOBJ oldA = SelectObject(dcA, a);
  HGDIOBJ oldB = SelectObject(dcB, b);
  bool same = true;
  for (int y = 0; y < first.bmHeight && same; ++y) {
    for (int x = 0; x < first.bmWidth && same; ++x) {
      same = GetPixel(dcA, x, y) == GetPixel(dcB, x, y);
    }
  }
  SelectObject(dcA, oldA);
  SelectObject(dcB, oldB);
  DeleteDC(dcA);
  DeleteDC(dcB);
  ReleaseDC(nullptr, screen);
  return same;
}

// The static shows the program's bitmap of that id (same size and pixels).
inline bool showsBitmap(HWND control, UINT bitmapId) {
  const auto shown =
      reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
  HBITMAP expected = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId));
  const bool same = shown != nullptr && expected != nullptr && samePixels(shown, expected);
  if (expected != nullptr) DeleteObject(expected);
  return same;
}

// Scrolls the item into view and taps its check box (a separate tap, not
// the second of a double tap); false when the item shows no check box.
inline bool tapCheckBox(CTreeCtrl& tree, HTREEITEM item) {
  tree.SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  RECT rect{};
  TreeView_GetItemRect(tree.m_hWnd, item, &rect, TRUE);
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
