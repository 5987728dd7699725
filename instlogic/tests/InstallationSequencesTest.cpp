// Whole runs of the installation sequences on a fresh device: the main
// installation, its failures, the running-program check, the wipe and the
// uninstall run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/model/ContentTree.h"
#include "core/model/InstallData.h"
#include "core/model/RegistryModel.h"
#include "core/values/Platforms.h"
#include "instlogic/backup/BackupCreator.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/uninstall/UninstallCommand.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/DeviceKind.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/SystemInfo.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/HeldOpenFile.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/FileFunctions.h"

namespace {

using instlogic::InstallationProcess;
using testsupport::Bytes;
using testsupport::RunFeature;
using zelutils::CowString;

constexpr const char16_t* kTarget = u"\\Program Files\\Test Program";

const std::vector<RunFeature> kThreeFeatures = {
    {"Program", {{u"app.exe", Bytes(3000, 7)}, {u"sub\\data.bin", Bytes(500, 9)}}},
    {"Help", {{u"help.txt", Bytes(60, 2)}}},
    {"Tools", {{u"tool.txt", Bytes(40, 1)}}},
};

CowString inTarget(const char16_t* name) { return platform::joinPath(kTarget, name); }

bool contains(const std::vector<std::u16string>& calls, const std::u16string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// An uninstall command with scripted results that reports through the sink
// it is given.
class ScriptedCommand final : public instlogic::UninstallCommand {
 public:
  ScriptedCommand(instlogic::UninstallResult runResult, std::uint32_t progress,
                  instlogic::UninstallResult forceResult)
      : runResult_(runResult), progress_(progress), forceResult_(forceResult) {}
  std::uint32_t getProgress() const override { return progress_; }
  instlogic::UninstallResult run(instlogic::InstallerController&,
                                 instlogic::UninstallProgressSink* sink) override {
    if (beforeRun) beforeRun();
    sink->progress(u"old", 50, 0);
    sawCancel = sink->isCancelled();
    return runResult_;
  }
  instlogic::UninstallResult forceRemove(instlogic::InstallerController&,
                                         instlogic::UninstallProgressSink*) override {
    ++forced;
    return forceResult_;
  }
  int forced = 0;
  bool sawCancel = false;
  std::function<void()> beforeRun;

 private:
  instlogic::UninstallResult runResult_;
  std::uint32_t progress_;
  instlogic::UninstallResult forceResult_;
};

class InstallationSequencesTest : public testsupport::InstallRunFixture {
 protected:
  bool exists(const CowString& path) { return platform()->exists(path, nullptr); }
  Bytes contentOf(const CowString& path) {
    Bytes bytes;
    platform::readWholeFile(*platform(), bytes, path);
    return bytes;
  }
  CowString installedLogPath() {
    return platform::joinPath(controller().getInstallerDataFolder(),
                              instlogic::kInstalledLogFileName);
  }
  void writeFile(const CowString& path, const Bytes& bytes = Bytes(4, 1)) {
    ASSERT_TRUE(platform::createDirectories(*platform(), zelutils::directoryOf(path)));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path));
  }
  // The device without the test program's own folder.
  testsupport::DeviceSnapshot snapshot() {
    return testsupport::DeviceSnapshot::take(*platform(), {u"\\Storage Card"});
  }
  // One Lua action per hook, each appending its hook's name and ";" to
  // "\\hooks.txt".
  void addHookTrace(const std::vector<std::string>& hookNames) {
    std::string sequence;
    for (std::size_t i = 0; i < hookNames.size(); ++i) {
      auto action = std::make_shared<core::CustomAction>();
      const std::string name = "Hook" + std::to_string(i);
      action->setName(testsupport::text(name));
      action->setActionType(core::CustomActionRunScript);
      action->setCommand(testsupport::text(
          "function exec()\n local f = io.open('\\\\hooks.txt', 'a')\n f:write('" + hookNames[i] +
          ";')\n f:close()\nend\n"));
      controller().getInstallData().addCustomAction(action);
      sequence += "[" + hookNames[i] + "]" + name + ";";
    }
    controller().getInstallData().setCustomActionsSequence(testsupport::text(sequence));
  }
  // A later run on a new controller reads the installation of these
  // features and uninstalls it; the process and the controller go after it.
  void uninstallInALaterRun(const RunFeature& main) {
    destroyProcess();
    makeRunController();
    preparePayload({main}, instlogic::WizardModeUninstall, core::PlatformQRXB);
    ASSERT_TRUE(controller().loadInstalledState());
    // The uninstall choice: nothing stays selected.
    controller().prepareUninstall();
    run();
    EXPECT_EQ(process().getState(), instlogic::RunStateDone);
    EXPECT_EQ(observer().calls().back(), u"finished()");
    destroyProcess();
    destroyController();
  }
  std::vector<std::u16string> observerCallsNamed(const std::u16string& prefix) {
    std::vector<std::u16string> found;
    for (const std::u16string& call : observer().calls()) {
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }
};

// ---- the main installation

TEST_F(InstallationSequencesTest, FirstInstallationWritesFilesAndLogThenUninstallRemovesThem) {
  preparePayload(kThreeFeatures);
  run();

  EXPECT_EQ(process().getState(), instlogic::RunStateDone);
  EXPECT_EQ(contentOf(inTarget(u"app.exe")), Bytes(3000, 7));
  EXPECT_EQ(contentOf(inTarget(u"sub\\data.bin")), Bytes(500, 9));
  EXPECT_EQ(contentOf(inTarget(u"tool.txt")), Bytes(40, 1));
  EXPECT_TRUE(controller().hasMadeChanges());
  const std::vector<std::u16string> calls = observer().calls();
  EXPECT_TRUE(contains(calls, u"installStarted()"));
  EXPECT_EQ(calls.back(), u"finished()");
  EXPECT_TRUE(observerCallsNamed(u"failed").empty());
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  const instlogic::RunStatistics statistics = process().getRunStatistics();
  EXPECT_EQ(statistics.filesWritten, 4u);
  EXPECT_EQ(statistics.bytesDone, 3600u);

  // The log records the three features and the target folder.
  instlogic::InstalledLog log;
  ASSERT_TRUE(log.parse(contentOf(installedLogPath())));
  EXPECT_EQ(log.getFeatureCount(), 3u);
  EXPECT_EQ(log.getTargetDir(), kTarget);
  EXPECT_EQ(log.getProgramName(), u"Test Program");

  // A later run reads the installation and uninstalls it.
  destroyProcess();
  makeRunController();
  preparePayload(kThreeFeatures, instlogic::WizardModeUninstall);
  ASSERT_TRUE(controller().loadInstalledState());
  // The uninstall choice: nothing stays selected.
  controller().prepareUninstall();
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateDone);
  EXPECT_EQ(observer().calls().back(), u"finished()");
  EXPECT_FALSE(exists(installedLogPath()));
  EXPECT_FALSE(exists(controller().getInstallerDataFolder()));
  EXPECT_FALSE(exists(kTarget));
  // The device had no program folder: the one the product made goes too.
  EXPECT_FALSE(exists(u"\\Program Files"));
}

