/*
 * Turns a platform combo box into a themed one by adding a drop button, taking over its edit field
 * and replacing its list's window procedure. Attaching the window builds these parts in a fixed
 * order. After that, the platform's drop-down and close-up notifications drive the state: opening
 * raises a process-wide flag, enlarges the items, disables the wait cursor and pauses 3D, and
 * closing undoes all but the item height. The list procedure moves and resizes the shown list on
 * its own, finding its combo box through the list's user data. The base item height and the former
 * list procedure are shared by the combo boxes of the process.
 */
#include "kfUiUtils/controls/ZelComboBox.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "kfUiUtils/controls/ComboEdit.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

// The drop-down lists' work area: the screen less the title strip at the top
// and a margin at the bottom.
constexpr int kWorkTop = 16;
constexpr int kWorkBottomMargin = 10;
// Only the first items are measured for the list's width.
constexpr int kMeasuredItems = 100;

// Set in onDropDown and cleared in onListClosed. One flag serves the whole process, so
// PreTranslateMessage also sees another combo box's open list.
std::atomic<bool> gListOpen{false};
// The item height found at the first opening, 0 until then. Later openings scale from it and not
// from the current height, which would grow each time.
std::atomic<int> gBaseItemHeight{0};
// The procedure of the first list subclassed, used for all later lists too. This relies on them
// sharing one window class.
std::atomic<WNDPROC> gFormerListProcedure{nullptr};
// True while placeList moves a list, because SetWindowPos sends WM_WINDOWPOSCHANGED to the same
// procedure before it returns.
std::atomic<bool> gPlacingList{false};

// The field's text starts this far in from its left edge.
constexpr int kFieldTextMargin = 2;

int widthOf(const RECT& rect) { return rect.right - rect.left; }
int heightOf(const RECT& rect) { return rect.bottom - rect.top; }

LRESULT callFormerList(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC former = gFormerListProcedure.load();
  if (former == nullptr) return DefWindowProcW(list, message, wParam, lParam);
  return CallWindowProcW(former, list, message, wParam, lParam);
}

// Moves a shown drop-down list that is not as tall as its items need (a
// lower one would scroll, a taller one shows an empty band and a scroll bar
// with nothing to scroll) or not wholly inside the work area: below the
// combo box, else above it, else at the work area's top; horizontally into
// the screen. False when it stays.
bool placeList(HWND list) {
  // subclassList stored the combo box's handle here. A list that is a child window is part of the
  // box's own area, not a drop-down, and keeps its place.
  auto combo = reinterpret_cast<HWND>(GetWindowLongPtrW(list, GWL_USERDATA));
  if (combo == nullptr || !IsWindowVisible(list) || gPlacingList ||
      (GetWindowLongW(list, GWL_STYLE) & WS_CHILD) != 0) {
    return false;
  }
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  if (count <= 0) return false;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const RECT work{0, kWorkTop, screenWidth, GetSystemMetrics(SM_CYSCREEN) - kWorkBottomMargin};
  const int itemHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  // Ten items of 40 with a border of 1 need 402. On a screen 480 high the work area runs from 16
  // to 470, so a list of twenty items is cut from 802 to 454 and scrolls.
  const int wanted =
      std::min(itemHeight * count + 2 * GetSystemMetrics(SM_CYBORDER), heightOf(work));
  RECT now{};
  GetWindowRect(list, &now);
  const bool inside = now.left >= work.left && now.top >= work.top && now.right <= work.right &&
                      now.bottom <= work.bottom;
  // This is where the placing settles: once height and position are right, further position
  // messages go straight to the former procedure.
  if (heightOf(now) == wanted && inside) return false;

  RECT comboRect{};
  GetWindowRect(combo, &comboRect);
  int top = comboRect.bottom;
  // With a work area ending at 470 and a box from 300 to 330, a list of 402 would end at 732, so
  // it goes above, at 300 - 402 = -102, which is raised to 16. Since the height is capped to the
  // work area, a list starting at 16 still ends by 470.
  if (comboRect.bottom + wanted >= work.bottom) {
    top = comboRect.top - wanted;
    if (top <= kWorkTop) top = kWorkTop;
  }
  const int width = widthOf(now);
  int left = now.left;
  int right = now.right;
  // The list slides back into the screen at its full width, and is narrowed only when wider than
  // the screen. On a screen of 800, a list from 520 to 820 moves to 500 to 800.
  if (left < 0) {
    left = 0;
    right = std::min(width, screenWidth);
  } else if (right > screenWidth) {
    right = screenWidth;
    left = std::max(0, screenWidth - width);
  }
  // The nested position message finds the flag set, so placeList returns false and the former
  // procedure handles it with the final rectangle.
  gPlacingList = true;
  SetWindowPos(list, nullptr, left, top, right - left, wanted, SWP_NOZORDER | SWP_NOACTIVATE);
  gPlacingList = false;
  InvalidateRect(list, nullptr, TRUE);
  return true;
}

