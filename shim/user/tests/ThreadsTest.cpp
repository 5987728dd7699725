// Windows of two threads: a window shown by a worker while the user-interface
// thread is busy, and time that only the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/Png.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/Waits.h"
#include "shim/user/tests/UserTestSupport.h"

namespace usertest {
namespace {

class ThreadsTest : public WindowTestBase {
 protected:
  ThreadsTest() {
    shim::ui::setWatchdogMilliseconds(3000);  // a wait for a busy thread fails soon
    setHandler([this](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PAINT) return std::nullopt;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(h, &paint);
      RECT client{};
      GetClientRect(h, &client);
      HBRUSH brush = CreateSolidBrush(h == frame_ ? RGB(0, 0, 255) : RGB(255, 0, 0));
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      EndPaint(h, &paint);
      return 0;
    });
  }

  HWND frame_ = nullptr;
};

TEST_F(ThreadsTest, AWindowAWorkerShowsWhileTheInterfaceThreadIsBusyNeverWaitsForIt) {
  struct Case {
    const char* name;
    DWORD exStyle;
    bool takesActivation;
  };
  // The wait cursor's window (top-most tool window) leaves the activation
  // where it is; a plain popup takes it, without a send to the busy thread.
  for (const Case& c :
       {Case{"wait-cursor", WS_EX_TOPMOST | WS_EX_TOOLWINDOW, false}, Case{"popup", 0, true}}) {
    SCOPED_TRACE(c.name);
    frame_ = create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 320, 240});
    shim::ui::pumpUntilIdle();
    ASSERT_EQ(GetForegroundWindow(), frame_);
    clearRecords();

    std::promise<void> shown;
    std::promise<void> stop;
    std::shared_future<void> stopped(stop.get_future());
    HWND activeWhileUp = nullptr;
    std::optional<shim::gdi::Surface> picture;
    const auto file = deviceFolder() / (std::string(c.name) + ".png");
    std::thread worker([&] {
      HWND cursor = CreateWindowExW(c.exStyle, u"TestWindow", u"", WS_POPUP | WS_VISIBLE, 144, 104,
                                    32, 32, nullptr, nullptr, nullptr, nullptr);
      shim::ui::snapshot(nullptr, file);
      picture = shim::gdi::readPng(file);
      activeWhileUp = GetForegroundWindow();
      shown.set_value();
      stopped.wait();
      DestroyWindow(cursor);  // while the interface thread joins this one
    });
    // The interface thread is busy: it reads no message until the worker ends.
    shown.get_future().wait();
    stop.set_value();
    worker.join();
    EXPECT_FALSE(shim::ui::watchdogTripped());

    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->get(160, 120) & 0xFFFFFF, shim::gdi::pixelOf(RGB(255, 0, 0)));
    EXPECT_EQ(picture->get(10, 10) & 0xFFFFFF, shim::gdi::pixelOf(RGB(0, 0, 255)));
    if (c.takesActivation) {
      EXPECT_NE(activeWhileUp, frame_);
    } else {
      EXPECT_EQ(activeWhileUp, frame_);
    }
    // The frame hears of the changes when it reads its queue again.
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(GetForegroundWindow(), frame_);
    const auto activations = messagesTo(frame_, {WM_ACTIVATE});
    EXPECT_EQ(activations.size(), c.takesActivation ? 2u : 0u);
    DestroyWindow(frame_);
  }
}

TEST_F(ThreadsTest, APeekWaitsForATapAnotherThreadIsRoutingToIt) {
  // Every thread that reads messages routes injected input. A worker routes a
  // tap meant for the interface thread's frame; its hit test passes its own
  // glass window, which first asks the frame something, so the tap is still
  // on its way while the interface thread's peek answers. That peek must
  // wait for the tap to land, not report an empty queue.
  frame_ = create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 320, 240});
  shim::ui::pumpUntilIdle();
  std::atomic<HWND> glass{nullptr};
  std::promise<void> routing;
  setHandler([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_NCHITTEST || h != glass.load()) return std::nullopt;
    routing.set_value();
    SendMessageW(frame_, WM_USER, 0, 0);
    return HTTRANSPARENT;
  });
  std::promise<void> stop;
  std::shared_future<void> stopped(stop.get_future());
  std::thread worker([&] {
    glass =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"TestWindow", u"", WS_POPUP | WS_VISIBLE,
                        0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    shim::ui::tap(POINT{50, 50});
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    stopped.wait();
    DestroyWindow(glass);
  });
  routing.get_future().wait();
  bool tapped = false;
  MSG message;
  while (!tapped && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    tapped = message.message == WM_LBUTTONDOWN && message.hwnd == frame_;
    DispatchMessageW(&message);
  }
  EXPECT_TRUE(tapped);
  stop.set_value();
  worker.join();
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(shim::ui::watchdogTripped());
  DestroyWindow(frame_);
}

TEST_F(ThreadsTest, OnlyTheTestMovesTimeAndEveryThreadsTimersFireWhenItDoes) {
  clock().onlyThisThreadMovesTime();
  std::mutex mutex;
  std::vector<std::string> events;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(what));
  };
  auto seen = [&] {
    std::lock_guard lock(mutex);
    return events;
  };
  static std::function<void()> onTimer;
  onTimer = [&] { note("timer"); };
  const UINT_PTR timer = SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR, DWORD) { onTimer(); });
  ASSERT_NE(timer, 0u);

  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> waited{0};
  std::atomic<std::uint64_t> ticksAfterWait{0};
  std::atomic<bool> sleeping{false};
  std::thread worker([&] {
    // A timed wait ends when its object is signalled, without moving time.
    waited = WaitForSingleObject(event, 5000);
    ticksAfterWait = GetTickCount();
    sleeping = true;
    Sleep(2000);
    note("worker");
  });
  SetEvent(event);
  while (!sleeping) std::this_thread::yield();
  EXPECT_EQ(waited.load(), WAIT_OBJECT_0);
  EXPECT_EQ(ticksAfterWait.load(), 0u);

  // Nothing happens until the test moves the clock.
  shim::ui::pumpUntilIdle();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(GetTickCount(), 0u);

  shim::ui::advanceClock(1000);
  shim::ui::pumpUntilIdle();
  KillTimer(nullptr, timer);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(seen(), std::vector<std::string>{"timer"});

  shim::ui::advanceClock(1000);
  worker.join();
  EXPECT_EQ(seen(), (std::vector<std::string>{"timer", "worker"}));
  CloseHandle(event);
}

}  // namespace
}  // namespace usertest
