/*
 * Runs the installation process against a test device and checks its run states, download queue,
 * security policy handling, progress, planning and statistics, then the stopper for programs that
 * hold files. Most tests prepare a payload, adjust the controller, and then make the process,
 * because the plan and any refusal can already be read from a process that has not started. The
 * work itself happens on a worker thread, so tests steer it through write hooks, promises and
 * condition variables and read results after waiting for its end. A fake clock stands in for time
 * where durations are checked. The stopper tests replace the platform's process sessions with a
 * recording subclass and compare the order of its calls.
 */
#include "instlogic/engine/InstallationProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/Scriptable.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/engine/ProcessStopper.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Registry.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/FakeClock.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"

namespace {

using instlogic::InstallationProcess;
using instlogic::InstallerOptions;
using testsupport::Bytes;
using testsupport::RecordingPlatformAccess;
using testsupport::RunFeature;

constexpr const char16_t* kPolicyKey = u"\\Security\\Policies\\Policies";
constexpr const char16_t* kPolicyValue = u"0000101A";

// The order matters: tests reach Program as subFeature(0) and Tools as subFeature(1), and expect
// plans in this order.
const std::vector<RunFeature> kTwoFeatures = {
    {"Program", {{u"app.exe", Bytes(3000, 7)}, {u"sub\\data.bin", Bytes(500, 9)}}},
    {"Tools", {{u"tool.txt", Bytes(40, 1)}}},
};

// Copies the names into standard strings, so a whole plan can be compared with a list in one
// check.
std::vector<std::u16string> namesOf(const InstallationProcess::FeatureList& features) {
  std::vector<std::u16string> names;
  for (const auto& feature : features) names.push_back(feature->fullName().c_str());
  return names;
}

class InstallationProcessTest : public testsupport::InstallRunFixture {};

// ---- run states

TEST_F(InstallationProcessTest, CancelResumeAndConfirmFollowTheStateTable) {
  preparePayload(kTwoFeatures);
  InstallationProcess& process = makeProcess();
  struct Row {
    const char* operation;
    void (InstallationProcess::*call)();
    // Indexed by the state before the call. For example, requestCancel has 2 at index 1: called in
    // state 1, it moves the process to state 2.
    std::int32_t next[6];  // from states 0 to 5
  };
  // States 0, 3, 4 and 5 are left alone by all three calls. resumeRun undoes requestCancel (2 back
  // to 1), and confirmCancel takes both 1 and 2 to 3, so it needs no request before it.
  const Row rows[] = {
      {"requestCancel", &InstallationProcess::requestCancel, {0, 2, 2, 3, 4, 5}},
      {"resumeRun", &InstallationProcess::resumeRun, {0, 1, 1, 3, 4, 5}},
      {"confirmCancel", &InstallationProcess::confirmCancel, {0, 3, 3, 3, 4, 5}},
  };
  for (const Row& row : rows) {
    for (std::int32_t from = 0; from < 6; ++from) {
      process.setStateForTesting(from);
      (process.*row.call)();
      EXPECT_EQ(process.getState(), row.next[from]) << row.operation << " from " << from;
    }
  }
  // Puts back the state a newly made process has, so that teardown does not meet the last state
  // forced by the loop.
  process.setStateForTesting(instlogic::RunStateConstructed);
}

// A worker that pauses for the user's answer: how each way out wakes it.
TEST_F(InstallationProcessTest, PausedWorkerWakesOnResumeConfirmAndDestruction) {
  preparePayload(kTwoFeatures);
  enum class Answer { Resume, Confirm, Destroy };
  for (const Answer answer : {Answer::Resume, Answer::Confirm, Answer::Destroy}) {
    InstallationProcess& process = makeProcess();
    // Holds the answer back until the worker has requested the cancel. Without it resumeRun could
    // come first and do nothing, and the worker would then pause with nobody left to wake it.
    std::promise<void> pausing;
    bool cancelled = false;
    process.startWorkerForTesting([&] {
      process.requestCancel();
      pausing.set_value();
      // The answer may arrive before this call is reached. The state is then no longer paused, and
      // the call has to return at once with the same result.
      cancelled = process.waitWhilePaused();
    });
    pausing.get_future().wait();
    switch (answer) {
      case Answer::Resume:
        process.resumeRun();
        // The worker writes the plain bool cancelled, so it may be read only after the worker has
        // ended.
        process.waitForEnd();
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(process.getState(), instlogic::RunStateRunning);
        break;
      case Answer::Confirm:
        process.confirmCancel();
        process.waitForEnd();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(process.getState(), instlogic::RunStateCancelled);
        break;
      case Answer::Destroy:
        // Destruction has to wake the paused worker and wait for it, since the worker uses locals
        // of this loop. The process reference is dead afterwards, so cancelled is checked and the
        // state is not.
        destroyProcess();
        EXPECT_TRUE(cancelled);
        break;
    }
  }
}

// A first installation cancelled after it made the target folder, before
// any file of the product is written (during the write-speed calibration),
// leaves the device as it was: the target folder, the installers' folder
// and the folders above them that it made go too.
TEST_F(InstallationProcessTest, ACancelledFirstInstallationLeavesTheDeviceAsBefore) {
  addPayloadEntry(u"DeviceInstaller_" + core::platformName(core::PlatformWm6, true), Bytes(100, 0));
  preparePayload(kTwoFeatures, instlogic::WizardModeInstall, core::PlatformWm6);
  // A device has its "\\Windows", which holds the installers' folder.
  ASSERT_TRUE(platform()->createDirectory(u"\\Windows"));
  // Left out of both snapshots, so changes below these two folders do not count as differences.
  const std::vector<std::u16string> skip = {u"\\Storage Card",
                                            controller().getTempFolder().c_str()};
  const testsupport::DeviceSnapshot before = testsupport::DeviceSnapshot::take(*platform(), skip);
  // Makes sure the run has to create this folder itself; otherwise the comparison could not show
  // that a created parent folder is removed again.
  ASSERT_FALSE(platform()->exists(u"\\Program Files", nullptr));
  // The hook is set before the process exists, so it captures this pointer by reference. The
  // pointer must be filled in before startInstallation, as the hook uses it without a null check.
  InstallationProcess* running = nullptr;
  recording().setWriteHook([&](const zelutils::CowString& path, std::int32_t) {
    // Lets other writes pass. Requesting and confirming together leaves no pause to wait in, and a
    // repeat on a later matching write changes nothing, because a cancelled process stays
    // cancelled.
    if (path.view().find(u"_ki_tme_") == std::u16string_view::npos) return;
    running->requestCancel();
    running->confirmCancel();
  });
  running = &makeProcess();
  running->startInstallation();
  running->waitForEnd();
  EXPECT_EQ(running->getState(), instlogic::RunStateCancelled);
  // The comparison yields a list of differences; comparing it with an empty list makes a failure
  // print what was left behind or lost.
  EXPECT_EQ(before.compare(testsupport::DeviceSnapshot::take(*platform(), skip)),
            std::vector<std::string>{});
}

// A cancel confirmed while the maintenance copy of a first installation is
// written stops the copy at its next chunk: on a device that writes a
// megabyte a second (of the fake clock) the run ends within a second of the
// cancel, not once the whole program is written, and leaves no copy.
TEST_F(InstallationProcessTest, ACancelWhileTheMaintenanceCopyIsWrittenEndsTheRunWithinASecond) {
  constexpr std::uint64_t kMegabyte = 1u << 20;
  testsupport::FakeClock clock;
  clock.install();
  // At a megabyte a second, 8 megabytes take about 8000 ms of fake time, far above the limit of
  // 1000 ms, so a copy that ran to its end would fail the test.
  addPayloadEntry(u"DeviceInstaller_" + core::platformName(core::PlatformWm6, true),
                  Bytes(8 * kMegabyte, 0));
  preparePayload(kTwoFeatures, instlogic::WizardModeInstall, core::PlatformWm6);
  std::mutex mutex;
  std::condition_variable changed;
  bool writing = false;
  bool cancelled = false;
  recording().setWriteHook([&](const zelutils::CowString& path, std::int32_t count) {
    // The first write to setup.exe reports itself and blocks until the test has cancelled. Later
    // writes find cancelled already true and pass straight through, adding their time to the
    // clock.
    if (path.view().find(u"setup.exe") == std::u16string_view::npos) return;
    std::unique_lock lock(mutex);
    writing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return cancelled; });
    // Time grows with the size of the write: 65536 bytes give 65536 * 1000 / 1048576 = 62 ms,
    // rounded down. A write of fewer than 1049 bytes adds nothing.
    clock.advanceMilliseconds(static_cast<std::uint64_t>(count) * 1000 / kMegabyte);
  });
  InstallationProcess& process = makeProcess();
  process.startInstallation();
  std::uint64_t cancelledAt = 0;
  {
    // Waiting releases the mutex, so the hook can announce its write. From then on the test holds
    // the mutex until the cancel is confirmed and the time noted, so the hook cannot advance the
    // clock in between.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return writing; });
    process.requestCancel();
    process.confirmCancel();
    cancelledAt = clock.monotonicMilliseconds();
    cancelled = true;
    changed.notify_all();
  }
  process.waitForEnd();
  EXPECT_LE(clock.monotonicMilliseconds() - cancelledAt, 1000u);
  EXPECT_EQ(process.getState(), instlogic::RunStateCancelled);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateCancelled);
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Program Files" / "Test Program"));
  EXPECT_FALSE(platform()->exists(controller().getInstallerDataFolder(), nullptr));
}