// The drop-down lists' procedure: a border, and the placement above.
LRESULT listProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      const LRESULT result = callFormerList(list, message, wParam, lParam);
      // Drawn after the former procedure has painted, which could otherwise cover the border.
      drawWindowBorder(list, CLR_INVALID);
      return result;
    }
    case WM_WINDOWPOSCHANGED:
      // The former procedure has already seen the new position through the nested message, so the
      // outdated one ends here.
      if (placeList(list)) return 0;
      break;
    default:
      break;
  }
  return callFormerList(list, message, wParam, lParam);
}

}  // namespace

namespace detail {
void forgetComboState() {
  gListOpen = false;
  gBaseItemHeight = 0;
  gFormerListProcedure = nullptr;
  gPlacingList = false;
}
}  // namespace detail

bool isComboListOpen() { return gListOpen; }

CZelComboBox::CZelComboBox() { backgroundBrush_.CreateSolidBrush(schemeColour(2)); }

CZelComboBox::~CZelComboBox() = default;

RECT CZelComboBox::buttonRect() const {
  RECT client{};
  GetClientRect(&client);
  // As wide as the box is high, but at least a scroll bar's width: a box of 200 by 30 with a
  // scroll bar of 20 gets a button from 170 to 200.
  const int width = std::max(heightOf(client), GetSystemMetrics(SM_CXVSCROLL));
  return {client.right - width, client.top, client.right, client.bottom};
}

int CZelComboBox::textRoom() const {
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  if (GetComboBoxInfo(m_hWnd, &info) == FALSE) return 0;
  // The platform's item area can reach under the drop button, so the nearer edge counts. An area
  // from 3 to 180 with the button at 170 leaves 170 - 3 - 2 = 165.
  const LONG right = std::min(info.rcItem.right, buttonRect().left);
  return std::max(0, static_cast<int>(right - info.rcItem.left) - kFieldTextMargin);
}

void CZelComboBox::PreSubclassWindow() {
  CComboBox::PreSubclassWindow();
  // The order matters: the edit's object is built on the drop button, and the alignment needs the
  // edit.
  createDropButton();
  createInnerEdit();
  subclassList();
  alignInnerEdit();
}

void CZelComboBox::createDropButton() {
  if (dropButton_ != nullptr) {
    DBGCHK("The combo box has its drop button already");
    return;
  }
  // Keeps the combo box's own painting out of the button's area.
  ModifyStyle(0, WS_CLIPCHILDREN);
  dropButton_ = std::make_unique<CZelButton>();
  dropButton_->setKind(3);
  dropButton_->setBitmapPlacement(0);
  dropButton_->setFocusStyle(0);
  if (!dropButton_->Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, buttonRect(), this,
                           kComboDropButtonId)) {
    // A null button marks the failure. The other methods test for it, and createInnerEdit then
    // makes no edit object.
    dropButton_.reset();
  }
}

