/*
 * Keeps an edit field's right edge at a neighbouring button by correcting its width after each
 * size change. The button is only referred to, not owned.
 */
#include "kfUiUtils/controls/ComboEdit.h"

#include <algorithm>

#include "kfUiUtils/controls/ZelButton.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {

CComboEdit::CComboEdit(CZelButton* dropButton) : dropButton_(dropButton) {
  if (dropButton_ == nullptr) DBGCHK("A combo edit without its drop button");
}

void CComboEdit::alignToButton() {
  if (dropButton_ == nullptr || !dropButton_->IsWindow() || !IsWindow()) return;
  RECT edit{};
  RECT button{};
  GetWindowRect(&edit);
  dropButton_->GetWindowRect(&button);
  // Also ends the recursion: the SetWindowPos below sends WM_SIZE, which leads back here with the
  // edges already meeting.
  if (edit.right == button.left) return;
  // With the edit's left at 100 and the button's at 180 the width becomes 80; a button left of the
  // edit gives 0, not a negative width.
  SetWindowPos(nullptr, 0, 0, std::max<LONG>(0, button.left - edit.left), edit.bottom - edit.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CComboEdit::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_SIZE) {
    result = Default();
    alignToButton();
    return true;
  }
  return CSuggestionEdit::onMessage(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
