// The rollback plan, the files saved while features are removed, and the
// rollback of a failed or cancelled change run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Feature.h"
#include "core/Platforms.h"
#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/installed/InstalledLog.h"
#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/DeviceSnapshot.h"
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
  EXPECT_EQ(exists(packagesRollbackFolder()), c.enabled && c.savedBytes != 0);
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
        PlanCase{"TetheredTarget", [](RollbackTest& t) { t.controller().setTethered(true); }, false,
                 0, 0}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// ---- saving and restoring

TEST_F(RollbackTest, RemovalSavesTheFilesUnderDistinctNamesAndTheStoreCleansUp) {
  // Left by an earlier run that ended without cleaning up.
  writeFile(platform::joinPath(packagesRollbackFolder(), u"0-a.txt"), Bytes(1, 0));
  writeFile(platform::joinPath(packagesRollbackFolder(), u"12-main.exe"), Bytes(1, 0));
  writeFile(platform::joinPath(packagesRollbackFolder(), u"notes.txt"), Bytes(1, 0));
  makeProcess();
  ASSERT_TRUE(process().getRollbackStore().isEnabled());
  EXPECT_EQ(namesIn(packagesRollbackFolder()), std::vector<std::u16string>{u"notes.txt"});

  ASSERT_TRUE(process().removeFeatures(false));

  for (const auto& [name, content] : kMainFiles) EXPECT_FALSE(exists(inTarget(name)));
  std::vector<std::u16string> saved = namesIn(packagesRollbackFolder());
  saved.erase(std::find(saved.begin(), saved.end(), u"notes.txt"));
  ASSERT_EQ(saved.size(), 3u);
  std::vector<std::u16string> sameName;
  for (const std::u16string& name : saved) {
    if (name.size() > 6 && name.substr(name.size() - 6) == u"-a.txt") sameName.push_back(name);
  }
  EXPECT_EQ(sameName.size(), 2u);

  // A run that does not roll back deletes what it saved.
  destroyProcess();
  EXPECT_EQ(namesIn(packagesRollbackFolder()), std::vector<std::u16string>{u"notes.txt"});
}

TEST_F(RollbackTest, AFileThatCannotBeSavedStaysAndTheRollbackReportsFailure) {
  makeProcess();
  recording().failMove(inTarget(u"docs\\a.txt"));
  testsupport::LogCapture capture;
  ASSERT_TRUE(process().removeFeatures(false));
  EXPECT_TRUE(exists(inTarget(u"docs\\a.txt")));
  EXPECT_GE(lineIndex(capture.lines(), u"could not be saved for a rollback"), 0);

  process().rollbackInstallation();

  expectMainAsInstalled();
  EXPECT_EQ(controller().getInstallState(), InstallStateRollbackFailed);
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
  // The restored feature's registrations are made again.
  EXPECT_EQ(process().getInstalledFeatures(), InstallationProcess::FeatureList{installedMain_});
  destroyProcess();
  EXPECT_FALSE(exists(packagesRollbackFolder()));
}

