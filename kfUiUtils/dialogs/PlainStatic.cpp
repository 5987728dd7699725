/*
 * Watches WM_SETTEXT for a null text and reports it through WM_USER + 1.
 */
#include "kfUiUtils/dialogs/PlainStatic.h"

namespace kfUiUtils {

bool CPlainStatic::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_SETTEXT:
      // Nothing sets this back, so a later real text still answers 1.
      if (lParam == 0) textCleared_ = true;
      result = Default();
      return true;
    case WM_USER + 1:
      result = textCleared_ ? 1 : 0;
      return true;
    default:
      return CStatic::onMessage(message, wParam, lParam, result);
  }
}

}  // namespace kfUiUtils