TEST_F(InstallationProcessTest, AbortedDownloadsCountAsCancelledAfterAPause) {
  preparePayload(kTwoFeatures);
  InstallationProcess& process = makeProcess();
  process.setStateForTesting(instlogic::RunStateRunning);
  EXPECT_FALSE(process.waitWhilePaused());
  // The state is not set to cancelled here, yet waitWhilePaused changes from false to true: an
  // aborted download is a second reason to stop.
  process.downloadsAborted();
  EXPECT_TRUE(process.waitWhilePaused());
}

// ---- the queue of completed downloads

TEST_F(InstallationProcessTest, CompletedDownloadsComeFirstInFirstOutAndOtherElementsAreIgnored) {
  preparePayload(kTwoFeatures);
  InstallationProcess& process = makeProcess();
  // Needed for the worker's wait further down: a process without planned downloads answers at once
  // instead of waiting.
  process.planDownloadsForTesting(2);
  const auto root = controller().getFeatureRoot();
  const auto redistributable = std::make_shared<core::Redistributable>();
  // The redistributable is reported before either feature, and skipped between them, so if it were
  // queued it would turn up in the takes below.
  process.downloadCompleted(redistributable, u"\\Temp\\redist.lzma");
  process.downloadCompleted(root->subFeature(1), u"\\Temp\\tools.lzma");
  process.downloadSkipped(redistributable);
  process.downloadSkipped(root->subFeature(0));

  const auto first = process.takeCompletedDownload();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->element, root->subFeature(1));
  EXPECT_FALSE(first->failed);
  EXPECT_EQ(first->packagePath, u"\\Temp\\tools.lzma");
  // A skipped download is queued too, marked as failed and without a path, so the worker learns
  // that this feature's package will not come.
  const auto second = process.takeCompletedDownload();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->element, root->subFeature(0));
  EXPECT_TRUE(second->failed);
  EXPECT_TRUE(second->packagePath.isEmpty());

  // A waiting worker gets the next one as it arrives.
  std::optional<instlogic::CompletedDownload> third;
  // Either thread may be first: the worker finds the package already queued, or waits until it is.
  // Both must give the same result, even though two downloads were planned and two have been
  // taken.
  std::thread worker([&] { third = process.takeCompletedDownload(); });
  process.downloadCompleted(root->subFeature(0), u"\\Temp\\program.lzma");
  worker.join();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->packagePath, u"\\Temp\\program.lzma");
}

