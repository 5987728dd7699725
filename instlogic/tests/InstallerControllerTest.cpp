/*
 * Checks the controller's basic services: its initial values, its private working folder, target
 * platform detection, the title, the data and package folders, and the expansion of variables.
 * Tests work on the controller that the fixture supplies and replace it through makeController
 * when they need other options, since options are taken at construction. The simulated device
 * outlives the controllers, so a test can destroy one and then look at what it left behind. Folder
 * names, titles and program variables come from the install data, which such tests load first.
 */
#include "instlogic/wizard/InstallerController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "core/values/Platforms.h"
#include "instlogic/wizard/HookNames.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/PathText.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Threads.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TextConversion.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {
namespace {

using zelutils::CowString;

using testsupport::utf8;
class InstallerControllerTest : public testsupport::ControllerTest {
 protected:
  bool deviceFolderExists(const CowString& path) {
    bool isFolder = false;
    // The call comes first because it fills in isFolder. A plain file at the path gives false.
    return platform()->exists(path, &isFolder) && isFolder;
  }
  CowString plainWorkingFolder() {
    CowString temp;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded here.
    EXPECT_TRUE(platform()->getTempPath(temp));
    // For process 1234 the name ends in "KORVANInstaller1234". A controller that finds this name
    // taken adds "-2".
    return platform::joinPath(temp, u"KORVANInstaller") +
           zelutils::formatString(u"%u", GetCurrentProcessId());
  }
  CowString installerPath() {
    CowString path;
    EXPECT_TRUE(platform()->getInstallerPath(path));
    return path;
  }
  // The reference belongs to the current controller and must be fetched again after
  // makeController.
  core::ProjectSettings& settings() { return controller().getInstallData().settings(); }
};

// Needs no fixture. Tests that construct a controller with {} run on exactly these values.
TEST(InstallerOptions, Defaults) {
  const InstallerOptions options;
  EXPECT_FALSE(options.useFullInstaller);
  EXPECT_TRUE(options.updateAllowed);
  EXPECT_EQ(options.updateMode, UpdateModeNone);
  EXPECT_EQ(options.tetherMode, TetherModeDefault);
  EXPECT_EQ(options.targetPlatform, core::PlatformUnknown);
  EXPECT_EQ(options.configurationMode, ConfigurationModeNone);
  EXPECT_FALSE(options.forMobile);
  EXPECT_FALSE(options.silent);
  EXPECT_FALSE(options.createBackup);
  EXPECT_TRUE(options.configurationFile.isEmpty());
  EXPECT_TRUE(options.backupArchive.isEmpty());
  EXPECT_EQ(options.waitProcess, nullptr);
  EXPECT_EQ(options.adminStubNumber, 0u);
}

TEST_F(InstallerControllerTest, FreshControllerHoldsTheInitialValues) {
  InstallerController& c = controller();
  EXPECT_TRUE(c.isAdministrator());
  EXPECT_EQ(c.getTargetPlatform(), 9);
  EXPECT_TRUE(c.getForAllUsers());
  EXPECT_TRUE(c.getUseOnlineFeatures());
  EXPECT_TRUE(c.getInstallOnFeatureSelection());
  EXPECT_EQ(c.getDpiPercent(), 100);
  EXPECT_EQ(c.getInstallState(), 0);
  // Before a log is read the answer is 1, the same as for a log in this installer's own format.
  EXPECT_EQ(c.getMinimumVersionAnswer(), 1);
  EXPECT_FALSE(c.isAbortRequested());
  EXPECT_EQ(c.getInstalledVersionRelation(), 0);
  EXPECT_FALSE(c.isPreviousGeneration());
  EXPECT_FALSE(c.isInstallerCopyOutdated());
  EXPECT_FALSE(c.isDowngradeAccepted());
  EXPECT_FALSE(c.getCheckAccessRights());
  EXPECT_FALSE(c.isTethered());
  EXPECT_FALSE(c.getSkipOnlineUpdate());
  EXPECT_FALSE(c.isRebootRequired());
  EXPECT_FALSE(c.hasMadeChanges());
  EXPECT_FALSE(c.getWipeOldInstallation());
  EXPECT_EQ(c.getWipeSize(), 0u);
  EXPECT_EQ(c.getRestoreResult(), RestoreNone);
  EXPECT_EQ(c.getLanguageId(), 0);
  EXPECT_TRUE(c.getLanguageName().isEmpty());
  EXPECT_EQ(c.getLicense(), nullptr);
  EXPECT_EQ(c.getNewInstallerSize(), 0u);
  EXPECT_FALSE(c.hasLaunchFailed());
  EXPECT_FALSE(c.isUpdateSourceAvailable());

  // The four handles: the two sides, never empty.
  EXPECT_EQ(c.getHalIn(), platform());
  // The fixture uses one access object for both sides, so the four handles are equal.
  EXPECT_EQ(c.getHalInAdmin(), platform());
  EXPECT_EQ(c.getHalOut(), platform());
  EXPECT_EQ(c.getHalOutAdmin(), platform());
  // The documents exist and are empty; the foreign log does not.
  EXPECT_FALSE(c.getPayloadArchive().isLoaded());
  EXPECT_NE(c.getFeatureRoot(), nullptr);
  EXPECT_NE(c.getInstalledLog(), nullptr);
  EXPECT_EQ(c.getForeignInstalledLog(), nullptr);
  // Fatal, because the next lines dereference the resolver.
  ASSERT_NE(c.getPathResolver(), nullptr);
  EXPECT_TRUE(c.getPathResolver()->baseFolder().isEmpty());
  EXPECT_EQ(c.getPathResolver()->platform(), platform());
  EXPECT_TRUE(c.getSelectedFeatures().empty());
  EXPECT_TRUE(c.getUninstallList().empty());
  EXPECT_TRUE(c.runHook(hooks::kInstallBegin));
}

TEST_F(InstallerControllerTest, RestoreDoneNeverOverwritesIncomplete) {
  controller().setRestoreDone();
  EXPECT_EQ(controller().getRestoreResult(), RestoreDone);
  // Incomplete replaces Done, but Done does not replace Incomplete, so one incomplete restore
  // stays visible after later successes.
  controller().setRestoreIncomplete();
  controller().setRestoreDone();
  EXPECT_EQ(controller().getRestoreResult(), RestoreIncomplete);
}

TEST_F(InstallerControllerTest, TextMembersAndBackupArguments) {
  InstallerOptions options;
  options.createBackup = true;
  options.backupDefinitionFile = u"\\def.xml";
  options.backupArchive = u"\\backup.7z";
  // The backup fields are filled in first, because the controller receives its options here.
  makeController(options);
  EXPECT_EQ(controller().getBackupDefinitionFile(), u"\\def.xml");
  EXPECT_EQ(controller().getBackupArchive(), u"\\backup.7z");

  controller().overrideLaunchProgram(u"\\App\\app.exe", u"-x");
  CowString program;
  CowString arguments;
  controller().getLaunchProgramOverride(program, arguments);
  EXPECT_EQ(program, u"\\App\\app.exe");
  EXPECT_EQ(arguments, u"-x");
  controller().setBackupPath(u"\\full.7z");
  EXPECT_EQ(controller().getBackupPath(), u"\\full.7z");
}

TEST_F(InstallerControllerTest, WorkingFolderIsMadeAndRemovedWithItsContent) {
  const CowString folder = controller().getTempFolder();
  EXPECT_EQ(folder, plainWorkingFolder());
  ASSERT_TRUE(deviceFolderExists(folder));
  ASSERT_TRUE(platform()->createDirectory(platform::joinPath(folder, u"sub")));
  // A file inside a subfolder makes sure that the removal goes down the whole tree and not just
  // one level.
  const std::int32_t file = platform()->openFileForWrite(platform::joinPath(folder, u"sub\\f.txt"));
  ASSERT_NE(file, platform::kNoFile);
  platform()->closeFile(file);

  // The folder is removed when the controller is destroyed, so the check has to come after this
  // call.
  destroyController();
  EXPECT_FALSE(platform()->exists(folder, nullptr));
}

TEST_F(InstallerControllerTest, EachControllerGetsAFolderOfItsOwn) {
  const CowString first = controller().getTempFolder();
  {
    // Both controllers run in the same process and would get the same plain name, so the second
    // one has to move on to "-2".
    InstallerController second({}, platform(), platform());
    EXPECT_EQ(second.getTempFolder(), first + u"-2");
    EXPECT_TRUE(deviceFolderExists(second.getTempFolder()));
  }
  // The second controller removes its own folder and leaves that of the first, which is still in
  // use.
  EXPECT_FALSE(platform()->exists(first + u"-2", nullptr));
  EXPECT_TRUE(deviceFolderExists(first));
}

TEST_F(InstallerControllerTest, FolderLeftBehindIsNeitherUsedNorDeleted) {
  // Frees the plain name, so that the folder made next can stand for one left over from an earlier
  // run with the same process number.
  destroyController();
  const CowString leftBehind = plainWorkingFolder();
  ASSERT_TRUE(platform()->createDirectory(leftBehind));
  makeController();
  EXPECT_EQ(controller().getTempFolder(), leftBehind + u"-2");
  destroyController();
  // A controller deletes only the folder it created, so this one survives although its name fits.
  EXPECT_TRUE(deviceFolderExists(leftBehind));
}

TEST_F(InstallerControllerTest, TargetPlatformMask) {
  controller().getInstallerInformation().setTargetPlatformMask(0x30);
  settings().setAvailablePlatforms(0x10);
  // Without an explicit target the mask is what both sides share: 0x30 and 0x10 have only 0x10 in
  // common.
  EXPECT_EQ(controller().getTargetPlatformMask(), 0x10);
  controller().setTargetPlatform(core::PlatformQN6);
  // An explicit target replaces that intersection. Its bit 7, or 0x80, is in neither of the two
  // masks set above.
  EXPECT_EQ(controller().getTargetPlatformMask(), 1 << 7);
  EXPECT_FALSE(controller().isDesktopTarget());
  controller().setTargetPlatform(core::PlatformWin64);
  EXPECT_TRUE(controller().isDesktopTarget());
}

// A device that answers a fixed kind, or cannot be reached (kind -1).
class FixedDeviceAccess : public testsupport::RecordingPlatformAccess {
 public:
  FixedDeviceAccess(std::shared_ptr<platform::PlatformAccess> inner, std::int32_t kind)
      : RecordingPlatformAccess(std::move(inner)), kind_(kind) {}
  std::int32_t getDeviceType(std::int32_t& kind, bool) override {
    // The output is written in both outcomes; a device that cannot be reached reports kind 0
    // together with the error result.
    kind = kind_ < 0 ? 0 : kind_;
    return kind_ < 0 ? platform::DeviceNotFound : platform::DeviceConnected;
  }