void CZelComboBox::createInnerEdit() {
  if (dropButton_ == nullptr) {
    DBGCHK("A combo edit needs the drop button");
    return;
  }
  if (innerEdit_ != nullptr) {
    DBGCHK("The combo box has its edit already");
    return;
  }
  const DWORD type = GetStyle() & CBS_TYPEMASK;
  // The type is a number, not a set of flags: CBS_DROPDOWNLIST is 3 and contains the bits of both
  // others, so the masked value is compared whole. A drop-down list has no edit field.
  if (type != CBS_SIMPLE && type != CBS_DROPDOWN) return;
  HWND edit = ::GetDlgItem(m_hWnd, kComboEditId);
  auto object = std::make_unique<CComboEdit>(dropButton_.get());
  // The object is kept only when it has taken over the platform's edit window; otherwise it is
  // destroyed on return and innerEdit_ stays null.
  if (edit != nullptr && object->SubclassWindow(edit)) innerEdit_ = std::move(object);
}

void CZelComboBox::subclassList() {
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  if (!GetComboBoxInfo(m_hWnd, &info) || info.hwndList == nullptr) return;
  HWND list = info.hwndList;
  // Taken once. Read from a list already subclassed, it would be listProcedure itself, which would
  // then call itself without end.
  if (gFormerListProcedure.load() == nullptr) {
    gFormerListProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(list, GWL_WNDPROC));
  }
  if (GetWindowLongPtrW(list, GWL_USERDATA) != 0) DBGCHK("The combo list is taken already");
  // Stored before the procedure is replaced, so placeList knows its combo box from the first
  // message on.
  SetWindowLongPtrW(list, GWL_USERDATA, reinterpret_cast<LONG_PTR>(m_hWnd));
  SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&listProcedure));
}

void CZelComboBox::alignInnerEdit() {
  if (innerEdit_ != nullptr) innerEdit_->alignToButton();
}

void CZelComboBox::onDropDown() {
  gListOpen = true;
  const int height = static_cast<int>(SendMessage(CB_GETITEMHEIGHT, 0));
  if (gBaseItemHeight.load() == 0) gBaseItemHeight = height;
  // Five thirds of the base height: 24 becomes 40. At the next opening the height is 40 already
  // and nothing is sent.
  const int tall = gBaseItemHeight.load() * 5 / 3;
  if (height != tall) SendMessage(CB_SETITEMHEIGHT, 0, tall);
  // Read before the next line disables the cursor, so that onListClosed can put back what was
  // there.
  waitCursorAtOpen_ = isWaitCursorEnabled();
  setEnabled(false, true);
  PostPause3D(1);
  // Taken before the user can move through the list; closeList(true) returns to it.
  selectionAtOpen_ = GetCurSel();
  if (!fitListWidth_) return;

  const int dropped = static_cast<int>(SendMessage(CB_GETDROPPEDWIDTH));
  // Room for the vertical scroll bar and half its width again: 30 for a scroll bar of 20.
  const int margin = 3 * GetSystemMetrics(SM_CXVSCROLL) / 2;
  int width = dropped;
  HDC dc = GetDC();
  HGDIOBJ oldFont = SelectObject(dc, getDialogFont());
  const int count = std::min(GetCount(), kMeasuredItems);
  for (int index = 0; index < count; ++index) {
    CString text;
    GetLBText(index, text);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    width = std::max(width, static_cast<int>(size.cx) + margin);
  }
  // The former font must be back in the device context before it is released.
  SelectObject(dc, oldFont);
  ReleaseDC(dc);
  // The measuring starts from the present dropped width, so the list is widened here but not
  // narrowed.
  if (width > dropped) SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width));
}

void CZelComboBox::onListClosed() {
  gListOpen = false;
  PostResume3D();
  setEnabled(waitCursorAtOpen_, true);
}

void CZelComboBox::closeList(bool restore) {
  // Closing makes the platform send CBN_CLOSEUP, which runs onListClosed. The selection is put
  // back afterwards, so it has the last word; SetCurSel itself sends no CBN_SELCHANGE.
  ShowDropDown(false);
  if (restore && selectionAtOpen_ >= 0) SetCurSel(selectionAtOpen_);
}

