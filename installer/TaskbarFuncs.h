// The device's task bar (the window of class "HHTaskBar") must not stay on
// top of the installer. At start-up the installer takes its top-most state
// away by driving the task bar's own properties dialog: it opens the dialog,
// toggles the first check boxes of its page and presses OK until the bar is
// no longer top-most or five seconds have passed. Failures are reported and
// logged only; start-up goes on in every case.
#pragma once

#include "shim/kernel/Types.h"

namespace installer {

class TaskbarFuncs {
 public:
  // Called once at start-up, before any installer window exists. Without a
  // task bar it logs "No taskbar on this OS"; a bar that is not top-most is
  // left untouched.
  static void releaseTopmost();

  // Asks the task bar to open its properties dialog (WM_COMMAND 31), then
  // looks up to 10 times, 200 ms apart, for a top-level window with a
  // "SysTabControl32" child: dialog is that window, page its first child other
  // than the tab control. False (and a report) when none appears.
  static bool findPropertiesDialog(HWND taskbar, HWND& dialog, HWND& page);

  // Shows or hides the task bar while the wizard is on screen; nothing
  // without one.
  static void showTaskbar(bool show);
};

}  // namespace installer
