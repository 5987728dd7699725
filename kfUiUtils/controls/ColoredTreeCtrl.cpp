/*
 * Colours a tree view in three places that have to agree: the erased background, the item colours
 * given through custom draw, and the frame drawn over the finished painting. Both the erase and
 * the item colours depend on whether the window is enabled. The paint helper is shared with other
 * framed controls.
 */
#include "kfUiUtils/controls/ColoredTreeCtrl.h"

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "shim/commctrl/CommonControls.h"

namespace kfUiUtils {

LRESULT paintThenFrame(CWnd& control) {
  // The default painting has to come first, or it would cover the frame.
  const LRESULT result = control.Default();
  drawFrame3D(control.m_hWnd, false, false);
  return result;
}

void CColoredTreeCtrl::PreSubclassWindow() {
  CTreeCtrl::PreSubclassWindow();
  // Reads the current indent and writes back the scaled one, so this may run only once per window:
  // a second run would scale the scaled value again.
  const auto indent = static_cast<int>(SendMessage(TVM_GETINDENT));
  SendMessage(TVM_SETINDENT, static_cast<WPARAM>(scaledToScreen(indent)));
}

bool CColoredTreeCtrl::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_ERASEBKGND: {
      const bool enabled = IsWindowEnabled();
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT client{};
      GetClientRect(&client);
      // The same colour numbers serve as item backgrounds in onReflected; change both together.
      HBRUSH brush = CreateSolidBrush(schemeColour(enabled ? 2 : 0));
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      if (!enabled) SetBkMode(dc, TRANSPARENT);
      result = 1;
      return true;
    }
    case WM_PAINT:
      result = paintThenFrame(*this);
      return true;
    default:
      return CTreeCtrl::onMessage(message, wParam, lParam, result);
  }
}

CWnd::Reflect CColoredTreeCtrl::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                            LRESULT& result) {
  if (message != WM_NOTIFY || lParam == 0) {
    return CTreeCtrl::onReflected(message, wParam, lParam, result);
  }
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  // The code is checked before the cast below, because only this notification carries the larger
  // custom draw structure.
  if (header->code != NM_CUSTOMDRAW) return CTreeCtrl::onReflected(message, wParam, lParam, result);
  auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Asks for a notification per item; without this answer the item stage below would not be
      // reached.
      result = CDRF_NOTIFYITEMDRAW;
      return Reflect::Handled;
    case CDDS_ITEMPREPAINT:
      // Disabled is tested before selected, so a selected item in a disabled tree looks like its
      // neighbours.
      if (!IsWindowEnabled()) {
        draw->clrText = schemeColour(30);
        draw->clrTextBk = schemeColour(0);
      } else if ((draw->nmcd.uItemState & CDIS_SELECTED) != 0) {
        draw->clrText = schemeColour(12);
        draw->clrTextBk = schemeColour(11);
      } else {
        draw->clrText = schemeColour(3);
        draw->clrTextBk = schemeColour(2);
      }
      result = CDRF_NEWFONT;
      return Reflect::Handled;
    default:
      result = 0;
      return Reflect::NotHandled;
  }
}

}  // namespace kfUiUtils