 private:
  std::int32_t kind_;
};

TEST_F(InstallerControllerTest, DetectTargetPlatform) {
  struct Case {
    std::int32_t installerPlatform;
    std::int32_t deviceKind;
    std::int32_t expected;
  };
  // The first row has a device of kind 5 and still expects Win32, because a PC installer does not
  // go by the device. The other rows do: 5 and 15 map to a platform, while kind 1 and an
  // unreachable device both end as unknown.
  const Case cases[] = {
      {core::InstallerPlatformPC, 5, core::PlatformWin32},
      {core::InstallerPlatformController, 5, core::PlatformQ8WinCE},
      {core::InstallerPlatformController, 15, core::PlatformHd7Kw3},
      {core::InstallerPlatformController, 1, core::PlatformUnknown},
      {core::InstallerPlatformController, -1, core::PlatformUnknown},
  };
  for (const Case& c : cases) {
    // The device access is passed in at construction, so each row needs a controller of its own
    // beside the fixture's.
    InstallerController detecting({}, std::make_shared<FixedDeviceAccess>(platform(), c.deviceKind),
                                  platform());
    detecting.getInstallerInformation().setInstallerPlatform(c.installerPlatform);
    EXPECT_EQ(detecting.detectTargetPlatform(), c.expected) << c.deviceKind;
  }
}

TEST_F(InstallerControllerTest, DetectsTheSimulatedDevice) {
  testsupport::useDeviceProfile(deviceFolder(), 15);
  makeController();
  controller().getInstallerInformation().setInstallerPlatform(core::InstallerPlatformController);
  EXPECT_EQ(controller().detectTargetPlatform(), core::PlatformHd7Kw3);
}

TEST_F(InstallerControllerTest, InstallerSideStorage) {
  struct Case {
    bool forMobile;
    std::int32_t installerPlatform;
    std::int32_t target;
    bool expected;
  };
  // The forMobile option is enough even for a device installer. Otherwise it takes a PC installer
  // with a target other than Win32, and having no target counts as that too.
  const Case cases[] = {
      {true, core::InstallerPlatformController, core::PlatformWm6, true},
      {false, core::InstallerPlatformPC, core::PlatformWm6, true},
      {false, core::InstallerPlatformPC, InstallerController::kNoTargetPlatform, true},
      {false, core::InstallerPlatformPC, core::PlatformWin32, false},
      {false, core::InstallerPlatformController, core::PlatformWm6, false},
  };
  for (const Case& c : cases) {
    InstallerOptions options;
    options.forMobile = c.forMobile;
    makeController(options);
    controller().getInstallerInformation().setInstallerPlatform(c.installerPlatform);
    // Follows makeController, because the target is kept in the controller and would be lost with
    // the old one.
    controller().setTargetPlatform(c.target);
    EXPECT_EQ(controller().usesInstallerSideStorage(), c.expected)
        << c.forMobile << " " << c.installerPlatform << " " << c.target;
  }
}

TEST_F(InstallerControllerTest, OnlineUpdate) {
  EXPECT_FALSE(controller().isOnlineUpdateEnabled());  // no LiveUpdateUrl
  settings().setLiveUpdateUrl(u"http://updates.example/bulletin.xml");
  EXPECT_TRUE(controller().isOnlineUpdateEnabled());
  {
    testsupport::ScopedEnvironment noProxy("http_proxy", nullptr);
    EXPECT_FALSE(controller().hasSystemProxy());
  }
  {
    testsupport::ScopedEnvironment proxy("http_proxy", "http://127.0.0.1:9");
    EXPECT_TRUE(controller().hasSystemProxy());
  }

  InstallerOptions noUpdate;
  noUpdate.updateAllowed = false;
  makeController(noUpdate);
  // The new controller starts without a URL. Setting one makes sure that only the option can
  // switch the update off.
  controller().getInstallData().settings().setLiveUpdateUrl(u"http://updates.example/b.xml");
  EXPECT_FALSE(controller().isOnlineUpdateEnabled());
  testsupport::ScopedEnvironment proxy("http_proxy", "http://127.0.0.1:9");
  // With updates disallowed, a proxy in the environment is not reported either.
  EXPECT_FALSE(controller().hasSystemProxy());
}

TEST_F(InstallerControllerTest, InstallerTitle) {
  struct Case {
    const char16_t* shortName;
    std::optional<bool> ppcScreen;  // none: the hook's default
    bool shortForm;
    const char16_t* expected;
  };
  // The short title takes three things at once: the short form is asked for, the short name is not
  // empty and the screen test says yes. If one is missing, the full program name is used.
  const Case cases[] = {
      {u"Surv", true, true, u"Surv Installer"},
      {u"Surv", true, false, u"Survey Pro Installer"},
      {u"Surv", false, true, u"Survey Pro Installer"},
      {u"", true, true, u"Survey Pro Installer"},
      {u"Surv", std::nullopt, true, u"Survey Pro Installer"},
  };
  testsupport::InstallDataSpec spec;
  spec.programName = "Survey Pro";
  for (const Case& c : cases) {
    makeController();
    spec.settings = {{"ProgramShortName", utf8(c.shortName)}};
    ASSERT_TRUE(loadInstallData(spec));
    if (c.ppcScreen) {
      // The function refers to the current row of the local table, so it must not stay installed
      // after the test.
      setPpcScreenTest([&c] { return *c.ppcScreen; });
    } else {
      setPpcScreenTest(nullptr);
    }
    EXPECT_EQ(controller().getInstallerTitle(c.shortForm), c.expected) << utf8(c.expected);
  }
  // The hook is set outside the controller and would otherwise remain in place for later tests.
  setPpcScreenTest(nullptr);
}

TEST_F(InstallerControllerTest, InstallerTitleIsTranslatedBeforeTheNameIsFilledIn) {
  {
    // The first bracket holds the text to look up and the second its translation, both with the
    // placeholder still in them.
    const std::u16string pairs = u"[{1} Installer][Installation von {1}]";
    std::ofstream file(shim::deviceFsRoot() / "de.lng", std::ios::binary);
    // Writes the low byte of each character first, so the file has the same layout on any host.
    for (char16_t c : pairs) file << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
  }
  testsupport::InstallDataSpec spec;
  spec.programName = "Survey Pro";
  ASSERT_TRUE(loadInstallData(spec));
  ASSERT_TRUE(zelutils::loadTranslation(u"\\de.lng"));
  const CowString title = controller().getInstallerTitle(false);
  // Unloaded before the comparison, so that the translation does not reach later tests whatever
  // the result.
  zelutils::unloadTranslation();
  // If the name were filled in first, "Survey Pro Installer" would be looked up, and the file has
  // no entry for that.
  EXPECT_EQ(title, u"Installation von Survey Pro");
}

TEST_F(InstallerControllerTest, Folders) {
  testsupport::InstallDataSpec spec;
  spec.programUuid = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  ASSERT_TRUE(loadInstallData(spec));
  const CowString uuid = settings().programUuidText();
  const CowString dataFolder = platform::joinPath(installerPath(), uuid);
  // A device installer keeps its packages in the data folder, so both base folders are the same
  // here. The forMobile test below shows them apart.
  controller().getInstallerInformation().setInstallerPlatform(core::InstallerPlatformController);

  EXPECT_EQ(controller().getInstallerDataFolder(), dataFolder);
  EXPECT_EQ(controller().getPackagesBaseFolder(), dataFolder);
  EXPECT_EQ(controller().getPackagesFolder(), platform::joinPath(dataFolder, u"Packages"));
  EXPECT_EQ(controller().getRollbackFolder(), platform::joinPath(dataFolder, u"Rollback"));
  EXPECT_EQ(controller().getPackagesRollbackFolder(), platform::joinPath(dataFolder, u"Rollback"));
  EXPECT_EQ(controller().getPreviousSettingsPath(),
            platform::joinPath(dataFolder, u"PreviousSettings.xml"));

  // The merge setting puts one more folder level between the installer path and the program's id.
  settings().set(core::PropertyMergeProject, u"Yes");
  EXPECT_EQ(controller().getInstallerDataFolder(),
            platform::joinPath(platform::joinPath(installerPath(), u"merge projects"), uuid));
  // The free function goes by its own argument, so with false it returns the plain folder although
  // the setting is still "Yes".
  EXPECT_EQ(buildInstallerDataFolder(*platform(), false, uuid), dataFolder);
}

TEST_F(InstallerControllerTest, PackagesOfFormobileRunsStayOnTheInstallerSide) {
  InstallerOptions options;
  options.forMobile = true;
  makeController(options);
  ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec{}));
  // The suffix keeps these packages apart from the normal data folder of the same program.
  const CowString base =
      platform::joinPath(installerPath(), settings().programUuidText() + u"-forMobile");
  EXPECT_EQ(controller().getPackagesBaseFolder(), base);
  EXPECT_EQ(controller().getPackagesFolder(), platform::joinPath(base, u"Packages"));
  EXPECT_EQ(controller().getPackagesRollbackFolder(), platform::joinPath(base, u"Rollback"));
  // Only the rollback folder for packages moves with the option; the general one stays elsewhere.
  EXPECT_NE(controller().getRollbackFolder(), platform::joinPath(base, u"Rollback"));
}

