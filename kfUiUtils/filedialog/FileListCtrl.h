// The file dialog's list: the toolkit list with a context menu of its own
// ("Open", "Delete", "Rename" from the program's menu resource), whose chosen
// command is posted to the list's parent.
#pragma once

#include "kfUiUtils/controls/ZelListCtrl.h"

namespace kfUiUtils {

inline constexpr UINT kFileListMenu = 8800;
inline constexpr UINT kCommandFileDelete = 33700;
inline constexpr UINT kCommandFileOpen = 33701;
inline constexpr UINT kCommandFileRename = 33702;

class CFileListCtrl : public CZelListCtrl {
 public:
  // Nothing with no entry selected; otherwise the entries of the menu
  // resource's first popup, translated, "Open" and "Rename" greyed when more
  // than one entry is selected.
  void fillContextMenu(CZelMenu& menu) override;
  // WM_COMMAND with the command, posted to the parent.
  void onContextCommand(UINT command) override;
  const char* runtimeClassName() const override { return "CFileListCtrl"; }
};

}  // namespace kfUiUtils
