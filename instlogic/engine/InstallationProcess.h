// One installation run on a worker thread: install, update, repair, change,
// uninstall, full backup, or the download of a newer installer. The
// installation page's logic (and the unattended driver) makes one when the
// installation page is entered, with the controller, the payload archive and
// itself as observer. Construction does all the planning (the features that
// go in and out, the bytes, the package sources, the rollback plan, the web
// downloads) and runs the hook INSTALL-BEGIN; startInstallation runs the work
// on one worker thread; the page pauses, resumes or cancels it while it runs;
// destruction waits for the worker.
//
// Run states (getState): 0 constructed, 1 running, 2 pausing (the user is
// asked whether to cancel), 3 cancelled, 4 failed, 5 done. The run state is
// the process's own; the controller's install state is the run's result code
// and is set by the sequences and the observer, never copied from here.
//
// Locking: one mutex guards the run state, downloadsDone, aborted and the
// queue of completed downloads, with two condition variables (pause,
// downloads). Nothing calls out while holding it: no observer operation,
// hook, question, estimator call or collaborator's stop; only the
// post-installation steps of a first installation (runPostSteps) run under
// it, and they touch nothing but the target. Every wait ends:
// waitWhilePaused on resumeRun, confirmCancel and destruction;
// takeCompletedDownload once a download is queued, the downloads are done or
// aborted, or the run is cancelled.
//
// Threads: the user-interface thread (construction, requestCancel, resumeRun,
// confirmCancel, destruction), the worker (installationThread and everything
// it runs, including the ContentWriterHost operations), and the download
// worker (the PackageDownloadListener operations).
//
// Collaborators of later parts are held through pointers that stay empty
// until their part exists; with one empty the process does what "nothing to
// do" means there (see the .cpp for each seam).
#pragma once

#include <array>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/ContentWriterHost.h"
#include "instlogic/engine/ProcessStopper.h"
#include "instlogic/engine/RemainingTimeEstimator.h"
#include "instlogic/engine/RunJournal.h"
#include "instlogic/engine/WriteSpeedCalibration.h"
#include "instlogic/web/PackageDownloadListener.h"
#include "instlogic/web/WebPackages.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class ContentNode;
class Feature;
class FileAssociation;
class FileExtension;
class FolderNode;
class Shortcut;
class RegistryKey;
class RegistryRoots;
}  // namespace core

