// Menus and popup menus, with the device platform's names and values.
//
// Menus live in one process-wide table; handles are never reused, so a stale
// handle fails with ERROR_INVALID_MENU_HANDLE (1401). An item named by
// command is the first with that id, sub-menus searched depth first; an
// absent item fails with ERROR_MENU_ITEM_NOT_FOUND (1456). A menu owns the
// sub-menus of its popup items: DestroyMenu and DeleteMenu destroy them,
// RemoveMenu gives them back to the caller.
#pragma once

#include "shim/kernel/Types.h"
#include "shim/user/Windows.h"

// Item flags of AppendMenuW, InsertMenuW, GetMenuState and the menu calls.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_OWNERDRAW = 0x0100;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// MENUITEMINFOW.
inline constexpr UINT MIIM_STATE = 0x01;
inline constexpr UINT MIIM_ID = 0x02;
inline constexpr UINT MIIM_SUBMENU = 0x04;
inline constexpr UINT MIIM_TYPE = 0x10;
inline constexpr UINT MIIM_DATA = 0x20;
inline constexpr UINT MFT_STRING = 0x000;
inline constexpr UINT MFT_BITMAP = 0x004;
inline constexpr UINT MFT_MENUBARBREAK = 0x020;
inline constexpr UINT MFT_MENUBREAK = 0x040;
inline constexpr UINT MFT_OWNERDRAW = 0x100;
inline constexpr UINT MFT_SEPARATOR = 0x800;
inline constexpr UINT MFS_GRAYED = 0x03;
inline constexpr UINT MFS_CHECKED = 0x08;
inline constexpr UINT MFS_HILITE = 0x80;

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

// TrackPopupMenu flags.
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the sub-menus too.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// With MF_POPUP `idOrSubMenu` is the sub-menu (a menu, not the menu itself
// nor one holding it); with MF_OWNERDRAW `text` is the item data; with
// MF_SEPARATOR it is ignored.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text);
// By position, -1 (or any position past the end) appends; by command the new
// item goes before the item found, in the menu holding it.
BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);

// -1 for a handle that is not a menu.
int GetMenuItemCount(HMENU menu);
// 0xFFFFFFFF for a popup item or an absent one.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// MIIM_TYPE copies at most cch - 1 characters and a NUL and sets cch to the
// text's length (a null dwTypeData: the length only). cbSize must be the
// record's size (ERROR_INVALID_PARAMETER).
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// The item's MF_ flags; for a popup item its item count in bits 8-15.
// 0xFFFFFFFF for an absent item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The characters copied (at most maxCount - 1, and a NUL); with a null
// buffer the text's length.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags);
// The previous MF_CHECKED or MF_UNCHECKED; 0xFFFFFFFF for an absent item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// The previous MF_GRAYED and MF_DISABLED bits; 0xFFFFFFFF for an absent item.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);

// A new menu from the module's menu template (the resource errors 1812-1814);
// ERROR_INVALID_DATA for one nested deeper than 8 levels.
HMENU LoadMenuW(HINSTANCE module, LPCWSTR name);

// Shows the menu as a popup and runs a nested message loop until an item is
// chosen or the menu is cancelled (the harness's popup-menu responder, taps
// and keys). With TPM_RETURNCMD answers the chosen id (0 when cancelled);
// otherwise TRUE when an item was chosen, WM_COMMAND (id, 0) being posted to
// the owner unless TPM_NONOTIFY, FALSE when cancelled. 0 at once for a menu
// without items, or when the thread already tracks a popup menu.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
