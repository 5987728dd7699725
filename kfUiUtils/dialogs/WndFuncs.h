// Window functions of the toolkit: pausing and resuming the field
// application's 3D window, popup menus that pause it, the tap-and-hold test
// and full-screen dialogs.
#pragma once

#include "shim/kernel/Types.h"
#include "shim/user/User.h"

class CMenu;
class CWnd;

namespace kfUiUtils {

// The window the pause and resume operations count for. Nothing in the
// installer sets it, so they return at once there; tests give it a window.
void set3DHostWindow(HWND window);
HWND get3DHostWindow();
// The pause counter (tests).
int pause3DCounter();

// Sends the message to the window titled "3DWindow", else to the 3D host;
// that window when it is one, else null.
HWND sendTo3DWindow(UINT message, WPARAM wParam, LPARAM lParam);

// Only while the 3D host is a window: count one pause and post (send) the
// pause message with wParam.
void PostPause3D(WPARAM wParam);
void SendPause3D(WPARAM wParam);
// Only while the 3D host is a window: take one from a positive counter; when
// it was above 1 nothing more, else the resume message is posted with
// wParam 1 (sent with 0).
void PostResume3D();
void SendResume3D();

// For a menu with entries: pauses the 3D window, tracks the menu, resumes it
// unless a pause is counted, posts kMessageMenuTracked to the owner and plays
// the click sound when an entry was chosen. The menu's result; 0 for an
// empty menu.
BOOL trackMenuPaused(CMenu& menu, UINT flags, int x, int y, CWnd* owner,
                     const RECT* rect = nullptr);

// The press at (x, y) in the window's client area is a tap-and-hold.
bool isTapAndHold(HWND window, int x, int y);

// restore: foreground and the input panel button back. Otherwise the Done
// button, the task bar and the input panel button hidden, and the window's
// menu bar too.
void showFullScreen(HWND window, bool restore);

namespace detail {
void forget3DHost();
}  // namespace detail

}  // namespace kfUiUtils
