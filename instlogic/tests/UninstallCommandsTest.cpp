/*
 * Checks the commands that remove an earlier installation or another product's feature by starting
 * a "setup.exe" on the device and waiting for it. Each test loads install data into a controller,
 * places a scripted program where the command will look, runs the command and then compares the
 * result with the recorded process starts, the arguments the program received and the captured
 * log. The order matters: the controller comes first, then its install data, then the products,
 * whose handles the feature commands refer to. The waiting tests run on a fake clock, so time-outs
 * can be counted exactly.
 */
#include "instlogic/uninstall/InstallerUninstallCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "instlogic/tests/UninstallTestSupport.h"
#include "instlogic/uninstall/DeviceUninstallSteps.h"
#include "instlogic/uninstall/InstalledProducts.h"
#include "instlogic/uninstall/UninstallerFactories.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProgram.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RealTimeWait.h"

namespace {

using instlogic::FeatureUninstallCommand;
using instlogic::ProgramUninstallCommand;
using instlogic::UninstallCommand;
using testsupport::DeviceProgram;
using uninstalltest::ScriptedDeviceAccess;
using uninstalltest::TestSink;
using zelutils::CowString;

using Arguments = std::vector<std::string>;

// Copies the text into a standard string, so that it can be joined with literals for expected log
// lines and program paths.
std::u16string text(const CowString& value) { return std::u16string(value.view()); }

// Matches whole lines only; a test that knows just part of a line searches with find() instead.
bool contains(const std::vector<std::u16string>& lines, const std::u16string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UninstallCommandsTest : public testsupport::ControllerTest {
 protected:
  // The device access is handed over when the controller is made, so a test that needs another
  // one, or other options, makes a new controller and loads the install data again.
  void SetUp() override {
    target_ = std::make_shared<ScriptedDeviceAccess>(platform());
    makeController({}, target_);
    ASSERT_TRUE(loadInstallData(spec_));
  }

  // The "setup.exe" of the product whose installer data folder is `id`.
  CowString setupOf(const CowString& id) {
    CowString installer;
    EXPECT_TRUE(platform()->getInstallerPath(installer));
    return platform::joinPath(platform::joinPath(installer, id), u"setup.exe");
  }

  // Install data for loadInstallData(). A change here takes effect only when a test loads it
  // again.
  testsupport::InstallDataSpec spec_;
  // Shared with the controller, and kept here so that a test can read the recorded process starts
  // after a command has run.
  std::shared_ptr<ScriptedDeviceAccess> target_;
};

TEST_F(UninstallCommandsTest, FeatureRemovalStartsTheOtherProductsSetup) {
  struct Case {
    const char16_t* feature;
    const char16_t* commandLine;
    Arguments arguments;
  };
  const Case cases[] = {
      {u"Main",
       u"dont_check_unique_instance uninstall_feature Main",
       {"dont_check_unique_instance", "uninstall_feature", "Main"}},
      // A blank would cut the name in two on the other side.
      {u"Main Tools",
       u"dont_check_unique_instance uninstall_feature \"Main Tools\"",
       {"dont_check_unique_instance", "uninstall_feature", "Main Tools"}},
  };
  // Handles count from 1 in load order, so the first product loaded gets 1.
  const std::uint32_t handle = controller().getInstalledProducts()->load(u"{P}");
  ASSERT_EQ(handle, 1u);
  const CowString setup = setupOf(u"{P}");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const DeviceProgram program = DeviceProgram(text(setup)).exitsWith(3);
    program.place();
    testsupport::LogCapture log;
    // No sink is passed: a command must also run when there is nobody to ask about cancelling.
    FeatureUninstallCommand command(controller(), handle, 1, c.feature);
    // The other installer's exit code is its own business: logged only.
    EXPECT_EQ(command.run(controller(), nullptr), instlogic::UninstallDone);
    // Removal by force is not available for another product: it reports failure even right after a
    // successful run.
    EXPECT_EQ(command.forceRemove(controller(), nullptr), instlogic::UninstallFailed);
    const auto started = target_->startedProcesses();
    ASSERT_FALSE(started.empty());
    // The device access is shared by both cases and its list of starts grows, so only the last
    // entry belongs to this case.
    EXPECT_EQ(started.back().program, setup);
    EXPECT_EQ(started.back().commandLine, CowString(c.commandLine));
    EXPECT_EQ(started.back().creationFlags, 0u);
    // The quotes of the command line must be gone on the program's side, with "Main Tools"
    // arriving as one argument.
    EXPECT_EQ(program.recordedStarts(), std::vector<Arguments>{c.arguments});
    EXPECT_TRUE(contains(log.lines(), u"Uninstaller " + text(setup) + u" exited with code 3"));
  }
}

// The earlier installation must be gone before the new one installs: a
// removal that exits with another code than 0 fails; a silent run's removal
// shows no wizard either.
TEST_F(UninstallCommandsTest, ProgramRemovalStartsTheStoredInstallerCopy) {
  struct Case {
    bool silent;
    DWORD exitCode;
    instlogic::UninstallResult result;
    Arguments arguments;
  };
  const Case cases[] = {
      {false,
       0,
       instlogic::UninstallDone,
       {"uninstall_mode", "dont_check_unique_instance", "no_welcome"}},
      {true,
       0,
       instlogic::UninstallDone,
       {"uninstall_mode", "dont_check_unique_instance", "no_welcome", "silent_mode"}},
      {false,
       1,
       instlogic::UninstallFailed,
       {"uninstall_mode", "dont_check_unique_instance", "no_welcome"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Silence is an option of the controller, so each case builds its own. The new device access
    // also starts with an empty list, which lets the test demand exactly one start.
    instlogic::InstallerOptions options;
    options.silent = c.silent;
    target_ = std::make_shared<ScriptedDeviceAccess>(platform());
    makeController(options, target_);
    ASSERT_TRUE(loadInstallData(spec_));
    // Unlike a feature removal, this one looks in the controller's own installer data folder, so
    // no product has to be loaded.
    const CowString setup = platform::joinPath(controller().getInstallerDataFolder(), u"setup.exe");
    const DeviceProgram program = DeviceProgram(text(setup)).exitsWith(c.exitCode);
    program.place();
    testsupport::LogCapture log;
    ProgramUninstallCommand command(controller());
    EXPECT_EQ(command.run(controller(), nullptr), c.result);
    EXPECT_EQ(command.forceRemove(controller(), nullptr), instlogic::UninstallFailed);
    const auto started = target_->startedProcesses();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, setup);
    EXPECT_EQ(started[0].creationFlags, 0u);
    EXPECT_EQ(program.recordedStarts(), std::vector<Arguments>{c.arguments});
    const std::u16string error = u"The earlier installation was not removed by " + text(setup);
    const std::vector<std::u16string> lines = log.lines();
    // The error line must appear exactly when the exit code is not 0: a missing line after code 1
    // fails the test, and so does a stray one after code 0.
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [&](const std::u16string& line) {
                            return line.find(error) != std::u16string::npos;
                          }),
              c.exitCode != 0);
  }
}

