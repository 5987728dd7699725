// The administrative settings file (its exact bytes, its reading rules and
// refusals), the controller's store and apply steps, the restart's saved
// settings and the unattended driver over scripted page logics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallerConfiguration.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSwitching.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProgram.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace {

using instlogic::AdministrativeData;
using instlogic::InstallerController;
using instlogic::InstallerOptions;
using instlogic::PageLogic;
using testsupport::utf8;
using zelutils::CowString;

constexpr const char16_t* kSettingsPath = u"\\settings.xml";

// A missing file gives an empty string, not an error, so a test that compares with an expected
// file has to check first that this one is not empty.
std::string readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what was there. The stream is a temporary that dies at the end of the statement, so the
// bytes are flushed and the file is closed before the code under test opens it.
void writeHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The expected bytes come from the source tree, not from the device's folder. An intended change
// to the layout of the saved document has to be made in that file too.
std::string goldenBytes() {
  return readHostFile(std::filesystem::path(KORVAN_SOURCE_DIR) / "instlogic" / "tests" / "data" /
                      "AdministrativeData.xml");
}

// A settings document around the body.
std::string settingsDocument(const std::string& body) {
  // The document starts with the UTF-8 byte order mark. The last hex escape may stand directly
  // before "<" because that is no hex digit; a digit or a letter up to F would become part of the
  // escape.
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n" + body +
         "</AdministrativeData>\n";
}

// The written document serves as a fingerprint of the object: equal strings mean that everything
// the writer saves is equal. EXPECT is used because ASSERT cannot leave a function that returns a
// value.
std::string documentOf(const AdministrativeData& data) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(data.writeDocument(bytes));
  return std::string(bytes.begin(), bytes.end());
}

// xmllint, when the machine has it, must accept the saved file.
void expectWellFormed(const std::filesystem::path& file) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    // This leaves only the helper. The calling test goes on with its other checks, but it is
    // reported as skipped unless one of them fails.
    GTEST_SKIP() << "xmllint (libxml2-utils) is not installed; the external check is skipped";
  }
  const std::string command = "xmllint --noout '" + file.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << file;
}

// Records the kinds it runs on; the test scripts which kinds refuse the
// unattended step, which refuse Next, and which leave the sequence standing.
struct Script {
  std::set<std::int32_t> refuseAuto;
  std::set<std::int32_t> refuseNext;
  // Filled in the order of the unattended steps, refused ones included, so its size is the number
  // of steps the driver took.
  std::vector<std::int32_t> autoKinds;
  // Below 0 the controller's install state is left alone; 0 and above is the state that the end
  // page's step sets.
  std::int32_t installStateAtEnd = -1;
};

// Holds the fixture's Script by reference, so a test may replace script_ after the controller was
// made, and logics that already exist follow the new rules.
class ScriptedLogic : public PageLogic {
 public:
  ScriptedLogic(InstallerController& controller, std::int32_t kind, Script& script)
      : PageLogic(controller), kind_(kind), script_(script) {}
  bool onNext() override { return script_.refuseNext.count(kind_) == 0; }
  bool onBack() override { return true; }
  bool onAutoNext() override {
    script_.autoKinds.push_back(kind_);
    // The state is set before the step answers, so the driver finds it when it judges the finished
    // run.
    if (kind_ == instlogic::PageKindEndInstall && script_.installStateAtEnd >= 0) {
      controller().setInstallState(script_.installStateAtEnd);
    }
    return script_.refuseAuto.count(kind_) == 0;
  }

 private:
  std::int32_t kind_;
  Script& script_;
};

class AdministrativeSettingsTest : public testsupport::ControllerTest {
 protected:
  // The factory is global and captures this fixture. It has to be removed before the fixture goes,
  // or a controller in a later test would call into a dead object.
  AdministrativeSettingsTest() {
    instlogic::setPageLogicFactoryForTesting(
        [this](InstallerController& controller, std::int32_t kind) -> std::unique_ptr<PageLogic> {
          return std::make_unique<ScriptedLogic>(controller, kind, script_);
        });
  }
  ~AdministrativeSettingsTest() override {
    // The controller goes first because its page logics refer to script_. Members of this class
    // are destroyed before the base fixture, so a controller left to the base would outlive the
    // script.
    destroyController();
    instlogic::setPageLogicFactoryForTesting(nullptr);
  }

