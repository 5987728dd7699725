/*
 * Runs the installer's application object from a command text to its exit code on a test device,
 * and checks the functions around it: wizard results, waiting for programs, replacing the empty
 * installer and the update check. Many tests write a payload and call run(), which takes a new
 * application through one InitInstance; others build a controller and call a single step directly.
 * Messages land in a recording display, and progress is read from captured log lines. Tests that
 * make a controller only to learn a folder destroy it before the application makes its own.
 */
#include "installer/CInstallerApp.h"
#include "installer/CommandLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/Feature.h"
#include "core/values/Platforms.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "kfutils/ProductIdentity.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/tests/HelperProcess.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/FakeClock.h"
#include "testsupport/HeldOpenFile.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"
#include "zelutils/tests/RecordingMessageDisplay.h"
#include "zelutils/zeltext/TextUtils.h"

namespace installer {
namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using zelutils::CowString;

constexpr const char16_t* kPayload = u"\\product.kires";

// Builds a payload of two entries: the install data as XML and the installer's kind and platforms.
// The spec changes only the install data.
testsupport::PayloadBuilder smallPayload(const testsupport::InstallDataSpec& spec = {}) {
  testsupport::PayloadBuilder payload;
  const std::string xml = testsupport::installDataXml(spec);
  payload.add(u"Data", Bytes(xml.begin(), xml.end()));
  payload.add(u"InstallerInfo",
              testsupport::installerInfoBytes(
                  core::InstallerKindFull, core::InstallerPlatformController, core::PlatformWm6));
  return payload;
}

class CInstallerAppTest : public testsupport::ControllerTest {
 protected:
  void writeDeviceFile(const CowString& path, const Bytes& bytes) {
    // A fatal assertion leaves only this helper; the test itself goes on after a failed write.
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path));
  }
  Bytes readDeviceFile(const CowString& path) {
    Bytes bytes;
    EXPECT_TRUE(platform::readWholeFile(*platform(), bytes, path));
    return bytes;
  }
  // One run of the application object over the test's device.
  std::int32_t run(const std::u16string& commandText) {
    // A fresh application for each run, so that no exit code is carried over from the run before.
    CInstallerApp app;
    app.setPlatformAccessForTesting(platform());
    // False is the expected answer even for a good run: the work is done inside InitInstance, and
    // the result lies in the exit code.
    EXPECT_FALSE(app.InitInstance(CowString(commandText.c_str())));
    EXPECT_TRUE(app.isExitCodeSet()) << testsupport::utf8(CowString(commandText.c_str()));
    return app.exitCode();
  }
  std::u16string withPayload(const std::u16string& rest) {
    return u"use_full_installer " + std::u16string(kPayload) + u" " + rest;
  }

  // Receives the messages as long as no later display is made; a test that creates a recording
  // display of its own gets them there instead.
  zelutils::tests::RecordingMessageDisplay display_;
};

// Compares whole lines, so a line that merely contains the text does not count.
bool hasLine(const std::vector<std::u16string>& lines, const std::u16string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(InstallerFormatNumberTest, ReadsDottedVersions) {
  // The first part counts hundreds, the second tens and the third ones: 5.1.2 gives 500 + 10 + 2 =
  // 512. Missing parts count as 0 and a leading blank is skipped. Reading ends at the first
  // foreign character, so "5.1x.3" stays at 510 and its 3 is not added.
  const struct {
    const char16_t* text;
    std::int32_t number;
  } cases[] = {{u"5.1", 510}, {u" 5.1", 510}, {u"5", 500}, {u"5.1.2", 512},
               {u"x", 0},     {u"5.x", 500},  {u"", 0},    {u"5.1x.3", 510}};
  for (const auto& c : cases) {
    EXPECT_EQ(installerFormatNumber(c.text), c.number) << testsupport::utf8(c.text);
  }
}

TEST_F(CInstallerAppTest, SpecialModesEndWithTheirExitCodes) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  {
    testsupport::LogCapture log;
    EXPECT_EQ(run(u"update_mode bad"), kExitBadCommandLine);
    EXPECT_TRUE(hasLine(log.lines(), u"InitInstance"));
    // The missing line shows that the bad text ended the run before the step that follows parsing.
    EXPECT_FALSE(hasLine(log.lines(), u"ParseOptions"));
  }
  {
    // run() needs a text, so the case without any command line calls InitInstance itself.
    CInstallerApp app;
    EXPECT_FALSE(app.InitInstance(std::nullopt));
    EXPECT_EQ(app.exitCode(), kExitBadCommandLine);
  }
  // The exit code carries the version on the scale of installerFormatNumber, 5.1 as 510. With
  // silent_mode it is the only answer; without it a message comes too.
  EXPECT_EQ(run(u"query_version_info silent_mode"), 510);
  EXPECT_TRUE(display_.shown.empty());
  EXPECT_EQ(run(u"query_version_info"), 510);
  EXPECT_EQ(display_.shown, std::vector<std::string>{"info: Version 5.1 (build 168891)"});
  EXPECT_EQ(run(withPayload(u"query_min_ver_for_uninst x")), kExitMinVersionQuery);
  // The folder does not exist, so the settings file cannot be made there, and the run ends before
  // it reaches a later step.
  EXPECT_EQ(run(withPayload(u"make_config \\NoFolder\\settings.xml")), kExitConfigurationFile);
  // An event that nobody holds does not delay the run: it goes on to the query behind it, whose
  // code comes back.
  EXPECT_EQ(run(withPayload(u"wait_for_shutdown NoSuchEvent query_min_ver_for_uninst x")),
            kExitMinVersionQuery);
}

