// The class library's menu object. Menus a thread's objects created, loaded
// or attached are known on that thread; while TrackPopupMenu runs, the owner's
// owner-draw messages for the menu's items reach the known menu holding them.
#pragma once

#include "shim/user/User.h"

class CWnd;

class CMenu {
 public:
  CMenu() = default;
  // A known menu is destroyed with its object.
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }

  static CMenu* FromHandlePermanent(HMENU menu);
  // That object, else a temporary one (until the thread's idle time); null
  // for a handle that is no menu.
  static CMenu* FromHandle(HMENU menu);
  bool Attach(HMENU menu);
  HMENU Detach();

  bool CreateMenu();
  bool CreatePopupMenu();
  // From the calling thread's current resource module.
  bool LoadMenu(UINT id);
  bool DestroyMenu();

  bool AppendMenu(UINT flags, UINT_PTR idOrSubMenu = 0, LPCWSTR text = nullptr);
  bool InsertMenu(UINT item, UINT flags, UINT_PTR idOrSubMenu = 0, LPCWSTR text = nullptr);
  bool DeleteMenu(UINT item, UINT flags);
  bool RemoveMenu(UINT item, UINT flags);
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  CMenu* GetSubMenu(int position) const;
  UINT GetMenuState(UINT item, UINT flags) const;
  int GetMenuString(UINT item, LPWSTR text, int maxCount, UINT flags) const;
  bool GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, bool byPosition = false) const;
  bool SetMenuItemInfo(UINT item, LPCMENUITEMINFOW info, bool byPosition = false);
  DWORD CheckMenuItem(UINT item, UINT check);
  UINT EnableMenuItem(UINT item, UINT enable);

  // The platform's popup-menu loop, with this menu routing owner-draw
  // messages meanwhile.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

  virtual void DrawItem(LPDRAWITEMSTRUCT /*item*/) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT /*item*/) {}

  // The known menu that holds the item while a menu is tracked on this
  // thread: the tracked menu or one of its sub-menus; null otherwise.
  static CMenu* trackedMenuHolding(UINT id);
};
