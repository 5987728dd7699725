/*
 * Checks how an installer run begins: loading a payload, starting the controller over it, choosing
 * the first page and deciding the wizard mode from what is already installed. Small spec structs
 * describe a payload or an installed log, and helpers turn them into files on the test platform. A
 * case then goes through load() or startRun(), for the mode also through decideWizardMode(), and
 * inspects the controller. An installed log has to be written before the start and decision that
 * depend on it. Loops over installed states therefore overwrite or delete what the previous case
 * left behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/values/Platforms.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/uninstall/InstallerUninstallCommands.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSwitching.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::InstallDataSpec;
using testsupport::PackageBuilder;
using testsupport::Packing;
using testsupport::PayloadBuilder;
using zelutils::CowString;

// Identifies the offered program and also the data folder that writeInstalledLog() fills, which is
// why the controller finds that log.
constexpr const char* kUuid = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
constexpr const char* kMergedUuid = "{5A1C5E06-8C8D-4D2C-9A2B-1E3D1C1F0A11}";

// The offered program: Main has its package in the payload, Zero has no
// package at all (size 0) and Big a package that is not in the payload.
InstallDataSpec offeredSpec() {
  InstallDataSpec spec;
  spec.programUuid = kUuid;
  spec.features = {"Main", "Zero", "Big"};
  spec.settings = {{"AvailablePlatforms", "511"}};
  return spec;
}

// Puts the size behind the empty Prompt: Name="Main" Prompt="" becomes Name="Main" Prompt=""
// compressed-size="100". The search text has to match what installDataXml() writes. Where it is
// not found the document stays as it is, without an error, so documents lacking these features can
// pass through too.
std::string withSizes(std::string xml) {
  for (const auto& [name, size] : {std::pair{"Main", "100"}, std::pair{"Big", "500"}}) {
    const std::string from = std::string("Name=\"") + name + "\" Prompt=\"\"";
    const std::size_t at = xml.find(from);
    if (at != std::string::npos)
      xml.replace(at, from.size(), from + " compressed-size=\"" + size + "\"");
  }
  return xml;
}

// A merge project's document.
InstallDataSpec projectSpec(const char* programName, const char* programUuid) {
  InstallDataSpec spec;
  spec.programName = programName;
  spec.programUuid = programUuid;
  return spec;
}

Bytes dataBytes(const InstallDataSpec& spec = offeredSpec()) {
  const std::string xml = withSizes(testsupport::installDataXml(spec));
  return Bytes(xml.begin(), xml.end());
}

// Writes the byte order mark FF FE and then each unit with its low byte first, so u"r" gives FF FE
// 72 00.
Bytes utf16WithMark(const std::u16string& text) {
  Bytes bytes = {0xFF, 0xFE};
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// "ExtraData/ReqInfo": the requirement NetCF with its check script and its
// description.
Bytes requirementsPackage(const char* description) {
  PackageBuilder package;
  const auto folder = package.folder(PackageBuilder::kTopLevel, u"NetCF");
  package.file(folder, u"check.LUA", utf16WithMark(u"return 1"));
  package.file(folder, u"req.xml", bytesOf(description));
  return package.build();
}

constexpr const char* kGoodRequirement =
    "<Requirement Name=\"NetCF\" FullName=\".NET CF\"><Parameter>3.5</Parameter>"
    "<Parameter>en</Parameter></Requirement>";

// The parts of a payload that the cases vary; by default a whole payload
// for a device installer of the Wm6 target.
struct PayloadSpec {
  // An unset optional leaves the entry out, whereas an empty Bytes adds an entry without content.
  // The loading cases expect different codes for the two.
  std::optional<Bytes> data = dataBytes();
  std::optional<Bytes> installerInfo = testsupport::installerInfoBytes(
      core::InstallerKindFull, core::InstallerPlatformController, core::PlatformWm6);
  // A case that assigns this list replaces it whole and so also drops the package of Main unless
  // it lists it again. The merge project's document says "merged" and its entry "Merged"; the two
  // may differ in case but not otherwise.
  std::vector<std::pair<CowString, Bytes>> more = {
      {u"Feature/Main", bytesOf("main package")},
      {u"MergeProjectData_Merged", dataBytes(projectSpec("merged", kMergedUuid))},
      {u"ExtraData/ReqInfo", requirementsPackage(kGoodRequirement)}};
};

// "Data" goes in first and, unlike the entries in the list, without asking for LZMA. The checksum
// case depends on this, since it damages a byte near the start of the built payload.
PayloadBuilder payloadOf(const PayloadSpec& spec) {
  PayloadBuilder payload;
  if (spec.data) payload.add(u"Data", *spec.data);
  if (spec.installerInfo) payload.add(u"InstallerInfo", *spec.installerInfo);
  for (const auto& [name, bytes] : spec.more) payload.add(name, bytes, Packing::Lzma);
  return payload;
}

// An installed log of one feature, Main, whose one file is there unless the
// installation is broken.
struct LogSpec {
  // 5.1 counts as the current format: the tests expect 5.0 to mark the installer copy as outdated
  // and 5.2 to be refused as newer.
  std::string installerFormat = "5.1";
  std::string programName = "Test Program";
  std::string revision = "7";
  std::string dailyBuild = "No";
  bool broken = false;
};

// Gives the controller a PassingLogic for each page kind, so that starting and deciding can be
// checked without the real pages. Tests of error codes and documents stop after load(); the others
// go on to the start of the installer.
class InstallStartTest : public testsupport::ControllerTest {
 protected:
  InstallStartTest() {
    setPageLogicFactoryForTesting([](InstallerController& controller, std::int32_t) {
      return std::make_unique<PassingLogic>(controller);
    });
  }
  ~InstallStartTest() override {
    // The controller goes first, so none is left that could ask for a page once the factory is
    // cleared. Clearing it keeps the replacement out of later tests in the same process.
    destroyController();
    setPageLogicFactoryForTesting(nullptr);
  }

  class PassingLogic : public PageLogic {
   public:
    using PageLogic::PageLogic;
    bool onNext() override { return true; }
    bool onBack() override { return true; }
  };

  // Creates the parent folder first. The condition slash > 0 skips that for a file in the root,
  // such as \damaged.bin with its separator at 0, and for a name without a separator, where npos
  // becomes -1. A failed ASSERT returns from this function alone, so a caller that must not go on
  // has to check for it, as with ASSERT_NO_FATAL_FAILURE.
  void writeDeviceFile(const CowString& path, const Bytes& bytes) {
    const int slash = static_cast<int>(path.view().find_last_of(u"\\/"));
    if (slash > 0) {
      ASSERT_TRUE(platform::createDirectories(*platform(), path.left(slash)));
    }
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path)) << testsupport::utf8(path);
  }

  // loadInstallData on a new controller over the payload written to the
  // path; the error code it gives.
  std::int32_t load(const PayloadBuilder& payload, const CowString& path = kPayloadPath) {
    makeController();
    EXPECT_TRUE(payload.writeTo(*platform(), path));
    // Starting from -1 exposes a load that sets no code. The return value and the code have to
    // agree: true exactly when the code is 0.
    std::int32_t error = -1;
    const bool loaded = controller().loadInstallData(path, error);
    EXPECT_EQ(loaded, error == 0);
    return error;
  }

  void writeInstalledLog(const LogSpec& spec) {
    const CowString folder = buildInstallerDataFolder(*platform(), false, testsupport::text(kUuid));
    // The values of the spec are inserted without XML escaping, so they must not contain
    // characters such as < or &.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n"
        " <InstallerInfo><Versions><Installer>" +
        spec.installerFormat +
        "</Installer><MinAuto>3.0</MinAuto></Versions></InstallerInfo>\n"
        " <InstalledProgramName>" +
        spec.programName +
        "</InstalledProgramName>\n"
        " <InstalledProgramVersion>1.0.0</InstalledProgramVersion>\n"
        " <InstalledProgramDailyBuild>" +
        spec.dailyBuild +
        "</InstalledProgramDailyBuild>\n"
        " <InstalledProgramRevisionNumber>" +
        spec.revision +
        "</InstalledProgramRevisionNumber>\n"
        " <InstalledForAllUsers>Yes</InstalledForAllUsers>\n"
        " <InstallationTargetDir>\\Program Files\\Test</InstallationTargetDir>\n"
        " <Features>\n"
        "  <Feature Name=\"Feature/Main\" Prompt=\"Main\" FullInst=\"Yes\" ReqSpace=\"0\""
        " Digest=\"\" Timestamp=\"0\" Version=\"\" Desc=\"\" Presel=\"Default\""
        " Mode=\"Expanded\" LocaleId=\"0\">\n"
        "   <Content><Folder Name=\"\\Program Files\\Test\" Flags=\"0\">\n"
        "    <File Name=\"\\Program Files\\Test\\main.exe\" Flags=\"0\"/>\n"
        "   </Folder></Content>\n"
        "  </Feature>\n"
        " </Features>\n"
        "</data>\n";
    writeDeviceFile(platform::joinPath(folder, kInstalledLogFileName), bytesOf(xml.c_str()));
    // The log lists main.exe either way; leaving out the file itself is what makes the
    // installation count as broken.
    if (!spec.broken) writeDeviceFile(u"\\Program Files\\Test\\main.exe", bytesOf("program"));
  }

  // Asks the controller anew on each call, because load() puts a new controller in place and a
  // reference kept across it would belong to the old one.
  PageSequence& sequence() { return controller().getPageSequence(); }
};

TEST_F(InstallStartTest, LoadingFailuresGiveTheirCodes) {
  // Varies the document while the entry name stays MergeProjectData_Merged, so a document that
  // calls itself "Other" no longer fits its entry.
  const auto merged = [](const char* programName, const char* uuid) {
    PayloadSpec spec;
    spec.more = {{u"MergeProjectData_Merged", dataBytes(projectSpec(programName, uuid))}};
    return spec;
  };
  struct Case {
    const char* name;
    std::function<PayloadSpec()> make;
    std::int32_t error;
  };
  // A missing entry gives 200, whether it is "Data" or InstallerInfo. Content that cannot be used
  // gives 202 for "Data" and merge projects but 207 for InstallerInfo. An InstallerInfo that is
  // present but empty counts as unusable, not as missing.
  const std::vector<Case> cases = {
      {"no Data",
       [] {
         PayloadSpec spec;
         spec.data.reset();
         return spec;
       },
       200},
      {"Data not a document",
       [] {
         PayloadSpec spec;
         spec.data = bytesOf("<data><Feat");
         return spec;
       },
       202},
      {"no InstallerInfo",
       [] {
         PayloadSpec spec;
         spec.installerInfo.reset();
         return spec;
       },
       200},
      {"InstallerInfo unparsable",
       [] {
         PayloadSpec spec;
         spec.installerInfo = bytesOf("<Info");
         return spec;
       },
       207},
      {"InstallerInfo empty",
       [] {
         PayloadSpec spec;
         spec.installerInfo = Bytes();
         return spec;
       },
       207},
      {"merge project of another name", [&] { return merged("Other", "{1}"); }, 202},
      {"merge project without ProgramUuid", [&] { return merged("Merged", ""); }, 202},
      {"merge project that is no document",
       [] {
         PayloadSpec spec;
         spec.more = {{u"MergeProjectData_Merged", bytesOf("<data")}};
         return spec;
       },
       202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(payloadOf(c.make())), c.error);
  }

  makeController();
  std::int32_t error = -1;
  // A payload file that does not exist has its own code, 100, apart from the 200 for an entry
  // missing inside a payload.
  EXPECT_FALSE(controller().loadInstallData(u"\\missing.bin", error));
  EXPECT_EQ(error, 100);

  // A flipped byte of the stored "Data" fails its checksum.
  Bytes damaged = payloadOf({}).build();
  damaged[5] ^= 0x20;
  writeDeviceFile(u"\\damaged.bin", damaged);
  // Uses the controller whose previous load failed, so that failure must not hide the new code.
  EXPECT_FALSE(controller().loadInstallData(u"\\damaged.bin", error));
  EXPECT_EQ(error, 201);
}

TEST_F(InstallStartTest, LoadingReadsTheDocumentsAndTheMergeProjects) {
  PayloadSpec spec;
  InstallDataSpec data = offeredSpec();
  data.settings.push_back({"TreatQn6AsKs300e", "Yes"});
  spec.data = dataBytes(data);
  // "MergeProjectData_" alone is no merge project; the name compares
  // without regard to case.
  spec.more = {{u"MergeProjectData_", bytesOf("not a document")},
               {u"mergeprojectdata_X", dataBytes(projectSpec("x", kMergedUuid))}};
  ASSERT_EQ(load(payloadOf(spec)), 0);

  EXPECT_EQ(controller().getProgramName(), u"Test Program");
  EXPECT_EQ(controller().getInstallerInformation().targetPlatformMask(),
            core::platformMask(core::PlatformWm6));
  // The bare "MergeProjectData_" has to be passed over before its content is parsed; otherwise its
  // text would fail the load with 202, as in the case of a merge project that is no document.
  ASSERT_EQ(controller().getMergedProjects().size(), 1u);
  // The project name is what follows the prefix in the entry name, with its case kept: X. The
  // document's own name stays x.
  EXPECT_EQ(controller().getMergedProjects()[0]->projectName, u"X");
  EXPECT_EQ(controller().getMergedProjects()[0]->installData->settings().programName(), u"x");
  EXPECT_EQ(controller().getProjectSettingsSnapshot().programName(), u"Test Program");
  EXPECT_EQ(core::platformFromDeviceKind(20), core::PlatformKs300e);
}

TEST_F(InstallStartTest, DataXmlBesideSetupKiresReplacesData) {
  InstallDataSpec side = offeredSpec();
  side.programName = "Side Program";
  struct Case {
    const char* name;
    const char16_t* payloadPath;
    Bytes sideDocument;
    const char16_t* programName;
  };
  // The side document counts beside a file called setup.kires, in capitals or not. If it cannot be
  // parsed, the packed "Data" is used and the load still gives 0.
  const std::vector<Case> cases = {
      {"beside setup.kires", u"\\Media\\SETUP.KIRES", dataBytes(side), u"Side Program"},
      {"unparsable", u"\\Media\\setup.kires", bytesOf("<data><Variables>"), u"Test Program"},
      {"beside another payload file", u"\\Media\\payload.bin", dataBytes(side), u"Test Program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes to the same path, so in the third a good data.xml does lie beside
    // payload.bin and has to be ignored.
    writeDeviceFile(u"\\Media\\data.xml", c.sideDocument);
    ASSERT_EQ(load(payloadOf({}), c.payloadPath), 0);
    EXPECT_EQ(controller().getProgramName(), c.programName);
    // Follows the name of the payload file alone: it is true also in the unparsable case, where
    // the packed document was used.
    EXPECT_EQ(controller().isPayloadFromKires(),
              c.payloadPath != std::u16string_view(u"\\Media\\payload.bin"));
  }
}

TEST_F(InstallStartTest, StartRegistersPackagesAndRequirements) {
  ASSERT_NO_FATAL_FAILURE(startRun(payloadOf({})));
  EXPECT_EQ(sequence().getKinds(), std::vector<std::int32_t>{PageKindPrerequisites});
  EXPECT_EQ(sequence().getMode(), WizardModeNone);
  EXPECT_EQ(controller().getTargetPlatform(), core::PlatformWm6);
  EXPECT_TRUE(controller().isTethered());

  const auto sourcesOf = [this](const char16_t* path) {
    std::vector<PackageSource> sources;
    controller().getPackageRegistry()->getSources(*controller().getInstallData().findElement(path),
                                                  sources);
    return sources;
  };
  const std::uint64_t mainSize = bytesOf("main package").size();
  // The size is that of the unpacked entry, 12 bytes for "main package", and not the 100 that
  // withSizes() wrote into the document.
  EXPECT_EQ(sourcesOf(u"Feature/Main"),
            (std::vector<PackageSource>{{PackageSourcePayloadEntry, u"Feature/Main", mainSize}}));
  // A feature of size 0 gets a source although the payload has no entry for it. Big declares 500
  // and has no entry either, so it gets none.
  EXPECT_EQ(sourcesOf(u"Feature/Zero"),
            (std::vector<PackageSource>{{PackageSourcePayloadEntry, u"Feature/Zero", 0}}));
  EXPECT_TRUE(sourcesOf(u"Feature/Big").empty());

  const RequirementTable& table = controller().getRequirementTable();
  ASSERT_EQ(table.size(), 1u);
  const auto& requirement = table.at(u"NetCF");
  // The script was stored as UTF-16 with a byte order mark; the mark must be gone from the decoded
  // text.
  EXPECT_EQ(requirement->script(), u"return 1");
  EXPECT_EQ(requirement->prompt(), u".NET CF");
  ASSERT_EQ(requirement->parameterCount(), 2u);
  EXPECT_EQ(requirement->parameter(0), u"3.5");
  EXPECT_EQ(requirement->parameter(1), u"en");
}

TEST_F(InstallStartTest, DamagedOrMissingRequirementsLeaveTheTableEmpty) {
  // The cases are a description without FullName and parameters, bytes that are no package, and no
  // entry at all. None of them may stop the start; they just leave no requirement behind.
  for (const auto& more : std::vector<std::vector<std::pair<CowString, Bytes>>>{
           {{u"ExtraData/ReqInfo", requirementsPackage("<Requirement Name=\"NetCF\"/>")}},
           {{u"ExtraData/ReqInfo", bytesOf("no package")}},
           {}}) {
    PayloadSpec spec;
    spec.more = more;
    ASSERT_NO_FATAL_FAILURE(startRun(payloadOf(spec)));
    EXPECT_TRUE(controller().getRequirementTable().empty());
  }
}

TEST_F(InstallStartTest, FirstPageOfTheRun) {
  const auto deviceInfo = testsupport::installerInfoBytes(
      core::InstallerKindFull, core::InstallerPlatformController, core::PlatformWm6);
  const auto desktopInfo = testsupport::installerInfoBytes(
      core::InstallerKindFull, core::InstallerPlatformPC, core::PlatformWin32);
  struct Case {
    const char* name;
    std::function<void(InstallerOptions&)> options;
    Bytes installerInfo;
    std::int32_t kind;
    std::int32_t mode;
  };
  // An uninstall begins with the welcome page for a desktop target unless noWelcome is set, and
  // goes straight to the installation page for a device target. With forMobile there is neither a
  // page nor a mode.
  const std::vector<Case> cases = {
      {"uninstall, no welcome, desktop",
       [](InstallerOptions& o) { o.uninstallMode = o.noWelcome = true; }, desktopInfo,
       PageKindInstallation, WizardModeUninstall},
      {"uninstall, desktop", [](InstallerOptions& o) { o.uninstallMode = true; }, desktopInfo,
       PageKindWelcome, WizardModeUninstall},
      {"uninstall, device", [](InstallerOptions& o) { o.uninstallMode = true; }, deviceInfo,
       PageKindInstallation, WizardModeUninstall},
      {"backup", [](InstallerOptions& o) { o.createBackup = true; }, deviceInfo,
       PageKindInstallation, WizardModeFullBackup},
      {"formobile", [](InstallerOptions& o) { o.forMobile = true; }, deviceInfo, PageKindNone,
       WizardModeNone},
      {"a normal run", [](InstallerOptions&) {}, desktopInfo, PageKindPrerequisites,
       WizardModeNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerOptions options;
    c.options(options);
    PayloadSpec spec;
    spec.installerInfo = c.installerInfo;
    ASSERT_NO_FATAL_FAILURE(startRun(payloadOf(spec), options));
    EXPECT_EQ(sequence().getCurrentKind(), c.kind);
    EXPECT_EQ(sequence().getMode(), c.mode);
    // Page logic has to exist exactly when there is a current page, so the formobile case must
    // leave it null.
    EXPECT_EQ(controller().getPageLogic() != nullptr, c.kind != PageKindNone);
  }

  // With use_hal_win a device target is not reached over a tether.
  InstallerOptions halWin;
  // The payload is the same device payload for which StartRegistersPackagesAndRequirements expects
  // a tether, so the option has to make the difference.
  halWin.useHalWin = true;
  ASSERT_NO_FATAL_FAILURE(startRun(payloadOf({}), halWin));
  EXPECT_FALSE(controller().isTethered());
}

// The maintenance copy ("setup" in the installer data folder) serves the
// installation whose log lies beside it; one cut between the renames of its
// replacement is settled first. Without a log it refuses with 208 and an
// error line, unless it runs an uninstall, which finishes what an earlier
// one left.
TEST_F(InstallStartTest, ProgramNamedSetupNeedsTheInstalledLogBesideIt) {
  const Bytes log = bytesOf("<data><InstalledProgramName>Test</InstalledProgramName></data>");
  struct Case {
    const char* name;
    const char16_t* file;  // what lies in the data folder
    bool uninstall;
    bool started;
  };
  const Case cases[] = {
      {"the log beside it", u"InstalledLog.xml", false, true},
      {"its replacement cut between the renames", u"InstalledLog.xml.~tmp", false, true},
      {"no log", nullptr, false, false},
      {"no log, an uninstall", nullptr, true, true},
  };
  PayloadSpec spec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerOptions options;
    options.uninstallMode = c.uninstall;
    // Takes the steps one by one instead of calling startRun(), because the data folder has to be
    // prepared and the program path set between the load and the start.
    makeController(options);
    ASSERT_TRUE(payloadOf(spec).writeTo(*platform(), kPayloadPath));
    std::int32_t error = -1;
    ASSERT_TRUE(controller().loadInstallData(kPayloadPath, error));
    const CowString folder = controller().getInstallerDataFolder();
    // Clears what the previous case left, since a leftover log would let a case start that has to
    // be refused. A deletion that fails is accepted if the folder does not exist.
    ASSERT_TRUE(platform::deleteTrees(*platform(), {folder}, {}, false, nullptr) ||
                !platform()->exists(folder, nullptr));
    if (c.file) writeDeviceFile(platform::joinPath(folder, c.file), log);
    controller().setProgramPathForTesting(platform::joinPath(folder, u"setup.exe"));
    testsupport::LogCapture capture;
    EXPECT_EQ(controller().startInstaller(error), c.started);
    // The load left error at 0, so startInstaller() has to write the 208 itself.
    EXPECT_EQ(error, c.started ? 0 : 208);
    EXPECT_EQ(controller().getPageLogic() != nullptr, c.started);
    // The second case wrote just InstalledLog.xml.~tmp, so finding InstalledLog.xml here shows
    // that the start completed the rename. The uninstall without a log must not create one.
    EXPECT_EQ(platform()->exists(platform::joinPath(folder, u"InstalledLog.xml"), nullptr),
              c.file != nullptr);
    bool explained = false;
    // The explanation has to appear exactly when the start was refused. The capture begins after
    // the load, so lines logged by the load are not in it.
    for (const std::u16string& line : capture.lines()) {
      explained = explained || line.find(u"serves no installation") != std::u16string::npos;
    }
    EXPECT_EQ(explained, !c.started);
  }
}

// Answers the revert question as told and counts it.
class RevertAnswers : public testsupport::RecordingUserQuestions {
 public:
  explicit RevertAnswers(bool answer) : answer_(answer) {}
  bool askRevertToRevision(const core::VersionNumber& version) override {
    // Keeps the version of each question, so a test can check which revision was named and how
    // many times the question came.
    asked.push_back(version.toString());
    return answer_;
  }
  std::vector<CowString> asked;

 private:
  bool answer_;
};

TEST_F(InstallStartTest, WizardModeFromTheInstalledState) {
  struct Case {
    const char* name;
    std::optional<LogSpec> log;
    std::int32_t updateMode;
    std::int32_t mode;
    std::size_t removals;
  };
  // The foreign product lies in the same data folder but under another program name, which gives a
  // fresh install with one removal queued. A requested update mode takes the place of the change
  // mode that an intact installation would otherwise give.
  const std::vector<Case> cases = {
      {"intact", LogSpec{}, UpdateModeNone, WizardModeChange, 0},
      {"broken", LogSpec{.broken = true}, UpdateModeNone, WizardModeRepairBroken, 0},
      {"update mode", LogSpec{}, UpdateModeFeatures, WizardModeUpdateFeatures, 0},
      {"older format goes on", LogSpec{.installerFormat = "5.0"}, UpdateModeNone, WizardModeChange,
       0},
      {"foreign product", LogSpec{.programName = "Other Program"}, UpdateModeNone,
       WizardModeInstall, 1},
      {"nothing installed", std::nullopt, UpdateModeNone, WizardModeInstall, 0},
  };
  InstallDataSpec data = offeredSpec();
  // Differs from the address set in the options below, so the check after the decision can tell
  // which of the two survived.
  data.settings.push_back({"LiveUpdateUrl", "http://project.example/updates"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.log) {
      ASSERT_NO_FATAL_FAILURE(writeInstalledLog(*c.log));
    }
    InstallerOptions options;
    options.updateMode = c.updateMode;
    options.liveUpdateUrl = u"http://override.example/updates";
    PayloadSpec spec;
    spec.data = dataBytes(data);
    ASSERT_NO_FATAL_FAILURE(startRun(payloadOf(spec), options));
    controller().decideWizardMode(false);
    EXPECT_EQ(sequence().getMode(), c.mode);
    // The settings restored for the decision keep the command line's address.
    EXPECT_EQ(controller().getInstallData().settings().liveUpdateUrl(),
              u"http://override.example/updates");
    EXPECT_EQ(controller().getInstallState(), InstallStateChanged);
    // Has to be an ASSERT, because the check below reads element 0.
    ASSERT_EQ(controller().getUninstallList().size(), c.removals);
    if (c.removals == 1) {
      EXPECT_TRUE(
          std::dynamic_pointer_cast<ProgramUninstallCommand>(controller().getUninstallList()[0]));
    }
    // Follows the format in the log and not the mode: 5.0 still leads to WizardModeChange, yet the
    // copy counts as outdated.
    EXPECT_EQ(controller().isInstallerCopyOutdated(), c.log && c.log->installerFormat == "5.0");
    // Both trees have to go. A main.exe left by the intact case would make the broken one look
    // whole, and a leftover log would make the last case look installed.
    platform::deleteTree(*platform(), u"\\Program Files");
    platform::deleteTree(*platform(),
                         buildInstallerDataFolder(*platform(), false, testsupport::text(kUuid)));
  }
}

TEST_F(InstallStartTest, InstallationOfANewerInstallerIsLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(writeInstalledLog({.installerFormat = "5.2"}));
  ASSERT_NO_FATAL_FAILURE(startRun(payloadOf({})));
  controller().decideWizardMode(false);
  // Format 5.2 makes the decision fail: the end page is added behind the prerequisites and no mode
  // is chosen.
  EXPECT_EQ(controller().getInstallState(), InstallStateFailed);
  EXPECT_EQ(sequence().getKinds(),
            (std::vector<std::int32_t>{PageKindPrerequisites, PageKindEndInstall}));
  EXPECT_EQ(sequence().getMode(), WizardModeNone);
}

TEST_F(InstallStartTest, PreviousGenerationIsRemovedFirst) {
  PayloadSpec spec;
  InstallDataSpec data = offeredSpec();
  data.settings.push_back({"OldMobileCabProvider", "OldCo"});
  data.settings.push_back({"OldMobileCabProgramName", "OldApp"});
  spec.data = dataBytes(data);
  spec.installerInfo = testsupport::installerInfoBytes(
      core::InstallerKindFull, core::InstallerPlatformController, core::PlatformKs300e);
  // The name is made of the two settings above, provider, space and program name, followed by
  // .unload. No InstalledLog.xml is written in this test, so the mode and the one removal below
  // have to come from this file.
  writeDeviceFile(u"\\Windows\\OldCo OldApp.unload", bytesOf("x"));
  ASSERT_NO_FATAL_FAILURE(startRun(payloadOf(spec)));
  controller().decideWizardMode(false);
  EXPECT_EQ(sequence().getMode(), WizardModeChangePreviousGeneration);
  EXPECT_EQ(controller().getUninstallList().size(), 1u);
  EXPECT_TRUE(controller().isPreviousGeneration());
  EXPECT_EQ(controller().getMinimumVersionAnswer(), 1);
}

TEST_F(InstallStartTest, OlderDailyBuildAsksBeforeTheDowngrade) {
  PayloadSpec spec;
  InstallDataSpec data = offeredSpec();
  // Both sides are daily builds, and the offered revision 5 is below the 7 in the installed log;
  // that makes it a downgrade.
  data.settings.push_back({"DailyBuild", "Yes"});
  data.settings.push_back({"RevisionNumber", "5"});
  spec.data = dataBytes(data);
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    ASSERT_NO_FATAL_FAILURE(writeInstalledLog({.revision = "7", .dailyBuild = "Yes"}));
    ASSERT_NO_FATAL_FAILURE(startRun(payloadOf(spec), {}, u"\\payload.bin"));
    auto questions = std::make_shared<RevertAnswers>(answer);
    // Set after the start but before the decision, which is the step that asks the question.
    controller().setMessageSink(questions);
    controller().setUseOnlineFeatures(false);
    controller().decideWizardMode(false);
    // The question names the offered revision 5, the one to go back to, and not the installed 7.
    EXPECT_EQ(questions->asked, std::vector<CowString>{u"5"});
    EXPECT_EQ(controller().isDowngradeAccepted(), answer);
    // The mode is the same for both answers; a refusal shows in isDowngradeAccepted() instead.
    EXPECT_EQ(sequence().getMode(), WizardModeChange);
    EXPECT_FALSE(controller().isInstallerCopyOutdated());

    // An accepted downgrade is not asked for again.
    controller().decideWizardMode(false);
    // A refusal is not remembered: the second decision asks again, which makes two questions,
    // while an acceptance leaves the count at one.
    EXPECT_EQ(questions->asked.size(), answer ? 1u : 2u);
  }
}

}  // namespace
}  // namespace instlogic
