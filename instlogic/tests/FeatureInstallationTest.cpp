// The installation of one feature and the removal of installed features,
// called directly on a process that was planned but not started (the test's
// thread stands in for the worker).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/installed/InstalledLog.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Files.h"
#include "testsupport/FakeClock.h"
#include "testsupport/HeldOpenFile.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using testsupport::RunFeature;
using zelutils::CowString;

constexpr const char16_t* kTarget = u"\\Program Files\\Test Program";

CowString inTarget(const char16_t* name) { return platform::joinPath(kTarget, name); }

std::shared_ptr<core::Shortcut> makeShortcut(const char16_t* name) {
  auto shortcut = std::make_shared<core::Shortcut>();
  shortcut->setName(name);
  shortcut->setLinkedTo(u"<TARGETDIR>/one.txt");
  return shortcut;
}

std::shared_ptr<core::RegistryKey> addKey(const std::shared_ptr<core::RegistryKey>& parent,
                                          const char16_t* name) {
  auto key = std::make_shared<core::RegistryKey>(CowString(name), core::RegistryKeyAutomatic);
  parent->addChild(key);
  return key;
}

void addValue(const std::shared_ptr<core::RegistryKey>& key, const char16_t* name,
              const char16_t* data) {
  key->addChild(std::make_shared<core::RegistryValue>(CowString(name), core::RegistryFormatString,
                                                      CowString(data)));
}

bool hasLineContaining(const std::vector<std::u16string>& lines, const std::u16string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
    return line.find(part) != std::u16string::npos;
  });
}

class FeatureInstallationTest : public testsupport::InstallRunFixture {
 public:
  // For the case tables.
  using ControllerTest::controller;
  using InstallRunFixture::recording;

  std::shared_ptr<core::Feature> feature(unsigned index) {
    return controller().getFeatureRoot()->subFeature(index);
  }
  bool exists(const CowString& path) { return platform()->exists(path, nullptr); }
  Bytes contentOf(const CowString& path) {
    Bytes bytes;
    platform::readWholeFile(*platform(), bytes, path);
    return bytes;
  }
  void writeFile(const CowString& path, const Bytes& bytes = Bytes(4, 1)) {
    ASSERT_TRUE(platform::createDirectories(*platform(), zelutils::directoryOf(path)));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path));
  }
  std::uint64_t bytesDone() { return process().getRunStatistics().bytesDone; }
  // The feature "Main" with three files (100, 200 and 300 bytes), a shortcut
  // and a registry value in its package.
  void prepareMain(bool skippable = false, std::int64_t reqSpace = 0) {
    auto items = std::make_shared<core::Feature>();
    items->addShortcut(makeShortcut(u"Main App"));
    addValue(addKey(items->registry()->root(core::RegistryRootLocalMachine), u"Software"), u"Path",
             u"<TARGETDIR>");
    preparePayload(
        {{"Main",
          {{u"one.txt", Bytes(100, 1)}, {u"two.txt", Bytes(200, 2)}, {u"three.txt", Bytes(300, 3)}},
          true,
          items}});
    feature(0)->setSkippable(skippable);
    feature(0)->setReqSpace(reqSpace);
  }

  // Holds a target file open for a test case.
  std::unique_ptr<testsupport::HeldOpenFile> held_;
};

// ---- installation

// The package's files are written down in the run's journal at once, then
// written: the write of three.txt is the fourth.
constexpr int kThirdFileWrite = 4;