  // A controller with the features "Viewer", "Tools" and "Core" (Required).
  void prepare(const InstallerOptions& options = {}) {
    // The table tests call prepare for each row, so that a row begins with a newly made controller
    // and without the selections of the row before. A failed ASSERT below returns from prepare
    // alone, not from the test.
    makeController(options);
    testsupport::InstallDataSpec spec;
    spec.features = {"Viewer", "Tools", "Core"};
    ASSERT_TRUE(loadInstallData(spec));
    feature(u"Feature/Core")->setPresel(core::FeaturePreselRequired);
  }

  std::shared_ptr<core::Feature> feature(const char16_t* path) {
    return controller().getInstallData().findElement(path);
  }
  // Belongs to the controller of the moment, so a reference to it must not be kept across another
  // prepare.
  AdministrativeData& data() { return *controller().getAdministrativeData(); }
  instlogic::PageSequence& sequence() { return controller().getPageSequence(); }

  static std::shared_ptr<core::InstallerVariable> variable(const char16_t* name, bool persistent,
                                                           const char16_t* value) {
    auto made = std::make_shared<core::InstallerVariable>(name);
    made->setPersistent(persistent);
    made->setDefinition(core::PlatformAll, 0, value);
    return made;
  }

  // The state behind the golden file: Viewer and Core selected, a persistent
  // variable with two definitions and a passing one, on the feature
  // selection page of the install mode.
  void prepareGoldenState() {
    // Two things set up here must not reach the file: Core, which is selected but Required, and
    // SCRATCH, which is not persistent. The golden test therefore reads back one feature and one
    // variable.
    prepare();
    controller().selectFeature(feature(u"Feature/Viewer"));
    controller().selectFeature(feature(u"Feature/Core"));
    auto persistent = variable(u"DATADIR", true, u"\\Data");
    persistent->setDefinition(core::PlatformWindows, 1, u"C:\\Data");
    controller().getInstallData().installerVariables().add(persistent);
    controller().getInstallData().installerVariables().add(variable(u"SCRATCH", false, u"x"));
    controller().getPathResolver()->setBaseFolder(u"\\Program Files\\Viewer");
    controller().setUseOnlineFeatures(false);
    sequence().setMode(instlogic::WizardModeInstall);
    sequence().jumpToKind(instlogic::PageKindFeatureSelection);
  }

  std::filesystem::path hostPath(const char* name) const { return deviceFsRoot() / name; }

  Script script_;
};

TEST_F(AdministrativeSettingsTest, StoredRunSavesTheGoldenBytesAndReadsThemBack) {
  prepareGoldenState();
  // Copies the controller's state into data(), so it has to come before the language is set by
  // hand; the other way round it could replace the 1031.
  controller().storeAdministrativeData();
  // The controller's language comes with the language operations; the file
  // carries whatever it holds.
  data().setLanguage(1031);
  ASSERT_TRUE(data().save(kSettingsPath));
  const std::string golden = goldenBytes();
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(readHostFile(hostPath("settings.xml")), golden);
  expectWellFormed(hostPath("settings.xml"));

  AdministrativeData loaded(platform());
  // Starts as true to show that a successful load clears it.
  bool formatError = true;
  ASSERT_TRUE(loaded.load(kSettingsPath, formatError));
  EXPECT_FALSE(formatError);
  EXPECT_EQ(loaded.getLanguage(), 1031);
  EXPECT_FALSE(loaded.isTethered());
  EXPECT_EQ(loaded.getTargetPlatform(), core::PlatformUnknown);
  EXPECT_EQ(utf8(loaded.getTargetDir()), "\\Program Files\\Viewer");
  EXPECT_FALSE(loaded.getWipeOldInstallation());
  EXPECT_TRUE(loaded.getForAnyone());
  EXPECT_FALSE(loaded.getUseOnlineFeature());
  EXPECT_FALSE(loaded.getRevertToPreviousRevision());
  ASSERT_EQ(loaded.featureCount(), 1);
  EXPECT_EQ(utf8(loaded.featureToInstall(0)), "Feature/Viewer");
  ASSERT_EQ(loaded.count(), 1);
  EXPECT_EQ(utf8(loaded.variable(0)->exactValue(core::PlatformWindows, 1)), "C:\\Data");
  EXPECT_EQ(utf8(loaded.variable(0)->exactValue(core::PlatformAll, 0)), "\\Data");
  EXPECT_FALSE(loaded.getRestore());
  EXPECT_EQ(loaded.getWizardMode(), instlogic::WizardModeInstall);
  // The saved starting page is not the page the run stood on: prepareGoldenState jumped to the
  // feature selection, and the file names the installation page.
  EXPECT_EQ(loaded.getStartingPage(), instlogic::PageKindInstallation);
  // Saving what was loaded must give the same bytes, so a field that reading drops shows up here
  // even if no check above names it.
  EXPECT_EQ(documentOf(loaded), golden);
}

