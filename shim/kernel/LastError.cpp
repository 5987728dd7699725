/*
 * Keeps one last-error value per thread, so threads never overwrite each other's.
 */
#include "shim/kernel/Errors.h"

namespace {
thread_local DWORD tLastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return tLastError; }

void SetLastError(DWORD error) { tLastError = error; }
