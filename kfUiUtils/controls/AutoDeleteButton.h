// The themed button the dialog base puts on each plain push button of a
// dialog. Once its window is destroyed the object waits on a process-wide
// list until deleteReleasedButtons deletes it.
#pragma once

#include "kfUiUtils/controls/ZelButton.h"

namespace kfUiUtils {

class CAutoDeleteButton : public CZelButton {
 public:
  // Focus style 2.
  CAutoDeleteButton();
  ~CAutoDeleteButton() override;

  // How many exist (wrapped and not yet deleted).
  static int liveCount();

  void PostNcDestroy() override;
  const char* runtimeClassName() const override { return "CAutoDeleteButton"; }

 private:
  CAutoDeleteButton* next_ = nullptr;
  friend void deleteReleasedButtons();
};

// Wraps every direct child of the window that no object holds yet and that
// the classifier calls a push button into a new CAutoDeleteButton.
void wrapChildButtons(HWND window);
// Deletes every wrapped button whose window has been destroyed.
void deleteReleasedButtons();

}  // namespace kfUiUtils