TEST_F(CInstallerAppTest, StartUpPointsTheWizardHooksAtTheToolkit) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  // Without the application the windowless defaults answer.
  EXPECT_FALSE(instlogic::isPpcScreenClass());
  // The same two lengths, upright and then lying: only the upright screen counts as the PPC class.
  const struct Case {
    const char* screen;
    bool ppc;
  } cases[] = {{"Width=480\nHeight=640\n", true}, {"Width=640\nHeight=480\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    // Written before the run, since the start reads the screen from it; the second case overwrites
    // the profile of the first.
    testsupport::writeDeviceProfile(deviceFolder(), std::string("[Screen]\n") + c.screen);
    EXPECT_EQ(run(withPayload(u"query_min_ver_for_uninst x")), kExitMinVersionQuery);
    EXPECT_EQ(instlogic::isPpcScreenClass(), c.ppc);
  }
  // The application object is gone by now, but the hooks it set stay in place, so the override
  // still reaches the toolkit.
  instlogic::overrideImagesFolder(u"\\Temp\\Theme");
  EXPECT_EQ(kfutils::getImagesFolder(), CowString(u"\\Temp\\Theme"));
  // The folder is kept outside the fixture, so it is put back for the tests that follow.
  kfutils::setImagesFolder(CowString());
}

TEST_F(CInstallerAppTest, MakeConfigKeepsAnExistingFile) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  writeDeviceFile(u"\\settings.xml", bytesOf("<earlier settings/>"));
  // The check that the file can be written must not empty or replace one that is already there.
  // The query ends the run before any wizard.
  run(withPayload(u"make_config \\settings.xml query_min_ver_for_uninst x"));
  EXPECT_EQ(readDeviceFile(u"\\settings.xml"), bytesOf("<earlier settings/>"));
  // A file the check made is gone again.
  EXPECT_EQ(run(withPayload(u"make_config \\new.xml query_min_ver_for_uninst x")),
            kExitMinVersionQuery);
  Bytes bytes;
  EXPECT_FALSE(platform::readWholeFile(*platform(), bytes, u"\\new.xml"));
}

TEST_F(CInstallerAppTest, DamagedPayloadShowsTheStartupErrorAndFails) {
  Bytes bytes = smallPayload().build();
  bytes[10] ^= 0x20;  // inside the stored install data
  writeDeviceFile(kPayload, bytes);
  EXPECT_EQ(run(withPayload(u"silent_mode")), kExitStartFailed);
  // Fatal, because front() on an empty list would be undefined.
  ASSERT_EQ(display_.shown.size(), 1u);
  const std::string& shown = display_.shown.front();
  EXPECT_TRUE(shown == "warning: Failed CRC comparison." ||
              shown == "warning: Error reading resources.")
      << shown;
}

