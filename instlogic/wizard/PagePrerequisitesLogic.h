// The prerequisites page, the first page of every interactive run: verifies
// the payload on a worker thread, then the page's further checks run on the
// user-interface thread, and every step is reported to a
// PrerequisitesObserver. The logic never touches a window.
//
// Threads: the integrity worker touches only the state (written under the
// lock), the payload archive (read only) and the observer. The language list
// is guarded by its own mutex because the download worker rebuilds it. No
// observer, hook or question call is made while either lock is held.
#pragma once

#include <atomic>
#include <boost/thread/thread.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "instlogic/wizard/GuardedPrerequisitesObserver.h"
#include "instlogic/wizard/PageLogic.h"
#include "instlogic/wizard/PrerequisitesObserver.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class Feature;
}

namespace instlogic {

class DownloadManager;

class PagePrerequisitesLogic : public PageLogic {
 public:
  // Integrity states.
  enum State : std::int32_t {
    StateNotStarted = 0,
    StateRunning = 1,
    StatePaused = 2,
    StatePassed = 3,
    StateFailed = 4,
    StatePassedEarlier = 5,
  };

  PagePrerequisitesLogic(InstallerController& controller, DownloadManager* downloads);
  // Stops and joins the integrity worker.
  ~PagePrerequisitesLogic() override;

  bool onNext() override;
  bool onBack() override { return false; }
  void onLeave(std::int32_t nextKind) override;

  // Set before the checks start; cleared only after stopChecks returned.
  // Every report reaches the observer through guardedObserver_.
  void setObserver(PrerequisitesObserver* observer) {
    guardedObserver_.setTarget(observer);
    observer_ = observer != nullptr ? &guardedObserver_ : nullptr;
  }
  // Clears the observer and returns once no report is running in it on
  // another thread; later reports find none. For an observer that goes away
  // while the download worker may still report (the headless driver).
  void clearObserver() {
    observer_ = nullptr;
    guardedObserver_.clearTarget();
  }

  // Clears finished and the stopped update check, reports the restart and
  // starts the integrity worker.
  void restartChecks();
  // Reports the integrity check as done at once when it is; otherwise sets
  // an earlier worker aside and starts a new one.
  void startIntegrityWorker();
  // The integrity check passed or is skipped in this run (make_config,
  // update_mode, check_for_updates, uninstall_mode, reboot_as_admin), which
  // sets state 3.
  bool isIntegrityDone();
  // Verifies every payload entry with a progress report after each; runs on
  // the worker, or on the caller's thread in an unattended run.
  void checkDataIntegrity();
  // Pause acts only on a running check, resume only on a paused one: a result
  // already reached is never turned back.
  void pauseChecks();
  void resumeChecks();
  // Stops the worker between two entries and joins it; the observer hears
  // nothing more about the integrity check.
  void stopChecks();

  // The device and system check, after the integrity check passed: reports
  // it, stores the target platform when it passed (kind 25 sets none), and
  // ends the checks when it failed. The online stage after a pass comes with
  // the update check.
  void runDeviceCheck();
  // Device-check codes: 1 valid; 2 a requirement refused (text: its reason);
  // 3 device access denied; 5 not a target platform; 6 no device connected
  // to the PC; 7 the device is not supported; 8 only on 32-bit; 9 only on
  // 64-bit; 10 the OS is too old or unsupported (text: the minimum's name).
  std::int32_t checkDevice(zelutils::CowString& text, std::int32_t& kind, std::int32_t& platform);
  // Runs the requirement's script function "check" with the parameter; it
  // passes when the first result reads as 1, otherwise the second result is
  // the reason. A missing requirement or script that does not load or run
  // refuses.
  bool runRequirementScript(const zelutils::CowString& name, const zelutils::CowString& parameter,
                            zelutils::CowString& text);

  // Ends the checks: finished, the skip choice stored when the device passed,
  // the language list rebuilt, onChecksFinished.
  void finishChecks(bool skipUpdate);

  std::int32_t getState() const { return state_; }
  bool isInteractive() const;
  bool isFinished() const { return finished_; }
  bool isReadyToLeave() const;
  bool isUpdateCheckStopped() const { return updateCheckStopped_; }
  bool isNewVersionUpdateMode() const;
  bool isOnlineUpdateEnabled() const;
  bool isDevicePassed() const { return devicePassed_; }

  // Languages offered on the page.
  std::size_t getLanguageCount() const;
  std::vector<std::shared_ptr<core::Feature>> getLanguages() const;
  // The language's native name is not empty and the installed font covers
  // it on the installer side.
  bool canDisplayLanguageName(std::uint16_t languageId, void* deviceContext) const;

  // The address the internet check connects to: for "http://host:port/path"
  // the text before the path ("http://host:port"); for every other scheme, or
  // without a path, kDefaultConnectivityUrl.
  static zelutils::CowString connectivityCheckUrl(const zelutils::CowString& liveUpdateUrl);
  static constexpr const char16_t* kDefaultConnectivityUrl = u"http://www.example.com";

  // The process-wide flags back to their start, for tests.
  static void resetProcessStateForTesting();

 private:
  void setState(std::int32_t state);
  void report(void (PrerequisitesObserver::*call)());

  DownloadManager* downloads_;
  GuardedPrerequisitesObserver guardedObserver_;
  // &guardedObserver_ while an observer is set, else null.
  std::atomic<PrerequisitesObserver*> observer_{nullptr};

  boost::thread worker_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::int32_t> state_{StateNotStarted};

  mutable std::mutex languagesMutex_;
  std::vector<std::shared_ptr<core::Feature>> languages_;

  std::atomic<bool> finished_{false};
  std::atomic<bool> updateCheckStopped_{false};
  std::atomic<bool> devicePassed_{false};
};

}  // namespace instlogic