// An uninstall that cannot delete a file of the product (another program
// holds it open) puts back what it removed and keeps the installed log and
// the installer data: the product stays whole and can be uninstalled later.
// The error line names the file.
TEST_F(InstallationSequencesTest, AnUninstallThatCannotDeleteAFileLeavesTheProductWhole) {
  preparePayload(kThreeFeatures);
  run();
  ASSERT_EQ(process().getState(), instlogic::RunStateDone);
  const Bytes installedLog = contentOf(installedLogPath());
  // The names in the installer data folder.
  const auto dataNames = [&] {
    std::vector<std::u16string> names;
    std::unique_ptr<platform::FileFinder> finder;
    if (!platform()->findFiles(controller().getInstallerDataFolder(), finder)) return names;
    CowString name;
    do {
      finder->name(name);
      names.emplace_back(name.view());
    } while (finder->next());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::u16string> dataFiles = dataNames();

  destroyProcess();
  makeRunController();
  preparePayload(kThreeFeatures, instlogic::WizardModeUninstall);
  ASSERT_TRUE(controller().loadInstalledState());
  controller().prepareUninstall();
  testsupport::LogCapture capture;
  {
    const testsupport::HeldOpenFile held(std::u16string(inTarget(u"sub\\data.bin").view()));
    run();
  }
  EXPECT_EQ(process().getState(), instlogic::RunStateFailed);
  EXPECT_EQ(observer().calls().back().rfind(u"failed(", 0), 0u);
  const std::vector<std::u16string> lines = capture.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(u"data.bin could not be saved for a rollback") != std::u16string::npos;
  }));
  // The files the uninstall had moved aside are back (those the payload
  // could write again too), the log and installer data are as before.
  EXPECT_EQ(contentOf(inTarget(u"app.exe")), Bytes(3000, 7));
  EXPECT_EQ(contentOf(inTarget(u"sub\\data.bin")), Bytes(500, 9));
  EXPECT_EQ(contentOf(inTarget(u"tool.txt")), Bytes(40, 1));
  EXPECT_EQ(contentOf(installedLogPath()), installedLog);
  destroyProcess();
  EXPECT_EQ(dataNames(), dataFiles);
}

