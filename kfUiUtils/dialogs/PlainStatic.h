// The toolkit's object on a plain static text control (made by wrapControl).
// It remembers whether its text was cleared with a null text; message
// WM_USER+1 answers that. The object deletes itself with its window.
#pragma once

#include "shim/mfc/Controls.h"

namespace kfUiUtils {

class CPlainStatic : public CStatic {
 public:
  bool textCleared() const { return textCleared_; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PostNcDestroy() override { delete this; }
  const char* runtimeClassName() const override { return "CPlainStatic"; }

 private:
  bool textCleared_ = false;
};

}  // namespace kfUiUtils