TEST_F(FeatureInstallationTest, RetryResumesWithoutRewritingTheIntactFiles) {
  prepareMain();
  makeProcess();
  // one.txt and two.txt are written; three.txt fails once.
  recording().failWrite(kThirdFileWrite);
  observer().addAnswer(u"askResumeInstallation", true);

  ASSERT_TRUE(process().installFeature(feature(0), false, CowString()));

  // The second pass wrote three.txt alone.
  EXPECT_EQ(recording().writeCount(), kThirdFileWrite + 1);
  EXPECT_EQ(contentOf(inTarget(u"one.txt")), Bytes(100, 1));
  EXPECT_EQ(contentOf(inTarget(u"two.txt")), Bytes(200, 2));
  EXPECT_EQ(contentOf(inTarget(u"three.txt")), Bytes(300, 3));
  const std::vector<std::u16string> calls = observer().calls();
  const auto preparing = std::find(calls.begin(), calls.end(), u"retryPreparing()");
  const auto prepared = std::find(calls.begin(), calls.end(), u"retryPrepared(300)");
  EXPECT_TRUE(preparing < prepared && prepared != calls.end());
  EXPECT_TRUE(observer().callsOf(u"askSkipFailedFeature").empty());
  EXPECT_EQ(bytesDone(), 600u);

  // The feature of the successful (resumed) pass keeps its items.
  ASSERT_EQ(process().getInstalledFeatures().size(), 1u);
  const core::Feature& installed = *process().getInstalledFeatures()[0];
  EXPECT_EQ(installed.name(), feature(0)->fullName());
  EXPECT_EQ(installed.shortcutCount(), 1u);
  EXPECT_TRUE(installed.hasRegistryContent());
  EXPECT_EQ(installed.subFeatureCount(), 0u);
  EXPECT_TRUE(controller().hasMadeChanges());
}

TEST_F(FeatureInstallationTest, AFeatureWithoutInstallItemsIsNotKeptForTheRegistrations) {
  preparePayload({{"Plain", {{u"plain.txt", Bytes(10, 1)}}},
                  {"Registered", {{u"tool.dll", Bytes(10, 2), core::ContentFlagSelfRegister}}}});
  makeProcess();
  ASSERT_TRUE(process().installFeature(feature(0), false, CowString()));
  ASSERT_TRUE(process().installFeature(feature(1), false, CowString()));
  ASSERT_EQ(process().getInstalledFeatures().size(), 1u);
  EXPECT_EQ(process().getInstalledFeatures()[0]->name(), feature(1)->fullName());
}

// How a failed feature ends, by the answers and the kind of failure.
struct FailureCase {
  const char* name;
  bool skippable;
  bool withObserver;
  // Prepares the failure; the process exists.
  std::function<void(FeatureInstallationTest&)> fail;
  std::vector<std::pair<std::u16string, bool>> answers;
  bool result;
  std::vector<std::u16string> questions;
  bool noWriteRightsShown;
};

// Every pass fails at three.txt: it cannot take its place.
void failEveryPass(FeatureInstallationTest& test) {
  test.recording().failMove(inTarget(u"three.txt"));
}
void failOnce(FeatureInstallationTest& test) { test.recording().failWrite(kThirdFileWrite); }
// three.txt is held open by another program on a desktop device kind.
void holdTarget(FeatureInstallationTest& test) {
  test.recording().forceDeviceKind(21);
  test.writeFile(inTarget(u"three.txt"));
  test.held_ = std::make_unique<testsupport::HeldOpenFile>(inTarget(u"three.txt").c_str());
}

class FailureAnswersTest : public FeatureInstallationTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureAnswersTest, EndsAsAnswered) {
  const FailureCase& c = GetParam();
  testsupport::FakeClock clock;
  clock.install();
  const std::int64_t reqSpace = 5000;
  prepareMain(c.skippable, reqSpace);
  auto questions = std::make_shared<testsupport::RecordingUserQuestions>();
  controller().setMessageSink(questions);
  makeProcess(c.withObserver);
  // Bytes of earlier features.
  process().reportBytes(CowString(), 1000);
  c.fail(*this);
  for (const auto& [question, answer] : c.answers) observer().addAnswer(question, answer);

  testsupport::LogCapture capture;
  EXPECT_EQ(process().installFeature(feature(0), false, CowString()), c.result);

  std::vector<std::u16string> asked;
  for (const std::u16string& call : observer().calls()) {
    if (call.rfind(u"ask", 0) == 0) asked.push_back(call.substr(0, call.find(u'(')));
  }
  EXPECT_EQ(asked, c.questions);
  EXPECT_EQ(!questions->messages.empty(), c.noWriteRightsShown);
  if (!c.result) return;