// The first whole run: a payload with a feature tree, registry values, a
// shortcut and one Lua action per hook goes onto a fresh device of a CE kind,
// and its uninstall leaves the device as it was.
TEST_F(InstallationSequencesTest, FirstWholeRunInstallsAndItsUninstallLeavesTheDeviceAsItWas) {
  // A CE kind whose device step is "unload.exe" (absent here: its start fails
  // and the uninstall goes on) and whose shortcuts are link files.
  constexpr std::int32_t kCeDeviceKind = platform::DeviceKindBrevikQrxb;
  ASSERT_EQ(core::platformFromDeviceKind(kCeDeviceKind), core::PlatformQRXB);
  constexpr std::uint64_t kPackageTime = 133000000000000000ull;

  auto items = std::make_shared<core::Feature>();
  auto key =
      std::make_shared<core::RegistryKey>(CowString(u"Software"), core::RegistryKeyAutomatic);
  items->registry()->root(core::RegistryRootLocalMachine)->addChild(key);
  for (const char16_t* name : {u"Test Maker", u"Test Program", u"Settings"}) {
    auto child = std::make_shared<core::RegistryKey>(CowString(name), core::RegistryKeyAutomatic);
    key->addChild(child);
    key = child;
  }
  key->addChild(
      std::make_shared<core::RegistryValue>(CowString(u"Count"), core::RegistryFormatDword, u"42"));
  key->addChild(std::make_shared<core::RegistryValue>(CowString(u"Home"),
                                                      core::RegistryFormatString, u"<TARGETDIR>"));
  auto shortcut = std::make_shared<core::Shortcut>();
  shortcut->setName(u"Test App");
  shortcut->setLinkedTo(u"<TARGETDIR>/app.exe");
  items->addShortcut(shortcut);
  RunFeature main{"Main",
                  {{u"app.exe", Bytes(3000, 7), 0, kPackageTime},
                   {u"doc\\readme.txt", Bytes(500, 9), 0, kPackageTime}},
                  true,
                  items,
                  {{"Tools", {{u"tool.txt", Bytes(40, 1), 0, kPackageTime}}}}};

  makeRunController({}, kCeDeviceKind);
  preparePayload({main}, instlogic::WizardModeInstall, core::PlatformQRXB);
  ASSERT_EQ(controller().getFeatureRoot()->subFeature(0)->subFeature(0)->fullName(),
            u"Feature/Main/Tools");
  const std::vector<std::string> hookNames = {
      "INSTALL-BEGIN",  "INSTALL-UNINSTPREV", "INSTALL-REDIST",
      "INSTALL-UNINST", "INSTALL-COPYFILES",  "INSTALL-REGISTRY",
      "INSTALL-SCRIPT", "INSTALL-IIS",        "INSTALL-EXIT"};
  addHookTrace(hookNames);
  // The device's own folders that a real device has: the program folder and
  // the programs menu. The uninstall leaves them.
  CowString programsMenu;
  ASSERT_TRUE(platform()->getSpecialFolderPath(CSIDL_PROGRAMS, programsMenu));
  ASSERT_TRUE(platform::createDirectories(*platform(), programsMenu));
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Program Files"));
  const CowString dataFolder = controller().getInstallerDataFolder();
  const CowString workingFolder = controller().getTempFolder();
  const testsupport::DeviceSnapshot before = snapshot();

  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateDone);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  EXPECT_TRUE(controller().hasMadeChanges());
  const std::vector<std::u16string> calls = observer().calls();
  EXPECT_TRUE(contains(calls, u"installStarted()"));
  EXPECT_FALSE(observerCallsNamed(u"progress(").empty());
  EXPECT_EQ(calls.back(), u"finished()");
  EXPECT_TRUE(observerCallsNamed(u"failed").empty());
  const Bytes trace = contentOf(u"\\hooks.txt");
  std::string expected;
  for (const std::string& hook : hookNames) expected += hook + ";";
  EXPECT_EQ(std::string(trace.begin(), trace.end()), expected);

  // The files with their contents and package times.
  const std::pair<const char16_t*, Bytes> files[] = {{u"app.exe", Bytes(3000, 7)},
                                                     {u"doc\\readme.txt", Bytes(500, 9)},
                                                     {u"tool.txt", Bytes(40, 1)}};
  std::uint64_t bytes = 0;
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(testsupport::utf8(name));
    EXPECT_EQ(contentOf(inTarget(name)), content);
    std::uint64_t written = 0;
    EXPECT_TRUE(platform()->getFileTimes(inTarget(name), nullptr, nullptr, &written));
    EXPECT_EQ(written, kPackageTime);
    bytes += content.size();
  }
  const instlogic::RunStatistics statistics = process().getRunStatistics();
  EXPECT_EQ(statistics.filesWritten, std::size(files));
  EXPECT_EQ(statistics.bytesDone, bytes);

  // The registry values, the shortcut and the records.
  const CowString settingsKey = u"Software\\Test Maker\\Test Program\\Settings";
  std::uint32_t count = 0;
  EXPECT_TRUE(platform()->getRegistryDword(HKEY_LOCAL_MACHINE, settingsKey, 0, u"Count", count));
  EXPECT_EQ(count, 42u);
  CowString home;
  EXPECT_TRUE(platform()->getRegistryString(HKEY_LOCAL_MACHINE, settingsKey, 0, u"Home", home));
  EXPECT_EQ(home, kTarget);
  const testsupport::DeviceSnapshot installed = snapshot();
  const auto& entries = installed.entries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
    return entry.first.find("Test App.lnk") != std::string::npos;
  }));
  instlogic::InstalledLog log;
  ASSERT_TRUE(log.parse(contentOf(installedLogPath())));
  EXPECT_EQ(log.getFeatureCount(), 2u);
  EXPECT_TRUE(exists(platform::joinPath(dataFolder, u"data.xml")));

  // A later run reads the installation and uninstalls it.
  ASSERT_NO_FATAL_FAILURE(uninstallInALaterRun(main));

  // Left out: the hook trace, the payload the test wrote, the first
  // controller's working folder (gone with it), and the display settings a
  // first installation adjusts and no run restores.
  const std::vector<std::u16string> leaveOut = {u"\\hooks.txt", kPayloadPath, workingFolder.c_str(),
                                                u"HKEY_LOCAL_MACHINE\\System\\GWE"};
  EXPECT_EQ(before.compare(snapshot(), leaveOut), std::vector<std::string>{});
}