namespace instlogic {

class InstallerController;
class InstallationObserver;
class PayloadArchive;
class BackupCreator;
class InstalledContentRecorder;
class FeaturePackageReader;
class PackageItemSink;
class PathResolver;
class InstalledLog;
// Collaborators whose classes later parts bring; empty until then.
class FullBackupRestore;  // restores a full backup after the installation
class RollbackStore;      // the rollback plan and the saved files

// Run states.
enum RunState : std::int32_t {
  RunStateConstructed = 0,
  RunStateRunning = 1,
  RunStatePausing = 2,
  RunStateCancelled = 3,
  RunStateFailed = 4,
  RunStateDone = 5,
};

// A finished web download waiting to be installed.
struct CompletedDownload {
  std::shared_ptr<core::Feature> element;
  // The download was skipped: the feature is installed as failed.
  bool failed = false;
  zelutils::CowString packagePath;
};

// The measurements of one run, read after the worker ended.
struct RunStatistics {
  // The bytes the run planned to process.
  std::uint64_t totalBytes = 0;
  // The bytes the content writers reported.
  std::uint64_t bytesDone = 0;
  // Files written (one recordThroughput each).
  std::uint64_t filesWritten = 0;
  // From startInstallation to the end of the worker body, on the stand-in's
  // clock.
  std::uint64_t milliseconds = 0;
  // The process's peak resident size at the end of the run.
  std::uint64_t peakResidentBytes = 0;
};

class InstallationProcess final : public RemainingTimeSink,
                                  public PackageDownloadListener,
                                  public ContentWriterHost {
 public:
  using FeatureList = std::vector<std::shared_ptr<core::Feature>>;

  // Plans the run and runs INSTALL-BEGIN. The controller and the payload
  // must outlive the process; the observer may be null (then nothing is
  // reported and every question counts as answered with no).
  InstallationProcess(InstallerController& controller, PayloadArchive& payload,
                      InstallationObserver* observer);
  // Asks nothing: a process whose user is being asked to confirm a cancel is
  // cancelled first; then the worker is joined and the members go in the
  // reverse order of their creation.
  ~InstallationProcess() override;
  InstallationProcess(const InstallationProcess&) = delete;
  InstallationProcess& operator=(const InstallationProcess&) = delete;

  // ---- the run
  // State 1 and the worker on installationThread. A worker that cannot be
  // started leaves state 4 with an error line. Only from state 0.
  void startInstallation();
  // State 1 becomes 2 (the user is asked); any other state stays.
  void requestCancel();
  // State 2 becomes 1 and the paused worker goes on.
  void resumeRun();
  // State 1 or 2 becomes 3; then the collaborators that wait stop and the
  // planned downloads are cancelled.
  void confirmCancel();
  // Joins the worker (for runs without a page: tests, benchmarks, the
  // unattended driver).
  void waitForEnd();

  std::int32_t getState() const;
  std::uint64_t getTotalBytes() const { return totalBytes_; }
  // Web packages are to be downloaded: features, or in the new-version mode
  // the newer installer.
  bool hasPlannedDownloads() const { return webPackages_.count() != 0; }
  // Every feature to install has a package source and the redistributables
  // are available.
  bool canInstall() const { return canInstall_; }
  const FeatureList& getFeaturesToInstall() const { return featuresToInstall_; }
  const FeatureList& getFeaturesToRemove() const { return featuresToRemove_; }
  // After the worker ended.
  RunStatistics getRunStatistics() const;
  // Runs the controller's uninstall list on the calling thread (for a
  // process built without an observer): the synchronous removal of another
  // product recorded in the target folder. True when every command passed.
  bool removeRecordedProduct();

  // ---- after the features (PostInstallation.cpp, InstallerCopies.cpp)
  // The registrations of installedFeatures, each group for all features
  // before the next: shortcuts, file associations, registry roots,
  // INSTALL-REGISTRY, the registration walk, the feature scripts run at
  // installation, INSTALL-SCRIPT, INSTALL-IIS. The content recorder keeps
  // what was created. A write that fails is logged and the others are still
  // made; false when one failed (the hooks' own results do not count).
  bool runRegistrations();
  // Writes the controller's installed log as "InstalledLog.xml" of the
  // installer data folder (created with its parents), replacing the old file
  // atomically. Repair runs (modes 9 and 10) write nothing and answer true;
  // otherwise false when the file does not hold the new log.
  bool writeInstalledLog();
  // "data.xml" of the installer data folder: the install data with the
  // effective revision, without content; replaced only when its bytes
  // differ (beside it and renamed over it, so the old one stays whole until
  // then). False, with an error line, when it could not be written.
  bool writeDataXml();
  zelutils::CowString dataXmlPath() const;
  // The maintenance copies of the installer ("setup.exe" and "setup.kires"):
  // the device copy in the installer data folder (first installations,
  // changes, and an outdated installed copy; the old pair goes to saved
  // copies, so that the run's undo puts it back) and the PC copy in the
  // packages base folder (a PC installer for a device target). False when a
  // copy could not be written (an error line names it): the product could
  // then be neither repaired nor uninstalled later, so the run fails.
  bool writeInstallerCopies();
  // Modes 2 and 7 (the sequence calls it under the process lock): the
  // device's display settings and the installer's own CAB handed to
  // "wceload.exe".
  void runPostSteps();
  // "_config.xml" and "_install.xml" in the target folder.
  std::array<zelutils::CowString, 2> firstInstallationRecordPaths() const;
  // Writes the first-installation records (the recording does, before the
  // installed log: modes 2 and 7 both, other modes those that are missing,
  // left so by a first installation that ended before them); with
  // onlyMissing only those that are not there. False, with an error line,
  // when one could not be written.
  bool writeFirstInstallationRecords(bool onlyMissing);
  // Removes the installer data (the packages base folder in formobile runs):
  // its files, "lng", "Packages" and "Rollback" with their content, the
  // folder and its parent; then "_install.xml" and "_config.xml" of the
  // target folder. Refused with an error line when the product has no
  // ProgramUuid. With the run's journal every file is moved to its saved
  // copy, the installed log last, and the folders go when the run is
  // finished; without one (formobile) they are deleted.
  void removeInstallerData();
  // The folder those remove; empty when there is none or it is protected
  // (no ProgramUuid, a device folder).
  zelutils::CowString installerDataFolderToRemove();
  // Closes this process's own files that lie directly in the folder (its
  // payload, its log), so that removing the folder can delete them.
  void releaseOwnFilesIn(const zelutils::CowString& folder);

  // ---- the feature steps (the worker: the sequences call them; tests call
  // them on a process that was not started)
  // Installs the feature's package through its content writer, from a given
  // package file when fromFile, asking the observer after a failure whether
  // to retry (resuming) or skip. True when installed or skipped.
  bool installFeature(const std::shared_ptr<core::Feature>& feature, bool fromFile,
                      const zelutils::CowString& packagePath);
  // Removes the features of featuresToRemove (files, folders, shortcuts,
  // registry entries, file associations, and, unless rollbackMode, their
  // entries in the controller's installed log); true when the set was not
  // empty.
  bool removeFeatures(bool rollbackMode);
  // Undoes the run after a failure the user agreed to roll back: its
  // journal is settled without its commit (every change undone, the last
  // first), and the result code becomes 5 (rolled back) or 4.
  void rollbackInstallation();
  // The run's rollback plan.
  RollbackStore& getRollbackStore() { return *rollbackStore_; }
  // The run's journal (none for formobile and make_config runs).
  RunJournal* getJournal() { return journal_.get(); }
  // The features installed by this run that carry install items, each a copy
  // of what its package built, without sub-features, named with the offered
  // feature's full name; the post-installation registrations work on them.
  const FeatureList& getInstalledFeatures() const { return installedFeatures_; }

  // ---- the worker's waits
  // The next completed download, first in first out; waits while the queue
  // is empty, the downloads are not done and the run is not cancelled, and
  // then answers none.
  std::optional<CompletedDownload> takeCompletedDownload();

  // ---- ContentWriterHost (the worker)
  bool waitWhilePaused() override;
  // bytesDone grows by delta; the observer gets progress once more than a
  // hundredth of totalBytes was added since the last report.
  void reportBytes(const zelutils::CowString& text, std::uint32_t delta) override;
  void recordThroughput(std::uint64_t bytes) override;
  bool installQueuedDownloads() override;
  bool stopProcessesUsing(const std::vector<platform::ProcessRecord>& processes) override;
  bool removeStaleFile(const zelutils::CowString& path) override;

  // ---- RemainingTimeSink (either worker, under the estimator's lock)
  void remainingTimeChanged(std::uint32_t seconds) override;

  // ---- PackageDownloadListener (the download worker)
  void downloadStarted(const std::shared_ptr<core::Element>& element,
                       const WebPackage& package) override;
  void downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) override;
  void downloadCompleted(const std::shared_ptr<core::Element>& element,
                         const zelutils::CowString& path) override;
  void downloadSkipped(const std::shared_ptr<core::Element>& element) override;
  void allDownloadsFinished() override {}
  void downloadsAborted() override;

