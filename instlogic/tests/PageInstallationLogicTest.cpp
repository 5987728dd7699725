/*
 * Tests the logic behind the installation page, which stands between the engine and the page's
 * listener. Engine reports go in through the observer operations and come out as listener calls,
 * as questions to the user or as the controller's install state, and recording doubles keep what
 * came out. Further tests cover cancelling, the banners and the waiter that replaces the listener
 * in unattended runs. Many tests call the logic directly without a worker; the later ones run a
 * scripted worker or the real process and wait for its end before they look at the results.
 */
#include "instlogic/wizard/PageInstallationLogic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/model/BannerElement.h"
#include "core/model/InstallData.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/wizard/InstallProgressListener.h"
#include "instlogic/wizard/InstallationWaiter.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageSwitching.h"
#include "platform/PathText.h"
#include "testsupport/FakeClock.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/RecordingUserQuestions.h"

namespace {

using instlogic::InstallationWaiter;
using instlogic::InstallerOptions;
using instlogic::InstallProgressListener;
using instlogic::PageInstallationLogic;
using testsupport::Bytes;
using testsupport::RunFeature;
using zelutils::CowString;

// Two small files, one of them in a subfolder, so that a real run has both a folder to make and
// files to write.
const std::vector<RunFeature> kOneFeature = {
    {"Program", {{u"app.exe", Bytes(3000, 7)}, {u"sub\\data.bin", Bytes(500, 9)}}},
};

// Digits are plain ASCII, so widening them one by one gives the right UTF-16 text.
std::u16string num(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string flag(bool value) { return value ? u"true" : u"false"; }

// Records every listener call as "name(arguments)"; safe from several
// threads.
class RecordingListener final : public InstallProgressListener {
 public:
  // Hands out a copy made under the lock, so the caller can walk through it while another thread
  // still adds calls.
  std::vector<std::u16string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
  }

  void beginOverall(std::uint64_t totalKb) override { add(u"beginOverall(" + num(totalKb) + u")"); }
  void setOverallDone(const CowString& text, std::uint64_t doneKb) override {
    add(u"setOverallDone(" + std::u16string(text.view()) + u"," + num(doneKb) + u")");
  }
  void finish(bool success, bool changed, bool closeWizard) override {
    add(u"finish(" + flag(success) + u"," + flag(changed) + u"," + flag(closeWizard) + u")");
  }
  void confirmCancel() override { add(u"confirmCancel()"); }
  void setWaitingForDownload(bool waiting) override {
    add(u"setWaitingForDownload(" + flag(waiting) + u")");
  }
  void setItemProgress(const CowString& name, std::uint64_t bytesDone) override {
    add(u"setItemProgress(" + std::u16string(name.view()) + u"," + num(bytesDone) + u")");
  }
  void beginItem(std::uint64_t totalBytes) override { add(u"beginItem(" + num(totalBytes) + u")"); }
  void endItem(bool failed) override { add(u"endItem(" + flag(failed) + u")"); }
  void setSecondsRemaining(std::uint32_t seconds) override {
    add(u"setSecondsRemaining(" + num(seconds) + u")");
  }
  void beginValidation() override { add(u"beginValidation()"); }
  void beginRedistributables(std::int32_t count) override {
    // A negative count would show up as a huge number, -1 as 18446744073709551615, and so fail the
    // comparison.
    add(u"beginRedistributables(" + num(static_cast<std::uint64_t>(count)) + u")");
  }
  void setRedistributable(const CowString& name) override {
    add(u"setRedistributable(" + std::u16string(name.view()) + u")");
  }
  void stepRedistributable() override { add(u"stepRedistributable()"); }
  void updateOverall() override { add(u"updateOverall()"); }
  void endValidation() override { add(u"endValidation()"); }
  void setPhase(std::int32_t phase) override {
    add(u"setPhase(" + num(static_cast<std::uint64_t>(phase)) + u")");
  }
  void keepOnTop(std::uint32_t first, std::uint32_t second) override {
    add(u"keepOnTop(" + num(first) + u"," + num(second) + u")");
  }
  void setOverallPosition(const CowString& text, std::uint64_t position) override {
    add(u"setOverallPosition(" + std::u16string(text.view()) + u"," + num(position) + u")");
  }
  void beginBackupOverall(std::uint64_t totalKb) override {
    add(u"beginBackupOverall(" + num(totalKb) + u")");
  }
  void setOverallValue(const CowString& text, std::uint64_t position) override {
    add(u"setOverallValue(" + std::u16string(text.view()) + u"," + num(position) + u")");
  }
  void finishSimple(bool success) override { add(u"finishSimple(" + flag(success) + u")"); }

 private:
  void add(std::u16string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  // Mutable because calls() is const and still has to lock.
  mutable std::mutex mutex_;
  std::vector<std::u16string> calls_;
};

// Records the questions asked, as "name(argument)", and answers them all
// with one scripted answer.
class ScriptedQuestions final : public testsupport::RecordingUserQuestions {
 public:
  // Read at the moment of each question, so a test can change it between calls on the same logic.
  bool answer = true;
  std::vector<std::u16string> asked;

  bool askRetryDownload(const CowString& name) override { return ask(u"askRetryDownload", name); }
  bool askSkipFailedDownload(const CowString& name) override {
    return ask(u"askSkipFailedDownload", name);
  }
  bool askResumeInstallation() override { return ask(u"askResumeInstallation", u""); }
  bool askSkipFailedFeature(const CowString& name) override {
    return ask(u"askSkipFailedFeature", name);
  }
  bool askRetryUninstall() override { return ask(u"askRetryUninstall", u""); }
  bool askForceUninstall() override { return ask(u"askForceUninstall", u""); }
  bool askResumeUninstall() override { return ask(u"askResumeUninstall", u""); }
  bool askRollback() override { return ask(u"askRollback", u""); }

 private:
  // The question is noted before the answer is given. Questions without a name pass an empty
  // argument and are noted as "askRollback()" and the like.
  bool ask(const char16_t* name, const CowString& argument) {
    asked.push_back(std::u16string(name) + u"(" + std::u16string(argument.view()) + u")");
    return answer;
  }
};

class PageInstallationLogicTest : public testsupport::InstallRunFixture {
 protected:
  // The payload in that wizard mode, scripted questions and a logic made
  // over it with the recording listener.
  PageInstallationLogic& makeLogic(std::int32_t wizardMode = instlogic::WizardModeInstall,
                                   const InstallerOptions& options = {}) {
    // Some tests call this in a loop. The earlier logic was built over the controller of the round
    // before, so it has to go before the next controller is set up.
    logic_.reset();
    makeRunController(options);
    preparePayload(kOneFeature, wizardMode);
    questions_ = std::make_shared<ScriptedQuestions>();
    questions_->setController(&controller());
    controller().setMessageSink(questions_);
    // Built last, when the payload, the wizard mode and the message sink are in place. Tests read
    // the process's total right after this.
    logic_ = std::make_unique<PageInstallationLogic>(controller());
    logic_->setListener(&listener_);
    return *logic_;
  }

  // Ends the logic while the controller and the listener it refers to still exist.
  void TearDown() override { logic_.reset(); }

  RecordingListener listener_;
  std::shared_ptr<ScriptedQuestions> questions_;
  std::unique_ptr<PageInstallationLogic> logic_;
};

using Calls = std::vector<std::u16string>;

// ---- the observer's operations

TEST_F(PageInstallationLogicTest, EachObserverOperationFeedsItsListenerCall) {
  PageInstallationLogic& logic = makeLogic();
  // Taken from the process instead of a fixed number, and rounded down to whole KB as the logic
  // has to do it.
  const std::u16string totalKb = num(logic.getProcess().getTotalBytes() / 1024);
  struct Row {
    const char* operation;
    std::function<void()> call;
    Calls expected;
  };
  // The rows run in this order on one logic, so downloadTotal sets up the item throttle before the
  // item progress row. Overall progress comes in bytes and goes out in KB: 5 GB and 1023 bytes is
  // 5242880, the rest being dropped, whereas onFile and begin already count in KB. The third
  // argument of oldInstallationProgress and backupProgress does not reach the listener, and end
  // reports nothing at all.
  const std::vector<Row> rows = {
      {"begin", [&] { logic.begin(12); }, {u"beginOverall(12)"}},
      {"onFile", [&] { logic.onFile(u"a.txt", 3); }, {u"setOverallDone(a.txt,3)"}},
      {"end", [&] { logic.end(); }, {}},
      {"removingOldInstallation", [&] { logic.removingOldInstallation(); }, {u"setPhase(7)"}},
      {"oldInstallationRemoved", [&] { logic.oldInstallationRemoved(); }, {u"keepOnTop(0,0)"}},
      {"oldInstallationProgress",
       [&] { logic.oldInstallationProgress(u"old", 40, 1); },
       {u"setOverallPosition(old,40)"}},
      {"checkingPackages", [&] { logic.checkingPackages(); }, {u"setPhase(11)"}},
      {"uninstallingProgram", [&] { logic.uninstallingProgram(); }, {u"setPhase(5)"}},
      {"cleaningFolders", [&] { logic.cleaningFolders(); }, {u"setPhase(1)"}},
      {"removingFeatures", [&] { logic.removingFeatures(); }, {u"setPhase(4)"}},
      {"downloadingNewInstaller", [&] { logic.downloadingNewInstaller(); }, {u"setPhase(2)"}},
      {"installingFeatures", [&] { logic.installingFeatures(); }, {u"setPhase(3)"}},
      {"installStarted",
       [&] { logic.installStarted(); },
       {u"setPhase(0)", u"beginOverall(" + totalKb + u")"}},
      {"rollbackStarted",
       [&] { logic.rollbackStarted(); },
       {u"setPhase(10)", u"beginOverall(" + totalKb + u")"}},
      {"retryPreparing", [&] { logic.retryPreparing(); }, {u"beginValidation()"}},
      {"retryPrepared", [&] { logic.retryPrepared(500); }, {u"endValidation()"}},
      // 64-bit item sizes reach the listener whole.
      {"downloadTotal", [&] { logic.downloadTotal(5000000000ULL); }, {u"beginItem(5000000000)"}},
      {"downloadItemProgress",
       [&] { logic.downloadItemProgress(u"pkg", 4500000000ULL); },
       {u"setItemProgress(pkg,4500000000)"}},
      {"downloadsFinished ok", [&] { logic.downloadsFinished(0, nullptr); }, {u"endItem(false)"}},
      {"downloadsFinished failed",
       [&] { logic.downloadsFinished(3, nullptr); },
       {u"endItem(true)"}},
      {"progress",
       [&] { logic.progress(u"Copying", 5ULL * 1024 * 1024 * 1024 + 1023); },
       {u"setOverallDone(Copying,5242880)"}},
      {"waitingForDownloads",
       [&] { logic.waitingForDownloads(true); },
       {u"setWaitingForDownload(true)"}},
      {"backupStarted backup",
       [&] { logic.backupStarted(true, 77); },
       {u"setPhase(8)", u"beginBackupOverall(77)"}},
      {"backupStarted restore",
       [&] { logic.backupStarted(false, 78); },
       {u"setPhase(9)", u"beginBackupOverall(78)"}},
      {"backupProgress",
       [&] { logic.backupProgress(u"bak", 55, 0); },
       {u"setOverallValue(bak,55)"}},
      {"redistributablesCount",
       [&] { logic.redistributablesCount(2); },
       {u"beginRedistributables(2)"}},
      {"redistributableStarted",
       [&] { logic.redistributableStarted(u"NetCF"); },
       {u"setRedistributable(NetCF)"}},
      {"redistributableDone", [&] { logic.redistributableDone(); }, {u"stepRedistributable()"}},
      {"redistributablesFinished", [&] { logic.redistributablesFinished(); }, {u"updateOverall()"}},
      {"remainingTime",
       [&] { logic.remainingTime(0xFFFFFFFFu); },
       {u"setSecondsRemaining(4294967295)"}},
  };
  for (const Row& row : rows) {
    // Each row is judged by its own calls, compared as a whole list, so an extra call fails it
    // just as a missing one does.
    listener_.clear();
    row.call();
    EXPECT_EQ(listener_.calls(), row.expected) << row.operation;
  }
  // Even the failed downloads row asks nothing and shows no message; it just ends the item as
  // failed.
  EXPECT_TRUE(questions_->asked.empty());
  EXPECT_TRUE(questions_->messages.empty());
}

TEST_F(PageInstallationLogicTest, QuestionsAskTheControllersQuestionsAndReturnTheAnswer) {
  PageInstallationLogic& logic = makeLogic();
  struct Row {
    const char* operation;
    std::function<bool()> call;
    std::u16string asked;
  };
  // The names agree except for askRetryRunningPrograms, which the user sees as the question to
  // retry the uninstallation.
  const std::vector<Row> rows = {
      {"askRetryDownload", [&] { return logic.askRetryDownload(u"F"); }, u"askRetryDownload(F)"},
      {"askSkipFailedDownload", [&] { return logic.askSkipFailedDownload(u"F"); },
       u"askSkipFailedDownload(F)"},
      {"askResumeInstallation", [&] { return logic.askResumeInstallation(); },
       u"askResumeInstallation()"},
      {"askSkipFailedFeature", [&] { return logic.askSkipFailedFeature(u"G"); },
       u"askSkipFailedFeature(G)"},
      {"askRetryRunningPrograms", [&] { return logic.askRetryRunningPrograms(); },
       u"askRetryUninstall()"},
      {"askForceUninstall", [&] { return logic.askForceUninstall(); }, u"askForceUninstall()"},
      {"askResumeUninstall", [&] { return logic.askResumeUninstall(); }, u"askResumeUninstall()"},
      {"askRollback", [&] { return logic.askRollback(); }, u"askRollback()"},
  };
  // Both answers are tried, so an operation that returned a fixed value would fail in one of the
  // rounds.
  for (const bool answer : {true, false}) {
    questions_->answer = answer;
    for (const Row& row : rows) {
      questions_->asked.clear();
      EXPECT_EQ(row.call(), answer) << row.operation;
      EXPECT_EQ(questions_->asked, Calls{row.asked}) << row.operation;
    }
    // The skip-failed answer is also the controller's choice for later
    // features.
    EXPECT_EQ(controller().getSkipFailedFeatures(), answer);
  }
  // The questions go to the controller's message sink and leave the page's listener alone.
  EXPECT_TRUE(listener_.calls().empty());
}

TEST_F(PageInstallationLogicTest, WhileTheInstallerDownloadsDownloadFailuresAreNotAsked) {
  PageInstallationLogic& logic = makeLogic(instlogic::WizardModeNewVersion);
  // The script would say yes, so the two refusals below must come from the logic itself, and the
  // empty list of questions confirms it.
  questions_->answer = true;
  EXPECT_FALSE(logic.askRetryDownload(u"F"));
  EXPECT_FALSE(logic.askSkipFailedDownload(u"F"));
  // In a normal installation a code other than zero gives endItem(true); in this mode the listener
  // hears nothing.
  logic.downloadsFinished(1, nullptr);
  EXPECT_TRUE(questions_->asked.empty());
  EXPECT_TRUE(listener_.calls().empty());
  // Other questions are still asked.
  EXPECT_TRUE(logic.askRollback());
}

TEST_F(PageInstallationLogicTest, RedistributableAndRegistrationErrorsShowTheEngineMessages) {
  PageInstallationLogic& logic = makeLogic();
  // The code is not an argument of redistributableError. The logic has to fetch it from the
  // controller, and the message text must contain it.
  controller().setRedistLastError(-5);
  logic.redistributableError(u"NetCF");
  ASSERT_EQ(questions_->messages.size(), 1u);
  EXPECT_EQ(questions_->messages[0].kind, instlogic::MessageError);
  EXPECT_NE(questions_->messages[0].text.find(u"NetCF"), std::u16string::npos);
  EXPECT_NE(questions_->messages[0].text.find(u"-5"), std::u16string::npos);

  questions_->messages.clear();
  // The second argument tells a registration from an unregistration. The former gives a warning,
  // not an error.
  logic.registrationError(u"comp.dll", true);
  ASSERT_EQ(questions_->messages.size(), 1u);
  EXPECT_EQ(questions_->messages[0].kind, instlogic::MessageWarning);
  EXPECT_NE(questions_->messages[0].text.find(u"comp.dll"), std::u16string::npos);
  // A failed unregistration is only logged.
  questions_->messages.clear();
  logic.registrationError(u"comp.dll", false);
  EXPECT_TRUE(questions_->messages.empty());
  EXPECT_TRUE(listener_.calls().empty());
}

TEST_F(PageInstallationLogicTest, WithoutListenerQuestionsAndStatesStillHappen) {
  PageInstallationLogic& logic = makeLogic();
  // The reports below must cope with a missing listener, including the throttled one, while the
  // question still reaches the user and returns the scripted answer.
  logic.setListener(nullptr);
  logic.installStarted();
  logic.progress(u"x", 4096);
  logic.downloadItemProgress(u"pkg", 10);
  EXPECT_TRUE(logic.askRollback());
  controller().setMadeChanges(true);
  // A failure is set beforehand, so the check shows that finished() writes the state even when
  // there is no page to tell.
  controller().setInstallState(instlogic::InstallStateFailed);
  logic.finished();
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  EXPECT_EQ(questions_->asked, Calls{u"askRollback()"});
  EXPECT_TRUE(listener_.calls().empty());
}

// ---- the item throttle

TEST_F(PageInstallationLogicTest, ItemReportsArePassedOnlyWhenTheyMoveOnVisibly) {
  PageInstallationLogic& logic = makeLogic();
  struct Step {
    const char16_t* text;
    std::uint64_t position;
    bool passed;
  };
  struct Case {
    const char* name;
    std::uint64_t total;  // step = total / 1000
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"step 10",
       10000,
       {
           {u"a", 0, true},    // the first report equals the start: a new text
           {u"a", 5, false},   // within a thousandth
           {u"a", 10, false},  // exactly a thousandth
           {u"a", 11, true},   // beyond it
           {u"a", 20, false},  // measured from the last report passed
           {u"a", 3, true},    // backwards
           {u"b", 3, true},    // a new text
           {u"B", 3, true},    // compared exactly
       }},
      {"step 0",
       999,
       {
           {u"a", 0, true},
           {u"a", 0, false},  // no change
           {u"a", 1, true},
           {u"a", 2, true},
           {u"a", 1, true},
       }},
  };
  for (const Case& c : cases) {
    // Sets the step for the case. The beginItem call it causes is cleared before the first step is
    // checked.
    logic.downloadTotal(c.total);
    for (const Step& step : c.steps) {
      listener_.clear();
      logic.downloadItemProgress(step.text, step.position);
      const Calls expected = step.passed ? Calls{u"setItemProgress(" + std::u16string(step.text) +
                                                 u"," + num(step.position) + u")"}
                                         : Calls{};
      EXPECT_EQ(listener_.calls(), expected) << c.name << " at " << step.position;
    }
  }
}

// Two threads report the same positions at once: the throttle passes each
// change once, so no report the listener gets repeats the one before.
TEST_F(PageInstallationLogicTest, ItemReportsFromTwoThreadsKeepTheThrottleConsistent) {
  // Both threads send 1 to 2000 without waiting for each other. When one falls behind, its lower
  // position counts as a move backwards and is passed, so the list need not rise and can hold more
  // than 2000 calls. What may not occur is the same call twice in a row, which would happen if
  // both threads compared with the old position before either stored the new one.
  PageInstallationLogic& logic = makeLogic();
  logic.downloadTotal(999);  // step 0
  listener_.clear();
  constexpr std::uint64_t kReports = 2000;
  std::promise<void> go;
  // Holds both threads until go is set, so that their reports overlap instead of one thread
  // finishing before the other has begun.
  std::shared_future<void> start = go.get_future().share();
  const auto reporter = [&] {
    start.wait();
    for (std::uint64_t i = 1; i <= kReports; ++i) logic.downloadItemProgress(u"pkg", i);
  };
  std::thread first(reporter);
  std::thread second(reporter);
  go.set_value();
  first.join();
  second.join();
  const Calls calls = listener_.calls();
  // Guards the loop and back() below against an empty list.
  ASSERT_FALSE(calls.empty());
  for (std::size_t i = 1; i < calls.size(); ++i) {
    ASSERT_NE(calls[i], calls[i - 1]) << "report " << i;
  }
  // Whichever thread ends last sends 2000 as the final report. It is either passed or equal to the
  // one passed just before, so the list ends with it in both cases.
  EXPECT_EQ(calls.back(), u"setItemProgress(pkg," + num(kReports) + u")");
}

// ---- the end of a run

TEST_F(PageInstallationLogicTest, EndOfRunSetsTheInstallStateAndFinishesThePage) {
  struct Row {
    const char* name;
    InstallerOptions options;
    bool madeChanges;
    std::int32_t stateBefore;
    std::function<void(PageInstallationLogic&)> report;
    std::int32_t stateAfter;
    std::u16string call;
  };
  InstallerOptions noWelcome;
  noWelcome.noWelcome = true;
  InstallerOptions useConfig;
  useConfig.configurationMode = instlogic::ConfigurationModeUse;
  const auto finished = [](PageInstallationLogic& logic) { logic.finished(); };
  const auto failed = [](PageInstallationLogic& logic) { logic.failed(1); };
  const auto backup = [](std::int32_t code) {
    return [code](PageInstallationLogic& logic) { logic.backupFinished(code); };
  };
  const std::vector<Row> rows = {
      {"success with changes", {}, true, 0, finished, 0, u"finish(true,true,false)"},
      {"success without changes", {}, false, 0, finished, 2, u"finish(true,false,false)"},
      {"success, no welcome", noWelcome, false, 0, finished, 2, u"finish(true,false,true)"},
      {"success, use_config", useConfig, true, 0, finished, 0, u"finish(true,true,true)"},
      {"failure", {}, true, 0, failed, 1, u"finish(false,false,false)"},
      {"failure after a cancel", {}, false, 3, failed, 3, u"finish(false,false,false)"},
      {"failure after a rollback", noWelcome, false, 5, failed, 5, u"finish(false,false,true)"},
      {"backup done", {}, false, 1, backup(0), 0, u"finishSimple(true)"},
      {"backup cancelled", {}, false, 0, backup(5), 3, u"finishSimple(false)"},
      {"backup failed", {}, false, 0, backup(7), 1, u"finishSimple(false)"},
  };
  for (const Row& row : rows) {
    // A new logic for each row, as the options belong to the controller that makeLogic sets up.
    PageInstallationLogic& logic = makeLogic(instlogic::WizardModeInstall, row.options);
    controller().setMadeChanges(row.madeChanges);
    controller().setInstallState(row.stateBefore);
    listener_.clear();
    row.report(logic);
    EXPECT_EQ(controller().getInstallState(), row.stateAfter) << row.name;
    EXPECT_EQ(listener_.calls(), Calls{row.call}) << row.name;
  }
}

// When a configuration is being made there is nothing to install, so start() must report the end
// itself without touching the process. Unlike finished(), it leaves the install state as it is,
// though the listener is told of success and of the changes made.
TEST_F(PageInstallationLogicTest, MakeConfigStartReportsSuccessWithoutWorker) {
  InstallerOptions options;
  options.configurationMode = instlogic::ConfigurationModeMake;
  PageInstallationLogic& logic = makeLogic(instlogic::WizardModeInstall, options);
  controller().setMadeChanges(true);
  // The configuration step's result stays.
  controller().setInstallState(instlogic::InstallStateCancelled);
  logic.start();
  EXPECT_EQ(logic.getProcess().getState(), instlogic::RunStateConstructed);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateCancelled);
  EXPECT_EQ(listener_.calls(), Calls{u"finish(true,true,false)"});
}

