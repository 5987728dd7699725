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

#include "instlogic/web/DataSink.h"
#include "instlogic/wizard/GuardedPrerequisitesObserver.h"
#include "instlogic/wizard/PageLogic.h"
#include "instlogic/wizard/PrerequisitesObserver.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TimeValue.h"

namespace core {
class Feature;
}

namespace instlogic {

class DownloadBatch;
class DownloadFileSink;
class DownloadManager;
class TranslationManager;

class PagePrerequisitesLogic : public PageLogic, public DataSink {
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
  // The unattended step: the integrity check on the caller's thread, the
  // device check (the target platform stored, or compared with one set
  // earlier), the online update check when it is not skipped, then the
  // wizard mode and onNext.
  bool onAutoNext() override;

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

  // ---- the Next sequence, in the order the page calls it
  // The device passed and the connection is confirmed; then whether the
  // online features are used (a daily build with a bulletin may ask), and
  // the wizard mode.
  bool decideBeforeNext();
  // Any installer but a web installer goes on; a web installer only online
  // with a bulletin, or, with something installed, when the user agrees to
  // go on without the server.
  bool confirmConnection();
  // What stands in the way of this installation: 0 nothing, 1 a newer
  // version is installed, 2 the installed version must be uninstalled
  // first, 3 another product in the target folder that this installer
  // removes, 4 another product the user must remove first.
  std::int32_t previousProductAction() const;
  // Asks or tells the user about previousProductAction; refuse ends the
  // wizard, advanced lets the page move on at once (the other product was
  // removed).
  void resolvePreviousProduct(bool& refuse, bool& advanced);
  // Removes the other product recorded in the target folder; on success the
  // controller forgets it.
  bool uninstallPreviousProduct();
  // The installer must be started again with administrator rights.
  bool needsElevation();

  // ---- the online stage
  // After a passed device check: both sides' device kinds, the target's
  // installed state and the translation manager on the target side; then
  // the internet check when online updates are enabled, else the end of the
  // checks.
  void startOnlineStage();
  // Whether the update server's host can be reached (the check address of
  // connectivityCheckUrl); asks about a proxy found on the way at most once
  // per process. Online, it goes on with the update check; offline, the
  // checks end with the update check stopped.
  bool checkInternetConnection();
  bool isOnline() const { return online_; }

  std::int32_t getState() const { return state_; }
  bool isInteractive() const;
  bool isFinished() const { return finished_; }
  bool isReadyToLeave() const;
  bool isUpdateCheckStopped() const { return updateCheckStopped_; }
  bool isNewVersionUpdateMode() const;
  bool isOnlineUpdateEnabled() const;
  bool isDevicePassed() const { return devicePassed_; }
  // A newversion update run, or a web installer with nothing installed.
  bool isUpdateRequired() const;
  // Not a use_config run, and the install data offers a licence.
  bool hasLicence() const;
  // The version of a newer installer the bulletin offers; false and empty
  // without one.
  bool getNewVersionText(zelutils::CowString& text) const;

  // Languages offered on the page: taken from the install data when the
  // checks finish, and again by listLanguages (after a custom language was
  // added).
  void listLanguages();
  std::size_t getLanguageCount() const;
  std::vector<std::shared_ptr<core::Feature>> getLanguages() const;
  // The offered language at the index: its id and its culture's English and
  // native names; false outside the list.
  bool getLanguageEntry(std::size_t index, std::uint16_t& languageId, zelutils::CowString& name,
                        zelutils::CowString& nativeName) const;
  // The controller's language, or the one it would start in when none is
  // chosen yet.
  std::uint16_t currentLanguageId() const;
  // Switches the controller to an offered language, named by its feature
  // (or else its culture); false, changing nothing, for a language not
  // offered.
  bool selectLanguage(std::uint16_t languageId);
  // What became of a language file a person chose ("<Other...>").
  enum class LanguageFileChoice {
    Added,          // the custom language now (listLanguages offers it)
    NoTranslation,  // not a translation (TranslationTable::isTranslation)
    NotUsable,      // the product offers no languages, or the file fits none
  };
  // Reads the file through HalIn and, when it is a translation, makes it
  // the custom language (InstallerController::addCustomLanguage). Nothing
  // is taken from a file that is no translation.
  LanguageFileChoice addLanguageFile(const zelutils::CowString& path);
  // Loads the current language's translation; nothing before the device
  // check made the translation manager.
  void loadLanguageTranslation();
  TranslationManager* getTranslations() const { return translations_.get(); }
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

  // ---- the update check over HTTP and the installer's self-update
  // (PagePrerequisitesLogic_Online.cpp)
  //
  // The bulletin, the newer installer and the language files come through
  // the controller's DownloadManager; this object is the sink of the bulletin
  // and installer jobs and the receiver of the language downloader. The sink
  // calls run on the download worker, and so does the end of the bulletin:
  // it changes the feature tree (applyBulletin) and finishChecks rebuilds
  // the language list there. The page keeps its language choice disabled
  // from onChecksRestarted until onChecksFinished (the headless driver
  // waits), so the user-interface thread reads neither meanwhile.
  // onlineLock_ guards bulletinJob_, installerJob_ and the stop; it is never
  // held while calling the manager, the observer, a question, the
  // controller or the translation manager. Every online stage ends exactly
  // once with finishChecks, also after a Stop.
 public:
  // The most bytes a bulletin body, and its unpacked form, may have.
  static constexpr std::uint64_t kMaxBulletinSize = std::uint64_t{16} << 20;
  // The connect and receive time-out of the bulletin and installer downloads.
  static constexpr int kUpdateTimeoutMs = 8000;
  // The local folder of a downloaded installer, in the temporary folder.
  static constexpr const char16_t* kEmptyInstallerFolder = u"ki_empty_inst";

