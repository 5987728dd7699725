// The menu table and the menu calls.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "shim/kernel/Errors.h"
#include "shim/user/MenuTable.h"
#include "shim/user/Resources.h"

using shim::failWithError;
using shim::user::MenuItem;

namespace {

// Deeper templates are refused: they are damaged or hostile data.
constexpr int kMaxMenuDepth = 8;
// Bits an item keeps from a caller's flags, together with kStateBits. MF_BYPOSITION (0x0400) is in
// neither mask, so it selects how a call looks an item up but is not stored with the item.
constexpr UINT kTypeBits = MF_OWNERDRAW | MF_SEPARATOR | MF_POPUP | MF_MENUBREAK | MF_MENUBARBREAK;
// Comes to 0x8B. MFS_GRAYED (0x03) lies wholly inside it, being MF_GRAYED and MF_DISABLED
// together.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE;

// A menu does not record its own handle; that is only the key it is stored under. An item's
// position is its index in `items`, separators counted.
struct Menu {
  std::vector<MenuItem> items;
  // The menu whose popup item owns this one. Popup items of other menus may
  // show it too (as the platform allows): they neither destroy nor release it.
  HMENU parent = nullptr;
};

// One mutex guards the table and every menu in it. The helpers that take a MenuTable& do not lock:
// their caller must already hold the mutex. As std::mutex is not recursive, code holding it must
// not call the public menu functions.
struct MenuTable {
  std::mutex mutex;
  // A Menu* stays valid while other menus are added and ends when its own entry is erased.
  // References into its `items` are shorter-lived: an insert or erase there can end them.
  std::unordered_map<std::uintptr_t, std::unique_ptr<Menu>> menus;
  std::uintptr_t next = 0x20000000;  // never reused; the low 32 bits never look like a command
};

MenuTable& table() {
  static auto* t = new MenuTable;  // never destroyed: exit-time code may still ask
  return *t;
}

// The handle is used only as a number to look up; nothing here dereferences it.
std::uintptr_t key(HMENU menu) { return reinterpret_cast<std::uintptr_t>(menu); }

// Null for a handle that was destroyed or never issued. Items can hold the handle of a sub-menu
// that is gone, so a stored handle has to be looked up again, not assumed alive.
Menu* find(MenuTable& t, HMENU menu) {
  const auto it = t.menus.find(key(menu));
  return it == t.menus.end() ? nullptr : it->second.get();
}

// Handles step by 4: 0x20000000, then 0x20000004. The new menu has no parent until insertAt or
// applyItemInfo puts it into another menu.
HMENU newMenu(MenuTable& t) {
  const std::uintptr_t handle = t.next;
  t.next += 4;
  t.menus.emplace(handle, std::make_unique<Menu>());
  return reinterpret_cast<HMENU>(handle);
}

// Destroys a menu and, recursively, the sub-menus whose parent it is; one that it merely shows
// stays alive. A sub-menu listed twice is harmless, since the second visit finds no entry and
// returns.
void destroyTree(MenuTable& t, HMENU menu) {
  Menu* m = find(t, menu);
  if (m == nullptr) return;
  std::vector<HMENU> subs;
  for (const MenuItem& item : m->items) {
    const Menu* sub = item.subMenu == nullptr ? nullptr : find(t, item.subMenu);
    if (sub != nullptr && sub->parent == menu) subs.push_back(item.subMenu);
  }
  // The owned handles had to be collected first: this erase frees `m` and its items. Erasing
  // before the recursion also means that no descendant can lead back to this menu.
  t.menus.erase(key(menu));
  for (HMENU sub : subs) destroyTree(t, sub);
}

// Names an item by the menu that directly holds it, which may be a sub-menu of the one the caller
// passed. Good only under the same lock and until that menu's items change.
struct Found {
  HMENU menu;
  std::size_t index;
};

// Tests an item's own id before going into its sub-menu, and that before the next item. With a
// popup holding command 5 at position 0 and another command 5 at position 1, the nested one is
// found. Popup items match by their own id too. The descent stops below depth 32 (8 * 4).
std::optional<Found> findById(MenuTable& t, HMENU menu, UINT id, int depth = 0) {
  Menu* m = find(t, menu);
  if (m == nullptr || depth > kMaxMenuDepth * 4) return std::nullopt;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    if (m->items[i].id == id) return Found{menu, i};
    if (m->items[i].subMenu != nullptr) {
      if (auto inner = findById(t, m->items[i].subMenu, id, depth + 1)) return inner;
    }
  }
  return std::nullopt;
}

