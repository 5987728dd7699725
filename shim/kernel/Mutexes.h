// Mutexes. Ownership is per thread and recursive within the process. A named
// mutex is device-wide: its name is held through one lock file per name in the
// device folder ("mutexes/"), taken with an exclusive lock while any handle of
// this process names it, so another process creating the name gets
// ERROR_ALREADY_EXISTS; the name is freed when the last handle closes or the
// process dies. Names are exact (case matters). Waits see only this process's
// owners.
#pragma once

#include <filesystem>
#include <string_view>

#include "shim/kernel/Types.h"
#include "shim/kernel/Waits.h"

// With the name of a mutex that exists (in this process or another on the
// device): a handle, and the last error ERROR_ALREADY_EXISTS (initialOwner is
// then ignored). Null when the lock file cannot be made.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

namespace shim {

// The lock file that holds a mutex name on the test's or user's device.
std::filesystem::path namedMutexLockFile(std::u16string_view name);

}  // namespace shim