TEST_F(PageInstallationLogicTest, CancelPausesTheRunBeforeTheListenerAsks) {
  PageInstallationLogic& logic = makeLogic();
  // The state is set by hand and no worker runs, so the calls below can be checked as plain
  // changes of state: Running to Pausing, back to Running, then Cancelled.
  logic.getProcess().setStateForTesting(instlogic::RunStateRunning);
  // The run is paused while the user decides. If it went on, files could still be written behind
  // the open question.
  logic.requestCancel();
  EXPECT_EQ(logic.getProcess().getState(), instlogic::RunStatePausing);
  EXPECT_EQ(listener_.calls(), Calls{u"confirmCancel()"});
  logic.resumeInstallation();
  EXPECT_EQ(logic.getProcess().getState(), instlogic::RunStateRunning);
  logic.cancelInstallation();
  EXPECT_EQ(logic.getProcess().getState(), instlogic::RunStateCancelled);
  // No worker was started, so the process goes back to the state it had before.
  logic.getProcess().setStateForTesting(instlogic::RunStateConstructed);

  EXPECT_TRUE(logic.onNext());
  EXPECT_FALSE(logic.onBack());
  EXPECT_FALSE(logic.needsPackageDownloads());
  // Package downloads are needed as soon as the process has some planned; a new logic over this
  // payload has none.
  logic.getProcess().planDownloadsForTesting(2);
  EXPECT_TRUE(logic.needsPackageDownloads());
}

