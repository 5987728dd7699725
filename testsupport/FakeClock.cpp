#include "testsupport/FakeClock.h"

namespace testsupport {

FakeClock::FakeClock(std::uint64_t utcFileTime, std::uint64_t tickMilliseconds)
    : utc_(utcFileTime), ticks_(tickMilliseconds) {}

FakeClock::~FakeClock() { uninstall(); }

void FakeClock::install() {
  shim::installClock(this);
  installed_ = true;
}

void FakeClock::uninstall() {
  if (installed_) {
    shim::installClock(nullptr);
    installed_ = false;
  }
}

void FakeClock::advanceMilliseconds(std::uint64_t milliseconds) {
  ticks_.fetch_add(milliseconds);
  utc_.fetch_add(milliseconds * 10000);
}

}  // namespace testsupport