TEST_F(InstallationProcessTest, WaitForADownloadEndsWhenThereIsNoneToCome) {
  preparePayload(kTwoFeatures);
  // Without planned downloads nothing will come: none at once.
  EXPECT_FALSE(makeProcess().takeCompletedDownload());

  for (const bool abort : {true, false}) {
    InstallationProcess& process = makeProcess();
    // With one download planned and none delivered the worker has a reason to wait, so its return
    // is due to the abort or the cancel.
    process.planDownloadsForTesting(1);
    process.setStateForTesting(instlogic::RunStateRunning);
    // Starts out filled, so an empty value afterwards proves that the call returned and gave
    // nothing.
    std::optional<instlogic::CompletedDownload> taken{instlogic::CompletedDownload{}};
    std::thread worker([&] { taken = process.takeCompletedDownload(); });
    if (abort) {
      process.downloadsAborted();
    } else {
      process.confirmCancel();
    }
    worker.join();
    EXPECT_FALSE(taken) << (abort ? "aborted" : "cancelled");
    EXPECT_EQ(process.waitWhilePaused(), true);
  }
}

// ---- the security policy of "Wm6" targets

struct PolicyCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the suite.
  const char* name;
  std::int32_t targetPlatform;
  std::int32_t wizardMode;
  // Empty means the value is absent from the registry before the run, which is a different case
  // from a value of 0.
  std::optional<std::uint32_t> seeded;
  // The values written during the run, in order.
  std::vector<std::uint32_t> written;
};

