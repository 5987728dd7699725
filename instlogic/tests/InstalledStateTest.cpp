/*
 * Checks how the controller pairs the features on offer with those in the log of an earlier
 * installation, and what it derives from the pairs: the version relation, missing files, repair
 * state, space needs and the lists to install and remove. A typical case calls prepare for a new
 * controller and offer, writes a log into the installer data folder, loads the installed state and
 * then queries the controller. That order matters, because prepare replaces the controller and the
 * data folder depends on the install data loaded into it. Files on the simulated device stay
 * between passes of a loop, so some cases delete them or rely on their order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/model/Feature.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/uninstall/InstallerUninstallCommands.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Clock.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::text;
using testsupport::utf8;
using zelutils::CowString;
using FeatureList = std::vector<std::shared_ptr<core::Feature>>;

// The fields of the installed log that the tests vary.
struct LogSpec {
  // Equals the program name in the fixture's install data. With another name the controller treats
  // the log as that of a foreign product.
  std::string programName = "Test Program";
  // The same as the default version in prepare, so both sides match unless a test changes one of
  // them.
  std::string version = "1.0.0";
  // Up to 5.1 the controller answers by itself; from 5.2 on it starts the installed setup to ask.
  // The default therefore starts no program.
  std::string minAuto = "3.0";
  // With "Yes" the owner in the log no longer matters to the check for another user.
  std::string forAllUsers = "No";
  // Adds the Failed attribute to Extras. A failed feature is counted as such and its files are not
  // checked.
  bool extrasFailed = true;
};

// Three installed features: Main (its configuration file is missing but
// exempt from the check), Tools (its program is missing) and Extras (its
// installation failed, when the case says so; its file is missing too).
std::string logXml(const LogSpec& spec) {
  // Digest and version are the same for the three features, so cases differ only by name, size,
  // files and the Failed attribute.
  const std::string feature =
      " FullInst=\"Yes\" Digest=\"d1\" Timestamp=\"1700000000\" Version=\"1.0\" Desc=\"\""
      " Presel=\"Default\" Mode=\"Expanded\" LocaleId=\"0\"";
  // The values are pasted in without escaping, so a spec must not contain markup characters. The
  // sizes 1000, 2000 and 3000 add up to the 6000 bytes that the foreign product test subtracts.
  // The Flags value 2 sets main.cfg apart from the files whose absence is reported.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n"
         " <InstallerInfo><Versions><Installer>5.1</Installer><MinAuto>" +
         spec.minAuto +
         "</MinAuto></Versions></InstallerInfo>\n"
         " <InstalledProgramName>" +
         spec.programName +
         "</InstalledProgramName>\n"
         " <InstalledProgramVersion>" +
         spec.version +
         "</InstalledProgramVersion>\n"
         " <InstalledProgramRevisionNumber>7</InstalledProgramRevisionNumber>\n"
         " <Owner>john</Owner>\n"
         " <InstalledForAllUsers>" +
         spec.forAllUsers +
         "</InstalledForAllUsers>\n"
         " <InstallationTargetDir>\\Program Files\\Test</InstallationTargetDir>\n"
         " <Features>\n"
         "  <Feature Name=\"Feature/Main\" Prompt=\"Main part\" ReqSpace=\"1000\"" +
         feature +
         ">\n"
         "   <Content><Folder Name=\"\\Program Files\\Test\" Flags=\"0\">\n"
         "    <File Name=\"\\Program Files\\Test\\main.exe\" Flags=\"0\"/>\n"
         "    <File Name=\"\\Program Files\\Test\\main.cfg\" Flags=\"2\"/>\n"
         "   </Folder></Content>\n"
         "  </Feature>\n"
         "  <Feature Name=\"Feature/Tools\" Prompt=\"Tools\" ReqSpace=\"2000\"" +
         feature +
         ">\n"
         "   <Content><Folder Name=\"\\Program Files\\Test\\Tools\" Flags=\"0\">\n"
         "    <File Name=\"\\Program Files\\Test\\Tools\\tools.exe\" Flags=\"0\"/>\n"
         "   </Folder></Content>\n"
         "  </Feature>\n"
         "  <Feature Name=\"Feature/Extras\" Prompt=\"Extras\" ReqSpace=\"3000\"" +
         feature + (spec.extrasFailed ? " Failed=\"yes\"" : "") +
         ">\n"
         "   <Content><Folder Name=\"\\Program Files\\Test\" Flags=\"0\">\n"
         "    <File Name=\"\\Program Files\\Test\\extras.dat\" Flags=\"0\"/>\n"
         "   </Folder></Content>\n"
         "  </Feature>\n"
         " </Features>\n"
         " <InstallerVariables><InstallerVariable name=\"DATADIR\" persistent=\"yes\">\n"
         "  <Definition platform=\"All\">\\My Documents\\Test</Definition>\n"
         " </InstallerVariable></InstallerVariables>\n"
         "</data>\n";
}

// A clock that stands still: a wait with a time limit lasts until its object
// is signalled, whatever the limit. For stand-in programs that end on their
// own, so their exit codes never depend on the speed of the machine.
class StoppedClock final : public shim::Clock {
 public:
  // Construction installs the clock and destruction passes null, so a block scope limits its use.
  // A clock that was installed before is not put back.
  StoppedClock() { shim::installClock(this); }
  ~StoppedClock() override { shim::installClock(nullptr); }
  std::uint64_t utcFileTime() override { return testsupport::FakeClock::kDefaultUtc; }
  std::uint64_t monotonicMilliseconds() override { return 0; }
  void sleepMilliseconds(std::uint32_t) override {
    // Really sleeps for a moment, so that a polling wait leaves processor time to the program it
    // waits for, while the reported time stays at zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

class InstalledStateTest : public testsupport::ControllerTest {
 protected:
  // A controller with the options over an offer of the top-level features.
  void prepare(std::vector<std::string> offered, const std::string& version = "1.0.0",
               const InstallerOptions& options = {}) {
    // Options are handed over at construction, so each call builds a new controller. Pointers and
    // references into the previous one must not be used afterwards.
    makeController(options);
    testsupport::InstallDataSpec spec;
    spec.programVersion = version;
    // Names are given without their root: "Main" is found later as "Feature/Main".
    spec.features = std::move(offered);
    ASSERT_TRUE(loadInstallData(spec));
  }

  void writeTargetFile(const CowString& path, const std::string& content) {
    platform::PlatformAccess& device = *platform();
    // Cuts the path before its last separator: "\Program Files\Test\main.exe" gives "\Program
    // Files\Test". The path must contain a separator.
    const CowString folder = path.left(static_cast<int>(path.view().find_last_of(u"\\/")));
    ASSERT_TRUE(platform::createDirectories(device, folder)) << utf8(folder);
    ASSERT_TRUE(platform::writeWholeFile(
        device, std::vector<std::uint8_t>(content.begin(), content.end()), path));
  }
  CowString dataFolderFile(const char16_t* name) {
    // The folder is named after the program's id, so install data must be loaded before this is
    // called.
    return platform::joinPath(controller().getInstallerDataFolder(), name);
  }
  // The log in the installer data folder, and the one file of Main that the
  // check must find.
  void writeLog(const LogSpec& spec = {}) {
    writeTargetFile(dataFolderFile(u"InstalledLog.xml"), logXml(spec));
    writeTargetFile(u"\\Program Files\\Test\\main.exe", "program");
  }

  std::shared_ptr<core::Feature> offered(const char16_t* path) {
    // Null when the offer has no feature at this path, which some tests check for.
    return controller().getInstallData().findElement(path);
  }
  std::shared_ptr<core::Feature> installed(const char16_t* name) {
    return controller().getInstalledLog()->findFeature(name);
  }
};

// Keeps the order of the list, so comparing the result also checks the order of the features.
std::vector<std::string> names(const FeatureList& features) {
  std::vector<std::string> result;
  for (const auto& feature : features) result.push_back(utf8(feature->fullName()));
  return result;
}

TEST_F(InstalledStateTest, SameProductTakesItsStateFromTheLog) {
  prepare({"Main", "Tools", "Extras"});
  writeLog();
  ASSERT_TRUE(controller().readInstalledState());

  EXPECT_EQ(utf8(controller().getPathResolver()->baseFolder()), "\\Program Files\\Test");
  // A fresh controller starts with true, so false shows that the "No" in the log was taken over.
  EXPECT_FALSE(controller().getForAllUsers());
  const auto variable = controller().getInstallData().installerVariables().findByName(u"DATADIR");
  ASSERT_NE(variable, nullptr);
  EXPECT_TRUE(variable->isPersistent());

  // Zero stands for equal versions, here 1.0.0 on both sides.
  EXPECT_EQ(controller().getInstalledVersionRelation(), 0);
  EXPECT_EQ(controller().getFeatureIndex().size(), 3u);
  // The pairing must hold in both directions, and each installed feature starts out selected in
  // the offer.
  for (const char16_t* name : {u"Feature/Main", u"Feature/Tools", u"Feature/Extras"}) {
    EXPECT_EQ(controller().findOfferedFeature(installed(name)), offered(name)) << utf8(name);
    EXPECT_EQ(controller().findInstalledFeature(offered(name)), installed(name)) << utf8(name);
    EXPECT_TRUE(controller().isFeatureSelected(offered(name))) << utf8(name);
  }
  EXPECT_EQ(controller().getFailedFeatureCount(), 1);

  // Main's missing file is exempt; Extras failed and is not checked.
  ASSERT_EQ(controller().getMissingFiles().size(), 1u);
  EXPECT_EQ(utf8(controller().getMissingFiles()[0]), "\\Program Files\\Test\\Tools\\tools.exe");
  // The mark goes with the list of missing files: only Tools, whose program is absent, carries it.
  EXPECT_FALSE(installed(u"Feature/Main")->isMarked());
  EXPECT_TRUE(installed(u"Feature/Tools")->isMarked());
  EXPECT_FALSE(installed(u"Feature/Extras")->isMarked());
}

TEST_F(InstalledStateTest, AnInstalledFeatureTheOfferLacksIsRecreatedOnlyForTheSameVersion) {
  struct Case {
    const char* offeredVersion;
    bool recreated;
  };
  // The log says 1.0.0 in both passes. An offer of 1.0.0 gets Extras back and has three pairs; an
  // offer of 2.0.0 stays at two.
  for (const Case& c : {Case{"1.0.0", true}, Case{"2.0.0", false}}) {
    SCOPED_TRACE(c.offeredVersion);
    prepare({"Main", "Tools"}, c.offeredVersion);
    writeLog();
    ASSERT_TRUE(controller().loadInstalledState());
    const auto extras = offered(u"Feature/Extras");
    EXPECT_EQ(extras != nullptr, c.recreated);
    EXPECT_EQ(controller().getFeatureIndex().size(), c.recreated ? 3u : 2u);
    // In the second pass there is no re-created feature to look at.
    if (!extras) continue;
    EXPECT_EQ(controller().findOfferedFeature(installed(u"Feature/Extras")), extras);
    // The offer never described Extras, so prompt, version and size can only come from the log.
    EXPECT_EQ(utf8(extras->prompt()), "Extras");
    EXPECT_EQ(utf8(extras->version()), "1.0");
    EXPECT_EQ(extras->reqSpace(), 3000);
  }
}

TEST_F(InstalledStateTest, AnotherProductsLogIsKeptAsideAndFreesItsSpace) {
  prepare({"Main"});
  LogSpec spec;
  spec.programName = "Other Product";
  writeLog(spec);
  EXPECT_FALSE(controller().loadInstalledState());
  ASSERT_NE(controller().getForeignInstalledLog(), nullptr);
  EXPECT_EQ(utf8(controller().getForeignInstalledLog()->getProgramName()), "Other Product");
  // The installed log stays an empty document and does not become null, so it can still be queried
  // after the foreign log has been moved aside.
  EXPECT_EQ(controller().getInstalledLog()->getFeatureCount(), 0u);
  EXPECT_TRUE(controller().getInstalledLog()->getProgramName().isEmpty());
  EXPECT_TRUE(controller().getFeatureIndex().empty());

  // A first installation of Main, where the foreign features' 6000 bytes go.
  offered(u"Feature/Main")->setReqSpace(10000);
  controller().selectFeature(offered(u"Feature/Main"));
  // The argument decides whether the space of the old installation is deducted: 10000 without it,
  // and 10000 - 6000 = 4000 with it.
  EXPECT_EQ(controller().computeSpaceNeeded(false), 10000u);
  EXPECT_EQ(controller().computeSpaceNeeded(true), 4000u);
}

TEST_F(InstalledStateTest, NothingIsInstalledWithoutAUsableLog) {
  struct Case {
    const char* name;
    const char* content;  // null: no file
    std::int32_t configurationMode;
  };
  // Must outlive the table below, which keeps only a pointer to its characters.
  const std::string good = logXml({});
  // The damaged log breaks off inside a tag, and the next one is well formed but lists no feature.
  // The last row uses a good log, so there it is the configuration mode alone that keeps it from
  // being read.
  const Case cases[] = {
      {"no log", nullptr, ConfigurationModeNone},
      {"damaged", "<data><Features><Feature Name=\"Feature/Main\"><Content><File", 0},
      {"no features", "<data><InstalledProgramName>Test Program</InstalledProgramName></data>", 0},
      {"make_config", good.c_str(), ConfigurationModeMake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerOptions options;
    options.configurationMode = c.configurationMode;
    prepare({"Main"}, "1.0.0", options);
    // Nothing deletes the file between passes, so the row without a log has to come first.
    if (c.content) writeTargetFile(dataFolderFile(u"InstalledLog.xml"), c.content);
    EXPECT_FALSE(controller().readInstalledState());
    EXPECT_EQ(controller().getInstalledLog()->getFeatureCount(), 0u);
    EXPECT_EQ(controller().getForeignInstalledLog(), nullptr);
    EXPECT_TRUE(controller().getFeatureIndex().empty());
  }
}

TEST_F(InstalledStateTest, BrokenAndRepairable) {
  prepare({"Main", "Tools", "Extras"});
  writeLog();
  ASSERT_TRUE(controller().loadInstalledState());
  // The repair state is computed from the loaded state, so this call has to follow each load.
  controller().computeRepairState();
  EXPECT_TRUE(controller().isInstallationBroken());
  // No packages are registered yet, so there is nothing to repair from.
  EXPECT_FALSE(controller().isRepairable());

  // Each installed feature gets a package; Tools' file comes back.
  for (const char16_t* name : {u"Feature/Main", u"Feature/Tools", u"Feature/Extras"}) {
    controller().getPackageRegistry()->addSource(*installed(name), PackageSourcePayloadEntry,
                                                 u"entry", 0);
  }
  writeTargetFile(u"\\Program Files\\Test\\Tools\\tools.exe", "tools");
  // Reloading repeats the file check, which now finds tools.exe. The packages registered before
  // the reload still count after it. Extras is still recorded as failed, so a failed feature alone
  // does not make the installation broken.
  ASSERT_TRUE(controller().loadInstalledState());
  controller().computeRepairState();
  EXPECT_FALSE(controller().isInstallationBroken());
  EXPECT_TRUE(controller().isRepairable());
}

TEST_F(InstalledStateTest, MinimumVersionAsksTheInstalledSetup) {
  struct Case {
    const char* name;
    const char* minAuto;
    const char* script;  // the stand-in "setup.exe"; null: none
    bool started;
    std::int32_t answer;
  };
  // Each records its arguments beside itself.
  const std::string record = "#!/bin/sh\nprintf '%s' \"$*\" > \"$0.args\"\n";
  // The scripts are kept in named strings because the table holds only pointers to their
  // characters.
  const std::string exit1 = record + "exit 1\n";
  const std::string exit2 = record + "exit 2\n";
  const std::string exit3 = record + "exit 3\n";
  const std::string exit7 = record + "exit 7\n";
  // Exit codes 1 to 3 become the answer as they are; another code, such as 7, and a setup that
  // does not exist both give 3. The script in the first row would answer 2, so the expected 1
  // shows that the controller decided without it.
  const Case cases[] = {
      {"this installer's own format", "5.1", exit2.c_str(), false, 1},
      {"exit 1", "6.0", exit1.c_str(), true, 1},
      {"exit 2", "5.2", exit2.c_str(), true, 2},
      {"exit 3", "6.0", exit3.c_str(), true, 3},
      {"exit 7", "6.0", exit7.c_str(), true, 3},
      {"no setup", "6.0", nullptr, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare({"Main", "Tools", "Extras"});
    LogSpec spec;
    spec.minAuto = c.minAuto;
    writeLog(spec);
    const CowString setup = dataFolderFile(u"setup.exe");
    // The device keeps its files from pass to pass. Without these deletions the row without a
    // setup would find the script of the row before, and an old argument file would look like a
    // new start.
    platform()->deleteFile(setup);
    platform()->deleteFile(setup + u".args");
    if (c.script) writeTargetFile(setup, c.script);
    {
      // The clock is needed only while the load waits for the setup, and the end of the block
      // uninstalls it.
      StoppedClock clock;
      controller().loadInstalledState();
    }
    EXPECT_EQ(controller().getMinimumVersionAnswer(), c.answer);
    std::vector<std::uint8_t> arguments;
    // Only a script that ran can have written this file, so reading it tells whether the setup was
    // started.
    const bool started = platform::readWholeFile(*platform(), arguments, setup + u".args");
    EXPECT_EQ(started, c.started);
    if (started) {
      // The script joins its arguments with single spaces. The last one is this installer's own
      // version, not the one demanded by the log.
      EXPECT_EQ(std::string(arguments.begin(), arguments.end()), "query_min_ver_for_uninst 5.1");
    }
  }
}

TEST_F(InstalledStateTest, ASetupStillRunningAfterTheWaitAnswersThree) {
  prepare({"Main"});
  LogSpec spec;
  spec.minAuto = "6.0";
  writeLog(spec);
  // Runs until its file is gone (at the latest with the test's device).
  const CowString setup = dataFolderFile(u"setup.exe");
  // Had the controller waited for the end, it would have got the exit code 2. The expected 3
  // therefore comes from the time limit.
  writeTargetFile(setup, "#!/bin/sh\nwhile [ -e \"$0\" ]; do sleep 0.05; done\nexit 2\n");
  testsupport::FakeClock clock;
  clock.install();
  ASSERT_TRUE(controller().loadInstalledState());
  EXPECT_EQ(controller().getMinimumVersionAnswer(), 3);
  // The reading depends on the length of the wait, so a change to the time limit has to be
  // repeated here.
  EXPECT_EQ(clock.monotonicMilliseconds(), 8000u);
  platform()->deleteFile(setup);
}

TEST_F(InstalledStateTest, AnInstallationOfAnotherUser) {
  struct Case {
    const char* name;
    std::int32_t configurationMode;
    const char* forAllUsers;
    std::int32_t answer;
  };
  // The same log content gives 1 only in the last row; make-config mode or a "Yes" for all users
  // is enough for 0.
  const Case cases[] = {
      {"make_config", ConfigurationModeMake, "No", 0},
      {"for all users", ConfigurationModeNone, "Yes", 0},
      {"another owner", ConfigurationModeNone, "No", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerOptions options;
    options.configurationMode = c.configurationMode;
    prepare({"Main"}, "1.0.0", options);
    // Has to follow prepare, which would otherwise replace the controller that holds this setting.
    controller().setTargetPlatform(core::PlatformWin32);
    LogSpec spec;
    spec.forAllUsers = c.forAllUsers;
    writeLog(spec);
    CowString owner;
    EXPECT_EQ(controller().checkInstalledForOtherUser(owner), c.answer);
    // The owner is filled in only together with the answer 1 and stays empty otherwise.
    EXPECT_EQ(utf8(owner), c.answer == 1 ? "john" : "");
    CowString adminOwner;
    // The check of administrator rights must give the same answer and the same owner as the direct
    // check.
    EXPECT_EQ(controller().checkAdminRights(adminOwner), c.answer);
    EXPECT_EQ(adminOwner, owner);
  }
  // For a device target only installers for Win32 and Win64 alone and silent
  // runs on the device look.
  struct DeviceCase {
    std::int32_t installerTargets;
    bool silent;
    std::int32_t answer;
  };
  const std::int32_t device = core::platformMask(core::PlatformQ8WinCE);
  const std::int32_t desktop = core::platformMask(core::PlatformWin32);
  // These rows set no target platform, unlike the ones above, and vary only the installer's mask
  // and the silent option. A mask with both device and desktop gives 0 like the device alone,
  // while the desktop alone gives 1 even when the run is not silent.
  for (const DeviceCase& c :
       {DeviceCase{device, false, 0}, DeviceCase{device, true, 1},
        DeviceCase{device | desktop, false, 0}, DeviceCase{desktop, false, 1}}) {
    SCOPED_TRACE(c.installerTargets);
    InstallerOptions options;
    options.silent = c.silent;
    prepare({"Main"}, "1.0.0", options);
    controller().getInstallerInformation().setTargetPlatformMask(c.installerTargets);
    writeLog();
    CowString owner;
    EXPECT_EQ(controller().checkInstalledForOtherUser(owner), c.answer);
  }
}

TEST_F(InstalledStateTest, LastBulletinIsKeptInTheInstallerDataFolder) {
  prepare({"Main"});
  writeLog();
  // The content is compared byte by byte after the round trip, so the file must hold exactly these
  // four bytes.
  const std::vector<std::uint8_t> bulletin = {'<', 'B', '/', '>'};
  controller().setLastBulletin(bulletin);
  ASSERT_TRUE(controller().saveLastBulletin());
  std::vector<std::uint8_t> stored;
  ASSERT_TRUE(platform::readWholeFile(*platform(), stored, dataFolderFile(u"last_bulletin.xml")));
  EXPECT_EQ(stored, bulletin);
  controller().deleteLastBulletin();
  EXPECT_FALSE(platform()->exists(dataFolderFile(u"last_bulletin.xml"), nullptr));
}

TEST_F(InstalledStateTest, FeaturesForOtherPlatformsAreSetAside) {
  prepare({"Main", "Desktop"});
  const auto main = offered(u"Feature/Main");
  auto mobileOnly = std::make_shared<core::Feature>();
  mobileOnly->setName(u"MobileOnly");
  // The install data spec lists only top-level features, so the nested one is built by hand.
  main->addSubFeature(mobileOnly);
  offered(u"Feature/Desktop")->setPlatforms(core::platformMask(core::PlatformWin32));
  // Despite its name this feature is limited to Win64, which is what rules it out for the Win32
  // target below.
  mobileOnly->setPlatforms(core::platformMask(core::PlatformWin64));
  // Main includes the target platform and stays, which shows that a child can be set aside without
  // its parent.
  main->setPlatforms(core::platformMask(core::PlatformWin32) |
                     core::platformMask(core::PlatformWin64));
  controller().setTargetPlatform(core::PlatformWin32);

  controller().setAsideUnsupportedFeatures();
  EXPECT_NE(offered(u"Feature/Main"), nullptr);
  EXPECT_NE(offered(u"Feature/Desktop"), nullptr);
  EXPECT_EQ(offered(u"Feature/Main/MobileOnly"), nullptr);
  const SetAsideFeatures& aside = controller().getSetAsideFeatures();
  ASSERT_EQ(aside.size(), 1u);
  // The very same object is kept, not a copy.
  EXPECT_EQ(aside.begin()->second, mobileOnly);
  // The key is the full path that the feature had before it was taken out of the tree.
  EXPECT_EQ(utf8(aside.begin()->first), "Feature/Main/MobileOnly");
}

// ---- the change table

struct ChangeCase {
  // Becomes part of the generated test name, so it may contain only letters, digits and
  // underscores and must be unique.
  const char* name;
  std::int32_t mode;
  // Goes into the log and is compared with the offered version 1.0.0.
  std::string installedVersion;
  bool extrasFailed;
  bool queueRemoval;
  // The expected lists in the order in which the controller must return them.
  std::vector<std::string> install;
  std::vector<std::string> remove;
};

// GoogleTest finds this function through the type of its argument and then prints the name of the
// case instead of its raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class FeatureChangesTest : public InstalledStateTest,
                           public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FeatureChangesTest, SplitsTheSelection) {
  const ChangeCase& c = GetParam();
  // The offer lacks Extras: with the same version it is re-created from the
  // log, with another version it stays unpaired.
  prepare({"Main", "Tools"});
  LogSpec spec;
  spec.version = c.installedVersion;
  spec.extrasFailed = c.extrasFailed;
  writeLog(spec);
  ASSERT_TRUE(controller().loadInstalledState());
  // The offered features are the installed ones: same version and digest.
  for (const char16_t* name : {u"Feature/Main", u"Feature/Tools"}) {
    // Extras needs no such step: it is either re-created from the log or has no partner in the
    // offer.
    copyFeatureAttributes(*offered(name), *installed(name));
  }
  controller().getPageSequence().setMode(c.mode);
  // With a removal of the whole program queued, pairs without any difference must also be removed
  // and installed again.
  if (c.queueRemoval) {
    controller().getUninstallList().push_back(
        std::make_shared<instlogic::ProgramUninstallCommand>(controller()));
  }

  FeatureList toInstall;
  FeatureList toRemove;
  // A feature to be repaired or replaced appears in both lists. One that appears only in the
  // second is removed for good.
  controller().computeFeatureChanges(toInstall, toRemove);
  EXPECT_EQ(names(toInstall), c.install);
  EXPECT_EQ(names(toRemove), c.remove);
  // Applies to the NothingChanged row only, the one row where both lists are empty.
  if (c.install.empty() && c.remove.empty()) {
    EXPECT_EQ(controller().computeSpaceNeeded(true), 0u);
  }
}

const std::vector<std::string> kAll = {"Feature/Main", "Feature/Tools", "Feature/Extras"};

// Repairing what is broken picks only Tools, whose file is missing, and passes over the failed
// Extras. Change mode does the reverse: it installs Extras again and leaves Tools alone. With
// version 0.9 in the log Extras is not re-created in the offer, so it can only be removed.
INSTANTIATE_TEST_SUITE_P(
    Modes, FeatureChangesTest,
    ::testing::Values(ChangeCase{"RepairEverything", WizardModeRepair, "1.0.0", true, false, kAll,
                                 kAll},
                      ChangeCase{"RepairBroken",
                                 WizardModeRepairBroken,
                                 "1.0.0",
                                 true,
                                 false,
                                 {"Feature/Tools"},
                                 {"Feature/Tools"}},
                      ChangeCase{"FailedFeatureAgain",
                                 WizardModeChange,
                                 "1.0.0",
                                 true,
                                 false,
                                 {"Feature/Extras"},
                                 {"Feature/Extras"}},
                      ChangeCase{"NothingChanged", WizardModeChange, "1.0.0", false, false, {}, {}},
                      ChangeCase{"OtherVersionRemovesUnpaired",
                                 WizardModeChange,
                                 "0.9",
                                 false,
                                 false,
                                 {},
                                 {"Feature/Extras"}},
                      ChangeCase{"QueuedRemovalChangesEveryPair", WizardModeChange, "1.0.0", false,
                                 true, kAll, kAll}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(InstalledStateTest, UnselectedAndNewFeaturesAndUninstallFeatureRuns) {
  for (const bool uninstallFeature : {false, true}) {
    SCOPED_TRACE(uninstallFeature);
    InstallerOptions options;
    // The option has to be set before prepare, which passes it to the new controller.
    if (uninstallFeature) options.uninstallFeature = u"Feature/Tools";
    prepare({"Main", "Tools", "New"}, "1.0.0", options);
    LogSpec spec;
    // Keeps Extras from counting as a failed feature, so that the lists show nothing but the two
    // changes of selection made below.
    spec.extrasFailed = false;
    writeLog(spec);
    ASSERT_TRUE(controller().loadInstalledState());
    // New is left out because the log has no entry to match it with.
    for (const char16_t* name : {u"Feature/Main", u"Feature/Tools"}) {
      copyFeatureAttributes(*offered(name), *installed(name));
    }
    controller().getPageSequence().setMode(WizardModeModifyFeatures);
    controller().deselectFeature(offered(u"Feature/Tools"));
    controller().selectFeature(offered(u"Feature/New"));

    FeatureList toInstall;
    FeatureList toRemove;
    controller().computeFeatureChanges(toInstall, toRemove);
    // A run that uninstalls a single feature installs nothing, even though New is selected. The
    // removal of Tools is the same in both passes.
    EXPECT_EQ(names(toInstall), uninstallFeature ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"Feature/New"});
    EXPECT_EQ(names(toRemove), std::vector<std::string>{"Feature/Tools"});
  }
}

TEST_F(InstalledStateTest, SpaceSumsNeitherWrapNorCountNegativeSizes) {
  prepare({"A", "B", "C", "D"});
  for (const char16_t* name : {u"Feature/A", u"Feature/B", u"Feature/C"}) {
    // It takes three features to overflow: twice 2^63 - 1 is 2^64 - 2 and still fits into 64
    // unsigned bits, while the third would wrap the sum to 2^63 - 3. The sum must stop at the
    // maximum instead.
    offered(name)->setReqSpace(std::numeric_limits<std::int64_t>::max());
    controller().selectFeature(offered(name));
  }
  offered(u"Feature/D")->setReqSpace(-5);
  controller().selectFeature(offered(u"Feature/D"));
  EXPECT_EQ(controller().computeInstallBytes(false), std::numeric_limits<std::uint64_t>::max());

  controller().deselectFeature(offered(u"Feature/A"));
  controller().deselectFeature(offered(u"Feature/B"));
  controller().deselectFeature(offered(u"Feature/C"));
  // Only D with its -5 is still selected. It counts as zero and does not turn into a huge unsigned
  // number.
  EXPECT_EQ(controller().computeInstallBytes(false), 0u);
}

TEST_F(InstalledStateTest, EffectiveVersionKeepsTheHigherInstalledRevision) {
  prepare({"Main", "Tools", "Extras"});
  writeLog();
  ASSERT_TRUE(controller().loadInstalledState());
  controller().getInstallData().settings().setRevisionNumber(core::VersionNumber(CowString(u"5")));
  // The log records revision 7 and the offer has 5. The higher one wins until the downgrade is
  // accepted; after that the offered one applies.
  EXPECT_EQ(controller().getEffectiveVersion(false).toString(), u"7");
  controller().setDowngradeAccepted(true);
  EXPECT_EQ(controller().getEffectiveVersion(false).toString(), u"5");
}

}  // namespace
}  // namespace instlogic
