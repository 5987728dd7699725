// Reading the host's change notices (an inotify instance opened with
// IN_NONBLOCK), for the caches that are kept true through them.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>

namespace shim {

// Hands every notice waiting on `notices` to `handle`, in order, until none
// is left or `handle` answers false.
template <class Handle>
void readHostNotices(int notices, Handle&& handle) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(notices, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // none left (EAGAIN)
    for (const char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (!handle(*event)) return;
    }
    // A read hands out every notice that fits: with room left for the
    // longest one, none was left.
    if (sizeof buffer - static_cast<std::size_t>(got) >= sizeof(inotify_event) + NAME_MAX + 1)
      return;
  }
}

}  // namespace shim
