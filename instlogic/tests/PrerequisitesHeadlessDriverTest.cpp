// The headless prerequisites driver over a scripted stand-in of the logic's
// online operations that reports from threads of its own, and the guard
// through which the logic's reports reach an observer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/values/Platforms.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/update/PrerequisitesHeadlessDriver.h"
#include "instlogic/wizard/GuardedPrerequisitesObserver.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "platform/InstallerFiles.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

// Reports as the logic would: each operation runs its script on a thread of
// its own, through the same guard as the logic's reports. The thread of a
// script given as `now` ends before the operation returns; one given as
// `later` runs on and is joined when the stand-in goes.
class ScriptedOnlineOperations final : public PrerequisitesOnlineOperations {
 public:
  using Script = std::function<void(PrerequisitesObserver&)>;
  // The two scripts may be given together. perform joins the thread of `now` before it starts the
  // one of `later`, so what `now` reports comes before the first report of `later`. An empty
  // function starts no thread, so a Step left untouched is an operation that begins and reports
  // nothing.
  struct Step {
    Script now;
    Script later;
  };

  // The threads run scripts through guard_, so they must have ended before the members go. The
  // body of the destructor runs while all members still live, and a std::thread destroyed while
  // still joinable would end the process.
  ~ScriptedOnlineOperations() override {
    for (std::thread& thread : threads_) thread.join();
  }

  void setObserver(PrerequisitesObserver* observer) override { guard_.setTarget(observer); }
  void clearObserver() override { guard_.clearTarget(); }
  void startBulletinDownload() override { perform("bulletin", bulletin); }
  void startInstallerDownload() override { perform("installer", installer); }
  void startLanguageDownloads() override { perform("languages", languages); }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Step bulletin;
  Step installer;
  Step languages;

 private:
  // The name is recorded before a script runs, so an operation stands in calls_ ahead of the
  // reports it causes and ahead of operations started in answer to them.
  void perform(const char* name, const Step& step) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(name);
    }
    // The script is copied into the thread's own function, so the thread reads nothing from the
    // Step. The join makes the reports of `now` already delivered when the start method returns to
    // the driver.
    if (step.now) std::thread([this, script = step.now] { script(guard_); }).join();
    if (step.later) threads_.emplace_back([this, script = step.later] { script(guard_); });
  }

  GuardedPrerequisitesObserver guard_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::thread> threads_;
};

class HeadlessDriverTest : public ::testing::Test {
 protected:
  HeadlessDriverTest() { clock_.install(); }

  testsupport::FakeClock clock_;
  ScriptedOnlineOperations logic_;
};

using Strings = std::vector<std::string>;

// No script is set, so the bulletin operation starts and stays silent. The run must then give up
// by itself, with kNoResult in place of a result code, once the first report is overdue on the
// fake clock.
TEST_F(HeadlessDriverTest, NoReportEndsTheRunWithoutARealWait) {
  PrerequisitesHeadlessDriver driver(logic_);
  EXPECT_FALSE(driver.run());
  EXPECT_EQ(driver.getResult(), PrerequisitesHeadlessDriver::kNoResult);
  EXPECT_EQ(logic_.calls(), Strings{"bulletin"});
  // The time passed on the fake clock only.
  EXPECT_GE(clock_.monotonicMilliseconds(), PrerequisitesHeadlessDriver::kFirstReportMilliseconds);
  EXPECT_FALSE(driver.wasInstallerRequested());
}

// Request 1 stands for the languages and request 0 for the installer. Both are raised inside
// startBulletinDownload and are thus pending together when the driver looks. Although 1 was raised
// first, the installer starts first. Its empty script reports nothing, and the languages follow in
// a later pass, whose end report 0 makes run answer true.
TEST_F(HeadlessDriverTest, OneRequestPerPassTheInstallerFirst) {
  logic_.bulletin.now = [](PrerequisitesObserver& o) {
    o.onDownloadsRequested(1);
    o.onDownloadsRequested(0);
  };
  logic_.languages.later = [](PrerequisitesObserver& o) {
    o.onDownloadProgress(10);
    o.onUpdateCheckDone(0);
  };
  PrerequisitesHeadlessDriver driver(logic_);
  EXPECT_TRUE(driver.run());
  EXPECT_EQ(logic_.calls(), (Strings{"bulletin", "installer", "languages"}));
  EXPECT_TRUE(driver.wasInstallerRequested());
  EXPECT_FALSE(driver.wasInstallerLaunched());
}

