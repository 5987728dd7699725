#include "shim/kernel/Threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "shim/kernel/Errors.h"

namespace {

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

thread_local int threadPriority = THREAD_PRIORITY_NORMAL_CE;

}  // namespace

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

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