  void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) override;
  void onBegin(const std::shared_ptr<DownloadJob>& job) override;
  bool onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                  const std::uint8_t* bytes) override;
  void onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) override;

  // Fetches the bulletin from the LiveUpdateUrl; nothing while one is under
  // way. Its end applies it and goes on with the newer installer and the
  // language files, or ends the checks.
  void startBulletinDownload();
  // A body as downloaded from liveUpdateUrl becomes the bulletin's XML: as it
  // is for an address ending in ".xml"; otherwise an LZMA stream followed by
  // the SHA-1 of the stream, checked and unpacked (at most kMaxBulletinSize).
  static bool verifyBulletin(const zelutils::CowString& liveUpdateUrl,
                             std::vector<std::uint8_t>& data);
  // Whether the bulletin offers this installer a newer build of itself that
  // this run should take (at most once per process); true when its download
  // was requested (onDownloadsRequested (0)) or the file already there was
  // started.
  bool checkNewInstaller();
  // The page's answer to onDownloadsRequested (0).
  void startInstallerDownload();
  // The bulletin's newer translation files missing on the device go to the
  // language downloader; true when some were queued (onDownloadsRequested
  // (1) was reported).
  bool startLanguageUpdates();
  // The page's answer to onDownloadsRequested (1).
  void startLanguageDownloads();
  // The Stop button: true when nothing runs or the check was stopped; asks
  // first unless confirmed (no answers false).
  bool stopUpdateCheck(bool confirmed);
  // A newer installer that the bulletin announces for the update report.
  bool getNewInstallerAnnouncement(zelutils::CowString& digest,
                                   zelutils::TimeValue& timestamp) const;
  // Where the newer installer is kept; empty until checkNewInstaller chose.
  zelutils::CowString getNewInstallerPath() const;
  // The language downloader; null before the first language update.
  DownloadBatch* getLanguageDownloads() const { return languageDownloads_.get(); }
  // The once-per-process check of a newer installer, for tests.
  static void resetNewInstallerCheckForTesting();

 private:
  void onBulletinDone(int result);
  // The end of the installer's download: landed tells whether its file is
  // complete under its name (the size and digest checked).
  void onInstallerDone(bool landed);
  // The installer's file sink when the job is the installer's download; null
  // for the other jobs. The sink lives as long as this object.
  DownloadFileSink* installerFileFor(const std::shared_ptr<DownloadJob>& job);
  // The end of the online part without an error.
  void endUpdateCheck();
  // The end of the online part with a download or bulletin failure.
  void failUpdateCheck(std::int32_t code);
  bool launchNewInstaller();
  // The file under installerPath_ has the entry's size and SHA-1.
  bool isExpectedInstallerFile() const;
  // The translation manager and the language downloader, made on first use.
  void prepareLanguageUpdates();
  // Destruction: cancels the downloads and waits until no sink call runs.
  void cancelUpdateDownloads();

  mutable std::mutex onlineLock_;
  std::shared_ptr<DownloadJob> bulletinJob_;
  std::shared_ptr<DownloadJob> installerJob_;
  std::vector<std::uint8_t> bulletinData_;
  // The newer installer goes straight into its file as it arrives, bounded
  // by the size the bulletin states; made by startInstallerDownload.
  std::unique_ptr<DownloadFileSink> installerFile_;
  // Language files were queued and their downloader has not ended.
  bool languagesPending_ = false;
  // Every job enqueued here, cancelled and waited for on destruction.
  std::vector<std::shared_ptr<DownloadJob>> startedJobs_;
  zelutils::CowString installerDigest_;
  zelutils::CowString installerUrl_;
  zelutils::CowString installerPath_;
  std::uint64_t installerSize_ = 0;
  bool newInstallerKnown_ = false;
  zelutils::TimeValue newInstallerTime_;
  zelutils::CowString newInstallerDigest_;
  std::unique_ptr<TranslationManager> translations_;
  std::unique_ptr<DownloadBatch> languageDownloads_;
  // ---- end of the update check's members

 private:
  void setState(std::int32_t state);
  // The online update check of an unattended run, through the headless
  // driver; true when the bulletin arrived and the checks have ended. False
  // also when a newer installer was started: it carries on the run.
  bool runUnattendedUpdateCheck();
  // How often the checks ended (finishChecks returned), and a wait until
  // they ended more often than that: the end of the update check follows its
  // report to the observer on the download worker.
  std::uint64_t checksEndedCount();
  void waitForChecksEndedAfter(std::uint64_t count);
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
  std::atomic<bool> online_{false};

  std::mutex checksEndedLock_;
  std::condition_variable checksEndedChanged_;
  std::uint64_t checksEnded_ = 0;
};

}  // namespace instlogic
