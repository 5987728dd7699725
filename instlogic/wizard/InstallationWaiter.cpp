/*
 * Runs an installation without a page, by blocking one thread while the worker's reports arrive on
 * another. The reports leave their outcome, total and last tick under the lock, and the waiting
 * loop rereads these each time it wakes. The event only shortens the wait; the end flag decides
 * whether the run is over.
 */
#include "instlogic/wizard/InstallationWaiter.h"

#include <algorithm>
#include <cstdio>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Time.h"

namespace instlogic {

InstallationWaiter::InstallationWaiter(PageInstallationLogic& logic)
    : logic_(logic),
      event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      lastReportTick_(GetTickCount()) {
  // Registered last, when the event and the tick are ready, because reports may arrive from here
  // on.
  logic_.setListener(this);
  registered_ = true;
}

InstallationWaiter::~InstallationWaiter() {
  // Must precede closing the event, which finish still signals while registered.
  unregister();
  if (event_ != nullptr) CloseHandle(event_);
}

void InstallationWaiter::unregister() {
  if (!registered_) return;
  registered_ = false;
  logic_.setListener(nullptr);
}

bool InstallationWaiter::wait() {
  {
    // Reset before the start, or an earlier run's end would satisfy the wait at once. waitForEnd
    // itself resets nothing, so it also sees an end that came before it.
    const std::lock_guard lock(lock_);
    done_ = false;
    result_ = false;
  }
  logic_.start();
  return waitForEnd();
}

bool InstallationWaiter::isDone(bool& result) const {
  const std::lock_guard lock(lock_);
  result = result_;
  return done_;
}

bool InstallationWaiter::waitForEnd() {
  bool result = false;
  bool cancelled = false;
  // The silence is counted from the start of this wait at the earliest.
  std::uint32_t silentSince = GetTickCount();
  for (;;) {
    if (isDone(result)) return result;
    {
      const std::lock_guard lock(lock_);
      // Ticks wrap: a report is newer when it lies less than half the range ahead.
      if (static_cast<std::int32_t>(lastReportTick_ - silentSince) > 0)
        silentSince = lastReportTick_;
    }
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 gives 32.
    const std::uint32_t silent = GetTickCount() - silentSince;
    if (silent < kSilentWaitMilliseconds) {
      if (event_ != nullptr) {
        // Only the rest of the period is waited. After a report at 1,000,000 ms the wait still
        // expires at 3,000,000, finds 2,000,000 of silence and waits 1,000,000 more.
        WaitForSingleObject(event_, kSilentWaitMilliseconds - silent);
      } else {
        // Without an event the end is looked for now and then.
        Sleep(std::min<std::uint32_t>(kSilentWaitMilliseconds - silent, 50));
      }
      continue;
    }
    // Restarted so that the cancelled run gets a full period to end.
    silentSince = GetTickCount();
    if (!cancelled) {
      logError(u"The installation reported nothing for too long and is cancelled");
      cancelled = true;
      logic_.cancelInstallation();
      continue;
    }
    logError(u"The installation did not end after it was cancelled");
    // Waits for a report in progress; nothing reaches this waiter after it.
    unregister();
    // Read once more, since the end may have been reported while unregistering.
    return isDone(result) && result;
  }
}

std::uint32_t InstallationWaiter::getTotal() const {
  const std::lock_guard lock(lock_);
  return total_;
}

void InstallationWaiter::beginOverall(std::uint64_t totalKb) {
  const std::lock_guard lock(lock_);
  total_ = static_cast<std::uint32_t>(totalKb);
  // Forgotten so that a new run prints its first status even if it equals the last one.
  lastLine_ = CowString();
}

void InstallationWaiter::setOverallDone(const CowString& text, std::uint64_t doneKb) {
  (void)doneKb;
  {
    const std::lock_guard lock(lock_);
    if (text != lastLine_) {
      lastLine_ = text;
      zelutils::CowStringA line;
      line.assignUtf8(text.c_str());
      std::fwrite(line.c_str(), 1, static_cast<std::size_t>(line.length()), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    // A repeated text prints nothing but still counts as a sign of life.
    lastReportTick_ = GetTickCount();
  }
}

void InstallationWaiter::finish(bool success, bool changed, bool closeWizard) {
  (void)changed;
  (void)closeWizard;
  {
    const std::lock_guard lock(lock_);
    done_ = true;
    result_ = success;
  }
  // Signalled after the flag is set, so the woken thread finds it. The event stays signalled until
  // a wait takes it, so an end reported just before the wait is not lost.
  if (event_ != nullptr) SetEvent(event_);
}

}  // namespace instlogic