class SecurityPolicyTest : public testsupport::InstallRunFixture,
                           public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(SecurityPolicyTest, IsRelaxedForTheRunOnlyOnWm6FromZero) {
  const PolicyCase& c = GetParam();
  preparePayload(kTwoFeatures, c.wizardMode, c.targetPlatform);
  if (c.seeded) {
    ASSERT_TRUE(
        platform()->setRegistryDword(HKEY_LOCAL_MACHINE, kPolicyKey, 0, kPolicyValue, *c.seeded));
  }
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateDone);

  std::vector<std::uint32_t> written;
  for (const RecordingPlatformAccess::RegistryChange& change : recording().registryChanges()) {
    // A run changes other registry values as well; this keeps the writes to the policy value, in
    // the order they were made.
    if (change.valueName != kPolicyValue) continue;
    EXPECT_EQ(change.kind, RecordingPlatformAccess::RegistryChange::SetValue);
    EXPECT_EQ(change.type, REG_DWORD);
    ASSERT_EQ(change.data.size(), 4u);
    // Puts the DWORD together from its lowest byte up: the bytes 1, 0, 0, 0 give 1. The top byte
    // is made unsigned before the shift, because a byte of 128 or more shifted by 24 does not fit
    // a signed int.
    written.push_back(change.data[0] | change.data[1] << 8 | change.data[2] << 16 |
                      static_cast<std::uint32_t>(change.data[3]) << 24);
  }
  EXPECT_EQ(written, c.written);
  std::uint32_t after = 0;
  // The read must succeed exactly when the value was seeded, so a run may neither create a missing
  // value nor delete an existing one.
  EXPECT_EQ(platform()->getRegistryDword(HKEY_LOCAL_MACHINE, kPolicyKey, 0, kPolicyValue, after),
            c.seeded.has_value());
  if (c.seeded) {
    EXPECT_EQ(after, *c.seeded);
  }
}