  // Skipped: the written files are gone, the progress moved as if installed.
  EXPECT_TRUE(feature(0)->isFailed());
  EXPECT_TRUE(controller().getSkipFailedFeatures());
  EXPECT_FALSE(exists(inTarget(u"one.txt")));
  EXPECT_FALSE(exists(inTarget(u"two.txt")));
  EXPECT_EQ(bytesDone(), 1000u + reqSpace);
  EXPECT_TRUE(hasLineContaining(capture.lines(), u"<--- Installation of Feature/Main skipped"));
  EXPECT_TRUE(process().getInstalledFeatures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailureAnswersTest,
    ::testing::Values(
        // The skip question comes from the second failure on.
        FailureCase{"SkipAfterAResumedRetry",
                    true,
                    true,
                    failEveryPass,
                    {{u"askResumeInstallation", true}, {u"askSkipFailedFeature", true}},
                    true,
                    {u"askResumeInstallation", u"askSkipFailedFeature"},
                    false},
        FailureCase{"NotSkippableResumeNo",
                    false,
                    true,
                    failOnce,
                    {},
                    false,
                    {u"askResumeInstallation"},
                    false},
        FailureCase{"NoObserver", true, false, failOnce, {}, false, {}, false},
        // The files-in-use question (answered exit by the recording
        // questions) ends the feature without a further question.
        FailureCase{"UserChoseExit", true, true, holdTarget, {}, false, {}, false},
        FailureCase{"TargetNotWritable",
                    true,
                    true,
                    [](FeatureInstallationTest& test) {
                      holdTarget(test);
                      test.controller().setCheckAccessRights(true);
                      test.recording().setAccessRights(inTarget(u"three.txt"), 0x20089);
                    },
                    {},
                    false,
                    {},
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Where the package comes from.
struct SourceCase {
  const char* name;
  // What the source is; the feature has none when empty.
  std::function<void(FeatureInstallationTest&, const core::Feature&, const Bytes&)> source;
  bool fromFile;
  bool result;
  bool fileWritten;
};

class PackageSourcesTest : public FeatureInstallationTest,
                           public ::testing::WithParamInterface<SourceCase> {};

constexpr const char16_t* kPackageFile = u"\\Packages\\main.lzma";

TEST_P(PackageSourcesTest, InstallsFromTheSource) {
  const SourceCase& c = GetParam();
  // The package in the payload, without a registered source.
  RunFeature main{"Main", {{u"one.txt", Bytes(100, 1)}}};
  main.hasSource = false;
  preparePayload({main});
  controller().deselectFeature(feature(0));
  testsupport::PackageBuilder builder;
  builder.file(builder.folder(testsupport::PackageBuilder::kTopLevel, core::kTargetDirFolder),
               u"one.txt", Bytes(100, 1));
  const Bytes package = testsupport::lzmaCompress(builder.build());
  if (c.source) c.source(*this, *feature(0), package);
  makeProcess(false);

  const int writesBefore = recording().writeCount();
  EXPECT_EQ(process().installFeature(feature(0), c.fromFile, kPackageFile), c.result);
  EXPECT_EQ(exists(inTarget(u"one.txt")), c.fileWritten);
  if (c.fileWritten) {
    EXPECT_EQ(contentOf(inTarget(u"one.txt")), Bytes(100, 1));
  } else {
    EXPECT_EQ(recording().writeCount(), writesBefore);
  }
}

void addSource(FeatureInstallationTest& test, const core::Feature& feature, std::int32_t priority,
               const CowString& location, std::uint64_t size) {
  test.controller().getPackageRegistry()->addSource(feature, priority, location, size);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PackageSourcesTest,
    ::testing::Values(
        SourceCase{"EmptyPackage",
                   [](FeatureInstallationTest& test, const core::Feature& feature, const Bytes&) {
                     addSource(test, feature, PackageSourcePayloadEntry, feature.fullName(), 0);
                   },
                   false, true, false},
        SourceCase{
            "PackageFile",
            [](FeatureInstallationTest& test, const core::Feature& feature, const Bytes& package) {
              test.writeFile(kPackageFile, package);
              addSource(test, feature, PackageSourceFile, kPackageFile, package.size());
            },
            false, true, true},
        SourceCase{"GivenPackageFile",
                   [](FeatureInstallationTest& test, const core::Feature&, const Bytes& package) {
                     test.writeFile(kPackageFile, package);
                   },
                   true, true, true},
        // A given package file that is missing is no empty package.
        SourceCase{"MissingGivenPackageFile", nullptr, true, false, false},
        SourceCase{
            "PayloadEntry",
            [](FeatureInstallationTest& test, const core::Feature& feature, const Bytes& package) {
              addSource(test, feature, PackageSourcePayloadEntry, feature.fullName(),
                        package.size());
            },
            false, true, true},
        // The feature's content tree names where each file comes from.
        SourceCase{"Folder",
                   [](FeatureInstallationTest& test, const core::Feature& feature, const Bytes&) {
                     test.writeFile(u"\\Source\\one.txt", Bytes(100, 1));
                     auto top = std::make_shared<core::FolderNode>(core::kTargetDirFolder);
                     auto file = std::make_shared<core::FileNode>(u"one.txt");
                     file->setSourcePath(u"\\Source\\one.txt");
                     top->addChild(file);
                     feature.contentRoot()->addChild(top);
                     addSource(test, feature, PackageSourceLooseFolder, u"\\Source", 100);
                   },
                   false, true, true},
        SourceCase{"NoSource", nullptr, false, false, false},
        SourceCase{"UnknownPriority",
                   [](FeatureInstallationTest& test, const core::Feature& feature, const Bytes&) {
                     addSource(test, feature, 7, feature.fullName(), 100);
                   },
                   false, false, false}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// ---- removal

// The installed state: "Main" and "Tools" share the target folder and the
// file "shared.dll"; Main has a shortcut, registry values below a key Tools also writes to, a file
// association with three extensions and an uninstall script.
class FeatureRemovalTest : public FeatureInstallationTest {
 protected:
  void SetUp() override {
    preparePayload({{"Main", {}}, {"Tools", {}}}, WizardModeInstall, core::PlatformQ8WinCE);
    const std::shared_ptr<InstalledLog> log = controller().getInstalledLog();
    InstalledContentRecorder recorder(*log);

    recorder.beginFeature(feature(0));
    recorder.addFile(inTarget(u"main.exe"), core::ContentFlagSelfRegister);
    recorder.addFile(inTarget(u"data\\main.dat"), 0);
    recorder.addFile(inTarget(u"shared.dll"), 0);
    recorder.addShortcut(*makeShortcut(u"Main App"), inTarget(u"main.exe"));
    core::RegistryRoots registry;
    const auto product = addKey(registry.root(core::RegistryRootLocalMachine), u"Software\\Korvan");
    addValue(product, u"MainPath", u"x");
    addValue(addKey(product, u"Main"), u"Version", u"1");
    recorder.setRegistry(registry);
    auto association = std::make_shared<core::FileAssociation>();
    association->setProgId(u"KorvanTest");
    for (const char16_t* name : {u".kvt", u"kvx", u".kvy"}) {
      auto extension = std::make_shared<core::FileExtension>();
      extension->setName(name);
      association->addExtension(extension);
    }
    recorder.addFileAssociation(*association);
    auto script = std::make_shared<core::FeatureScript>();
    script->setName(u"Cleanup");
    script->setScript(u"Cleanup");
    script->setExecutionTime(1);
    recorder.addFeatureScript(*script);

    recorder.beginFeature(feature(1));
    recorder.addFile(inTarget(u"tool.exe"), 0);
    recorder.addFile(inTarget(u"Shared.dll"), 0);
    core::RegistryRoots toolsRegistry;
    addValue(addKey(toolsRegistry.root(core::RegistryRootLocalMachine), u"Software\\Korvan"),
             u"ToolsPath", u"y");
    recorder.setRegistry(toolsRegistry);
    recorder.commit();

    // What the installation made on the device.
    for (const char16_t* name : {u"main.exe", u"data\\main.dat", u"tool.exe", u"shared.dll"}) {
      writeFile(inTarget(name));
    }
    for (const char16_t* value : {u"MainPath", u"ToolsPath"}) {
      ASSERT_TRUE(platform()->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Korvan", 0, value,
                                                u"v", false));
    }
    ASSERT_TRUE(platform()->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Korvan\\Main", 0,
                                              u"Version", u"1", false));
    for (const char16_t* ext : {u"kvt", u"kvx", u"kvy"}) {
      const CowString className = CowString(u"KorvanTest.") + ext;
      ASSERT_TRUE(platform()->setRegistryString(HKEY_CLASSES_ROOT, className + u"\\DefaultIcon", 0,
                                                CowString(), u"icon", false));
    }
    // .kvt still names the class; another program took .kvx over; .kvy
    // names the class but holds another value too.
    setDefault(u".kvt", u"KorvanTest.kvt");
    setDefault(u".kvx", u"Other.kvx");
    setDefault(u".kvy", u"KorvanTest.kvy");
    ASSERT_TRUE(platform()->setRegistryString(HKEY_CLASSES_ROOT, u".kvy", 0, u"Content Type",
                                              u"text/plain", false));

    // The uninstall script notes whether main.exe was still there.
    auto action = std::make_shared<core::CustomAction>();
    action->setName(u"Cleanup");
    action->setActionType(core::CustomActionFeatureScript);
    action->setCommand(
        u"function exec()\n"
        u" local present = io.open('\\\\Program Files\\\\Test Program\\\\main.exe', 'r')\n"
        u" local f = io.open('\\\\ran.txt', 'w')\n"
        u" f:write(present and 'present' or 'gone')\n"
        u" f:close()\n"
        u"end\n");
    controller().getInstallData().addCustomAction(action);

    // Main is no longer wanted.
    installedMain_ = log->findFeature(feature(0)->fullName());
    installedTools_ = log->findFeature(feature(1)->fullName());
    ASSERT_TRUE(installedMain_ && installedTools_);
    controller().getFeatureIndex().insert(FeaturePair{installedMain_, feature(0)});
    controller().getFeatureIndex().insert(FeaturePair{installedTools_, feature(1)});
    controller().deselectFeature(feature(0));
  }

  void setDefault(const char16_t* key, const char16_t* value) {
    ASSERT_TRUE(
        platform()->setRegistryString(HKEY_CLASSES_ROOT, key, 0, CowString(), value, false));
  }
  bool keyExists(HKEY root, const CowString& key) {
    HKEY opened = nullptr;
    if (!platform()->regOpenKey(root, key, 0, 0, opened)) return false;
    platform()->regCloseKey(opened);
    return true;
  }
  bool valueExists(HKEY root, const CowString& key, const CowString& name) {
    CowString text;
    return platform()->getRegistryString(root, key, 0, name, text);
  }

  std::shared_ptr<core::Feature> installedMain_;
  std::shared_ptr<core::Feature> installedTools_;
};

struct RemovalCase {
  const char* name;
  std::int32_t mode;
  bool rollbackMode;
  std::vector<std::u16string> shortcutSteps;
};

class RemovalModesTest : public FeatureRemovalTest,
                         public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalModesTest, RemovesTheFeatureAndKeepsWhatOthersUse) {
  const RemovalCase& c = GetParam();
  makeProcess();
  ASSERT_EQ(process().getFeaturesToRemove(), InstallationProcess::FeatureList{installedMain_});
  controller().getPageSequence().setMode(c.mode);
  testsupport::LogCapture capture;

  EXPECT_TRUE(process().removeFeatures(c.rollbackMode));

  // Files: Main's are gone with its own folder; the shared folder, the
  // other feature's file and the file both carry stay.
  EXPECT_FALSE(exists(inTarget(u"main.exe")));
  EXPECT_FALSE(exists(inTarget(u"data\\main.dat")));
  EXPECT_FALSE(exists(inTarget(u"data")));
  EXPECT_TRUE(exists(inTarget(u"tool.exe")));
  EXPECT_TRUE(exists(inTarget(u"shared.dll")));
  EXPECT_EQ(observer().callsOf(u"begin"), std::vector<std::u16string>{u"begin(3)"});
  EXPECT_EQ(observer().callsOf(u"onFile").size(), 3u);
  EXPECT_EQ(observer().callsOf(u"end"), std::vector<std::u16string>{u"end()"});

  // Shortcuts, with the two extra steps only outside the repair modes.
  std::vector<std::u16string> removals;
  for (const CowString& step : recording().shortcutRemovals()) removals.emplace_back(step.view());
  EXPECT_EQ(removals, c.shortcutSteps);

  // Registry: Main's values and the key they emptied; the shared key keeps
  // the other feature's value.
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\Korvan\\Main"));
  EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, u"Software\\Korvan", u"MainPath"));
  EXPECT_TRUE(valueExists(HKEY_LOCAL_MACHINE, u"Software\\Korvan", u"ToolsPath"));

  // Associations: every class key goes; an extension key only while it
  // names the class, and whole only when nothing else is in it.
  for (const char16_t* className : {u"KorvanTest.kvt", u"KorvanTest.kvx", u"KorvanTest.kvy"}) {
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, className)) << testsupport::utf8(className);
  }
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u".kvt"));
  CowString other;
  EXPECT_TRUE(platform()->getRegistryString(HKEY_CLASSES_ROOT, u".kvx", 0, CowString(), other));
  EXPECT_EQ(other, u"Other.kvx");
  EXPECT_TRUE(valueExists(HKEY_CLASSES_ROOT, u".kvy", u"Content Type"));
  EXPECT_FALSE(valueExists(HKEY_CLASSES_ROOT, u".kvy", CowString()));

  // The uninstall script ran before the files went, but not in a rollback:
  // the failed run's scripts stay out of it. The registered file was
  // unregistered.
  Bytes ran;
  platform::readWholeFile(*platform(), ran, u"\\ran.txt");
  EXPECT_EQ(std::string(ran.begin(), ran.end()), c.rollbackMode ? "" : "present");
  EXPECT_TRUE(
      hasLineContaining(capture.lines(), u"Registered /Program Files/Test Program/main.exe"));

  const std::shared_ptr<InstalledLog> log = controller().getInstalledLog();
  EXPECT_EQ(log->findFeature(feature(0)->fullName()) != nullptr, c.rollbackMode);
  EXPECT_TRUE(log->findFeature(feature(1)->fullName()));
  EXPECT_TRUE(controller().hasMadeChanges());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RemovalModesTest,
    ::testing::Values(RemovalCase{"Install",
                                  WizardModeInstall,
                                  false,
                                  {u"step1 Main App", u"step2 Main App", u"remove Main App"}},
                      RemovalCase{"Rollback",
                                  WizardModeInstall,
                                  true,
                                  {u"step1 Main App", u"step2 Main App", u"remove Main App"}},
                      RemovalCase{
                          "RepairBroken", WizardModeRepairBroken, false, {u"remove Main App"}},
                      RemovalCase{"Repair", WizardModeRepair, false, {u"remove Main App"}}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

TEST_F(FeatureRemovalTest, NothingToRemoveAnswersFalse) {
  controller().selectFeature(feature(0));
  makeProcess();
  ASSERT_TRUE(process().getFeaturesToRemove().empty());
  EXPECT_FALSE(process().removeFeatures(false));
  EXPECT_TRUE(exists(inTarget(u"main.exe")));
}

// A storage card's root that the records count as made by the product (it
// carries no "existed before" mark) stays when the removal empties it: here
// a card the device lists by its name, a root folder marked temporary.
TEST_F(FeatureInstallationTest, ARemovalNeverDeletesAStorageCardRoot) {
  preparePayload({{"Main", {}}}, WizardModeInstall, core::PlatformQ8WinCE);
  writeFile(u"\\SD Card\\data.dat");
  ASSERT_TRUE(
      SetFileAttributesW(u"\\SD Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
  std::vector<CowString> cards;
  platform()->getStorageCards(cards);
  ASSERT_TRUE(std::find(cards.begin(), cards.end(), u"SD Card") != cards.end());
  const std::shared_ptr<InstalledLog> log = controller().getInstalledLog();
  InstalledContentRecorder recorder(*log);
  recorder.beginFeature(feature(0));
  recorder.addFile(u"\\SD Card\\data.dat", 0);
  recorder.commit();
  const std::shared_ptr<core::Feature> installed = log->findFeature(feature(0)->fullName());
  ASSERT_TRUE(installed);
  controller().getFeatureIndex().insert(FeaturePair{installed, feature(0)});
  controller().deselectFeature(feature(0));
  makeProcess();

  EXPECT_TRUE(process().removeFeatures(false));
  EXPECT_FALSE(exists(u"\\SD Card\\data.dat"));
  EXPECT_TRUE(exists(u"\\SD Card"));
}

}  // namespace
}  // namespace instlogic
