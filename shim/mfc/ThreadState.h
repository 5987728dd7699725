// The class library's state of one thread (internal): the handle maps, the
// temporaries, the current message, the current resource module, the thread
// object and the menus being tracked. A thread's state goes with the thread;
// the main thread's is never destroyed, so exit-time destructors of static
// objects may still use the class library.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "shim/user/User.h"

class CWnd;
class CMenu;
class CWinThread;

namespace shim::mfc {

struct ThreadState {
  std::unordered_map<HWND, CWnd*> windows;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporaryWindows;
  std::unordered_map<HMENU, CMenu*> menus;
  std::unordered_map<HMENU, std::unique_ptr<CMenu>> temporaryMenus;
  MSG currentMessage{};
  HINSTANCE resourceModule = nullptr;  // null: the program's module
  CWinThread* thread = nullptr;
  std::vector<CMenu*> trackedMenus;  // CMenu::TrackPopupMenu running, innermost last
};

ThreadState& threadState();

// Runs `create` with the object connected to the first window it makes, in
// the window core's creation hook (before the window's first message).
HWND createConnected(CWnd* object, const std::function<HWND()>& create);
// Drops the calling thread's maps and temporaries (the end of a class-library
// thread).
void releaseThreadState();

}  // namespace shim::mfc