// Just the first case expects writes: 1 for the run, then 0 to restore it. A value that is already
// 1 or missing, another platform, and an uninstallation leave the registry value untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityPolicyTest,
    ::testing::Values(
        PolicyCase{"Wm6FromZero", core::PlatformWm6, instlogic::WizardModeInstall, 0, {1, 0}},
        PolicyCase{"Wm6AlreadyOne", core::PlatformWm6, instlogic::WizardModeInstall, 1, {}},
        PolicyCase{"Wm6Missing", core::PlatformWm6, instlogic::WizardModeInstall, {}, {}},
        PolicyCase{"OtherPlatform", core::PlatformQN6, instlogic::WizardModeInstall, 0, {}},
        PolicyCase{"Wm6Uninstall", core::PlatformWm6, instlogic::WizardModeUninstall, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- progress

TEST_F(InstallationProcessTest, ProgressIsReportedInStepsOfMoreThanAHundredthOfTheTotal) {
  struct Case {
    std::int64_t reqSpace;
    bool withObserver;
    std::vector<std::uint32_t> deltas;
    std::vector<std::u16string> progress;
  };
  // With a total of 1000 the step is 10, and a report needs more than that. After 10 nothing is
  // sent, and 11 is sent; 21 is only 10 further on, so the next report is 22. With a total of 0
  // any growth is reported, but a delta of 0 is not.
  const Case cases[] = {
      {0, true, {1, 0, 2}, {u"progress(f, 1)", u"progress(f, 3)"}},
      {1000, true, {10, 1, 10, 1}, {u"progress(f, 11)", u"progress(f, 22)"}},
      {1000, false, {10, 1, 10, 1}, {}},
  };
  for (const Case& c : cases) {
    makeRunController();
    preparePayload({{"Program", {}}});
    // Set before the process is made, which takes its total from this space and not from the
    // feature's empty file list.
    controller().getFeatureRoot()->subFeature(0)->setReqSpace(c.reqSpace);
    InstallationProcess& process = makeProcess(c.withObserver);
    EXPECT_EQ(process.getTotalBytes(), static_cast<std::uint64_t>(c.reqSpace));
    std::uint64_t sum = 0;
    for (const std::uint32_t delta : c.deltas) {
      process.reportBytes(u"f", delta);
      sum += delta;
    }
    EXPECT_EQ(observer().callsOf(u"progress"), c.progress) << c.reqSpace;
    // Bytes are counted even when no report is due or no observer is there: 10 + 1 + 10 + 1 gives
    // 22 in both cases with a total of 1000.
    EXPECT_EQ(process.getRunStatistics().bytesDone, sum);
  }
}

TEST_F(InstallationProcessTest, RemainingTimeReachesTheObserver) {
  preparePayload(kTwoFeatures);
  makeProcess().remainingTimeChanged(42);
  EXPECT_EQ(observer().callsOf(u"remainingTime"),
            std::vector<std::u16string>{u"remainingTime(42)"});
  // Without an observer the call must simply do nothing; the count stays at the one entry from the
  // process before.
  makeProcess(false).remainingTimeChanged(43);
  EXPECT_EQ(observer().callsOf(u"remainingTime").size(), 1u);
}

// ---- construction and planning

TEST_F(InstallationProcessTest, PlansTheSelectedFeaturesInDocumentOrder) {
  preparePayload(kTwoFeatures);
  controller().getFeatureRoot()->subFeature(0)->setReqSpace(3500);
  controller().getFeatureRoot()->subFeature(1)->setReqSpace(40);
  InstallationProcess& process = makeProcess();
  EXPECT_TRUE(process.canInstall());
  // The sum of the two features' required space, 3500 + 40, known before the run starts.
  EXPECT_EQ(process.getTotalBytes(), 3540u);
  EXPECT_EQ(namesOf(process.getFeaturesToInstall()),
            (std::vector<std::u16string>{u"Feature/Program", u"Feature/Tools"}));
  EXPECT_TRUE(process.getFeaturesToRemove().empty());
  EXPECT_FALSE(process.hasPlannedDownloads());
  EXPECT_EQ(process.getState(), instlogic::RunStateConstructed);
}

TEST_F(InstallationProcessTest, NewVersionAndFormobileRunsPlanNoFeatures) {
  preparePayload(kTwoFeatures, instlogic::WizardModeNewVersion);
  controller().getFeatureRoot()->subFeature(0)->setReqSpace(3500);
  EXPECT_TRUE(makeProcess().getFeaturesToInstall().empty());

  InstallerOptions formobile;
  formobile.forMobile = true;
  makeRunController(formobile);
  preparePayload(kTwoFeatures);
  // Gives the feature a size, so the total of 0 below shows that it was left out of the plan and
  // not that it was empty.
  controller().getFeatureRoot()->subFeature(0)->setReqSpace(3500);
  InstallationProcess& process = makeProcess();
  EXPECT_EQ(process.getTotalBytes(), 0u);
  EXPECT_TRUE(process.getFeaturesToInstall().empty());
  EXPECT_TRUE(process.getFeaturesToRemove().empty());
}

TEST_F(InstallationProcessTest, FeatureWithoutPackageSourceRefusesTheRunBeforeAnyChange) {
  // A copy, because the shared list is constant and other tests need both features to have a
  // source.
  std::vector<RunFeature> features = kTwoFeatures;
  features[1].hasSource = false;
  preparePayload(features);
  // Capturing starts before the process is made, as the refusal is already known once it exists.
  testsupport::LogCapture log;
  InstallationProcess& process = makeProcess();
  EXPECT_FALSE(process.canInstall());
  // Starting a refused process must still end, and must leave both the registry and the target
  // folder untouched.
  run();
  EXPECT_EQ(controller().getFailureReason(), u"The package of Tools is missing.");
  const std::vector<std::u16string> lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(
               u"No package source for feature Feature/Tools: The package of Tools is "
               u"missing.") != std::u16string::npos;
  }));
  EXPECT_TRUE(recording().registryChanges().empty());
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Program Files" / "Test Program"));
}