TEST_F(CInstallerAppTest, StartUpStepsAndItsBranches) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  testsupport::LogCapture log;
  const std::int32_t silentCode = run(withPayload(u"silent_mode"));
  // The unattended driver ran, in the language of a plain silent run.
  EXPECT_TRUE(hasLine(log.lines(), u"Unattended run language: 1033"));
  EXPECT_TRUE(silentCode == 0 || silentCode == 1) << silentCode;
  // The steps in the order the start must take them. Only these lines are picked from the log, so
  // others may stand between them, but a missing, repeated or swapped step makes the lists differ.
  const std::vector<std::u16string> steps = {u"InitInstance",
                                             u"ParseOptions",
                                             u"Hal set",
                                             u"InstallData loaded",
                                             u"Translation loaded",
                                             u"Going to start",
                                             u"Installer controller started"};
  std::vector<std::u16string> seen;
  for (const auto& line : log.lines()) {
    if (std::find(steps.begin(), steps.end(), line) != steps.end()) seen.push_back(line);
  }
  EXPECT_EQ(seen, steps);
  // Comes after the steps were collected, because this run writes its own step lines into the same
  // capture. Without silent_mode it asks for the wizard and fails for want of a screen.
  EXPECT_EQ(run(withPayload(u"")), kExitStartFailed);
  EXPECT_TRUE(hasLine(log.lines(),
                      u"The wizard needs a screen: set KORVAN_SCREEN=window, or run "
                      u"with silent_mode, /quiet or /qn."));

  // A settings file that is missing, or not this installer's, stops the
  // start with its own message.
  display_.shown.clear();
  EXPECT_EQ(run(withPayload(u"use_config \\settings.xml silent_mode")), kExitStartFailed);
  // Well-formed XML, so the run gets past finding and opening the file and stops at its format.
  writeDeviceFile(u"\\damaged.xml", bytesOf("<AdministrativeData><RebootInfo Revision=\"39\"/>"
                                            "</AdministrativeData>"));
  EXPECT_EQ(run(withPayload(u"use_config \\damaged.xml silent_mode")), kExitStartFailed);
  ASSERT_EQ(display_.shown.size(), 2u);
  EXPECT_NE(display_.shown[0].find("Cannot find or open the specified administrative log file."),
            std::string::npos);
  EXPECT_NE(display_.shown[1].find(
                "The administrative log file format is not compatible with this installer."),
            std::string::npos);
}

