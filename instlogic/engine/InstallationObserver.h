// The installation process, and the parts it drives (file removal, removal of
// the previous version, redistributables, web downloads, backup and restore,
// the remaining-time estimate), report phases, sizes, item progress and the
// end of a run through InstallationObserver, and ask the user the questions
// of an installation through it. The installation page's logic implements it,
// for the wizard and the unattended driver alike; questions go on to the
// controller's UserQuestions. A run without an observer answers no to every
// question.
//
// What an implementation does with each call:
//   - phase operations set the display's step (InstallPhase below);
//   - installStarted and rollbackStarted also take the process's total (its
//     total bytes in KB, a byte count shifted right by 10); progress shows
//     bytes done x 100 / that total. The total can be 0 (uninstall runs,
//     runs that only keep packages, installations below 1 KiB): never
//     divide by it;
//   - downloadTotal keeps a thousandth of the total (integer division) as a
//     step; downloadItemProgress is passed on unless its text equals the last
//     one passed and its bytes lie between the last value passed and that
//     value plus the step; downloadsFinished and the two download questions
//     do nothing (answer false) while a newer installer is downloaded;
//   - questions ask the UserQuestions operation of the same meaning
//     (askRetryRunningPrograms asks askRetryUninstall); askSkipFailedFeature
//     stores its answer as the controller's skip-failed-features choice;
//   - finished, failed and backupFinished set the controller's install state
//     by the rules of applyFinished, applyFailed and applyBackupFinished;
//   - redistributableError shows UserQuestions::installError with the name
//     and the controller's last redistributable error as a decimal number;
//     registrationError shows UserQuestions::registrationError.
//
// Threads: downloadItemProgress, downloadsFinished, askRetryDownload and
// askSkipFailedDownload come from the download thread, every other operation
// from the installation worker. The process never calls an operation while it
// holds its own lock; an implementation copies what it needs under its own
// lock and must never call back into the process's pause, resume or cancel
// operations from inside an operation.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/FolderTrees.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class Element;
}

namespace instlogic {

class InstallerController;

// The step the progress display shows.
enum InstallPhase : std::int32_t {
  PhaseInstalling = 0,
  PhaseCleaningFolders = 1,
  PhaseDownloadingNewInstaller = 2,
  PhaseInstallingFeatures = 3,  // no text of its own
  PhaseRemovingFeatures = 4,    // keeps the layout, caption "Removing files..."
  PhaseUninstallingProgram = 5,
  PhaseInstallingRedistributables = 6,
  PhaseRemovingOldInstallation = 7,
  PhaseBackup = 8,
  PhaseRestore = 9,
  PhaseRollingBack = 10,
  PhaseCheckingPackages = 11,
};

// begin, onFile and end (file removal) come first, from DeleteProgressSink.
class InstallationObserver : public platform::DeleteProgressSink {
 public:
  using CowString = zelutils::CowString;

  // Before the uninstall list of the previous version runs (phase 7).
  virtual void removingOldInstallation() = 0;
  // After it ran.
  virtual void oldInstallationRemoved() = 0;
  // Progress of the uninstaller of the previous version.
  virtual void oldInstallationProgress(const CowString& text, std::uint32_t percent,
                                       std::uint32_t flag) = 0;
  // Before the web packages are checked (phase 11).
  virtual void checkingPackages() = 0;
  // An uninstall run (phase 5).
  virtual void uninstallingProgram() = 0;
  // The installation folders are wiped (phase 1).
  virtual void cleaningFolders() = 0;
  // Before features are removed (phase 4).
  virtual void removingFeatures() = 0;
  // The installer of a new version is downloaded (phase 2).
  virtual void downloadingNewInstaller() = 0;
  // Before the feature loop (phase 3).
  virtual void installingFeatures() = 0;
  // Before the feature loop (phase 0, then the total).
  virtual void installStarted() = 0;
  // A rollback begins (phase 10, then the total).
  virtual void rollbackStarted() = 0;
  // A failed attempt is undone before a retry.
  virtual void retryPreparing() = 0;
  // The undo is done; bytesDone is the corrected count.
  virtual void retryPrepared(std::uint64_t bytesDone) = 0;
  // The bytes the web downloads will fetch.
  virtual void downloadTotal(std::uint64_t bytes) = 0;
  // Download thread: bytes received of the named item.
  virtual void downloadItemProgress(const CowString& text, std::uint64_t bytes) = 0;
  // Download thread: after the last job, with its result and the last
  // package's element (may be null).
  virtual void downloadsFinished(std::int32_t result,
                                 const std::shared_ptr<core::Element>& package) = 0;
  // Download thread: the feature's download failed; retry?
  virtual bool askRetryDownload(const CowString& featureName) = 0;
  // Download thread: a skippable download failed; skip it?
  virtual bool askSkipFailedDownload(const CowString& featureName) = 0;
  // The display's text and bytes done.
  virtual void progress(const CowString& text, std::uint64_t bytesDone) = 0;
  // The run succeeded.
  virtual void finished() = 0;
  // The run failed or was cancelled; code is the install state the caller
  // set (failing runs pass 1).
  virtual void failed(std::int32_t code) = 0;
  // Shows or hides the waiting for downloads.
  virtual void waitingForDownloads(bool waiting) = 0;
  // A feature failed and is not skipped; resume (false fails it)?
  virtual bool askResumeInstallation() = 0;
  // A skippable feature failed again; skip it?
  virtual bool askSkipFailedFeature(const CowString& featureName) = 0;
  // Programs run from the target folder; look again?
  virtual bool askRetryRunningPrograms() = 0;
  // An uninstall command failed; force it?
  virtual bool askForceUninstall() = 0;
  // The uninstaller lost the device; resume?
  virtual bool askResumeUninstall() = 0;
  // Roll back the installation?
  virtual bool askRollback() = 0;
  // A backup (phase 8) or a restore (phase 9) begins, measured against total.
  virtual void backupStarted(bool isBackup, std::uint64_t total) = 0;
  // Backup or restore progress in percent.
  virtual void backupProgress(const CowString& text, std::uint32_t percent, std::uint32_t zero) = 0;
  // A backup-only run ended with this result.
  virtual void backupFinished(std::int32_t result) = 0;
  // How many redistributables are installed.
  virtual void redistributablesCount(std::int32_t count) = 0;
  // One starts, by its short name.
  virtual void redistributableStarted(const CowString& shortName) = 0;
  virtual void redistributableDone() = 0;
  // All done or stopped.
  virtual void redistributablesFinished() = 0;
  // One failed.
  virtual void redistributableError(const CowString& name) = 0;
  // The estimate of the remaining time (0xFFFFFFFF: unknown).
  virtual void remainingTime(std::uint32_t seconds) = 0;
  // Registering or unregistering the named item failed.
  virtual void registrationError(const CowString& name, bool registering) = 0;
};

// The install state that finished leaves: 0 after changes, 2 without;
// untouched in a make_config run, whose configuration step set it.
void applyFinished(InstallerController& controller);
// The install state that failed leaves: 1 when it is still 0, so that a
// cancel (3) or a rollback's result (4, 5) stays.
void applyFailed(InstallerController& controller);
// The install state that backupFinished leaves: result 0 gives 0, 5 (the
// user cancelled) gives 3, any other gives 1.
void applyBackupFinished(InstallerController& controller, std::int32_t result);

}  // namespace instlogic
