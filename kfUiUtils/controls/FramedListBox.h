// A plain list box with the toolkit's 3D control frame; the installer's
// dialogs embed it as a member.
#pragma once

#include "shim/mfc/Controls.h"

namespace kfUiUtils {

class CFramedListBox : public CListBox {
 public:
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CFramedListBox"; }
};

}  // namespace kfUiUtils