TEST_F(InstallerControllerTest, VariableExpansion) {
  ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec{}));
  // No installed state is loaded here, so the target folder is set by hand.
  controller().getPathResolver()->setBaseFolder(u"\\Program Files\\Test");

  CowString out;
  ASSERT_TRUE(controller().expandVariables(u"<TARGETDIR>\\x", *platform(), out));
  EXPECT_EQ(out, u"\\Program Files\\Test\\x");

  // The target folder comes from the resolver that is passed in, while the program name still
  // comes from the controller's install data.
  PathResolver other(controller(), platform());
  other.setBaseFolder(u"\\Other");
  ASSERT_TRUE(
      controller().expandVariablesAt(u"<TARGETDIR>\\<PROGRAMNAME>", other, *platform(), out));
  EXPECT_EQ(out, u"\\Other\\Test Program");

  controller().expandVariablesOnSide(out, true, u"<PROGRAMNAME>\\x");
  EXPECT_EQ(out, u"Test Program\\x");
  // The target folder on either side is the installation's, as backup
  // definitions and program actions name it.
  for (const bool installerSide : {true, false}) {
    controller().expandVariablesOnSide(out, installerSide, u"<TARGETDIR>\\Jobs");
    EXPECT_EQ(out, u"\\Program Files\\Test\\Jobs") << installerSide;
  }
  // This variant has no result to check. An unknown variable empties the output, which still held
  // the path from the loop above, while expandVariables returns false.
  controller().expandVariablesOnSide(out, false, u"<NOSUCHVARIABLE>\\x");
  EXPECT_TRUE(out.isEmpty());
  EXPECT_FALSE(controller().expandVariables(u"<NOSUCHVARIABLE>", *platform(), out));
}