// Here the end report 0 is pending together with both requests. The installer is still started,
// but the end is noticed before the second request gets its turn, so "languages" is missing from
// the calls.
TEST_F(HeadlessDriverTest, EndWithBothRequestsPendingStartsOnlyTheInstaller) {
  logic_.bulletin.now = [](PrerequisitesObserver& o) {
    o.onDownloadsRequested(1);
    o.onDownloadsRequested(0);
    o.onUpdateCheckDone(0);
  };
  PrerequisitesHeadlessDriver driver(logic_);
  EXPECT_TRUE(driver.run());
  EXPECT_EQ(logic_.calls(), (Strings{"bulletin", "installer"}));
  EXPECT_EQ(driver.getResult(), 0);
  EXPECT_TRUE(driver.wasInstallerRequested());
}

// The progress from `now` is delivered before the bulletin operation returns, the other two
// reports arrive from a thread that runs on. The end code 3 makes run answer false and is kept
// unchanged as the result.
TEST_F(HeadlessDriverTest, FailedCheckAnswersFalse) {
  logic_.bulletin.later = [](PrerequisitesObserver& o) {
    o.onDownloadStarted(4);
    o.onUpdateCheckDone(3);
  };
  logic_.bulletin.now = [](PrerequisitesObserver& o) { o.onDownloadProgress(1); };
  PrerequisitesHeadlessDriver driver(logic_);
  EXPECT_FALSE(driver.run());
  EXPECT_EQ(driver.getResult(), 3);
}

// onInstallerLaunched has to end the run by itself. If the driver waited for onUpdateCheckDone
// here, it would wait for a report that does not come. The answer is false although nothing
// failed.
TEST_F(HeadlessDriverTest, LaunchedInstallerEndsTheRun) {
  logic_.bulletin.now = [](PrerequisitesObserver& o) { o.onDownloadsRequested(0); };
  // As the logic does after starting the new installer: no end report.
  logic_.installer.later = [](PrerequisitesObserver& o) {
    o.onDownloadStarted(100);
    o.onDownloadProgress(100);
    o.onInstallerLaunched();
  };
  PrerequisitesHeadlessDriver driver(logic_);
  EXPECT_FALSE(driver.run());
  EXPECT_TRUE(driver.wasInstallerLaunched());
  EXPECT_TRUE(driver.wasInstallerRequested());
  EXPECT_EQ(logic_.calls(), (Strings{"bulletin", "installer"}));
}

// `now` sends one progress report and the loop from 1 to 199 sends another 199, which makes 200;
// the end report is the 201st, hence the upper bound kReports + 1. Reports that arrive close
// together may share a wake, so the lower bound is just 1.
TEST_F(HeadlessDriverTest, WakesAtMostOncePerReport) {
  constexpr int kReports = 200;
  logic_.bulletin.now = [](PrerequisitesObserver& o) { o.onDownloadProgress(1); };
  logic_.bulletin.later = [](PrerequisitesObserver& o) {
    for (int i = 1; i < kReports; ++i) o.onDownloadProgress(1);
    o.onUpdateCheckDone(0);
  };
  PrerequisitesHeadlessDriver driver(logic_);
  EXPECT_TRUE(driver.run());
  EXPECT_GE(driver.getWakeCount(), 1u);
  EXPECT_LE(driver.getWakeCount(), static_cast<std::uint32_t>(kReports + 1));
}

// The driver handles request 0 by starting the installer, whose script then asks for the
// languages. By the end the installer request is long dealt with, and wasInstallerRequested must
// still tell that it was made.
TEST_F(HeadlessDriverTest, InstallerRequestStaysKnownAfterItWasHandled) {
  logic_.bulletin.now = [](PrerequisitesObserver& o) { o.onDownloadsRequested(0); };
  logic_.installer.later = [](PrerequisitesObserver& o) { o.onDownloadsRequested(1); };
  logic_.languages.later = [](PrerequisitesObserver& o) { o.onUpdateCheckDone(0); };
  PrerequisitesHeadlessDriver driver(logic_);
  EXPECT_TRUE(driver.run());
  EXPECT_TRUE(driver.wasInstallerRequested());
  EXPECT_EQ(logic_.calls(), (Strings{"bulletin", "installer", "languages"}));
}