TEST_F(CInstallerAppTest, WizardResults) {
  // The same wizard result means different things under different options: 2 gives exit code 1
  // after uninstall_mode, but under use_config it gives -2 for a cancel and 1 when the install
  // state says that it failed.
  const struct {
    const char* name;
    const char16_t* options;
    std::int32_t result;
    // The expected return value of handleWizardResult.
    bool notify;
    // Empty where the result must leave the exit code unset, which differs from an exit code of 0.
    std::optional<std::int32_t> exitCode;
    int reboots;
    std::int32_t installState = instlogic::InstallStateChanged;  // also: nothing done yet
  } cases[] = {
      {"reboot", u"", kWizardResultReboot, false, std::nullopt, 1},
      {"launch without program", u"", kWizardResultLaunch, true, std::nullopt, 0},
      {"uninstall finished", u"uninstall_mode", 1, true, 0, 0},
      {"uninstall failed", u"uninstall_mode", 2, true, 1, 0},
      {"configuration finished", u"use_config \\c.xml", 1, true, 0, 0},
      {"configuration cancelled", u"use_config \\c.xml", 2, true, -2, 0},
      {"configuration cancelled while installing", u"use_config \\c.xml", 2, true, -2, 0,
       instlogic::InstallStateCancelled},
      // Refused or failed: not a cancel.
      {"configuration failed", u"use_config \\c.xml", 2, true, 1, 0, instlogic::InstallStateFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    instlogic::InstallerOptions options;
    CowString fullInstallerPath;
    ASSERT_TRUE(ParseOptions(c.options, options, fullInstallerPath));
    // Stands in front of the device's platform and notes restarts and started programs, so the
    // reboot case can be counted.
    auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
    makeController(options, recording);
    // Set before the result is handled, because the state is what separates a cancelled
    // configuration from a failed one.
    controller().setInstallState(c.installState);
    CInstallerApp app;
    EXPECT_EQ(app.handleWizardResult(controller(), c.result), c.notify);
    EXPECT_EQ(app.isExitCodeSet(), c.exitCode.has_value());
    if (c.exitCode) {
      EXPECT_EQ(app.exitCode(), *c.exitCode);
    }
    EXPECT_EQ(recording->rebootRequests(), c.reboots);
    // Holds for the launch case too: with no program named, nothing is started.
    EXPECT_TRUE(recording->startedProcesses().empty());
  }
}

TEST_F(CInstallerAppTest, LaunchStartsTheProgramAScriptPutInPlace) {
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  makeController({}, recording);
  // Program and document are given apart and must stay apart: the command line below holds the
  // document alone, without the program's name in front.
  controller().overrideLaunchProgram(u"\\Windows\\viewer.exe", u"\\Docs\\readme.txt");
  launchInstalledProgram(controller());
  const auto started = recording->startedProcesses();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(testsupport::utf8(started[0].program), "\\Windows\\viewer.exe");
  EXPECT_EQ(testsupport::utf8(started[0].commandLine), "\\Docs\\readme.txt");
  EXPECT_EQ(started[0].creationFlags, 0x20000u);
}

TEST_F(CInstallerAppTest, ForMobileUninstallRemovesThePreparedFolders) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  const std::u16string commandText = withPayload(u"formobile uninstall_mode");
  instlogic::InstallerOptions options;
  CowString fullInstallerPath;
  ASSERT_TRUE(ParseOptions(commandText.c_str(), options, fullInstallerPath));
  // A first controller with the same options and install data serves only to tell which folder the
  // run will use.
  makeController(options);
  ASSERT_TRUE(loadInstallData(testsupport::installDataXml({})));
  const CowString prepared = controller().getPackagesBaseFolder();
  // Released before the run, which makes a process controller of its own.
  destroyController();
  // An empty path would send the files below to the device's root and make the check for their
  // removal meaningless.
  ASSERT_FALSE(prepared.isEmpty());
  ASSERT_TRUE(platform::createDirectories(*platform(), prepared + u"\\Packages"));
  writeDeviceFile(prepared + u"\\setup.kires", bytesOf("payload"));
  writeDeviceFile(prepared + u"\\Packages\\Main.pkg", bytesOf("package"));
  // Lies outside the prepared folder and shows that the removal does not reach further.
  writeDeviceFile(u"\\keep.txt", bytesOf("keep"));

  CInstallerApp app;
  app.setPlatformAccessForTesting(platform());
  // Called directly, because run() demands an exit code and this way through the start sets none.
  EXPECT_FALSE(app.InitInstance(CowString(commandText.c_str())));

  EXPECT_FALSE(app.isExitCodeSet());
  EXPECT_FALSE(platform()->exists(prepared, nullptr)) << testsupport::utf8(prepared);
  EXPECT_EQ(readDeviceFile(u"\\keep.txt"), bytesOf("keep"));
  EXPECT_EQ(processController(), nullptr) << "the run's controller is gone";
}

TEST_F(CInstallerAppTest, WaitForApplicationEnd) {
  // With the fake clock the waits below take no real seconds, and their length can be read off
  // exactly.
  testsupport::FakeClock clock;
  clock.install();
  makeController();
  EXPECT_TRUE(waitForApplicationEnd(controller(), u"NoSuchEvent"));
  EXPECT_TRUE(display_.shown.empty());

  // Another program of the device holds the event until it is set.
  const pid_t holder = helperprocess::start({"hold-event", "RunningApplication"});
  ASSERT_GT(holder, 0);
  HANDLE held = nullptr;
  // The helper needs real time to start and create its event, so this polls by the real clock and
  // leaves the fake one alone.
  testsupport::waitForReal([&] {
    held = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"RunningApplication");
    return held != nullptr;
  });
  ASSERT_NE(held, nullptr);
  // Only the other program holds it while the installer waits.
  CloseHandle(held);

  // Ten looks a second apart, then the question; No gives up.
  display_.answer = zelutils::kAnswerNo;
  EXPECT_FALSE(waitForApplicationEnd(controller(), u"RunningApplication"));
  ASSERT_EQ(display_.shown.size(), 1u);
  EXPECT_EQ(display_.shown.front().rfind("ask 36: The application is still executing.", 0), 0u);
  EXPECT_EQ(clock.monotonicMilliseconds(), 10000u);

  // Yes waits again; the program ends meanwhile, and the wait is over.
  struct EndingDisplay : zelutils::tests::RecordingMessageDisplay {
    // Ends the program at the moment of the question, that is, after the ten looks have failed.
    // The handle is closed and the helper has exited before Yes is returned; a handle left open in
    // either process would keep the event alive for the next look.
    std::int32_t ask(const CowString& text, std::uint32_t flags) override {
      RecordingMessageDisplay::ask(text, flags);
      const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"RunningApplication");
      SetEvent(event);
      CloseHandle(event);
      holderStatus = helperprocess::wait(holder);
      return zelutils::kAnswerYes;
    }
    pid_t holder = 0;
    // Stays -1 unless the question was asked, so a wait that never got there cannot pass for a
    // clean exit with status 0.
    int holderStatus = -1;
  } ending;
  // Must be set before the wait, since ask() waits for this process.
  ending.holder = holder;
  EXPECT_TRUE(waitForApplicationEnd(controller(), u"RunningApplication"));
  EXPECT_EQ(ending.shown.size(), 1u);
  EXPECT_EQ(ending.holderStatus, 0) << "the program saw its event set";
  // 10000 from the first wait and 10000 more up to the second question. After Yes the event is
  // already gone, so the next look costs no further second.
  EXPECT_EQ(clock.monotonicMilliseconds(), 20000u);
}

