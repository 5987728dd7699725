// Whole unattended runs through the real page logics: a payload as the packer
// makes it, the start of the run as the application makes it (a use_config
// run or a restart reads and applies its settings file), then the driver from
// page to page until the end page, with the product installed on the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/Platforms.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::bytesOf;
using testsupport::RunFeature;
using testsupport::utf8;

constexpr const char16_t* kSettingsPath = u"\\settings.xml";

// Viewer is preselected, Tools and Extras are offered unselected.
const std::vector<RunFeature>& features() {
  static const std::vector<RunFeature> features = {
      {"Viewer", {{u"viewer.exe", bytesOf("viewer")}}},
      {"Tools", {{u"tools\\tools.dll", bytesOf("tools")}}, true, nullptr, {}, "Not preselected"},
      {"Extras", {{u"extras.dat", bytesOf("extras")}}, true, nullptr, {}, "Not preselected"},
  };
  return features;
}

// A settings document around the body.
std::string settingsDocument(const std::string& body) {
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n" + body +
         "</AdministrativeData>\n";
}

class UnattendedRunTest : public testsupport::ControllerTest {
 protected:
  void writeDeviceFile(const CowString& path, const std::string& bytes) {
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytesOf(bytes.c_str()), path));
  }
  bool deviceFileExists(const CowString& path) { return platform()->exists(path, nullptr); }

  // The start of a silent run as the application makes it: the payload
  // loaded, the controller started and, in a use_config run or a restart,
  // the settings file read and applied. False when the settings file was
  // refused or cannot be read. The payload ends in the entry that
  // damagePayload damages.
  bool start(InstallerOptions options, std::int32_t targetPlatform = core::PlatformWm6) {
    options.silent = true;
    testsupport::PayloadBuilder payload = testsupport::runPayload(features(), targetPlatform);
    payload.add(u"Tail", damageableEntry());
    startRun(payload, options);
    if (testing::Test::HasFatalFailure()) return false;
    if (options.configurationMode != ConfigurationModeUse && !options.rebootAsAdmin) return true;
    const CowString path =
        options.rebootAsAdmin ? controller().getPreviousSettingsPath() : options.configurationFile;
    bool formatError = false;
    if (!controller().getAdministrativeData()->load(path, formatError)) return false;
    return controller().applyAdministrativeData();
  }

  // Settings with the folder "\Apps\Chosen" (on the device's "\Apps") and
  // Tools.
  void writeChosenSettings() {
    ASSERT_TRUE(platform()->createDirectory(u"\\Apps"));
    writeDeviceFile(kSettingsPath,
                    settingsDocument(" <Language>1033</Language>\n"
                                     " <Destination IsTethered=\"No\" TargetPlatform=\"Unknown\""
                                     " TargetDir=\"\\Apps\\Chosen\" WipeOldInst=\"No\""
                                     " IsForAnyone=\"Yes\"/>\n"
                                     " <FeaturesToInstall>\n"
                                     "  <Feature>Feature/Tools</Feature>\n"
                                     " </FeaturesToInstall>\n"
                                     " <RebootInfo Revision=\"40\" WizardMode=\"2\""
                                     " StartingPage=\"11\"/>\n"));
  }

  // The installed files of the features, below the folder.
  std::vector<std::string> installedFeatures(const CowString& folder) {
    std::vector<std::string> installed;
    for (const RunFeature& feature : features()) {
      const CowString file =
          platform::joinPath(folder, CowString(feature.files.front().path.c_str()));
      if (deviceFileExists(file)) installed.push_back(feature.name);
    }
    return installed;
  }

  PageSequence& sequence() { return controller().getPageSequence(); }
};

TEST_F(UnattendedRunTest, UseConfigRunInstallsTheChosenFeaturesIntoTheChosenFolder) {
  writeChosenSettings();
  InstallerOptions options;
  options.configurationMode = ConfigurationModeUse;
  options.configurationFile = kSettingsPath;
  ASSERT_TRUE(start(options));
  ASSERT_EQ(sequence().getCurrentKind(), PageKindPrerequisites);

  EXPECT_TRUE(controller().runUnattended());
  EXPECT_EQ(
      sequence().getKinds(),
      (std::vector<std::int32_t>{PageKindPrerequisites, PageKindInstallation, PageKindEndInstall}));
  EXPECT_EQ(sequence().getCurrentKind(), PageKindEndInstall);
  EXPECT_EQ(controller().getInstallState(), InstallStateChanged);
  // The preselected feature and the one the file names, in the file's folder.
  EXPECT_EQ(installedFeatures(u"\\Apps\\Chosen"), (std::vector<std::string>{"Viewer", "Tools"}));
  EXPECT_TRUE(controller().getForAllUsers());
  EXPECT_TRUE(deviceFileExists(
      platform::joinPath(controller().getInstallerDataFolder(), kInstalledLogFileName)));
}

