/*
 * Tests a timer that counts delays in steps of 100 and either posts a message to a window or
 * queues a callback. Most tests use a timer without threads: runCycles moves time on, and
 * runDispatchPass then runs the queued callbacks, so every outcome is exact. The service tests at
 * the end use the process-wide timer, each in a child process because shutting it down is final.
 * RecordingSink and CallLog collect what the timer did.
 */
#include "kfutils/TicTimer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "testsupport/RealTimeWait.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace kfutils {
namespace {

using zelutils::tests::AssertionRecorder;

struct Post {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Post&) const = default;
};

// A window that records what is posted to it and can be made to vanish.
class RecordingSink : public WindowsEventSink {
 public:
  // The handle belongs to no real window, and the overrides below do not look at it. All sinks
  // share this value, so tests with two sinks also show that the timer tells owners apart by sink,
  // not by handle.
  RecordingSink() : WindowsEventSink(reinterpret_cast<HWND>(0x1000)) {}

  LRESULT post(UINT message, WPARAM wParam, LPARAM lParam) override {
    // In the service test the posts come from another thread while the test thread reads the
    // count, so writing and reading both take the lock.
    std::lock_guard<std::mutex> guard(mutex_);
    posts_.push_back(Post{message, wParam, lParam});
    return TRUE;
  }
  bool isValid() const override { return alive_.load(); }

  // Only later validity checks change; posts already recorded stay readable, which lets a test
  // count them after the window is gone.
  void destroyWindow() { alive_.store(false); }
  std::vector<Post> posts() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return posts_;
  }
  std::size_t postCount() const { return posts().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<Post> posts_;
  std::atomic<bool> alive_{true};
};

// What a callback timer's calls leave behind; the timers carry a pointer to
// it as their parameter.
struct CallLog {
  // Set only by the test whose callback calls back into the timer; recordCall does not use it.
  TicTimer* timer = nullptr;
  std::vector<std::int32_t> ids;
  std::vector<bool> nestedResults;
};

void recordCall(std::int32_t id, boost::any* parameter) {
  // The cast needs the parameter to hold exactly a CallLog*; any other type makes boost::any_cast
  // throw. Tests therefore pass the address of the log, which must outlive the timer's calls.
  boost::any_cast<CallLog*>(*parameter)->ids.push_back(id);
}

// A callback that breaks the rule: it tries to free and set timers.
void freeOwnTimer(std::int32_t id, boost::any* parameter) {
  CallLog* log = boost::any_cast<CallLog*>(*parameter);
  log->ids.push_back(id);
  // The results are kept in the order free, set, stop. The last call goes to the process-wide
  // service instead of this timer, so the rule is checked there too.
  log->nestedResults.push_back(log->timer->removeTimer(&freeOwnTimer, nullptr, id));
  log->nestedResults.push_back(
      log->timer->addTimer(&recordCall, nullptr, id + 1, 100, boost::any(log)));
  log->nestedResults.push_back(stopTicTimer(std::make_shared<RecordingSink>(), id));
}

// What the service's dispatcher thread did with a callback timer.
struct ServiceProbe {
  // The dispatcher thread raises these counters while the test thread polls them, hence the
  // atomics.
  std::atomic<int> calls{0};
  std::atomic<int> refused{0};
};

void probeService(std::int32_t id, boost::any* parameter) {
  ServiceProbe* probe = boost::any_cast<ServiceProbe*>(*parameter);
  // The refusal is counted before the call, so whoever sees a call counted also finds its refusal
  // counted.
  if (!stopTicTimer(std::make_shared<RecordingSink>(), id)) ++probe->refused;
  ++probe->calls;
}

// A timer without its dispatcher thread and without the tick thread: the
// tests run its cycles and dispatch passes themselves.
class TicTimerTest : public ::testing::Test {
 protected:
  void runCycles(int count) {
    for (int i = 0; i < count; ++i) timer_.runTickCycle();
  }

  // Without a dispatcher, queued callbacks wait until a test runs a pass itself on its own thread.
  TicTimer timer_{TicTimer::Dispatcher::kNone};
};