  // ---- for tests
  // Sets the run state as a run would have left it.
  void setStateForTesting(std::int32_t state);
  // startInstallation with this body in place of installationThread.
  void startWorkerForTesting(std::function<void()> body);
  // As if the web packages had planned that many downloads (placeholder
  // packages that are never started).
  void planDownloadsForTesting(std::uint32_t count);
  // The features whose registrations runRegistrations makes, as the feature
  // installation would have collected them.
  void setInstalledFeaturesForTesting(FeatureList features) {
    installedFeatures_ = std::move(features);
  }
  // The write-speed calibration of the run writes within these limits.
  void setCalibrationLimitsForTesting(const CalibrationLimits& limits) {
    calibrationLimits_ = limits;
  }

 private:
  // Construction's planning, unless formobile.
  void plan();
  // The temporary feature-selection logic of modes 3, 4 and 6.
  void refreshSelectionWithoutPage();
  // The run cannot install: the line goes to the log, the reason (in the
  // user's language) to the controller for the end page.
  void refuseRun(const zelutils::CowString& logLine, const zelutils::CowString& reason);
  // Refuses the run for each required redistributable without a package
  // source.
  void refuseMissingRedistributables();
  // Refuses a device target whose top folder, a storage, is not there
  // (platform::missingStorageFolder with the product's folder name).
  void refuseMissingStorage();
  // Refuses the run for a package without a source: the line, followed by
  // the reason "The package of {1} is missing." (translated) with the
  // package's display name, which is also the end page's sentence.
  void refuseMissingPackage(const zelutils::CowString& logLine,
                            const zelutils::CowString& displayName);
  // Installs the required redistributables that are missing; a
  // RedistributableResult.
  std::int32_t installRedistributables();
  // Splits the features to install into local ones and downloads.
  void planDownloads(const FeatureList& toInstall, FeatureList& toDownload);
  // The make_config save; the controller's result code 0 when saved, else 1.
  void saveConfiguration();

