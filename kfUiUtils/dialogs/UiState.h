// The toolkit's global UI state: one process-wide record that dialogs,
// controls and the painter share. Fields are atomics, so a worker may read them
// while the user-interface thread changes them.
#pragma once

#include <atomic>
#include <cstdint>

#include "shim/kernel/Types.h"

namespace kfUiUtils {

struct UiState {
  // The colour scheme, 0 to 5 (setColourScheme changes it).
  std::atomic<std::int32_t> colourScheme{3};
  // The screen class the dialogs last saw (setCurrentScreenClass); -1 before
  // any dialog has looked.
  std::atomic<std::int32_t> currentScreenClass{-1};
  // Whether playClickSound plays; the installer switches it off at start.
  std::atomic<bool> clickSound{true};
  // Whether dialogs take the bold dialog font (applyDialogFont stores it).
  std::atomic<bool> boldFont{true};
  // The owner of message boxes while no toolkit dialog is on the window stack
  // (the wizard frame); read from any thread.
  std::atomic<HWND> defaultOwner{nullptr};
  // The soft keyboard's current key set (1, 2, 4 or 8) and the mask of the
  // key sets the user may switch between (loadKeySets, nextKeySet).
  std::atomic<std::int32_t> keySet{2};
  std::atomic<std::int32_t> keySetMask{2};
  // Nobody sees the screen any more (loseScreen): the live window's display
  // went away.
  std::atomic<bool> screenLost{false};
};

UiState& uiState();

// The bold-font flag: the soft keyboard sets it while it is open.
void setBoldDialogFont(bool bold);
bool isBoldDialogFont();
// Whether the soft keyboard's switch is on; nothing in this program sets it.
bool isSoftKeyboardSwitchOn();

}  // namespace kfUiUtils
