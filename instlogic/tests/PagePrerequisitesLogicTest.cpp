// The prerequisites page's logic over a real controller on the test device:
// the integrity worker with pause, resume and stop, the end of the checks,
// the font-coverage hook and the page's hooks.
#include <gtest/gtest.h>
#include <algorithm>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "core/model/CustomAction.h"
#include "core/model/InstallData.h"
#include "core/model/Scriptable.h"
#include "core/values/LanguageNames.h"
#include "core/values/Platforms.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/uninstall/UninstallCommand.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/web/HttpClient.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/DeviceKind.h"
#include "shim/inet/Inet.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/PythonHttpServer.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::ScopedEnvironment;
using zelutils::CowString;

// Records the integrity reports; can pause the logic from the first
// progress report and lets the test wait for the end of the check.
class RecordingPrerequisites : public PrerequisitesObserver {
 public:
  // Page events land in one ordered list of short names, so a test compares the whole sequence at
  // once. Integrity results and percentages go to lists of their own, which is why a pure
  // integrity run shows just "restarted" among the events.
  void onChecksRestarted() override { add("restarted"); }
  void onChecksFinished() override { add("finished"); }
  // The results are kept as a list and not as a flag: a comparison with {true} also fails when the
  // page reports the end of one check twice.
  void onIntegrityDone(bool ok) override {
    std::lock_guard lock(mutex_);
    done_.push_back(ok);
    changed_.notify_all();
  }
  void onIntegrityProgress(std::uint64_t percent) override {
    PagePrerequisitesLogic* pauseTarget = nullptr;
    {
      // The target is taken under the lock, but the pause is called after this scope has released
      // it. The mutex is not recursive, so a pause that reported back to this observer on the same
      // thread would otherwise lock itself out.
      std::lock_guard lock(mutex_);
      pauseTarget = pauseOnProgress_;
      // Clearing the pointer makes the pause a one-time act. After a resume the later reports find
      // null here and the check can run to its end.
      pauseOnProgress_ = nullptr;
    }
    // Paused before the report is seen: a resume that follows the report
    // must find the check paused.
    if (pauseTarget != nullptr) pauseTarget->pauseChecks();
    // The lock is taken a second time because the percentage must become visible after the pause
    // has returned. A test woken by waitForProgress can then call resumeChecks or stopChecks on a
    // check that is already paused.
    std::lock_guard lock(mutex_);
    percents_.push_back(percent);
    changed_.notify_all();
  }
  void onDeviceCheckStarted() override { add("device"); }
  void onDeviceCheckDone(std::int32_t, const CowString&, std::int32_t) override {
    add("deviceDone");
  }
  void onInternetCheckStarted() override { add("internet"); }
  void onInternetCheckDone(bool ok) override { add(ok ? "online" : "offline"); }
  // The download and update reports are dropped. Tests of those steps look at the page's state,
  // the log or the bulletin held by the controller instead.
  void onDownloadStarted(std::uint64_t) override {}
  void onDownloadProgress(std::uint64_t) override {}
  void onUpdateCheckDone(std::int32_t) override {}
  void onDownloadsRequested(std::int32_t) override {}
  void onInstallerLaunched() override {}

  // The pointer is written without the lock, so this has to be called before restartChecks starts
  // the reports. Both users of it keep that order.
  void pauseOnFirstProgress(PagePrerequisitesLogic& logic) { pauseOnProgress_ = &logic; }
  // Waits until the check ended or, with progress, until one progress
  // report arrived.
  void waitForDone() {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so a result that came before the call is not
    // missed, and a spurious wake-up goes back to waiting. There is no time limit: a check that
    // reports no result hangs the test instead of failing it.
    changed_.wait(lock, [this] { return !done_.empty(); });
  }
  void waitForProgress() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !percents_.empty(); });
  }
  std::vector<bool> done() {
    // The getters return copies made under the lock, so a test may compare them while another
    // thread is still reporting. A copy does not grow afterwards; call again for newer entries.
    std::lock_guard lock(mutex_);
    return done_;
  }
  std::vector<std::uint64_t> percents() {
    std::lock_guard lock(mutex_);
    return percents_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until the checks ended (the update check reports from its own
  // thread).
  void waitForFinished() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
      // The search covers all events so far, so an end that was reported earlier returns at once.
      // For the same reason a second call does not wait for a second end; tests that care about
      // duplicates count the entries themselves.
      return std::find(events_.begin(), events_.end(), "finished") != events_.end();
    });
  }

 private:
  void add(const char* event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    // All waiters are woken because one condition variable serves three different conditions;
    // waking a single one could pick a thread whose condition is still false.
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> done_;
  std::vector<std::uint64_t> percents_;
  std::vector<std::string> events_;
  // Null means that no pause is wanted, which is the state at the start and again after the first
  // progress report.
  PagePrerequisitesLogic* pauseOnProgress_ = nullptr;
};

// A target side whose connection, device kind and operating system a test
// sets.
class ScriptedDevice : public testsupport::RecordingPlatformAccess {
 public:
  using RecordingPlatformAccess::RecordingPlatformAccess;
  bool reconnect() override { return connects; }
  // The kind is written whatever the status says. The access denied case of the device table
  // relies on this: it expects code 3 together with the kind 21.
  std::int32_t getDeviceType(std::int32_t& kind, bool) override {
    kind = deviceKind;
    return status;
  }
  bool is64bitOS() override { return is64; }
  // Build and server flag are fixed, so tests of the minimum version can differ in major and minor
  // number only.
  bool getOSVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build,
                    bool& isServer) override {
    major = osMajor;
    minor = osMinor;
    build = 0;
    isServer = false;
    return true;
  }

  // By default the device is connected, of kind 21, 32-bit and at version 10.0. The fields are
  // read at the time of each call, so a test can change them between two calls on the same page.
  bool connects = true;
  std::int32_t status = platform::DeviceConnected;
  std::int32_t deviceKind = 21;
  bool is64 = false;
  std::uint32_t osMajor = 10;
  std::uint32_t osMinor = 0;
};

// Answers every question of the Next sequence with one scripted answer and
// records which were asked.
class ScriptedQuestions : public testsupport::RecordingUserQuestions {
 public:
  // The question is recorded together with its argument, for example "downgrade 1.0.0", so
  // comparing the list checks the version or product the user would see as well as the kind and
  // order of the questions.
  bool askDowngrade(const CowString& version) override {
    return ask("downgrade " + testsupport::utf8(version));
  }
  bool askRemoveInstalled(const CowString& product) override {
    return ask("remove " + testsupport::utf8(product));
  }
  bool askProceedWithoutServer() override { return ask("proceed"); }
  bool askDownloadRevision(const core::VersionNumber& version) override {
    return ask("revision " + testsupport::utf8(version.toString()));
  }
  bool askUseProxy() override { return ask("proxy"); }

  // The texts are joined without a separator. Comparing the result with one expected text
  // therefore also shows that no second message with a text was sent.
  std::string messageTexts() const {
    std::string texts;
    for (const Message& message : messages)
      texts += testsupport::utf8(CowString(message.text.c_str()));
    return texts;
  }

  // Questions are refused unless a test sets this, so an unexpected question takes the cautious
  // branch and still shows up in the list.
  bool answer = false;
  std::vector<std::string> asked;

 private:
  bool ask(std::string question) {
    asked.push_back(std::move(question));
    return answer;
  }
};

// A removal of the other product that ends as scripted.
class ScriptedRemoval final : public UninstallCommand {
 public:
  explicit ScriptedRemoval(UninstallResult result) : result_(result) {}
  // Both ways of removal give the same result and touch neither the controller nor the progress
  // sink, so a test does not depend on which one the page chooses, and whatever is cleaned up
  // afterwards is the page's or the controller's doing.
  UninstallResult run(InstallerController&, UninstallProgressSink*) override { return result_; }
  UninstallResult forceRemove(InstallerController&, UninstallProgressSink*) override {
    return result_;
  }

