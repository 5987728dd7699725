#include "kfUiUtils/dialogs/UiState.h"

namespace kfUiUtils {

UiState& uiState() {
  static UiState state;
  return state;
}

}  // namespace kfUiUtils