// ---- banners

TEST_F(PageInstallationLogicTest, BannerImagesComeFromTheWorkingFolder) {
  // A failed ASSERT inside the lambda leaves the lambda, not the test; the count checked below
  // would then be wrong and show it.
  const auto addBanner = [this](const char16_t* baseName, const char16_t* link) {
    auto banner = std::make_shared<core::BannerElement>();
    banner->setBaseName(baseName);
    banner->setLink(link);
    // Both kinds of image exist, but a format is set for the PC one alone. The other therefore
    // ends in .jpeg, and the kind's own suffix, _qvga or _pc, goes before the extension.
    banner->setAvailable(core::ScreenQvga, true);
    banner->setAvailable(core::ScreenPc, true);
    banner->setFormat(core::ScreenPc, core::BannerBmp);
    ASSERT_TRUE(controller().getInstallData().addBanner(banner));
  };
  PageInstallationLogic& logic = makeLogic();
  addBanner(u"Welcome", u"http://example.com/a");
  // A base name that climbs out of the working folder. The banner is still counted, but asking for
  // its image must give no path.
  addBanner(u"..\\Escape", u"http://example.com/b");
  controller().getInstallData().setBannerInterval(7000);

  EXPECT_EQ(logic.getBannerCount(), 2);
  EXPECT_EQ(logic.getBannerInterval(), 7000);
  // Filled beforehand, so that the checks show the link being replaced on success and emptied when
  // there is no image.
  CowString link = u"stale";
  EXPECT_EQ(logic.getBannerImagePath(0, core::ScreenQvga, link),
            platform::joinPath(controller().getTempFolder(), u"Welcome_qvga.jpeg"));
  EXPECT_EQ(link, u"http://example.com/a");
  EXPECT_EQ(logic.getBannerImagePath(0, core::ScreenPc, link),
            platform::joinPath(controller().getTempFolder(), u"Welcome_pc.bmp"));

  struct Empty {
    const char* name;
    std::int32_t index;
    std::int32_t screenKind;
  };
  // With two banners the valid indexes are 0 and 1, so 2 is the first one outside. The last row
  // has a valid index and an available image and fails on the name alone.
  for (const Empty& row : {Empty{"no image for the kind", 0, core::ScreenPpcPortrait},
                           Empty{"outside the count", 2, core::ScreenQvga},
                           Empty{"negative index", -1, core::ScreenQvga},
                           Empty{"name leaving the folder", 1, core::ScreenQvga}}) {
    link = u"stale";
    EXPECT_EQ(logic.getBannerImagePath(row.index, row.screenKind, link), u"") << row.name;
    EXPECT_EQ(link, u"") << row.name;
  }
}