TEST_F(CInstallerAppTest, EmptyInstallerCopy) {
  testsupport::FakeClock clock;
  clock.install();
  // The target names the full installer itself: nothing is copied.
  EXPECT_TRUE(copyOverEmptyInstaller(u"/PRODUCT.kires", kPayload));
  // An empty target is nothing to replace and counts as success.
  EXPECT_TRUE(copyOverEmptyInstaller(u"", kPayload));
  Bytes bytes;
  // The first target differs from kPayload only in its slash and its letter case and still counts
  // as the same file. This test writes no payload, so a readable file here could only come from a
  // copy.
  EXPECT_FALSE(platform::readWholeFile(*platform(), bytes, u"\\PRODUCT.kires"));

  writeDeviceFile(u"\\old.exe", bytesOf("old installer"));
  EXPECT_TRUE(copyOverEmptyInstaller(u"\\old.exe", kPayload));
  // The old text has 13 bytes, so more than 1000 show that the file was replaced.
  EXPECT_GT(readDeviceFile(u"\\old.exe").size(), 1000u);
  // The first try succeeded, so no pause was made.
  EXPECT_EQ(clock.monotonicMilliseconds(), 0u);

  // A target that another program holds open is tried again every second
  // and given up after eight, left as it was.
  const Bytes copied = readDeviceFile(u"\\old.exe");
  {
    // Held only within this block: the file must be released before its contents are read back
    // below.
    testsupport::HeldOpenFile held(u"\\old.exe");
    EXPECT_FALSE(copyOverEmptyInstaller(u"\\old.exe", kPayload));
  }
  // Eight pauses of 1000 milliseconds.
  EXPECT_EQ(clock.monotonicMilliseconds(), 8000u);
  EXPECT_EQ(readDeviceFile(u"\\old.exe"), copied);
}

// The handle text of empty_installer: the process id as a pointer value.
HANDLE processHandleText(pid_t pid) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pid));
}

TEST_F(CInstallerAppTest, OldInstallerThatIsGoneOrNoneIsNotWaitedFor) {
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  // _exit leaves the child without running the exit handlers or flushing the buffers it inherited
  // from the test program.
  if (ended == 0) ::_exit(0);
  int status = 0;
  // Collects the child, because an ended process keeps its id until its parent has waited for it.
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);
  EXPECT_FALSE(waitForOldInstaller(processHandleText(ended)));
  // This process itself would be waited for forever.
  EXPECT_FALSE(waitForOldInstaller(processHandleText(::getpid())));
  // All bits set is the value of INVALID_HANDLE_VALUE, which names no process to wait for.
  EXPECT_FALSE(waitForOldInstaller(reinterpret_cast<HANDLE>(~std::uintptr_t{0})));
}

