// The common controls ("SysTreeView32", "SysListView32", "SysHeader32"),
// image lists and custom draw, with the device platform's names, records and
// values. WM_NOTIFY's header NMHDR is the window core's (shim/user/Messages.h).
#pragma once

#include <cstring>

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"

// The top byte is set in both sentinels, while a colour made by RGB() has it zero, so neither can
// be mistaken for a real colour. Test for them before using a value as a colour: the low 24 bits
// of CLR_DEFAULT are plain black and those of CLR_NONE plain white.
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// ---- Image lists -----------------------------------------------------------------
struct ImageListObject;
using HIMAGELIST = ImageListObject*;

// The mask flag is bit 0 and ILC_COLORDDB fills bits 1 to 7, so the two combine without overlap:
// 0xFE | 0x1 is 0xFF, which is what makeCheckBoxImages passes.
inline constexpr UINT ILC_MASK = 0x1;
inline constexpr UINT ILC_COLORDDB = 0xFE;
inline constexpr UINT ILD_NORMAL = 0x0;
inline constexpr UINT ILD_TRANSPARENT = 0x1;
inline constexpr UINT ILD_BLEND25 = 0x2;
inline constexpr UINT ILD_BLEND50 = 0x4;

// Images of cx x cy pixels (1 to 4096 a side), kept at 32 bits with a mask.
// cInitial and cGrow reserve nothing. Null for a size out of range.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Appends width / cx images of the bitmap (the mask bitmap, when given and the
// list is masked, marks transparent pixels white); the first index, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// The same with the pixels of colour `key` transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key);
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// Replaces image `index`, or appends for -1, with the icon stretched to the
// list's size; the index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// Appending is the -1 case of ImageList_ReplaceIcon, so the result is the new image's index, or -1
// on failure. Test for -1 and not for zero, since 0 is the first image.
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  return ImageList_ReplaceIcon(list, -1, icon);
}
// Removes image `index`, or every image for -1.
BOOL ImageList_Remove(HIMAGELIST list, int index);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Answers the colour before; CLR_NONE (the start value) draws masked pixels
// transparent.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// dx, dy 0: the image's size (larger ones draw the image once, cut smaller
// ones). rgbBk CLR_DEFAULT is the list's colour; rgbFg is the blend colour
// (CLR_DEFAULT: COLOR_HIGHLIGHT) that ILD_BLEND50 and ILD_BLEND25 mix in.
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy,
                      COLORREF rgbBk, COLORREF rgbFg, UINT style);

// ---- Custom draw: the tree and list records (NMCUSTOMDRAW is the window core's) ----
struct NMTVCUSTOMDRAW {
  // The base record has to stay first. WM_NOTIFY hands over a pointer to an NMHDR, which
  // NMCUSTOMDRAW itself starts with, and the receiver casts that pointer to this type.
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iLevel;
};
using LPNMTVCUSTOMDRAW = NMTVCUSTOMDRAW*;

// Matches the tree's record up to clrTextBk, but the last field is a column here and a depth
// there, so the sending control must be known before casting.
struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
};
using LPNMLVCUSTOMDRAW = NMLVCUSTOMDRAW*;

// ---- Header ------------------------------------------------------------------------
inline constexpr LPCWSTR WC_HEADERW = u"SysHeader32";
inline constexpr DWORD HDS_BUTTONS = 0x2;
// Each control numbers its messages from its own base: list view 0x1000, tree view 0x1100, header
// 0x1200. Offsets must stay below 0x100, or a message would run into the next control's range.
inline constexpr UINT HDM_FIRST = 0x1200;
inline constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
inline constexpr UINT HDM_DELETEITEM = HDM_FIRST + 2;
inline constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
inline constexpr UINT HDM_SETIMAGELIST = HDM_FIRST + 8;
inline constexpr UINT HDM_GETIMAGELIST = HDM_FIRST + 9;
inline constexpr UINT HDM_INSERTITEMW = HDM_FIRST + 10;
inline constexpr UINT HDM_GETITEMW = HDM_FIRST + 11;
inline constexpr UINT HDM_SETITEMW = HDM_FIRST + 12;
// Bits for HDITEMW::mask, naming the fields that a get or set is about. The numbering is the
// header's own: text is 0x2 here, but 0x1 in LVIF_TEXT and 0x4 in LVCF_TEXT, so the families can't
// be exchanged.
inline constexpr UINT HDI_WIDTH = 0x1;
inline constexpr UINT HDI_TEXT = 0x2;
inline constexpr UINT HDI_FORMAT = 0x4;
inline constexpr UINT HDI_LPARAM = 0x8;
inline constexpr UINT HDI_IMAGE = 0x20;
inline constexpr int HDF_LEFT = 0x0;
inline constexpr int HDF_RIGHT = 0x1;
inline constexpr int HDF_CENTER = 0x2;
// HDF_LEFT is zero and can't be tested as a bit. Mask first, then compare: a format of 0x4002 &
// 0x3 gives 2, which is HDF_CENTER, with HDF_STRING left out.
inline constexpr int HDF_JUSTIFYMASK = 0x3;
inline constexpr int HDF_IMAGE = 0x800;
inline constexpr int HDF_STRING = 0x4000;
// Notification codes are negative numbers stored in the unsigned NMHDR::code, so -320 becomes
// 0xFFFFFEC0. The cast here lets a handler compare or switch on the code without a signed and
// unsigned mismatch.
inline constexpr UINT HDN_ITEMCHANGINGW = static_cast<UINT>(-320);
inline constexpr UINT HDN_ITEMCHANGEDW = static_cast<UINT>(-321);
inline constexpr UINT HDN_ITEMCLICKW = static_cast<UINT>(-322);
inline constexpr UINT HDN_DIVIDERDBLCLICKW = static_cast<UINT>(-325);
inline constexpr UINT HDN_BEGINTRACKW = static_cast<UINT>(-326);
inline constexpr UINT HDN_ENDTRACKW = static_cast<UINT>(-327);
inline constexpr UINT HDN_TRACKW = static_cast<UINT>(-328);
// The narrow code, never sent: only wide codes are.
inline constexpr UINT HDN_BEGINTRACKA = static_cast<UINT>(-306);

