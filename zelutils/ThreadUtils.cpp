/*
 * Starts workers through runWorkerBody and ends them with a polled join that exits the process
 * when the time-out passes.
 */
#include "zelutils/ThreadUtils.h"

#include <algorithm>
#include <utility>

#include "shim/kernel/ProcessExit.h"
#include "shim/kernel/Time.h"
#include "zelutils/CrashGuard.h"
#include "zelutils/DbgChk.h"

namespace zelutils {
namespace {

// How often a join looks whether the thread has ended.
constexpr DWORD kJoinPollMs = 10;

}  // namespace

boost::thread startGuardedThread(std::function<void()> body) {
  return boost::thread([body = std::move(body)] { runWorkerBody(body); });
}

void joinThreadOrExit(boost::thread& thread, std::uint32_t timeoutMs, const char* message) {
  if (timeoutMs < kMinimumJoinTimeoutMs) {
    DBGCHK("joinThreadOrExit: time-out below 5000 ms");
    timeoutMs = kMinimumJoinTimeoutMs;
  }
  if (!thread.joinable()) return;
  const DWORD start = GetTickCount();
  for (;;) {
    if (thread.try_join_for(boost::chrono::milliseconds(0))) return;
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) break;
    // With 4 ms left it sleeps 4, not 10, so the last poll falls at the time-out.
    Sleep(std::min<DWORD>(kJoinPollMs, timeoutMs - elapsed));
  }
  DBGCHK(message);
  shim::exitProcess(1);
}

}  // namespace zelutils