// An uninstall removes every folder the product made and none that was
// there before it: a special folder of the device, or any other.
TEST_F(InstallationSequencesTest, UninstallRemovesOnlyTheFoldersTheProductMade) {
  for (const char16_t* existing : {u"\\My Documents", u"\\Data"}) {
    SCOPED_TRACE(testsupport::utf8(existing));
    const RunFeature main{"Main",
                          {{u"app.exe", Bytes(30, 7)}, {u"doc\\deep\\readme.txt", Bytes(5, 9)}}};
    const CowString target = platform::joinPath(existing, u"Test Program");
    makeRunController({}, platform::DeviceKindBrevikQrxb);
    preparePayload({main}, instlogic::WizardModeInstall, core::PlatformQRXB);
    controller().getPathResolver()->setBaseFolder(target);
    ASSERT_TRUE(platform::createDirectories(*platform(), existing));
    const CowString workingFolder = controller().getTempFolder();
    const testsupport::DeviceSnapshot before = snapshot();
    run();
    ASSERT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
    ASSERT_TRUE(exists(platform::joinPath(target, u"doc\\deep\\readme.txt")));
    ASSERT_NO_FATAL_FAILURE(uninstallInALaterRun(main));

    EXPECT_TRUE(exists(existing));
    const std::vector<std::u16string> leaveOut = {kPayloadPath, workingFolder.c_str(),
                                                  u"HKEY_LOCAL_MACHINE\\System\\GWE"};
    EXPECT_EQ(before.compare(snapshot(), leaveOut), std::vector<std::string>{});
    ASSERT_TRUE(platform()->removeDirectory(existing));
  }
}

// A product installed to a storage card's root, as a destination on a
// storage names it ("SD Card", from the storage's name): its uninstall
// keeps the card's root by its name even where the records count it as made
// by the product (no "existed before" mark), so emptied as it is here.
TEST_F(InstallationSequencesTest, AnUninstallNeverRemovesAStorageCardRoot) {
  const RunFeature main{"Main", {{u"app.exe", Bytes(30, 7)}}};
  makeRunController({}, platform::DeviceKindBrevikQrxb);
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\SD Card"));
  ASSERT_TRUE(
      SetFileAttributesW(u"\\SD Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
  preparePayload({main}, instlogic::WizardModeInstall, core::PlatformQRXB);
  controller().getPathResolver()->setBaseFolder(u"SD Card");
  run();
  ASSERT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  ASSERT_TRUE(exists(u"\\SD Card\\app.exe"));
  // The card's root loses its mark.
  instlogic::InstalledLog log;
  ASSERT_TRUE(log.parse(contentOf(installedLogPath())));
  bool unmarked = false;
  for (unsigned i = 0; i < log.getFeatureCount(); ++i) {
    const std::shared_ptr<core::FolderNode> root = log.getFeature(i)->contentRoot();
    for (unsigned j = 0; j < root->childCount(); ++j) {
      const std::shared_ptr<core::ContentNode> folder = root->child(j);
      if (zelutils::compareNoCase(folder->name(), u"SD Card") != 0) continue;
      folder->setFlags(folder->flags() & ~std::uint32_t{core::ContentFlagExistedBefore});
      unmarked = true;
    }
  }
  ASSERT_TRUE(unmarked);
  ASSERT_TRUE(instlogic::saveInstalledLog(*platform(), log, installedLogPath()));

  ASSERT_NO_FATAL_FAILURE(uninstallInALaterRun(main));
  EXPECT_FALSE(exists(u"\\SD Card\\app.exe"));
  EXPECT_TRUE(exists(u"\\SD Card"));
}

TEST_F(InstallationSequencesTest, HooksRunInTheSequenceOrder) {
  preparePayload(kThreeFeatures);
  const std::vector<std::string> hookNames = {
      "INSTALL-BEGIN",  "INSTALL-UNINSTPREV", "INSTALL-REDIST",
      "INSTALL-UNINST", "INSTALL-COPYFILES",  "INSTALL-REGISTRY",
      "INSTALL-SCRIPT", "INSTALL-IIS",        "INSTALL-EXIT"};
  addHookTrace(hookNames);
  run();

  EXPECT_EQ(observer().calls().back(), u"finished()");
  std::string expected;
  for (const std::string& hook : hookNames) expected += hook + ";";
  const Bytes trace = contentOf(u"\\hooks.txt");
  EXPECT_EQ(std::string(trace.begin(), trace.end()), expected);
}

TEST_F(InstallationSequencesTest, FailedFeatureStopsTheLoopAndRecordsNothing) {
  writeFile(inTarget(u"before.txt"));
  // The device's own folder, which holds the installers' folder.
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Windows"));
  preparePayload(kThreeFeatures);
  addHookTrace({"INSTALL-EXIT"});
  const testsupport::DeviceSnapshot before = snapshot();
  // The second feature's file cannot take its place.
  recording().failMove(inTarget(u"help.txt"));
  testsupport::LogCapture capture;
  makeProcess(false);
  run();

  EXPECT_EQ(process().getState(), instlogic::RunStateFailed);
  // The third feature was never started.
  const std::vector<std::u16string> lines = capture.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(u"Installation of Feature/Help failed!") != std::u16string::npos;
  }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(u"Starting installation of Feature/Tools") != std::u16string::npos;
  }));
  EXPECT_FALSE(exists(installedLogPath()));
  EXPECT_TRUE(observer().calls().empty());
  const Bytes trace = contentOf(u"\\hooks.txt");
  EXPECT_EQ(std::string(trace.begin(), trace.end()), "INSTALL-EXIT;");
  // A first installation removes what it wrote: the first feature's files
  // and the folders they needed; a file that was there before stays.
  EXPECT_FALSE(exists(inTarget(u"app.exe")));
  EXPECT_FALSE(exists(inTarget(u"sub")));
  EXPECT_TRUE(exists(inTarget(u"before.txt")));
  EXPECT_TRUE(exists(u"\\Program Files"));
  // The device is as it was, but for the payload the test wrote, the
  // controller's working folder and the hook trace.
  const std::vector<std::u16string> leaveOut = {kPayloadPath, controller().getTempFolder().c_str(),
                                                u"\\hooks.txt"};
  EXPECT_EQ(before.compare(snapshot(), leaveOut), std::vector<std::string>{});
}