TEST_F(CInstallerAppTest, EmptyInstallerReplacesTheOldInstallerOnlyAfterItEnded) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  const std::string oldBytes = "old installer";
  writeDeviceFile(u"\\old.exe", bytesOf(oldBytes.c_str()));
  // Worked out before the fork, so that the child can open the file with plain system calls.
  const std::string hostTarget = (deviceFsRoot() / "old.exe").string();

  // The old installer: it ends when the gate closes, and its status tells
  // whether its file was still its own until then.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t old = ::fork();
  ASSERT_GE(old, 0);
  if (old == 0) {
    ::close(gate[1]);
    char byte = 0;
    // read() returns 0 only when no write end is left open. The child has closed its inherited
    // copy above; with that one open it would wait for itself forever.
    while (::read(gate[0], &byte, 1) > 0) {
    }
    char seen[32] = {};
    const int file = ::open(hostTarget.c_str(), O_RDONLY);
    // A file that cannot be opened gives -1 and so counts as touched. The buffer is larger than
    // the old text, so a longer file shows up in the count as well.
    const ssize_t count = file < 0 ? -1 : ::read(file, seen, sizeof seen);
    const bool untouched = count == static_cast<ssize_t>(oldBytes.size()) &&
                           std::memcmp(seen, oldBytes.data(), oldBytes.size()) == 0;
    ::_exit(untouched ? 0 : 1);
  }
  ::close(gate[0]);

  // Must exist before the thread starts, because the loop below waits for a line from that run.
  testsupport::LogCapture log;
  const std::u16string commandText = withPayload(
      u"empty_installer " +
      std::u16string(zelutils::formatString(u"%p", processHandleText(old)).view()) + u" \\old.exe");
  std::int32_t code = 0;
  // Lets the loop below end when the run finishes without logging the awaited line; otherwise it
  // would spin forever.
  std::atomic<bool> ended{false};
  // The run needs its own thread: it blocks until the old installer has ended, and only this
  // thread can close the gate.
  std::thread newInstaller([&] {
    code = run(commandText);
    ended = true;
  });
  // The run has come to the step before the wait; then the old one ends.
  while (!ended && !hasLine(log.lines(), u"Translation loaded")) std::this_thread::yield();
  ::close(gate[1]);
  int status = 0;
  // Comes before join(): until it is collected, the ended child keeps its process id, and a wait
  // that watches the id would go on.
  ASSERT_EQ(::waitpid(old, &status, 0), old);
  newInstaller.join();
  // The exit status has a meaning only if the process ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was replaced while its installer ran";
  // Together with the child's status this gives the order: untouched up to the end of the old
  // process, replaced afterwards.
  EXPECT_GT(readDeviceFile(u"\\old.exe").size(), 1000u);
  EXPECT_EQ(code, kExitStartFailed) << "the wizard needs a screen";
}

// A bulletin whose newest version is never offered; the older one is offered
// with a WM6 full installer in English.
std::string bulletinXml(const std::string& offered, const std::string& extra = "") {
  // The offered version is written twice, for the release and for its feature, so the two agree.
  // The extra elements go between the installer element and the first version.
  return R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
)" + extra +
         R"( <Version Ver="9.0"/>
 <Version Ver=")" +
         offered + R"(">
  <ReleaseNotes>Faster sync</ReleaseNotes>
  <FullInstaller prog-platform-mask="Wm6" inst-platform="PC" inst-type="Full" url="setup.exe" size="2000"/>
  <Feature Name="Program" Prompt="Program" Version=")" +
         offered + R"(" Digest="0011" LocaleId="1033"/>
 </Version>
</Bulletin>
)";
}

// A newer installer of its own for the device's platform. An update check
// only announces it, so the update manager takes it.
std::string ownNewerInstaller(const std::string& platformName) {
  // The platform name is a parameter because the entry has to fit the device that the test runs
  // on; the caller passes the detected one.
  return R"( <EmptyInstaller revision="999999" platform=")" + platformName +
         R"(" size="52000" digest="A1" timestamp="1700000000" url="empty/setup.exe" updateMask="1"/>
)";
}

class UpdateCheckRunTest : public CInstallerAppTest {
 protected:
  // The prerequisites logic keeps state that outlives a controller. It is cleared before and after
  // each test, and prepare() clears it again for each case.
  UpdateCheckRunTest() { resetLogicState(); }
  ~UpdateCheckRunTest() override { resetLogicState(); }
  static void resetLogicState() {
    instlogic::PagePrerequisitesLogic::resetProcessStateForTesting();
    instlogic::PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
  }