// One record serves both directions, with `mask` choosing the fields that count. When text is
// read, pszText is the caller's buffer and cchTextMax its size in characters, not bytes.
struct HDITEMW {
  UINT mask;
  int cxy;
  LPWSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
};
using LPHDITEMW = HDITEMW*;

struct NMHEADERW {
  NMHDR hdr;
  int iItem;
  int iButton;
  // A pointer, unlike the item embedded in NMLVDISPINFOW. The notification is sent, so a handler
  // should copy what it needs before returning and not keep the pointer.
  HDITEMW* pitem;
};
using LPNMHEADERW = NMHEADERW*;

// ---- List view ---------------------------------------------------------------------
inline constexpr LPCWSTR WC_LISTVIEWW = u"SysListView32";
inline constexpr DWORD LVS_ICON = 0x0;
inline constexpr DWORD LVS_REPORT = 0x1;
inline constexpr DWORD LVS_SMALLICON = 0x2;
inline constexpr DWORD LVS_LIST = 0x3;
// The four views are numbers in a two-bit field, not flags: LVS_LIST (3) contains the bits of both
// LVS_REPORT (1) and LVS_SMALLICON (2). Compare (style & LVS_TYPEMASK) with the wanted view;
// testing the LVS_REPORT bit alone would also accept a list.
inline constexpr DWORD LVS_TYPEMASK = 0x3;
inline constexpr DWORD LVS_SINGLESEL = 0x4;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x8;
inline constexpr DWORD LVS_SHAREIMAGELISTS = 0x40;
inline constexpr DWORD LVS_EDITLABELS = 0x200;
inline constexpr DWORD LVS_OWNERDATA = 0x1000;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
// Extended styles are a separate set with their own messages, LVM_SETEXTENDEDLISTVIEWSTYLE and its
// getter. They reuse values of the window style, so LVS_EX_CHECKBOXES put into the window style
// would mean LVS_SINGLESEL, which is also 0x4.
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x4;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr UINT LVM_GETSTRINGWIDTHW = LVM_FIRST + 87;
inline constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
inline constexpr UINT LVM_EDITLABELW = LVM_FIRST + 118;