TEST_F(UninstallCommandsTest, UnknownProductsAndUnsafeIdsStartNothing) {
  controller().getInstalledProducts()->load(u"{P}");
  // Only handle 1 was given out, so these lie below, just above and far beyond the valid range.
  for (const std::uint32_t handle : {0u, 2u, 0xFFFFFFFFu}) {
    FeatureUninstallCommand command(controller(), handle, 1, u"Main");
    EXPECT_EQ(command.run(controller(), nullptr), instlogic::UninstallFailed) << handle;
  }
  // The ProgramUuid becomes a folder below the installer folder; one that
  // would name another folder is refused before anything starts.
  for (const char* uuid : {"", "..", "..\\..\\Windows", "a/b", "C:x"}) {
    SCOPED_TRACE(uuid);
    // Puts a program into the Windows folder, so that an id leading there would find something to
    // start and show up in the list below.
    DeviceProgram(u"\\Windows\\setup.exe").place();
    spec_.programUuid = uuid;
    ASSERT_TRUE(loadInstallData(spec_));
    ProgramUninstallCommand command(controller());
    EXPECT_EQ(command.run(controller(), nullptr), instlogic::UninstallFailed);
  }
  // Covers both loops, as they share one device access. It has to stand before the next command,
  // whose handle is valid and which does get as far as trying a start.
  EXPECT_TRUE(target_->startedProcesses().empty());

  // A product without its "setup.exe": the start fails.
  FeatureUninstallCommand command(controller(), 1, 1, u"Main");
  EXPECT_EQ(command.run(controller(), nullptr), instlogic::UninstallFailed);
}

TEST_F(UninstallCommandsTest, TheWaitGoesInStepsOfThreeSecondsUntilTheProgramEnds) {
  controller().getInstalledProducts()->load(u"{P}");
  // The program runs a while in real time; the fake clock passes in whole
  // three-second steps meanwhile, the sink asked after each.
  DeviceProgram(text(setupOf(u"{P}"))).exitsWith(0).place();
  testsupport::FakeClock clock;
  clock.install();
  TestSink sink;
  // The command waits in slices of 3000 ms and asks the sink after each slice that times out, so a
  // long removal can still be cancelled.
  FeatureUninstallCommand command(controller(), 1, 1, u"Main");
  EXPECT_EQ(command.run(controller(), &sink), instlogic::UninstallDone);
  // One question per three seconds that timed out; the program may end at
  // any point of the last step, its very end included.
  const std::uint64_t asked = static_cast<std::uint64_t>(sink.cancelQuestions);
  // The number of questions depends on how long the program really takes, so the clock is checked
  // against a range: after two questions it must show between 6000 and 9000 ms.
  EXPECT_GE(clock.monotonicMilliseconds(), asked * 3000);
  EXPECT_LE(clock.monotonicMilliseconds(), (asked + 1) * 3000);
}

