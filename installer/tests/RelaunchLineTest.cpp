// The relaunch command line that a run writes for a new copy of the
// installer reads back through the command line parser as the same options.
#include <gtest/gtest.h>

#include <cstdint>

#include "installer/CommandLine.h"
#include "instlogic/wizard/RunHandOver.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/TextConversion.h"

namespace installer {
namespace {

using instlogic::InstallerOptions;
using zelutils::CowString;

class RelaunchLineTest : public testsupport::ControllerTest {};

// Sets options, has the command line built from a controller that holds them, parses that line
// into a fresh object and compares field by field. An option added later is covered only once it
// is both set here and compared below.
TEST_F(RelaunchLineTest, ParsesBackToTheSameOptions) {
  InstallerOptions o;
  o.updateMode = instlogic::UpdateModeFeatures;
  o.forMobile = true;
  o.uninstallMode = true;
  o.createBackup = true;
  // The space is deliberate: a value cut there would read back as "\My" and fail the comparison.
  // The other paths with spaces test the same.
  o.backupDefinitionFile = u"\\My Documents\\backup.xml";
  o.backupArchive = u"\\Storage Card\\product 2.7z";
  // Carries its own "?" and "=", so the value has to survive whole, up to the final "x=1".
  o.liveUpdateUrl = u"http://updates.example/live?x=1";
  o.configurationMode = instlogic::ConfigurationModeUse;
  o.configurationFile = u"\\My Documents\\saved settings.xml";
  o.silent = true;
  o.checkForUpdates = true;
  o.updateReportFolder = u"\\Storage Card\\update reports";
  o.keepSourceInstaller = true;
  o.purgeSharedData = true;
  o.showMessageForDebug = true;
  makeController(o);
  testsupport::PayloadBuilder payload;
  payload.add(u"InstallData", {'<', 'd', '/', '>'}, testsupport::Packing::Stored);
  // Must come before the line is built: the last check expects the parsed installer path to be
  // that of this loaded archive.
  ASSERT_TRUE(loadPayload(payload));

  // On this platform the handle of the installer to wait for is its process
  // id.
  HANDLE const process = reinterpret_cast<HANDLE>(std::uintptr_t{0x3039});
  const CowString line = instlogic::buildRelaunchCommandLine(
      controller(), true, process, u"\\Temp\\KORVANInstaller7\\setup new.exe", {});

  // Starts from defaults, so a value set above and missing from the line shows up as a difference.
  InstallerOptions parsed;
  CowString fullInstallerPath;
  ASSERT_TRUE(ParseOptions(line, parsed, fullInstallerPath)) << testsupport::utf8(line);
  // What the run was given, plus four fields that o leaves unset and that come from the relaunch
  // itself.
  InstallerOptions expected = o;
  expected.emptyInstaller = true;
  expected.waitProcess = process;
  expected.emptyInstallerTarget = u"\\Temp\\KORVANInstaller7\\setup new.exe";
  expected.useFullInstaller = true;
  EXPECT_EQ(parsed.updateMode, expected.updateMode);
  EXPECT_EQ(parsed.forMobile, expected.forMobile);
  EXPECT_EQ(parsed.uninstallMode, expected.uninstallMode);
  EXPECT_EQ(parsed.createBackup, expected.createBackup);
  EXPECT_EQ(parsed.backupDefinitionFile, expected.backupDefinitionFile);
  EXPECT_EQ(parsed.backupArchive, expected.backupArchive);
  EXPECT_EQ(parsed.liveUpdateUrl, expected.liveUpdateUrl);
  EXPECT_EQ(parsed.configurationMode, expected.configurationMode);
  EXPECT_EQ(parsed.configurationFile, expected.configurationFile);
  EXPECT_EQ(parsed.silent, expected.silent);
  EXPECT_EQ(parsed.checkForUpdates, expected.checkForUpdates);
  EXPECT_EQ(parsed.updateReportFolder, expected.updateReportFolder);
  EXPECT_EQ(parsed.keepSourceInstaller, expected.keepSourceInstaller);
  EXPECT_EQ(parsed.purgeSharedData, expected.purgeSharedData);
  EXPECT_EQ(parsed.showMessageForDebug, expected.showMessageForDebug);
  EXPECT_EQ(parsed.emptyInstaller, expected.emptyInstaller);
  // Compares the handle's value only, 0x3039 written out and read back; the test opens no such
  // process.
  EXPECT_EQ(parsed.waitProcess, expected.waitProcess);
  EXPECT_EQ(parsed.emptyInstallerTarget, expected.emptyInstallerTarget);
  EXPECT_EQ(parsed.useFullInstaller, expected.useFullInstaller);
  // The parser hands this path back through its own out parameter, not as a field of the options.
  EXPECT_EQ(fullInstallerPath, controller().getPayloadArchive().path());
}

}  // namespace
}  // namespace installer