TEST_F(AdministrativeSettingsTest, ReadingRulesOfTheFile) {
  struct Row {
    const char* name;
    std::string body;
    bool accepted;
    std::function<void(const AdministrativeData&)> check;
  };
  // When both elements name a platform, Destination wins if its name is known: Win32 against Win64
  // gives 4, the value of PlatformWin32, while the unknown Mars lets Win64 through as 5. A
  // language beyond 16 bits reads as 0; 70000 is not cut to its low 16 bits, which would give
  // 4464.
  const std::vector<Row> rows = {
      {"revision 39 refused", "<RebootInfo Revision=\"39\" WizardMode=\"2\" StartingPage=\"5\"/>\n",
       false, nullptr},
      {"no RebootInfo", "<Language>1031</Language>\n", true,
       [](const AdministrativeData& d) {
         EXPECT_EQ(d.getLanguage(), 1031);
         // Without a RebootInfo these two keep the values of a new object, mode 1 and page 2.
         EXPECT_EQ(d.getWizardMode(), 1);
         EXPECT_EQ(d.getStartingPage(), 2);
       }},
      {"case rules",
       "<Destination IsTethered=\"YES\" TargetPlatform=\"win32\" TargetDir=\"\\A\" "
       "WipeOldInst=\"yes\" IsForAnyone=\"Yes\"/>\n"
       "<Misc UseOnlineFeature=\"no\" RevertToPreviousRevision=\"yES\"/>\n"
       "<FullBackup Restore=\"yes\" Path=\"\\b.7z\"/>\n",
       true,
       [](const AdministrativeData& d) {
         // Two rules meet in this row. The flags of Destination are set only by the exact "Yes",
         // so "YES" and "yes" count as no. The platform name and the flags of Misc and FullBackup
         // ignore case, so "win32", "no", "yES" and "yes" are understood.
         EXPECT_FALSE(d.isTethered());
         EXPECT_FALSE(d.getWipeOldInstallation());
         EXPECT_TRUE(d.getForAnyone());
         EXPECT_EQ(d.getTargetPlatform(), core::PlatformWin32);
         EXPECT_FALSE(d.getUseOnlineFeature());
         EXPECT_TRUE(d.getRevertToPreviousRevision());
         EXPECT_TRUE(d.getRestore());
         EXPECT_EQ(utf8(d.getBackupPath()), "\\b.7z");
       }},
      {"online yes in lower case", "<Misc UseOnlineFeature=\"yes\"/>\n", true,
       [](const AdministrativeData& d) { EXPECT_TRUE(d.getUseOnlineFeature()); }},
      {"no Misc", "<Language>7</Language>\n", true,
       [](const AdministrativeData& d) { EXPECT_TRUE(d.getUseOnlineFeature()); }},
      {"Destination with two attributes", "<Destination TargetDir=\"\\A\" WipeOldInst=\"Yes\"/>\n",
       false, nullptr},
      {"absent Destination fields",
       "<Destination TargetDir=\"\\A\" WipeOldInst=\"Yes\" Other=\"1\"/>\n", true,
       [](const AdministrativeData& d) {
         // The unknown attribute Other matters only as a third one: the row above has the same two
         // known attributes without it and is refused. The missing IsForAnyone then reads as false
         // and the missing platform as unknown.
         EXPECT_TRUE(d.hasDestination());
         EXPECT_TRUE(d.getWipeOldInstallation());
         EXPECT_FALSE(d.getForAnyone());
         EXPECT_EQ(d.getTargetPlatform(), core::PlatformUnknown);
       }},
      {"RebootInfo platform without Destination",
       "<RebootInfo Revision=\"40\" TargetPlatform=\"Win64\"/>\n", true,
       [](const AdministrativeData& d) {
         // RebootInfo alone can supply the platform, but that does not count as having a
         // Destination.
         EXPECT_EQ(d.getTargetPlatform(), core::PlatformWin64);
         EXPECT_FALSE(d.hasDestination());
       }},
      {"Destination platform first",
       "<Destination TargetPlatform=\"Win32\" TargetDir=\"\" WipeOldInst=\"No\"/>\n"
       "<RebootInfo Revision=\"40\" TargetPlatform=\"Win64\"/>\n",
       true, [](const AdministrativeData& d) { EXPECT_EQ(d.getTargetPlatform(), 4); }},
      {"unknown Destination platform",
       "<Destination TargetPlatform=\"Mars\" TargetDir=\"\" WipeOldInst=\"No\"/>\n"
       "<RebootInfo Revision=\"40\" TargetPlatform=\"Win64\"/>\n",
       true, [](const AdministrativeData& d) { EXPECT_EQ(d.getTargetPlatform(), 5); }},
      {"language beyond 16 bits", "<Language>70000</Language>\n", true,
       [](const AdministrativeData& d) { EXPECT_EQ(d.getLanguage(), 0); }},
  };
  prepare();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeHostFile(hostPath("settings.xml"), settingsDocument(row.body));
    AdministrativeData loaded(platform());
    bool formatError = false;
    EXPECT_EQ(loaded.load(kSettingsPath, formatError), row.accepted);
    // For a file that exists and has content, a failed load and a format error go together. The
    // next test shows the other case, a failure without a format error.
    EXPECT_EQ(formatError, !row.accepted);
    if (row.check) row.check(loaded);
  }
}