// An update check as the application runs it: the real logic fetches the
// bulletin from a local server, the driver runs the online stage, and the
// report names the newer version and, since the driver did not ask for the
// announced installer, the update manager.
class HeadlessUpdateCheckTest : public testsupport::ControllerTest {
 protected:
  // The state of the new-installer check outlives a single logic object, so it is reset before the
  // test and again after it; otherwise one test could see the check of another.
  HeadlessUpdateCheckTest() { PagePrerequisitesLogic::resetNewInstallerCheckForTesting(); }
  ~HeadlessUpdateCheckTest() override {
    PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
  }
};

// The installed program is 1.0 and the bulletin offers 3.0 and 2.0. The entry for 3.0 has no
// notes, installer or features, and the report is expected to name 2.0, whose platform mask and
// locale match the platform and language set below.
TEST_F(HeadlessUpdateCheckTest, RunOverTheRealLogicFeedsTheReport) {
  testsupport::LocalHttpServer server;
  server.serveBytes("/bulletin.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <Version Ver="3.0"/>
 <Version Ver="2.0">
  <ReleaseNotes>Faster sync</ReleaseNotes>
  <FullInstaller prog-platform-mask="Wm6" inst-platform="PC" inst-type="Full" url="setup.exe" size="2000"/>
  <Feature Name="Program" Prompt="Program" Version="2.0" Digest="0011" LocaleId="1033"/>
 </Version>
 <EmptyInstaller revision="999999" platform="Win32" size="52000" digest="A1" timestamp="1700000000" url="empty/Win32.exe" updateMask="0"/>
</Bulletin>
)");
  InstallerOptions options;
  options.checkForUpdates = true;
  makeController(options);
  core::InstallData& data = controller().getInstallData();
  data.settings().setProgramVersion(u"1.0");
  data.settings().setLiveUpdateUrl(testsupport::text(server.url("/bulletin.xml")));
  controller().setTargetPlatform(core::PlatformWm6);
  auto installed = std::make_shared<InstalledLog>();
  installed->setLanguage(1033, u"English");
  controller().setInstalledLog(installed);

  PagePrerequisitesLogic logic(controller(), controller().getDownloadManager());
  // Starts as true so that the expectation after the block proves that the driver's answer was
  // really copied out. The block ends the driver's life before the logic is asked for its
  // findings.
  bool requested = true;
  {
    PrerequisitesHeadlessDriver driver(logic);
    EXPECT_TRUE(driver.run());
    EXPECT_EQ(driver.getResult(), 0);
    EXPECT_FALSE(driver.wasInstallerLaunched());
    requested = driver.wasInstallerRequested();
  }
  EXPECT_FALSE(requested);
  zelutils::CowString digest;
  zelutils::TimeValue timestamp;
  ASSERT_TRUE(logic.getNewInstallerAnnouncement(digest, timestamp));
  EXPECT_TRUE(controller().hasNewerVersion());

  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Reports"));
  // The first argument is true because the driver saw no installer request. With it the report
  // also gets the "Update manager" feature that is looked for below.
  ASSERT_TRUE(controller().writeUpdateInfo(!requested, u"\\Reports"));
  std::ifstream in(deviceFsRoot() / "Reports" / "update_info.xml", std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find(R"(<newversion ver="2.0">Faster sync</newversion>)"), std::string::npos)
      << report;
  // The text stops at the opening quote of the timestamp, so the comparison covers the start of
  // the last feature element and leaves the timestamp's value open.
  const std::string last = R"(<feature name="Update manager" desc="" digest="1" timestamp=")";
  const std::size_t at = report.rfind("<feature ");
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_EQ(report.compare(at, last.size(), last), 0) << report;
}

