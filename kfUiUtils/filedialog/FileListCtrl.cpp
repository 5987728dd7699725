/*
 * Builds the list's context menu by copying the entries of a loaded menu resource into the menu it
 * is handed, adjusted to the number of selected rows, and passes a chosen command on to the parent
 * window.
 */
#include "kfUiUtils/filedialog/FileListCtrl.h"

#include "kfUiUtils/controls/ZelMenu.h"
#include "shim/kernel/Modules.h"
#include "shim/user/Resources.h"
#include "zelutils/win/WindowTranslation.h"

namespace kfUiUtils {

void CFileListCtrl::fillContextMenu(CZelMenu& menu) {
  const int selected = static_cast<int>(SendMessage(LVM_GETSELECTEDCOUNT));
  if (selected <= 0) return;
  HMENU loaded = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kFileListMenu));
  if (loaded == nullptr) return;
  zelutils::translateMenu(loaded);
  // GetSubMenu only lends the popup: it belongs to the loaded menu, and destroying that frees
  // both.
  if (HMENU popup = ::GetSubMenu(loaded, 0)) {
    const int count = ::GetMenuItemCount(popup);
    for (int position = 0; position < count; ++position) {
      MENUITEMINFOW info{};
      char16_t text[260] = {};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_ID | MIIM_TYPE;
      info.dwTypeData = text;
      info.cch = 260;
      if (::GetMenuItemInfoW(popup, static_cast<UINT>(position), TRUE, &info) == FALSE) continue;
      if ((info.fType & MFT_SEPARATOR) != 0) {
        menu.appendSeparator(static_cast<UINT>(position));
        continue;
      }
      const bool single = info.wID == kCommandFileOpen || info.wID == kCommandFileRename;
      menu.appendItem(MF_STRING | (single && selected > 1 ? MF_GRAYED : 0u), info.wID, text);
    }
  }
  ::DestroyMenu(loaded);
}

void CFileListCtrl::onContextCommand(UINT command) {
  // Posted, not sent, so this method returns before the parent acts. The high word stays 0, which
  // reads as BN_CLICKED.
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_COMMAND, command, 0);
}

}  // namespace kfUiUtils
