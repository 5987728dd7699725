// Translating windows and menus in place: a dialog's caption and controls,
// and the items of a menu with its sub-menus. The texts go through the
// process-wide translation table (zelutils/zeltext/TranslationTable.h).
#pragma once

#include <functional>

#include "shim/user/Menus.h"
#include "shim/user/Windows.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// The window's text (its length first, then the text into a buffer of
// length + 1). An empty text for a window that has none or is no window.
void getWindowText(HWND window, CowString& text);

// Translates the caption (set only when the translation differs) and every
// direct child that shows a translatable text; children of children are not
// visited. Returns the number of direct children visited, -1 (with a DBGCHK)
// for a null or destroyed window.
int translateWindow(HWND window);

// Translates the text items of `menu` with `translator` (empty: translate),
// then every sub-menu with translate. Only an item's text changes: its id,
// check mark, greyed state and sub-menu stay. Separators, column breaks,
// owner-drawn and bitmap items and empty texts are left alone.
using MenuTranslator = std::function<CowString(const CowString& text)>;
void translateMenu(HMENU menu, const MenuTranslator& translator = {});

// False only when querying item 0 fails with ERROR_INVALID_MENU_HANDLE.
bool isMenuHandle(HMENU menu);
// The positions that answer a query; -1 with ERROR_INVALID_HANDLE for a
// handle that is no menu.
int getMenuItemCount(HMENU menu);
// The item's id; 0 for a separator; -1 when the query fails or the item
// opens a sub-menu.
int getMenuItemId(HMENU menu, int position);

}  // namespace zelutils