bool startWindowTimer(TicTimer& timer, const std::shared_ptr<RecordingSink>& sink, std::int32_t id,
                      std::uint32_t delay) {
  // No callback and a sink make a window timer; a callback and no sink make a callback timer. The
  // same pair plus the id is needed to free it.
  return timer.addTimer(nullptr, sink, id, delay, boost::any(std::int32_t{0}));
}

TEST(TicTimerTicksTest, DelaysInWholeIntervalsHalvesUp) {
  // A delay is rounded to the nearest 100: 149 gives 1 and 150 gives 2. For 0xFFFFFFCE, adding 50
  // in 32 bits would wrap to 0, so the rounding must not overflow; 4294967246 has to give
  // 42949672.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0},
      {49, 0},
      {50, 1},
      {149, 1},
      {150, 2},
      {1000, 10},
      {0xFFFFFFCEu, 42949672u},  // within 50 of 2^32
      {0xFFFFFFFFu, 42949673u},
  };
  for (const auto& [delay, ticks] : cases) EXPECT_EQ(TicTimer::ticksFor(delay), ticks) << delay;
}

TEST_F(TicTimerTest, OneSlotPerOwnerAndId) {
  auto first = std::make_shared<RecordingSink>();
  auto second = std::make_shared<RecordingSink>();
  EXPECT_TRUE(startWindowTimer(timer_, first, 4, 1000));
  // Same sink and id, so the existing slot is set again and the count stays at 1. The delay of
  // 1000 would have needed ten cycles; 100 needs one.
  EXPECT_TRUE(startWindowTimer(timer_, first, 4, 100));
  EXPECT_EQ(timer_.activeCount(), 1);
  // The re-armed slot counts its new delay: due at the first cycle.
  runCycles(1);
  EXPECT_EQ(first->postCount(), 1u);

  // The same id under another sink, and below under a callback, is a different timer with its own
  // slot.
  EXPECT_TRUE(startWindowTimer(timer_, second, 4, 100));
  EXPECT_EQ(timer_.activeCount(), 2);
  CallLog log;
  EXPECT_TRUE(timer_.addTimer(&recordCall, nullptr, 4, 100, boost::any(&log)));
  EXPECT_EQ(timer_.activeCount(), 3);

  EXPECT_TRUE(timer_.removeTimer(nullptr, first, 4));
  // Freeing needs an exact match of owner and id: a second free, an unused id and another callback
  // with a used id all return false and leave the count alone.
  EXPECT_FALSE(timer_.removeTimer(nullptr, first, 4));
  EXPECT_FALSE(timer_.removeTimer(nullptr, second, 5));
  EXPECT_FALSE(timer_.removeTimer(&freeOwnTimer, nullptr, 4));
  EXPECT_EQ(timer_.activeCount(), 2);
  // The freed slot released its share of the sink.
  EXPECT_EQ(first.use_count(), 1);
}

TEST_F(TicTimerTest, TheHundredAndFirstTimerIsRefused) {
  auto sink = std::make_shared<RecordingSink>();
  // Ids 0 to 99 take every slot, so id 100 below is the first one without room.
  for (int id = 0; id < TicTimer::kSlotCount; ++id) {
    ASSERT_TRUE(startWindowTimer(timer_, sink, id, 100));
  }
  AssertionRecorder reports;
  EXPECT_FALSE(startWindowTimer(timer_, sink, 100, 100));
  EXPECT_EQ(reports.count(), 1);
  // Re-arming a set timer needs no free slot.
  EXPECT_TRUE(startWindowTimer(timer_, sink, 99, 200));
  // Freeing id 50 makes room for the id refused before. The report count stays at 1, so only the
  // refusal was reported.
  EXPECT_TRUE(timer_.removeTimer(nullptr, sink, 50));
  EXPECT_TRUE(startWindowTimer(timer_, sink, 100, 100));
  EXPECT_EQ(timer_.activeCount(), TicTimer::kSlotCount);
  EXPECT_EQ(reports.count(), 1);
}