 private:
  UninstallResult result_;
};

// Tests use this in two ways. With prepare they build a page of their own on the stack, which ends
// with its scope. With startRun they use the page that the controller owns, through pageLogic;
// that page outlives a local observer, so such a test takes its observer off again before the
// observer's scope ends.
class PagePrerequisitesLogicTest : public testsupport::ControllerTest {
 protected:
  // A passed integrity check is remembered for the whole process. Without a reset a page in the
  // next test would start as StatePassedEarlier and verify nothing, so the state is cleared before
  // and after each test.
  PagePrerequisitesLogicTest() { PagePrerequisitesLogic::resetProcessStateForTesting(); }
  ~PagePrerequisitesLogicTest() override {
    PagePrerequisitesLogic::resetProcessStateForTesting();
    // The font hook is global too, and a test may set one that refers to its local variables. It
    // is removed here so that no later test calls into variables that are gone.
    setFontCoverageTest({});
  }

  static testsupport::PayloadBuilder fourEntries() {
    testsupport::PayloadBuilder payload;
    // Four entries of equal size make the progress easy to foresee: 100 of 400 bytes is 25
    // percent, so a full check reports 25, 50, 75 and 100.
    payload.add(u"a", testsupport::Bytes(100, 'a'))
        .add(u"b", testsupport::Bytes(100, 'b'))
        .add(u"c", testsupport::Bytes(100, 'c'))
        .add(u"d", testsupport::Bytes(100, 'd'));
    return payload;
  }

  // Loads the payload; with corrupt, one stored byte of the third entry is
  // flipped in the file afterwards.
  void prepare(const testsupport::PayloadBuilder& payload, bool corrupt = false,
               const InstallerOptions& options = {}) {
    makeController(options);
    ASSERT_TRUE(loadPayload(payload));
    if (corrupt) {
      // The file is changed after the payload was loaded, so loading succeeds and the damage is
      // left for the integrity check to find. Opening for both reading and writing keeps the rest
      // of the content; opening for writing alone would empty the file.
      std::fstream file(deviceFsRoot() / "setup.kires",
                        std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(250);
      // The third entry consists of the letter c alone, so writing an x there is sure to change
      // its content.
      file.put('x');
    }
  }

  // The package of the feature Main: "main.txt" in the target folder.
  static testsupport::Bytes mainPackage() {
    testsupport::PackageBuilder builder;
    const auto target = builder.folder(testsupport::PackageBuilder::kTopLevel, u"<TARGETDIR>");
    builder.file(target, u"main.txt", testsupport::bytesOf("main"));
    return builder.build();
  }

  // A whole payload of a device installer of the given type for the Wm6
  // target (the test device's platform) with one feature and, last, the
  // entry that damagePayload damages.
  static testsupport::PayloadBuilder devicePayload(
      std::int32_t installerType = core::InstallerKindFull,
      std::int32_t targetPlatform = core::PlatformWm6,
      std::vector<std::pair<std::string, std::string>> settings = {}) {
    testsupport::InstallDataSpec spec;
    spec.features = {"Main"};
    spec.settings = {{"AvailablePlatforms", "511"}};
    // The caller's settings are added behind the default one, so a test names only what it needs,
    // such as LiveUpdateUrl or DailyBuild.
    spec.settings.insert(spec.settings.end(), settings.begin(), settings.end());
    const std::string xml = testsupport::installDataXml(spec);
    testsupport::PayloadBuilder payload;
    payload.add(u"Data", testsupport::Bytes(xml.begin(), xml.end()))
        .add(u"InstallerInfo",
             testsupport::installerInfoBytes(installerType, core::InstallerPlatformController,
                                             targetPlatform))
        .add(u"Feature/Main", mainPackage(), testsupport::Packing::Lzma)
        .add(u"Tail", damageableEntry());
    return payload;
  }

  PagePrerequisitesLogic& pageLogic() {
    // The page is asked for anew at every call. After another startRun a test must call this again
    // and not go on with the reference it took before.
    auto* logic = dynamic_cast<PagePrerequisitesLogic*>(controller().getPageLogic());
    EXPECT_NE(logic, nullptr);
    return *logic;
  }

  // Runs the worker to its end.
  void runToEnd(PagePrerequisitesLogic& logic, RecordingPrerequisites& observer) {
    // The observer is set before the start so that no report is lost. The stop after the final
    // report lets the worker end before the test reads the state or destroys the page.
    logic.setObserver(&observer);
    logic.restartChecks();
    observer.waitForDone();
    logic.stopChecks();
  }
};

TEST_F(PagePrerequisitesLogicTest, IntegrityPassFailAndZeroSizes) {
  {
    prepare(fourEntries());
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StateNotStarted);
    // The mode is checked before the worker runs: the page already puts the sequence into mode 1
    // when it is built.
    EXPECT_EQ(controller().getPageSequence().getMode(), 1);
    runToEnd(logic, observer);
    // The sizes add up to 400 bytes, so the four reports are 100/400, 200/400, 300/400 and 400/400
    // in percent.
    EXPECT_EQ(observer.percents(), (std::vector<std::uint64_t>{25, 50, 75, 100}));
    EXPECT_EQ(observer.done(), std::vector<bool>{true});
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StatePassed);
    EXPECT_EQ(observer.events(), std::vector<std::string>{"restarted"});
  }
  {
    // A second page of the same process starts as passed and verifies
    // nothing.
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StatePassedEarlier);
    logic.setObserver(&observer);
    // Here the result is reported before the call returns, which is why the test reads it at once
    // and neither waits for nor stops a worker.
    logic.restartChecks();
    EXPECT_EQ(observer.done(), std::vector<bool>{true});
    EXPECT_TRUE(observer.percents().empty());
  }
  // Without this reset the next page would again start as passed earlier, and the damage in the
  // file would go unnoticed.
  PagePrerequisitesLogic::resetProcessStateForTesting();
  {
    prepare(fourEntries(), true);
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    runToEnd(logic, observer);
    // The entries a and b verify and bring the progress to 200 of 400 bytes. The check ends at the
    // damaged c, so neither 75 nor 100 is reported and d is not reached.
    EXPECT_EQ(observer.percents(), (std::vector<std::uint64_t>{25, 50}));
    EXPECT_EQ(observer.done(), std::vector<bool>{false});
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StateFailed);
    // A failed check stays failed: pause and resume leave it alone.
    logic.pauseChecks();
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StateFailed);
    logic.resumeChecks();
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StateFailed);
  }
  {
    // Entries that store nothing: a data size of 0 reports 100, no fault.
    testsupport::PayloadBuilder payload;
    // No reset is needed before this block. The failed check above left no pass behind for the
    // process, and the two progress reports below show that this page did its own check.
    payload.add(u"e", {}).add(u"f", {});
    prepare(payload);
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    runToEnd(logic, observer);
    EXPECT_EQ(observer.percents(), (std::vector<std::uint64_t>{100, 100}));
    EXPECT_EQ(observer.done(), std::vector<bool>{true});
    // A pause after the pass keeps it.
    logic.pauseChecks();
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StatePassed);
  }
  PagePrerequisitesLogic::resetProcessStateForTesting();
  {
    // A payload without entries gives nothing to report progress on, but it still ends with a
    // result, and that result is a pass.
    prepare(testsupport::PayloadBuilder());
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    runToEnd(logic, observer);
    EXPECT_TRUE(observer.percents().empty());
    EXPECT_EQ(observer.done(), std::vector<bool>{true});
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StatePassed);
  }
}

