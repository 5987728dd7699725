// The rollback plan, the files saved while features are removed, and the
// rollback of a failed or cancelled change run.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/CustomAction.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/LegacyRunRecords.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/engine/RunJournal.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/installed/InstalledLog.h"
#include "platform/DeviceKind.h"
#include "platform/DeviceShortcuts.h"
#include "platform/FileFinder.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/SystemInfo.h"
#include "testsupport/DeviceCopy.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/HeldOpenFile.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using zelutils::CowString;

constexpr const char16_t* kTarget = u"\\Program Files\\Test Program";
// The installed Main's files and their contents.
const std::vector<std::pair<const char16_t*, Bytes>> kMainFiles = {
    {u"main.exe", Bytes(10, 1)}, {u"data\\a.txt", Bytes(20, 2)}, {u"docs\\a.txt", Bytes(30, 3)}};
constexpr std::int64_t kMainReqSpace = 3000;
constexpr std::int64_t kExtrasReqSpace = 1000;

CowString inTarget(const char16_t* name) { return platform::joinPath(kTarget, name); }

// The index of the first line holding the text; -1 when none does.
int lineIndex(const std::vector<std::u16string>& lines, const std::u16string& part) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(part) != std::u16string::npos) return static_cast<int>(i);
  }
  return -1;
}

// A change run: version 1 of Main is installed (three files, two of them
// named "a.txt" in different folders) beside Tools, Main is deselected and
// the new feature Extras selected.
class RollbackTest : public testsupport::InstallRunFixture {
 public:
  using ControllerTest::controller;
  using ControllerTest::platform;
  using InstallRunFixture::recording;

  void SetUp() override { arrangeChange(); }

  // The installed state and the change run's selection on the current
  // controller.
  void arrangeChange() {
    preparePayload({{"Main", {{u"main.exe", Bytes(11, 7)}}},
                    {"Extras", {{u"extras.txt", Bytes(100, 5)}}},
                    {"Tools", {{u"tool.exe", Bytes(12, 8)}}}},
                   WizardModeChange, core::PlatformQ8WinCE);
    const std::shared_ptr<InstalledLog> log = controller().getInstalledLog();
    log->setDefaultVersions();
    InstalledContentRecorder recorder(*log);
    recorder.beginFeature(feature(0));
    for (const auto& [name, content] : kMainFiles) {
      recorder.addFile(inTarget(name), 0);
      writeFile(inTarget(name), content);
    }
    // Tools stays installed as it is, and with it the target folder.
    recorder.beginFeature(feature(2));
    recorder.addFile(inTarget(u"tool.exe"), 0);
    writeFile(inTarget(u"tool.exe"), Bytes(12, 8));
    recorder.commit();
    installedMain_ = log->findFeature(feature(0)->fullName());
    ASSERT_TRUE(installedMain_);
    // Version 1 has no package source any more.
    installedMain_->setVersion(u"1.0");
    installedMain_->setDigest(u"version1");
    installedMain_->setReqSpace(kMainReqSpace);
    feature(1)->setReqSpace(kExtrasReqSpace);
    controller().getFeatureIndex().insert(FeaturePair{installedMain_, feature(0)});
    controller().getFeatureIndex().insert(
        FeaturePair{log->findFeature(feature(2)->fullName()), feature(2)});
    controller().deselectFeature(feature(0));
    recording().setFreeSpace(std::uint64_t{1} << 40, std::uint64_t{1} << 41);
    ASSERT_TRUE(platform::createDirectories(*platform(), controller().getInstallerDataFolder()));
    ASSERT_TRUE(saveInstalledLog(*platform(), *log, installedLogPath()));
  }

  CowString installedLogPath() {
    return platform::joinPath(controller().getInstallerDataFolder(), kInstalledLogFileName);
  }

  std::shared_ptr<core::Feature> feature(unsigned index) {
    return controller().getFeatureRoot()->subFeature(index);
  }
  void writeFile(const CowString& path, const Bytes& bytes) {
    ASSERT_TRUE(platform::createDirectories(*platform(), zelutils::directoryOf(path)));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path));
  }
  bool exists(const CowString& path) { return platform()->exists(path, nullptr); }
  Bytes contentOf(const CowString& path) {
    Bytes bytes;
    platform::readWholeFile(*platform(), bytes, path);
    return bytes;
  }
  // The names in a folder, sorted; empty when it does not exist.
  std::vector<std::u16string> namesIn(const CowString& folder) {
    std::vector<std::u16string> names;
    std::unique_ptr<platform::FileFinder> finder;
    if (!platform()->findFiles(folder, finder)) return names;
    CowString name;
    do {
      finder->name(name);
      if (name != u"." && name != u"..") names.emplace_back(name.view());
    } while (finder->next());
    std::sort(names.begin(), names.end());
    return names;
  }
  void expectMainAsInstalled() {
    for (const auto& [name, content] : kMainFiles) {
      EXPECT_EQ(contentOf(inTarget(name)), content) << testsupport::utf8(name);
    }
  }
  CowString packagesRollbackFolder() { return controller().getPackagesRollbackFolder(); }

  std::shared_ptr<core::Feature> installedMain_;
};

// ---- the plan

struct PlanCase {
  const char* name;
  std::function<void(RollbackTest&)> arrange;
  bool enabled;
  std::uint64_t keptPackageBytes;
  std::uint64_t savedBytes;
};

class RollbackPlanTest : public RollbackTest, public ::testing::WithParamInterface<PlanCase> {
 public:
  using RollbackTest::installedMain_;
};

// The free space at which installBytes + savedBytes + 15 MiB equals the
// free bytes + removedBytes.
constexpr std::uint64_t kExactFree = kExtrasReqSpace + kMainReqSpace + 0xF00000 - kMainReqSpace;

TEST_P(RollbackPlanTest, DecidesWhetherTheRunCanRollBack) {
  const PlanCase& c = GetParam();
  if (c.arrange) c.arrange(*this);
  InstallationProcess::FeatureList toInstall;
  InstallationProcess::FeatureList toRemove;
  controller().computeFeatureChanges(toInstall, toRemove);
  ASSERT_NE(std::find(toRemove.begin(), toRemove.end(), installedMain_), toRemove.end());

  RollbackStore store(controller());
  std::uint64_t kept = 99;
  std::uint64_t saved = 99;
  store.plan(toInstall, toRemove, kept, saved);

  EXPECT_EQ(store.isEnabled(), c.enabled);
  EXPECT_EQ(kept, c.keptPackageBytes);
  EXPECT_EQ(saved, c.savedBytes);
}