// Returns true when the key is used up and result is set. On false the base class gets the key,
// which is how the arrows move through an open list.
bool CZelComboBox::onKeyDown(WPARAM key, LRESULT& result) {
  const bool open = GetDroppedState();
  switch (key) {
    case VK_RETURN:
      if (open) {
        closeList(false);
        if (CWnd* parent = GetParent()) {
          // The parent is told of the choice by a CBN_SELENDOK built here, with this box's id and
          // handle as in a platform notification.
          parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELENDOK),
                              reinterpret_cast<LPARAM>(m_hWnd));
        }
      } else {
        ShowDropDown(true);
      }
      result = 0;
      return true;
    case VK_ESCAPE:
      if (!open) return false;
      closeList(true);
      result = 0;
      return true;
    case VK_UP:
    case VK_DOWN:
      if (open) return false;
      ShowDropDown(true);
      result = 0;
      return true;
    default:
      return false;
  }
}

bool CZelComboBox::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN || message->message == WM_KEYUP) {
    switch (message->wParam) {
      case VK_RETURN:
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN:
        // These keys, presses and releases alike, go straight to the combo box's window, so the
        // dialog's own handling does not take Enter for its default button or an arrow for a move
        // of the focus.
        SendMessage(message->message, message->wParam, message->lParam);
        return true;
      case VK_ESCAPE:
        // Without an open list Escape is left to the usual path, where a dialog can take it as
        // cancel.
        if (!gListOpen) break;
        SendMessage(message->message, message->wParam, message->lParam);
        return true;
      default:
        break;
    }
  }
  return CComboBox::PreTranslateMessage(message);
}

bool CZelComboBox::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      // Commands from other children, such as the edit's notifications, go on to the base class.
      if (LOWORD(wParam) != kComboDropButtonId || HIWORD(wParam) != BN_CLICKED) break;
      if (GetDroppedState()) {
        // A tap on the button while the list is open counts as cancelling, like Escape.
        closeList(true);
      } else {
        ShowDropDown(true);
      }
      SetFocus();
      result = 0;
      return true;
    case WM_ENABLE:
      result = Default();
      if (dropButton_ != nullptr) dropButton_->EnableWindow(wParam != 0);
      return true;
    case WM_SIZE:
      // The platform lays out its own parts first; then the button moves, and last the edit, which
      // aligns to the button.
      result = Default();
      if (dropButton_ != nullptr) dropButton_->MoveWindow(buttonRect());
      alignInnerEdit();
      return true;
    case WM_ERASEBKGND:
      if (dropButton_ != nullptr) dropButton_->Invalidate();
      result = Default();
      return true;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, schemeColour(3));
      SetBkColor(dc, schemeColour(2));
      SetBkMode(dc, OPAQUE);
      // The brush stays owned by this object; the platform only paints with it. Its colour 2
      // matches the text background set above.
      result = reinterpret_cast<LRESULT>(static_cast<HBRUSH>(backgroundBrush_));
      return true;
    }
    case WM_PAINT:
      result = Default();
      drawWindowBorder(m_hWnd, schemeColour(5));
      return true;
    case WM_KEYDOWN:
      if (onKeyDown(wParam, result)) return true;
      break;
    // The state is asked for before Default runs, while the box can still answer. Without this the
    // open flag and the 3D pause would outlast the box.
    case WM_DESTROY:
      // The platform hides a destroyed combo box's list without a close-up.
      if (GetDroppedState()) onListClosed();
      result = Default();
      return true;
    default:
      break;
  }
  return CComboBox::onMessage(message, wParam, lParam, result);
}

CWnd::Reflect CZelComboBox::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT& result) {
  if (message == WM_COMMAND) {
    switch (HIWORD(wParam)) {
      case CBN_DROPDOWN:
        onDropDown();
        result = 0;
        return Reflect::HandledPassOn;
      case CBN_CLOSEUP:
        onListClosed();
        result = 0;
        return Reflect::HandledPassOn;
      default:
        break;
    }
  }
  return CComboBox::onReflected(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