TEST_F(TicTimerTest, PostsAtTheCadenceOfTheDelayUntilStopped) {
  struct Case {
    std::uint32_t delay;
    std::vector<int> postAfterCycle;  // 1 where cycle n posts
  };
  // A delay of 49 counts as 0 ticks but still posts once per cycle, just as 1 tick does. 150
  // rounds to 2 ticks and posts every second cycle; 320 rounds to 3 and posts every third.
  const Case cases[] = {
      {49, {1, 1, 1, 1, 1, 1}},  {50, {1, 1, 1, 1, 1, 1}},  {149, {1, 1, 1, 1, 1, 1}},
      {150, {0, 1, 0, 1, 0, 1}}, {320, {0, 0, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_TRUE(startWindowTimer(timer_, sink, -7, c.delay));
    std::size_t expected = 0;
    for (const int posts : c.postAfterCycle) {
      runCycles(1);
      expected += static_cast<std::size_t>(posts);
      EXPECT_EQ(sink->postCount(), expected);
    }
    for (const Post& post : sink->posts()) {
      // The id travels in wParam as 32 unsigned bits, so -7 arrives as 0xFFFFFFF9.
      EXPECT_EQ(post, (Post{TicTimer::kTimerMessage, 0xFFFFFFF9u, 0}));
    }
    EXPECT_TRUE(timer_.removeTimer(nullptr, sink, -7));
    // Three cycles cover the longest period in the table, so a timer still set would have posted
    // by now.
    runCycles(3);
    EXPECT_EQ(sink->postCount(), expected);
  }
  EXPECT_EQ(TicTimer::kTimerMessage, 0x8C1Du);
}

TEST_F(TicTimerTest, AWindowThatIsGoneIsRefusedOrFreedAtTheNextCycle) {
  auto gone = std::make_shared<RecordingSink>();
  gone->destroyWindow();
  AssertionRecorder reports;
  // Setting a timer for a dead window fails without a report; the recorder still shows 0 at the
  // end of the test.
  EXPECT_FALSE(startWindowTimer(timer_, gone, 1, 100));
  EXPECT_EQ(timer_.activeCount(), 0);

  auto vanishing = std::make_shared<RecordingSink>();
  auto staying = std::make_shared<RecordingSink>();
  ASSERT_TRUE(startWindowTimer(timer_, vanishing, 1, 100));
  ASSERT_TRUE(startWindowTimer(timer_, staying, 1, 100));
  runCycles(1);
  vanishing->destroyWindow();
  // This cycle finds the window gone: it posts nothing there, frees the slot and lets go of the
  // sink, while the other timer with the same id posts its second message.
  runCycles(1);
  EXPECT_EQ(timer_.activeCount(), 1);
  EXPECT_EQ(vanishing->postCount(), 1u);
  EXPECT_EQ(vanishing.use_count(), 1);
  EXPECT_EQ(staying->postCount(), 2u);
  EXPECT_FALSE(timer_.removeTimer(nullptr, vanishing, 1));
  EXPECT_EQ(reports.count(), 0);
}

TEST_F(TicTimerTest, CallbacksRunInQueueOrderWithTheirParameter) {
  CallLog log;
  ASSERT_TRUE(timer_.addTimer(&recordCall, nullptr, 1, 100, boost::any(&log)));
  ASSERT_TRUE(timer_.addTimer(&recordCall, nullptr, 2, 200, boost::any(&log)));
  // Cycle 1 queues id 1; cycle 2 queues id 1 again and then id 2. Nothing is called until the
  // pass, which runs them as 1, 1, 2 and leaves the queue empty.
  runCycles(2);
  timer_.runDispatchPass();
  EXPECT_EQ(log.ids, (std::vector<std::int32_t>{1, 1, 2}));
  timer_.runDispatchPass();
  EXPECT_EQ(log.ids.size(), 3u);

  // Re-arming keeps the queued call; freeing drops it.
  runCycles(2);
  // The queue holds 1, 1, 2 again. Setting id 1 anew keeps its two calls, while freeing id 2
  // removes its one, so the pass adds just 1, 1 to the log.
  ASSERT_TRUE(timer_.addTimer(&recordCall, nullptr, 1, 500, boost::any(&log)));
  ASSERT_TRUE(timer_.removeTimer(&recordCall, nullptr, 2));
  timer_.runDispatchPass();
  EXPECT_EQ(log.ids, (std::vector<std::int32_t>{1, 1, 2, 1, 1}));
}

TEST_F(TicTimerTest, ACallbackCannotSetOrFreeTimers) {
  CallLog log;
  log.timer = &timer_;
  ASSERT_TRUE(timer_.addTimer(&freeOwnTimer, nullptr, 3, 0, boost::any(&log)));
  runCycles(1);
  // Created right before the pass, so its three reports belong to the three refused calls made
  // inside the callback.
  AssertionRecorder reports;
  timer_.runDispatchPass();
  EXPECT_EQ(log.ids, std::vector<std::int32_t>{3});
  EXPECT_EQ(log.nestedResults, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(reports.count(), 3);
  // The timer survived its own attempt to free itself, and the refused new one took no slot.
  EXPECT_EQ(timer_.activeCount(), 1);
  // Outside the callback the same calls work.
  EXPECT_TRUE(timer_.removeTimer(&freeOwnTimer, nullptr, 3));
}

// The process-wide service runs in a child process of its own, since it is
// never created again once shut down.
TEST(TicTimerServiceTest, RunsOnItsThreadsAndEndsCleanlyAtExit) {
  // Each failing step leaves with its own exit code, 2 to 6, which names the step. Those use
  // _Exit, which skips the exit handlers; only success goes through std::exit, so the shutdown of
  // the threads is part of what is tested. Both timers are freed before the counters are compared,
  // and each call of the callback must have been refused.
  EXPECT_EXIT(
      {
        auto sink = std::make_shared<RecordingSink>();
        if (!startTicTimer(sink, 4, 100)) std::_Exit(2);
        ServiceProbe probe;
        TicTimer::instance()->addTimer(&probeService, nullptr, 9, 100, boost::any(&probe));
        // The one wait for real time.
        testsupport::waitForReal([&] { return sink->postCount() >= 2 && probe.calls.load() >= 1; });
        if (!stopTicTimer(sink, 4)) std::_Exit(3);
        if (!TicTimer::instance()->removeTimer(&probeService, nullptr, 9)) std::_Exit(4);
        std::fprintf(stderr, "posts %zu, calls %d, refused %d\n", sink->postCount(),
                     probe.calls.load(), probe.refused.load());
        if (sink->postCount() < 2 || probe.calls.load() < 1) std::_Exit(5);
        if (probe.refused.load() != probe.calls.load()) std::_Exit(6);
        // The holder stops both threads at exit; a hang would end with 1.
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TicTimerServiceTest, NothingWorksAfterShutdown) {
  // The first terminate succeeds and happens before the recorder exists, so the three reports come
  // from the calls after it. A use count of 1 shows that shutdown released the sink of the timer
  // still set and that the later start kept no share. The values go to stderr to explain an exit
  // code of 7.
  EXPECT_EXIT(
      {
        auto sink = std::make_shared<RecordingSink>();
        const bool started = startTicTimer(sink, 1, 100);
        const bool stopped = TicTimer::terminate();
        AssertionRecorder reports;
        const bool stoppedAgain = TicTimer::terminate();
        const bool startedAfter = startTicTimer(sink, 1, 100);
        const bool freedAfter = stopTicTimer(sink, 1);
        const TicTimer* instance = TicTimer::instance();
        std::fprintf(stderr, "%d %d %d %d %d %d %d %ld\n", started, stopped, stoppedAgain,
                     startedAfter, freedAfter, instance != nullptr, reports.count(),
                     sink.use_count());
        const bool ok = started && stopped && !stoppedAgain && !startedAfter && !freedAfter &&
                        instance == nullptr && reports.count() == 3 && sink.use_count() == 1;
        std::exit(ok ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TicTimerServiceTest, AServiceShutDownBeforeFirstUseIsNeverCreated) {
  // terminate returns false because there is nothing to stop, yet it still bars every later create
  // and start.
  EXPECT_EXIT(
      {
        const bool stopped = TicTimer::terminate();
        const bool created = TicTimer::create();
        const bool started = startTicTimer(std::make_shared<RecordingSink>(), 1, 100);
        std::exit(!stopped && !created && !started ? 0 : 8);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kfutils