// The item a call names, or the call's error set.
std::optional<Found> locate(MenuTable& t, HMENU menu, UINT item, bool byPosition) {
  Menu* m = find(t, menu);
  if (m == nullptr) return failWithError<std::optional<Found>>(ERROR_INVALID_MENU_HANDLE);
  // A position addresses this menu alone, while a command below may be found in a sub-menu.
  // Negative positions cast to UINT by callers become huge and end as item not found.
  if (byPosition) {
    if (item >= m->items.size()) {
      return failWithError<std::optional<Found>>(ERROR_MENU_ITEM_NOT_FOUND);
    }
    return Found{menu, item};
  }
  auto found = findById(t, menu, item);
  if (!found) return failWithError<std::optional<Found>>(ERROR_MENU_ITEM_NOT_FOUND);
  return found;
}

// Does no checking: `f` must come from a lookup made under the lock still held.
MenuItem& itemAt(MenuTable& t, const Found& f) { return find(t, f.menu)->items[f.index]; }

// True when `inner` is `menu` or lies below it, found by climbing the parent links from `inner`.
// If File owns Recent, holds(File, Recent) steps from Recent to File and answers true. Only owners
// are followed, not menus that merely show `inner`.
bool holds(MenuTable& t, HMENU menu, HMENU inner) {
  for (HMENU m = inner; m != nullptr;) {
    if (m == menu) return true;
    Menu* record = find(t, m);
    m = record == nullptr ? nullptr : record->parent;
  }
  return false;
}

// Fills an item from the classic arguments; false with the error set.
bool makeItem(MenuTable& t, HMENU menu, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text,
              MenuItem& item) {
  item.flags = flags & (kTypeBits | kStateBits);
  if ((flags & MF_POPUP) != 0) {
    const auto sub = reinterpret_cast<HMENU>(idOrSubMenu);
    Menu* record = find(t, sub);
    if (record == nullptr) return failWithError<bool>(ERROR_INVALID_MENU_HANDLE);
    // A menu inside itself would be destroyed never.
    if (holds(t, sub, menu)) return failWithError<bool>(ERROR_INVALID_PARAMETER);
    item.subMenu = sub;
    // A popup item's id is the low 32 bits of its sub-menu's handle, so a by-command call can name
    // the item by that handle.
    item.id = static_cast<UINT>(idOrSubMenu);
  } else {
    item.id = static_cast<UINT>(idOrSubMenu);
  }
  if ((flags & MF_OWNERDRAW) != 0) {
    // For owner-draw the pointer itself is stored and never read as text; whatever it points to
    // remains the caller's.
    item.data = reinterpret_cast<ULONG_PTR>(text);
  } else if ((flags & MF_SEPARATOR) == 0 && text != nullptr) {
    item.text = text;
  }
  return true;
}

// Both `menu` and the item's sub-menu must exist, as neither lookup is checked; callers have
// verified them.
void insertAt(MenuTable& t, HMENU menu, std::size_t index, MenuItem item) {
  Menu* m = find(t, menu);
  if (item.subMenu != nullptr) {
    Menu* sub = find(t, item.subMenu);
    // The first menu to take a sub-menu becomes its owner. Later ones only show it, so destroying
    // them leaves it alone.
    if (sub->parent == nullptr) sub->parent = menu;
  }
  index = std::min(index, m->items.size());
  m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

// Where a new item goes: by position (past the end appends) or before the
// item with that command.
std::optional<Found> insertionPoint(MenuTable& t, HMENU menu, UINT item, bool byPosition) {
  Menu* m = find(t, menu);
  if (m == nullptr) return failWithError<std::optional<Found>>(ERROR_INVALID_MENU_HANDLE);
  // Clamping makes any position past the end an append: 0xFFFFFFFF in a menu of 3 items gives
  // index 3.
  if (byPosition) return Found{menu, std::min<std::size_t>(item, m->items.size())};
  return locate(t, menu, item, false);
}

// Common part of DeleteMenu and RemoveMenu. The sub-menu is touched only if the menu that held the
// item owns it: it is then destroyed, or left without a parent so that another menu can become its
// owner.
BOOL removeItem(HMENU menu, UINT item, UINT flags, bool destroySubMenu) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, item, (flags & MF_BYPOSITION) != 0);
  if (!found) return FALSE;
  Menu* m = find(t, found->menu);
  // Read before the erase, which ends the item.
  const HMENU sub = m->items[found->index].subMenu;
  m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(found->index));
  Menu* owned = sub == nullptr ? nullptr : find(t, sub);
  if (owned != nullptr && owned->parent == found->menu) {
    if (destroySubMenu) {
      destroyTree(t, sub);
    } else {
      owned->parent = nullptr;
    }
  }
  return TRUE;
}

