/*
 * Lays out and runs the modal picker that covers a held key's surroundings and offers the accented
 * forms of its letter. The letter index given to the constructor selects the dialog template, and
 * OnInitDialog puts the dialog over the given area, then counts, places and labels the buttons. A
 * click on one sends the letter index and the button id to the keyboard window and ends the
 * dialog, while a press and release beside the buttons only ends it. The choice travels in that
 * message, so the result of DoModal does not carry it.
 */
#include "kfUiUtils/keyboard/KeySetADlg.h"

#include <algorithm>

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "kfUiUtils/keyboard/KeyboardBkgndDlg.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "shim/gdi/Gdi.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {

int accentButtonGap(std::int32_t screenClass) {
  switch (screenClass) {
    case ScreenClassPpc:
    case ScreenClassQvga:
    case ScreenClassPpcWide:
      return 3;
    case ScreenClassIc:
      return 6;
    default:
      DBGCHK("Unknown screen class for the accent picker");
      return 3;
  }
}

// Works on plain numbers, without a window. For six buttons of 30 by 20 with a gap of 3 there are
// 4 columns and 2 rows: the block starts 49 pixels left of the held key and 46 above it, so the
// lower row ends 3 pixels above the key. A count of zero or less gives no places, otherwise there
// is one per button.
std::vector<RECT> layoutAccentButtons(int count, const RECT& heldKey, const RECT& area, int gap) {
  std::vector<RECT> places;
  if (count <= 0) return places;
  const int width = heldKey.right - heldKey.left;
  const int height = heldKey.bottom - heldKey.top;
  const int rows = (count + 3) / 4;
  const int columns = std::min(count, 4);
  const int areaWidth = area.right - area.left;
  // The held key relative to the area; the first button up and to the left.
  int left = heldKey.left - area.left;
  int top = heldKey.top - area.top;
  left -= static_cast<int>((columns - 1) * (width + gap) / 2.0);
  top -= static_cast<int>(rows * static_cast<double>(height + gap));
  if (left < 0) left = 0;
  // The second row's half-button shift is not in this sum. With up to seven buttons that row holds
  // at most three, so it still ends inside the columns measured here.
  const int excess = left + columns * (width + gap) - areaWidth;
  if (excess > 0) left -= excess;
  // Near the top of the area the block slides down and may cover the held key itself.
  if (top < 0) top = 0;
  for (int index = 0; index < count; ++index) {
    const int row = index / 4;
    const int column = index % 4;
    const int x = left + column * (width + gap) + (row > 0 ? width / 2 : 0);
    const int y = top + row * (height + gap);
    places.push_back(RECT{x, y, x + width, y + height});
  }
  return places;
}

CKeySetADlg::CKeySetADlg(CWnd* keyboard, int letterIndex, const RECT& heldKey, const RECT& area,
                         bool lowerCase)
    : CDlgBase(keyboard::accentPickerTemplates(letterIndex), keyboard, true),
      keyboard_(keyboard),
      heldKey_(heldKey),
      area_(area),
      letterIndex_(letterIndex),
      lowerCase_(lowerCase) {
  useBareTitleBar(*this);
}

INT_PTR CKeySetADlg::DoModal() {
  // Has to live until the modal loop returns, because the dialog is created inside the call below.
  keyboard::KeyboardResourceScope resources;
  return CDlgBase::DoModal();
}

bool CKeySetADlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  getTitleBar().destroyItems();
  gap_ = accentButtonGap(screenClass());
  // The button places are relative to the area, so the dialog has to lie on it. The gap is set
  // before placeButtons, which reads it.
  SetWindowPos(nullptr, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  placeButtons();
  return true;
}

void CKeySetADlg::placeButtons() {
  const std::span<const keyboard::AccentEntry> accents = keyboard::accentsOf(letterIndex_);
  buttonCount_ = 0;
  // The layout needs the final count before the first button can be placed, and accents without a
  // control in the template don't count. The second loop skips by the same test, which keeps the
  // index into places within bounds.
  for (const keyboard::AccentEntry& accent : accents) {
    if (::GetDlgItem(m_hWnd, accent.id) != nullptr) ++buttonCount_;
  }
  if (buttonCount_ == 0) {
    DBGCHK("The accent picker has no buttons");
    return;
  }
  const std::vector<RECT> places = layoutAccentButtons(buttonCount_, heldKey_, area_, gap_);
  std::size_t placed = 0;
  for (const keyboard::AccentEntry& accent : accents) {
    HWND button = ::GetDlgItem(m_hWnd, accent.id);
    if (button == nullptr) continue;
    if (CWnd::FromHandlePermanent(button) == nullptr) DBGCHK("An accent button has no object");
    const RECT& place = places[placed++];
    ::MoveWindow(button, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 TRUE);
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(getDialogFont()), FALSE);
    const char16_t character = lowerCase_ ? accent.lower : accent.upper;
    const char16_t text[2] = {character, 0};
    ::SetWindowTextW(button, text);
  }
  if (placed != places.size()) DBGCHK("Not every accent button was placed");
}

bool CKeySetADlg::preTranslateInput(MSG* message) {
  if (message->message == WM_LBUTTONDOWN &&
      (message->hwnd == m_hWnd || ::GetParent(message->hwnd) == m_hWnd)) {
    // A press on a button goes to the button's window and not to onMessage, so it is noted here,
    // before dispatch.
    pressed_ = true;
  }
  return CDlgBase::preTranslateInput(message);
}

bool CKeySetADlg::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const int id = LOWORD(wParam);
  // A nonzero lParam marks a notification from a control, and accentCharacter gives 0 for an id
  // outside this letter, so other commands go on to the base class.
  if (HIWORD(wParam) == BN_CLICKED && lParam != 0 &&
      keyboard::accentCharacter(letterIndex_, id, lowerCase_) != 0) {
    if (keyboard_ != nullptr && keyboard_->IsWindow()) {
      keyboard_->SendMessage(kMessageAccentChosen, static_cast<WPARAM>(letterIndex_), id);
    }
    EndDialog(IDCANCEL);
    result = 0;
    return true;
  }
  return CDlgBase::OnCommand(wParam, lParam, result);
}

bool CKeySetADlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_LBUTTONDOWN:
      pressed_ = true;
      result = 0;
      return true;
    case WM_LBUTTONUP:
      // A release counts only after a press that the picker itself has seen. The release of the
      // hold that opened the picker may arrive here too, and must not close it.
      if (pressed_) EndDialog(IDCANCEL);
      result = 0;
      return true;
    case kMessageScreenClassCheck:
      // The buttons are laid out once, in OnInitDialog, so the picker closes here and is not laid
      // out anew.
      EndDialog(IDCANCEL);
      result = 0;
      return true;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(&client);
      // The dialog's own background first: the tile's key-coloured pixels
      // are drawn transparent and must not show the keys below.
      eraseBackground(reinterpret_cast<HDC>(wParam));
      tileBitmap(reinterpret_cast<HDC>(wParam), client, false);
      result = 1;
      return true;
    }
    default:
      break;
  }
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