TEST_F(AdministrativeSettingsTest, DamagedFileChangesNothing) {
  // Valid content that stands ahead of the damage in most rows. A reader that applied each element
  // as it met it would already have taken the language and Feature/Tools when it reached the bad
  // one, and the comparison in the loop would show that.
  const std::string before =
      "<Language>1031</Language>\n<FeaturesToInstall>\n"
      "<Feature>Feature/Tools</Feature>\n</FeaturesToInstall>\n";
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"revision 39", settingsDocument(before + "<RebootInfo Revision=\"39\"/>\n")},
      {"two attributes", settingsDocument(before + "<Destination A=\"1\" B=\"2\"/>\n")},
      {"RebootInfo without attributes", settingsDocument(before + "<RebootInfo/>\n")},
      {"variable without a name",
       settingsDocument(before + "<InstallerVariable persistent=\"yes\"/>\n")},
      {"definition outside a variable",
       settingsDocument(before + "<Definition platform=\"All\">x</Definition>\n")},
      {"definition naming no platform",
       settingsDocument(before +
                        "<InstallerVariable name=\"A\" persistent=\"yes\">\n"
                        "<Definition platform=\"Mars\">x</Definition>\n</InstallerVariable>\n")},
      {"not XML", "this is not a settings file"},
      {"cut document", settingsDocument(before).substr(0, 120)},
  };
  prepare();
  AdministrativeData held(platform());
  held.addFeatureToInstall(u"Feature/Viewer");
  held.add(variable(u"DATADIR", true, u"\\Data"));
  held.setWizardMode(4);
  // One object takes the damaged files in turn, so its document from before the loop is the
  // reference for every row. A change that one file leaves behind would fail the rows after it as
  // well.
  const std::string heldDocument = documentOf(held);
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    writeHostFile(hostPath("settings.xml"), bytes);
    bool formatError = false;
    EXPECT_FALSE(held.load(kSettingsPath, formatError));
    EXPECT_TRUE(formatError);
    EXPECT_EQ(documentOf(held), heldDocument);
  }

  // Unreadable, not refused.
  writeHostFile(hostPath("empty.xml"), "");
  for (const char16_t* path : {u"\\missing.xml", u"\\empty.xml"}) {
    // The flag starts as true because load has to clear it: a missing or an empty file fails to
    // load but is not reported as damaged.
    bool formatError = true;
    EXPECT_FALSE(held.load(path, formatError));
    EXPECT_FALSE(formatError);
  }
  // A valid file adds: features and variables appended, named fields set.
  writeHostFile(hostPath("settings.xml"), settingsDocument(before));
  bool formatError = true;
  ASSERT_TRUE(held.load(kSettingsPath, formatError));
  ASSERT_EQ(held.featureCount(), 2);
  EXPECT_EQ(utf8(held.featureToInstall(1)), "Feature/Tools");
  EXPECT_EQ(held.getLanguage(), 1031);
  // The file names no wizard mode, so the 4 set before the damaged files is still there. Likewise
  // the first feature and the one variable stay, and Feature/Tools comes behind them.
  EXPECT_EQ(held.getWizardMode(), 4);
  EXPECT_EQ(held.count(), 1);
}