void setMode(RollbackTest& test, std::int32_t mode) {
  test.controller().getPageSequence().setMode(mode);
}
void addMainSource(RollbackTest& test, std::int32_t priority, const char16_t* location,
                   std::uint64_t size) {
  test.controller().getPackageRegistry()->addSource(
      *test.controller().getInstalledLog()->getFeature(0), priority, location, size);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RollbackPlanTest,
    ::testing::Values(
        // Without any source the installed files are saved.
        PlanCase{"NoSourceSavesTheFiles", nullptr, true, 0, kMainReqSpace},
        PlanCase{"UpdateMode", [](RollbackTest& t) { setMode(t, WizardModeUpdateFeatures); }, true,
                 0, kMainReqSpace},
        PlanCase{"FirstInstallation", [](RollbackTest& t) { setMode(t, WizardModeInstall); }, false,
                 0, 0},
        PlanCase{"RepairMode", [](RollbackTest& t) { setMode(t, WizardModeRepair); }, false, 0, 0},
        // A web source is not downloaded again: the files are saved.
        PlanCase{"WebSourceSavesTheFiles",
                 [](RollbackTest& t) {
                   addMainSource(t, PackageSourceServer, u"http://example.invalid/main.lzma", 55);
                 },
                 true, 0, kMainReqSpace},
        PlanCase{"PackageFileIsKept",
                 [](RollbackTest& t) {
                   addMainSource(t, PackageSourceFile, u"\\Packages\\main.lzma", 700);
                 },
                 true, 700, 0},
        PlanCase{"FreeSpaceExactlyEnough",
                 [](RollbackTest& t) { t.recording().setFreeSpace(kExactFree, kExactFree * 2); },
                 true, 0, kMainReqSpace},
        PlanCase{
            "FreeSpaceOneByteShort",
            [](RollbackTest& t) { t.recording().setFreeSpace(kExactFree - 1, kExactFree * 2); },
            false, 0, 0},
        // A sum beyond 64 bits is not enough space.
        PlanCase{"SizesBeyond64Bits", [](RollbackTest& t) { t.feature(1)->setReqSpace(INT64_MAX); },
                 false, 0, 0},
        PlanCase{"MissingInstalledFile",
                 [](RollbackTest& t) {
                   ASSERT_TRUE(t.platform()->deleteFile(inTarget(u"docs\\a.txt")));
                 },
                 false, 0, 0},
        PlanCase{"TetheredTarget", [](RollbackTest& t) { t.controller().setTethered(true); }, true,
                 0, kMainReqSpace},
        // An uninstall moves the files aside whatever their source: it needs
        // no room, and puts back the very files.
        PlanCase{"UninstallSavesTheFilesWithoutRoom",
                 [](RollbackTest& t) {
                   setMode(t, WizardModeUninstall);
                   addMainSource(t, PackageSourceFile, u"\\Packages\\main.lzma", 700);
                   t.recording().setFreeSpace(1000, kExactFree * 2);
                 },
                 true, 0, kMainReqSpace},
        // It puts back what there was.
        PlanCase{"UninstallWithAMissingFile",
                 [](RollbackTest& t) {
                   setMode(t, WizardModeUninstall);
                   ASSERT_TRUE(t.platform()->deleteFile(inTarget(u"docs\\a.txt")));
                 },
                 true, 0, kMainReqSpace}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// ---- saving and restoring

// The removal moves each file to a saved copy of its own name (two files of
// one name in different folders included), and a folder that goes with all
// it holds in one move, written down in the run's journal; a run that ends
// without its commit puts them back, one that commits deletes them. Another
// program's file keeps its folder in place. Saved copies an earlier
// installer version left go at the start.
TEST_F(RollbackTest, RemovalSavesTheFilesUnderDistinctNamesUntilTheRunIsSettled) {
  writeFile(platform::joinPath(packagesRollbackFolder(), u"0-a.txt"), Bytes(1, 0));
  writeFile(platform::joinPath(packagesRollbackFolder(), u"12-main.exe"), Bytes(1, 0));
  writeFile(platform::joinPath(packagesRollbackFolder(), u"notes.txt"), Bytes(1, 0));
  for (const bool othersFiles : {false, true}) {
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(std::string(othersFiles ? "another program's files, " : "") +
                   (commit ? "committed" : "not committed"));
      destroyProcess();
      makeRunController();
      arrangeChange();
      makeProcess();
      ASSERT_TRUE(process().getRollbackStore().isEnabled());
      EXPECT_EQ(namesIn(packagesRollbackFolder()), std::vector<std::u16string>{u"notes.txt"});
      if (othersFiles) {
        writeFile(inTarget(u"data\\theirs.txt"), Bytes(4, 4));
        writeFile(inTarget(u"docs\\theirs.txt"), Bytes(4, 4));
      }

      ASSERT_TRUE(process().removeFeatures(false));

      for (const auto& [name, content] : kMainFiles) EXPECT_FALSE(exists(inTarget(name)));
      std::vector<std::u16string> saved = namesIn(packagesRollbackFolder());
      saved.erase(std::find(saved.begin(), saved.end(), u"notes.txt"));
      ASSERT_EQ(saved.size(), 3u);
      const auto savedEndingIn = [&](const std::u16string& end) {
        return std::count_if(saved.begin(), saved.end(),
                             [&](const std::u16string& name) { return name.ends_with(end); });
      };
      if (othersFiles) {
        EXPECT_EQ(savedEndingIn(u"-a.txt"), 2);
        EXPECT_TRUE(exists(inTarget(u"data\\theirs.txt")));
        EXPECT_TRUE(exists(inTarget(u"docs\\theirs.txt")));
      } else {
        // "<n>-data" and "<n>-docs", each a folder with its file.
        EXPECT_FALSE(exists(inTarget(u"data")));
        EXPECT_FALSE(exists(inTarget(u"docs")));
        EXPECT_EQ(savedEndingIn(u"-data"), 1);
        EXPECT_EQ(savedEndingIn(u"-docs"), 1);
        for (const std::u16string& name : saved) {
          if (name.ends_with(u"-data") || name.ends_with(u"-docs")) {
            EXPECT_EQ(namesIn(platform::joinPath(packagesRollbackFolder(), name.c_str())),
                      std::vector<std::u16string>{u"a.txt"});
          }
        }
      }

      if (commit) {
        ASSERT_TRUE(process().getJournal()->commit());
      }
      destroyProcess();
      EXPECT_EQ(namesIn(packagesRollbackFolder()), std::vector<std::u16string>{u"notes.txt"});
      if (commit) {
        for (const auto& [name, content] : kMainFiles) EXPECT_FALSE(exists(inTarget(name)));
      } else {
        expectMainAsInstalled();
      }
      if (othersFiles) {
        EXPECT_TRUE(exists(inTarget(u"data\\theirs.txt")));
        ASSERT_TRUE(platform()->deleteFile(inTarget(u"data\\theirs.txt")));
        ASSERT_TRUE(platform()->deleteFile(inTarget(u"docs\\theirs.txt")));
      }
    }
  }
}

// A file that cannot be saved stays where it is, named in an error line; the
// rollback brings back the others.
TEST_F(RollbackTest, AFileThatCannotBeSavedStaysAndTheRestComesBack) {
  makeProcess();
  recording().reportInUse(inTarget(u"docs\\a.txt"));
  testsupport::LogCapture capture;
  ASSERT_TRUE(process().removeFeatures(false));
  EXPECT_TRUE(exists(inTarget(u"docs\\a.txt")));
  EXPECT_GE(lineIndex(capture.lines(), u"could not be saved for a rollback"), 0);

  process().rollbackInstallation();

  EXPECT_EQ(controller().getInstallState(), InstallStateRolledBack);
  expectMainAsInstalled();
  destroyProcess();
  EXPECT_FALSE(exists(packagesRollbackFolder()));
}

TEST_F(RollbackTest, RollbackAfterACancelBringsTheFilesBack) {
  makeProcess();
  ASSERT_TRUE(process().removeFeatures(false));
  process().setStateForTesting(RunStateCancelled);
  testsupport::LogCapture capture;

  process().rollbackInstallation();

  EXPECT_EQ(process().getState(), RunStateRunning);
  EXPECT_EQ(controller().getInstallState(), InstallStateRolledBack);
  expectMainAsInstalled();
  // The controller's installed log lists Main again.
  EXPECT_TRUE(controller().getInstalledLog()->findFeature(feature(0)->fullName()));
  const std::vector<std::u16string> lines = capture.lines();
  std::vector<int> order;
  for (const char16_t* line :
       {u"Rollback started", u"Rollback - New files removed", u"Rollback - Contents files restored",
        u"Rollback - Packages files restored", u"Rollback prcoedure completed"}) {
    order.push_back(lineIndex(lines, line));
    EXPECT_GE(order.back(), 0) << testsupport::utf8(line);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(observer().callsOf(u"rollbackStarted").size(), 1u);
  destroyProcess();
  EXPECT_FALSE(exists(packagesRollbackFolder()));
}

// A file that does not come back fails the rollback (result code 4), but
// the others are still brought back.
TEST_F(RollbackTest, AFailedMoveBackStillRestoresTheRest) {
  makeProcess();
  ASSERT_TRUE(process().removeFeatures(false));
  recording().failMove(inTarget(u"main.exe"));
  testsupport::LogCapture capture;

  process().rollbackInstallation();

  EXPECT_EQ(controller().getInstallState(), InstallStateRollbackFailed);
  const std::vector<std::u16string> lines = capture.lines();
  EXPECT_GE(lineIndex(lines, u"Rollback - Failed to restore contents file"), 0);
  EXPECT_GE(lineIndex(lines, u"main.exe could not be put back"), 0);
  EXPECT_GE(lineIndex(lines, u"Rollback prcoedure completed"), 0);
  EXPECT_EQ(contentOf(inTarget(u"data\\a.txt")), kMainFiles[1].second);
}

TEST_F(RollbackTest, AFailedChangeRollsBackWhenTheUserAgrees) {
  // Extras cannot take its place.
  recording().failMove(inTarget(u"extras.txt"));
  observer().addAnswer(u"askRollback", true);
  testsupport::LogCapture capture;

  run();

  EXPECT_EQ(controller().getInstallState(), InstallStateRolledBack);
  EXPECT_EQ(observer().callsOf(u"failed"), std::vector<std::u16string>{u"failed(5)"});
  EXPECT_EQ(process().getState(), RunStateFailed);
  expectMainAsInstalled();
  EXPECT_FALSE(exists(inTarget(u"extras.txt")));
  EXPECT_GE(lineIndex(capture.lines(), u"Rollback prcoedure completed"), 0);
  destroyProcess();
  EXPECT_FALSE(exists(packagesRollbackFolder()));
}

TEST_F(RollbackTest, AFailedChangeWithoutConsentKeepsItsState) {
  recording().failMove(inTarget(u"extras.txt"));
  observer().addAnswer(u"askRollback", false);
  run();
  EXPECT_EQ(observer().callsOf(u"failed"), std::vector<std::u16string>{u"failed(1)"});
  EXPECT_FALSE(exists(inTarget(u"main.exe")));
  destroyProcess();
  EXPECT_FALSE(exists(packagesRollbackFolder()));
}

// ---- what earlier runs left

TEST(WorkingFoldersTest, NamesCarryTheProcessThatMadeThem) {
  struct Case {
    const char16_t* name;
    std::optional<std::uint32_t> workingFolder;
  };
  const Case cases[] = {
      {u"KORVANInstaller42", 42u},         {u"KORVANInstaller42-3", 42u},
      {u"KORVANInstaller", std::nullopt},  {u"KORVANInstaller42-", std::nullopt},
      {u"KORVANInstallerX", std::nullopt}, {u"app.exe.~in123-0.tmp", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::utf8(c.name));
    EXPECT_EQ(workingFolderProcess(c.name), c.workingFolder);
  }
}

// A process that ran and ended: its id names no running process.
std::uint32_t endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint32_t>(child);
}

// A run starts by clearing what ended runs left: the copies an earlier
// installer version saved in the rollback folder, and the working folders of
// ended processes; never what a running process (this one) still uses.
TEST_F(RollbackTest, ARunStartsByClearingWhatEndedRunsLeft) {
  const std::u16string ended = shim::fromUtf8(std::to_string(endedProcessId()));
  const std::u16string running = shim::fromUtf8(std::to_string(::getpid()));
  const CowString stale[] = {
      platform::joinPath(controller().getRollbackFolder(), u"setup.exe"),
      platform::joinPath(packagesRollbackFolder(), u"3-main.exe"),
  };
  for (const CowString& path : stale) writeFile(path, Bytes(3, 1));
  CowString temp;
  ASSERT_TRUE(platform()->getTempPath(temp));
  const CowString endedFolder = platform::joinPath(temp, (u"KORVANInstaller" + ended).c_str());
  const CowString runningFolder =
      platform::joinPath(temp, (u"KORVANInstaller" + running + u"-7").c_str());
  writeFile(platform::joinPath(endedFolder, u"payload.tmp"), Bytes(3, 1));
  ASSERT_TRUE(platform::createDirectories(*platform(), runningFolder));

  makeProcess();

  for (const CowString& path : stale) EXPECT_FALSE(exists(path)) << testsupport::utf8(path);
  EXPECT_FALSE(exists(packagesRollbackFolder()));
  EXPECT_FALSE(exists(endedFolder));
  EXPECT_TRUE(exists(runningFolder));
  EXPECT_TRUE(exists(controller().getTempFolder()));
  expectMainAsInstalled();
}

// An uninstall of an earlier installer version wrote each file down in its
// marker before it moved the file aside; the first start of this version
// puts back what the installed log still lists: into folders made again,
// never over a file that is there, and without a last line cut before its
// move. The marker goes.
TEST_F(RollbackTest, TheFilesACutUninstallOfAnEarlierVersionMovedAsideComeBack) {
  const CowString record =
      platform::joinPath(controller().getInstallerDataFolder(), u"Uninstalling.txt");
  const CowString rollback = packagesRollbackFolder();
  const auto saved = [&](const char16_t* name) { return platform::joinPath(rollback, name); };
  writeFile(saved(u"0-main.exe"), Bytes(10, 1));
  writeFile(saved(u"2-a.txt"), Bytes(20, 2));
  writeFile(saved(u"4-a.txt"), Bytes(30, 3));
  writeFile(saved(u"5-tool.exe"), Bytes(4, 4));
  platform::deleteTree(*platform(), kTarget);
  writeFile(inTarget(u"tool.exe"), Bytes(12, 8));
  std::string lines;
  for (const auto& [savedName, name] :
       std::vector<std::pair<const char16_t*, const char16_t*>>{{u"0-main.exe", u"main.exe"},
                                                                {u"2-a.txt", u"data\\a.txt"},
                                                                {u"4-a.txt", u"docs\\a.txt"},
                                                                {u"5-tool.exe", u"tool.exe"}}) {
    lines += testsupport::utf8(saved(savedName)) + "\t" + testsupport::utf8(inTarget(name)) + "\n";
  }
  // Written down, not moved yet.
  lines += testsupport::utf8(saved(u"6-gone.txt")) + "\t" +
           testsupport::utf8(inTarget(u"gone.txt")) + "\n";
  lines += testsupport::utf8(saved(u"7-cut.txt")) + "\t" + testsupport::utf8(inTarget(u"cut"));
  writeFile(record, Bytes(lines.begin(), lines.end()));

  settleLegacyRunRecords(*platform(), controller().getInstallerDataFolder());

  expectMainAsInstalled();
  EXPECT_EQ(contentOf(inTarget(u"tool.exe")), Bytes(12, 8));
  // What nothing puts back goes with the rollback folder.
  EXPECT_FALSE(exists(rollback));
  EXPECT_FALSE(exists(record));
}

// ---- the fault table

// The classes of a failing change: what the device holds after the run.
enum class PointClass {
  // The run rolls back: the device as it was before the run.
  RolledBack,
  // The failure is ignored: the device as after the clean run, but for what
  // the change was writing.
  Completed,
  // A first installation removes what it wrote: the device as it was.
  Undone,
};

const char* className(PointClass point) {
  switch (point) {
    case PointClass::RolledBack:
      return "rolled back";
    case PointClass::Completed:
      return "completed";
    case PointClass::Undone:
      return "undone";
  }
  return "?";
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A device path as the snapshot spells it: "\" separators, lower case.
std::string snapshotPath(const CowString& path) {
  std::string text = testsupport::utf8(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  return lowered(text);
}

// The file a written path stands for: a temporary file written beside it
// ("a.txt.~tmp", "a.txt.~in12-0.tmp") stands for "a.txt".
std::string writtenFile(const std::string& path) {
  const std::size_t temporary = path.rfind(".~");
  const std::size_t name = path.rfind('\\');
  if (temporary == std::string::npos || (name != std::string::npos && temporary < name)) {
    return path;
  }
  return path.substr(0, temporary);
}

std::string fileNameOf(const std::string& path) {
  const std::size_t name = path.rfind('\\');
  return name == std::string::npos ? path : path.substr(name + 1);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Shortcut files are written anew by a rollback: their times are their own.
bool isShortcutFile(const std::string& path) { return endsWith(path, ".lnk"); }

// What a comparison leaves out: files by their path, registry keys or values
// with what lies below them, and shortcut files by their name.
struct LeftOut {
  std::vector<std::string> files;
  std::vector<std::string> registry;
  std::vector<std::string> shortcutNames;
  // Folders with what lies below them.
  std::vector<std::string> folders;

  bool covers(const std::string& entry) const {
    const std::string path = lowered(entry);
    for (const std::string& folder : folders) {
      if (path.rfind(folder, 0) == 0 &&
          (path.size() == folder.size() || path[folder.size()] == '\\')) {
        return true;
      }
    }
    for (const std::string& file : files) {
      if (path == file) return true;
    }
    for (const std::string& key : registry) {
      if (path.rfind(key, 0) == 0 &&
          (path.size() == key.size() || path[key.size()] == '\\' || path[key.size()] == ':')) {
        return true;
      }
    }
    for (const std::string& name : shortcutNames) {
      if (fileNameOf(path) == name) return true;
    }
    return false;
  }
};

// The entries of two snapshots that differ, leaving out what `leftOut`
// covers; where `withTimes` is false, last-write times are not compared.
std::vector<std::string> snapshotDifferences(const testsupport::DeviceSnapshot& expected,
                                             const testsupport::DeviceSnapshot& actual,
                                             const LeftOut& leftOut, bool withTimes) {
  const auto withoutTime = [](const std::string& description) {
    return description.substr(0, description.find(" time "));
  };
  std::vector<std::string> differences;
  std::map<std::string, std::pair<std::string, std::string>> both;
  for (const auto& [path, description] : expected.entries()) both[path].first = description;
  for (const auto& [path, description] : actual.entries()) both[path].second = description;
  for (const auto& [path, descriptions] : both) {
    if (leftOut.covers(path)) continue;
    if (descriptions.first == descriptions.second) continue;
    // With times, a link the rollback wrote anew differs from the one it
    // saved even where its text is the same.
    if (!withTimes && withoutTime(descriptions.first) == withoutTime(descriptions.second)) {
      continue;
    }
    differences.push_back(path + ": " + descriptions.first + " -> " + descriptions.second);
  }
  return differences;
}

class RollbackFaultTableTest;

// One row of the fault table.
struct FaultScenario {
  const char* name;
  // Makes the installed state the run starts from, once; none when null.
  std::function<void(RollbackFaultTableTest&)> install;
  // Arranges the run on a fresh controller over that state.
  std::function<void(RollbackFaultTableTest&)> arrange;
  // What a failing change of feature content or of the installed log gives.
  PointClass contentFailure;
  // What a failing write of an installer copy gives: a current copy is
  // written before the features (the run stops with nothing changed), an
  // outdated one with the recording.
  PointClass copyFailure;
};

void PrintTo(const FaultScenario& scenario, std::ostream* out) { *out << scenario.name; }

// A CE device kind whose shortcuts are link files.
constexpr std::int32_t kLinkDeviceKind = platform::DeviceKindBrevikQrxb;
constexpr std::int32_t kLinkPlatform = core::PlatformQRXB;
constexpr std::uint64_t kPackageTime = 133000000000000000ull;

class RollbackFaultTableTest : public RollbackTest,
                               public ::testing::WithParamInterface<FaultScenario> {
 public:
  using RollbackTest::arrangeChange;
  using RollbackTest::feature;

  // Each row makes its own installed state.
  void SetUp() override {}

  // The product: Main with files in two folders, registry values and a
  // shortcut, and Tools. Version 2 changes Main's files.
  std::vector<testsupport::RunFeature> product(int version) {
    auto items = std::make_shared<core::Feature>();
    auto key =
        std::make_shared<core::RegistryKey>(CowString(u"Software"), core::RegistryKeyAutomatic);
    items->registry()->root(core::RegistryRootLocalMachine)->addChild(key);
    for (const char16_t* name : {u"Test Maker", u"Test Program"}) {
      auto child = std::make_shared<core::RegistryKey>(CowString(name), core::RegistryKeyAutomatic);
      key->addChild(child);
      key = child;
    }
    key->addChild(std::make_shared<core::RegistryValue>(
        CowString(u"Version"), core::RegistryFormatDword, version == 1 ? u"1" : u"2"));
    key->addChild(std::make_shared<core::RegistryValue>(
        CowString(u"Home"), core::RegistryFormatString, u"<TARGETDIR>"));
    auto shortcut = std::make_shared<core::Shortcut>();
    shortcut->setName(u"Test App");
    shortcut->setLinkedTo(u"<TARGETDIR>/app.exe");
    items->addShortcut(shortcut);
    const auto byte = static_cast<std::uint8_t>(version);
    testsupport::RunFeature main{"Main",
                                 {{u"app.exe", Bytes(300, byte), 0, kPackageTime},
                                  {u"doc\\readme.txt", Bytes(50, byte), 0, kPackageTime}},
                                 true,
                                 items};
    if (version == 2) main.files.push_back({u"doc\\news.txt", Bytes(20, 9), 0, kPackageTime});
    testsupport::RunFeature tools{"Tools", {{u"tool.txt", Bytes(40, 1), 0, kPackageTime}}};
    return {main, tools};
  }

  // Loads the product's payload for the run (with a device installer for
  // the installer copies) and gives its features their versions.
  void prepareProduct(int version, std::int32_t mode) {
    addPayloadEntry(CowString(u"DeviceInstaller_") + core::platformName(kLinkPlatform, true),
                    Bytes(64, 0x7f));
    preparePayload(product(version), mode, kLinkPlatform);
    setVersion(0, version == 1 ? u"1.0" : u"2.0", version == 1 ? u"main1" : u"main2");
    setVersion(1, u"1.0", u"tools1");
  }

  // Sources are kept under the feature's version and digest: they move
  // with them.
  void setVersion(unsigned index, const char16_t* version, const char16_t* digest) {
    PackageRegistry& registry = *controller().getPackageRegistry();
    const std::shared_ptr<core::Feature> offered = feature(index);
    std::vector<PackageSource> sources;
    registry.getSources(*offered, sources);
    registry.removeSources(*offered);
    offered->setVersion(version);
    offered->setDigest(digest);
    for (const PackageSource& source : sources) {
      registry.addSource(*offered, source.priority, source.location, source.size);
    }
  }

  // A device of the link kind with the folders a real one has.
  void makeLinkDevice() {
    makeRunController({}, kLinkDeviceKind);
    CowString programsMenu;
    ASSERT_TRUE(platform()->getSpecialFolderPath(CSIDL_PROGRAMS, programsMenu));
    ASSERT_TRUE(platform::createDirectories(*platform(), programsMenu));
    ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Program Files"));
  }

  // Version 1 installed by a first installation.
  void installVersion1() {
    makeLinkDevice();
    prepareProduct(1, WizardModeInstall);
    run();
    ASSERT_EQ(controller().getInstallState(), InstallStateChanged);
    destroyProcess();
  }

  // The update to version 2 of the installed version 1. The installed
  // installer copy is outdated (made with another daily-build setting), so
  // the update writes new copies.
  void arrangeUpdate(bool withWebSource) {
    makeRunController();
    prepareProduct(2, WizardModeUpdateFeatures);
    ASSERT_TRUE(controller().loadInstalledState());
    controller().setInstalledStateForTesting(0, true, false, true, {});
    controller().getPageSequence().setMode(WizardModeUpdateFeatures);
    recording().setFreeSpace(std::uint64_t{1} << 40, std::uint64_t{1} << 41);
    const std::shared_ptr<core::Feature> installedMain =
        controller().getInstalledLog()->findFeature(feature(0)->fullName());
    ASSERT_TRUE(installedMain);
    if (withWebSource) {
      // As a bulletin registers it: the files are saved, not downloaded.
      controller().getPackageRegistry()->addSource(*installedMain, PackageSourceServer,
                                                   u"http://example.invalid/main1.lzma", 300);
    }
  }

  // The change run of the other tests.
  void arrangeChangeRun() {
    makeRunController();
    arrangeChange();
  }

  // The repair (wizard mode 9) of version 1 without its readme file.
  void arrangeRepair() {
    makeRunController();
    prepareProduct(1, WizardModeRepairBroken);
    ASSERT_TRUE(platform()->deleteFile(inTarget(u"doc\\readme.txt")));
    ASSERT_TRUE(controller().loadInstalledState());
    const std::shared_ptr<core::Feature> installedMain =
        controller().getInstalledLog()->findFeature(feature(0)->fullName());
    ASSERT_TRUE(installedMain);
    installedMain->setMarked(true);
    controller().getPageSequence().setMode(WizardModeRepairBroken);
    recording().setFreeSpace(std::uint64_t{1} << 40, std::uint64_t{1} << 41);
  }

  // Runs the arranged run with the rollback accepted and expects the device
  // as it was before it (but for the controller's working folder).
  void expectRolledBackToTheStateBefore() {
    const std::vector<std::u16string> skip = {u"\\Storage Card"};
    const testsupport::DeviceSnapshot before = testsupport::DeviceSnapshot::take(*platform(), skip);
    LeftOut workingFolder;
    workingFolder.folders.push_back(snapshotPath(controller().getTempFolder()));
    observer().addAnswer(u"askRollback", true);
    run();
    EXPECT_EQ(controller().getInstallState(), InstallStateRolledBack);
    destroyProcess();
    destroyController();
    EXPECT_EQ(snapshotDifferences(before, testsupport::DeviceSnapshot::take(*platform(), skip),
                                  workingFolder, true),
              std::vector<std::string>{});
  }

  // The first installation of version 1.
  void arrangeFirstInstallation() {
    makeRunController();
    prepareProduct(1, WizardModeInstall);
    recording().setFreeSpace(std::uint64_t{1} << 40, std::uint64_t{1} << 41);
  }
};

// The class of a change: a write of feature content (a file the installed
// log records), of the installed log, of "data.xml", of the first-installation
// records or of an installer copy,
// and a registration (the product's registry key and values, its shortcut)
// fail the run; every other failure is ignored. next: the change after it in
// the clean run (a key the removal opens to delete a value from is created
// too, and its failure is ignored).
PointClass classOf(const testsupport::RecordingPlatformAccess::Change& change,
                   const testsupport::RecordingPlatformAccess::Change* next,
                   const std::set<std::string>& contentFiles, const FaultScenario& scenario) {
  using Change = testsupport::RecordingPlatformAccess::Change;
  if (change.kind != Change::Write) {
    const auto isProductKey = [](const Change& c) {
      return lowered(testsupport::utf8(c.target)).find("test maker") != std::string::npos;
    };
    // A key made on the way to the product's key (its parent "Software")
    // fails the product's registrations as the product's own key does.
    const std::string target = lowered(testsupport::utf8(change.target));
    const bool parentOfProductKey =
        change.kind == Change::CreateKey && next != nullptr && next->kind == Change::CreateKey &&
        isProductKey(*next) &&
        lowered(testsupport::utf8(next->target)).rfind(target + "\\", 0) == 0;
    const bool productKey = isProductKey(change) || parentOfProductKey;
    const bool written =
        change.kind == Change::SetValue || (change.kind == Change::CreateKey &&
                                            (next == nullptr || next->kind != Change::DeleteValue));
    return productKey && written ? scenario.contentFailure : PointClass::Completed;
  }
  const std::string file = writtenFile(snapshotPath(change.target));
  const std::string name = fileNameOf(file);
  if (name == "setup.exe" || name == "setup.kires") return scenario.copyFailure;
  // A change whose entry cannot be written is not made: the run fails.
  if (endsWith(name, ".journal")) return PointClass::Undone;
  const bool content = contentFiles.count(file) != 0;
  const bool records = name == "installedlog.xml" || name == "data.xml" || name == "_install.xml" ||
                       name == "_config.xml";
  return content || records || isShortcutFile(file) ? scenario.contentFailure
                                                    : PointClass::Completed;
}

// The files the installed log records, as the snapshot spells them.
void addRecordedFiles(const core::ContentNode& folder, std::set<std::string>& files) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> node = folder.child(i);
    if (node->isFile()) {
      files.insert(snapshotPath(node->name()));
    } else {
      addRecordedFiles(*node, files);
    }
  }
}

// What a completed run may hold differently from the clean run: the file
// the failed change was writing (for a shortcut every file of that
// shortcut), or the registry key or value with what lies below it.
LeftOut leftOutFor(const testsupport::RecordingPlatformAccess::Change& change) {
  using Change = testsupport::RecordingPlatformAccess::Change;
  LeftOut leftOut;
  if (change.kind == Change::Write) {
    const std::string file = writtenFile(snapshotPath(change.target));
    const std::string name = fileNameOf(file);
    if (isShortcutFile(file)) {
      leftOut.shortcutNames.push_back(name);
    } else {
      leftOut.files.push_back(file);
    }
    return leftOut;
  }
  std::string key = snapshotPath(change.target);
  if (change.kind == Change::SetValue || change.kind == Change::DeleteValue) {
    key += ":" + lowered(testsupport::utf8(change.valueName));
  }
  leftOut.registry.push_back(key);
  return leftOut;
}

// Every change the run makes (a file write or a registry change) fails in
// turn on a fresh copy of the installed state, and the device must end in
// the state defined for that change. Prints the number of points per class
// and the share of points that end in their defined state.
TEST_P(RollbackFaultTableTest, EveryFailingChangeLeavesADefinedState) {
  const FaultScenario& scenario = GetParam();
  if (scenario.install) {
    ASSERT_NO_FATAL_FAILURE(scenario.install(*this));
  }
  destroyProcess();
  destroyController();
  testsupport::DeviceCopy device(deviceFolder());
  device.save();
  const std::vector<std::u16string> skip = {u"\\Storage Card"};
  CalibrationLimits limits;
  limits.smallFileCount = 1;
  limits.largeFileCount = 1;
  limits.largeFileBytes = 1000;

  // Runs once with change `failing` failing (0: none): the snapshots
  // before the run and once the process and the controller are gone, the
  // result code and the changes.
  struct Point {
    testsupport::DeviceSnapshot before;
    testsupport::DeviceSnapshot after;
    std::int32_t code = -1;
    std::vector<testsupport::RecordingPlatformAccess::Change> changes;
    // The feature files the installed log records after the run.
    std::set<std::string> contentFiles;
    // The controller's working folder, gone with it.
    LeftOut workingFolder;
    // The engine's log lines, then the observer's calls.
    std::vector<std::u16string> log;
  };
  const auto runPoint = [&](int failing) {
    Point point;
    device.restore();
    scenario.arrange(*this);
    point.workingFolder.folders.push_back(snapshotPath(controller().getTempFolder()));
    point.before = testsupport::DeviceSnapshot::take(*platform(), skip);
    observer().addAnswer(u"askRollback", true);
    makeProcess().setCalibrationLimitsForTesting(limits);
    recording().armChanges();
    recording().failChange(failing);
    testsupport::LogCapture capture;
    run();
    point.log = capture.lines();
    for (const std::u16string& call : observer().calls()) point.log.push_back(call);
    point.code = controller().getInstallState();
    point.changes = recording().changes();
    const std::shared_ptr<InstalledLog> log = controller().getInstalledLog();
    for (unsigned i = 0; i < log->getFeatureCount(); ++i) {
      addRecordedFiles(*log->getFeature(i)->contentRoot(), point.contentFiles);
    }
    destroyProcess();
    destroyController();
    point.after = testsupport::DeviceSnapshot::take(*platform(), skip);
    return point;
  };

  const Point clean = runPoint(0);
  ASSERT_FALSE(HasFatalFailure());
  if (clean.code != InstallStateChanged) {
    for (const std::u16string& line : clean.log) {
      std::cout << testsupport::utf8(CowString(line.c_str())) << "\n";
    }
  }
  ASSERT_EQ(clean.code, InstallStateChanged);
  ASSERT_FALSE(clean.before.compare(clean.after).empty());
  const int points = static_cast<int>(clean.changes.size());
  ASSERT_GT(points, 0);
  std::map<PointClass, std::pair<int, int>> byClass;  // points, passed
  int passed = 0;
  for (int n = 1; n <= points; ++n) {
    const testsupport::RecordingPlatformAccess::Change& change = clean.changes[n - 1];
    const PointClass expectedClass =
        classOf(change, n < points ? &clean.changes[n] : nullptr, clean.contentFiles, scenario);
    std::cout << "  " << n << " " << className(expectedClass) << ": "
              << testsupport::utf8(change.target) << " " << testsupport::utf8(change.valueName)
              << "\n";
    const Point point = runPoint(n);
    ASSERT_FALSE(HasFatalFailure());
    // Every run starts from the same state (files the arrangement writes
    // carry the time of their own run).
    ASSERT_EQ(snapshotDifferences(clean.before, point.before, point.workingFolder, false),
              std::vector<std::string>{});
    std::vector<std::string> difference;
    std::int32_t expected = InstallStateChanged;
    switch (expectedClass) {
      case PointClass::RolledBack:
        expected = InstallStateRolledBack;
        difference = snapshotDifferences(point.before, point.after, point.workingFolder, true);
        break;
      case PointClass::Undone:
        expected = InstallStateFailed;
        difference = snapshotDifferences(point.before, point.after, point.workingFolder, true);
        break;
      case PointClass::Completed:
        // Files the two runs wrote carry the time of their own run.
        difference = snapshotDifferences(clean.after, point.after, leftOutFor(change), false);
        break;
    }
    ++byClass[expectedClass].first;
    if (point.code == expected && difference.empty()) {
      ++passed;
      ++byClass[expectedClass].second;
      continue;
    }
    ADD_FAILURE() << scenario.name << " change " << n << " (" << testsupport::utf8(change.target)
                  << " " << testsupport::utf8(change.valueName) << ", " << className(expectedClass)
                  << "): result " << point.code << ", expected " << expected;
    for (const std::string& line : difference) ADD_FAILURE() << "  " << line;
  }
  std::cout << scenario.name << ": " << points << " points, " << passed << " passed";
  for (const auto& [pointClass, counts] : byClass) {
    std::cout << "; " << className(pointClass) << " " << counts.second << "/" << counts.first;
  }
  std::cout << "; defined state after a failure at any change: " << (100.0 * passed / points)
            << "%\n";
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RollbackFaultTableTest,
    ::testing::Values(
        FaultScenario{"UpdateWithWebSource", [](RollbackFaultTableTest& t) { t.installVersion1(); },
                      [](RollbackFaultTableTest& t) { t.arrangeUpdate(true); },
                      PointClass::RolledBack, PointClass::RolledBack},
        FaultScenario{"UpdateWithoutSource", [](RollbackFaultTableTest& t) { t.installVersion1(); },
                      [](RollbackFaultTableTest& t) { t.arrangeUpdate(false); },
                      PointClass::RolledBack, PointClass::RolledBack},
        // A product whose platforms make the run count as tethered.
        FaultScenario{"TetheredUpdate", [](RollbackFaultTableTest& t) { t.installVersion1(); },
                      [](RollbackFaultTableTest& t) {
                        t.arrangeUpdate(false);
                        t.controller().setTethered(true);
                      },
                      PointClass::RolledBack, PointClass::RolledBack},
        // Main deselected, Extras selected; Tools' payload entry is its source.
        FaultScenario{"Change", nullptr, [](RollbackFaultTableTest& t) { t.arrangeChangeRun(); },
                      PointClass::RolledBack, PointClass::Undone},
        FaultScenario{"FirstInstallation", [](RollbackFaultTableTest& t) { t.makeLinkDevice(); },
                      [](RollbackFaultTableTest& t) { t.arrangeFirstInstallation(); },
                      PointClass::Undone, PointClass::Undone}),
    [](const ::testing::TestParamInfo<FaultScenario>& info) { return info.param.name; });

// A first installation whose maintenance copy cannot be written (a full
// disk at its first bytes) fails and leaves the device as it was: it must
// not report success with a product that cannot be uninstalled.
TEST_F(RollbackFaultTableTest, AFailedInstallerCopyFailsTheFirstInstallation) {
  makeLinkDevice();
  destroyController();
  arrangeFirstInstallation();
  const std::vector<std::u16string> skip = {u"\\Storage Card"};
  const testsupport::DeviceSnapshot before = testsupport::DeviceSnapshot::take(*platform(), skip);
  const CowString dataFolder = controller().getInstallerDataFolder();
  ASSERT_FALSE(exists(dataFolder));
  makeProcess();
  // The maintenance copy's first write fails, whatever the run wrote down
  // before it.
  bool failed = false;
  recording().setWriteHook([&](const CowString& path, std::int32_t) {
    if (failed || zelutils::fileNameOf(path).left(10) != u"setup.exe.") return;
    failed = true;
    recording().armChanges();
    recording().failChange(1);
  });
  testsupport::LogCapture capture;
  run();
  recording().setWriteHook(nullptr);
  ASSERT_TRUE(failed);

  EXPECT_EQ(controller().getInstallState(), InstallStateFailed);
  EXPECT_EQ(observer().callsOf(u"failed"), std::vector<std::u16string>{u"failed(1)"});
  EXPECT_EQ(observer().callsOf(u"finished"), std::vector<std::u16string>{});
  EXPECT_GE(lineIndex(capture.lines(), u"setup.exe could not be written"), 0);
  EXPECT_FALSE(exists(dataFolder));
  const CowString tempFolder = controller().getTempFolder();
  destroyProcess();
  destroyController();
  LeftOut workingFolder;
  workingFolder.folders.push_back(snapshotPath(tempFolder));
  EXPECT_EQ(snapshotDifferences(before, testsupport::DeviceSnapshot::take(*platform(), skip),
                                workingFolder, true),
            std::vector<std::string>{});
}

// A file of the installed version held open by a program can be neither
// saved nor replaced: the update fails, and the rollback brings back every
// other file and all the registrations of version 1.
TEST_F(RollbackFaultTableTest, AnUpdateOverAFileHeldOpenEndsAsVersionOneLeftIt) {
  installVersion1();
  destroyController();
  arrangeUpdate(false);
  const testsupport::HeldOpenFile held(std::u16string(inTarget(u"doc\\readme.txt").view()));
  expectRolledBackToTheStateBefore();
}

// The rollback makes the registrations the installed log records of version
// 1 and runs none of the failed version's hook actions.
TEST_F(RollbackFaultTableTest, ARollbackRunsNoneOfTheFailedVersionsActions) {
  installVersion1();
  destroyController();
  arrangeUpdate(false);
  auto stamp = std::make_shared<core::CustomAction>();
  stamp->setName(u"Stamp");
  stamp->setCommand(
      u"function execEx() HalOut.writeRegistryStringValue(\"HKEY_LOCAL_MACHINE\", "
      u"\"Software\\\\Test Maker\\\\Test Program\", \"DEFAULT\", \"Stamp\", \"installed 2.0\") "
      u"return \"0\", \"\" end");
  core::InstallData& data = controller().getInstallData();
  ASSERT_TRUE(data.addCustomAction(stamp));
  data.setCustomActionsSequence(u"[INSTALL-REGISTRY]Stamp;[INSTALL-SCRIPT]Stamp;");
  // Version 2's new file cannot take its place.
  recording().failMove(inTarget(u"doc\\news.txt"));
  expectRolledBackToTheStateBefore();
}

// A repair of a broken installation that meets a full disk leaves what was
// there before it.
TEST_F(RollbackFaultTableTest, AFailedRepairLeavesTheInstallationAsBefore) {
  installVersion1();
  destroyController();
  arrangeRepair();
  // The missing file cannot be written back, after the others were.
  recording().failMove(inTarget(u"doc\\readme.txt"));
  expectRolledBackToTheStateBefore();
}

// What runs of an earlier installer version wrote down, settled once at the
// first start of this version.
class LegacyRunRecordsTest : public testsupport::DeviceTest {
 protected:
  void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  const std::shared_ptr<testsupport::DevicePlatformAccess> device_ =
      std::make_shared<testsupport::DevicePlatformAccess>();
};

// The folders such a run made: those the installed log does not record go
// once empty, deepest first, named in the data folder or above it (a last
// line a power loss cut names none), and the records go.
TEST_F(LegacyRunRecordsTest, TheFoldersARunMadeGoOnceEmpty) {
  const CowString data(u"\\HardDisk\\Installer\\_A\\{P}");
  const std::filesystem::path root = deviceFsRoot();
  std::filesystem::create_directories(root / "Program Files" / "X" / "bin");
  std::filesystem::create_directories(root / "Program Files" / "X" / "Kept");
  write(root / "Program Files" / "X" / "Kept" / "mine.txt", "mine");
  std::filesystem::create_directories(root / "Program Files" / "X" / "Cut");
  write(root / "HardDisk" / "Installer" / "_A" / "{P}" / "MadeFolders.txt",
        "\\Program Files\\X\n\\Program Files\\X\\bin\n\\Program Files\\X\\Kept\n"
        "\\Program Files\\X\\Cut");
  write(root / "{P}.MadeFolders.txt",
        "\\HardDisk\n\\HardDisk\\Installer\n\\HardDisk\\Installer\\_A\n\\HardDisk\\Installer\\_A\\{P}\n");

  settleLegacyRunRecords(*device_, data);

  EXPECT_FALSE(std::filesystem::exists(root / "HardDisk"));
  EXPECT_FALSE(std::filesystem::exists(root / "{P}.MadeFolders.txt"));
  EXPECT_FALSE(std::filesystem::exists(root / "Program Files" / "X" / "bin"));
  EXPECT_TRUE(std::filesystem::exists(root / "Program Files" / "X" / "Kept" / "mine.txt"));
  EXPECT_TRUE(std::filesystem::exists(root / "Program Files" / "X" / "Cut"));
}

// The record of the files such a run wrote: settled, each file it names
// that the installed log does not list goes (names compared without regard
// to case and separators; a last line a power loss cut is no file), and
// without a log the registry keys as they stood come back; with a log that
// cannot be read nothing of the product goes.
TEST_F(LegacyRunRecordsTest, TheFilesARunWroteThatNoLogListsGo) {
  const CowString data(u"\\Windows\\Data\\{P}");
  const std::filesystem::path dataHost = deviceFsRoot() / "Windows" / "Data" / "{P}";
  const std::filesystem::path product = deviceFsRoot() / "P";
  constexpr std::int32_t kView = platform::RegistryViewForce64;
  InstalledLog listing;
  auto feature = std::make_shared<core::Feature>();
  feature->setName(u"Main");
  auto top = std::make_shared<core::FolderNode>(CowString());
  auto folder = std::make_shared<core::FolderNode>(CowString(u"/P"));
  feature->contentRoot()->addChild(top);
  top->addChild(folder);
  folder->addChild(std::make_shared<core::FileNode>(CowString(u"/p/LISTED.txt")));
  listing.addFeature(feature);

  struct Case {
    const char* name;
    std::function<void()> log;
    std::vector<std::string> left;
    const char16_t* value;  // of the key the run changed, afterwards
  };
  const std::filesystem::path logFile = dataHost / "InstalledLog.xml";
  const Case cases[] = {
      {"a log that lists one of them",
       [&] { ASSERT_TRUE(saveInstalledLog(*device_, listing, data + u"\\InstalledLog.xml")); },
       {"cut.txt", "listed.txt"},
       u"new"},
      {"no log", [&] { std::filesystem::remove(logFile); }, {"cut.txt"}, u"old"},
      {"a log that cannot be read",
       [&] { write(logFile, "<data>"); },
       {"cut.txt", "listed.txt", "new.txt"},
       u"new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(product / "_ki_tm");
    for (const char* name : {"listed.txt", "new.txt", "cut.txt"}) write(product / name, "x");
    ASSERT_TRUE(device_->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\P", kView, u"Dir",
                                           u"old", false));
    // The key as it stood, the files, the calibration's folder, and a
    // power loss while the last line was written.
    write(dataHost / "WrittenFiles.txt",
          "|key|HKLM|Software\\P|0|1\n|value|Dir|1|6f006c0064000000\n|keys\n"
          "\\P\\listed.txt\n/P/new.txt\n|calibration|\\P\n\\P\\cut.txt");
    ASSERT_TRUE(device_->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\P", kView, u"Dir",
                                           u"new", false));
    c.log();
    settleLegacyRunRecords(*device_, data);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(product)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    EXPECT_FALSE(std::filesystem::exists(dataHost / "WrittenFiles.txt"));
    CowString dir;
    ASSERT_TRUE(device_->getRegistryString(HKEY_LOCAL_MACHINE, u"Software\\P", kView, u"Dir", dir));
    EXPECT_EQ(dir, CowString(c.value));
  }
}

// Replacements such a run cut between their steps: of a whole file (its new
// content "<file>.~tmp", its old content "<file>.~old") and of the
// maintenance copy's pair ("<name>.~cp<n>.tmp", "<name>.~old<n>.tmp").
TEST_F(LegacyRunRecordsTest, ACutReplacementEndsWithOneWholeCopy) {
  const CowString data(u"\\Windows\\Data\\{P}");
  const std::filesystem::path dataHost = deviceFsRoot() / "Windows" / "Data" / "{P}";
  const std::string whole = "<data><InstalledProgramName>N</InstalledProgramName></data>";
  const std::string cut = "<data><Installed";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::pair<std::string, std::string>> left;
  };
  const Case cases[] = {
      {"a whole new log and the old one aside",
       {{"InstalledLog.xml.~tmp", whole}, {"InstalledLog.xml.~old", "old"}},
       {{"InstalledLog.xml", whole}}},
      {"a new log cut while written",
       {{"InstalledLog.xml.~tmp", cut}, {"InstalledLog.xml.~old", "old"}},
       {{"InstalledLog.xml", "old"}}},
      {"the new log in place, the old one aside",
       {{"InstalledLog.xml", whole}, {"InstalledLog.xml.~old", "old"}},
       {{"InstalledLog.xml", whole}}},
      {"the old pair aside, the new program in place",
       {{"setup.exe", "new program"},
        {"setup.exe.~old12-0.tmp", "old program"},
        {"setup.kires.~cp12-1.tmp", "new payload"},
        {"setup.kires.~old12-2.tmp", "old payload"}},
       {{"setup.exe", "new program"}, {"setup.kires", "new payload"}}},
      {"a new pair written, the renames not begun",
       {{"setup.exe", "old program"},
        {"setup.kires", "old payload"},
        {"setup.exe.~cp12-0.tmp", "new program"},
        {"setup.kires.~cp12-1.tmp", "new pa"}},
       {{"setup.exe", "old program"}, {"setup.kires", "old payload"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dataHost);
    for (const auto& [name, content] : c.files) write(dataHost / name, content);
    settleLegacyRunRecords(*device_, data);
    std::vector<std::pair<std::string, std::string>> left;
    for (const auto& entry : std::filesystem::directory_iterator(dataHost)) {
      std::ifstream in(entry.path(), std::ios::binary);
      left.emplace_back(entry.path().filename().string(),
                        std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace instlogic
