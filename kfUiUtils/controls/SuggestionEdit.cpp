/*
 * Answers the dictionary request with the object itself and leaves other messages to CEdit.
 */
#include "kfUiUtils/controls/SuggestionEdit.h"

#include "kfUiUtils/dialogs/ToolkitMessages.h"

namespace kfUiUtils {

bool CSuggestionEdit::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == kMessageSuggestionDict) {
    // Cast to SuggestionDict first: that base's address can differ from the edit's.
    result = reinterpret_cast<LRESULT>(static_cast<kfutils::SuggestionDict*>(this));
    return true;
  }
  return CEdit::onMessage(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
