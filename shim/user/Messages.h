// Window message numbers and the structures messages carry, with the device
// platform's names and values.
#pragma once

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"

// Gives window code the message numbers, answer codes, key codes and structures it exchanges, with
// helpers that pack two 16-bit halves into one parameter and take them apart again. A sender packs
// with MAKEWPARAM or MAKELPARAM; the receiver reads with LOWORD and HIWORD, or with GET_X_LPARAM
// and GET_Y_LPARAM where the halves are signed coordinates. Other messages carry in lParam a
// pointer to one of the structures, so sender and receiver must agree on the field layout.
// Everything here is a constant, a constexpr function or a plain type, and no state is shared.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
// wParam FALSE holds painting back and TRUE lets it go on. While it is held, paintTree skips the
// window's own WM_PAINT, but the update region stays and is not lost.
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// System commands (wParam of WM_SYSCOMMAND); DefWindowProcW acts on SC_RESTORE.
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr WPARAM SC_RESTORE = 0xF120;
// wParam is the exit code. A nested loop that takes this message has to post it again, or the
// loops outside it would go on running.
inline constexpr UINT WM_QUIT = 0x0012;
// wParam is the device context to erase with. A nonzero answer means the background is done; zero
// leaves it to the painter, which BeginPaint reports in fErase.
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_SETTINGCHANGE = 0x001A;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
// Travels in the high word of WM_COMMAND's wParam. Being zero, it also matches a wParam that holds
// nothing but a control id.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
// The seven colour messages run without a gap, and the CTLCOLOR_ codes below depend on it: 0x0138
// - 0x0132 = 6, which is CTLCOLOR_STATIC.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// The class library's control types of the colour messages: the message
// minus WM_CTLCOLORMSGBOX.
inline constexpr UINT CTLCOLOR_MSGBOX = 0;
inline constexpr UINT CTLCOLOR_EDIT = 1;
inline constexpr UINT CTLCOLOR_LISTBOX = 2;
inline constexpr UINT CTLCOLOR_BTN = 3;
inline constexpr UINT CTLCOLOR_DLG = 4;
inline constexpr UINT CTLCOLOR_SCROLLBAR = 5;
inline constexpr UINT CTLCOLOR_STATIC = 6;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
// From here up to WM_APP the numbers belong to the window class, so the same number can mean
// different things to two classes.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Check states of BM_GETCHECK and BM_SETCHECK.
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr WPARAM BST_INDETERMINATE = 2;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
// These are bits and may be combined: a default push button can answer DLGC_BUTTON |
// DLGC_DEFPUSHBUTTON, 0x2010. Test them with a mask, not with equality.
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// WM_ACTIVATE states.
inline constexpr WORD WA_INACTIVE = 0;
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;

// WM_SIZE kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;

// WM_NCHITTEST answers.
inline constexpr LRESULT HTTRANSPARENT = -1;
// Zero means no hit, but nonzero does not mean the client area: HTTRANSPARENT is -1. Compare with
// the named answer.
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTHSCROLL = 6;
inline constexpr LRESULT HTVSCROLL = 7;
inline constexpr LRESULT HTBORDER = 18;

// Mouse key states.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// Bits again: the left button with Control held gives 0x0009.
inline constexpr WPARAM MK_CONTROL = 0x0008;

// Virtual keys.
inline constexpr int VK_BACK = 8;
inline constexpr int VK_TAB = 9;
inline constexpr int VK_RETURN = 13;
inline constexpr int VK_SHIFT = 16;
inline constexpr int VK_CONTROL = 17;
inline constexpr int VK_MENU = 18;
inline constexpr int VK_ESCAPE = 27;
inline constexpr int VK_SPACE = 32;
inline constexpr int VK_PRIOR = 33;
inline constexpr int VK_NEXT = 34;
inline constexpr int VK_END = 35;
inline constexpr int VK_HOME = 36;
inline constexpr int VK_LEFT = 37;
inline constexpr int VK_UP = 38;
inline constexpr int VK_RIGHT = 39;
inline constexpr int VK_DOWN = 40;
// Key codes are not characters: 46 is Delete in WM_KEYDOWN but a full stop in WM_CHAR.
inline constexpr int VK_DELETE = 46;
inline constexpr int VK_ADD = 107;
inline constexpr int VK_SUBTRACT = 109;
// The function keys are consecutive, so key n is VK_F1 + n - 1; F9 gives 112 + 8 = 120.
inline constexpr int VK_F1 = 112;
inline constexpr int VK_F2 = 113;
inline constexpr int VK_F3 = 114;
inline constexpr int VK_F4 = 115;
inline constexpr int VK_F5 = 116;
inline constexpr int VK_F6 = 117;
inline constexpr int VK_F7 = 118;
inline constexpr int VK_F8 = 119;
inline constexpr int VK_F9 = 120;

// Scroll bars and their requests.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;
// Arrives in the low word of wParam of WM_HSCROLL and WM_VSCROLL. The values overlap the bar names
// above (0 is both SB_HORZ and SB_LINEUP), so a mix-up compiles without complaint.
inline constexpr WORD SB_LINEUP = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
// For this request and SB_THUMBTRACK the high word of wParam holds the thumb position, which
// limits it to 16 bits.
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_ENDSCROLL = 8;
// The same requests as a horizontal bar names them.
inline constexpr WORD SB_LINELEFT = 0;
inline constexpr WORD SB_LINERIGHT = 1;
inline constexpr WORD SB_PAGELEFT = 2;
inline constexpr WORD SB_PAGERIGHT = 3;
// Equal to SB_TOP, so one switch cannot have a case for both names.
inline constexpr WORD SB_LEFT = 6;
inline constexpr WORD SB_RIGHT = 7;