// Banners are left out when a backup is made, unless the same run installs a new version. Without
// a backup they are shown; the update mode matters just in the backup rows.
TEST_F(PageInstallationLogicTest, BackupRunsShowBannersOnlyWhenANewVersionIsInstalled) {
  struct Row {
    bool createBackup;
    std::int32_t updateMode;
    std::int32_t count;
  };
  for (const Row& row :
       {Row{false, instlogic::UpdateModeNone, 1}, Row{true, instlogic::UpdateModeNone, 0},
        Row{true, instlogic::UpdateModeFeatures, 0},
        Row{true, instlogic::UpdateModeNewVersion, 1}}) {
    InstallerOptions options;
    options.createBackup = row.createBackup;
    options.updateMode = row.updateMode;
    PageInstallationLogic& logic = makeLogic(instlogic::WizardModeInstall, options);
    auto banner = std::make_shared<core::BannerElement>();
    banner->setBaseName(u"B");
    banner->setAvailable(core::ScreenQvga, true);
    ASSERT_TRUE(controller().getInstallData().addBanner(banner));
    EXPECT_EQ(logic.getBannerCount(), row.count) << row.createBackup << " " << row.updateMode;
    CowString link;
    // With a count of 0 the index 0 already lies outside, so the path must be empty in exactly
    // those rows.
    EXPECT_EQ(logic.getBannerImagePath(0, core::ScreenQvga, link).isEmpty(), row.count == 0);
  }
}

