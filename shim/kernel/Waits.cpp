/*
 * Turns a handle into a waitable object and waits on it by the cheapest means that fits: an
 * immediate try, a blocking acquire, a sleep with a deadline, or polling. Objects supply the
 * acquire methods; the choice between them is made here.
 */
#include "shim/kernel/Waits.h"

#include <algorithm>

#include "shim/kernel/Clock.h"
#include "shim/kernel/Errors.h"

namespace shim {

namespace {
// How often a wait with a time limit looks at its object.
constexpr std::uint64_t kPollMilliseconds = 5;
}  // namespace

DWORD WaitableObject::wait(DWORD milliseconds) {
  // Trying first lets a signalled object win even with a limit of 0, which makes such a call a
  // pure test.
  if (tryAcquire()) return WAIT_OBJECT_0;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  if (milliseconds == INFINITE) {
    acquire();
    return WAIT_OBJECT_0;
  }
  if (hostClockInForce()) {
    // Asleep until woken: a long wait costs the other threads nothing.
    const std::optional<bool> taken =
        acquireBefore(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
    if (taken) return *taken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
  Clock& clock = currentClock();
  const std::uint64_t start = clock.monotonicMilliseconds();
  for (;;) {
    const std::uint64_t elapsed = clock.monotonicMilliseconds() - start;
    if (elapsed >= milliseconds) return WAIT_TIMEOUT;
    // The last step is cut to the time left: a limit of 12 goes 5, 5, 2 if pauses are exact. The
    // check above keeps the difference above zero.
    clock.pauseWithin(
        static_cast<std::uint32_t>(std::min(kPollMilliseconds, milliseconds - elapsed)));
    // Tried before the time is checked again, so a signal during the final pause still counts.
    if (tryAcquire()) return WAIT_OBJECT_0;
  }
}

}  // namespace shim

namespace shim {

std::shared_ptr<WaitableObject> lookupWaitable(HANDLE handle) {
  for (ObjectKind kind : {ObjectKind::Process, ObjectKind::Thread, ObjectKind::Event,
                          ObjectKind::Mutex, ObjectKind::OpenedProcess}) {
    auto object = std::dynamic_pointer_cast<WaitableObject>(lookupHandle(handle, kind));
    if (object != nullptr) return object;
  }
  return nullptr;
}

}  // namespace shim

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // The shared pointer keeps the object alive until the wait returns.
  const auto object = shim::lookupWaitable(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->wait(milliseconds);
}