// WM_SETTINGCHANGE's code for a changed screen orientation.
inline constexpr WPARAM SETTINGCHANGE_RESET = 0x3002;

// The result is unsigned: a packed -1 comes back as 65535. From 0x00050064 it takes 0x64, 100.
inline constexpr WORD LOWORD(DWORD_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
// Masking after the shift drops whatever a wider parameter holds above bit 31. From 0x00050064 it
// takes 5.
inline constexpr WORD HIWORD(DWORD_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
// Each half is cut to 16 bits before they are joined, so a negative low half cannot spill into the
// high one: (-1, 2) gives 0x0002FFFF. Larger values silently lose their upper bits.
inline constexpr LPARAM MAKELPARAM(int low, int high) {
  // The halves become DWORD before the shift, so a high half with its top bit set is not shifted
  // into the sign of an int.
  return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(low) & 0xFFFF) |
                                                ((static_cast<DWORD>(high) & 0xFFFF) << 16)));
}
inline constexpr WPARAM MAKEWPARAM(int low, int high) {
  return static_cast<WPARAM>(static_cast<DWORD>(MAKELPARAM(low, high)));
}
inline constexpr DWORD MAKELONG(int low, int high) {
  return static_cast<DWORD>(MAKELPARAM(low, high));
}
// Signed coordinates of a mouse message's lParam.
inline constexpr int GET_X_LPARAM(LPARAM value) { return static_cast<SHORT>(value & 0xFFFF); }
// The cast to SHORT brings the sign back: 0xFFFB becomes -5, where HIWORD would give 65531.
// Coordinates are negative when a captured mouse is above or left of the client area.
inline constexpr int GET_Y_LPARAM(LPARAM value) {
  return static_cast<SHORT>((value >> 16) & 0xFFFF);
}

// One entry of the message queue. pt is in screen coordinates, while the position in a mouse
// message's lParam is in client coordinates.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// lParam of WM_NCCREATE and WM_CREATE. Height comes before width and y before x, the reverse of
// WINDOWPOS, so take care with positional initialisers.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  void* hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// A receiver of WM_WINDOWPOSCHANGING may edit the fields to alter the move; WM_WINDOWPOSCHANGED
// reports what has already happened.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

// The data belongs to the sender and is valid just while WM_COPYDATA is being handled, so the
// message must be sent, not posted, and a receiver that needs the data later copies it.
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  // Bytes, not characters: five UTF-16 units and a terminator make 12.
  DWORD cbData;
  PVOID lpData;
};

// WM_NOTIFY's header.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  // Unsigned, although the common codes are written as negative numbers: -2 is stored as
  // 0xFFFFFFFE in 32 bits, so a test for less than zero never succeeds.
  UINT code;
};
using LPNMHDR = NMHDR*;

// Notifications every common control sends.
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);
inline constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
inline constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12);

// Custom draw (NM_CUSTOMDRAW) of the common controls.
inline constexpr DWORD CDDS_PREPAINT = 0x1;
inline constexpr DWORD CDDS_POSTPAINT = 0x2;
inline constexpr DWORD CDDS_ITEM = 0x10000;
// 0x10001. It contains the CDDS_PREPAINT bit, so a handler compares the whole stage; a mask test
// would confuse an item with the whole control.
inline constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
inline constexpr DWORD CDDS_SUBITEM = 0x20000;
inline constexpr LRESULT CDRF_DODEFAULT = 0x0;
inline constexpr LRESULT CDRF_NEWFONT = 0x2;
inline constexpr LRESULT CDRF_SKIPDEFAULT = 0x4;
inline constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
inline constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
// Shares 0x20 with CDRF_NOTIFYITEMDRAW. The stage being answered decides the meaning: items after
// CDDS_PREPAINT, subitems after CDDS_ITEMPREPAINT.
inline constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
inline constexpr UINT CDIS_SELECTED = 0x1;
inline constexpr UINT CDIS_DISABLED = 0x4;
inline constexpr UINT CDIS_FOCUS = 0x10;
inline constexpr UINT CDIS_DEFAULT = 0x20;

struct NMCUSTOMDRAW {
  // Has to stay first: a receiver reads lParam as NMHDR and casts to this type after seeing
  // NM_CUSTOMDRAW in code.
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;

// Owner draw: WM_MEASUREITEM and WM_DRAWITEM of controls and menus.
inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
// Actions are bits, as are the ODS_ states below, and several may be set in one message.
inline constexpr UINT ODA_DRAWENTIRE = 1;
inline constexpr UINT ODA_SELECT = 2;
inline constexpr UINT ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 1;
inline constexpr UINT ODS_GRAYED = 2;
inline constexpr UINT ODS_DISABLED = 4;
inline constexpr UINT ODS_CHECKED = 8;
inline constexpr UINT ODS_FOCUS = 0x10;
inline constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

// For a menu item, hwndItem holds the menu's handle.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  // The command id for a menu item, the index for a list or combo box; an empty list sends -1,
  // which reads here as the largest UINT.
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  // Objects the handler selects into this context must be swapped back before it returns.
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// The handler fills in itemWidth and itemHeight; the other fields are input. There is no window
// handle here, so CtlType and CtlID have to identify the control.
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;
