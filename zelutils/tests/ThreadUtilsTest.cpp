/*
 * Checks how guarded threads are started and joined. startGuardedThread hands back a
 * boost::thread, which joinThreadOrExit then waits for under a time-out and a name. A thread that
 * ends lets the test go on, while one that never ends must take the process down, so that case
 * runs in a death test's child process.
 */
#include "zelutils/ThreadUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "shim/kernel/Threads.h"
#include "testsupport/Crashes.h"
#include "testsupport/FakeClock.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace zelutils {
namespace {

TEST(ThreadUtils, GuardedThreadRunsItsBodyOnAThreadOfItsOwn) {
  std::atomic<DWORD> bodyThread{0};
  boost::thread worker = startGuardedThread([&bodyThread] { bodyThread = GetCurrentThreadId(); });
  worker.join();
  // The initial 0 would remain if the body had not run.
  EXPECT_NE(bodyThread.load(), 0u);
  EXPECT_NE(bodyThread.load(), GetCurrentThreadId());
}

TEST(ThreadUtils, JoinRaisesAShortTimeoutAndWaitsForALateThread) {
  tests::AssertionRecorder reports;
  boost::thread notStarted;
  // A thread that was never started has nothing to wait for, and 5000 is not below the reported
  // limit.
  joinThreadOrExit(notStarted, 5000, "not started");
  EXPECT_EQ(reports.count(), 0);

  // The one wait on real time: the thread ends a little after the join began.
  std::atomic<bool> finished{false};
  boost::thread late = startGuardedThread([&finished] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  joinThreadOrExit(late, 100, "late thread");
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(late.joinable());
  EXPECT_EQ(reports.count(), 1) << "only the time-out below 5000 ms is reported";
}

// Nothing sets this flag, so the loop polling it cannot end.
std::atomic<bool> gStopWorker{false};

TEST(ThreadUtilsDeathTest, ThreadThatDoesNotEndInTimeEndsTheProcess) {
  // Were the join to return, exit code 0 would fail the expected 1.
  EXPECT_EXIT(
      {
        testsupport::FakeClock clock;
        clock.install();
        testsupport::logToStandardError();
        boost::thread stuck = startGuardedThread([] {
          while (!gStopWorker) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        joinThreadOrExit(stuck, 5000, "Terminating TicTimer");
        std::fputs("joined\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "DBGCHK Terminating TicTimer .*ThreadUtils.cpp:[0-9]+");
}

}  // namespace
}  // namespace zelutils
