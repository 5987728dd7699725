/*
 * Exercises the per-thread message queues through the Win32 calls: filters, posts and their limit,
 * sends between threads, timers on the fake clock and waits. A window belongs to the thread that
 * created it, so the tests with a worker let it create its own window and publish the handle
 * through an atomic, for which the main thread waits. To stop a worker blocked in GetMessageW, the
 * flag is set first, then a message its filter lets through is posted, then the thread is joined.
 * What the test windows receive is read back from the fixture's records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Waits.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

class QueuesTest : public usertest::WindowTestBase {};

// Removes and returns what matches, oldest first, until nothing is left. A range of 0 to 0 means
// no limit on the message number.
std::vector<UINT> readAll(HWND filter, UINT low, UINT high) {
  std::vector<UINT> out;
  MSG m;
  while (PeekMessageW(&m, filter, low, high, PM_REMOVE)) out.push_back(m.message);
  return out;
}

TEST_F(QueuesTest, FiltersTakeTheirRangeAndLeaveTheRestInOrder) {
  HWND window = create(0);
  // 0x9000 lies above the first filters' limit of 0x8000, so it must stay in the queue until the
  // read by window takes it.
  for (UINT m : {0x401u, 0x9000u, 0x738u, 0x738u}) PostMessageW(window, m, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0x8000));
  EXPECT_EQ(m.message, 0x401u);
  // One removal by a one-message filter takes exactly one.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0x738, 0x738, PM_REMOVE));
  // Looks at the second 0x738 without removing it, so the next read still finds exactly one.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0x738, 0x738, PM_NOREMOVE));
  EXPECT_EQ(readAll(nullptr, 0, 0x8000), (std::vector<UINT>{0x738}));
  // The filter by window: -1 takes thread messages only.
  PostMessageW(nullptr, 0x500, 0, 0);
  EXPECT_EQ(readAll(reinterpret_cast<HWND>(-1), 0, 0), (std::vector<UINT>{0x500}));
  EXPECT_EQ(readAll(window, 0, 0), (std::vector<UINT>{0x9000}));
  // An invalid window gives -1, not FALSE, which is why a message loop has to test for more than
  // 0.
  EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x999), 0, 0), -1);
}

TEST_F(QueuesTest, QuitPassesAnyFilterAfterThePostsAndPaintAndTimerOnlyInRange) {
  HWND window = create(WS_VISIBLE);
  // Clears what creating the window left behind, so the queue holds nothing but the timer, paint,
  // post and quit set up next.
  shim::ui::pumpUntilIdle();
  SetTimer(window, 5, 0, nullptr);
  InvalidateRect(window, nullptr, FALSE);
  PostMessageW(window, 0x401, 0, 0);
  PostQuitMessage(3);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0x401, 0x401, PM_REMOVE));
  // The same filter as before now finds no post left and gives the quit, although its number is
  // out of range. It is handed out once: the third try fails.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0x401, 0x401, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0x401, 0x401, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  // With the post, the quit and the timer gone, the paint request is what remains.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
}

TEST_F(QueuesTest, PostsPerThreadAreLimited) {
  HWND window = create(0);
  // 10000 posts fill the thread's queue; the next one is refused with a quota error.
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(QueuesTest, DestroyingAWindowHandsItsPostsToTheDiscardHook) {
  HWND parent = create(0);
  HWND child = create(WS_CHILD, parent);
  std::vector<LPARAM> discarded;
  shim::setDiscardedMessageHook([&](const MSG& m) { discarded.push_back(m.lParam); });
  PostMessageW(child, 0xA3B9, 0, 7);
  PostMessageW(parent, 0xA3B9, 0, 8);
  // Belongs to the thread and not to a window, so it outlives both windows and is read back at the
  // end.
  PostMessageW(nullptr, 0xA3B9, 0, 9);
  DestroyWindow(parent);
  // The test does not fix whether the child's or the parent's posts are discarded first.
  std::sort(discarded.begin(), discarded.end());
  EXPECT_EQ(discarded, (std::vector<LPARAM>{7, 8}));
  EXPECT_EQ(readAll(nullptr, 0, 0), (std::vector<UINT>{0xA3B9}));
}

TEST_F(QueuesTest, AThreadWaitingWithAFilterAnswersASend) {
  std::atomic<HWND> workerWindow{nullptr};
  std::atomic<bool> stop{false};
  setHandler([](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    // The answer is computed on the worker's thread, while that thread sits in its filtered wait:
    // 21 comes back as 42.
    if (m == WM_USER + 1) return static_cast<LRESULT>(w * 2);
    return std::nullopt;
  });
  std::thread worker([&] {
    workerWindow = create(0);
    MSG m;
    while (!stop) {
      // A filter that matches nothing posted still lets sends in.
      if (GetMessageW(&m, nullptr, 0x738, 0x738) <= 0) break;
    }
    DestroyWindow(workerWindow);
  });
  while (workerWindow == nullptr) std::this_thread::yield();
  EXPECT_EQ(SendMessageW(workerWindow, WM_USER + 1, 21, 0), 42);
  EXPECT_NE(GetWindowThreadProcessId(workerWindow, nullptr), GetCurrentThreadId());
  // Set before the post: a worker woken first could see the old value and go back to waiting, and
  // join would then hang.
  stop = true;
  PostMessageW(workerWindow, 0x738, 0, 0);
  worker.join();
  // The receiver is gone: a send gives 0.
  EXPECT_EQ(SendMessageW(workerWindow, WM_USER + 1, 21, 0), 0);
}

TEST_F(QueuesTest, SendsPingPongBetweenThreads) {
  HWND mainWindow = create(0);
  std::atomic<HWND> workerWindow{nullptr};
  setHandler([&](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_USER + 2) return std::nullopt;
    // Ends the exchange. Starting from 5, the worker handles 5, 3 and 1 and the main thread 4, 2
    // and 0; the 100 gains 1 on each of five returns, so 105.
    if (w == 0) return 100;
    // Each side sends back to the other while its own send waits.
    HWND other = h == mainWindow ? workerWindow.load() : mainWindow;
    return SendMessageW(other, WM_USER + 2, w - 1, 0) + 1;
  });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    workerWindow = create(0);
    MSG m;
    while (!done && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(workerWindow);
  });
  while (workerWindow == nullptr) std::this_thread::yield();
  EXPECT_EQ(SendMessageW(workerWindow, WM_USER + 2, 5, 0), 105);
  done = true;
  PostMessageW(workerWindow, WM_NULL, 0, 0);
  worker.join();
}

// The worker returns without destroying its window or killing its timer. Both go with the thread,
// and no WM_DESTROY or WM_NCDESTROY is delivered.
TEST_F(QueuesTest, AnEndingThreadTakesItsWindowsWithoutMessages) {
  HWND left = nullptr;
  std::thread worker([&] {
    left = create(WS_VISIBLE);
    SetTimer(left, 1, 10, nullptr);
  });
  worker.join();
  EXPECT_FALSE(IsWindow(left));
  EXPECT_TRUE(messagesTo(left, {WM_DESTROY, WM_NCDESTROY}).empty());
  EXPECT_EQ(SendMessageW(left, WM_USER, 0, 0), 0);
}

// Being hidden does not exclude a window from a broadcast; being a child does.
TEST_F(QueuesTest, BroadcastReachesHiddenTopLevelWindows) {
  HWND hidden = create(0);
  HWND child = create(WS_CHILD, hidden);
  PostMessageW(HWND_BROADCAST, WM_CANCELMODE, 0, 0);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(messagesTo(hidden, {WM_CANCELMODE}).size(), 1u);
  EXPECT_TRUE(messagesTo(child, {WM_CANCELMODE}).empty());
}

TEST_F(QueuesTest, WorkerModalLoopOwnedByAMainThreadWindowEnds) {
  HWND frame = create(WS_VISIBLE);
  // -1 means that the worker's loop has not finished yet; the main thread pumps for as long as it
  // reads that.
  std::atomic<int> answer{-1};
  std::atomic<HWND> box{nullptr};
  std::thread worker([&] {
    HWND own = CreateWindowExW(0, u"TestWindow", u"Question", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               frame, nullptr, nullptr, nullptr);
    box = own;
    MSG m;
    int result = 0;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.message == WM_COMMAND) {
        result = static_cast<int>(m.wParam);
        break;
      }
      DispatchMessageW(&m);
    }
    // Destroyed before the answer is stored. The main thread stops pumping once it has the answer,
    // and a message sent to the frame after that would go unanswered.
    DestroyWindow(own);
    answer = result;
  });
  // The user-interface thread keeps pumping meanwhile (the box's activation
  // sends to the frame).
  while (box == nullptr) shim::ui::pumpUntilIdle();
  PostMessageW(box, WM_COMMAND, IDNO, 0);
  while (answer < 0) shim::ui::pumpUntilIdle();
  worker.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_TRUE(IsWindow(frame));
}

TEST_F(QueuesTest, TimersRunOnTheFakeClock) {
  HWND window = create(0);
  auto timers = [&] { return messagesTo(window, {WM_TIMER}).size(); };
  // A period of 0 makes the timer due straight away, yet it waits until the queue has nothing
  // else.
  SetTimer(window, 7777777, 0, nullptr);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(timers(), 1u);  // at the first empty queue
  KillTimer(window, 7777777);

  clearRecords();
  SetTimer(window, 10, 100, nullptr);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(timers(), 0u);
  shim::ui::advanceClock(350);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(timers(), 1u);  // late by several periods: once
  // The clock now moves one period at a time, so each round adds one message: 1 + 3 = 4.
  for (int i = 0; i < 3; ++i) {
    shim::ui::advanceClock(100);
    shim::ui::pumpUntilIdle();
  }
  EXPECT_EQ(timers(), 4u);
  shim::ui::pumpUntilIdle(1000);  // runs the clock through ten more periods
  EXPECT_EQ(timers(), 14u);
  EXPECT_TRUE(KillTimer(window, 10));
  shim::ui::advanceClock(500);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(timers(), 14u);

  SetTimer(window, 11, 100, nullptr);
  // Destroying the window takes timer 11 with it, so the count stays at 14 and KillTimer finds
  // nothing.
  DestroyWindow(window);
  shim::ui::advanceClock(500);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(timers(), 14u);
  EXPECT_FALSE(KillTimer(window, 11));
}

TEST_F(QueuesTest, TimerOfAnotherThreadsWindowIsRefused) {
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> done{false};
  // The worker keeps its window alive until the main thread has tried to set the timer, so the
  // refusal is about the owning thread and not a dead handle.
  std::thread worker([&] {
    other = create(0);
    while (!done) std::this_thread::yield();
    DestroyWindow(other);
  });
  while (other == nullptr) std::this_thread::yield();
  SetLastError(0);
  EXPECT_EQ(SetTimer(other, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  done = true;
  worker.join();
}

TEST_F(QueuesTest, MsgWaitSeesTheQueueAndTimesOutOnTheClock) {
  // With no handles given, the wait is for the queue alone. A message is reported as WAIT_OBJECT_0
  // plus the number of handles, here 0.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), WAIT_TIMEOUT);
  PostMessageW(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
}

}  // namespace
