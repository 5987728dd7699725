// What every standard control does alike: its values in the window's extra
// bytes, notifications to the parent, the colour question before painting,
// and the font.
#pragma once

#include <string_view>

#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"

namespace shim::controls {

// Each control keeps plain values in slots of its window's extra bytes; slot
// 0 is the font of WM_SETFONT.
inline constexpr int kFontSlot = 0;
inline constexpr int slotBytes(int slots) { return slots * static_cast<int>(sizeof(LONG_PTR)); }
LONG_PTR slot(HWND control, int index);
void setSlot(HWND control, int index, LONG_PTR value);

// WM_COMMAND to the parent: MAKEWPARAM(id, code), the control as lParam.
void notifyParent(HWND control, WORD code);

// WM_NOTIFY to the parent (sent, never posted): fills the record's header
// with the control, its id and `code`; answers the parent's reply (0 without
// a parent).
LRESULT notifyParent(HWND control, NMHDR& header, UINT code);

// Sends `message` (a WM_CTLCOLOR*) to the parent (or to `asked`) with the DC
// set to the system colours first; answers the brush given, else the system
// brush of `backgroundIndex` (the DC's colours then stay the system's).
HBRUSH askColours(HWND control, HDC dc, UINT message, int backgroundIndex, int textIndex,
                  HWND asked = nullptr);

// The font set by WM_SETFONT, else the stock system font.
HFONT controlFont(HWND control);
// The height of a line (at least 1) and the width of a text in that font.
int fontHeight(HWND control);
int fontTextWidth(HWND control, std::u16string_view text);
// The size of an image list's images; 0 x 0 without a list.
SIZE imageListIconSize(HIMAGELIST images);

// The messages every control answers alike (WM_SETFONT, WM_GETFONT, WM_ENABLE,
// WM_SETTEXT, WM_ERASEBKGND); `handled` false for the others.
struct Handled {
  bool handled;
  LRESULT answer;
};
Handled handleCommon(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// A one-pixel frame inside `rect`.
void drawFrame(HDC dc, const RECT& rect, HBRUSH brush);

bool contains(const RECT& rect, POINT point);

// The vertical scroll bar of a control that scrolls whole rows (a tree, a
// list view), `top` being the first row shown. WhileOverflowing: shown while
// `rows` overflow a `page`, hidden otherwise, as the platform's controls do
// whatever the template's style; Always: shown.
enum class BarRule { WhileOverflowing, Always };
void updateVerticalBar(HWND control, int rows, int page, int top,
                       BarRule rule = BarRule::WhileOverflowing);

// ---- The combo box and its list ("ComboLBox", a list box created by the
// combo box with the combo box as its creation parameter).
inline constexpr LPCWSTR kComboListClass = u"ComboLBox";
// The list's selection moved by a person (tap, keys).
void comboListSelectionMoved(HWND combo);
// Closes the dropped list: `chosen` for a tap on an item or Enter.
void closeComboList(HWND combo, bool chosen);

// A state image list of check boxes `size` pixels a side, the tree's and the
// list view's own: optionally a blank image first, then an empty box and a
// checked box.
HIMAGELIST makeCheckBoxImages(int size, bool blankFirst);

// The point of a mouse message's lParam (signed client coordinates).
POINT pointOf(LPARAM lParam);

// Registers a class unless it already is.
void registerControlClass(LPCWSTR name, WNDPROC procedure, UINT style, int extraSlots);

void registerStatic();
void registerButton();
void registerComboBox();
void registerEdit();
void registerListBox();
void registerProgressBar();
void registerHeader();
void registerListView();
void registerTreeView();

}  // namespace shim::controls
