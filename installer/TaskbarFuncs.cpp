/*
 * Frees the screen from a top-most task bar by operating the bar's own properties dialog through
 * window messages. Each round of releaseTopmost opens the dialog, changes check boxes, confirms,
 * waits for the dialog to go and reads the bar's style again. What one round ticked decides what
 * the next one does, and one deadline is shared by the rounds and the waiting inside them.
 */
#include "installer/TaskbarFuncs.h"

#include <string>

#include "instlogic/engine/EngineLog.h"
#include "shim/kernel/Time.h"
#include "shim/user/User.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextUtils.h"

namespace installer {

namespace {

constexpr const char16_t* kTaskbarClass = u"HHTaskBar";
constexpr WPARAM kTaskbarPropertiesCommand = 31;
constexpr int kDialogSearchTries = 10;
constexpr DWORD kDialogSearchPauseMs = 200;
constexpr DWORD kDialogClosePollMs = 100;
constexpr DWORD kReleaseTimeoutMs = 5000;
constexpr int kNameCapacity = 256;

bool hasTopmostStyle(HWND window) {
  return (static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
}

bool isTabControl(HWND window) {
  char16_t className[kNameCapacity] = {};
  GetClassNameW(window, className, kNameCapacity);
  return zelutils::compareNoCase(className, u"SysTabControl32") == 0;
}

// Tick counts wrap after 49 days; the difference tells which comes first.
bool deadlinePassed(DWORD deadline) { return static_cast<LONG>(GetTickCount() - deadline) >= 0; }

// The first child of the window that is not a tab control, or null.
HWND firstChildBesideTabControl(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (!isTabControl(child)) return child;
  }
  return nullptr;
}

bool hasTabControlChild(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (isTabControl(child)) return true;
  }
  return false;
}

// Toggles the first count check boxes from the first one on: while nothing
// was changed in the round before, an unticked box is ticked; every other box
// is unticked. True when a box was ticked.
bool toggleCheckBoxes(HWND firstBox, int count, bool changedBefore) {
  bool changed = false;
  HWND box = firstBox;
  for (int index = 0; index < count && box != nullptr; ++index) {
    if (!changedBefore && SendMessageW(box, BM_GETCHECK, 0, 0) != BST_CHECKED) {
      SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
      changed = true;
    } else {
      SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    box = GetWindow(box, GW_HWNDNEXT);
  }
  return changed;
}

}  // namespace

bool TaskbarFuncs::findPropertiesDialog(HWND taskbar, HWND& dialog, HWND& page) {
  dialog = nullptr;
  page = nullptr;
  SendMessageW(taskbar, WM_COMMAND, kTaskbarPropertiesCommand, 0);
  for (int attempt = 0; attempt < kDialogSearchTries; ++attempt) {
    // Waits before looking, because the dialog may need time to appear. All tries together take
    // about two seconds.
    Sleep(kDialogSearchPauseMs);
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
      if (!hasTabControlChild(window)) continue;
      // A window whose children are all tab controls has no page to work on, so the search moves
      // on to the next window.
      const HWND firstPage = firstChildBesideTabControl(window);
      if (firstPage == nullptr) continue;
      dialog = window;
      page = firstPage;
      return true;
    }
  }
  DBGCHK("Taskbar properties dialog not found");
  return false;
}

void TaskbarFuncs::showTaskbar(bool show) {
  if (HWND taskbar = FindWindowW(kTaskbarClass, nullptr)) {
    ::ShowWindow(taskbar, show ? SW_SHOW : SW_HIDE);
  }
}

void TaskbarFuncs::releaseTopmost() {
  const HWND taskbar = FindWindowW(kTaskbarClass, nullptr);
  if (taskbar == nullptr) {
    instlogic::logInfo(u"No taskbar on this OS");
    return;
  }
  if (!hasTopmostStyle(taskbar)) return;

  // The sum may wrap past zero, which deadlinePassed allows for: at tick 0xFFFFFFF0 a deadline of
  // 0x10 gives a difference of -32, so it has not passed.
  const DWORD deadline = GetTickCount() + kReleaseTimeoutMs;
  int boxCount = 1;
  bool changedBefore = false;
  while (!deadlinePassed(deadline)) {
    bool changed = false;
    HWND dialog = nullptr;
    HWND page = nullptr;
    if (findPropertiesDialog(taskbar, dialog, page)) {
      const HWND firstBox = GetWindow(page, GW_CHILD);
      // Only reported. With a null box toggleCheckBoxes changes nothing and returns false, and the
      // dialog still gets its OK.
      if (firstBox == nullptr) DBGCHK("Taskbar properties page has no controls");
      changed = toggleCheckBoxes(firstBox, boxCount, changedBefore);

      // Class and caption are read before OK is sent, because the window may be gone afterwards
      // and the wait below finds it by these two.
      char16_t className[kNameCapacity] = {};
      GetClassNameW(dialog, className, kNameCapacity);
      // One place more than the text length leaves room for the closing NUL; the resize then cuts
      // the string to the characters really copied.
      std::u16string caption(static_cast<std::size_t>(GetWindowTextLengthW(dialog)) + 1, u'\0');
      caption.resize(static_cast<std::size_t>(
          GetWindowTextW(dialog, caption.data(), static_cast<int>(caption.size()))));
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      // A round that ticked nothing is done with this number of boxes, so the next takes one more.
      // With one unticked box, round one ticks it and the count stays 1; round two unticks it and
      // the count becomes 2.
      if (!changed) ++boxCount;
      while (FindWindowW(className, caption.c_str()) != nullptr && !deadlinePassed(deadline)) {
        Sleep(kDialogClosePollMs);
      }
    }
    if (!hasTopmostStyle(taskbar)) return;
    // When no dialog was found, changed is still false, so the next round may tick boxes again
    // with the same count.
    changedBefore = changed;
  }
  DBGCHK("Taskbar timeout ");
}

}  // namespace installer