// ---- the unattended waiter

TEST_F(PageInstallationLogicTest, WaiterPrintsEachNewStatusLineOnce) {
  // A status line is printed when its text differs from the one before, whatever the position:
  // 1024 and 2048 give one line. begin() forgets the last text, so the same words are printed
  // again afterwards, and texts from onFile are treated like those from progress. The output is
  // UTF-8, which makes two bytes of the umlaut.
  PageInstallationLogic& logic = makeLogic();
  logic.setListener(nullptr);
  InstallationWaiter waiter(logic);
  testing::internal::CaptureStdout();
  logic.progress(u"Copying \u00e4", 1024);
  logic.progress(u"Copying \u00e4", 2048);
  logic.begin(0x100000005ULL);
  logic.progress(u"Copying \u00e4", 4096);
  logic.onFile(u"Removing", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Copying \xc3\xa4\nCopying \xc3\xa4\nRemoving\n");
  // The waiter keeps the low 32 bits of the total, so 0x100000005 becomes 5.
  EXPECT_EQ(waiter.getTotal(), 5u);
  // The waiter took the place of the page's listener.
  EXPECT_TRUE(listener_.calls().empty());
}

TEST_F(PageInstallationLogicTest, WaiterAnswersTheResultOfTheRun) {
  // An installation, and a backup-only run, which ends with its result.
  for (const bool backup : {false, true})
    for (const bool success : {true, false}) {
      PageInstallationLogic& logic = makeLogic();
      // Made before the worker starts, so that it is the listener by the time the first report
      // comes.
      InstallationWaiter waiter(logic);
      // Holds the worker back until the output is being captured; otherwise the "step" line could
      // be printed too early and be missed.
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      // The logic is captured by reference and used on the worker's thread, so it has to outlive
      // the worker. The flags and the future are copied.
      logic.getProcess().startWorkerForTesting([&logic, released, success, backup] {
        released.wait();
        logic.progress(u"step", 1024);
        if (backup) {
          logic.backupFinished(success ? 0 : 2);
        } else if (success) {
          logic.finished();
        } else {
          logic.failed(1);
        }
      });
      testing::internal::CaptureStdout();
      release.set_value();
      EXPECT_EQ(waiter.waitForEnd(), success);
      // The waiter returns once the end is reported, when the worker may still be on its way out.
      // It has to be gone before the next round replaces the logic.
      logic.getProcess().waitForEnd();
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "step\n");
    }
}

