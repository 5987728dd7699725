/*
 * Checks the sink that carries messages to a window, using real windows of the shim instead of a
 * recording double. One test uses the sink directly, before and after its window is destroyed; the
 * other lets a threadless TicTimer post through it and takes the messages from the queue.
 */
#include "kfutils/WindowsEventSink.h"

#include <gtest/gtest.h>

#include <memory>

#include "kfutils/TicTimer.h"
#include "shim/kernel/Errors.h"
#include "shim/user/Queues.h"
#include "shim/user/Windows.h"
#include "testsupport/UiTest.h"

namespace kfutils {
namespace {

constexpr UINT kDouble = WM_USER + 1;

LRESULT doublingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Doubling wParam gives an answer the default procedure would not, so 21 coming back as 42
  // proves that send returns the window procedure's result.
  if (message == kDouble) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowsEventSinkTest : public testsupport::UiTest {
 protected:
  HWND createWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &doublingProcedure;
    windowClass.lpszClassName = u"SinkTestWindow";
    // The class may still be registered from an earlier test in the same process, so that one
    // error is accepted.
    if (RegisterClassW(&windowClass) == 0) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
    HWND window = CreateWindowExW(0, u"SinkTestWindow", u"", 0, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    return window;
  }

  // The next posted message of the window, removed from the queue.
  static bool takePost(HWND window, MSG& message) {
    // Returns at once even when the queue is empty, so a missing message fails the test instead of
    // blocking it.
    return PeekMessageW(&message, window, 0, 0, PM_REMOVE) != FALSE;
  }
};

TEST_F(WindowsEventSinkTest, ReachesItsWindowWhileItExists) {
  HWND window = createWindow();
  WindowsEventSink sink(window);
  EXPECT_EQ(sink.handle(), window);
  EXPECT_TRUE(sink.isValid());
  EXPECT_EQ(sink.send(kDouble, 21, 0), 42);
  EXPECT_NE(sink.post(0x8001, 5, 6), 0);
  MSG message{};
  ASSERT_TRUE(takePost(window, message));
  EXPECT_EQ(message.message, 0x8001u);
  EXPECT_EQ(message.wParam, 5u);
  EXPECT_EQ(message.lParam, 6);

  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(sink.isValid());
  // Once the window is gone both calls give 0, the same as for a sink that never had a window.
  EXPECT_EQ(sink.post(0x8001, 0, 0), 0);
  EXPECT_EQ(sink.send(kDouble, 21, 0), 0);

  const WindowsEventSink none;
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(WindowsEventSink().post(0x8001, 0, 0), 0);
  EXPECT_EQ(WindowsEventSink().send(kDouble, 1, 0), 0);
}

TEST_F(WindowsEventSinkTest, TheTimerPostsToAWindowUntilItIsDestroyed) {
  TicTimer timer(TicTimer::Dispatcher::kNone);
  HWND window = createWindow();
  auto sink = std::make_shared<WindowsEventSink>(window);
  ASSERT_TRUE(timer.addTimer(nullptr, sink, 4, 100, boost::any(std::int32_t{0})));
  timer.runTickCycle();
  MSG message{};
  ASSERT_TRUE(takePost(window, message));
  EXPECT_EQ(message.message, TicTimer::kTimerMessage);
  EXPECT_EQ(message.wParam, 4u);
  EXPECT_EQ(message.lParam, 0);

  ASSERT_TRUE(DestroyWindow(window));
  // Refused when set for a window that is gone; freed at the next cycle.
  const auto late = std::make_shared<WindowsEventSink>(window);
  EXPECT_FALSE(timer.addTimer(nullptr, late, 5, 100, boost::any(std::int32_t{0})));
  // The refused timer took no slot, and the first one keeps its own until a cycle notices that its
  // window is gone.
  EXPECT_EQ(timer.activeCount(), 1);
  timer.runTickCycle();
  EXPECT_EQ(timer.activeCount(), 0);
  EXPECT_EQ(sink.use_count(), 1);
}

}  // namespace
}  // namespace kfutils
