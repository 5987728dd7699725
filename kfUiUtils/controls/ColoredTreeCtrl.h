// A tree view in the toolkit's control colours with the 3D control frame.
// The colours come through custom draw: text 3 on 2, a selected item 12 on
// 11, a disabled tree 30 on 0. The empty area is erased in the colour its
// items stand on: 2 while enabled, 0 while disabled, so that a label never
// sits on a box of another colour (the platform's own erase would use the
// system's window colour, which the colour schemes leave alone).
#pragma once

#include "shim/mfc/Controls.h"

namespace kfUiUtils {

class CColoredTreeCtrl : public CTreeCtrl {
 public:
  // The indent of the levels (and with it the expand buttons) at the
  // screen's scale, as the text and marks of its rows are.
  void PreSubclassWindow() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CColoredTreeCtrl"; }
};

// The control's own painting, then the 3D frame over it (neither hot nor
// pressed): WM_PAINT of the toolkit's framed controls.
LRESULT paintThenFrame(CWnd& control);

}  // namespace kfUiUtils
