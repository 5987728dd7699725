#include "shim/kernel/Threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "shim/kernel/Errors.h"

namespace {

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

thread_local int threadPriority = THREAD_PRIORITY_NORMAL_CE;

// The ids, asked of the host once per thread and once per process (the file
// calls want them every time). 0: not asked yet.
thread_local DWORD threadId = 0;
std::atomic<DWORD> processId{0};

// A forked child is another process, and its one thread another thread.
void forgetIds() {
  threadId = 0;
  processId.store(0, std::memory_order_relaxed);
}

void forgetIdsInForkedChildren() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, forgetIds) == 0;
  (void)registered;
}

}  // namespace

DWORD GetCurrentThreadId() {
  if (threadId == 0) {
    forgetIdsInForkedChildren();
    threadId = static_cast<DWORD>(::syscall(SYS_gettid));
  }
  return threadId;
}

DWORD GetCurrentProcessId() {
  DWORD id = processId.load(std::memory_order_relaxed);
  if (id == 0) {
    forgetIdsInForkedChildren();
    id = static_cast<DWORD>(::getpid());
    processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

int CeGetThreadPriority(HANDLE thread) {
  if (thread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return threadPriority;
}

BOOL CeSetThreadPriority(HANDLE thread, int priority) {
  if (thread != kCurrentThread) return shim::failWithError<BOOL>(ERROR_INVALID_HANDLE);
  if (priority < 0 || priority > 255) return shim::failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  threadPriority = priority;
  return TRUE;
}
