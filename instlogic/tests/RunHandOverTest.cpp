/*
 * Checks how one run of the installer hands over to another program: the command line it
 * relaunches with, and the message it sends to a launcher window. The relaunch tests set options,
 * a payload path or a program folder and compare the resulting text, which fixes wording, order
 * and quoting. The launcher tests cover first the decision to notify, then the delivery, received
 * by a window the test creates. The AppPaths instance and the static inbox live outside the
 * fixture, so the program folder is put back and the window removed after use.
 */
#include "instlogic/wizard/RunHandOver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/values/Platforms.h"
#include "instlogic/wizard/PageSequence.h"
#include "shim/user/Queues.h"
#include "shim/user/Windows.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/AppPaths.h"

namespace instlogic {
namespace {

using testsupport::utf8;
using zelutils::CowString;

class RunHandOverTest : public testsupport::ControllerTest {
 protected:
  // A payload at the path, loaded into the controller's payload archive.
  void loadPayloadAt(const CowString& writePath, const CowString& loadPath) {
    // The two paths may spell one file differently: the file is written under the first and loaded
    // under the second, and the second spelling is what a relaunch line later shows.
    testsupport::PayloadBuilder payload;
    payload.add(
        u"InstallerInfo",
        testsupport::installerInfoBytes(core::InstallerKindFull, core::InstallerPlatformController,
                                        core::PlatformKs300e),
        testsupport::Packing::Lzma);
    platform()->createDirectory(u"\\Setup");
    ASSERT_TRUE(payload.writeTo(*platform(), writePath));
    int error = 0;
    ASSERT_TRUE(controller().getPayloadArchive().load(loadPath, error));
  }
};

// No payload is loaded here, so no use_full_installer part appears and each expected line comes
// from the options alone.
TEST_F(RunHandOverTest, RelaunchLineCarriesTheOptionsInOrder) {
  struct Case {
    const char* name;
    InstallerOptions options;
    const char16_t* expected;
  };
  std::vector<Case> cases;
  InstallerOptions o;
  o.updateMode = UpdateModeFeatures;
  o.uninstallMode = true;
  o.silent = true;
  cases.push_back({"features", o, u"update_mode features uninstall_mode silent_mode"});
  o = {};
  o.updateMode = UpdateModeNewVersion;
  o.liveUpdateUrl = u"http://updates.example/live";
  cases.push_back(
      {"url", o,
       u"update_mode newversion override_live_update_url \"http://updates.example/live\""});
  o = {};
  o.configurationMode = ConfigurationModeUse;
  o.configurationFile = u"C:\\cfg.xml";
  cases.push_back({"use_config", o, u"use_config C:\\cfg.xml"});
  // The options are not reset here: only the mode and the file change, so this case and the next
  // differ from use_config in nothing else.
  o.configurationMode = ConfigurationModeMake;
  o.configurationFile = u"\\My Documents\\cfg.xml";
  cases.push_back({"make_config blank", o, u"make_config \"\\My Documents\\cfg.xml\""});
  // A configuration mode without a file adds nothing at all, not even the keyword.
  o.configurationFile = u"";
  cases.push_back({"make_config without file", o, u""});
  o = {};
  o.checkForUpdates = true;
  o.silent = true;
  // Unlike the configuration file, an empty report folder still leaves a pair of quotes, so
  // check_for_updates keeps its argument.
  cases.push_back({"update check without folder", o, u"silent_mode check_for_updates \"\""});
  o.updateReportFolder = u"\\My Documents";
  cases.push_back({"update check", o, u"silent_mode check_for_updates \"\\My Documents\""});
  o = {};
  o.createBackup = true;
  o.backupDefinitionFile = u"\\backup.xml";
  o.backupArchive = u"\\Storage Card\\product.7z";
  o.purgeSharedData = true;
  // Both backup paths are quoted, even \backup.xml, which holds no blank.
  cases.push_back({"backup", o,
                   u"create_backup \"\\backup.xml\" \"\\Storage Card\\product.7z\" "
                   u"purge_shared_data"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeController(c.options);
    EXPECT_EQ(utf8(buildRelaunchCommandLine(controller(), false, nullptr, {}, {})),
              utf8(c.expected));
  }
}

TEST_F(RunHandOverTest, RelaunchLineWithEveryPart) {
  InstallerOptions o;
  o.updateMode = UpdateModeFeatures;
  o.forMobile = true;
  o.uninstallMode = true;
  o.createBackup = true;
  o.backupDefinitionFile = u"\\b.xml";
  o.backupArchive = u"\\b.7z";
  o.liveUpdateUrl = u"http://u";
  o.configurationMode = ConfigurationModeUse;
  o.configurationFile = u"\\c.xml";
  o.silent = true;
  o.checkForUpdates = true;
  o.updateReportFolder = u"\\Temp\\report";
  o.keepSourceInstaller = true;
  o.purgeSharedData = true;
  o.showMessageForDebug = true;
  makeController(o);
  // The payload goes into the archive of the current controller, so this must follow
  // makeController. Its path is not the program's own, which is what brings in use_full_installer
  // at the end of the line.
  loadPayloadAt(u"\\Setup\\payload.kires", u"\\Setup\\payload.kires");

  const CowString line =
      buildRelaunchCommandLine(controller(), true, reinterpret_cast<HANDLE>(std::uintptr_t{0x4d2}),
                               u"\\Temp\\new setup.exe", u"reboot_as_admin Win32");
  // The text passed in comes first, then the empty-installer part, the options and the payload.
  // The handle is printed as sixteen upper-case hex digits, so 0x4d2 becomes 00000000000004D2. The
  // files after use_config and check_for_updates stay bare because they hold no blank; the URL,
  // backup and payload paths are quoted regardless.
  EXPECT_EQ(utf8(line),
            "reboot_as_admin Win32 empty_installer 00000000000004D2 \"\\Temp\\new setup.exe\" "
            "update_mode features formobile uninstall_mode create_backup \"\\b.xml\" \"\\b.7z\" "
            "override_live_update_url \"http://u\" use_config \\c.xml silent_mode "
            "check_for_updates \\Temp\\report dont_remove_orig_installer purge_shared_data "
            "show_message_for_debug use_full_installer \"\\Setup\\payload.kires\"");

  // The empty-installer part needs a path.
  EXPECT_EQ(
      utf8(buildRelaunchCommandLine(controller(), true, nullptr, {}, {})).rfind("update_mode", 0),
      0u);
}

TEST_F(RunHandOverTest, FullInstallerOnlyForAPayloadOtherThanTheProgram) {
  zelutils::AppPaths& paths = zelutils::AppPaths::instance();
  const CowString originalFolder = paths.programFolder();
  paths.setProgramFolder(u"\\Setup");
  const CowString program = paths.programPath();
  // Skips the seven characters of folder and separator, leaving the bare file name.
  const CowString fileName = program.midFrom(CowString(u"\\Setup/").length());

  // The same file named in other case and with the other separator.
  std::u16string shouted(fileName.c_str());
  // Upper-cases ASCII letters only: 'a' is 97, and 97 - 32 gives 65, 'A'.
  std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                 [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; });
  loadPayloadAt(CowString(u"\\Setup\\") + fileName, CowString(u"/SETUP/") + shouted.c_str());
  // The payload is the program itself under another spelling, so only the passed text remains.
  EXPECT_EQ(utf8(buildRelaunchCommandLine(controller(), false, nullptr, {}, u"x")), "x");

  CowString line;
  ASSERT_TRUE(controller().buildRelaunchForRunningModule(
      reinterpret_cast<HANDLE>(std::uintptr_t{0x1f}), line));
  EXPECT_EQ(utf8(line), "empty_installer 000000000000001F \"" + utf8(program) + "\"");

  // Moving the program folder makes the same loaded payload a different file from the program, so
  // use_full_installer appears, with the path spelled as it was loaded.
  paths.setProgramFolder(u"\\Elsewhere");
  EXPECT_EQ(utf8(buildRelaunchCommandLine(controller(), false, nullptr, {}, {})),
            "use_full_installer \"/SETUP/" + utf8(CowString(shouted.c_str())) + "\"");
  paths.setProgramFolder(originalFolder);
}

TEST_F(RunHandOverTest, SamePathIgnoresCaseAndSeparators) {
  EXPECT_TRUE(isSameProgramPath(u"\\Storage Card\\Setup.exe", u"/storage card/SETUP.EXE"));
  EXPECT_FALSE(isSameProgramPath(u"\\Storage Card\\Setup.exe", u"\\Storage Card\\Setup.ex"));
  // Two empty paths do not count as the same program, though their texts are equal.
  EXPECT_FALSE(isSameProgramPath(u"", u""));
}

// The target path comes from the options here, not from the running program. A zero handle is
// still written out, as sixteen zeros.
TEST_F(RunHandOverTest, RelaunchForOptionsUsesTheEmptyInstallerStep) {
  InstallerOptions o;
  o.emptyInstaller = true;
  o.emptyInstallerTarget = u"\\Storage Card\\setup.exe";
  o.silent = true;
  makeController(o);
  EXPECT_EQ(utf8(controller().buildRelaunchForOptions(u"reboot_as_admin Win32")),
            "reboot_as_admin Win32 empty_installer 0000000000000000 \"\\Storage Card\\setup.exe\" "
            "silent_mode");
}

TEST_F(RunHandOverTest, WhenTheLauncherHearsOfTheRun) {
  struct Case {
    const char* name;
    std::int32_t installerPlatform;
    std::int32_t target;
    int deviceKind;
    bool launchFailed;
    bool onDownloadEndPage;
    std::int32_t installState;
    bool expected;
  };
  // The first row notifies, and the next three each change one condition and stop it. On the
  // download's end page the install state decides: 0 and 2 keep quiet, 1 notifies. The last row
  // repeats state 0 on that page, where a failed launch turns the answer back to true.
  const Case cases[] = {
      {"plain run", core::InstallerPlatformController, 2, 17, false, false, 0, true},
      {"installer on the PC", core::InstallerPlatformPC, 2, 17, false, false, 0, false},
      {"other target", core::InstallerPlatformController, 3, 17, false, false, 0, false},
      {"other device", core::InstallerPlatformController, 2, 15, false, false, 0, false},
      {"download went through", core::InstallerPlatformController, 2, 17, false, true, 0, false},
      {"download unchanged", core::InstallerPlatformController, 2, 17, false, true, 2, false},
      {"download failed", core::InstallerPlatformController, 2, 17, false, true, 1, true},
      {"launch failed", core::InstallerPlatformController, 2, 17, true, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile has to be in place before the access below is made, or detection would see the
    // previous row's device.
    testsupport::useDeviceProfile(deviceFolder(), c.deviceKind);
    // A new access: each keeps the device kind it detected first.
    makeController({}, std::make_shared<testsupport::DevicePlatformAccess>());
    ASSERT_TRUE(loadInstallerInfo(
        testsupport::installerInfoBytes(core::InstallerKindFull, c.installerPlatform, c.target)));
    controller().setTargetPlatform(c.target);
    controller().setLaunchFailed(c.launchFailed);
    controller().setInstallState(c.installState);
    // Off this page, state 0 does not hold the message back, as the plain run shows.
    if (c.onDownloadEndPage) {
      controller().getPageSequence().setMode(WizardModeNewVersion);
      controller().getPageSequence().jumpToKind(PageKindEndInstall);
    }
    EXPECT_EQ(controller().shouldNotifyLauncher(), c.expected);
  }
}

// The launcher's window: keeps what a copy-data message carried.
struct LauncherInbox {
  static inline std::vector<std::uint8_t> bytes;
  // Starts at 99, like wParam, so the later checks for 0 pass only if the message really set them.
  static inline ULONG_PTR dwData = 99;
  static inline int messages = 0;
  static inline WPARAM wParam = 99;

  static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      const auto* first = static_cast<const std::uint8_t*>(data->lpData);
      // Copied because the data of WM_COPYDATA is valid only while the message is being handled.
      bytes.assign(first, first + data->cbData);
      dwData = data->dwData;
      // The parameter hides the static member of the same name, so the member needs its qualifier.
      LauncherInbox::wParam = wParam;
      ++messages;
      return TRUE;
    }
    // Window creation sends messages too, and CreateWindowExW fails if WM_NCCREATE is not answered
    // with TRUE, which the default procedure does.
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

TEST_F(RunHandOverTest, LauncherGetsTheSixBytes) {
  {
    // Runs before the window exists, to reach the path where no launcher is found. The block ends
    // this capture before the second one starts.
    testsupport::LogCapture capture;
    notifyLauncher();
    const std::vector<std::u16string> lines = capture.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Morwen launcher not found"), lines.end());
  }

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &LauncherInbox::procedure;
  windowClass.lpszClassName = u"LauncherStub";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  // The class name is made up by this test, so finding the window cannot depend on it.
  const HWND launcher = CreateWindowExW(0, u"LauncherStub", u"Application-Launcher", 0, 0, 0, 10,
                                        10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(launcher, nullptr);
  {
    testsupport::LogCapture capture;
    notifyLauncher();
    const std::vector<std::u16string> lines = capture.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Message sent to Morwen launcher"),
              lines.end());
  }
  // No message loop runs here: the count is already 1 because a sent message reaches the procedure
  // before notifyLauncher returns.
  EXPECT_EQ(LauncherInbox::messages, 1);
  EXPECT_EQ(LauncherInbox::dwData, 0u);
  EXPECT_EQ(LauncherInbox::wParam, 0u);
  // Comparing whole vectors checks the length as well, so an added terminator would fail.
  EXPECT_EQ(LauncherInbox::bytes, (std::vector<std::uint8_t>{0x23, 0x4C, 0x54, 0x63, 0x0D, 0x0A}));
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  EXPECT_TRUE(DestroyWindow(launcher));
  EXPECT_TRUE(UnregisterClassW(u"LauncherStub", nullptr));
}

}  // namespace
}  // namespace instlogic
