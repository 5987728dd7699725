// A themed button that opens a drop-down menu of its own: the file dialog's
// button of places. The drop-down kinds open the menu on every click, the
// split kinds only when their drop part was pressed; the chosen command
// reaches the button's parent as WM_COMMAND.
#pragma once

#include "kfUiUtils/controls/ZelButton.h"
#include "shim/mfc/Menu.h"

namespace kfUiUtils {

class CMenuButton : public CZelButton {
 public:
  // Kind 5 (flat, with a drop-down arrow) and an empty popup menu.
  CMenuButton();
  ~CMenuButton() override;

  // Appends a string entry (greyed when asked).
  void appendItem(UINT command, const char16_t* text, bool greyed);
  void appendSeparator();

  HMENU menu() const { return menu_.m_hMenu; }

  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CMenuButton"; }

 private:
  CMenu menu_;
  int alignment_ = 1;  // the button's left-bottom corner
  UINT trackFlags_ = 0;
};

}  // namespace kfUiUtils