  void startWorker(std::function<void()> body);
  // The worker body: the mode dispatch, INSTALL-EXIT, the session's end.
  void installationThread();
  // Sets "0000101A" from 0 to 1 on a "Wm6" target; true when it changed it.
  bool relaxSecurityPolicy();
  void restoreSecurityPolicy();

  // The four sequences of a run.
  void runInstallSequence();
  void uninstallRun();
  void backupOnlyRun();
  void newVersionRun();
  // The common failure end: state 4 (a cancelled run stays 3), the planned
  // downloads cancelled, and with an observer result code 1 (3) and failed.
  void failRun();

  // ---- the steps only the sequences use (InstallationSequences.cpp)
  // The UninstallProgressSink of the process's uninstall commands.
  class UninstallSink;
  // Runs every command of the controller's uninstall list; true when every
  // one passed.
  bool runUninstallList();
  // True when a program in the target folder is running (its ".exe" cannot
  // be opened for writing) and the user declined to look again.
  bool checkRunningPrograms();
  // The first ".exe" below the folder that cannot be opened for writing.
  bool findRunningProgram(const zelutils::CowString& folder);
  // Deletes the old installation's files when the user chose so and the
  // project allows it, keeping the WipeExceptions.
  void wipeOldInstallation();
  // A folder that no wipe and no removal may take: a storage root,
  // "\Windows", the temporary folder, the empty text, and (unless the
  // product made it) a special folder, the device's program folder of a
  // storage or the installers' folder.
  bool isProtectedFolder(const zelutils::CowString& folder, bool madeByProduct = false);
  // Waits for the downloads and installs each one as it completes.
  bool installDownloadedPackages();
  bool installCompletedDownload(const CompletedDownload& download);
  // ---- feature installation and removal (InstallationProcess_Features.cpp)
  // Device paths compared without regard to case, "\" as "/" and without
  // a trailing separator.
  struct PathLess {
    bool operator()(const zelutils::CowString& a, const zelutils::CowString& b) const;
  };
  // Use counts of the removal's folders and files; defined there.
  class UseCounts;
  // The folders the installed log records, each with whether it was on the
  // device before the product; taken before anything is removed.
  void collectRecordedFolders();
  // Starts the run's journal: the product's bounds, and the registry keys
  // the run may change as they stand before INSTALL-BEGIN. The journal's
  // file is written with the run's first change (a process that changes
  // nothing, its page left, writes none).
  void startJournal();
  // The run's journal settled: a run that committed is finished, any other
  // undone. Afterwards the controller's installed log is the one on the
  // device again.
  RunJournal::Settled settleJournal();
  // The commit point: every file the run made is flushed and the commit
  // entry written, then the files and folders the run could not remove are
  // written down for the next run and the run is finished.
  bool commitRun();
  // A folder the run's records meet: recorded before, or already there the
  // first time the run meets it.
  bool folderExistedBefore(const zelutils::CowString& folder);
  // Every folder the log records, with whether it was there before the
  // product: its features' folders and the folders it made outside them.
  static void addLogFolders(const InstalledLog& log,
                            std::map<zelutils::CowString, bool, PathLess>& folders);
  // Before the log is written: the folders this run made that none of the
  // log's features records (the installer data folder and those above it,
  // the folders of links) and the folders it could not remove go into the
  // log's list of folders the product made.
  void recordMadeFolders(InstalledLog& log);
  // Removes the emptied folders the product made, deepest first (the
  // uninstall run, once everything else is gone), each written down first.
  void removeEmptiedProductFolders();
  // A feature's file goes: moved to a saved copy when the run can be rolled
  // back, else deleted, written down in the journal either way; false when
  // it stays.
  bool removeProductFile(const zelutils::CowString& path, bool saved);
  // A folder the product made goes once empty (written down first); one
  // that is empty and stays (held) is kept for the next run.
  void removeProductFolder(const zelutils::CowString& folder);
  // The same for a folder written down before.
  void removeFolderOnce(const zelutils::CowString& folder);
  // Starts decoding the package of featuresToInstall_[index] when it comes
  // from the payload, holding at most `aheadBytes` of it: the first one so
  // that the steps before the features (the installer copy, the calibration)
  // overlap its decoding, each next one while the feature before installs.
  // installPackage takes it from there.
  void decodePackageEarly(std::size_t index, std::size_t aheadBytes);
  // Feeds the feature's package from its best source (or the given file)
  // into the reader, or for a folder source the sink; sourceKind tells what
  // keepPackage can keep (1 payload entry, 2 package file, 0 nothing).
  bool installPackage(const std::shared_ptr<core::Feature>& feature, FeaturePackageReader& reader,
                      PackageItemSink& sink, bool fromFile, const zelutils::CowString& path,
                      std::int32_t& sourceKind);
  // Creates the node (a folder with everything below it, or a file copied
  // from its source path) through the sink.
  bool copyFromFolder(const PathResolver& resolver, PackageItemSink& sink, core::ContentNode& node);
  // Keeps the installed package in the packages folder when the package
  // cache asked for it.
  void keepPackage(const std::shared_ptr<core::Feature>& feature, std::int32_t sourceKind,
                   const zelutils::CowString& path);
  // The install or uninstall script of the language template bound to the
  // feature (or its parent); false only when a script failed.
  bool runExtraFeatureScript(const std::shared_ptr<core::Feature>& feature, bool installing);
  // bytesDone less the bytes, never below 0.
  void giveBackBytes(std::uint64_t bytes);
  void removeShortcuts(const std::shared_ptr<core::Feature>& feature);
  // Removes what is below the folder; the folder itself stays. The files
  // and folders that go are written down first, all at once.
  void removeFolderTree(const std::shared_ptr<core::Feature>& feature, core::FolderNode& folder,
                        bool save, UseCounts& useCounts, std::uint64_t& filesDone);
  // Deletes the values of the four roots and the keys that are empty then.
  void removeRegistryEntries(const core::RegistryRoots& registry);
  void removeRegistryKey(HKEY root, const core::RegistryKey& key);
  void removeFileAssociations(const core::Feature& feature);

