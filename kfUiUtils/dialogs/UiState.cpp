/*
 * Holds the toolkit's one state record in a function-local static, built at the first uiState
 * call.
 */
#include "kfUiUtils/dialogs/UiState.h"

namespace kfUiUtils {

UiState& uiState() {
  static UiState state;
  return state;
}

void setBoldDialogFont(bool bold) { uiState().boldFont = bold; }

bool isBoldDialogFont() { return uiState().boldFont; }

bool isSoftKeyboardSwitchOn() { return false; }

}  // namespace kfUiUtils