TEST_F(InstallationSequencesTest, UnwrittenInstalledLogFailsTheRun) {
  preparePayload(kThreeFeatures);
  recording().failMove(installedLogPath());
  testsupport::LogCapture capture;
  run();

  EXPECT_EQ(process().getState(), instlogic::RunStateFailed);
  EXPECT_EQ(observer().calls().back(), u"failed(1)");
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateFailed);
  EXPECT_FALSE(exists(installedLogPath()));
  // No temporary file beside it either.
  std::unique_ptr<platform::FileFinder> finder;
  EXPECT_FALSE(platform()->findFiles(controller().getInstallerDataFolder(), finder) && [&] {
    CowString name;
    do {
      finder->name(name);
      if (!finder->isFolder()) return true;
    } while (finder->next());
    return false;
  }());
  // The controller's log is as before the run: no feature recorded; and
  // what the run wrote is gone.
  EXPECT_EQ(controller().getInstalledLog()->getFeatureCount(), 0u);
  EXPECT_FALSE(exists(inTarget(u"app.exe")));
}

TEST_F(InstallationSequencesTest, RepairRemovesNothingFirst) {
  for (const std::int32_t mode : {instlogic::WizardModeInstall, instlogic::WizardModeRepair}) {
    SCOPED_TRACE(mode);
    makeRunController();
    preparePayload(kThreeFeatures, mode);
    run();
    EXPECT_EQ(contains(observer().calls(), u"removingFeatures()"),
              mode != instlogic::WizardModeRepair);
    EXPECT_EQ(observer().calls().back(), u"finished()");
  }
}

TEST_F(InstallationSequencesTest, RestoreAskedAfterASuccessfulRunPutsTheBackedUpFilesBack) {
  instlogic::InstallerOptions options;
  options.backupDefinitionFile = u"\\Backup\\definition.xml";
  options.backupArchive = u"\\Backup\\data.7z";
  makeRunController(options);
  preparePayload(kThreeFeatures);
  const std::string definition =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n <Option name=\"Data\">\n"
      "  <ItemDesc folder-mobile=\"\\My Data\" folder-windows=\"\\My Data\" "
      "include-filter=\"*\"/>\n </Option>\n</Backup>\n";
  writeFile(options.backupDefinitionFile, Bytes(definition.begin(), definition.end()));
  writeFile(u"\\My Data\\notes.txt", Bytes(700, 5));
  writeFile(u"\\My Data\\sub\\list.txt", Bytes(30, 6));
  {
    instlogic::BackupCreator creator(controller());
    ASSERT_EQ(creator.createBackup(nullptr), instlogic::BackupDone);
  }
  // The device lost the files since.
  ASSERT_TRUE(platform::deleteTree(*platform(), u"\\My Data"));

  controller().setBackupPath(options.backupArchive);
  controller().setRestoreFromBackup(true);
  run();
  EXPECT_EQ(observer().calls().back(), u"finished()");
  EXPECT_EQ(controller().getRestoreResult(), instlogic::RestoreDone);
  EXPECT_EQ(observer().callsOf(u"backupStarted"),
            std::vector<std::u16string>{u"backupStarted(false, 100)"});
  EXPECT_EQ(contentOf(u"\\My Data\\notes.txt"), Bytes(700, 5));
  EXPECT_EQ(contentOf(u"\\My Data\\sub\\list.txt"), Bytes(30, 6));
  EXPECT_EQ(contentOf(inTarget(u"app.exe")), Bytes(3000, 7));
}