// The payload is damaged on purpose in every case. A pass without a percentage therefore proves
// that the option skipped the check; with a healthy payload, a check that ran and passed would
// give the same result.
TEST_F(PagePrerequisitesLogicTest, SkipOptionsPassWithoutVerifying) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing. One
    // that captured a variable would not convert to it.
    void (*set)(InstallerOptions&);
  };
  const Case cases[] = {
      {"make_config", [](InstallerOptions& o) { o.configurationMode = ConfigurationModeMake; }},
      {"update_mode", [](InstallerOptions& o) { o.updateMode = UpdateModeFeatures; }},
      {"check_for_updates", [](InstallerOptions& o) { o.checkForUpdates = true; }},
      {"uninstall_mode", [](InstallerOptions& o) { o.uninstallMode = true; }},
      {"reboot_as_admin", [](InstallerOptions& o) { o.rebootAsAdmin = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerOptions options;
    c.set(options);
    prepare(fourEntries(), true, options);
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    logic.setObserver(&observer);
    logic.restartChecks();
    // The result is read straight after restartChecks, without a wait: a skipped check reports
    // from within the call.
    EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StatePassed);
    EXPECT_EQ(observer.done(), std::vector<bool>{true});
    EXPECT_TRUE(observer.percents().empty());
  }
}

TEST_F(PagePrerequisitesLogicTest, PausedWorkerStopsPromptlyAndResumeFinishes) {
  prepare(fourEntries());
  // Many rounds: a lost wake-up between the worker's test and its wait would
  // hang the join.
  for (int round = 0; round < 300; ++round) {
    // Each round needs a check that really runs. That holds because a stopped check does not count
    // as passed for the process; otherwise the next page would send no progress and
    // waitForProgress would not return.
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    logic.setObserver(&observer);
    observer.pauseOnFirstProgress(logic);
    logic.restartChecks();
    observer.waitForProgress();
    logic.stopChecks();
    // Stopping a paused check must not report an end, neither a pass nor a failure.
    ASSERT_TRUE(observer.done().empty()) << round;
    // Four reports would mean that the worker went through the entries in spite of the pause. The
    // exact number below that is left open.
    ASSERT_LT(observer.percents().size(), 4u) << round;
  }
  RecordingPrerequisites observer;
  PagePrerequisitesLogic logic(controller(), nullptr);
  logic.setObserver(&observer);
  observer.pauseOnFirstProgress(logic);
  logic.restartChecks();
  observer.waitForProgress();
  // The resume has to follow the first report. The observer pauses before it stores the
  // percentage, so the check is paused by now; a resume that came earlier could be overtaken by
  // the pause, and waitForDone would wait for good.
  logic.resumeChecks();
  observer.waitForDone();
  logic.stopChecks();
  EXPECT_EQ(observer.done(), std::vector<bool>{true});
  EXPECT_EQ(observer.percents().back(), 100u);
}