// Applies the parts that fMask selects. `menu` must be the menu directly holding `item`, since the
// cycle check and the parent links depend on it. Both failing returns come before the first write,
// so a refused call leaves item and table as they were.
BOOL applyItemInfo(MenuTable& t, HMENU menu, MenuItem& item, const MENUITEMINFOW& info) {
  if ((info.fMask & MIIM_SUBMENU) != 0 && info.hSubMenu != item.subMenu) {
    if (info.hSubMenu != nullptr) {
      Menu* record = find(t, info.hSubMenu);
      if (record == nullptr) return failWithError<BOOL>(ERROR_INVALID_MENU_HANDLE);
      if (holds(t, info.hSubMenu, menu)) return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
    }
    // The replaced sub-menu is released, not destroyed: it loses its parent and the caller has to
    // dispose of it.
    if (item.subMenu != nullptr) {
      Menu* old = find(t, item.subMenu);
      if (old != nullptr && old->parent == menu) old->parent = nullptr;
    }
    item.subMenu = info.hSubMenu;
    if (item.subMenu != nullptr) {
      Menu* sub = find(t, item.subMenu);
      if (sub->parent == nullptr) sub->parent = menu;
      item.flags |= MF_POPUP;
    } else {
      item.flags &= ~MF_POPUP;
    }
  }
  if ((info.fMask & MIIM_TYPE) != 0) {
    // MF_POPUP and the state bits pass through unchanged, as they belong to MIIM_SUBMENU and
    // MIIM_STATE.
    item.flags = (item.flags & ~(MF_OWNERDRAW | MF_SEPARATOR)) |
                 (info.fType & (MFT_OWNERDRAW | MFT_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK));
    item.text = (info.fType & (MFT_OWNERDRAW | MFT_SEPARATOR)) == 0 && info.dwTypeData != nullptr
                    ? std::u16string(info.dwTypeData)
                    : std::u16string();
    // Owner-draw data comes from dwTypeData only when MIIM_DATA does not supply it through
    // dwItemData below.
    if ((info.fType & MFT_OWNERDRAW) != 0 && (info.fMask & MIIM_DATA) == 0) {
      item.data = reinterpret_cast<ULONG_PTR>(info.dwTypeData);
    }
  }
  if ((info.fMask & MIIM_STATE) != 0) {
    // Replaces the whole state, not single bits: flags 0x13 (popup, disabled, grayed) with fState
    // 0x08 become 0x18, so the item is checked and no longer grayed.
    item.flags = (item.flags & ~kStateBits) | (info.fState & kStateBits);
  }
  if ((info.fMask & MIIM_ID) != 0) item.id = info.wID;
  if ((info.fMask & MIIM_DATA) != 0) item.data = info.dwItemData;
  item.checkedBitmap = info.hbmpChecked;
  item.uncheckedBitmap = info.hbmpUnchecked;
  return TRUE;
}

// Appends the template's items to `menu`, one recursion per popup level. On failure it leaves what
// was built so far, and the caller must destroy the tree from its root.
bool buildFromTemplate(MenuTable& t, HMENU menu, const shim::MenuItemTemplate* items,
                       std::size_t count, int depth) {
  // LoadMenuW starts at depth 1, so level 8 is accepted and level 9 refused.
  if (depth > kMaxMenuDepth) return failWithError<bool>(ERROR_INVALID_DATA);
  if (count > 0 && items == nullptr) return failWithError<bool>(ERROR_INVALID_DATA);
  for (std::size_t i = 0; i < count; ++i) {
    const shim::MenuItemTemplate& source = items[i];
    MenuItem item;
    item.flags = source.flags & (kTypeBits | kStateBits) & ~MF_OWNERDRAW;
    item.id = source.id;
    if ((source.flags & MF_SEPARATOR) == 0) item.text = source.text;
    if ((source.flags & MF_POPUP) != 0) {
      const HMENU sub = newMenu(t);
      item.subMenu = sub;
      item.id = static_cast<UINT>(key(sub));
      // Attached before it is filled, so that it already has a parent if the recursion fails and
      // destroyTree on the root reaches it.
      insertAt(t, menu, find(t, menu)->items.size(), std::move(item));
      if (!buildFromTemplate(t, sub, source.items, source.itemCount, depth + 1)) return false;
    } else {
      insertAt(t, menu, find(t, menu)->items.size(), std::move(item));
    }
  }
  return true;
}

}  // namespace