TEST_F(InstallationSequencesTest, RestoreAskedAfterASuccessfulRunReportsABackupThatNoLongerOpens) {
  preparePayload(kThreeFeatures);
  writeFile(u"\\backup.7z", Bytes(16, 3));
  controller().setBackupPath(u"\\backup.7z");
  controller().setRestoreFromBackup(true);
  testsupport::LogCapture capture;
  run();
  EXPECT_EQ(observer().calls().back(), u"finished()");
  EXPECT_EQ(controller().getRestoreResult(), instlogic::RestoreIncomplete);
  const std::vector<std::u16string> lines = capture.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(u"The backup \\backup.7z cannot be restored") != std::u16string::npos;
  }));
}

// ---- the uninstall list

TEST_F(InstallationSequencesTest, UninstallListHandlesEachResult) {
  using instlogic::UninstallCancelled;
  using instlogic::UninstallDone;
  using instlogic::UninstallFailed;
  struct Row {
    const char* name;
    instlogic::UninstallResult run;
    std::uint32_t progress;
    bool withObserver;
    bool forceAnswer;
    instlogic::UninstallResult force;
    bool passes;
    int forced;
  };
  const Row rows[] = {
      {"done", UninstallDone, 0, true, false, UninstallDone, true, 0},
      {"cancelled", UninstallCancelled, 0, true, true, UninstallDone, false, 0},
      {"failed after progress", UninstallFailed, 5, true, true, UninstallDone, false, 0},
      {"failed without observer", UninstallFailed, 0, false, true, UninstallDone, false, 0},
      {"force declined", UninstallFailed, 0, true, false, UninstallDone, false, 0},
      {"forced", UninstallFailed, 0, true, true, UninstallDone, true, 1},
      {"force failed", UninstallFailed, 0, true, true, UninstallFailed, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeRunController();
    preparePayload(kThreeFeatures);
    auto command = std::make_shared<ScriptedCommand>(row.run, row.progress, row.force);
    controller().getUninstallList().push_back(command);
    observer().addAnswer(u"askForceUninstall", row.forceAnswer);
    InstallationProcess& process = makeProcess(row.withObserver);
    EXPECT_EQ(process.removeRecordedProduct(), row.passes);
    EXPECT_EQ(command->forced, row.forced);
    EXPECT_FALSE(command->sawCancel);
    if (row.withObserver) {
      EXPECT_EQ(observerCallsNamed(u"oldInstallationProgress"),
                std::vector<std::u16string>{u"oldInstallationProgress(old, 50, 0)"});
    }
  }

  // A cancelled run is seen by the command.
  makeRunController();
  preparePayload(kThreeFeatures);
  auto command = std::make_shared<ScriptedCommand>(UninstallDone, 0, UninstallDone);
  controller().getUninstallList().push_back(command);
  InstallationProcess& process = makeProcess(false);
  process.setStateForTesting(instlogic::RunStateCancelled);
  EXPECT_TRUE(process.removeRecordedProduct());
  EXPECT_TRUE(command->sawCancel);
}

// ---- running programs

TEST_F(InstallationSequencesTest, RunningProgramInTargetStopsInstallAndUninstall) {
  const CowString running = inTarget(u"bin\\other.EXE");
  writeFile(running);
  std::optional<testsupport::HeldOpenFile> held(std::in_place, running.c_str());

  // Declined: the run fails before anything is written.
  preparePayload(kThreeFeatures);
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateFailed);
  EXPECT_EQ(observerCallsNamed(u"askRetryRunningPrograms").size(), 1u);
  EXPECT_EQ(observer().calls().back(), u"failed(1)");
  EXPECT_FALSE(exists(inTarget(u"app.exe")));

  // Retried once, still running: asked twice.
  makeRunController();
  preparePayload(kThreeFeatures);
  observer().addAnswer(u"askRetryRunningPrograms", true);
  run();
  EXPECT_EQ(observerCallsNamed(u"askRetryRunningPrograms").size(), 2u);
  EXPECT_EQ(process().getState(), instlogic::RunStateFailed);

  // update_silently never looks.
  instlogic::InstallerOptions silent;
  silent.updateSilently = true;
  makeRunController(silent);
  preparePayload(kThreeFeatures);
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateDone);
  EXPECT_TRUE(observerCallsNamed(u"askRetryRunningPrograms").empty());

  // The uninstall run of that installation removes nothing.
  destroyProcess();
  makeRunController();
  preparePayload(kThreeFeatures, instlogic::WizardModeUninstall);
  ASSERT_TRUE(controller().loadInstalledState());
  // The uninstall choice: nothing stays selected.
  controller().prepareUninstall();
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateFailed);
  EXPECT_EQ(observer().calls().back(), u"failed(1)");
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateFailed);
  EXPECT_TRUE(exists(installedLogPath()));
  EXPECT_TRUE(exists(inTarget(u"app.exe")));

  // The program ends while the question is shown and the user retries: the
  // uninstall goes on.
  struct ReleasingObserver final : testsupport::RecordingObserver {
    using RecordingObserver::RecordingObserver;
    bool askRetryRunningPrograms() override {
      RecordingObserver::askRetryRunningPrograms();
      held->reset();
      return true;
    }
    std::optional<testsupport::HeldOpenFile>* held = nullptr;
  };
  destroyProcess();
  makeRunController();
  preparePayload(kThreeFeatures, instlogic::WizardModeUninstall);
  ASSERT_TRUE(controller().loadInstalledState());
  // The uninstall choice: nothing stays selected.
  controller().prepareUninstall();
  ReleasingObserver releasing(&controller());
  releasing.held = &held;
  {
    InstallationProcess uninstall(controller(), controller().getPayloadArchive(), &releasing);
    uninstall.startInstallation();
    uninstall.waitForEnd();
    EXPECT_EQ(uninstall.getState(), instlogic::RunStateDone);
  }
  EXPECT_EQ(releasing.callsOf(u"askRetryRunningPrograms").size(), 1u);
  EXPECT_EQ(releasing.calls().back(), u"finished()");
  EXPECT_FALSE(exists(inTarget(u"app.exe")));
  EXPECT_FALSE(exists(installedLogPath()));
}