// A target whose top folder is not there is refused before any change, with a
// reason that names what is missing: the device cannot tell a card that is
// not there from a folder that is not there, so neither is called a card.
TEST_F(InstallationProcessTest, ATargetBelowAMissingTopFolderSaysThatFolderIsMissing) {
  const struct {
    const char16_t* target;
    const char16_t* reason;  // empty: the run may install
  } cases[] = {
      {u"\\Test Program\\Sub",
       u"The target folder \\Test Program\\Sub lies in \\Test Program, which is neither a "
       u"storage of the device nor a folder in its root."},
      {u"\\SD Card\\Test Program",
       u"The target folder \\SD Card\\Test Program lies in \\SD Card, which is neither a "
       u"storage of the device nor a folder in its root."},
      {u"\\SD Card\\",
       u"The target folder \\SD Card\\ is neither a storage of the device nor a folder in its "
       u"root."},
      {u"\\Test Program", u""},
      {u"\\Program Files\\Test Program", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shim::toUtf8(std::u16string_view(c.target)));
    destroyProcess();
    makeRunController();
    preparePayload(kTwoFeatures, instlogic::WizardModeInstall, core::PlatformWm6);
    // Has to come before makeProcess, because the target is judged while the process is made.
    controller().getPathResolver()->setBaseFolder(c.target);
    InstallationProcess& process = makeProcess();
    // A reason whose first character is the terminator is empty, which stands for a target that is
    // accepted.
    EXPECT_EQ(process.canInstall(), *c.reason == u'\0');
    EXPECT_EQ(controller().getFailureReason(), c.reason);
  }
  // Holds for the accepted targets too: the processes are made but not started, and making one
  // creates no folder.
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Test Program"));
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "SD Card"));
}

