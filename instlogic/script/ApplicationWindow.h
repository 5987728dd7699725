// The application's main window (the wizard frame): the owner of what the
// engine and scripts start through the shell. One value for the process,
// null (no window) until the application sets it once its frame exists, and
// in runs without windows.
#pragma once

#include "shim/kernel/Types.h"

namespace instlogic {

HWND applicationMainWindow();
void setApplicationMainWindow(HWND window);

}  // namespace instlogic
