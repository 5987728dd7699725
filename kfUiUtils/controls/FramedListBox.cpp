/*
 * Paints a list box through the shared helper, which adds the frame after the default painting;
 * other messages go to the base class.
 */
#include "kfUiUtils/controls/FramedListBox.h"

#include "kfUiUtils/controls/ColoredTreeCtrl.h"

namespace kfUiUtils {

bool CFramedListBox::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_PAINT) {
    result = paintThenFrame(*this);
    return true;
  }
  return CListBox::onMessage(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