// An observer whose onChecksFinished blocks until released; counts the
// reports that reach it.
class BlockingObserver final : public PrerequisitesObserver {
 public:
  // Counts and returns at once. The test uses it as a probe to find out whether the guard still
  // has a target while onChecksFinished is blocked.
  void onChecksRestarted() override { ++reached; }
  // The wait gives up mutex_, so waitUntilEntered and release can lock it meanwhile. After the
  // release, but still inside the report, the observer notes whether clearTarget had already
  // returned on the other thread.
  void onChecksFinished() override {
    ++reached;
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    clearedBeforeReturn = cleared.load();
  }
  void onIntegrityDone(bool) override {}
  void onIntegrityProgress(std::uint64_t) override {}
  void onDeviceCheckStarted() override {}
  void onDeviceCheckDone(std::int32_t, const zelutils::CowString&, std::int32_t) override {}
  void onInternetCheckStarted() override {}
  void onInternetCheckDone(bool) override {}
  void onDownloadStarted(std::uint64_t) override {}
  void onDownloadProgress(std::uint64_t) override {}
  void onUpdateCheckDone(std::int32_t) override {}
  void onDownloadsRequested(std::int32_t) override {}
  void onInstallerLaunched() override {}

  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::atomic<int> reached{0};
  std::atomic<bool> cleared{false};
  // Starts as true, the failing value, so the test cannot pass unless onChecksFinished ran to its
  // last line.
  bool clearedBeforeReturn = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(GuardedPrerequisitesObserverTest, ClearingWaitsForAReportOnAnotherThread) {
  GuardedPrerequisitesObserver guard;
  BlockingObserver observer;
  guard.setTarget(&observer);
  std::thread reporter([&guard] { guard.onChecksFinished(); });
  observer.waitUntilEntered();
  std::thread clearer([&] {
    guard.clearTarget();
    observer.cleared = true;
  });
  // Once a report no longer reaches the observer, the clearer has taken it
  // away and waits for the blocked report.
  while (true) {
    // The blocked report has counted 1, so a probe that still gets through takes the count to 2, 3
    // and so on. A probe that leaves it unchanged shows that the target is gone. This relies on
    // the guard passing a report on while another one is still running.
    const int before = observer.reached;
    guard.onChecksRestarted();
    if (observer.reached == before) break;
    std::this_thread::yield();
  }
  EXPECT_FALSE(observer.cleared);
  // The release must come before the joins: the reporter waits for it inside the observer, and the
  // clearer waits for the reporter's report to end.
  observer.release();
  clearer.join();
  reporter.join();
  EXPECT_FALSE(observer.clearedBeforeReturn);
  EXPECT_TRUE(observer.cleared);
}

TEST(GuardedPrerequisitesObserverTest, ClearingFromInsideAReportDoesNotWaitForItself) {
  GuardedPrerequisitesObserver guard;
  struct ClearingObserver final : PrerequisitesObserver {
    GuardedPrerequisitesObserver* guard = nullptr;
    int reports = 0;
    void onChecksRestarted() override {}
    void onChecksFinished() override {}
    void onIntegrityDone(bool) override {}
    void onIntegrityProgress(std::uint64_t) override {}
    void onDeviceCheckStarted() override {}
    void onDeviceCheckDone(std::int32_t, const zelutils::CowString&, std::int32_t) override {}
    void onInternetCheckStarted() override {}
    void onInternetCheckDone(bool) override {}
    void onDownloadStarted(std::uint64_t) override {}
    void onDownloadProgress(std::uint64_t) override {}
    void onUpdateCheckDone(std::int32_t) override {
      ++reports;
      // This call comes from the very report that clearTarget would otherwise wait for, so waiting
      // here would never end. The target is gone afterwards: the second onUpdateCheckDone of the
      // test reaches nobody and reports stays at 1.
      guard->clearTarget();
    }
    void onDownloadsRequested(std::int32_t) override {}
    void onInstallerLaunched() override {}
  } observer;
  observer.guard = &guard;
  guard.setTarget(&observer);
  guard.onUpdateCheckDone(0);
  guard.onUpdateCheckDone(0);
  EXPECT_EQ(observer.reports, 1);
}

}  // namespace
}  // namespace instlogic