// An uninstall stopped by a file a program holds puts back what it moved
// aside; a file whose saved copy went and that cannot come back is named by
// an error line, and the next run finds its feature broken, so that it is
// written again.
TEST_F(InstallationSequencesTest, AStoppedUninstallLeavesWhatCannotComeBackToTheNextRun) {
  preparePayload(kThreeFeatures);
  run();
  ASSERT_EQ(process().getState(), instlogic::RunStateDone);
  destroyProcess();
  makeRunController();
  preparePayload(kThreeFeatures, instlogic::WizardModeUninstall);
  ASSERT_TRUE(controller().loadInstalledState());
  controller().prepareUninstall();
  recording().reportInUse(inTarget(u"tool.txt"));
  // The saved copy of the help file is lost as soon as it is made.
  struct LosingObserver final : testsupport::RecordingObserver {
    using RecordingObserver::RecordingObserver;
    void onFile(const CowString& path, std::uint64_t index) override {
      RecordingObserver::onFile(path, index);
      if (zelutils::fileNameOf(path) != u"help.txt") return;
      const CowString folder = controller->getPackagesRollbackFolder();
      for (const platform::FolderEntry& entry : platform::listFolder(*side, folder)) {
        side->deleteFile(platform::joinPath(folder, entry.name));
      }
    }
    instlogic::InstallerController* controller = nullptr;
    platform::PlatformAccess* side = nullptr;
  };
  LosingObserver losing(&controller());
  losing.controller = &controller();
  losing.side = platform().get();
  testsupport::LogCapture capture;
  {
    InstallationProcess uninstall(controller(), controller().getPayloadArchive(), &losing);
    uninstall.startInstallation();
    uninstall.waitForEnd();
    EXPECT_EQ(uninstall.getState(), instlogic::RunStateFailed);
  }
  EXPECT_EQ(contentOf(inTarget(u"app.exe")), Bytes(3000, 7));
  EXPECT_EQ(contentOf(inTarget(u"sub\\data.bin")), Bytes(500, 9));
  EXPECT_TRUE(exists(inTarget(u"tool.txt")));
  EXPECT_FALSE(exists(inTarget(u"help.txt")));
  bool named = false;
  for (const std::u16string& line : capture.lines()) {
    named = named || line.find(u"help.txt did not come back") != std::u16string::npos;
  }
  EXPECT_TRUE(named);
  destroyProcess();
  makeRunController();
  preparePayload(kThreeFeatures);
  ASSERT_TRUE(controller().loadInstalledState());
  ASSERT_EQ(controller().getMissingFiles().size(), 1u);
  EXPECT_EQ(zelutils::fileNameOf(controller().getMissingFiles()[0]), u"help.txt");
  const std::shared_ptr<instlogic::InstalledLog> log = controller().getInstalledLog();
  ASSERT_EQ(log->getFeatureCount(), 3u);
  for (unsigned i = 0; i < log->getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> feature = log->getFeature(i);
    const bool help = feature->fullName().view().ends_with(u"Help");
    EXPECT_EQ(feature->isMarked(), help) << testsupport::utf8(feature->fullName());
  }
}

TEST_F(InstallationSequencesTest, CancelledUninstallEndsCancelledWithNothingRemoved) {
  preparePayload(kThreeFeatures);
  run();
  ASSERT_EQ(process().getState(), instlogic::RunStateDone);
  destroyProcess();

  // The user confirms a cancel while the uninstall waits: for the answer to
  // the running-program question, or for an uninstall command.
  struct CancellingObserver final : testsupport::RecordingObserver {
    using RecordingObserver::RecordingObserver;
    bool askRetryRunningPrograms() override {
      if (cancel) cancel();
      return RecordingObserver::askRetryRunningPrograms();
    }
    std::function<void()> cancel;
  };
  for (const bool inCommand : {false, true}) {
    SCOPED_TRACE(inCommand ? "in a command" : "at the question");
    makeRunController();
    preparePayload(kThreeFeatures, instlogic::WizardModeUninstall);
    ASSERT_TRUE(controller().loadInstalledState());
    // The uninstall choice: nothing stays selected.
    controller().prepareUninstall();
    CancellingObserver observer(&controller());
    InstallationProcess process(controller(), controller().getPayloadArchive(), &observer);
    const auto cancel = [&] {
      process.requestCancel();
      process.confirmCancel();
    };
    std::optional<testsupport::HeldOpenFile> held;
    if (inCommand) {
      auto command = std::make_shared<ScriptedCommand>(instlogic::UninstallCancelled, 0,
                                                       instlogic::UninstallDone);
      command->beforeRun = cancel;
      controller().getUninstallList().push_back(command);
    } else {
      held.emplace(inTarget(u"app.exe").c_str());
      observer.cancel = cancel;
    }
    process.startInstallation();
    process.waitForEnd();
    EXPECT_EQ(process.getState(), instlogic::RunStateCancelled);
    EXPECT_EQ(observer.calls().back(), u"failed(3)");
    EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateCancelled);
    EXPECT_TRUE(exists(installedLogPath()));
    EXPECT_TRUE(exists(inTarget(u"app.exe")));
  }
}

