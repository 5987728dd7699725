// The animated wait indicator: a class-library thread of its own owns a
// top-most popup cycling through eight frames, so that it keeps moving while
// the user-interface thread is busy. The rest of the program talks to it
// through the process-wide operations below, which post commands to it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "shim/mfc/WinThread.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

class CWaitCursorWnd;

class CZelWaitCursor : public CWinThread {
 public:
  // Commands, posted as WM_USER+1 with the command in wParam.
  enum Command : WPARAM { Show = 0, Hide = 1, Quit = 2, ResetEvent = 3 };
  static constexpr UINT kCommandMessage = WM_USER + 1;

  CZelWaitCursor();
  ~CZelWaitCursor() override;

  bool InitInstance() override;
  int ExitInstance() override;
  bool OnIdle(LONG count) override;
  bool onThreadMessage(MSG& message) override;

  HANDLE event() const { return event_; }
  bool hasWindow() const;
  HWND windowHandle() const;
  bool enabled() const { return enabled_.load(); }
  void setEnabledFlag(bool enabled) { enabled_ = enabled; }
  bool active() const { return active_.load(); }
  void setActive(bool active) { active_ = active; }
  void setText(const zelutils::CowString& text);
  zelutils::CowString text() const;

 private:
  void show(DWORD delayMs);
  void destroyWindow();

  HANDLE event_ = nullptr;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> active_{true};
  mutable std::mutex mutex_;
  CWaitCursorWnd* window_ = nullptr;
  zelutils::CowString text_;
  HBITMAP frames_[8] = {};
};

// The instance, created (suspended) on first use.
CZelWaitCursor* waitCursor();
void startWaitCursor();
void beginWait(const char16_t* text = nullptr);
void endWait();
void endWaitAndEnable();
void hideWaitNow();
void setEnabled(bool enabled, bool hideNow);
// The enabled flag (as at its start, true, without an instance): what a step
// that disables the cursor for a while puts back afterwards.
bool isWaitCursorEnabled();
void setWaitText(const char16_t* text);
// Every message the user-interface thread pre-translates: all but WM_PAINT
// mark that thread active.
void waitCursorMessageHook(const MSG& message);
// Ends the thread (waits up to 30 s); the instance stays.
void stopWaitCursor();
// The busy count of beginWait calls not yet ended.
int waitCursorBusyCount();

// The thread's idle wait on its event: WaitForSingleObject(event, 3000) unless
// replaced. Tests replace it to decide when the time-out happens.
using WaitCursorIdleWait = std::function<DWORD(HANDLE event, DWORD milliseconds)>;
void setWaitCursorIdleWait(WaitCursorIdleWait wait);

// Stops a running thread and forgets the instance (tests).
void resetWaitCursorForTests();

}  // namespace kfUiUtils
