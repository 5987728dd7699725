#include "instlogic/update/PrerequisitesHeadlessDriver.h"

#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Waits.h"

namespace instlogic {

namespace {

// The prerequisites logic's own online operations.
class LogicOnlineOperations final : public PrerequisitesOnlineOperations {
 public:
  explicit LogicOnlineOperations(PagePrerequisitesLogic& logic) : logic_(logic) {}
  void setObserver(PrerequisitesObserver* observer) override { logic_.setObserver(observer); }
  void clearObserver() override { logic_.clearObserver(); }
  void startBulletinDownload() override { logic_.startBulletinDownload(); }
  void startInstallerDownload() override { logic_.startInstallerDownload(); }
  void startLanguageDownloads() override { logic_.startLanguageDownloads(); }

 private:
  PagePrerequisitesLogic& logic_;
};

// The kind of onDownloadsRequested that asks for the language files.
constexpr std::int32_t kLanguageDownloads = 1;

}  // namespace

PrerequisitesHeadlessDriver::PrerequisitesHeadlessDriver(PagePrerequisitesLogic& logic)
    : PrerequisitesHeadlessDriver(std::make_unique<LogicOnlineOperations>(logic)) {}

PrerequisitesHeadlessDriver::PrerequisitesHeadlessDriver(PrerequisitesOnlineOperations& operations)
    : operations_(operations), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  operations_.setObserver(this);
}

PrerequisitesHeadlessDriver::PrerequisitesHeadlessDriver(
    std::unique_ptr<PrerequisitesOnlineOperations> operations)
    : ownedOperations_(std::move(operations)),
      operations_(*ownedOperations_),
      event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  operations_.setObserver(this);
}

PrerequisitesHeadlessDriver::~PrerequisitesHeadlessDriver() {
  operations_.clearObserver();
  if (event_ != nullptr) CloseHandle(event_);
}

void PrerequisitesHeadlessDriver::wake() {
  if (event_ != nullptr) SetEvent(event_);
}

void PrerequisitesHeadlessDriver::onDownloadProgress(std::uint64_t) { wake(); }

void PrerequisitesHeadlessDriver::onUpdateCheckDone(std::int32_t code) {
  result_ = code;
  done_ = true;
  wake();
}

void PrerequisitesHeadlessDriver::onDownloadsRequested(std::int32_t kind) {
  if (kind == kLanguageDownloads) {
    languagesRequested_ = true;
  } else {
    installerWasRequested_ = true;
    installerRequested_ = true;
  }
  wake();
}

void PrerequisitesHeadlessDriver::onInstallerLaunched() {
  // The new installer takes over; the logic reports nothing after this.
  installerLaunched_ = true;
  done_ = true;
  wake();
}

bool PrerequisitesHeadlessDriver::waitForReport(bool reportSeen) {
  if (event_ == nullptr) return false;
  const DWORD limit = reportSeen ? INFINITE : kFirstReportMilliseconds;
  if (WaitForSingleObject(event_, limit) != WAIT_OBJECT_0) return false;
  // Reset before the flags are read: a report that comes after the reset
  // signals again, so the next wait returns at once.
  ResetEvent(event_);
  ++wakeCount_;
  return true;
}

bool PrerequisitesHeadlessDriver::startPendingRequest() {
  if (installerRequested_.exchange(false)) {
    operations_.startInstallerDownload();
    return true;
  }
  if (languagesRequested_.exchange(false)) {
    operations_.startLanguageDownloads();
    return true;
  }
  return false;
}

bool PrerequisitesHeadlessDriver::run() {
  // Cleared before the start: the logic may report its end from inside it
  // (no download manager, a refused address).
  done_ = false;
  operations_.startBulletinDownload();
  bool reportSeen = false;
  // The pass that wakes for the end still handles one pending request.
  do {
    // A request left from the last pass is handled without a wait.
    if (!installerRequested_ && !languagesRequested_) {
      if (!waitForReport(reportSeen)) {
        done_ = true;
        break;
      }
      reportSeen = true;
    }
    startPendingRequest();
  } while (!done_);
  return !installerLaunched_ && result_ == 0;
}

}  // namespace instlogic