  // Step 22: the registrations, an outdated installer copy, "data.xml", the
  // first-installation records, the content recorder's pass and the
  // installed log. Nothing for a failed run that removed nothing; Failed
  // when a registration, the installer copy or a record could not be
  // written (the run is then undone).
  enum class Recording { Recorded, Nothing, Failed };
  Recording recordInstallation(bool allOk, bool removedAny);
  // The registration walk (installing) over the installed features'
  // content trees: the call point of runRegistrations.
  void registerInstalledFiles();
  // Writes each shortcut the installed log records of which a file (a link
  // or its boot copy) is missing or empty, for features whose files are
  // whole too; false when one could not be written.
  bool writeMissingLinks();
  // Writes a shortcut's files (written down first with their folders, a
  // link standing there moved to its saved copy).
  bool writeLinks(const core::Shortcut& shortcut, const std::vector<zelutils::CowString>& files,
                  const zelutils::CowString& target);
  // Makes each missing folder of the path (written down first).
  bool makeFolders(const zelutils::CowString& folder);
  // Replaces a record with the bytes (written down first, the old one to its
  // saved copy); false when it does not hold them.
  bool writeWholeFile(const std::vector<std::uint8_t>& bytes, const zelutils::CowString& path);
  // One installer copy through that platform access into the folder, for
  // the platform (5 counts as 4); false when it was not written.
  bool writeInstallerCopy(bool forPc, const std::shared_ptr<platform::PlatformAccess>& side,
                          const zelutils::CowString& folder, std::int32_t platform);
  // Removes the target folder and its emptied parents, stopping before a
  // protected folder.
  void removeTargetFolderChain();
  // The uninstall run, once its checks passed: true when the product is
  // gone; rolledBack when a file that stayed had everything put back.
  bool uninstallProduct(bool& rolledBack);
  // The uninstall run over nothing installed: what an earlier run left in
  // the installer data folder without an installed log goes.
  void finishEarlierUninstall();
  // The product lies on a storage card that is not in the device (none, or
  // another one): its target folder is not there, nor is a folder it could
  // be in.
  bool targetStorageMissing();
  // The files of removed features that could not be removed: the installed
  // log keeps them (the product still owns them), in their feature, marked
  // core::ContentFlagStayed.
  void keepStayedFiles();
  // Deletes the files so marked in the features of the installed log and
  // takes them out of it (one that still cannot go stays); true when one
  // went.
  bool removeStayedFiles();