TEST_F(UnattendedRunTest, UseConfigRunOfADamagedPayloadStopsAtThePrerequisitesPage) {
  writeChosenSettings();
  InstallerOptions options;
  options.configurationMode = ConfigurationModeUse;
  options.configurationFile = kSettingsPath;
  ASSERT_TRUE(start(options));
  ASSERT_NO_FATAL_FAILURE(damagePayload());
  EXPECT_FALSE(controller().runUnattended());
  EXPECT_EQ(sequence().getCurrentKind(), PageKindPrerequisites);
  EXPECT_TRUE(installedFeatures(u"\\Apps\\Chosen").empty());
}

// Device settings without a folder (no "Destination", or one with an empty
// "TargetDir") install a first installation where the destination page of an
// unattended run would: never into the device root.
struct FolderlessSettings {
  const char* what;
  std::int32_t platform;
  const char* destination;
  const char16_t* folder;
};

void PrintTo(const FolderlessSettings& settings, std::ostream* out) { *out << settings.what; }

class UnattendedRunWithoutFolderTest : public UnattendedRunTest,
                                       public testing::WithParamInterface<FolderlessSettings> {};

TEST_P(UnattendedRunWithoutFolderTest, InstallsAFirstInstallationIntoTheDefaultFolder) {
  const FolderlessSettings& settings = GetParam();
  writeDeviceFile(kSettingsPath, settingsDocument(std::string(" <Language>1033</Language>\n") +
                                                  settings.destination +
                                                  " <FeaturesToInstall>\n"
                                                  "  <Feature>Feature/Tools</Feature>\n"
                                                  " </FeaturesToInstall>\n"));
  InstallerOptions options;
  options.configurationMode = ConfigurationModeUse;
  options.configurationFile = kSettingsPath;
  options.targetPlatform = settings.platform;
  ASSERT_TRUE(start(options, settings.platform));
  EXPECT_TRUE(controller().runUnattended());
  EXPECT_EQ(controller().getInstallState(), InstallStateChanged);
  EXPECT_EQ(utf8(controller().getPathResolver()->baseFolder()), utf8(settings.folder));
  EXPECT_EQ(installedFeatures(settings.folder), (std::vector<std::string>{"Viewer", "Tools"}));
  EXPECT_TRUE(installedFeatures(u"\\").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UnattendedRunWithoutFolderTest,
    testing::Values(FolderlessSettings{"DeviceWithoutDestination", core::PlatformWm6, "",
                                       u"\\Program Files\\Test Program"},
                    FolderlessSettings{
                        "DeviceWithEmptyTargetDir", core::PlatformWm6,
                        " <Destination IsTethered=\"No\" TargetDir=\"\" IsForAnyone=\"No\"/>\n",
                        u"\\Program Files\\Test Program"}),
    [](const testing::TestParamInfo<FolderlessSettings>& info) { return info.param.what; });

TEST_F(UnattendedRunTest, PlainSilentRunInstallsThePreselectionIntoTheDefaultFolder) {
  ASSERT_TRUE(start({}));
  EXPECT_TRUE(controller().runUnattended());
  EXPECT_EQ(sequence().getCurrentKind(), PageKindEndInstall);
  EXPECT_EQ(controller().getInstallState(), InstallStateChanged);
  // The device destination page's first storage.
  EXPECT_EQ(installedFeatures(u"\\Program Files\\Test Program"),
            std::vector<std::string>{"Viewer"});
}

// Whether a captured line holds the text.
bool logged(const testsupport::LogCapture& log, std::u16string_view text) {
  const std::vector<std::u16string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
    return line.find(text) != std::u16string::npos;
  });
}