// Each row describes a device and an installer and names the code that checkDevice must return; 1
// is the only code that passes. The same row is then run through runDeviceCheck to see how the
// code changes the page, the controller's target platform and the reported events.
TEST_F(PagePrerequisitesLogicTest, DeviceCheckCodes) {
  struct Case {
    const char* what;
    std::int32_t installerPlatform;
    std::int32_t targetPlatform;
    bool connects;
    std::int32_t status;
    // The kind also decides the scripted system: 22 is set up below as a 64-bit system, all other
    // kinds as 32-bit.
    std::int32_t kind;
    bool useHalWin;
    bool allow32On64;
    const char* minOs;        // the Win32 entry's MinOSVersion; null: no entry
    const char* requirement;  // the Win32 entry's requirement script; null: none
    std::int32_t code;
    const char* text;
    // This can differ from the scripted kind. It stays 0 when there is no connection, since the
    // device is not asked then, and it is 25 when useHalWin is set although the device answers 22.
    std::int32_t reportedKind;
  };
  // The script's parameter is the one given with the requirement, so with 4.8 the second result
  // becomes "needs 4.8" and reaches the user as text. The first result is the string '0' here and
  // the number 0 in the silent script; both refuse.
  const char* refusing = "function check(p) return '0', 'needs ' .. p end";
  // The number 1.0 passes. The text returned with it is dropped, so the matching row expects an
  // empty one.
  const char* passing = "function check(p) return 1.0, 'unused' end";
  const char* silent = "function check(p) return 0 end";
  // Some rows differ in a single value to pin down one rule. Kind 22 with a Win32 installer gives
  // 8, but 1 once 32-bit programs are allowed. With system version 6.1 a minimum of Windows 10
  // gives 10 and returns that name, while Windows 7 gives 1. A script that cannot be loaded
  // refuses with 2 like one that says no.
  const Case cases[] = {
      {"PC installer, no device", core::InstallerPlatformPC, core::PlatformWm6, false, 0, 21, false,
       false, nullptr, nullptr, 6, "", 0},
      {"device installer, unsupported", core::InstallerPlatformController, core::PlatformWm6, false,
       0, 4, false, false, nullptr, nullptr, 7, "", 0},
      {"access denied", core::InstallerPlatformPC, core::PlatformWin32, true,
       platform::DeviceAccessDenied, 21, false, false, nullptr, nullptr, 3, "", 21},
      {"desktop layer", core::InstallerPlatformPC, core::PlatformWm6, true, 0, 22, true, false,
       nullptr, nullptr, 1, "", 25},
      {"64-bit OS, 32-bit only", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 22, false,
       false, nullptr, nullptr, 8, "", 22},
      {"64-bit OS allowed", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 22, false,
       true, nullptr, nullptr, 1, "", 22},
      {"32-bit OS, 64-bit only", core::InstallerPlatformPC, core::PlatformWin64, true, 0, 21, false,
       false, nullptr, nullptr, 9, "", 21},
      {"PC kind, device installer", core::InstallerPlatformPC, core::PlatformWm6, true, 0, 21,
       false, false, nullptr, nullptr, 10, "", 21},
      {"other device", core::InstallerPlatformController, core::PlatformKs300e, true, 0, 4, false,
       false, nullptr, nullptr, 5, "", 4},
      {"old OS", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 21, false, false,
       "Windows 10", nullptr, 10, "Windows 10", 21},
      {"OS recent enough", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 21, false,
       false, "Windows 7", nullptr, 1, "", 21},
      {"requirement refuses", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 21, false,
       false, "", refusing, 2, "needs 4.8", 21},
      {"requirement without text", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 21,
       false, false, "", silent, 2, "", 21},
      {"requirement passes", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 21, false,
       false, "", passing, 1, "", 21},
      {"requirement does not load", core::InstallerPlatformPC, core::PlatformWin32, true, 0, 21,
       false, false, "", "function check(", 2, "", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto device = std::make_shared<ScriptedDevice>(platform());
    device->connects = c.connects;
    device->status = c.status;
    device->deviceKind = c.kind;
    device->is64 = c.kind == 22;
    // Version 6.1 is that of Windows 7. It lies below the minimum of the "old OS" row and exactly
    // meets that of the "OS recent enough" row, so the comparison must accept an equal version.
    device->osMajor = 6;
    device->osMinor = 1;
    InstallerOptions options;
    options.useHalWin = c.useHalWin;
    makeController(options, device);
    testsupport::InstallDataSpec spec;
    spec.settings = {{"Allow32bitsOn64Os", c.allow32On64 ? "Yes" : "No"}};
    ASSERT_TRUE(loadInstallData(spec));
    ASSERT_TRUE(loadInstallerInfo(testsupport::installerInfoBytes(
        core::InstallerKindFull, c.installerPlatform, c.targetPlatform)));
    ASSERT_TRUE(loadPayload(fourEntries()));
    if (c.minOs != nullptr) {
      auto entry = controller().getInstallData().platformSettings(core::PlatformWin32);
      entry->settings().set(core::PropertyMinOSVersion, testsupport::text(c.minOs));
      if (c.requirement != nullptr) {
        // A requirement has two halves. The platform entry holds its name and the parameter 4.8,
        // the controller's table holds the script under the same name; the page brings them
        // together when it checks the device.
        ASSERT_TRUE(entry->addRequirement(u"DotNet", u"4.8"));
        auto requirement = std::make_shared<core::Requirement>(u"DotNet");
        requirement->setScript(testsupport::text(c.requirement));
        controller().getRequirementTable()[u"DotNet"] = requirement;
      }
    }
    // Remembered so that the rows which must not touch the target platform can be compared with
    // the value from before the check.
    const std::int32_t platformBefore = controller().getTargetPlatform();
    RecordingPrerequisites observer;
    PagePrerequisitesLogic logic(controller(), nullptr);
    logic.setObserver(&observer);
    CowString text;
    std::int32_t kind = 0;
    std::int32_t platform = 0;
    // The bare check comes first and sends no events. The list at the end of the loop shows this:
    // it holds one "device" and one "deviceDone", both from runDeviceCheck.
    EXPECT_EQ(logic.checkDevice(text, kind, platform), c.code);
    EXPECT_EQ(testsupport::utf8(text), c.text);
    EXPECT_EQ(kind, c.reportedKind);
    logic.runDeviceCheck();
    EXPECT_EQ(logic.isDevicePassed(), c.code == 1);
    // Finished means that the checks have come to an end, not that they passed: it is true for the
    // refusing codes as well. Whether the page may go on depends on isDevicePassed.
    EXPECT_TRUE(logic.isFinished());
    EXPECT_EQ(logic.isUpdateCheckStopped(), c.code != 1);
    // A passed check moves the target platform to the one that belongs to the device's kind. With
    // useHalWin, reported as kind 25, the platform stays as the installer gave it although the
    // code is 1.
    if (c.code == 1 && c.reportedKind != 25) {
      EXPECT_EQ(controller().getTargetPlatform(), core::platformFromDeviceKind(c.kind));
    } else {
      EXPECT_EQ(controller().getTargetPlatform(), platformBefore);
    }
    EXPECT_EQ(observer.events(), (std::vector<std::string>{"device", "deviceDone", "finished"}));
  }
  // A requirement the table does not hold refuses.
  CowString text;
  PagePrerequisitesLogic logic(controller(), nullptr);
  EXPECT_FALSE(logic.runRequirementScript(u"Missing", u"", text));
}

TEST_F(PagePrerequisitesLogicTest, UnattendedStepPassesAndDecidesTheWizardMode) {
  ASSERT_NO_FATAL_FAILURE(startRun(devicePayload()));
  PagePrerequisitesLogic& logic = pageLogic();
  EXPECT_EQ(controller().getPageSequence().getMode(), WizardModePrerequisites);
  // One call does the work of the whole page: it returns after the integrity check, the device
  // check and the change of the wizard mode, so the results are read without waiting.
  EXPECT_TRUE(logic.onAutoNext());
  EXPECT_EQ(logic.getState(), PagePrerequisitesLogic::StatePassed);
  EXPECT_TRUE(logic.isFinished());
  EXPECT_TRUE(logic.isDevicePassed());
  EXPECT_EQ(controller().getTargetPlatform(), core::PlatformWm6);
  EXPECT_EQ(controller().getPageSequence().getMode(), WizardModeInstall);

  // A later page of the same process verifies nothing again.
  ASSERT_NO_FATAL_FAILURE(damagePayload());
  ASSERT_NO_FATAL_FAILURE(startRun(devicePayload()));
  EXPECT_EQ(pageLogic().getState(), PagePrerequisitesLogic::StatePassedEarlier);
  EXPECT_TRUE(pageLogic().onAutoNext());
}

// A plain silent run passes this page and installs.
TEST_F(PagePrerequisitesLogicTest, SilentRunGoesPastThePrerequisitesPage) {
  InstallerOptions options;
  options.silent = true;
  ASSERT_NO_FATAL_FAILURE(startRun(devicePayload(), options));
  EXPECT_TRUE(controller().runUnattended());
  // The file comes from the package of the feature Main, so its presence shows that the run got
  // past the checks and really unpacked a feature.
  EXPECT_TRUE(std::filesystem::exists(deviceFsRoot() / "Program Files/Test Program/main.txt"));
}

TEST_F(PagePrerequisitesLogicTest, UnattendedStepRefuses) {
  struct Case {
    const char* what;
    testsupport::PayloadBuilder payload;
    bool damaged;
    std::int32_t targetSetEarlier;  // kNoTargetPlatform: none
    const char* logged;
  };
  const std::int32_t none = InstallerController::kNoTargetPlatform;
  const Case cases[] = {
      {"damaged payload", devicePayload(), true, none, "the installer's data is damaged"},
      {"another platform's installer", devicePayload(core::InstallerKindFull, core::PlatformKs300e),
       false, none, "device check failed with code 5"},
      {"another target platform chosen", devicePayload(), false, core::PlatformQN6,
       "is not the chosen target platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case needs a process that has verified nothing yet. A pass remembered from an earlier
    // case would let the damaged payload through.
    PagePrerequisitesLogic::resetProcessStateForTesting();
    ASSERT_NO_FATAL_FAILURE(startRun(c.payload));
    if (c.damaged) {
      ASSERT_NO_FATAL_FAILURE(damagePayload());
    }
    if (c.targetSetEarlier != none) controller().setTargetPlatform(c.targetSetEarlier);
    // The capture starts after the set-up, so a line found in it was written while the step ran
    // and not while the controller was being prepared.
    testsupport::LogCapture log;
    EXPECT_FALSE(pageLogic().onAutoNext());
    // This differs from runDeviceCheck called directly, after which a refused device still counts
    // as finished. A refused unattended step leaves the page unfinished and in its own mode, so
    // the run cannot slip on to the installation.
    EXPECT_FALSE(pageLogic().isFinished());
    EXPECT_EQ(controller().getPageSequence().getMode(), WizardModePrerequisites);
    bool logged = false;
    for (const std::u16string& line : log.lines()) {
      logged =
          logged || testsupport::utf8(CowString(line.c_str())).find(c.logged) != std::string::npos;
    }
    EXPECT_TRUE(logged);
  }
}

// With the online update allowed, the unattended step runs the update check
// against the LiveUpdateUrl without a window: a bulletin lets the run go on
// (a web installer too, since the server answered), a failed check stops it,
// and a newer installer that was started ends it and carries on the run.
TEST_F(PagePrerequisitesLogicTest, UnattendedStepRunsTheUpdateCheck) {
  // The variable is cleared so that a proxy set on the machine does not come between the page and
  // the local server.
  ScopedEnvironment noProxy("http_proxy", nullptr);
  // The offered installer is a script that ends at once with success. It can be started like a
  // program but installs nothing.
  const std::string newerInstaller = "#!/bin/sh\nexit 0\n";
  testsupport::LocalHttpServer server;
  server.serveBytes("/upd/inst/Setup.exe", newerInstaller);
  const std::string bulletin = testing::kPlainBulletin;
  server.serveBytes("/upd/plain.xml", bulletin);
  // The offer is the plain bulletin with one more element before its closing tag. Its revision is
  // one above the running engine's, so with 100 it would say 101 and count as newer, and its size
  // and digest are computed from the very bytes the server hands out.
  std::string offer = bulletin;
  offer.insert(offer.find("</Bulletin>"),
               " <EmptyInstaller revision=\"" + std::to_string(core::engineRevision() + 1) +
                   "\" platform=\"Wm6\" size=\"" + std::to_string(newerInstaller.size()) +
                   "\" digest=\"" + testing::sha1Hex(newerInstaller) +
                   "\" timestamp=\"1700000000\" url=\"inst/Setup.exe\" updateMask=\"1\"/>\n");
  server.serveBytes("/upd/offer.xml", offer);

  struct Case {
    const char* what;
    const char* target;
    std::int32_t installerType;
    bool result;
    const char* logged;  // null: no line of the unattended run
  };
  const Case cases[] = {
      {"a bulletin without a newer installer", "/upd/plain.xml", core::InstallerKindFull, true,
       nullptr},
      {"a web installer that got its bulletin", "/upd/plain.xml", core::InstallerKindWeb, true,
       nullptr},
      {"no bulletin on the server", "/upd/missing.xml", core::InstallerKindFull, false,
       "Unattended run: the online update check failed with code "},
      {"a newer installer", "/upd/offer.xml", core::InstallerKindFull, false,
       "Unattended run: a newer installer was started and carries on the run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagePrerequisitesLogic::resetProcessStateForTesting();
    // The check for a newer installer keeps process-wide state of its own, which has to be cleared
    // separately for each case.
    PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
    ASSERT_NO_FATAL_FAILURE(startRun(devicePayload(c.installerType, core::PlatformWm6,
                                                   {{"LiveUpdateUrl", server.url(c.target)}})));
    controller().setProgramPathForTesting(u"\\Prog\\Setup.exe");
    auto questions = std::make_shared<ScriptedQuestions>();
    // The sink would record any question or message box. The expectations below need both lists
    // empty, since nobody is there to answer in an unattended run.
    controller().setMessageSink(questions);
    testsupport::LogCapture log;
    EXPECT_EQ(pageLogic().onAutoNext(), c.result);
    std::string lines;
    for (const std::u16string& line : log.lines()) {
      lines += testsupport::utf8(CowString(line.c_str())) + "\n";
    }
    if (c.logged != nullptr) {
      EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    } else {
      // A successful step must write no line with this prefix at all, so a warning that does not
      // stop the run would fail here too.
      EXPECT_EQ(lines.find("Unattended run"), std::string::npos) << lines;
    }
    EXPECT_TRUE(questions->asked.empty());
    EXPECT_TRUE(questions->messages.empty());
    if (c.result) {
      EXPECT_FALSE(controller().getLastBulletin().empty());
      EXPECT_TRUE(pageLogic().isFinished());
      EXPECT_TRUE(pageLogic().isOnline());
      EXPECT_EQ(controller().getPageSequence().getMode(), WizardModeInstall);
    } else {
      EXPECT_EQ(controller().getPageSequence().getMode(), WizardModePrerequisites);
    }
  }
  // The page's transfers end before the server goes.
  destroyController();
}

TEST_F(PagePrerequisitesLogicTest, DecideBeforeNextConfirmsTheConnectionAndTheOnlineFeatures) {
  struct Case {
    const char* what;
    std::int32_t installerType;
    bool installed;
    bool dailyBuild;
    // A value of 0 or more means that a bulletin is put in place with this status; the row with
    // BulletinStatusRejected shows that holding one is not enough for the page to use it.
    std::int32_t bulletinStatus;  // -1: no bulletin held
    std::int32_t newestRevision;  // 0: the bulletin has no newest version
    bool answer;
    bool result;
    // This is compared only where result is true. In the rows that end with a refusal the value
    // has no effect on the outcome.
    bool useOnline;
    std::vector<std::string> asked;
    const char* message;
  };
  // The message is compared as a whole, line break included, so a change to the page's wording has
  // to be made here as well.
  const char* unreachable =
      "Failed estabilishing a connection to the update server.\nThe installation cannot continue.";
  // The installer's own revision is 5 in all rows. In a daily build a bulletin with revision 9
  // leads to the question "revision 9.0.0", and the answer decides about the online features.
  // Revision 5 is not newer, so nothing is asked and they are switched off. Outside a daily build
  // the same 9 is ignored and they stay on.
  const std::vector<Case> cases = {
      {"full installer", core::InstallerKindFull, false, false, -1, 0, false, true, true, {}, ""},
      {"web installer offline, nothing installed",
       core::InstallerKindWeb,
       false,
       false,
       -1,
       0,
       true,
       false,
       false,
       {},
       unreachable},
      {"web installer offline, installed, go on",
       core::InstallerKindWeb,
       true,
       false,
       -1,
       0,
       true,
       true,
       true,
       {"proceed"},
       ""},
      {"web installer offline, installed, stop",
       core::InstallerKindWeb,
       true,
       false,
       -1,
       0,
       false,
       false,
       false,
       {"proceed"},
       ""},
      {"daily build, newer revision, download",
       core::InstallerKindFull,
       false,
       true,
       0,
       9,
       true,
       true,
       true,
       {"revision 9.0.0"},
       ""},
      {"daily build, newer revision, keep",
       core::InstallerKindFull,
       false,
       true,
       0,
       9,
       false,
       true,
       false,
       {"revision 9.0.0"},
       ""},
      {"daily build, revision not newer",
       core::InstallerKindFull,
       false,
       true,
       0,
       5,
       true,
       true,
       false,
       {},
       ""},
      {"daily build, bulletin without versions",
       core::InstallerKindFull,
       false,
       true,
       0,
       0,
       true,
       true,
       true,
       {},
       ""},
      {"daily build, rejected bulletin",
       core::InstallerKindFull,
       false,
       true,
       core::BulletinStatusRejected,
       9,
       true,
       true,
       false,
       {},
       ""},
      {"not a daily build", core::InstallerKindFull, false, false, 0, 9, true, true, true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(startRun(
        devicePayload(c.installerType, core::PlatformWm6,
                      {{"DailyBuild", c.dailyBuild ? "Yes" : "No"}, {"RevisionNumber", "5"}})));
    auto questions = std::make_shared<ScriptedQuestions>();
    questions->answer = c.answer;
    controller().setMessageSink(questions);
    if (c.bulletinStatus >= 0) {
      // The bulletin of the update source is filled in place, without a download, because the page
      // reads status and newest version from that object.
      const std::shared_ptr<core::Bulletin>& bulletin =
          controller().getUpdateSource()->getBulletin();
      bulletin->setStatus(c.bulletinStatus);
      if (c.newestRevision != 0) {
        auto newest = std::make_shared<core::BulletinVersion>();
        newest->setRevNum(core::VersionNumber::fromParts(c.newestRevision, 0, 0, 0));
        bulletin->addVersion(newest);
      }
      // One byte is enough to make the controller hold a bulletin. It is not a readable document,
      // so what the page decides on comes from the object filled above.
      controller().setLastBulletin({'<'});
    }
    PagePrerequisitesLogic& logic = pageLogic();
    // Nothing goes on before the device passed.
    EXPECT_FALSE(logic.decideBeforeNext());
    logic.runDeviceCheck();
    ASSERT_TRUE(logic.isDevicePassed());
    // After the device check, which reads the installed state again.
    if (c.installed) controller().getInstalledLog()->addFeature(std::make_shared<core::Feature>());
    // The flag starts as the opposite of what is expected, so the comparison below can succeed
    // only if decideBeforeNext set it.
    controller().setUseOnlineFeatures(!c.useOnline);
    EXPECT_EQ(logic.decideBeforeNext(), c.result);
    EXPECT_EQ(questions->asked, c.asked);
    EXPECT_EQ(questions->messageTexts(), c.message);
    if (c.result) {
      EXPECT_EQ(controller().getUseOnlineFeatures(), c.useOnline);
      EXPECT_NE(controller().getPageSequence().getMode(), WizardModePrerequisites);
    }
  }
}

// A product without languages runs, and is recorded, in the built-in
// English texts, as an unattended run is.
TEST_F(PagePrerequisitesLogicTest, WithoutOfferedLanguagesTheRunTakesEnglish) {
  ASSERT_NO_FATAL_FAILURE(startRun(devicePayload(core::InstallerKindFull, core::PlatformWm6, {})));
  PagePrerequisitesLogic& logic = pageLogic();
  logic.runDeviceCheck();
  ASSERT_TRUE(logic.isDevicePassed());
  ASSERT_EQ(logic.getLanguageCount(), 0u);
  // No language is chosen yet, and the device check has not changed that. The step from 0 to 1033,
  // the identifier of US English, is therefore made by decideBeforeNext.
  ASSERT_EQ(controller().getLanguageId(), 0);
  EXPECT_TRUE(logic.decideBeforeNext());
  EXPECT_EQ(controller().getLanguageId(), 1033);
}

// The rows cover the five answers of previousProductAction: 0 nothing to do, 1 ask about a
// downgrade, 2 demand that the installed version is removed first, 3 offer to remove another
// product, 4 only tell the user to remove it. The action is the same whatever the user says; the
// answer decides just whether the page refuses.
TEST_F(PagePrerequisitesLogicTest, PreviousProductIsResolvedByItsAction) {
  struct Case {
    const char* what;
    std::int32_t installerPlatform;
    // With another product in the target folder: how its removal ends.
    std::optional<UninstallResult> otherProduct;
    // A value of 1 means that the installed version is newer and leads to the downgrade question;
    // 0 leads to no action. The row with -1 gets its action 2 together with the minimum version
    // answer below.
    std::int32_t relation;  // installed version against the offered one
    bool minimumAnswerThree;
    bool answer;
    std::int32_t action;
    bool refuse;
    // True in one row only, where the other product was removed. An accepted downgrade does not
    // refuse, but it does not set this either.
    bool advanced;
    std::vector<std::string> asked;
    const char* message;
  };
  const std::int32_t device = core::InstallerPlatformController;
  const std::vector<Case> cases = {
      {"nothing in the way", device, std::nullopt, 0, false, false, 0, false, false, {}, ""},
      {"newer installed, downgrade",
       device,
       std::nullopt,
       1,
       false,
       true,
       1,
       false,
       false,
       {"downgrade 1.0.0"},
       ""},
      {"newer installed, keep",
       device,
       std::nullopt,
       1,
       false,
       false,
       1,
       true,
       false,
       {"downgrade 1.0.0"},
       ""},
      {"installed version must go first",
       device,
       std::nullopt,
       -1,
       true,
       true,
       2,
       true,
       false,
       {},
       "You must uninstall the program before continuing."},
      {"other product removed",
       device,
       UninstallDone,
       0,
       false,
       true,
       3,
       false,
       true,
       {"remove Other Program"},
       ""},
      {"other product kept",
       device,
       UninstallDone,
       0,
       false,
       false,
       3,
       true,
       false,
       {"remove Other Program"},
       ""},
      {"other product's removal fails",
       device,
       UninstallFailed,
       0,
       false,
       true,
       3,
       true,
       false,
       {"remove Other Program"},
       "An error occurred while uninstalling Other Program.\nThe installation cannot continue."},
      {"other product of a PC installer",
       core::InstallerPlatformPC,
       UninstallDone,
       0,
       false,
       true,
       4,
       true,
       false,
       {},
       "You must uninstall Other Program before continuing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(startRun(devicePayload()));
    auto questions = std::make_shared<ScriptedQuestions>();
    questions->answer = c.answer;
    controller().setMessageSink(questions);
    if (c.installerPlatform != device) {
      ASSERT_TRUE(loadInstallerInfo(testsupport::installerInfoBytes(
          core::InstallerKindFull, c.installerPlatform, core::PlatformWm6)));
    }
    if (c.otherProduct) {
      auto other = std::make_shared<InstalledLog>();
      // The name appears in the question and in the messages, so the expected texts in the table
      // depend on it.
      other->setProgramName(u"Other Program");
      controller().setForeignInstalledLog(other);
      // Another product is described by two things, its installed log and the command that removes
      // it. Both are set here because the page uses the first for the name and the second for the
      // removal.
      controller().getUninstallList().push_back(std::make_shared<ScriptedRemoval>(*c.otherProduct));
    } else {
      controller().getPageSequence().setMode(WizardModeChange);
      controller().setInstalledStateForTesting(c.relation, false, false, true, {});
    }
    if (c.minimumAnswerThree) {
      // The installed log asks for a newer installer, and the installed
      // program cannot be asked: 3.
      const std::string xml =
          "<?xml version=\"1.0\" encoding=\"utf-8\"?><data><InstallerInfo><Versions>"
          "<Installer>5.1</Installer><MinAuto>99.0</MinAuto></Versions></InstallerInfo>"
          "<InstalledProgramName>Test Program</InstalledProgramName></data>";
      ASSERT_TRUE(controller().getInstalledLog()->parse({xml.begin(), xml.end()}));
      controller().checkMinimumVersion();
      ASSERT_EQ(controller().getMinimumVersionAnswer(), 3);
    }
    PagePrerequisitesLogic& logic = pageLogic();
    EXPECT_EQ(logic.previousProductAction(), c.action);
    // Both results start as the opposite of the expected value. That way an output the page
    // forgets to write is noticed even when false is expected.
    bool refuse = !c.refuse;
    bool advanced = !c.advanced;
    logic.resolvePreviousProduct(refuse, advanced);
    EXPECT_EQ(refuse, c.refuse);
    EXPECT_EQ(advanced, c.advanced);
    EXPECT_EQ(questions->asked, c.asked);
    EXPECT_EQ(questions->messageTexts(), c.message);
    // A removed product is forgotten.
    EXPECT_EQ(controller().getForeignInstalledLog() == nullptr, c.advanced || !c.otherProduct);
    EXPECT_EQ(controller().getUninstallList().empty(), c.advanced || !c.otherProduct);
    // The device has no privilege levels.
    EXPECT_FALSE(logic.needsElevation());
  }
}

TEST_F(PagePrerequisitesLogicTest, InternetCheckFindsTheUpdateServerOrGoesOnOffline) {
  testsupport::FakeClock clock;
  clock.install();
  ScopedEnvironment noProxy("http_proxy", nullptr);
  std::string closedUrl;
  {
    testsupport::LocalHttpServer server;
    const std::string url = server.url("/bulletin.xml");
    // The check goes to the server's root address and not to the bulletin itself, so the expected
    // log line has host and port but no path.
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_NO_FATAL_FAILURE(startRun(
        devicePayload(core::InstallerKindFull, core::PlatformWm6, {{"LiveUpdateUrl", url}})));
    RecordingPrerequisites observer;
    PagePrerequisitesLogic& logic = pageLogic();
    logic.setObserver(&observer);
    testsupport::LogCapture log;
    logic.runDeviceCheck();
    EXPECT_TRUE(logic.isOnline());
    EXPECT_NE(logic.getTranslations(), nullptr);
    bool logged = false;
    for (const std::u16string& line : log.lines()) {
      logged = logged || line == u"Checking internet connection with " +
                                     std::u16string(testsupport::text(address.c_str()).view());
    }
    EXPECT_TRUE(logged);
    // Online, the update check asks the server for the bulletin (which it
    // does not have) and the checks end once.
    observer.waitForFinished();
    const std::vector<std::string> events = observer.events();
    // Only the first four events have a fixed order. The update check that follows reports from
    // its own thread, so the end is counted separately; the minimum keeps the range valid if fewer
    // than four events came.
    EXPECT_EQ(std::vector<std::string>(events.begin(),
                                       events.begin() + std::min<std::size_t>(4, events.size())),
              (std::vector<std::string>{"device", "deviceDone", "internet", "online"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "finished"), 1);
    EXPECT_TRUE(logic.isFinished());
    // The page belongs to the controller and lives longer than this block, while the observer ends
    // with it. It has to be taken off here or the page would keep a pointer to an object that is
    // gone.
    logic.setObserver(nullptr);
    // The address is kept for the second half. The server ends with the block, so the same address
    // then leads to a closed port.
    closedUrl = url;
  }
  // The server is gone: offline, and the run goes on.
  ASSERT_NO_FATAL_FAILURE(startRun(
      devicePayload(core::InstallerKindFull, core::PlatformWm6, {{"LiveUpdateUrl", closedUrl}})));
  RecordingPrerequisites observer;
  PagePrerequisitesLogic& logic = pageLogic();
  logic.setObserver(&observer);
  // The counter runs on through the whole process, so the test compares the difference and not the
  // absolute number. One attempt to connect is made when the server cannot be reached.
  const std::uint64_t attempts = shim::internetAttemptConnectCount();
  logic.runDeviceCheck();
  EXPECT_FALSE(logic.isOnline());
  EXPECT_EQ(shim::internetAttemptConnectCount(), attempts + 1);
  // Offline there is no update check in another thread, so the end has been reported when
  // runDeviceCheck returns and the full list can be compared without waiting.
  EXPECT_EQ(observer.events(),
            (std::vector<std::string>{"device", "deviceDone", "internet", "offline", "finished"}));
  EXPECT_TRUE(logic.isUpdateCheckStopped());
  logic.setObserver(nullptr);
  // The page's transfers end before the fake clock goes.
  destroyController();
}

// The same against an independent server: Python's http.server.
TEST_F(PagePrerequisitesLogicTest, InternetCheckAgainstPythonsHttpServer) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is missing: the check against Python's http.server did not run";
  }
  testsupport::FakeClock clock;
  clock.install();
  ScopedEnvironment noProxy("http_proxy", nullptr);
  const std::filesystem::path folder = deviceFolder() / "site";
  std::filesystem::create_directories(folder);
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the server starts.
  std::ofstream(folder / "bulletin.xml") << "<Bulletin/>";
  std::string url;
  // The order matters: the first round starts the server and fills in the address, the second
  // reuses it. The server object belongs to the loop body and has ended by then, so the second
  // round meets a closed port.
  for (const bool serving : {true, false}) {
    SCOPED_TRACE(serving ? "serving" : "stopped");
    std::optional<testsupport::PythonHttpServer> python;
    if (serving) {
      python.emplace(folder, deviceFolder());
      ASSERT_NE(python->port(), 0) << "python3 -m http.server did not start";
      url = python->url("/bulletin.xml");
    }
    ASSERT_NO_FATAL_FAILURE(startRun(
        devicePayload(core::InstallerKindFull, core::PlatformWm6, {{"LiveUpdateUrl", url}})));
    PagePrerequisitesLogic& logic = pageLogic();
    RecordingPrerequisites observer;
    logic.setObserver(&observer);
    testsupport::LogCapture log;
    logic.runDeviceCheck();
    EXPECT_EQ(logic.isOnline(), serving);
    observer.waitForFinished();
    logic.setObserver(nullptr);
    EXPECT_TRUE(logic.isFinished());
    const std::u16string address =
        std::u16string(testsupport::text(url.substr(0, url.find('/', 7)).c_str()).view());
    bool logged = false;
    for (const std::u16string& line : log.lines()) {
      logged = logged || line == u"Checking internet connection with " + address;
    }
    EXPECT_TRUE(logged);
  }
  // The page's transfers end before the fake clock goes.
  destroyController();
}

TEST_F(PagePrerequisitesLogicTest, InternetCheckAsksAboutTheProxyOncePerProcess) {
  testsupport::FakeClock clock;
  clock.install();
  ScopedEnvironment proxy("http_proxy", "http://127.0.0.1:9");
  ASSERT_NO_FATAL_FAILURE(startRun(devicePayload(core::InstallerKindFull, core::PlatformWm6,
                                                 {{"LiveUpdateUrl", "http://127.0.0.1:9/b.xml"}})));
  auto questions = std::make_shared<ScriptedQuestions>();
  questions->answer = true;
  controller().setMessageSink(questions);
  // The flag is shared by the whole process. It is cleared first so that the value true further
  // down can only come from the answered question, and cleared again at the end so that later
  // tests connect directly.
  setUseSystemProxy(false);
  // The log line in every round shows that the check failed anew each time, so a question would
  // have been due three times. The list after the loop holds one.
  for (int round = 0; round < 3; ++round) {
    testsupport::LogCapture log;
    pageLogic().checkInternetConnection();
    bool logged = false;
    for (const std::u16string& line : log.lines()) {
      logged = logged || line.find(u"InternetCheckConnection - 12029 InternetGetConnectedState") !=
                             std::u16string::npos;
    }
    EXPECT_TRUE(logged) << round;
  }
  EXPECT_EQ(questions->asked, std::vector<std::string>{"proxy"});
  EXPECT_TRUE(getUseSystemProxy());
  setUseSystemProxy(false);
  // Through the proxy the check counts as online and starts the bulletin
  // download: it ends with the controller, before the fake clock goes.
  destroyController();
}

TEST_F(PagePrerequisitesLogicTest, NoConnectionAttemptOnTheDeviceWithoutDialUp) {
  testsupport::FakeClock clock;
  clock.install();
  auto device = std::make_shared<ScriptedDevice>(platform());
  device->deviceKind = platform::DeviceKindTsMorwen;
  makeController({}, device);
  testsupport::InstallDataSpec spec;
  spec.settings = {{"LiveUpdateUrl", "http://127.0.0.1:9/b.xml"}};
  ASSERT_TRUE(loadInstallData(spec));
  PagePrerequisitesLogic logic(controller(), nullptr);
  const std::uint64_t attempts = shim::internetAttemptConnectCount();
  // On this kind of device the check gives up without trying to connect, so the counter must not
  // move.
  EXPECT_FALSE(logic.checkInternetConnection());
  EXPECT_EQ(shim::internetAttemptConnectCount(), attempts);
  // The same page is used again with another kind of device. The result is still offline, but now
  // one attempt is counted, which shows that the kind alone made the difference.
  device->deviceKind = 21;
  EXPECT_FALSE(logic.checkInternetConnection());
  EXPECT_EQ(shim::internetAttemptConnectCount(), attempts + 1);
}

TEST_F(PagePrerequisitesLogicTest, QueriesOfTheRun) {
  struct Case {
    const char* what;
    std::int32_t installerType;
    std::int32_t updateMode;
    bool installed;
    // An update is needed for a newversion run, and for a web installer when nothing is installed.
    // Over an existing installation the web installer can do without.
    bool updateRequired;
  };
  const Case cases[] = {
      {"full installer", core::InstallerKindFull, UpdateModeNone, false, false},
      {"newversion run", core::InstallerKindFull, UpdateModeNewVersion, true, true},
      {"web installer, nothing installed", core::InstallerKindWeb, UpdateModeNone, false, true},
      {"web installer over an installation", core::InstallerKindWeb, UpdateModeNone, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerOptions options;
    options.updateMode = c.updateMode;
    ASSERT_NO_FATAL_FAILURE(startRun(devicePayload(c.installerType), options));
    // One feature in the installed log is enough for the page to treat the product as installed.
    if (c.installed) controller().getInstalledLog()->addFeature(std::make_shared<core::Feature>());
    EXPECT_EQ(pageLogic().isUpdateRequired(), c.updateRequired);
    EXPECT_FALSE(pageLogic().hasLicence());
    // The text starts with a content of its own to show that the call empties it even though it
    // returns false.
    CowString text = u"stale";
    EXPECT_FALSE(pageLogic().getNewVersionText(text));
    EXPECT_TRUE(text.isEmpty());
  }
}

TEST(PrerequisitesConnectivityTest, CheckAddressOfTheUpdateUrl) {
  const std::string fallback = testsupport::utf8(PagePrerequisitesLogic::kDefaultConnectivityUrl);
  const std::pair<const char*, std::string> cases[] = {
      {"http://host:8080/x/bulletin.xml", "http://host:8080"},
      {"http://127.0.0.1:5000/b", "http://127.0.0.1:5000"},
      {"https://host/x", fallback},
      {"abcdef://host/x", fallback},
      {"http://host", fallback},
      {"http://", fallback},
      {"", fallback},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(
        testsupport::utf8(PagePrerequisitesLogic::connectivityCheckUrl(testsupport::text(url))),
        expected)
        << url;
  }
}

TEST_F(PagePrerequisitesLogicTest, FinishChecksAndNext) {
  prepare(fourEntries());
  RecordingPrerequisites observer;
  PagePrerequisitesLogic logic(controller(), nullptr);
  EXPECT_FALSE(logic.onBack());
  runToEnd(logic, observer);
  // A passed integrity check alone does not open the way; the page also waits for the end of the
  // checks, which finishChecks announces.
  EXPECT_FALSE(logic.isReadyToLeave());
  logic.finishChecks(true);
  EXPECT_TRUE(logic.isFinished());
  EXPECT_TRUE(logic.isReadyToLeave());
  EXPECT_EQ(observer.events(), (std::vector<std::string>{"restarted", "finished"}));
  // Without a passed device check Next stays closed.
  EXPECT_FALSE(logic.onNext());
}

TEST_F(PagePrerequisitesLogicTest, OfferedLanguagesAndTheChoice) {
  prepare(fourEntries());
  ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec()));
  core::InstallData& data = controller().getInstallData();
  // The offered languages are the sub-features of one feature. The language template names that
  // feature and is marked as main, which ties the two together; without the template the page
  // could not tell it from an ordinary feature.
  auto languages = std::make_shared<core::Feature>();
  languages->setName(u"Languages");
  ASSERT_TRUE(data.featureRoot()->addSubFeature(languages));
  const std::pair<const char16_t*, std::uint16_t> offered[] = {{u"German", 1031},
                                                               {u"Francais", 1036}};
  for (const auto& [name, id] : offered) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    feature->setLocaleId(id);
    ASSERT_TRUE(languages->addSubFeature(feature));
  }
  // Index 0 is still German here, since the features keep the order in which they were added. Only
  // German gets a prompt, so the two languages show both ways of naming the choice.
  languages->subFeature(0)->setPrompt(u"Deutsch (Prompt)");
  auto languageTemplate = std::make_shared<core::LanguageTemplate>();
  languageTemplate->setFeature(u"Languages");
  languageTemplate->setMain(true);
  data.addLanguageTemplate(languageTemplate);

  PagePrerequisitesLogic logic(controller(), nullptr);
  // The list is filled when the checks finish, so before that the page offers nothing although the
  // features are already loaded.
  EXPECT_EQ(logic.getLanguageCount(), 0u);
  logic.finishChecks(true);
  ASSERT_EQ(logic.getLanguageCount(), 2u);
  // By Name: French first.
  std::uint16_t id = 0;
  CowString name;
  CowString nativeName;
  // Sorted by name, Francais has index 0 and German index 1. The entry's name comes from the
  // language table for 1031 and not from the feature, and the native name is the language's own,
  // not the prompt.
  ASSERT_TRUE(logic.getLanguageEntry(1, id, name, nativeName));
  CowString expected;
  ASSERT_TRUE(core::languageDisplayName(1031, expected));
  EXPECT_EQ(id, 1031);
  EXPECT_EQ(name, expected);
  EXPECT_EQ(testsupport::utf8(nativeName), "Deutsch");
  // With two languages, index 2 is the first one out of range. The call returns false and also
  // sets the identifier to 0, so the value of the earlier entry does not linger.
  EXPECT_FALSE(logic.getLanguageEntry(2, id, name, nativeName));
  EXPECT_EQ(id, 0);

  const std::uint16_t current = logic.currentLanguageId();
  // The preselected language may depend on the machine the test runs on, so either of the offered
  // ones is accepted.
  EXPECT_TRUE(current == 1031 || current == 1036) << current;
  EXPECT_TRUE(logic.selectLanguage(1031));
  EXPECT_EQ(controller().getLanguageId(), 1031);
  EXPECT_EQ(testsupport::utf8(controller().getLanguageName()), "Deutsch (Prompt)");
  EXPECT_EQ(logic.currentLanguageId(), 1031);
  // Without a Prompt the feature's Name.
  EXPECT_TRUE(logic.selectLanguage(1036));
  EXPECT_EQ(testsupport::utf8(controller().getLanguageName()), "Francais");
  // A language not offered changes nothing.
  EXPECT_FALSE(logic.selectLanguage(1041));
  EXPECT_EQ(controller().getLanguageId(), 1036);
  // No translation manager before the device check: nothing to load.
  logic.loadLanguageTranslation();
}

TEST_F(PagePrerequisitesLogicTest, LanguageNamesFollowTheFontCoverageHook) {
  prepare(fourEntries());
  PagePrerequisitesLogic logic(controller(), nullptr);
  // Without a hook a known language counts as displayable, while 0, which names no language, does
  // not.
  EXPECT_TRUE(logic.canDisplayLanguageName(1033, nullptr));
  EXPECT_FALSE(logic.canDisplayLanguageName(0, nullptr));
  std::vector<std::string> asked;
  // The hook receives the language's native name, here "Deutsch", because that is the text the
  // font has to show. Its answer is final: the page returns the hook's false.
  setFontCoverageTest([&asked](platform::PlatformAccess&, void*, const CowString& text) {
    asked.push_back(testsupport::utf8(text));
    return false;
  });
  EXPECT_FALSE(logic.canDisplayLanguageName(1031, nullptr));
  EXPECT_EQ(asked, std::vector<std::string>{"Deutsch"});
}

TEST_F(PagePrerequisitesLogicTest, EnterAndExitHooksRun) {
  prepare(fourEntries());
  ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec()));
  controller().setTargetPlatform(core::PlatformWin32);
  // Both hooks must be recorded before the page is built, since building it is what would run the
  // enter hook.
  recordHook(u"PREREQ-ENTER");
  recordHook(u"PREREQ-EXIT");
  PagePrerequisitesLogic logic(controller(), nullptr);
  // The page's mode 1 runs only the actions meant for another installed
  // version, so the enter hook stays silent in a fresh run.
  EXPECT_EQ(controller().getPageSequence().getMode(), 1);
  EXPECT_EQ(hookRunsText(), "");
  // The mode has to change before the page is left. In mode 1 the exit hook would be held back by
  // the same rule as the enter hook, and the text would stay empty.
  controller().getPageSequence().setMode(WizardModeInstall);
  logic.onLeave(PageKindWelcome);
  EXPECT_EQ(hookRunsText(), "PREREQ-EXIT;");
}

}  // namespace
}  // namespace instlogic