// ---- the wipe

TEST_F(InstallationSequencesTest, WipeOnlyWhenChosenAndAllowedAndNeverAProtectedFolder) {
  struct Row {
    bool chosen;
    const char16_t* allowWipe;
    bool wiped;
  };
  for (const Row row :
       {Row{false, u"Yes", false}, Row{true, u"No", false}, Row{true, u"Yes", true}}) {
    SCOPED_TRACE(testsupport::utf8(row.allowWipe));
    makeRunController();
    writeFile(inTarget(u"old.txt"));
    writeFile(inTarget(u"Data.sdf"));
    writeFile(inTarget(u"data\\kept.txt"));
    writeFile(u"\\Windows\\system.dll");
    writeFile(u"\\Program Files\\Other\\other.txt");
    preparePayload(kThreeFeatures);
    core::ProjectSettings& settings = controller().getInstallData().settings();
    settings.set(core::PropertyAllowWipe, row.allowWipe);
    settings.set(core::PropertyWipeExceptions, u"*.sdf");
    settings.set(core::PropertyWipeExtraFolders, u"\\;\\Windows;\\Program Files\\");
    controller().setWipeOldInstallation(row.chosen);
    testsupport::LogCapture capture;
    run();

    EXPECT_EQ(process().getState(), instlogic::RunStateDone);
    EXPECT_EQ(exists(inTarget(u"old.txt")), !row.wiped);
    EXPECT_EQ(contains(observer().calls(), u"cleaningFolders()"), row.wiped);
    EXPECT_TRUE(exists(inTarget(u"Data.sdf")));
    EXPECT_TRUE(exists(inTarget(u"data\\kept.txt")));
    EXPECT_TRUE(exists(u"\\Windows\\system.dll"));
    EXPECT_TRUE(exists(u"\\Program Files\\Other\\other.txt"));
    if (row.wiped) {
      const std::vector<std::u16string> lines = capture.lines();
      for (const char16_t* refused : {u"\"\"", u"\"\\Windows\"", u"\"\\Program Files\""}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
          return line.find(refused) != std::u16string::npos &&
                 line.find(u"not wiped") != std::u16string::npos;
        })) << testsupport::utf8(refused);
      }
    }
  }
}

// ---- the other runs

TEST_F(InstallationSequencesTest, BackupOnlyAndNewVersionRunsEndWithOneReport) {
  // Without a readable definition the backup reports its refusal; the run is
  // done either way.
  instlogic::InstallerOptions backup;
  backup.backupDefinitionFile = u"\\missing.xml";
  backup.backupArchive = u"\\backup.7z";
  makeRunController(backup);
  preparePayload(kThreeFeatures, instlogic::WizardModeFullBackup);
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateDone);
  EXPECT_EQ(observer().calls().back(), u"backupFinished(1)");
  EXPECT_EQ(observerCallsNamed(u"finished").size() + observerCallsNamed(u"failed").size(), 0u);

  makeRunController();
  preparePayload(kThreeFeatures, instlogic::WizardModeNewVersion);
  run();
  EXPECT_EQ(process().getState(), instlogic::RunStateDone);
  EXPECT_EQ(observer().calls(),
            (std::vector<std::u16string>{u"downloadingNewInstaller()", u"finished()"}));
}

// ---- the device snapshot

TEST_F(InstallationSequencesTest, SnapshotListsFilesAndRegistryDifferences) {
  writeFile(u"\\a\\kept.txt");
  writeFile(u"\\a\\changed.txt");
  ASSERT_TRUE(platform()->setRegistryDword(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, u"v", 1));
  const testsupport::DeviceSnapshot before = snapshot();

  writeFile(u"\\a\\changed.txt", Bytes(5, 2));
  writeFile(u"\\b\\new.txt");
  ASSERT_TRUE(platform()->setRegistryDword(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, u"v", 2));
  ASSERT_TRUE(platform()->setRegistryDword(HKEY_CURRENT_USER, u"Trace", 0, u"hook", 1));
  const std::vector<std::string> differences = before.compare(snapshot(), {u"hkey_current_user"});
  ASSERT_EQ(differences.size(), 4u);
  EXPECT_EQ(differences[0].rfind("changed: HKEY_LOCAL_MACHINE\\Software\\Test:v", 0), 0u);
  EXPECT_EQ(differences[1].rfind("changed: \\a\\changed.txt (file size 4", 0), 0u);
  EXPECT_EQ(differences[2], "only after: \\b (folder)");
  EXPECT_EQ(differences[3].rfind("only after: \\b\\new.txt", 0), 0u);
}

}  // namespace