TEST_F(InstallationProcessTest, MakeConfigWritesTheRunsChoicesInPlaceOfInstalling) {
  // The second path lies in a folder that does not exist, so the file cannot be written and the
  // state must become failed.
  for (const char16_t* file : {u"\\config.xml", u"\\missing folder\\config.xml"}) {
    const bool writable = std::u16string_view(file) == u"\\config.xml";
    SCOPED_TRACE(writable);
    InstallerOptions options;
    options.configurationMode = instlogic::ConfigurationModeMake;
    options.configurationFile = file;
    makeRunController(options);
    preparePayload(kTwoFeatures);
    // The file is written while the process is made; no run is started before the state and the
    // file are checked.
    InstallationProcess& process = makeProcess();
    EXPECT_TRUE(process.getFeaturesToInstall().empty());
    EXPECT_EQ(controller().getInstallState(),
              writable ? instlogic::InstallStateChanged : instlogic::InstallStateFailed);

    // Reads the file back through a separate object, so the checks see what was stored and not
    // what the process holds in memory.
    instlogic::AdministrativeData saved(platform());
    bool formatError = false;
    ASSERT_EQ(saved.load(file, formatError), writable);
    if (!writable) continue;
    EXPECT_EQ(saved.getTargetPlatform(), core::PlatformWin32);
    EXPECT_EQ(saved.getTargetDir(), controller().getPathResolver()->baseFolder());
    EXPECT_EQ(saved.featureCount(), static_cast<int>(kTwoFeatures.size()));
  }
}

TEST_F(InstallationProcessTest, RunWithoutObserverEndsDone) {
  preparePayload(kTwoFeatures);
  makeProcess(false);
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateDone);
  EXPECT_TRUE(observer().calls().empty());

  // Repeats the run with an observer on the same device, to show that the empty call list above
  // came from the missing observer.
  makeProcess();
  run();
  EXPECT_EQ(observer().calls().back(), u"finished()");
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
}

// ---- run statistics

TEST_F(InstallationProcessTest, RunStatisticsMeasureTheWorker) {
  testsupport::FakeClock clock;
  clock.install();
  preparePayload(kTwoFeatures);
  controller().getFeatureRoot()->subFeature(0)->setReqSpace(5000);
  InstallationProcess& process = makeProcess();
  process.startWorkerForTesting([&] {
    for (const std::uint32_t bytes : {100u, 2000u, 7u}) {
      process.reportBytes(u"f", bytes);
      clock.advanceMilliseconds(400);
      // Each call counts as one written file, so three calls give filesWritten 3, while the byte
      // sum 100 + 2000 + 7 = 2107 comes from reportBytes.
      process.recordThroughput(bytes);
    }
    // Time after the last file counts as well: 3 * 400 + 34 = 1234 ms for the whole worker.
    clock.advanceMilliseconds(34);
  });
  process.waitForEnd();
  const instlogic::RunStatistics statistics = process.getRunStatistics();
  EXPECT_EQ(statistics.totalBytes, 5000u);
  EXPECT_EQ(statistics.bytesDone, 2107u);
  EXPECT_EQ(statistics.filesWritten, 3u);
  EXPECT_EQ(statistics.milliseconds, 1234u);
  // Memory use is not under the test's control, so it can only be checked for being measured at
  // all.
  EXPECT_GT(statistics.peakResidentBytes, 0u);
}

// ---- stopping programs that hold files

// Sessions open and programs register, except "locked.exe".
class SessionPlatformAccess : public RecordingPlatformAccess {
 public:
  using RecordingPlatformAccess::RecordingPlatformAccess;

  bool processSessionStart(std::int32_t& session) override {
    calls.push_back(u"start");
    // An arbitrary number that registration expects back, so a stopper that passes on a wrong
    // session fails to register its programs.
    session = 7;
    return startSucceeds;
  }
  bool processSessionRegister(std::int32_t session, std::int32_t count,
                              const platform::ProcessRecord& process) override {
    // Recorded before the result is decided, so refused programs appear in the list too.
    calls.push_back(u"register " + std::u16string(process.imageName.c_str()));
    return session == 7 && count == 1 && process.imageName != u"locked.exe";
  }
  bool processSessionShutdown(std::int32_t) override {
    calls.push_back(u"shutdown");
    return true;
  }
  bool processSessionRestart(std::int32_t) override {
    calls.push_back(u"restart");
    return true;
  }
  bool processSessionEnd(std::int32_t) override {
    calls.push_back(u"end");
    return true;
  }

  bool startSucceeds = true;
  std::vector<std::u16string> calls;
};