  // Members; destroyed in the reverse order.
  InstallerController* controller_;
  PayloadArchive* payload_;
  InstallationObserver* observer_;
  std::shared_ptr<platform::PlatformAccess> halIn_;
  std::shared_ptr<platform::PlatformAccess> halOutForStopper_;
  std::shared_ptr<platform::PlatformAccess> halOut_;
  std::shared_ptr<ContentHooks> contentHooks_;
  WebPackages webPackages_;
  std::unique_ptr<BackupCreator> backupCreator_;
  std::shared_ptr<FullBackupRestore> backupRestorer_;
  // Made by the planning when the run can install.
  std::unique_ptr<InstalledContentRecorder> contentRecorder_;
  std::unique_ptr<RemainingTimeEstimator> timeEstimator_;
  std::unique_ptr<ProcessStopper> processStopper_;
  std::shared_ptr<RollbackStore> rollbackStore_;
  // The run's journal; none for formobile and make_config runs.
  std::unique_ptr<RunJournal> journal_;
  std::map<zelutils::CowString, bool, PathLess> recordedFolders_;
  // Each folder the run's records met, with whether it held something
  // before the run; the target folder and the folders above it from the
  // start (the run makes the target folder before its records meet it).
  std::map<zelutils::CowString, bool, PathLess> foldersMet_;
  // The files the removal of features should have taken that are still
  // there, each with its feature.
  struct StayedFile {
    std::shared_ptr<core::Feature> feature;
    zelutils::CowString path;
    std::uint32_t flags = 0;
  };
  std::vector<StayedFile> stayedFiles_;
  // The folders the run could not remove (held by a program).
  std::vector<zelutils::CowString> stayedFolders_;
  FeatureList featuresToRemove_;
  FeatureList featuresToInstall_;
  FeatureList installedFeatures_;

  // Guarded by lock_.
  mutable boost::mutex lock_;
  boost::condition_variable downloadCondition_;
  boost::condition_variable pauseCondition_;
  std::deque<CompletedDownload> completedDownloads_;
  std::int32_t state_ = RunStateConstructed;
  bool downloadsDone_ = false;
  bool aborted_ = false;

  boost::thread worker_;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::uint64_t bytesReported_ = 0;
  std::uint32_t webPackageCount_ = 0;
  std::uint32_t webPackagesInstalled_ = 0;
  bool keepPackages_ = false;
  bool canInstall_ = true;
  bool anyFeatureInstalled_ = false;
  // The security policy was relaxed for this run.
  bool policyRelaxed_ = false;
  // removeStayedFiles took files out of the installed log: a repair writes
  // the log too.
  bool stayedFilesRemoved_ = false;
  CalibrationLimits calibrationLimits_;

  // Run statistics (the worker; read after it ended).
  std::uint64_t filesWritten_ = 0;
  std::uint32_t startTick_ = 0;
  std::uint64_t elapsedMilliseconds_ = 0;
  std::uint64_t peakResidentBytes_ = 0;
};

}  // namespace instlogic