// Bits for LVITEMW::mask; a field whose bit is not set is not part of the request.
inline constexpr UINT LVIF_TEXT = 0x1;
inline constexpr UINT LVIF_IMAGE = 0x2;
inline constexpr UINT LVIF_PARAM = 0x4;
inline constexpr UINT LVIF_STATE = 0x8;
inline constexpr UINT LVIS_FOCUSED = 0x1;
inline constexpr UINT LVIS_SELECTED = 0x2;
inline constexpr UINT LVIS_CUT = 0x4;
// A four-bit number inside the state, not a set of flags. Shift it down to read it: 0x2000 >> 12
// is 2. INDEXTOSTATEIMAGEMASK does the reverse, and four bits limit the index to 15.
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
// Zero means no filter, so LVNI_ALL can't be tested as a bit.
inline constexpr LPARAM LVNI_ALL = 0x0;
inline constexpr LPARAM LVNI_FOCUSED = 0x1;
inline constexpr LPARAM LVNI_SELECTED = 0x2;
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr UINT LVHT_NOWHERE = 0x1;
inline constexpr UINT LVHT_ONITEMICON = 0x2;
inline constexpr UINT LVHT_ONITEMLABEL = 0x4;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x8;
// The union is 0xE, so test it with & and not with ==: a hit on the label gives 0x4, which
// overlaps the union but does not equal it.
inline constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
// These select one image list and are passed as wParam. They are plain numbers and must not be
// combined.
inline constexpr WPARAM LVSIL_NORMAL = 0;
inline constexpr WPARAM LVSIL_SMALL = 1;
inline constexpr WPARAM LVSIL_STATE = 2;
inline constexpr UINT LVCF_FMT = 0x1;
inline constexpr UINT LVCF_WIDTH = 0x2;
inline constexpr UINT LVCF_TEXT = 0x4;
inline constexpr UINT LVCF_SUBITEM = 0x8;
inline constexpr int LVCFMT_LEFT = 0x0;
inline constexpr int LVCFMT_RIGHT = 0x1;
inline constexpr int LVCFMT_CENTER = 0x2;
inline constexpr int LVCFMT_JUSTIFYMASK = 0x3;
// Stands in place of a width in LVM_SETCOLUMNWIDTH and asks for one that fits the contents, so
// code that handles widths must look for it before treating the number as pixels.
inline constexpr int LVSCW_AUTOSIZE = -1;

inline constexpr UINT LVN_ITEMCHANGING = static_cast<UINT>(-100);
inline constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
inline constexpr UINT LVN_DELETEITEM = static_cast<UINT>(-103);
inline constexpr UINT LVN_COLUMNCLICK = static_cast<UINT>(-108);
inline constexpr UINT LVN_KEYDOWN = static_cast<UINT>(-155);
inline constexpr UINT LVN_BEGINLABELEDITW = static_cast<UINT>(-175);
inline constexpr UINT LVN_ENDLABELEDITW = static_cast<UINT>(-176);

// Shared by the get, set and insert messages. iItem and iSubItem address the cell, with subitem 0
// being the item itself, and `mask` says which of the remaining fields apply.
struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Limits a state change to the bits named here. To clear the selection, pass LVIS_SELECTED here
  // with `state` 0; focus and the state image then stay as they are.
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
};
using LPLVITEMW = LVITEMW*;

// `mask` takes LVCF_ bits and `fmt` takes LVCFMT_ values. The layout differs from HDITEMW, where
// the width comes before the text and the format after it, so convert between the two field by
// field.
struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
};
using LPLVCOLUMNW = LVCOLUMNW*;

// The caller fills `pt` in client coordinates, and the hit test fills the rest. iItem is -1 when
// no item is hit, so check it before using it as an index.
struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
};
using LPLVHITTESTINFO = LVHITTESTINFO*;

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;

// Repeats NMLISTVIEW field by field and adds uKeyFlags at the end. Keep the shared part in step,
// because handlers may read the common fields through either type.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;

struct NMLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
};

struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

// ---- Tree view ---------------------------------------------------------------------
inline constexpr LPCWSTR WC_TREEVIEWW = u"SysTreeView32";
// Declared but not defined here, so a tree item is an opaque handle to users of this header.
// Having its own type lets the compiler reject an image list or window passed in its place.
struct TreeItemObject;
using HTREEITEM = TreeItemObject*;

inline constexpr DWORD TVS_HASBUTTONS = 0x1;
inline constexpr DWORD TVS_HASLINES = 0x2;
inline constexpr DWORD TVS_LINESATROOT = 0x4;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x20;
inline constexpr DWORD TVS_CHECKBOXES = 0x100;

inline constexpr UINT TV_FIRST = 0x1100;
inline constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
inline constexpr UINT TVM_EXPAND = TV_FIRST + 2;
inline constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
inline constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
inline constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
inline constexpr UINT TVM_SETINDENT = TV_FIRST + 7;
inline constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
inline constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
inline constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
inline constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
inline constexpr UINT TVM_HITTEST = TV_FIRST + 17;
inline constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;
inline constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
inline constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;
inline constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;
inline constexpr UINT TVM_GETITEMW = TV_FIRST + 62;
inline constexpr UINT TVM_SETITEMW = TV_FIRST + 63;

// Markers that stand where an item handle is expected; they point at nothing and must be compared,
// never dereferenced. Going through INT_PTR sign-extends them to pointer width, so -0x10000 is
// 0xFFFF0000 in 32 bits. They are const and not constexpr because reinterpret_cast is not allowed
// in a constant expression.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0xFFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0xFFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(-0xFFFD));

