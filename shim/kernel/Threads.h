// Identity of the calling thread and process, and thread priorities.
#pragma once

#include "shim/kernel/Types.h"

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// The pseudo handle that stands for the calling thread.
HANDLE GetCurrentThread();

// The platform's priorities run from 0 (highest) to 255; a thread starts at
// THREAD_PRIORITY_NORMAL_CE. They are recorded per thread and have no effect
// on scheduling here. Only the calling thread's pseudo handle is known:
// another handle fails with ERROR_INVALID_HANDLE (Get answers
// THREAD_PRIORITY_ERROR_RETURN), a priority above 255 with
// ERROR_INVALID_PARAMETER.
inline constexpr int THREAD_PRIORITY_NORMAL_CE = 251;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
int CeGetThreadPriority(HANDLE thread);
BOOL CeSetThreadPriority(HANDLE thread, int priority);