TEST_F(UninstallCommandsTest, ACancelAtATimeOutEndsWithTwoAndLeavesTheProgramRunning) {
  controller().getInstalledProducts()->load(u"{P}");
  const std::u16string release = u"\\release.txt";
  const std::u16string running = u"\\running.txt";
  // The program blocks until the release file appears and then deletes the other file. That
  // deletion is the sign that it outlived the cancelled wait.
  DeviceProgram(text(setupOf(u"{P}"))).waitsFor(release).deletes(running).place();
  std::ofstream(shim::hostPathOf(running)) << "x";
  {
    testsupport::FakeClock clock;
    clock.install();
    TestSink sink;
    // The first question, at 3000 ms, is answered with no and the second, at 6000 ms, with yes;
    // hence two questions and a clock at 6000.
    sink.cancelFromCall = 2;
    FeatureUninstallCommand command(controller(), 1, 1, u"Main");
    EXPECT_EQ(command.run(controller(), &sink), instlogic::UninstallCancelled);
    EXPECT_EQ(sink.cancelQuestions, 2);
    EXPECT_EQ(clock.monotonicMilliseconds(), 6000u);
  }
  // Released now, the program goes on to its end and deletes its file.
  std::ofstream(shim::hostPathOf(release)) << "x";
  // Waits in real time, because the program is a real process; the fake clock went out of scope
  // with the block above.
  EXPECT_TRUE(testsupport::waitForReal(
      [&] { return !std::filesystem::exists(shim::hostPathOf(running)); }));
}

// Starts "processes" whose handles cannot be waited on.
class UnwaitableStarts : public ScriptedDeviceAccess {
 public:
  using ScriptedDeviceAccess::ScriptedDeviceAccess;
  // Reports success without starting anything, which takes the command past the start and into its
  // wait.
  bool createProcess(const CowString&, const CowString&, std::uint32_t,
                     PROCESS_INFORMATION& information) override {
    // Made-up values that belong to no open object, so the wait fails at once instead of timing
    // out.
    information.hProcess = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFF0001));
    information.hThread = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFF0002));
    return true;
  }
};

TEST_F(UninstallCommandsTest, AWaitThatFailsEndsWithOneAndLogsTheError) {
  // Replaces the controller from SetUp(), whose device access would start real programs.
  makeController({}, std::make_shared<UnwaitableStarts>(platform()));
  ASSERT_TRUE(loadInstallData(spec_));
  testsupport::LogCapture log;
  ProgramUninstallCommand command(controller());
  EXPECT_EQ(command.run(controller(), nullptr), instlogic::UninstallFailed);
  // Code 6 is ERROR_INVALID_HANDLE, the system's answer to a handle it does not know.
  EXPECT_TRUE(contains(
      log.lines(), u"********** Error invoking WaitForSingleObject. Error code is 6 **********"));
}

TEST_F(UninstallCommandsTest, ScriptedRemovalsQueueOneCommandPerActionInHandleOrder) {
  instlogic::InstalledProducts& products = *controller().getInstalledProducts();
  ASSERT_EQ(products.load(u"{A}"), 1u);
  ASSERT_EQ(products.load(u"{B}"), 2u);
  ASSERT_EQ(products.load(u"{C}"), 3u);
  using instlogic::QueuedAction;
  // Queued out of handle order on purpose. The list must come out sorted by handle, with C1 still
  // before C2 within product 3 and no entry for product 2, which has nothing queued.
  products.queueAction(3, QueuedAction::kRemove, u"C1");
  products.queueAction(1, QueuedAction::kRemove, u"A1");
  products.queueAction(3, QueuedAction::kRemove, u"C2");
  controller().queueScriptedRemovals();
  struct Expected {
    std::uint32_t handle;
    const char16_t* feature;
  };
  const Expected expected[] = {{1, u"A1"}, {3, u"C1"}, {3, u"C2"}};
  const auto& list = controller().getUninstallList();
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The list holds commands of the base type; the cast proves that each is a feature removal and
    // gives access to its details.
    const auto command = std::dynamic_pointer_cast<FeatureUninstallCommand>(list[i]);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->productHandle(), expected[i].handle);
    EXPECT_EQ(command->action(), static_cast<std::int32_t>(QueuedAction::kRemove));
    EXPECT_EQ(command->featureName(), CowString(expected[i].feature));
  }
}

}  // namespace
