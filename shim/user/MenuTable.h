// The menu table behind the menu calls, as the popup-menu loop reads it.
// Internal to shim/user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shim/user/Menus.h"

namespace shim::user {

struct MenuItem {
  UINT flags = 0;  // MF_ type and state bits, MF_BYPOSITION never
  UINT id = 0;
  HMENU subMenu = nullptr;  // with MF_POPUP
  std::u16string text;
  ULONG_PTR data = 0;
  HBITMAP checkedBitmap = nullptr;
  HBITMAP uncheckedBitmap = nullptr;
};

// A copy of the menu's items; none for a handle that is not a menu.
std::optional<std::vector<MenuItem>> menuItems(HMENU menu);

// An item a person can choose or open: neither grayed, disabled nor a
// separator.
inline bool isSelectable(const MenuItem& item) {
  return (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) == 0;
}

}  // namespace shim::user