TEST_F(RollbackTest, AFailedMoveBackSkipsTheReinstall) {
  makeProcess();
  ASSERT_TRUE(process().removeFeatures(false));
  recording().failMove(inTarget(u"main.exe"));
  testsupport::LogCapture capture;

  process().rollbackInstallation();

  EXPECT_EQ(controller().getInstallState(), InstallStateRollbackFailed);
  const std::vector<std::u16string> lines = capture.lines();
  EXPECT_GE(lineIndex(lines, u"Rollback - Failed to restore contents file"), 0);
  EXPECT_LT(lineIndex(lines, u"Rollback - Packages files restored"), 0);
  EXPECT_LT(lineIndex(lines, u"Rollback - Failed to restore packages files"), 0);
  EXPECT_GE(lineIndex(lines, u"Rollback prcoedure completed"), 0);
  // The others came back.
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

TEST_F(RollbackTest, InstallerFilesComeBackOnlyFromTheirSavedCopies) {
  const CowString data = controller().getInstallerDataFolder();
  const CowString exe = platform::joinPath(data, u"setup.exe");
  const CowString kires = platform::joinPath(data, u"setup.kires");
  writeFile(exe, Bytes(5, 1));
  writeFile(kires, Bytes(6, 2));
  AcceptAllContentHooks hooks;
  {
    makeProcess();
    RollbackStore& store = process().getRollbackStore();
    store.saveInstallerFiles();
    writeFile(exe, Bytes(7, 3));
    writeFile(kires, Bytes(8, 4));
    EXPECT_TRUE(store.restoreSaved(hooks));
    EXPECT_EQ(contentOf(exe), Bytes(5, 1));
    EXPECT_EQ(contentOf(kires), Bytes(6, 2));
    destroyProcess();
    EXPECT_FALSE(exists(controller().getRollbackFolder()));
  }
  {
    makeProcess();
    RollbackStore& store = process().getRollbackStore();
    store.saveInstallerFiles();
    ASSERT_TRUE(
        platform()->deleteFile(platform::joinPath(controller().getRollbackFolder(), u"setup.exe")));
    writeFile(exe, Bytes(7, 3));
    EXPECT_FALSE(store.restoreSaved(hooks));
    // Without its saved copy the current file stays.
    EXPECT_EQ(contentOf(exe), Bytes(7, 3));
    EXPECT_EQ(contentOf(kires), Bytes(6, 2));
  }
}

// ---- the fault table

// The entries of two snapshots that differ other than in their last-write
// time, leaving out the path and what lies below it.
std::vector<std::string> differencesWithoutTimes(const testsupport::DeviceSnapshot& expected,
                                                 const testsupport::DeviceSnapshot& actual,
                                                 const CowString& leftOut) {
  const auto withoutTime = [](const std::string& description) {
    return description.substr(0, description.find(" time "));
  };
  std::string prefix = testsupport::utf8(leftOut);
  std::replace(prefix.begin(), prefix.end(), '/', '\\');
  std::vector<std::string> differences;
  std::map<std::string, std::pair<std::string, std::string>> both;
  for (const auto& [path, description] : expected.entries()) both[path].first = description;
  for (const auto& [path, description] : actual.entries()) both[path].second = description;
  for (const auto& [path, descriptions] : both) {
    if (!prefix.empty() && path.rfind(prefix, 0) == 0) continue;
    if (withoutTime(descriptions.first) == withoutTime(descriptions.second)) continue;
    differences.push_back(path + ": " + descriptions.first + " -> " + descriptions.second);
  }
  return differences;
}

// Every change the run makes (a file write or a registry change) fails in
// turn on a fresh copy of the installed state. A failure of feature content
// or of the installed log is rolled back and leaves the device exactly as it
// was; a failure the run ignores (the write-speed calibration, "data.xml")
// completes the run as the clean run does, the failed file aside. This
// run's features carry no registrations and it writes no installer copy.
TEST_F(RollbackTest, EveryFailingChangeLeavesADefinedState) {
  namespace fs = std::filesystem;
  const fs::path deviceFiles = deviceFolder() / "fs";
  const fs::path pristine = deviceFolder().string() + "-pristine";
  fs::remove_all(pristine);
  fs::copy(deviceFiles, pristine, fs::copy_options::recursive);
  const std::vector<std::u16string> skip = {u"\\Storage Card"};
  CalibrationLimits limits;
  limits.smallFileCount = 1;
  limits.largeFileCount = 1;
  limits.largeFileBytes = 1000;

  // Runs once with change `failing` failing (0: none) and answers the
  // snapshot before and after, the result code and the changes.
  struct Point {
    testsupport::DeviceSnapshot before;
    testsupport::DeviceSnapshot after;
    std::int32_t code = -1;
    std::vector<testsupport::RecordingPlatformAccess::Change> changes;
  };
  const auto runPoint = [&](int failing) {
    Point point;
    destroyProcess();
    fs::remove_all(deviceFiles);
    fs::copy(pristine, deviceFiles, fs::copy_options::recursive);
    makeRunController();
    arrangeChange();
    point.before = testsupport::DeviceSnapshot::take(*platform(), skip);
    observer().addAnswer(u"askRollback", true);
    makeProcess().setCalibrationLimitsForTesting(limits);
    recording().armChanges();
    recording().failChange(failing);
    run();
    point.code = controller().getInstallState();
    point.changes = recording().changes();
    destroyProcess();
    point.after = testsupport::DeviceSnapshot::take(*platform(), skip);
    return point;
  };

  const Point clean = runPoint(0);
  ASSERT_EQ(clean.code, InstallStateChanged);
  const int points = static_cast<int>(clean.changes.size());
  ASSERT_GT(points, 0);
  int passed = 0;
  for (int n = 1; n <= points; ++n) {
    const testsupport::RecordingPlatformAccess::Change& change = clean.changes[n - 1];
    const std::u16string_view target = change.target.view();
    const bool calibration = target.find(u"_ki_tm") != std::u16string_view::npos;
    constexpr std::u16string_view kDataRecordTemporary = u"data.xml.~tmp";
    const bool dataRecord = target.ends_with(kDataRecordTemporary);
    const bool ignored = calibration || dataRecord;
    // A "data.xml" that could not be replaced stays as it was.
    const CowString leftOut =
        dataRecord ? CowString(std::u16string(target.substr(0, target.size() - 5)).c_str())
                   : change.target;
    const Point point = runPoint(n);
    std::cout << "change " << n << ": " << testsupport::utf8(change.target) << "\n";
    std::vector<std::string> difference;
    std::int32_t expected = InstallStateRolledBack;
    if (ignored) {
      // Files the two runs wrote carry the time of their own run.
      expected = InstallStateChanged;
      difference = differencesWithoutTimes(clean.after, point.after, leftOut);
    } else {
      difference = point.before.compare(point.after);
    }
    if (point.code == expected && difference.empty()) {
      ++passed;
      continue;
    }
    ADD_FAILURE() << "change " << n << " (" << testsupport::utf8(change.target) << " "
                  << testsupport::utf8(change.valueName) << "): result " << point.code
                  << ", expected " << expected;
    for (const std::string& line : difference) ADD_FAILURE() << "  " << line;
  }
  std::cout << "change run: " << points << " points, " << passed << " passed\n";
  fs::remove_all(pristine);
}

}  // namespace
}  // namespace instlogic
