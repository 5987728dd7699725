#include "installer/CInstallerApp.h"
#include "installer/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Platforms.h"
#include "platform/InstallerFiles.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Handles.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/HeldOpenFile.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"
#include "zelutils/tests/RecordingMessageDisplay.h"

namespace installer {
namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using zelutils::CowString;

constexpr const char16_t* kPayload = u"\\product.kires";

testsupport::PayloadBuilder smallPayload() {
  testsupport::PayloadBuilder payload;
  const std::string xml = testsupport::installDataXml({});
  payload.add(u"Data", Bytes(xml.begin(), xml.end()));
  payload.add(u"InstallerInfo",
              testsupport::installerInfoBytes(
                  core::InstallerKindFull, core::InstallerPlatformController, core::PlatformWm6));
  return payload;
}

class CInstallerAppTest : public testsupport::ControllerTest {
 protected:
  void writeDeviceFile(const CowString& path, const Bytes& bytes) {
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path));
  }
  Bytes readDeviceFile(const CowString& path) {
    Bytes bytes;
    EXPECT_TRUE(platform::readWholeFile(*platform(), bytes, path));
    return bytes;
  }
  // One run of the application object over the test's device.
  std::int32_t run(const std::u16string& commandText) {
    CInstallerApp app;
    app.setPlatformAccessForTesting(platform());
    EXPECT_FALSE(app.InitInstance(CowString(commandText.c_str())));
    EXPECT_TRUE(app.isExitCodeSet()) << testsupport::utf8(CowString(commandText.c_str()));
    return app.exitCode();
  }
  std::u16string withPayload(const std::u16string& rest) {
    return u"use_full_installer " + std::u16string(kPayload) + u" " + rest;
  }

  zelutils::tests::RecordingMessageDisplay display_;
};

bool hasLine(const std::vector<std::u16string>& lines, const std::u16string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(InstallerFormatNumberTest, ReadsDottedVersions) {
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
    EXPECT_FALSE(hasLine(log.lines(), u"ParseOptions"));
  }
  {
    CInstallerApp app;
    EXPECT_FALSE(app.InitInstance(std::nullopt));
    EXPECT_EQ(app.exitCode(), kExitBadCommandLine);
  }
  EXPECT_EQ(run(u"query_version_info silent_mode"), 510);
  EXPECT_TRUE(display_.shown.empty());
  EXPECT_EQ(run(u"query_version_info"), 510);
  EXPECT_EQ(display_.shown, std::vector<std::string>{"info: Version 5.1 (build 168891)"});
  EXPECT_EQ(run(withPayload(u"query_min_ver_for_uninst x")), kExitMinVersionQuery);
  EXPECT_EQ(run(withPayload(u"make_config \\NoFolder\\settings.xml")), kExitConfigurationFile);
  EXPECT_EQ(run(withPayload(u"wait_for_shutdown NoSuchEvent query_min_ver_for_uninst x")),
            kExitMinVersionQuery);
}