  // Program 1.0 installed in English on a WM6 device, with its feature
  // "Tools" installed in 1.0 when toolsInstalled is set; the install data is
  // the payload's, untouched.
  void prepare(const std::string& liveUpdateUrl, bool toolsInstalled) {
    resetLogicState();
    instlogic::InstallerOptions options;
    options.checkForUpdates = true;
    testsupport::InstallDataSpec spec;
    spec.programVersion = "1.0";
    spec.features = {"Tools"};
    spec.settings = {{"LiveUpdateUrl", liveUpdateUrl}};
    // Stops here if the start failed, because the lines below use the controller that it makes.
    ASSERT_NO_FATAL_FAILURE(startRun(smallPayload(spec), options));
    controller().setTargetPlatform(core::PlatformWm6);
    auto installed = std::make_shared<instlogic::InstalledLog>();
    installed->setLanguage(1033, u"English");
    if (toolsInstalled) {
      auto record = std::make_shared<core::Feature>();
      // The installed record carries the full name "Feature/Tools", as the bulletin does, while
      // the install data calls the feature "Tools".
      record->setName(u"Feature/Tools");
      record->setVersion(u"1.0");
      installed->addFeature(record);
    }
    controller().setInstalledLog(installed);
  }

  // A file that does not exist leaves the stream unopened and gives an empty text, which is how
  // the cases below tell that no report was written.
  std::string reportText() {
    std::ifstream in(deviceFsRoot() / "Reports" / "update_info.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testsupport::LocalHttpServer server_;
};

TEST_F(UpdateCheckRunTest, ExitCodesOfTheCheck) {
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Reports"));
  // This first controller serves only to name the device's platform for the update manager's
  // bulletin.
  ASSERT_NO_FATAL_FAILURE(prepare(server_.url("/none.xml"), false));
  const std::string devicePlatform =
      testsupport::utf8(core::platformName(controller().detectTargetPlatform(), true));
  destroyController();
  // Breaks off inside a tag, so it is delivered without error but cannot be parsed.
  server_.serveBytes("/damaged.xml", "<Bulletin><Version");
  server_.serveBytes("/rejected.xml",
                     bulletinXml("2.0", " <BulletinStatus>Rejected</BulletinStatus>\n"));
  server_.serveBytes("/newer.xml", bulletinXml("2.0"));
  // The newest version brings Tools 1.1.
  server_.serveBytes("/tools.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <Version Ver="1.0">
  <Feature Name="Feature/Tools" Version="1.1" Digest="0011" Timestamp="1700000000"/>
 </Version>
</Bulletin>
)");
  // Offers version 1.0, which is already installed, so the installer entry is the only news in it.
  server_.serveBytes("/manager.xml", bulletinXml("1.0", ownNewerInstaller(devicePlatform)));
  const struct {
    const char* name;
    std::string url;
    bool toolsInstalled;
    const char16_t* folder;
    // Results can be joined as bits: the missing report folder adds its flag to the code for a
    // newer version.
    std::int32_t code;
    const char* reported;  // in the report, or null when none is written
  } cases[] = {
      {"no connection", "http://127.0.0.1:9/bulletin.xml", true, u"\\Reports",
       kUpdateCheckNoConnection, nullptr},
      // The bulletin does not parse: the driver's result code.
      {"checks failed", server_.url("/damaged.xml"), true, u"\\Reports", 3, nullptr},
      {"bulletin status", server_.url("/rejected.xml"), true, u"\\Reports", 0, nullptr},
      {"newer version", server_.url("/newer.xml"), false, u"\\Reports", kUpdateCheckNewerVersion,
       R"(<newversion ver="2.0")"},
      {"feature updates", server_.url("/tools.xml"), true, u"\\Reports", kUpdateCheckFeatureUpdates,
       R"(<feature name="Tools" desc="" digest="0011")"},
      {"update manager", server_.url("/manager.xml"), false, u"\\Reports",
       kUpdateCheckFeatureUpdates, R"(<feature name="Update manager")"},
      {"report folder missing", server_.url("/newer.xml"), false, u"\\NoSuchFolder",
       kUpdateCheckNewerVersion | kUpdateCheckReportNotWritten, nullptr},
  };
  // Without a proxy, a refused connection is no connection.
  const char* proxy = std::getenv("http_proxy");
  // Copied at once, since the pointer from getenv need not stay valid after the variable is
  // removed.
  const std::string savedProxy = proxy != nullptr ? proxy : "";
  ::unsetenv("http_proxy");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A report left by the case before would otherwise pass for this one's, above all where none
    // is expected.
    std::filesystem::remove(deviceFsRoot() / "Reports" / "update_info.xml");
    ASSERT_NO_FATAL_FAILURE(prepare(c.url, c.toolsInstalled));
    EXPECT_EQ(runUpdateCheck(controller(), c.folder), c.code);
    const std::string report = reportText();
    if (c.reported == nullptr) {
      EXPECT_TRUE(report.empty()) << report;
    } else {
      EXPECT_NE(report.find(c.reported), std::string::npos) << report;
    }
    destroyController();
  }
  // The check reports the missing folder but must not create it.
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "NoSuchFolder"));
  // A variable that was not set before stays unset instead of becoming an empty one.
  if (proxy != nullptr) ::setenv("http_proxy", savedProxy.c_str(), 1);
}