// TVM_GETITEMRECT takes the item in the first bytes of the rectangle it
// fills: the item's text (textOnly) or its whole row, in client coordinates.
inline BOOL TreeView_GetItemRect(HWND tree, HTREEITEM item, RECT* rect, BOOL textOnly) {
  // The handle travels inside the caller's rectangle, so a handle larger than a RECT would write
  // past its end. This stops the build in that case.
  static_assert(sizeof(HTREEITEM) <= sizeof(RECT));
  // Copying bytes avoids writing through a cast pointer, which would break the aliasing rules and
  // could be misaligned. The start of the rectangle is overwritten even if the message then fails,
  // so its contents mean nothing on FALSE.
  std::memcpy(rect, &item, sizeof item);
  return static_cast<BOOL>(SendMessageW(tree, TVM_GETITEMRECT, static_cast<WPARAM>(textOnly),
                                        reinterpret_cast<LPARAM>(rect)));
}

inline constexpr UINT TVIF_TEXT = 0x1;
inline constexpr UINT TVIF_IMAGE = 0x2;
inline constexpr UINT TVIF_PARAM = 0x4;
inline constexpr UINT TVIF_STATE = 0x8;
inline constexpr UINT TVIF_HANDLE = 0x10;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x20;
inline constexpr UINT TVIF_CHILDREN = 0x40;
inline constexpr UINT TVIS_SELECTED = 0x2;
inline constexpr UINT TVIS_EXPANDED = 0x20;
inline constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
// Relations are numbers, not flags: TVGN_PARENT (3) is not TVGN_NEXT with TVGN_PREVIOUS. Pass
// exactly one.
inline constexpr WPARAM TVGN_ROOT = 0x0;
inline constexpr WPARAM TVGN_NEXT = 0x1;
inline constexpr WPARAM TVGN_PREVIOUS = 0x2;
inline constexpr WPARAM TVGN_PARENT = 0x3;
inline constexpr WPARAM TVGN_CHILD = 0x4;
inline constexpr WPARAM TVGN_FIRSTVISIBLE = 0x5;
inline constexpr WPARAM TVGN_NEXTVISIBLE = 0x6;
inline constexpr WPARAM TVGN_CARET = 0x9;
inline constexpr WPARAM TVE_COLLAPSE = 0x1;
inline constexpr WPARAM TVE_EXPAND = 0x2;
// Has the bits of both collapse and expand, so compare the whole value; a bit test for TVE_EXPAND
// would also match a toggle.
inline constexpr WPARAM TVE_TOGGLE = 0x3;
inline constexpr WPARAM TVSIL_NORMAL = 0;
inline constexpr WPARAM TVSIL_STATE = 2;
inline constexpr UINT TVHT_NOWHERE = 0x1;
inline constexpr UINT TVHT_ONITEMICON = 0x2;
inline constexpr UINT TVHT_ONITEMLABEL = 0x4;
// The tree's hit bits differ from the list view's: 0x8 is the indent here but the state icon in
// LVHT_ONITEMSTATEICON, while the tree's state icon is 0x40.
inline constexpr UINT TVHT_ONITEMINDENT = 0x8;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x10;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x20;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x40;
inline constexpr UINT TVC_UNKNOWN = 0x0;
inline constexpr UINT TVC_BYMOUSE = 0x1;
inline constexpr UINT TVC_BYKEYBOARD = 0x2;

inline constexpr UINT TVN_SELCHANGINGW = static_cast<UINT>(-450);
inline constexpr UINT TVN_SELCHANGEDW = static_cast<UINT>(-451);
inline constexpr UINT TVN_ITEMEXPANDINGW = static_cast<UINT>(-454);
inline constexpr UINT TVN_ITEMEXPANDEDW = static_cast<UINT>(-455);
inline constexpr UINT TVN_DELETEITEMW = static_cast<UINT>(-458);
inline constexpr UINT TVN_KEYDOWN = static_cast<UINT>(-412);

// Here the handle sits between `mask` and `state`, and TVIF_HANDLE marks it as valid. As in
// LVITEMW, stateMask names the state bits that count.
struct TVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
using LPTVITEMW = TVITEMW*;

// TVI_ROOT as hParent makes a top-level item. hInsertAfter is either an existing sibling or one of
// TVI_FIRST, TVI_LAST and TVI_SORT.
struct TVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMW item;
};
using LPTVINSERTSTRUCTW = TVINSERTSTRUCTW*;

struct TVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
};
using LPTVHITTESTINFO = TVHITTESTINFO*;

// Both items are embedded by value, but any pszText inside them still points at text the handler
// does not own.
struct NMTREEVIEWW {
  NMHDR hdr;
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};
using LPNMTREEVIEWW = NMTREEVIEWW*;

struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

// The state image index kept in bits 12 to 15 of an item's state.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }
