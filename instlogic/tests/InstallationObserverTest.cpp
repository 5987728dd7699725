/*
 * Checks two things: how the end of a run sets the controller's install state, and how the
 * recording observer logs calls and plays back answers. The first test drives a RecordingObserver
 * bound to a controller and reads the state back from that controller. The other two use an
 * observer without a controller and compare its call log, once from one thread and once from two.
 */
#include "instlogic/engine/InstallationObserver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/model/Feature.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/RecordingObserver.h"

namespace instlogic {
namespace {

using testsupport::RecordingObserver;

class InstallationObserverTest : public testsupport::ControllerTest {};

TEST_F(InstallationObserverTest, EndOfRunSetsTheInstallState) {
  enum Call { Finished, Failed, BackupFinished };
  struct Case {
    Call call;
    // Passed to failed() and backupFinished(); finished() takes no argument, so its rows hold 0.
    std::int32_t argument;
    bool madeChanges;
    std::int32_t configurationMode;
    std::int32_t stateBefore;
    std::int32_t stateAfter;
  };
  // failed() turns InstallStateChanged into InstallStateFailed but keeps a state that already says
  // cancelled, rolled back or rollback failed. backupFinished() overwrites the earlier state: 0
  // gives changed even from failed, 5 gives cancelled and 7 gives failed.
  const Case cases[] = {
      {Finished, 0, true, ConfigurationModeNone, InstallStateChanged, InstallStateChanged},
      {Finished, 0, false, ConfigurationModeNone, InstallStateChanged, InstallStateUnchanged},
      {Finished, 0, false, ConfigurationModeUse, InstallStateChanged, InstallStateUnchanged},
      // make_config: the configuration step's state stays.
      {Finished, 0, false, ConfigurationModeMake, InstallStateFailed, InstallStateFailed},
      {Finished, 0, true, ConfigurationModeMake, InstallStateUnchanged, InstallStateUnchanged},
      {Failed, 1, true, ConfigurationModeNone, InstallStateChanged, InstallStateFailed},
      {Failed, 3, true, ConfigurationModeNone, InstallStateCancelled, InstallStateCancelled},
      {Failed, 1, true, ConfigurationModeNone, InstallStateRollbackFailed,
       InstallStateRollbackFailed},
      {Failed, 1, true, ConfigurationModeNone, InstallStateRolledBack, InstallStateRolledBack},
      {BackupFinished, 0, false, ConfigurationModeNone, InstallStateFailed, InstallStateChanged},
      {BackupFinished, 5, false, ConfigurationModeNone, InstallStateChanged, InstallStateCancelled},
      {BackupFinished, 7, false, ConfigurationModeNone, InstallStateChanged, InstallStateFailed},
  };
  for (const Case& c : cases) {
    InstallerOptions options;
    options.configurationMode = c.configurationMode;
    makeController(options);
    controller().setMadeChanges(c.madeChanges);
    controller().setInstallState(c.stateBefore);
    // Lives for one row, so it is gone before the next row calls makeController().
    RecordingObserver observer(&controller());
    switch (c.call) {
      case Finished:
        observer.finished();
        break;
      case Failed:
        observer.failed(c.argument);
        break;
      case BackupFinished:
        observer.backupFinished(c.argument);
        break;
    }
    EXPECT_EQ(controller().getInstallState(), c.stateAfter)
        << "call " << c.call << " argument " << c.argument << " from " << c.stateBefore;
  }
}

TEST(RecordingObserverTest, RecordsCallsAndAnswersFromScript) {
  RecordingObserver observer;
  // Answers are queued per question and used up in order: askRollback gives true, then false. A
  // question with no answer left, or none scripted, gives false.
  observer.addAnswer(u"askRollback", true);
  observer.addAnswer(u"askRollback", false);
  observer.addAnswer(u"askSkipFailedFeature", true);
  auto package = std::make_shared<core::Feature>();
  ASSERT_TRUE(package->setName(u"Maps"));

  observer.begin(2);
  observer.onFile(u"\\P\\a", 1);
  // More than 32 bits can hold, so a narrowed byte count would show up in the recorded text.
  observer.progress(u"Copying", 5000000000ULL);
  observer.backupStarted(true, 100);
  // A package is recorded by its name and a null pointer as "null", so both forms are covered.
  observer.downloadsFinished(-2, package);
  observer.downloadsFinished(0, nullptr);
  observer.redistributableStarted(u"VC");
  EXPECT_TRUE(observer.askRollback());
  EXPECT_FALSE(observer.askRollback());
  EXPECT_FALSE(observer.askRollback());  // nothing scripted left
  EXPECT_TRUE(observer.askSkipFailedFeature(u"Maps"));
  EXPECT_FALSE(observer.askRetryDownload(u"Maps"));

  // Questions are logged whether or not an answer was scripted, hence three askRollback entries
  // for two answers.
  EXPECT_EQ(observer.calls(),
            (std::vector<std::u16string>{
                u"begin(2)", u"onFile(\\P\\a, 1)", u"progress(Copying, 5000000000)",
                u"backupStarted(true, 100)", u"downloadsFinished(-2, Maps)",
                u"downloadsFinished(0, null)", u"redistributableStarted(VC)", u"askRollback()",
                u"askRollback()", u"askRollback()", u"askSkipFailedFeature(Maps)",
                u"askRetryDownload(Maps)"}));
  EXPECT_EQ(observer.callsOf(u"downloadsFinished").size(), 2u);
}

TEST(RecordingObserverTest, RecordsFromTwoThreadsAtOnce) {
  RecordingObserver observer;
  constexpr int kCalls = 500;
  std::thread downloads([&] {
    for (int i = 0; i < kCalls; ++i) observer.downloadItemProgress(u"pkg", i);
  });
  // Both loops append to the same log at once; a lost entry would leave one of the counts below
  // 500.
  for (int i = 0; i < kCalls; ++i) observer.progress(u"file", i);
  // The log is read after the join, when no other thread can still add to it.
  downloads.join();
  EXPECT_EQ(observer.callsOf(u"downloadItemProgress").size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(observer.callsOf(u"progress").size(), static_cast<std::size_t>(kCalls));
}

}  // namespace
}  // namespace instlogic