TEST_F(AdministrativeSettingsTest, FailedWritesKeepTheOldFileAndAreReported) {
  prepare();
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  AdministrativeData settings(recording);
  writeHostFile(hostPath("settings.xml"), "old bytes");
  recording->failWrite(1);
  EXPECT_FALSE(settings.save(kSettingsPath));
  // A save that began by emptying the file it replaces would fail here: the old content has to
  // survive until the new bytes are written.
  EXPECT_EQ(readHostFile(hostPath("settings.xml")), "old bytes");

  // The restart's settings: the packages base folder made, both files.
  for (int failing : {0, 1, 2}) {
    SCOPED_TRACE(failing);
    InstallerOptions options;
    options.rebootAsAdmin = true;
    // Made anew in each round, so that a failure arranged in one round does not reach the next.
    auto sides = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
    makeController(options, sides);
    testsupport::InstallDataSpec spec;
    spec.features = {"Viewer"};
    ASSERT_TRUE(loadInstallData(spec));
    controller().getInstallerInformation().setInstallerPlatform(core::InstallerPlatformController);
    controller().setLastBulletin({'<', 'b', '/', '>'});
    const CowString folder = controller().getPackagesBaseFolder();
    // The round without a failure must come first, because it needs the folder to be missing to
    // show that saveRunSettings creates it. In rounds 1 and 2 one write fails, and a single failed
    // file is enough for the answer false.
    if (failing == 0) {
      EXPECT_FALSE(platform()->exists(folder, nullptr));
    } else {
      sides->failWrite(failing);
    }
    EXPECT_EQ(controller().saveRunSettings(), failing == 0);
    if (failing == 0) {
      EXPECT_TRUE(platform()->exists(controller().getPreviousSettingsPath(), nullptr));
      EXPECT_TRUE(platform()->exists(platform::joinPath(folder, u"last_bulletin.xml"), nullptr));
    }
  }
}

// ---- the apply steps

TEST_F(AdministrativeSettingsTest, RestartAppliesBySavedStartingPage) {
  // The saved page decides how much a restart takes over. At 4 nothing is applied. At 5 the
  // folder, the all-users choice, the features and the variables are, and the destination column
  // stands for all of these. At 6 the licence is chosen too.
  struct Row {
    std::int32_t startingPage;
    bool destination;
    bool licence;
  };
  for (const Row& row : {Row{4, false, false}, Row{5, true, false}, Row{6, true, true}}) {
    SCOPED_TRACE(row.startingPage);
    InstallerOptions options;
    options.rebootAsAdmin = true;
    prepare(options);
    auto english = std::make_shared<core::Feature>();
    english->setName(u"English");
    controller().getInstallData().eulaFeature()->addSubFeature(english);
    data().setTargetDir(u"\\Stored");
    data().setHasDestination(true);
    data().setForAnyone(false);
    // Three cases in one list: a name in another case, which must still find Feature/Tools, the
    // Required Core, and a feature that the install data lacks, which must not disturb the others.
    data().addFeatureToInstall(u"feature/tools");
    data().addFeatureToInstall(u"Feature/Core");
    data().addFeatureToInstall(u"Feature/Gone");
    data().add(variable(u"DATADIR", true, u"\\Stored data"));
    data().setStartingPage(row.startingPage);

    controller().applyAdministrativeSelection();
    EXPECT_EQ(controller().getPathResolver()->baseFolder() == u"\\Stored", row.destination);
    // The stored choice is "not for anyone", so false here means that it was applied and true that
    // the controller kept its own.
    EXPECT_EQ(controller().getForAllUsers(), !row.destination);
    EXPECT_EQ(controller().isFeatureSelected(feature(u"Feature/Tools")), row.destination);
    EXPECT_EQ(controller().getInstallData().installerVariables().findByName(u"datadir") != nullptr,
              row.destination);
    EXPECT_EQ(controller().getLicense() == english, row.licence);
  }
}