// An unattended run says what it could not do: a backup to restore that
// does not open fails the run (the product stays installed), and a run that
// needs a restart logs the reboot question's line and keeps it required.
TEST_F(UnattendedRunTest, FailedRestoresFailAndRestartsAreLogged) {
  writeDeviceFile(u"\\damaged.7z", "7z\xBC\xAF\x27\x1C not an archive");
  writeDeviceFile(kSettingsPath,
                  settingsDocument(" <Language>1033</Language>\n"
                                   " <FullBackup Restore=\"Yes\" Path=\"\\damaged.7z\"/>\n"));
  InstallerOptions options;
  options.configurationMode = ConfigurationModeUse;
  options.configurationFile = kSettingsPath;
  ASSERT_TRUE(start(options));
  {
    testsupport::LogCapture log;
    EXPECT_FALSE(controller().runUnattended());
    EXPECT_EQ(controller().getInstallState(), InstallStateChanged);
    EXPECT_EQ(controller().getRestoreResult(), RestoreIncomplete);
    EXPECT_TRUE(logged(log, u"was not restored whole"));
  }

  destroyController();
  testsupport::resetInstallerProcessState();
  ASSERT_TRUE(start({}));
  controller().setRebootRequired(true);  // as a redistributable asks
  testsupport::LogCapture log;
  EXPECT_TRUE(controller().runUnattended());
  EXPECT_TRUE(controller().isRebootRequired());
  EXPECT_TRUE(logged(log, u"System reboot is required to finalize the installation"));
}

// The restart with administrative rights goes on at the stored page; the
// destination and users pages it passes keep the stored folder and choice.
TEST_F(UnattendedRunTest, RestartGoesOnAtTheStoredPageWithTheStoredDestination) {
  InstallerOptions options;
  options.rebootAsAdmin = true;
  options.targetPlatform = core::PlatformWin32;
  {
    // The settings the first run saved before it restarted.
    ASSERT_TRUE(start({}, core::PlatformWin32));
    AdministrativeData& saved = *controller().getAdministrativeData();
    saved.setTargetDir(u"\\Apps\\Stored");
    saved.setHasDestination(true);
    saved.setForAnyone(true);
    saved.addFeatureToInstall(u"Feature/Extras");
    saved.setWizardMode(WizardModeInstall);
    saved.setStartingPage(PageKindDesktopDestination);
    const CowString path = controller().getPreviousSettingsPath();
    ASSERT_TRUE(platform::createDirectories(*platform(), controller().getPackagesBaseFolder()));
    ASSERT_TRUE(saved.save(path));
  }
  ASSERT_TRUE(start(options, core::PlatformWin32));
  EXPECT_EQ(sequence().getCurrentKind(), PageKindDesktopDestination);
  EXPECT_TRUE(controller().runUnattended());
  EXPECT_EQ(controller().getInstallState(), InstallStateChanged);
  EXPECT_EQ(installedFeatures(u"\\Apps\\Stored"), (std::vector<std::string>{"Viewer", "Extras"}));
  EXPECT_TRUE(controller().getForAllUsers());
}

// A create_backup run of the installed product goes straight to the
// installation page and ends at the end page with the archive written. A
// definition file the XML reader refuses (a comment is outside its dialect)
// fails the run with a line naming the file, and no archive is left.
TEST_F(UnattendedRunTest, BackupRunWritesTheArchiveOfAnAcceptedDefinition) {
  const std::string items =
      "<Backup>\n <Option name=\"Work\">\n"
      "  <ItemDesc folder-mobile=\"\\Work\" include-filter=\"*\"/>\n </Option>\n</Backup>\n";
  const struct {
    const char* what;
    std::string definition;
    bool accepted;
  } cases[] = {
      {"plain", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + items, true},
      {"with a comment", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- jobs -->\n" + items,
       false},
  };
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(controller().runUnattended());
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Work"));
  writeDeviceFile(u"\\Work\\notes.txt", "notes");

  InstallerOptions options;
  options.createBackup = true;
  options.backupDefinitionFile = u"\\definition.xml";
  options.backupArchive = u"\\backup.7z";
  for (const auto& [what, definition, accepted] : cases) {
    SCOPED_TRACE(what);
    destroyController();
    testsupport::resetInstallerProcessState();
    platform()->deleteFile(options.backupArchive);
    writeDeviceFile(options.backupDefinitionFile, definition);
    ASSERT_TRUE(start(options));
    ASSERT_EQ(sequence().getMode(), WizardModeFullBackup);
    testsupport::LogCapture log;
    EXPECT_EQ(controller().runUnattended(), accepted);
    EXPECT_EQ(deviceFileExists(options.backupArchive), accepted);
    EXPECT_EQ(controller().getInstallState(), accepted ? InstallStateChanged : InstallStateFailed);
    if (accepted) {
      EXPECT_EQ(sequence().getCurrentKind(), PageKindEndInstall);
      continue;
    }
    const std::u16string refused = u"The backup definition file was not accepted: \\definition.xml";
    const std::vector<std::u16string> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
      return line.find(refused) != std::u16string::npos;
    }));
  }
}

}  // namespace
}  // namespace instlogic