class ProcessStopperTest : public testsupport::ControllerTest {
 protected:
  // Shared with the stopper under test, so the test can change its answers and read its calls
  // while the stopper uses it.
  std::shared_ptr<SessionPlatformAccess> sessions_ =
      std::make_shared<SessionPlatformAccess>(platform());
};

std::vector<platform::ProcessRecord> records(std::initializer_list<const char16_t*> images) {
  std::vector<platform::ProcessRecord> result;
  for (const char16_t* image : images) {
    platform::ProcessRecord record;
    record.imageName = image;
    result.push_back(record);
  }
  return result;
}

TEST_F(ProcessStopperTest, StopsOnlyProgramsOtherThanTheShell) {
  struct Case {
    std::vector<platform::ProcessRecord> processes;
    bool stopped;
    bool shutDown;
  };
  // A folder and upper case do not matter, but the shell, a file that is not an .exe and a program
  // that fails to register are not stopped. With a.exe and b.dll the first is still shut down,
  // though the result is false. An empty list succeeds without a shutdown.
  const Case cases[] = {
      {records({u"a.exe"}), true, true},
      {records({u"\\Windows\\A.EXE"}), true, true},
      {records({u"Explorer.exe"}), false, false},
      {records({u"b.dll"}), false, false},
      {records({u"locked.exe"}), false, false},
      {records({u"a.exe", u"b.dll"}), false, true},
      {records({}), true, false},
  };
  for (const Case& c : cases) {
    instlogic::ProcessStopper stopper(controller(), sessions_);
    // Drops the calls recorded for the row before, so a shutdown found below belongs to this row.
    sessions_->calls.clear();
    EXPECT_EQ(stopper.stopProcesses(c.processes), c.stopped) << c.processes.size();
    const bool shutDown = std::find(sessions_->calls.begin(), sessions_->calls.end(),
                                    u"shutdown") != sessions_->calls.end();
    EXPECT_EQ(shutDown, c.shutDown);
    // The session is open after every row, even for an empty list or when nothing could be
    // stopped; closing it is left to endSession.
    EXPECT_EQ(stopper.sessionState(), instlogic::ProcessStopper::SessionOpen);
  }
}

TEST_F(ProcessStopperTest, EndSessionRestartsAndEndsOnlyAnOpenSession) {
  instlogic::ProcessStopper stopper(controller(), sessions_);
  stopper.endSession();
  EXPECT_TRUE(sessions_->calls.empty());
  EXPECT_TRUE(stopper.stopProcesses(records({u"a.exe"})));
  EXPECT_TRUE(stopper.stopProcesses(records({u"c.exe"})));
  stopper.endSession();
  stopper.endSession();
  // Two stops share one session, so there is a single start. Programs are restarted before the
  // session ends, and the endSession calls made before the first stop and after the session was
  // closed add nothing.
  EXPECT_EQ(sessions_->calls,
            (std::vector<std::u16string>{u"start", u"register a.exe", u"shutdown",
                                         u"register c.exe", u"shutdown", u"restart", u"end"}));
  EXPECT_EQ(stopper.sessionState(), instlogic::ProcessStopper::SessionNone);
}

TEST_F(ProcessStopperTest, SessionThatCannotBeOpenedIsNotTriedAgain) {
  sessions_->startSucceeds = false;
  instlogic::ProcessStopper stopper(controller(), sessions_);
  EXPECT_FALSE(stopper.stopProcesses(records({u"a.exe"})));
  // An empty list succeeds with an open session but fails here: the failed start is remembered,
  // and "start" stays the only recorded call.
  EXPECT_FALSE(stopper.stopProcesses(records({})));
  stopper.endSession();
  EXPECT_EQ(sessions_->calls, std::vector<std::u16string>{u"start"});
  EXPECT_EQ(stopper.sessionState(), instlogic::ProcessStopper::SessionUnavailable);
}

// The device's own platform access has no process sessions.
TEST_F(ProcessStopperTest, DeviceCannotStopPrograms) {
  instlogic::ProcessStopper stopper(controller(), platform());
  EXPECT_FALSE(stopper.stopProcesses(records({u"a.exe"})));
}

}  // namespace
