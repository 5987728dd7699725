// The wait indicator on its own thread, with an idle wait the test controls.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/tests/DialogFixture.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Waits.h"

namespace dialogtest {
namespace {

using namespace kfUiUtils;
using namespace std::chrono_literals;

// The indicator thread's idle wait: it ends when the event is set, when the
// thread has messages to read, or with a time-out when the test asks for one.
class IdleGate {
 public:
  void timeOut() {
    std::lock_guard lock(mutex_);
    ++timeouts_;
  }
  DWORD wait(HANDLE event) {
    for (;;) {
      if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
      {
        std::lock_guard lock(mutex_);
        if (timeouts_ > 0) {
          --timeouts_;
          return WAIT_TIMEOUT;
        }
      }
      MSG message{};
      if (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE) return WAIT_OBJECT_0;
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  std::mutex mutex_;
  int timeouts_ = 0;
};

class WaitCursorTest : public DialogTest {
 protected:
  WaitCursorTest() {
    setWaitCursorIdleWait([this](HANDLE event, DWORD) { return gate_.wait(event); });
  }

  // What another thread does shows after a while: polls up to 10 s.
  template <class Condition>
  static bool eventually(Condition condition) {
    for (int i = 0; i < 10000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return condition();
  }
  static bool shown() { return waitCursor()->hasWindow(); }

  IdleGate gate_;
};

TEST_F(WaitCursorTest, ATimeOutWhileActiveShowsTheIndicatorUntilItIsDisabled) {
  startWaitCursor();
  waitCursorMessageHook(MSG{nullptr, WM_KEYDOWN, 0, 0, 0, {}});
  gate_.timeOut();
  ASSERT_TRUE(eventually(shown));
  HWND window = waitCursor()->windowHandle();
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), waitCursor()->m_nThreadID);
  EXPECT_NE(waitCursor()->m_nThreadID, GetCurrentThreadId());
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & 0x88, 0x88);  // top-most tool window
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.right - rect.left, 320);
  EXPECT_EQ(rect.bottom - rect.top, 240);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(waitCursor()->GetThreadPriority(), 2);
  saveSnapshot(nullptr, "wait-cursor.png");

  setEnabled(false, true);
  EXPECT_TRUE(eventually([window] { return !shown() && !IsWindow(window); }));
  stopWaitCursor();
}

TEST_F(WaitCursorTest, BeginAndEndAreCounted) {
  startWaitCursor();
  beginWait();
  beginWait();
  ASSERT_TRUE(eventually(shown));
  endWait();
  EXPECT_EQ(waitCursorBusyCount(), 1);
  EXPECT_TRUE(shown());
  endWait();
  EXPECT_EQ(waitCursorBusyCount(), 0);
  EXPECT_TRUE(eventually([] { return !shown(); }));
  endWait();
  EXPECT_EQ(waitCursorBusyCount(), 0);
  stopWaitCursor();
}

TEST_F(WaitCursorTest, AfterStopNothingShowsAgain) {
  startWaitCursor();
  CZelWaitCursor* cursor = waitCursor();
  stopWaitCursor();
  EXPECT_EQ(WaitForSingleObject(cursor->m_hThread, INFINITE), WAIT_OBJECT_0);
  startWaitCursor();
  EXPECT_EQ(waitCursor(), cursor);
  gate_.timeOut();
  beginWait();
  EXPECT_FALSE(shown());
}

TEST_F(WaitCursorTest, OperationsWithoutTheInstanceDoNothing) {
  const int before = checks();
  beginWait();
  endWait();
  hideWaitNow();
  setEnabled(false, true);
  EXPECT_EQ(waitCursorBusyCount(), 0);
  EXPECT_EQ(checks(), before);
  stopWaitCursor();  // reported
  EXPECT_EQ(checks(), before + 1);
}

}  // namespace
}  // namespace dialogtest
