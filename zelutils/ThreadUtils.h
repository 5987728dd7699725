// The system's worker threads: the one routine that starts them and the
// guarded join that ends them.
#pragma once

#include <boost/thread/thread.hpp>
#include <cstdint>
#include <functional>

namespace zelutils {

// Starts a worker thread that runs body (a bound member function, a lambda).
// Every worker of the system starts here, so that what guards a worker's body
// guards all of them. Failing to create the thread throws
// boost::thread_resource_error.
boost::thread startGuardedThread(std::function<void()> body);

// The shortest wait joinThreadOrExit accepts.
inline constexpr std::uint32_t kMinimumJoinTimeoutMs = 5000;

// Waits up to timeoutMs (at least kMinimumJoinTimeoutMs; a smaller value is
// reported with DBGCHK and raised) for the thread to end and joins it. A
// thread that is not joinable returns at once. A thread that is still running
// after the wait is reported with DBGCHK(message) and the process ends with
// exit code 1 through the normal exit path. The wait runs on the stand-in's
// clock (GetTickCount, Sleep), so a fake clock lets it pass at once.
void joinThreadOrExit(boost::thread& thread, std::uint32_t timeoutMs, const char* message);

}  // namespace zelutils