namespace shim::user {

std::optional<std::vector<MenuItem>> menuItems(HMENU menu) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  Menu* m = find(t, menu);
  if (m == nullptr) return std::nullopt;
  // Copied under the lock, so the caller can walk the items after it is released. Sub-menu handles
  // in the copy may be destroyed meanwhile; asking for their items then gives none.
  return m->items;
}

}  // namespace shim::user

HMENU CreateMenu() {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  return newMenu(t);
}

// Bars and popups are the same kind of record here.
HMENU CreatePopupMenu() { return CreateMenu(); }

BOOL DestroyMenu(HMENU menu) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  Menu* m = find(t, menu);
  if (m == nullptr) return failWithError<BOOL>(ERROR_INVALID_MENU_HANDLE);
  // A sub-menu destroyed on its own leaves its popup item without one.
  if (Menu* parent = m->parent == nullptr ? nullptr : find(t, m->parent)) {
    // Goes through all the items, because one menu may show the same sub-menu more than once.
    // Menus other than the owner keep the dead handle, which find answers with null.
    for (MenuItem& item : parent->items) {
      if (item.subMenu == menu) {
        item.subMenu = nullptr;
        item.flags &= ~MF_POPUP;
      }
    }
  }
  destroyTree(t, menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  return find(t, menu) != nullptr ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text) {
  // MF_BYPOSITION is forced so that 0xFFFFFFFF is clamped to the end and not searched for as a
  // command. The lock is left to InsertMenuW.
  return InsertMenuW(menu, 0xFFFFFFFF, flags | MF_BYPOSITION, idOrSubMenu, text);
}

BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto point = insertionPoint(t, menu, item, (flags & MF_BYPOSITION) != 0);
  if (!point) return FALSE;
  MenuItem newItem;
  // Checked against point->menu, not `menu`: by command the item may land in a sub-menu, and the
  // cycle check must start from the menu that will really hold it.
  if (!makeItem(t, point->menu, flags, idOrSubMenu, text, newItem)) return FALSE;
  insertAt(t, point->menu, point->index, std::move(newItem));
  return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (info == nullptr || info->cbSize != sizeof(MENUITEMINFOW)) {
    return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  }
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto point = insertionPoint(t, menu, item, byPosition != FALSE);
  if (!point) return FALSE;
  // Starts empty, so parts that fMask leaves out keep MenuItem's defaults.
  MenuItem newItem;
  if (!applyItemInfo(t, point->menu, newItem, *info)) return FALSE;
  if (newItem.subMenu != nullptr) {
    Menu* sub = find(t, newItem.subMenu);
    if (sub->parent == point->menu) sub->parent = nullptr;  // insertAt sets it again
    // Without an explicit id a popup item gets its handle's low 32 bits, as in makeItem.
    if ((info->fMask & MIIM_ID) == 0) newItem.id = static_cast<UINT>(key(newItem.subMenu));
  }
  insertAt(t, point->menu, point->index, std::move(newItem));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return removeItem(menu, item, flags, true); }

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return removeItem(menu, item, flags, false); }