TEST_F(UpdateCheckRunTest, StartUpRunsTheCheckInPlaceOfTheRun) {
  testsupport::InstallDataSpec spec;
  spec.settings = {{"LiveUpdateUrl", server_.url("/newer.xml")}};
  server_.serveBytes("/newer.xml", bulletinXml("2.0"));
  ASSERT_TRUE(smallPayload(spec).writeTo(*platform(), kPayload));
  testsupport::LogCapture log;
  // Nothing is installed on the device, so nothing is offered; the report
  // folder does not exist.
  EXPECT_EQ(run(withPayload(u"check_for_updates \\Reports silent_mode")),
            kUpdateCheckReportNotWritten);
  // A plain silent run logs this line, so its absence shows that the check took the place of the
  // unattended run.
  EXPECT_FALSE(hasLine(log.lines(), u"Unattended run language: 1033"));
  // Shows that the check really asked the server, and that the code does not come from a run that
  // stopped earlier.
  EXPECT_FALSE(server_.requests().empty());
}

TEST_F(CInstallerAppTest, RebootAsAdminUsesTheLastBulletinOnce) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  makeController();
  ASSERT_TRUE(loadInstallData(testsupport::installDataXml({})));
  // The data folder depends on the install data, so a controller is loaded first, just to learn
  // the path.
  const CowString bulletinPath =
      platform::joinPath(controller().getInstallerDataFolder(), u"last_bulletin.xml");
  ASSERT_TRUE(platform::createDirectories(*platform(), controller().getInstallerDataFolder()));
  destroyController();
  const std::string bulletin = bulletinXml("2.0");
  writeDeviceFile(bulletinPath, bytesOf(bulletin.c_str()));

  // The settings of the run before the restart are missing: the run stops
  // there, after the bulletin was applied.
  struct SettingsErrorWatch : zelutils::tests::RecordingMessageDisplay {
    void showWarning(const CowString& text) override {
      RecordingMessageDisplay::showWarning(text);
      // Read while the message is being shown, because the run's controller is gone once run()
      // returns. The pointer is null when no controller exists.
      if (const instlogic::InstallerController* run = processController()) {
        bulletinAtError = run->getLastBulletin();
      }
    }
    std::vector<std::uint8_t> bulletinAtError;
  } watch;
  EXPECT_EQ(run(withPayload(u"reboot_as_admin Wm6 silent_mode")), kExitStartFailed);
  // The messages go to the watch, made after the fixture's display. One message means that the
  // start stopped at the missing settings.
  ASSERT_EQ(watch.shown.size(), 1u);
  EXPECT_NE(watch.shown[0].find("Cannot find or open the specified administrative log file."),
            std::string::npos);
  EXPECT_EQ(watch.bulletinAtError, bytesOf(bulletin.c_str()));
  // The bulletin is used up even though the run failed, so a later start cannot apply it again.
  EXPECT_FALSE(platform()->exists(bulletinPath, nullptr));
}

TEST_F(CInstallerAppTest, StartInstallsTheToolkitsFontCoverage) {
  // The default font draws with DejaVu Sans, which has no CJK glyphs; the
  // device links no faces to it.
  const HDC dc = CreateCompatibleDC(nullptr);
  // Before a run the default answer calls any text covered, even this CJK character. The same
  // question gets the opposite answer after the run, which shows that the start put the toolkit's
  // check in place.
  EXPECT_TRUE(instlogic::isTextCovered(*platform(), dc, u"\u4E2D"));
  // The start fails, but only after the check was installed, so the lines below can still test it.
  EXPECT_EQ(run(withPayload(u"silent_mode")), kExitStartFailed);
  EXPECT_FALSE(instlogic::isTextCovered(*platform(), dc, u"\u4E2D"));
  // Latin text is still covered, so the new check does not simply refuse everything.
  EXPECT_TRUE(instlogic::isTextCovered(*platform(), dc, u"Deutsch"));
  DeleteDC(dc);
}

}  // namespace
}  // namespace installer
