// An edit that is also a word-suggestion dictionary: the soft keyboards find
// the dictionary of the focused edit by asking it (kMessageSuggestionDict).
#pragma once

#include "kfutils/SuggestionDict.h"
#include "shim/mfc/Controls.h"

namespace kfUiUtils {

class CSuggestionEdit : public CEdit, public kfutils::SuggestionDict {
 public:
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CSuggestionEdit"; }
};

}  // namespace kfUiUtils