TEST_F(AdministrativeSettingsTest, RestartShowsTheStoredPositionWhenItIsOne) {
  InstallerOptions options;
  options.rebootAsAdmin = true;
  prepare(options);
  // Another mode than the stored one, so that the change to the install mode below can be seen.
  sequence().setMode(instlogic::WizardModePrerequisites);
  data().setTethered(true);
  data().setTargetPlatform(core::PlatformWin32);
  data().setUseOnlineFeature(false);
  data().setRestore(true);
  data().setBackupPath(u"\\backup.7z");
  data().setWizardMode(instlogic::WizardModeInstall);
  data().setStartingPage(instlogic::PageKindFeatureSelection);
  EXPECT_TRUE(controller().applyAdministrativeData());
  EXPECT_TRUE(controller().isTethered());
  EXPECT_EQ(controller().getTargetPlatform(), core::PlatformWin32);
  EXPECT_FALSE(controller().getUseOnlineFeatures());
  EXPECT_TRUE(controller().getRestoreFromBackup());
  EXPECT_EQ(utf8(controller().getBackupPath()), "\\backup.7z");
  EXPECT_EQ(sequence().getMode(), instlogic::WizardModeInstall);
  EXPECT_EQ(sequence().getCurrentKind(), instlogic::PageKindFeatureSelection);
  // Going to the stored position only selects the page; no page's unattended step may have run.
  EXPECT_EQ(script_.autoKinds.size(), 0u);

  // A mode without pages is no position: the decided mode stays.
  data().setWizardMode(0);
  // The unknown platform is passed over in the same way as mode 0, so Win32 from the first call
  // stays, and the answer is still true.
  data().setTargetPlatform(core::PlatformUnknown);
  EXPECT_TRUE(controller().applyAdministrativeData());
  EXPECT_EQ(sequence().getMode(), instlogic::WizardModeInstall);
  EXPECT_EQ(controller().getTargetPlatform(), core::PlatformWin32);
}

TEST_F(AdministrativeSettingsTest, UseConfigAppliesEverythingAndPlainRunsNothing) {
  for (bool useConfig : {true, false}) {
    SCOPED_TRACE(useConfig);
    InstallerOptions options;
    if (useConfig) options.configurationMode = instlogic::ConfigurationModeUse;
    prepare(options);
    auto english = std::make_shared<core::Feature>();
    english->setName(u"English");
    controller().getInstallData().eulaFeature()->addSubFeature(english);
    data().setTethered(true);
    data().setTargetDir(u"\\Stored");
    data().setHasDestination(true);
    data().addFeatureToInstall(u"Feature/Tools");
    data().setStartingPage(instlogic::PageKindWelcome);  // not looked at in a use_config run
    // A plain run makes the same two calls. This one answers true there as well, but neither
    // changes anything, which is why each check below compares with useConfig.
    EXPECT_TRUE(controller().applyAdministrativeData());
    controller().applyAdministrativeSelection();
    EXPECT_EQ(controller().isTethered(), useConfig);
    EXPECT_EQ(controller().getPathResolver()->baseFolder() == u"\\Stored", useConfig);
    EXPECT_EQ(controller().isFeatureSelected(feature(u"Feature/Tools")), useConfig);
    EXPECT_EQ(controller().getLicense() == english, useConfig);
  }
}

// A list the installer wrote is the whole choice: a Default feature it
// leaves out stays out. A list without "Complete" (files written before it,
// or by hand) adds to the features the run selects by itself.
TEST_F(AdministrativeSettingsTest, UseConfigTakesACompleteListAsTheWholeChoice) {
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    InstallerOptions options;
    options.configurationMode = instlogic::ConfigurationModeUse;
    prepare(options);
    sequence().setMode(instlogic::WizardModeInstall);
    writeHostFile(hostPath("settings.xml"),
                  settingsDocument(std::string(complete ? " <FeaturesToInstall Complete=\"Yes\">\n"
                                                        : " <FeaturesToInstall>\n") +
                                   "  <Feature>Feature/Viewer</Feature>\n </FeaturesToInstall>\n"));
    bool formatError = false;
    ASSERT_TRUE(data().load(kSettingsPath, formatError));
    controller().applyAdministrativeSelection();
    EXPECT_TRUE(controller().isFeatureSelected(feature(u"Feature/Viewer")));
    // Core is Required, so it is selected even when a complete list leaves it out. Only Tools
    // tells the two kinds of list apart.
    EXPECT_TRUE(controller().isFeatureSelected(feature(u"Feature/Core")));
    EXPECT_EQ(controller().isFeatureSelected(feature(u"Feature/Tools")), !complete);
  }
}

