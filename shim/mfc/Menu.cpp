/*
 * Ties menu handles to CMenu objects through two maps in the thread state. Attach enters an object
 * in the permanent map, and that entry is what makes its destructor destroy the menu. FromHandle
 * answers the permanent object, or else makes a temporary wrapper that the state owns and that
 * never destroys the menu. While a popup is shown, its object sits on a stack, which
 * trackedMenuHolding searches to find the menu a command id belongs to.
 */
#include "shim/mfc/Menu.h"

#include "shim/mfc/ThreadState.h"
#include "shim/mfc/WinThread.h"
#include "shim/mfc/Wnd.h"
#include "zelutils/DbgChk.h"

using shim::mfc::threadState;

namespace {

// The menu among `menu` and its sub-menus that holds an item with the id.
HMENU menuHolding(HMENU menu, UINT id, int depth = 0) {
  // An invalid handle gives -1, so the loop does not run and the answer is null.
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      // Limits the descent: the first menu is depth 0, and sub-menus found at depth 16 are
      // skipped, so a menu nested in itself cannot recurse without end.
      if (depth < 16) {
        if (HMENU holder = menuHolding(sub, id, depth + 1)) return holder;
      }
    } else if (GetMenuItemID(menu, i) == id) {
      return menu;
    }
  }
  return nullptr;
}

}  // namespace

CMenu::~CMenu() {
  // A temporary wrapper is not in the permanent map, so it goes away without touching the menu.
  if (m_hMenu != nullptr && FromHandlePermanent(m_hMenu) == this) DestroyMenu();
}

CMenu* CMenu::FromHandlePermanent(HMENU menu) {
  if (menu == nullptr) return nullptr;
  auto& menus = threadState().menus;
  auto it = menus.find(menu);
  return it == menus.end() ? nullptr : it->second;
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (menu == nullptr || !IsMenu(menu)) return nullptr;
  if (CMenu* known = FromHandlePermanent(menu)) return known;
  // Indexing creates an empty slot for a new handle; later calls find the same wrapper. Callers
  // must not delete it.
  auto& slot = threadState().temporaryMenus[menu];
  if (slot == nullptr) {
    slot = std::make_unique<CMenu>();
    slot->m_hMenu = menu;
  }
  return slot.get();
}

bool CMenu::Attach(HMENU menu) {
  if (menu == nullptr || !IsMenu(menu) || m_hMenu != nullptr) return false;
  if (FromHandlePermanent(menu) != nullptr) {
    DBGCHK("CMenu::Attach: the menu is known");
    return false;
  }
  auto& s = threadState();
  if (auto it = s.temporaryMenus.find(menu); it != s.temporaryMenus.end()) {
    // The temporary wrapper is deleted here, so pointers obtained earlier from FromHandle for this
    // menu become invalid.
    it->second->m_hMenu = nullptr;
    s.temporaryMenus.erase(it);
  }
  s.menus[menu] = this;
  m_hMenu = menu;
  return true;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  if (menu == nullptr) return nullptr;
  auto& menus = threadState().menus;
  // The entry is removed only when it names this object, so a wrapper cannot unregister another
  // one.
  if (auto it = menus.find(menu); it != menus.end() && it->second == this) menus.erase(it);
  m_hMenu = nullptr;
  return menu;
}

bool CMenu::CreateMenu() { return Attach(::CreateMenu()); }
bool CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

bool CMenu::LoadMenu(UINT id) {
  return Attach(::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(id))));
}

bool CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return false;
  // The map entry is gone before the handle is destroyed, so a new menu given the same handle
  // value is not mistaken for this one.
  return ::DestroyMenu(Detach()) != FALSE;
}

bool CMenu::AppendMenu(UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text) {
  return ::AppendMenuW(m_hMenu, flags, idOrSubMenu, text) != FALSE;
}
bool CMenu::InsertMenu(UINT item, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text) {
  return ::InsertMenuW(m_hMenu, item, flags, idOrSubMenu, text) != FALSE;
}
bool CMenu::DeleteMenu(UINT item, UINT flags) {
  return ::DeleteMenu(m_hMenu, item, flags) != FALSE;
}
// Unlike DeleteMenu, this leaves an attached sub-menu alive, and its owner still has to destroy
// it.
bool CMenu::RemoveMenu(UINT item, UINT flags) {
  return ::RemoveMenu(m_hMenu, item, flags) != FALSE;
}
int CMenu::GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  return ::GetMenuState(m_hMenu, item, flags);
}
int CMenu::GetMenuString(UINT item, LPWSTR text, int maxCount, UINT flags) const {
  return ::GetMenuStringW(m_hMenu, item, text, maxCount, flags);
}
bool CMenu::GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, bool byPosition) const {
  return ::GetMenuItemInfoW(m_hMenu, item, byPosition, info) != FALSE;
}
bool CMenu::SetMenuItemInfo(UINT item, LPCMENUITEMINFOW info, bool byPosition) {
  return ::SetMenuItemInfoW(m_hMenu, item, byPosition, info) != FALSE;
}
DWORD CMenu::CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }
UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  return ::EnableMenuItem(m_hMenu, item, enable);
}

// Answers BOOL rather than bool because with TPM_RETURNCMD the value is the chosen command id,
// which must not shrink to true. The local destructor takes the menu off the stack on every way
// out.
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  auto& tracked = threadState().trackedMenus;
  tracked.push_back(this);
  struct Pop {
    std::vector<CMenu*>& tracked;
    ~Pop() { tracked.pop_back(); }
  } pop{tracked};
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr,
                          rect);
}

CMenu* CMenu::trackedMenuHolding(UINT id) {
  const auto& tracked = threadState().trackedMenus;
  if (tracked.empty()) return nullptr;
  // The popup opened last comes first in question when tracking is nested.
  CMenu* menu = tracked.back();
  if (HMENU holder = menuHolding(menu->m_hMenu, id)) {
    // Prefers the object attached to the exact sub-menu. Without one it answers the tracked popup
    // itself, so the id may lie deeper than the returned menu's own items.
    if (CMenu* known = FromHandlePermanent(holder)) return known;
    return menu;
  }
  return nullptr;
}