TEST_F(InstallerControllerTest, FindExtraFeature) {
  auto feature = std::make_shared<core::Feature>();
  auto other = std::make_shared<core::Feature>();
  auto languageTemplate = std::make_shared<core::LanguageTemplate>();
  controller().getExtraFeatures().insert({feature, languageTemplate});
  // A feature entered without a template and one that was never entered both give null, so the
  // result alone does not tell them apart.
  controller().getExtraFeatures().insert({other, nullptr});
  EXPECT_EQ(controller().findExtraFeature(feature), languageTemplate);
  EXPECT_EQ(controller().findExtraFeature(other), nullptr);
  EXPECT_EQ(controller().findExtraFeature(std::make_shared<core::Feature>()), nullptr);
}

TEST_F(InstallerControllerTest, FixtureLoadsPayloadAndInstallerInfo) {
  testsupport::PayloadBuilder payload;
  payload.add(u"InstallerInfo",
              testsupport::installerInfoBytes(core::InstallerKindWeb,
                                              core::InstallerPlatformController, core::PlatformQN6),
              testsupport::Packing::Lzma);
  ASSERT_TRUE(loadPayload(payload));
  std::vector<std::uint8_t> info;
  // The payload has to be loaded first, because the installer information is unpacked from it and
  // then passed on as plain bytes.
  ASSERT_TRUE(controller().getPayloadArchive().extractToBuffer(u"InstallerInfo", info));
  ASSERT_TRUE(loadInstallerInfo(info));
  EXPECT_TRUE(controller().isWebInstaller());
  EXPECT_TRUE(controller().isDeviceInstaller());
  // The platform given to the builder comes back as a mask with its bit set, here bit 7.
  EXPECT_EQ(controller().getInstallerInformation().targetPlatformMask(), 1 << 7);

  testsupport::InstallDataSpec spec;
  spec.features = {"Program", "Help"};
  ASSERT_TRUE(loadInstallData(spec));
  EXPECT_EQ(controller().getProgramName(), u"Test Program");
  EXPECT_NE(controller().getInstallData().findElement(u"Feature/Help"), nullptr);
}

}  // namespace
}  // namespace instlogic