// Settings without a folder give a first installation the folder the
// destination page would propose (the device's or the desktop's), and keep
// the folder of an installed product.
TEST_F(AdministrativeSettingsTest, UseConfigWithoutAFolderKeepsTheRunsOrTheDefaultFolder) {
  struct Row {
    const char* what;
    std::int32_t platform;
    bool destination;             // a "Destination" with an empty "TargetDir"
    const char16_t* installedIn;  // the run's folder before; null: none
    const char* expected;
  };
  // An empty TargetDir is not taken as a folder: the default or the installed folder is used as if
  // there were no Destination. The element still counts for the all-users choice and for
  // hasDestinationFromSettings. The desktop's default folder ends in a backslash, the device's
  // does not.
  const Row rows[] = {
      {"device", core::PlatformWm6, false, nullptr, "\\Program Files\\Test Program"},
      {"device, empty TargetDir", core::PlatformWm6, true, nullptr,
       "\\Program Files\\Test Program"},
      {"desktop", core::PlatformWin32, false, nullptr, "\\Program Files\\Test Program\\"},
      {"installed", core::PlatformWm6, true, u"\\Installed", "\\Installed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    InstallerOptions options;
    options.configurationMode = instlogic::ConfigurationModeUse;
    prepare(options);
    controller().setTargetPlatform(row.platform);
    if (row.installedIn != nullptr) controller().getPathResolver()->setBaseFolder(row.installedIn);
    data().setHasDestination(row.destination);
    // Set in every row, also in those without a Destination, where it must have no effect.
    data().setForAnyone(false);
    controller().applyAdministrativeSelection();
    EXPECT_EQ(utf8(controller().getPathResolver()->baseFolder()), row.expected);
    EXPECT_EQ(controller().hasDestinationFromSettings(), row.destination);
    // The run's own choice (all users) stays without a "Destination".
    EXPECT_EQ(controller().getForAllUsers(), !row.destination);
  }
}

TEST_F(AdministrativeSettingsTest, UseConfigSkipFlagSwitchesTheOnlineUpdateOff) {
  InstallerOptions options;
  options.configurationMode = instlogic::ConfigurationModeUse;
  options.updateAllowed = true;
  makeController(options);
  testsupport::InstallDataSpec spec;
  spec.settings = {{"LiveUpdateUrl", "http://updates.example/bulletin.xml"}};
  ASSERT_TRUE(loadInstallData(spec));
  // Checked before the flag is set, so that the false below can come only from the flag and not
  // from a missing address or a forbidden update.
  EXPECT_TRUE(controller().isOnlineUpdateEnabled());
  data().setSkipOnlineUpdate(true);
  EXPECT_FALSE(controller().isOnlineUpdateEnabled());
}

// ---- the unattended driver

TEST_F(AdministrativeSettingsTest, DriverStepsToTheEndPage) {
  struct Row {
    const char* name;
    std::set<std::int32_t> refuseAuto;
    std::set<std::int32_t> refuseNext;
    std::int32_t finalState;
    bool result;
    std::size_t steps;
  };
  // The last column counts the unattended steps with the refused one: kind 2 refusing gives 1,
  // kind 4 refusing Next gives 2. Once all five pages are passed the install state decides, and
  // both Changed and Unchanged are a success. A refusal on the end page fails the run even with
  // Changed.
  const std::vector<Row> rows = {
      {"refusal on the first page", {2}, {}, 0, false, 1},
      {"refused Next", {}, {4}, 0, false, 2},
      {"unchanged", {}, {}, instlogic::InstallStateUnchanged, true, 5},
      {"changed", {}, {}, instlogic::InstallStateChanged, true, 5},
      {"failed", {}, {}, instlogic::InstallStateFailed, false, 5},
      {"refusal on the end page", {12}, {}, instlogic::InstallStateChanged, false, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    prepare();
    script_ = Script{row.refuseAuto, row.refuseNext, {}, row.finalState};
    sequence().replaceAll(instlogic::PageKindPrerequisites);
    // Each page goes in directly behind the current one, so the kinds are given backwards: 12,
    // then 11 ahead of it, then 9 and 4 make the sequence 2, 4, 9, 11, 12.
    for (std::int32_t kind : {12, 11, 9, 4}) sequence().insertAfterCurrent(kind);
    script_.autoKinds.clear();
    EXPECT_EQ(controller().runUnattended(), row.result);
    EXPECT_EQ(script_.autoKinds.size(), row.steps);
  }
}

TEST_F(AdministrativeSettingsTest, DriverStopsWhenTheEndPageIsNeverReached) {
  prepare();
  sequence().setMode(instlogic::WizardModePrerequisites);  // no end page
  // A single page that accepts every step and has none after it: the driver stays on it, and only
  // the step limit ends the run.
  sequence().replaceAll(instlogic::PageKindPrerequisites);
  testsupport::LogCapture log;
  EXPECT_FALSE(controller().runUnattended());
  EXPECT_EQ(script_.autoKinds.size(),
            static_cast<std::size_t>(InstallerController::kMaxUnattendedSteps));
  bool logged = false;
  // Other lines may be logged too, so one line that contains the message is enough. The text
  // spells out the 100, so a change of kMaxUnattendedSteps has to be followed here.
  for (const std::u16string& line : log.lines()) {
    logged = logged || line.find(
                           u"Unattended run stopped: the end page was not reached after "
                           u"100 steps") != std::u16string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(AdministrativeSettingsTest, DriverSetsTheOnlineFlagsByTheKindOfRun) {
  for (const std::int32_t updateMode : {std::int32_t{instlogic::UpdateModeNone}, std::int32_t{1}}) {
    SCOPED_TRACE(updateMode);
    InstallerOptions options;
    options.updateMode = updateMode;
    prepare(options);
    // Kind 2 refuses its first step and so ends the run at once. The failure is wanted; the test
    // looks only at the online flags that the run leaves behind.
    script_ = Script{{2}, {}, {}, -1};
    sequence().replaceAll(instlogic::PageKindPrerequisites);
    EXPECT_FALSE(controller().runUnattended());
    // Mode 0 switches the online features off and skips the online update; mode 1 does the
    // reverse.
    EXPECT_EQ(controller().getUseOnlineFeatures(), updateMode != 0);
    EXPECT_EQ(controller().getSkipOnlineUpdate(), updateMode == 0);
  }
}

TEST_F(AdministrativeSettingsTest, DriverInTheNewVersionModeAnswersTheLaunch) {
  prepare();
  sequence().setMode(instlogic::WizardModeNewVersion);
  sequence().replaceAll(instlogic::PageKindEndInstall);
  // In the install mode Changed on the end page would be a success. Here the start of the new
  // installer has to succeed as well.
  script_ = Script{{}, {}, {}, instlogic::InstallStateChanged};
  // No installer was downloaded: its start fails, and so does the run.
  EXPECT_FALSE(controller().runUnattended());
  EXPECT_TRUE(controller().hasLaunchFailed());

  testsupport::DeviceProgram newInstaller(u"\\Temp\\setup-new.exe");
  newInstaller.place();
  controller().setNewInstallerPath(u"\\Temp\\setup-new.exe");
  // The same controller runs a second time, so this also shows that a successful launch clears the
  // failure kept from the first run.
  EXPECT_TRUE(controller().runUnattended());
  EXPECT_FALSE(controller().hasLaunchFailed());
}

TEST_F(AdministrativeSettingsTest, DriverStopsWhenAnotherUserOwnsTheInstallation) {
  prepare();
  controller().setTargetPlatform(core::PlatformWin32);
  instlogic::InstalledLog log;
  log.setProgramName(u"Test Program");
  // Together with the foreign owner this is the case to refuse: an installation for one user that
  // belongs to somebody else.
  log.setForAllUsers(false);
  log.owner() = u"somebody else";
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(log.write(bytes));
  const CowString folder = controller().getInstallerDataFolder();
  ASSERT_TRUE(platform::createDirectories(*platform(), folder));
  // The log goes into the folder the controller itself names, after the target platform was set.
  // In another place the driver would not find it, and the run would go on to the page.
  ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes,
                                       platform::joinPath(folder, u"InstalledLog.xml")));
  // There is a page to step on, so an empty autoKinds at the end means that the refusal came
  // before the first step and not that there was nothing to run.
  sequence().replaceAll(instlogic::PageKindPrerequisites);
  script_.autoKinds.clear();
  testing::internal::CaptureStdout();
  const bool result = controller().runUnattended();
  // Fetching the text also ends the capture. The whole output is compared, so the run may print
  // nothing besides this one line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error - The installation requires administrative rights\n");
  EXPECT_FALSE(result);
  EXPECT_TRUE(script_.autoKinds.empty());
}

}  // namespace
