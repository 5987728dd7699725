// The edit field of a toolkit combo box: a suggestion edit whose right edge
// stays at the combo box's drop button.
#pragma once

#include "kfUiUtils/controls/SuggestionEdit.h"

namespace kfUiUtils {

class CZelButton;

class CComboEdit : public CSuggestionEdit {
 public:
  // The button is the combo box's; it must not be null (reported).
  explicit CComboEdit(CZelButton* dropButton);

  // Resizes the edit (position and Z order kept) so that its right edge
  // meets the drop button's left edge, when they differ.
  void alignToButton();

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CComboEdit"; }

 private:
  CZelButton* dropButton_;
};

}  // namespace kfUiUtils
