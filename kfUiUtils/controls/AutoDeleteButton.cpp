/*
 * Puts themed button objects on a window's plain push buttons and frees them in two stages.
 * wrapChildButtons creates and attaches them; when a window dies, its object links itself into a
 * process-wide list, which deleteReleasedButtons later empties.
 */
#include "kfUiUtils/controls/AutoDeleteButton.h"

#include <atomic>
#include <mutex>

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

std::atomic<int> liveButtons{0};

// The released buttons, linked through their own next pointer.
std::mutex releasedMutex;
CAutoDeleteButton* releasedHead = nullptr;

}  // namespace

CAutoDeleteButton::CAutoDeleteButton() {
  setFocusStyle(2);
  ++liveButtons;
}

CAutoDeleteButton::~CAutoDeleteButton() { --liveButtons; }

int CAutoDeleteButton::liveCount() { return liveButtons.load(); }

void CAutoDeleteButton::PostNcDestroy() {
  // Only links the object in, so it stays valid for callers still on the stack while its window
  // goes down.
  std::lock_guard lock(releasedMutex);
  next_ = releasedHead;
  releasedHead = this;
}

void wrapChildButtons(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (CWnd::FromHandlePermanent(child) != nullptr) continue;
    if (classifyWindow(child) != ControlKindPushButton) continue;
    auto* button = new CAutoDeleteButton;
    // Without an attached window PostNcDestroy would not run, so the object is deleted here
    // directly.
    if (!button->SubclassWindow(child)) {
      delete button;
      DBGCHK("A push button cannot be subclassed");
      continue;
    }
    button->Invalidate();
  }
}

void deleteReleasedButtons() {
  CAutoDeleteButton* released = nullptr;
  {
    // The whole list is detached under the lock and deleted outside it; a button released
    // meanwhile starts a new list.
    std::lock_guard lock(releasedMutex);
    released = releasedHead;
    releasedHead = nullptr;
  }
  while (released != nullptr) {
    CAutoDeleteButton* next = released->next_;
    delete released;
    released = next;
  }
}

}  // namespace kfUiUtils
