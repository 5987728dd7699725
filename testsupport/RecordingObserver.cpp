/*
 * Turns each observer call into one line of text in calls_ and hands out the scripted replies that
 * a test queued beforehand. The overrides are thin: plain notifications go to record(), and
 * questions go to ask(), which records first and then takes the next reply. finished, failed and
 * backupFinished also pass the outcome on to the controller, if there is one. calls_ and answers_
 * are shared between threads and guarded by mutex_, which is not recursive, so no method may hold
 * it while calling record() or ask(). Replies should be queued before the code under test asks,
 * since asking does not wait.
 */
#include "testsupport/RecordingObserver.h"

#include "core/model/Element.h"
#include "zelutils/zeltext/TextUtils.h"

namespace testsupport {

using instlogic::InstallerController;

RecordingObserver::Arg::Arg(std::int32_t value) : text(zelutils::formatInt(value).c_str()) {}
RecordingObserver::Arg::Arg(std::uint32_t value) : text(zelutils::formatUInt(value).c_str()) {}
// Builds the decimal text from the last digit forwards, putting each digit in front: 120 gives
// "0", then "20", then "120". The loop tests at the end so that 0 still yields "0" and not an
// empty text.
RecordingObserver::Arg::Arg(std::uint64_t value) {
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
}

// Replies to one question are used first in, first out. The question text must equal the name the
// override passes to ask(), without brackets or arguments.
void RecordingObserver::addAnswer(const std::u16string& question, bool answer) {
  std::lock_guard lock(mutex_);
  answers_[question].push_back(answer);
}

std::vector<std::u16string> RecordingObserver::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::u16string> RecordingObserver::callsOf(const std::u16string& name) const {
  std::vector<std::u16string> matching;
  // The bracket belongs to the prefix so that only the whole name matches: "progress(" does not
  // pick up a longer name that starts with "progress".
  const std::u16string prefix = name + u"(";
  std::lock_guard lock(mutex_);
  for (const std::u16string& call : calls_) {
    // compare() clips the range to the length of the call, so a call shorter than the prefix
    // simply does not match.
    if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
  }
  return matching;
}

void RecordingObserver::record(const char16_t* name, std::initializer_list<Arg> args) {
  // The text is put together before the lock is taken, so the mutex is held only for the append. A
  // path "a.txt" with index 3 becomes "onFile(a.txt, 3)", and a call without arguments becomes
  // "end()".
  std::u16string call = name;
  call += u'(';
  bool first = true;
  for (const Arg& arg : args) {
    if (!first) call += u", ";
    call += arg.text;
    first = false;
  }
  call += u')';
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

bool RecordingObserver::ask(const char16_t* name, std::initializer_list<Arg> args) {
  // This has to come before the lock below, because record() locks the same mutex. The question is
  // therefore listed even if no reply was scripted, and another thread's call may be listed before
  // the reply is taken.
  record(name, args);
  std::lock_guard lock(mutex_);
  // Looking up an unknown question creates an empty queue for it, which then gives the default
  // answer false.
  std::deque<bool>& queue = answers_[name];
  if (queue.empty()) return false;
  const bool answer = queue.front();
  queue.pop_front();
  return answer;
}

void RecordingObserver::begin(std::uint64_t totalFiles) { record(u"begin", {totalFiles}); }
void RecordingObserver::onFile(const CowString& path, std::uint64_t index) {
  record(u"onFile", {path, index});
}
void RecordingObserver::end() { record(u"end"); }
void RecordingObserver::removingOldInstallation() { record(u"removingOldInstallation"); }
void RecordingObserver::oldInstallationRemoved() { record(u"oldInstallationRemoved"); }
void RecordingObserver::oldInstallationProgress(const CowString& text, std::uint32_t percent,
                                                std::uint32_t flag) {
  record(u"oldInstallationProgress", {text, percent, flag});
}
void RecordingObserver::checkingPackages() { record(u"checkingPackages"); }
void RecordingObserver::uninstallingProgram() { record(u"uninstallingProgram"); }
void RecordingObserver::cleaningFolders() { record(u"cleaningFolders"); }
void RecordingObserver::removingFeatures() { record(u"removingFeatures"); }
void RecordingObserver::downloadingNewInstaller() { record(u"downloadingNewInstaller"); }
void RecordingObserver::installingFeatures() { record(u"installingFeatures"); }
void RecordingObserver::installStarted() { record(u"installStarted"); }
void RecordingObserver::rollbackStarted() { record(u"rollbackStarted"); }
void RecordingObserver::retryPreparing() { record(u"retryPreparing"); }
void RecordingObserver::retryPrepared(std::uint64_t bytesDone) {
  record(u"retryPrepared", {bytesDone});
}
void RecordingObserver::downloadTotal(std::uint64_t bytes) { record(u"downloadTotal", {bytes}); }
void RecordingObserver::downloadItemProgress(const CowString& text, std::uint64_t bytes) {
  record(u"downloadItemProgress", {text, bytes});
}
void RecordingObserver::downloadsFinished(std::int32_t result,
                                          const std::shared_ptr<core::Element>& package) {
  // A failed download may arrive without a package, so the pointer is tested before its name is
  // read.
  record(u"downloadsFinished", {result, package ? package->fullName() : CowString(u"null")});
}
bool RecordingObserver::askRetryDownload(const CowString& featureName) {
  return ask(u"askRetryDownload", {featureName});
}
bool RecordingObserver::askSkipFailedDownload(const CowString& featureName) {
  return ask(u"askSkipFailedDownload", {featureName});
}
void RecordingObserver::progress(const CowString& text, std::uint64_t bytesDone) {
  record(u"progress", {text, bytesDone});
}
void RecordingObserver::finished() {
  record(u"finished");
  // The call is already recorded and the mutex free again when the controller is changed, so
  // whatever reacts to the new state can read calls(). The controller is not owned and must
  // outlive its use here.
  if (controller_ != nullptr) instlogic::applyFinished(*controller_);
}
void RecordingObserver::failed(std::int32_t code) {
  record(u"failed", {code});
  if (controller_ != nullptr) instlogic::applyFailed(*controller_);
}
void RecordingObserver::waitingForDownloads(bool waiting) {
  record(u"waitingForDownloads", {waiting});
}
bool RecordingObserver::askResumeInstallation() { return ask(u"askResumeInstallation"); }
bool RecordingObserver::askSkipFailedFeature(const CowString& featureName) {
  return ask(u"askSkipFailedFeature", {featureName});
}
bool RecordingObserver::askRetryRunningPrograms() { return ask(u"askRetryRunningPrograms"); }
bool RecordingObserver::askForceUninstall() { return ask(u"askForceUninstall"); }
bool RecordingObserver::askResumeUninstall() { return ask(u"askResumeUninstall"); }
bool RecordingObserver::askRollback() { return ask(u"askRollback"); }
void RecordingObserver::backupStarted(bool isBackup, std::uint64_t total) {
  record(u"backupStarted", {isBackup, total});
}
void RecordingObserver::backupProgress(const CowString& text, std::uint32_t percent,
                                       std::uint32_t zero) {
  record(u"backupProgress", {text, percent, zero});
}
void RecordingObserver::backupFinished(std::int32_t result) {
  record(u"backupFinished", {result});
  // Unlike the other two outcomes, the result code is handed on as well, for success and failure
  // alike.
  if (controller_ != nullptr) instlogic::applyBackupFinished(*controller_, result);
}
void RecordingObserver::redistributablesCount(std::int32_t count) {
  record(u"redistributablesCount", {count});
}
void RecordingObserver::redistributableStarted(const CowString& shortName) {
  record(u"redistributableStarted", {shortName});
}
void RecordingObserver::redistributableDone() { record(u"redistributableDone"); }
void RecordingObserver::redistributablesFinished() { record(u"redistributablesFinished"); }
void RecordingObserver::redistributableError(const CowString& name) {
  record(u"redistributableError", {name});
}
void RecordingObserver::remainingTime(std::uint32_t seconds) {
  record(u"remainingTime", {seconds});
}
void RecordingObserver::registrationError(const CowString& name, bool registering) {
  record(u"registrationError", {name, registering});
}

}  // namespace testsupport