// A worker that reports nothing: the first silent wait cancels the run, the
// worker ends with its failure report, and the waiter answers failure.
TEST_F(PageInstallationLogicTest, SilentRunIsCancelledAndThenEnds) {
  PageInstallationLogic& logic = makeLogic();
  testsupport::FakeClock clock;
  // Installed before the waiter is made, so that its whole wait falls under this clock.
  clock.install();
  InstallationWaiter waiter(logic);
  instlogic::InstallationProcess& process = logic.getProcess();
  // The loop ends on a cancelled state alone, and nothing in the test cancels. If the waiter did
  // not do so after its silent wait, the worker would never leave the loop.
  process.startWorkerForTesting([&logic, &process] {
    while (process.getState() != instlogic::RunStateCancelled) std::this_thread::yield();
    logic.failed(instlogic::InstallStateCancelled);
  });
  EXPECT_FALSE(waiter.waitForEnd());
  process.waitForEnd();
  // The failure report that came after the cancel has not moved the process out of its cancelled
  // state.
  EXPECT_EQ(process.getState(), instlogic::RunStateCancelled);
}

// A worker that stays silent even after the cancel: the waiter gives up,
// and the worker's later reports never reach it.
TEST_F(PageInstallationLogicTest, RunSilentAfterTheCancelNeverReachesTheWaiterAgain) {
  PageInstallationLogic& logic = makeLogic();
  testsupport::FakeClock clock;
  clock.install();
  // Held by pointer so that the test can destroy the waiter while the worker is still blocked.
  auto waiter = std::make_unique<InstallationWaiter>(logic);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  logic.getProcess().startWorkerForTesting([&logic, released] {
    released.wait();
    logic.progress(u"late", 1024);
    logic.finished();
  });
  // The worker is still held back here, so no report can have ended the wait. The waiter has
  // cancelled the run, waited in vain once more and given up.
  EXPECT_FALSE(waiter->waitForEnd());
  EXPECT_EQ(logic.getProcess().getState(), instlogic::RunStateCancelled);
  // The order matters: the waiter goes first and the worker is let loose afterwards. If the logic
  // still had the waiter as its listener, the late reports would call a destroyed object.
  waiter.reset();
  testing::internal::CaptureStdout();
  release.set_value();
  // Waits for the worker, so that both late reports have been made before the output is read.
  logic.getProcess().waitForEnd();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The page's start runs the real process, whose end reaches the listener.
TEST_F(PageInstallationLogicTest, StartedRunReportsItsEndToThePage) {
  PageInstallationLogic& logic = makeLogic();
  // Starts the process on its own thread, so the calls are complete only after waitForEnd.
  logic.start();
  logic.getProcess().waitForEnd();
  EXPECT_EQ(logic.getProcess().getState(), instlogic::RunStateDone);
  const Calls calls = listener_.calls();
  ASSERT_FALSE(calls.empty());
  // Whether the run made changes is taken from the controller; the listener and the install state
  // must both agree with it. Only the last call is checked, as the progress reports before it
  // depend on the run.
  EXPECT_EQ(calls.back(), u"finish(true," + flag(controller().hasMadeChanges()) + u",false)");
  EXPECT_EQ(controller().getInstallState(), controller().hasMadeChanges()
                                                ? instlogic::InstallStateChanged
                                                : instlogic::InstallStateUnchanged);
}

// ---- the whole unattended step

TEST_F(PageInstallationLogicTest, UnattendedStepRunsTheInstallationMadeByThePageSequence) {
  // makeLogic is not used here: the page sequence has to create the installation logic itself when
  // it jumps to that page, which the cast below confirms.
  makeRunController();
  preparePayload(kOneFeature);
  controller().getPageSequence().jumpToKind(instlogic::PageKindInstallation);
  instlogic::PageLogic* page = controller().getPageLogic();
  ASSERT_NE(dynamic_cast<PageInstallationLogic*>(page), nullptr);
  // Returns after the run has ended, so the install state can be checked at once without waiting
  // for the process.
  EXPECT_TRUE(page->onAutoNext());
  EXPECT_EQ(controller().getInstallState(), controller().hasMadeChanges()
                                                ? instlogic::InstallStateChanged
                                                : instlogic::InstallStateUnchanged);
}

// Showing the installation page again ends the earlier run before the new
// one is planned.
TEST_F(PageInstallationLogicTest, AnEarlierRunEndsBeforeTheNextOneIsPlanned) {
  makeRunController();
  preparePayload(kOneFeature);
  instlogic::PageSequence& pages = controller().getPageSequence();
  pages.jumpToKind(instlogic::PageKindInstallation);
  auto* first = dynamic_cast<PageInstallationLogic*>(controller().getPageLogic());
  ASSERT_NE(first, nullptr);
  // Written by the worker and read by the test's thread, hence atomic.
  std::atomic<bool> workerRunning{true};
  // The worker leaves its loop on a cancelled state and nothing else; a pause does not end it.
  first->getProcess().startWorkerForTesting([first, &workerRunning] {
    while (first->getProcess().getState() != instlogic::RunStateCancelled) {
      std::this_thread::yield();
    }
    workerRunning = false;
  });
  // Asking to cancel just pauses the run, so the worker is still going when the page is shown
  // again. showPage has to cancel it for good and wait for it.
  first->getProcess().requestCancel();  // the user is being asked
  instlogic::showPage(controller(), instlogic::PageKindInstallation);
  // Already false when showPage returns, which shows that the worker was waited for and not merely
  // told to stop.
  EXPECT_FALSE(workerRunning);
  // The earlier logic has been replaced by now, so the old pointer is compared but no longer
  // followed.
  EXPECT_NE(controller().getPageLogic(), first);
}

}  // namespace