int GetMenuItemCount(HMENU menu) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  Menu* m = find(t, menu);
  if (m == nullptr) return failWithError<int>(ERROR_INVALID_MENU_HANDLE, -1);
  return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, static_cast<UINT>(position), true);
  if (!found) return 0xFFFFFFFF;
  const MenuItem& item = itemAt(t, *found);
  // Decided by the sub-menu, so a popup item whose sub-menu was destroyed through DestroyMenu
  // reports its id again.
  return item.subMenu != nullptr ? 0xFFFFFFFF : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, static_cast<UINT>(position), true);
  // Null for a plain item as well as for an absent one; only the latter sets an error. The parent
  // keeps its ownership.
  return found ? itemAt(t, *found).subMenu : nullptr;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (info == nullptr || info->cbSize != sizeof(MENUITEMINFOW)) {
    return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  }
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, item, byPosition != FALSE);
  if (!found) return FALSE;
  const MenuItem& source = itemAt(t, *found);
  if ((info->fMask & MIIM_STATE) != 0) info->fState = source.flags & kStateBits;
  if ((info->fMask & MIIM_ID) != 0) info->wID = source.id;
  if ((info->fMask & MIIM_SUBMENU) != 0) info->hSubMenu = source.subMenu;
  if ((info->fMask & MIIM_DATA) != 0) info->dwItemData = source.data;
  if ((info->fMask & MIIM_TYPE) != 0) {
    info->fType = source.flags & (MFT_OWNERDRAW | MFT_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK);
    if ((source.flags & (MF_OWNERDRAW | MF_SEPARATOR)) == 0) {
      // The cch > 0 test keeps cch - 1 from wrapping round. With the text "Open" and cch 3, "Op"
      // and a NUL are written and cch becomes 4, which tells the caller that the text was cut.
      if (info->dwTypeData != nullptr && info->cch > 0) {
        const std::size_t n = std::min<std::size_t>(source.text.size(), info->cch - 1);
        std::copy_n(source.text.data(), n, info->dwTypeData);
        info->dwTypeData[n] = u'\0';
      }
      info->cch = static_cast<UINT>(source.text.size());
    } else if ((source.flags & MF_OWNERDRAW) != 0) {
      // Hands back the stored data as a pointer, the reverse of what makeItem does for
      // MF_OWNERDRAW.
      info->dwTypeData = reinterpret_cast<LPWSTR>(source.data);
    }
  }
  info->hbmpChecked = source.checkedBitmap;
  info->hbmpUnchecked = source.uncheckedBitmap;
  return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (info == nullptr || info->cbSize != sizeof(MENUITEMINFOW)) {
    return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  }
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, item, byPosition != FALSE);
  if (!found) return FALSE;
  // Passes found->menu because a command may have been found in a sub-menu, which is then the one
  // to own a new hSubMenu.
  return applyItemInfo(t, found->menu, itemAt(t, *found), *info);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, item, (flags & MF_BYPOSITION) != 0);
  if (!found) return 0xFFFFFFFF;
  const MenuItem& source = itemAt(t, *found);
  if (source.subMenu != nullptr) {
    const Menu* sub = find(t, source.subMenu);
    const UINT count =
        sub == nullptr ? 0 : static_cast<UINT>(std::min<std::size_t>(sub->items.size(), 0xFF));
    // A checked popup item with 3 entries gives 0x318: 3 in bits 8-15, then MF_POPUP and
    // MF_CHECKED. Capping the count at 0xFF and masking the flags to 8 bits keeps the two from
    // overlapping.
    return (count << 8) | (source.flags & 0xFF);
  }
  return source.flags;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, item, (flags & MF_BYPOSITION) != 0);
  if (!found) return 0;
  const MenuItem& source = itemAt(t, *found);
  // Tested before maxCount, so a length query may pass any count. The length excludes the NUL.
  if (text == nullptr) return static_cast<int>(source.text.size());
  // Without this, maxCount - 1 could go negative and turn into a huge size_t.
  if (maxCount <= 0) return 0;
  const std::size_t n =
      std::min<std::size_t>(source.text.size(), static_cast<std::size_t>(maxCount - 1));
  std::copy_n(source.text.data(), n, text);
  text[n] = u'\0';
  return static_cast<int>(n);
}

// `check` carries both the lookup mode and the new state. The previous state is 0 or 8, so it
// can't be confused with the 0xFFFFFFFF of an absent item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, item, (check & MF_BYPOSITION) != 0);
  if (!found) return 0xFFFFFFFF;
  MenuItem& target = itemAt(t, *found);
  const DWORD previous = target.flags & MF_CHECKED;
  target.flags = (target.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  auto found = locate(t, menu, item, (enable & MF_BYPOSITION) != 0);
  if (!found) return 0xFFFFFFFF;
  MenuItem& target = itemAt(t, *found);
  const UINT previous = target.flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together. MF_ENABLED is 0, so passing it clears them: an item at 0x03
  // becomes enabled and the call returns 3.
  target.flags = (target.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

HMENU LoadMenuW(HINSTANCE module, LPCWSTR name) {
  const shim::MenuTemplate* source = shim::findMenuTemplate(module, name);
  if (source == nullptr) return nullptr;  // the lookup's error stands
  MenuTable& t = table();
  std::lock_guard lock(t.mutex);
  const HMENU menu = newMenu(t);
  if (!buildFromTemplate(t, menu, source->items, source->itemCount, 1)) {
    // Frees the root and the sub-menus attached so far. destroyTree sets no error, so the one from
    // buildFromTemplate remains for the caller.
    destroyTree(t, menu);
    return nullptr;
  }
  return menu;
}
