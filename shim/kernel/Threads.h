// Identity of the calling thread and process.
#pragma once

#include "shim/kernel/Types.h"

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