TEST_F(CInstallerAppTest, MakeConfigKeepsAnExistingFile) {
  ASSERT_TRUE(smallPayload().writeTo(*platform(), kPayload));
  writeDeviceFile(u"\\settings.xml", bytesOf("<earlier settings/>"));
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
  EXPECT_TRUE(hasLine(log.lines(), u"Unattended run language: 1030"));
  EXPECT_TRUE(silentCode == 0 || silentCode == 1) << silentCode;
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
  EXPECT_EQ(run(withPayload(u"")), kExitStartFailed);
  EXPECT_TRUE(hasLine(
      log.lines(), u"This build has no wizard window yet; run with silent_mode, /quiet or /qn."));

  // A settings file that is missing, or not this installer's, stops the
  // start with its own message.
  display_.shown.clear();
  EXPECT_EQ(run(withPayload(u"use_config \\settings.xml silent_mode")), kExitStartFailed);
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
  const struct {
    const char* name;
    const char16_t* options;
    std::int32_t result;
    bool notify;
    std::optional<std::int32_t> exitCode;
    int reboots;
  } cases[] = {
      {"reboot", u"", kWizardResultReboot, false, std::nullopt, 1},
      {"launch without program", u"", kWizardResultLaunch, true, std::nullopt, 0},
      {"uninstall finished", u"uninstall_mode", 1, true, 0, 0},
      {"uninstall failed", u"uninstall_mode", 2, true, 1, 0},
      {"configuration finished", u"use_config \\c.xml", 1, true, 0, 0},
      {"configuration cancelled", u"use_config \\c.xml", 2, true, -2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    instlogic::InstallerOptions options;
    CowString fullInstallerPath;
    ASSERT_TRUE(ParseOptions(c.options, options, fullInstallerPath));
    auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
    makeController(options, recording);
    CInstallerApp app;
    EXPECT_EQ(app.handleWizardResult(controller(), c.result), c.notify);
    EXPECT_EQ(app.isExitCodeSet(), c.exitCode.has_value());
    if (c.exitCode) {
      EXPECT_EQ(app.exitCode(), *c.exitCode);
    }
    EXPECT_EQ(recording->rebootRequests(), c.reboots);
    EXPECT_TRUE(recording->startedProcesses().empty());
  }
}

TEST_F(CInstallerAppTest, LaunchStartsTheProgramAScriptPutInPlace) {
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  makeController({}, recording);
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
  makeController(options);
  ASSERT_TRUE(loadInstallData(testsupport::installDataXml({})));
  const CowString prepared = controller().getPackagesBaseFolder();
  destroyController();
  ASSERT_FALSE(prepared.isEmpty());
  ASSERT_TRUE(platform::createDirectories(*platform(), prepared + u"\\Packages"));
  writeDeviceFile(prepared + u"\\setup.kires", bytesOf("payload"));
  writeDeviceFile(prepared + u"\\Packages\\Main.pkg", bytesOf("package"));
  writeDeviceFile(u"\\keep.txt", bytesOf("keep"));

  CInstallerApp app;
  app.setPlatformAccessForTesting(platform());
  EXPECT_FALSE(app.InitInstance(CowString(commandText.c_str())));

  EXPECT_FALSE(app.isExitCodeSet());
  EXPECT_FALSE(platform()->exists(prepared, nullptr)) << testsupport::utf8(prepared);
  EXPECT_EQ(readDeviceFile(u"\\keep.txt"), bytesOf("keep"));
  EXPECT_EQ(processController(), nullptr) << "the run's controller is gone";
}

TEST_F(CInstallerAppTest, WaitForApplicationEnd) {
  testsupport::FakeClock clock;
  clock.install();
  makeController();
  EXPECT_TRUE(waitForApplicationEnd(controller(), u"NoSuchEvent"));
  EXPECT_TRUE(display_.shown.empty());

  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"RunningApplication");
  ASSERT_NE(event, nullptr);
  display_.answer = zelutils::kAnswerNo;
  EXPECT_FALSE(waitForApplicationEnd(controller(), u"RunningApplication"));
  ASSERT_EQ(display_.shown.size(), 1u);
  EXPECT_EQ(display_.shown.front().rfind("ask 36: The application is still executing.", 0), 0u);
  EXPECT_EQ(clock.monotonicMilliseconds(), 10000u);
  CloseHandle(event);
}

TEST_F(CInstallerAppTest, EmptyInstallerCopy) {
  testsupport::FakeClock clock;
  clock.install();
  // The target names the full installer itself: nothing is copied.
  EXPECT_TRUE(copyOverEmptyInstaller(u"/PRODUCT.kires", kPayload));
  EXPECT_TRUE(copyOverEmptyInstaller(u"", kPayload));
  Bytes bytes;
  EXPECT_FALSE(platform::readWholeFile(*platform(), bytes, u"\\PRODUCT.kires"));

  writeDeviceFile(u"\\old.exe", bytesOf("old installer"));
  EXPECT_TRUE(copyOverEmptyInstaller(u"\\old.exe", kPayload));
  EXPECT_GT(readDeviceFile(u"\\old.exe").size(), 1000u);
  EXPECT_EQ(clock.monotonicMilliseconds(), 0u);
}

}  // namespace
}  // namespace installer
