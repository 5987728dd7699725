// Waiting on process, thread and event handles.
//
// A wait without a time limit blocks. A wait with one blocks until the object
// is signalled or the time is up on the host clock; under a fake clock
// (Clock.h) it takes its time from that clock in small steps instead, so that
// a time-out passes at once and no test waits for real time.
#pragma once

#include <chrono>
#include <optional>

#include "shim/kernel/Handles.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/Types.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// WAIT_TIMEOUT (258) is declared with the error codes.

// WAIT_OBJECT_0 when the object is signalled within the time (an
// auto-reset event is reset by the wait that takes it), WAIT_TIMEOUT, or
// WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace shim {

// Base of the objects a handle can be waited on.
class WaitableObject : public KernelObject {
 public:
  using KernelObject::KernelObject;

  // Takes the object when it is signalled; true when it was.
  virtual bool tryAcquire() = 0;
  // Blocks until the object is signalled, then takes it.
  virtual void acquire() = 0;
  // The same, giving up at the deadline (host clock): true when it took the
  // object. An object that nothing wakes answers nothing, and the wait looks
  // at it every few milliseconds instead.
  virtual std::optional<bool> acquireBefore(std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
    return std::nullopt;
  }

  // The wait of WaitForSingleObject.
  DWORD wait(DWORD milliseconds);
};

// The waitable object behind a handle (process, thread, event, mutex), or null.
std::shared_ptr<WaitableObject> lookupWaitable(HANDLE handle);

}  // namespace shim
