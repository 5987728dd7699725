/*
 * Pauses and resumes the 3D window by messages and holds helpers for popup menus, gestures and
 * full-screen display. The Post and Send functions share one counter and act only while the host
 * handle is a window. Each pause sends its message, but a resume does so only when no other pause
 * remains counted. trackMenuPaused sends its messages without counting and merely reads the
 * counter.
 */
#include "kfUiUtils/dialogs/WndFuncs.h"

#include <atomic>
#include <string>

#include "kfUiUtils/dialogs/Sounds.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfutils/ProductIdentity.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/mfc/Menu.h"
#include "shim/mfc/Wnd.h"
#include "shim/shell/ShellUi.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

// Both belong to the user-interface thread; atomics only so that a test's
// worker may read them.
std::atomic<HWND> hostWindow{nullptr};
std::atomic<int> pauseCounter{0};

HWND the3DWindow() {
  HWND window = FindWindowW(nullptr, kfutils::get3DWindowName().c_str());
  // The titled window takes precedence over the host, so the window that receives a message need
  // not be the one hostIsWindow checks.
  if (window == nullptr) window = hostWindow.load();
  return IsWindow(window) ? window : nullptr;
}

void traceCounter(const char16_t* operation) {
  zelutils::CowString line;
  line.format(u"Counter value for pause/resume of 3D Window %ls %d\n", operation,
              pauseCounter.load());
  OutputDebugStringW(line.c_str());
}

bool hostIsWindow() { return IsWindow(hostWindow.load()) != FALSE; }

void pause(WPARAM wParam, bool post, const char16_t* operation) {
  if (!hostIsWindow()) return;
  ++pauseCounter;
  traceCounter(operation);
  HWND window = the3DWindow();
  if (post) {
    if (window == nullptr || !PostMessageW(window, kMessagePause3D, wParam, 0)) DBGCHK("");
  } else if (window != nullptr) {
    SendMessageW(window, kMessagePause3D, wParam, 0);
  }
}

void resume(bool post, const char16_t* operation) {
  if (!hostIsWindow()) return;
  // The value before the decrement decides: 2 drops to 1 and nothing is sent, 1 drops to 0 and
  // resumes, and 0 stays 0 but still resumes.
  const int was = pauseCounter.load();
  if (was > 0) --pauseCounter;
  traceCounter(operation);
  if (was > 1) return;
  HWND window = the3DWindow();
  if (window == nullptr) return;
  if (post) {
    PostMessageW(window, kMessageResume3D, 1, 0);
  } else {
    SendMessageW(window, kMessageResume3D, 0, 0);
  }
}

}  // namespace

// Leaves the counter as it is; forget3DHost clears both.
void set3DHostWindow(HWND window) { hostWindow = window; }
HWND get3DHostWindow() { return hostWindow.load(); }
int pause3DCounter() { return pauseCounter.load(); }

HWND sendTo3DWindow(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = the3DWindow();
  if (window != nullptr) SendMessageW(window, message, wParam, lParam);
  return window;
}

void PostPause3D(WPARAM wParam) { pause(wParam, true, u"PostPause3D"); }
void SendPause3D(WPARAM wParam) { pause(wParam, false, u"SendPause3D"); }
void PostResume3D() { resume(true, u"PostResume3D"); }
void SendResume3D() { resume(false, u"SendResume3D"); }

BOOL trackMenuPaused(CMenu& menu, UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  // Leaves before the pause, so an empty menu sends and posts nothing.
  if (menu.GetMenuItemCount() <= 0) return 0;
  sendTo3DWindow(kMessagePause3D, 0, 0);
  const BOOL result = menu.TrackPopupMenu(flags, x, y, owner, rect);
  // A pause counted by someone else outlasts the menu, so the window is then left paused.
  if (pauseCounter.load() == 0) sendTo3DWindow(kMessageResume3D, 0, 0);
  // Posted even when no entry was chosen, so the owner learns of every tracked menu.
  if (owner != nullptr) owner->PostMessage(kMessageMenuTracked, 0, 0);
  if (result != 0) playClickSound();
  return result;
}

bool isTapAndHold(HWND window, int x, int y) {
  // SHRG_RETURNCMD makes the shell return the gesture instead of notifying the window.
  SHRGINFO info{sizeof(SHRGINFO), window, POINT{x, y}, SHRG_RETURNCMD | SHRG_NOANIMATION};
  return SHRecognizeGesture(&info) == GN_CONTEXTMENU;
}

void showFullScreen(HWND window, bool restore) {
  if (restore) {
    SetForegroundWindow(window);
    SHFullScreen(window, SHFS_SHOWSIPBUTTON);
    return;
  }
  SHDoneButton(window, SHDB_HIDE);
  // Comes before SHFullScreen, which expects the window to be in the foreground.
  SetForegroundWindow(window);
  SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
  HWND menuBar = SHFindMenuBar(window);
  if (menuBar != nullptr) ShowWindow(menuBar, SW_HIDE);
}

namespace detail {

void forget3DHost() {
  // Cleared together, so that pauses counted for the old host do not hold back a resume for the
  // next.
  hostWindow = nullptr;
  pauseCounter = 0;
}

}  // namespace detail

}  // namespace kfUiUtils
