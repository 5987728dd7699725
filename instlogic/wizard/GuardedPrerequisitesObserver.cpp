/*
 * Relays each report to the current target, or drops it when there is none. Every override wraps
 * its call in a lambda for forward, which notes the calling thread in a list, runs the lambda
 * unlocked and lets a scope object remove the note. clearTarget reads that same list to learn when
 * other threads have left the old target. One mutex guards the pointer and the list together, and
 * the condition variable announces each removal.
 */
#include "instlogic/wizard/GuardedPrerequisitesObserver.h"

#include <algorithm>

namespace instlogic {

namespace {

// Removes one entry of the reporting thread when the report ends, also by an
// exception.
class ReportInProgress {
 public:
  // The constructor only binds references; the thread's entry must already be in the list.
  ReportInProgress(std::mutex& mutex, std::condition_variable& ended,
                   std::vector<std::thread::id>& reporting)
      : mutex_(mutex), ended_(ended), reporting_(reporting) {}
  // A copy would remove a second entry on destruction and end the count of another report too
  // early.
  ReportInProgress(const ReportInProgress&) = delete;
  ReportInProgress& operator=(const ReportInProgress&) = delete;
  ~ReportInProgress() {
    {
      std::lock_guard lock(mutex_);
      // Only one match is erased, because a report made from inside a report lists its thread
      // twice: two equal entries become one, and the outer report still counts.
      const auto entry =
          std::find(reporting_.begin(), reporting_.end(), std::this_thread::get_id());
      if (entry != reporting_.end()) reporting_.erase(entry);
    }
    ended_.notify_all();
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& ended_;
  std::vector<std::thread::id>& reporting_;
};

}  // namespace

void GuardedPrerequisitesObserver::setTarget(PrerequisitesObserver* target) {
  std::lock_guard lock(mutex_);
  target_ = target;
}

void GuardedPrerequisitesObserver::clearTarget() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  // Cleared before the wait, so that new reports are dropped and the list can drain unless a
  // target is set again.
  target_ = nullptr;
  // The wait releases the mutex, which ending reports need to remove their entries. With entries
  // A, B, A and a clear on thread A, it lasts until B is gone; an empty list passes at once.
  reportEnded_.wait(lock, [this, self] {
    return std::all_of(reporting_.begin(), reporting_.end(),
                       [self](std::thread::id id) { return id == self; });
  });
}

template <class Report>
void GuardedPrerequisitesObserver::forward(Report&& report) {
  PrerequisitesObserver* target = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Reading the pointer and adding the entry under one lock leaves no gap: clearTarget either
    // finds the entry and waits, or this report finds null.
    target = target_;
    if (target == nullptr) return;
    reporting_.push_back(std::this_thread::get_id());
  }
  ReportInProgress inProgress(mutex_, reportEnded_, reporting_);
  report(*target);
}

void GuardedPrerequisitesObserver::onChecksRestarted() {
  forward([](PrerequisitesObserver& o) { o.onChecksRestarted(); });
}
void GuardedPrerequisitesObserver::onChecksFinished() {
  forward([](PrerequisitesObserver& o) { o.onChecksFinished(); });
}
void GuardedPrerequisitesObserver::onIntegrityDone(bool ok) {
  forward([ok](PrerequisitesObserver& o) { o.onIntegrityDone(ok); });
}
void GuardedPrerequisitesObserver::onIntegrityProgress(std::uint64_t percent) {
  forward([percent](PrerequisitesObserver& o) { o.onIntegrityProgress(percent); });
}
void GuardedPrerequisitesObserver::onDeviceCheckStarted() {
  forward([](PrerequisitesObserver& o) { o.onDeviceCheckStarted(); });
}
void GuardedPrerequisitesObserver::onDeviceCheckDone(std::int32_t code,
                                                     const zelutils::CowString& text,
                                                     std::int32_t deviceKind) {
  // Capturing the text by reference is enough, since forward runs the lambda before it returns.
  forward([&](PrerequisitesObserver& o) { o.onDeviceCheckDone(code, text, deviceKind); });
}
void GuardedPrerequisitesObserver::onInternetCheckStarted() {
  forward([](PrerequisitesObserver& o) { o.onInternetCheckStarted(); });
}
void GuardedPrerequisitesObserver::onInternetCheckDone(bool ok) {
  forward([ok](PrerequisitesObserver& o) { o.onInternetCheckDone(ok); });
}
void GuardedPrerequisitesObserver::onDownloadStarted(std::uint64_t totalKb) {
  forward([totalKb](PrerequisitesObserver& o) { o.onDownloadStarted(totalKb); });
}
void GuardedPrerequisitesObserver::onDownloadProgress(std::uint64_t chunkKb) {
  forward([chunkKb](PrerequisitesObserver& o) { o.onDownloadProgress(chunkKb); });
}
void GuardedPrerequisitesObserver::onUpdateCheckDone(std::int32_t code) {
  forward([code](PrerequisitesObserver& o) { o.onUpdateCheckDone(code); });
}
void GuardedPrerequisitesObserver::onDownloadsRequested(std::int32_t kind) {
  forward([kind](PrerequisitesObserver& o) { o.onDownloadsRequested(kind); });
}
void GuardedPrerequisitesObserver::onInstallerLaunched() {
  forward([](PrerequisitesObserver& o) { o.onInstallerLaunched(); });
}

}  // namespace instlogic
