/*
 * Keeps a popup menu inside a button and answers the button's own reflected click by tracking that
 * menu. The menu exists from construction on, so entries can be appended at once.
 */
#include "kfUiUtils/filedialog/MenuButton.h"

#include "shim/commctrl/StandardControls.h"

namespace kfUiUtils {

CMenuButton::CMenuButton() {
  setKind(5);
  menu_.CreatePopupMenu();
}

CMenuButton::~CMenuButton() = default;

void CMenuButton::appendItem(UINT command, const char16_t* text, bool greyed) {
  menu_.AppendMenu(MF_STRING | (greyed ? MF_GRAYED : 0u), command, text);
}

void CMenuButton::appendSeparator() { menu_.AppendMenu(MF_SEPARATOR); }

CWnd::Reflect CMenuButton::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                       LRESULT& result) {
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) {
    return CZelButton::onReflected(message, wParam, lParam, result);
  }
  switch (kind()) {
    case 3:
    case 5:
      trackDropMenu(menu_.m_hMenu, trackFlags_, alignment_, GetParent());
      result = 0;
      return Reflect::Handled;
    case 6:
    case 7:
      // A click beside the drop part goes on to the base class. The part is released only after
      // trackDropMenu has returned.
      if (!isDropPressed()) break;
      trackDropMenu(menu_.m_hMenu, trackFlags_, alignment_, GetParent());
      releaseDropPart();
      result = 0;
      return Reflect::Handled;
    default:
      break;
  }
  return CZelButton::onReflected(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
