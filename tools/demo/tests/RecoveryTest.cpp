// Whole runs after a run that a power loss ended, and runs that meet part of
// the product they cannot move, remove or reach: the next run settles what
// the ended one left, and every state left is one a later run completes, so
// that an uninstall always ends with the device as it was before the first
// installation.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instlogic/payload/PayloadArchive.h"
#include "shim/kernel/Device.h"
#include "testsupport/DeviceCopy.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/ScopedEnvironment.h"
#include "tools/demo/tests/WholeRunFixture.h"

namespace {

using namespace wholerun;
using testsupport::Bytes;

// What a user does after the power loss: the same installer again and the
// uninstall, the uninstall at once (again, after an uninstall that was
// cut), or the installer of the installed version (after a cut uninstall).
enum class Afterwards { SameRunThenUninstall, Uninstall, InstalledVersion };

struct LossPoint {
  const char* event;     // "write", "RegistryWrite", "Rename", "Delete", "RemoveFolder"
  const char* pathPart;  // what the event's path holds, in lower case
  int occurrence = 1;    // the event's n-th match
  bool atEnd = false;    // the path ends with pathPart
};

struct PowerLossRow {
  const char* name;
  const WholeRunProduct& (*product)();
  RunKind run;
  Afterwards afterwards;
  std::vector<LossPoint> points;
};

void PrintTo(const PowerLossRow& row, std::ostream* out) {
  *out << row.product().name << "_" << row.name;
}

// A power loss at points where a run changes the device, then what the user
// does next: every time the device ends as it was before the first
// installation, or, after the installer of the installed version, as it was
// before the cut run (a clean installation). A row's points come from one
// traced run without faults; each starts from the state before that run.
class PowerLossTableTest : public TracedRunTest,
                           public ::testing::WithParamInterface<PowerLossRow> {
 protected:
  const WholeRunProduct& product() const override { return GetParam().product(); }
};

TEST_P(PowerLossTableTest, EveryPointEndsInTheFirstState) {
  const PowerLossRow& row = GetParam();
  if (row.run != RunKind::Install) {
    const Ending installed = run(RunKind::Install);
    ASSERT_EQ(installed.status, 0) << installed.errors;
  }
  const std::string startState = withoutRunLog(snapshot());
  std::string reported;
  const std::vector<TraceEvent> events = traceCleanRun(row.run, reported);
  ASSERT_FALSE(HasFailure());
  testsupport::DeviceCopy start(deviceFolder(), {"out"});
  start.save();
  for (const LossPoint& point : row.points) {
    const std::optional<ChosenPoint> chosen =
        choosePoint(events, point.event, point.pathPart, point.occurrence, point.atEnd);
    if (!chosen) continue;
    SCOPED_TRACE(faultAt(*chosen, true) + " (" + point.event + " " + chosen->event.path + ")");
    start.restore();
    const Ending cut = runFaulted(row.run, *chosen, true);
    EXPECT_EQ(cut.signal, SIGKILL) << cut.errors;
    if (row.afterwards == Afterwards::InstalledVersion) {
      const Ending again = run(RunKind::Install);
      EXPECT_EQ(again.status, 0) << "the installed version again\n" << again.errors;
      const std::string device = withoutRunLog(snapshot());
      EXPECT_TRUE(device == startState) << difference(device, startState);
      continue;
    }
    if (row.afterwards == Afterwards::SameRunThenUninstall) {
      const Ending again = run(row.run);
      EXPECT_EQ(again.status, 0) << "the same run again\n" << again.errors;
    }
    const Ending removed = run(RunKind::Uninstall);
    EXPECT_EQ(removed.status, 0) << "the uninstall\n" << removed.errors;
    const std::string device = snapshot();
    EXPECT_TRUE(device == before_) << difference(device, before_);
  }
}

// The points of each product's runs; `removedFolder` is the folder of the
// file of version 1 that version 2 no longer has (the update moves it aside
// whole), `firstAside` the first move of the uninstall (a file, or a folder
// that goes whole), `lastFile` the last saved copy it deletes; it moves `savedLink` (a
// link) and
// `programFile` aside, the program's links before it, other features'
// files before them; `aboveData` is the folder above the installer data
// folder that the product made.
struct ProductFiles {
  const char* removedFolder;
  LossPoint firstAside;
  const char* lastFile;
  LossPoint savedLink;
  const char* programFile;
  const char* aboveData;
};

std::vector<PowerLossRow> powerLossRows(const WholeRunProduct& (*product)(),
                                        const ProductFiles& files) {
  const char* lastFile = files.lastFile;
  return {
      // A first installation cut before its commit, then uninstalled at once
      // by what it left (its maintenance copy, else the installer): at the
      // journal's first write, the maintenance copy, the calibration's small
      // files (all written, however many its time allowed, none deleted
      // yet), the program file written in its place, a link, the first
      // registry value, the records beside the product and the installed log
      // taking its place. And cut after the commit, before the journal goes.
      {"InstallThenUninstall",
       product,
       RunKind::Install,
       Afterwards::Uninstall,
       {{"write", ".journal"},
        {"write", "setup.kires.~new"},
        {"Delete", "_ki_tm"},
        {"write", files.programFile},
        {"write", ".lnk"},
        {"RegistryWrite", ""},
        {"write", "_config.xml"},
        {"Rename", "installedlog.xml.~new"},
        {"Delete", ".journal"}}},
      // The records of a first installation, cut before they take their
      // places, then the same installer again.
      {"InstallRecords",
       product,
       RunKind::Install,
       Afterwards::SameRunThenUninstall,
       {{"Rename", "installedlog.xml.~new"}, {"Rename", "_install.xml.~new"}}},
      // The update's records, each cut at both renames of its replacement:
      // before the old one is moved aside, and before the new one takes its
      // place; and the update cut while it deletes its saved copies (after
      // its commit).
      {"UpdateRecords",
       product,
       RunKind::Update,
       Afterwards::SameRunThenUninstall,
       {{"Rename", "data.xml"},
        {"Rename", "data.xml.~new"},
        {"Rename", "installedlog.xml"},
        {"Rename", "installedlog.xml.~new"},
        {"Delete", "\\rollback\\"}}},
      // An update cut while it removes the old files, while it measures the
      // write speed, at a link, between the renames of its installed log,
      // after its commit, and while it replaces the maintenance copy's
      // program and payload together (the old payload moved aside, the new
      // one not yet in its place), then uninstalled at once.
      {"UpdateThenUninstall",
       product,
       RunKind::Update,
       Afterwards::Uninstall,
       {{"Rename", files.removedFolder, 1, true},
        {"write", "_ki_tm"},
        {"write", ".lnk"},
        {"Rename", "installedlog.xml.~new"},
        {"Rename", "\\setup.kires"},
        {"Rename", "setup.kires.~new"},
        {"Delete", "\\rollback\\"},
        {"Delete", ".journal"}}},
      // An uninstall cut anywhere: while it moves the files aside, at the
      // records and the installed log, after its commit while it deletes
      // the saved copies and the folders, and before its journal goes.
      {"Uninstall",
       product,
       RunKind::Uninstall,
       Afterwards::Uninstall,
       {files.firstAside,
        {"Rename", "_install.xml"},
        {"Rename", "installedlog.xml"},
        {"Delete", "\\rollback\\"},
        {"Delete", lastFile},
        // A folder above the installer data is still there.
        {"RemoveFolder", files.aboveData, 1, true},
        {"Delete", ".journal"}}},
      // An uninstall cut while it moves files aside (a link saved, or not
      // yet) and after its commit, while it deletes what it moved aside (the
      // registrations gone), then the installer of the installed version:
      // a clean installation.
      {"UninstallThenInstalledVersion",
       product,
       RunKind::Uninstall,
       Afterwards::InstalledVersion,
       {files.savedLink, {"Rename", files.programFile}, {"Delete", "\\rollback\\"}}},
  };
}

std::vector<PowerLossRow> allPowerLossRows() {
  // The tiny product's uninstall moves its help files, then the
  // programs-menu link, then the program.
  std::vector<PowerLossRow> rows = powerLossRows(tinyProduct, {"korvan tiny\\bin",
                                                               {"Rename", "help_english"},
                                                               "-installedlog.xml",
                                                               {"Rename", ".lnk"},
                                                               "tiny.exe",
                                                               "\\windows\\_altrunesupersetup"});
  // The QN6 product made the folders above its installer data ("\HardDisk",
  // "\HardDisk\Installer"): their record goes last. Its uninstall moves the
  // boot folder's file, then the desktop link (the second link is its boot
  // copy), then the program's files (its data folder in one move).
  for (PowerLossRow& row : powerLossRows(qn6Product, {"korvan qn6\\bin",
                                                      {"Rename", "\\harddisk\\korvan qn6", 1, true},
                                                      "-installedlog.xml",
                                                      {"Rename", ".lnk", 2},
                                                      "survey.exe",
                                                      "\\harddisk\\installer"})) {
    rows.push_back(std::move(row));
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Products, PowerLossTableTest, ::testing::ValuesIn(allPowerLossRows()),
                         [](const ::testing::TestParamInfo<PowerLossRow>& info) {
                           return std::string(info.param.product().name) + "_" + info.param.name;
                         });

// The cross product of what a run is and what a person runs next: each run
// kind cut by a power loss at points of every phase, then each next step.
// The device, the next step's exit code included, ends exactly as that step
// ends on a device where the cut run never happened (cut before its commit)
// or finished (cut after it). The power loss drops what a file received
// since its last flush, so a journal written after its change, or not
// flushed, fails here.
enum class NextStep { Uninstall, SameAgain, InstalledVersion, NewerVersion };

// Two power losses in a row: the run cut at `first`, then the next step (the
// run that settles that cut) cut at `second` of its own run, then the next
// step again.
struct DoubleCut {
  LossPoint first;
  NextStep step;
  LossPoint second;
};

struct CrossRow {
  const char* name;
  const WholeRunProduct& (*product)();
  // What stands before the cut run: nothing, or version 1 installed (with
  // its program deleted: what a repair is for; before a change, with all
  // its features).
  bool installedBefore;
  bool programDeleted;
  // The cut run: a first installation, an update, the same version again
  // (a repair), a change that removes a feature or the uninstall.
  RunKind run;
  std::vector<NextStep> next;
  std::vector<LossPoint> points;
  std::vector<DoubleCut> doubleCuts = {};
};

void PrintTo(const CrossRow& row, std::ostream* out) {
  *out << row.product().name << "_" << row.name;
}

class PowerLossCrossTest : public TracedRunTest, public ::testing::WithParamInterface<CrossRow> {
 protected:
  const WholeRunProduct& product() const override { return GetParam().product(); }

  static RunKind stepRun(NextStep step) {
    switch (step) {
      case NextStep::Uninstall:
        return RunKind::Uninstall;
      case NextStep::SameAgain:
        return GetParam().run;
      case NextStep::InstalledVersion:
        return RunKind::Install;
      case NextStep::NewerVersion:
        return RunKind::Update;
    }
    return RunKind::Uninstall;
  }

  // The device and the exit code after the step.
  std::string afterNext(NextStep step) {
    const Ending ending = run(stepRun(step));
    return "exit " + std::to_string(ending.status) + "\n" + withoutRunLog(snapshot());
  }

  // The settings of a change on the card ("change.xml"): the product's own,
  // which adds every feature, or the whole choice without Samples, which
  // removes that feature.
  void writeChange(bool allFeatures) {
    std::string settings = readText(productFolder(product()) / "change.xml");
    if (!allFeatures) {
      const std::string samples = "  <Feature>Feature/Samples</Feature>\n";
      const std::size_t at = settings.find(samples);
      ASSERT_NE(at, std::string::npos);
      settings.erase(at, samples.size());
      const std::string list = "<FeaturesToInstall>";
      settings.replace(settings.find(list), list.size(), "<FeaturesToInstall Complete=\"Yes\">");
    }
    std::ofstream(out_ / "change.xml", std::ios::trunc) << settings;
  }
};

TEST_P(PowerLossCrossTest, EndsAsTheNextStepEndsWithoutTheCutOrAfterTheFinishedRun) {
  const CrossRow& row = GetParam();
  if (row.run == RunKind::Change) {
    ASSERT_NO_FATAL_FAILURE(writeChange(true));
    const Ending installed = run(RunKind::Change);
    ASSERT_EQ(installed.status, 0) << installed.errors;
    ASSERT_NO_FATAL_FAILURE(writeChange(false));
  } else if (row.installedBefore) {
    const Ending installed = run(RunKind::Install);
    ASSERT_EQ(installed.status, 0) << installed.errors;
  }
  if (row.programDeleted) {
    ASSERT_TRUE(fs::remove(targetFolder() / product().program));
  }
  testsupport::DeviceCopy start(deviceFolder(), {"out"});
  start.save();
  // What each next step leaves when the run never happened, and when it
  // finished.
  std::vector<std::string> never, finished;
  for (const NextStep step : row.next) {
    start.restore();
    never.push_back(afterNext(step));
    start.restore();
    const Ending clean = run(row.run);
    ASSERT_EQ(clean.status, 0) << clean.errors;
    finished.push_back(afterNext(step));
  }
  start.restore();
  std::string reported;
  const std::vector<TraceEvent> events = traceCleanRun(row.run, reported);
  ASSERT_FALSE(HasFailure());
  // The commit is the journal's last write; a cut at it is a cut before it.
  std::size_t commit = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == "write" && events[i].path.ends_with(".journal")) commit = i;
  }
  // A point of the cut run, and whether it lies after the commit.
  const auto cutAt = [&](const LossPoint& point, bool& afterCommit) {
    const std::optional<ChosenPoint> chosen =
        choosePoint(events, point.event, point.pathPart, point.occurrence, point.atEnd);
    if (!chosen) return chosen;
    std::size_t at = 0;
    while (at < events.size() &&
           !(events[at].kind == chosen->event.kind && events[at].number == chosen->event.number &&
             events[at].path == chosen->event.path)) {
      ++at;
    }
    afterCommit = at > commit && at < events.size();
    return chosen;
  };
  const auto described = [](const ChosenPoint& chosen, bool afterCommit) {
    return faultAt(chosen, true) + " (" + chosen.event.kind + " " + chosen.event.path +
           (afterCommit ? ", after the commit)" : ", before the commit)");
  };
  for (const LossPoint& point : row.points) {
    bool afterCommit = false;
    const std::optional<ChosenPoint> chosen = cutAt(point, afterCommit);
    if (!chosen) continue;
    for (std::size_t n = 0; n < row.next.size(); ++n) {
      SCOPED_TRACE(described(*chosen, afterCommit) + ", next step " + std::to_string(n));
      start.restore();
      const Ending cut = runFaulted(row.run, *chosen, true);
      EXPECT_EQ(cut.signal, SIGKILL) << cut.errors;
      const std::string device = afterNext(row.next[n]);
      const std::string& expected = afterCommit ? finished[n] : never[n];
      EXPECT_TRUE(device == expected) << difference(device, expected);
    }
  }
  for (const DoubleCut& twice : row.doubleCuts) {
    bool afterCommit = false;
    const std::optional<ChosenPoint> first = cutAt(twice.first, afterCommit);
    if (!first) continue;
    const std::size_t n = static_cast<std::size_t>(
        std::find(row.next.begin(), row.next.end(), twice.step) - row.next.begin());
    ASSERT_LT(n, row.next.size()) << "a double cut's step is one of the row's next steps";
    SCOPED_TRACE(described(*first, afterCommit) + ", next step " + std::to_string(n));
    start.restore();
    const Ending cut = runFaulted(row.run, *first, true);
    EXPECT_EQ(cut.signal, SIGKILL) << cut.errors;
    // The settling run's own points, from its trace without faults.
    std::string settled;
    const std::vector<TraceEvent> settling = traceCleanRun(stepRun(twice.step), settled);
    const std::optional<ChosenPoint> second =
        choosePoint(settling, twice.second.event, twice.second.pathPart, twice.second.occurrence,
                    twice.second.atEnd);
    if (!second) continue;
    SCOPED_TRACE("then in the settling run " + faultAt(*second, true) + " (" + second->event.kind +
                 " " + second->event.path + ")");
    const Ending cutAgain = runFaulted(stepRun(twice.step), *second, true);
    EXPECT_EQ(cutAgain.signal, SIGKILL) << cutAgain.errors;
    const std::string device = afterNext(twice.step);
    const std::string& expected = afterCommit ? finished[n] : never[n];
    EXPECT_TRUE(device == expected) << difference(device, expected);
  }
}

std::vector<CrossRow> crossRows(const WholeRunProduct& (*product)(), const char* programFile) {
  using N = NextStep;
  // A first installation and an update: the journal's first write, the
  // maintenance copy's payload, the program file written in its place (a
  // first installation) or taking the old one's place (an update), a link,
  // the first registry value, the installed log taking its place and the
  // deletion of the journal (after the commit).
  const auto writing = [programFile](const LossPoint& program) {
    return std::vector<LossPoint>{{"write", ".journal"}, {"write", "setup.kires.~new"},
                                  program,               {"write", ".lnk"},
                                  {"RegistryWrite", ""}, {"Rename", "installedlog.xml.~new"},
                                  {"Delete", ".journal"}};
  };
  // The uninstall: the program moved aside, the installed log moved aside,
  // a saved copy deleted (after the commit).
  // A repair: the journal's first write, the program written back in its
  // place, the first registry value, a saved copy deleted and the journal's
  // deletion (after the commit).
  const std::vector<LossPoint> repairing{{"write", ".journal"},
                                         {"write", programFile},
                                         {"RegistryWrite", ""},
                                         {"Delete", "\\rollback\\"},
                                         {"Delete", ".journal"}};
  const std::vector<LossPoint> removing{
      {"Rename", programFile}, {"Rename", "installedlog.xml"}, {"Delete", "\\rollback\\"}};
  return {
      {"FirstInstallation",
       product,
       false,
       false,
       RunKind::Install,
       {N::Uninstall, N::SameAgain, N::NewerVersion},
       writing({"write", programFile}),
       // Cut with everything written, then again while the same installer
       // deletes the new program.
       {{{"Rename", "installedlog.xml.~new"}, N::SameAgain, {"Delete", programFile}}}},
      {"Update",
       product,
       true,
       false,
       RunKind::Update,
       {N::Uninstall, N::SameAgain, N::InstalledVersion},
       writing({"Rename", programFile})},
      {"Repair", product, true, true, RunKind::Install, {N::Uninstall, N::NewerVersion}, repairing},
      {"Uninstall",
       product,
       true,
       false,
       RunKind::Uninstall,
       {N::Uninstall, N::InstalledVersion},
       removing,
       // Cut with every file moved aside, then again while the next
       // uninstall puts the program back.
       {{{"Rename", "installedlog.xml"}, N::Uninstall, {"Rename", programFile}}}},
  };
}

std::vector<CrossRow> allCrossRows() {
  using N = NextStep;
  std::vector<CrossRow> rows = crossRows(tinyProduct, "tiny.exe");
  for (CrossRow& row : crossRows(qn6Product, "survey.exe")) rows.push_back(std::move(row));
  // The usual update: the program's new bytes at the same path, a new
  // registry key, a new extension and a dropped folder. Cut at the journal's
  // first write, the old program moved aside and the new one written in
  // its place, the first link, the association's first value, the extension
  // key of version 1 re-made but its value not yet written (the fourth
  // value without a name: the class's, its icon's, its command's, then the
  // extension's), the same for the new extension (the eighth), the new
  // key's value, the dropped folder moved aside whole, the installed log taking its
  // place, and after the commit. No version after this version 2 exists, so
  // no newer version follows it.
  rows.push_back({"Update",
                  tinyUpdateProduct,
                  true,
                  false,
                  RunKind::Update,
                  {N::Uninstall, N::SameAgain, N::InstalledVersion},
                  {{"write", ".journal"},
                   {"Rename", "tiny.exe"},
                   {"write", "tiny.exe"},
                   {"write", ".lnk"},
                   {"RegistryWrite", ""},
                   {"RegistryWrite", "", 4},
                   {"RegistryWrite", "", 8},
                   {"RegistryWrite", "store"},
                   {"Rename", "\\help", 1, true},
                   {"Rename", "installedlog.xml.~new"},
                   {"Delete", "\\rollback\\"},
                   {"Delete", ".journal"}},
                  // The run that settles the cut update, cut while it puts
                  // back the old program, while it puts back a registry
                  // value, and (the update committed) while it deletes the
                  // saved copies.
                  {{{"write", "tiny.exe"}, N::InstalledVersion, {"Rename", "tiny.exe"}},
                   {{"RegistryWrite", "", 8}, N::Uninstall, {"RegistryWrite", ""}},
                   {{"Delete", "\\rollback\\"}, N::SameAgain, {"Delete", "\\rollback\\"}}}});
  // A change that removes a feature (Samples, installed by the product's
  // change settings): cut at the journal's first write, the feature's folder
  // moved aside whole, the installed log taking its place, and after the
  // commit (while the saved copies and the saved folder go). Twice: cut
  // before the commit, then the newer version cut while it puts the folder
  // back.
  rows.push_back(
      {"ChangeRemovingAFeature",
       tinyProduct,
       true,
       false,
       RunKind::Change,
       {N::Uninstall, N::SameAgain, N::NewerVersion},
       {{"write", ".journal"},
        {"Rename", "\\samples", 1, true},
        {"Rename", "installedlog.xml.~new"},
        {"Delete", "\\rollback\\"},
        {"RemoveFolder", "-samples", 1, true},
        {"Delete", ".journal"}},
       {{{"Rename", "installedlog.xml.~new"}, N::NewerVersion, {"Rename", "-samples", 1, true}}}});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Products, PowerLossCrossTest, ::testing::ValuesIn(allCrossRows()),
                         [](const ::testing::TestParamInfo<CrossRow>& info) {
                           return std::string(info.param.product().name) + "_" + info.param.name;
                         });

// The tiny product packed for an RX_9 controller, whose installer data lies
// under "\SystemCF\Installer", which the device lacks.
const WholeRunProduct& rx9Product() {
  static const WholeRunProduct product{"Rx9", "tiny-product", "KorvanTinyRx9",
                                       "\\Program Files\\Korvan Tiny", "Tiny.exe"};
  return product;
}

class Rx9RecoveryTest : public TracedRunTest {
 protected:
  const WholeRunProduct& product() const override { return rx9Product(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        remakeDevice("[Version]\nMajor=6\nMinor=0\n[Files]\n\\Windows\\VornCE.dll\n"));
    // Version 1 of the tiny product for the RX_9's platform: its entries
    // with the platform's name in "Data" and "InstallerInfo" and its device
    // installer under the platform's name.
    const char* tiny = "KorvanTiny-1.0";
    fs::copy_file(fs::path(KORVAN_FAULT_INSTALLERS) / tiny, out_ / tiny);
    testsupport::DevicePlatformAccess device;
    instlogic::PayloadArchive archive(device);
    int error = 0;
    ASSERT_TRUE(archive.load(instlogic::CowString(u"\\Out\\KorvanTiny-1.0"), error)) << error;
    const Bytes original = readBytes(out_ / tiny);
    testsupport::PayloadBuilder payload;
    payload.leadingBytes(
        Bytes(original.begin(),
              original.begin() + static_cast<std::ptrdiff_t>(archive.footer().dataOffset)));
    const auto forRx9 = [](Bytes bytes) {
      std::string text(bytes.begin(), bytes.end());
      for (std::size_t at; (at = text.find("\"QRXB\"")) != std::string::npos;) {
        text.replace(at, 6, "\"Q8WinCE\"");
      }
      return Bytes(text.begin(), text.end());
    };
    for (std::size_t i = 0; i < archive.entryCount(); ++i) {
      const instlogic::CatalogueEntry& entry = archive.getEntry(i);
      Bytes bytes;
      if (entry.name == u"Data" || entry.name == u"InstallerInfo") {
        ASSERT_TRUE(archive.extractToBuffer(entry.name, bytes));
        payload.add(
            entry.name, forRx9(bytes),
            entry.name == u"Data" ? testsupport::Packing::Lzma : testsupport::Packing::Stored);
        continue;
      }
      std::uint64_t size = 0;
      std::uint32_t kind = 0;
      ASSERT_TRUE(archive.extractRawToBuffer(entry.name, bytes, size, kind));
      if (entry.name == u"DeviceInstaller_QRXB") {
        payload.addStoredBytes(u"DeviceInstaller_Q8WinCE", kind, bytes, size);
      }
      payload.addStoredBytes(entry.name, kind, std::move(bytes), size);
    }
    fs::remove(out_ / tiny);
    // Beside the device folder, which the traced runs copy.
    packed_ = deviceFolder().string() + "-packed";
    fs::create_directories(packed_);
    writeBytes(packed_ / "KorvanTinyRx9-1.0", payload.build());
    std::ofstream(packed_ / "KorvanTinyRx9-1.0.manifest");
    fs::permissions(packed_ / "KorvanTinyRx9-1.0", fs::perms::owner_exec, fs::perm_options::add);
    before_ = snapshot();
  }

  void TearDown() override {
    fs::remove_all(packed_);
    TracedRunTest::TearDown();
  }
};

// The installer data's folders the device lacked ("\SystemCF",
// "\SystemCF\Installer") go with the product when a power loss cut its first
// installation in the first line of its record of made folders, and when it
// cut the uninstall after that record went: the next uninstall leaves the
// first state.
TEST_F(Rx9RecoveryTest, TheInstallerDataFoldersTheDeviceLackedGoAfterAPowerLoss) {
  struct Cut {
    RunKind run;
    LossPoint point;
  };
  for (const Cut cut :
       {Cut{RunKind::Install, {"write", "}.journal"}},
        Cut{RunKind::Uninstall, {"RemoveFolder", "\\systemcf\\installer", 1, true}}}) {
    if (cut.run == RunKind::Uninstall) {
      const Ending installed = run(RunKind::Install);
      ASSERT_EQ(installed.status, 0) << installed.errors;
    }
    std::string reported;
    const std::vector<TraceEvent> events = traceCleanRun(cut.run, reported);
    const std::optional<ChosenPoint> chosen = choosePoint(
        events, cut.point.event, cut.point.pathPart, cut.point.occurrence, cut.point.atEnd);
    ASSERT_TRUE(chosen);
    SCOPED_TRACE(faultAt(*chosen, true) + " (" + chosen->event.path + ")");
    const Ending ended = runFaulted(cut.run, *chosen, true);
    EXPECT_EQ(ended.signal, SIGKILL) << ended.errors;
    const Ending removed = run(RunKind::Uninstall);
    EXPECT_EQ(removed.status, 0) << removed.errors;
    const std::string device = snapshot();
    EXPECT_TRUE(device == before_) << difference(device, before_);
  }
}

// A file of each product that a program may hold open: one that version 2
// no longer has, one that the uninstall removes.
struct HeldFiles {
  const WholeRunProduct& (*product)();
  const char* removedFile;
  const char* removedFolder;  // the folder that holds it, in lower case
  const char* programFile;
};

void PrintTo(const HeldFiles& files, std::ostream* out) { *out << files.product().name; }

class HeldFileTest : public TracedRunTest, public ::testing::WithParamInterface<HeldFiles> {
 protected:
  const WholeRunProduct& product() const override { return GetParam().product(); }
};

// The update cannot move aside a file the new version no longer has: the
// product still owns it, so the installed log keeps it. The same update run
// again removes it and leaves what a clean update leaves; the uninstall
// then leaves the first state.
TEST_P(HeldFileTest, AnUpdateKeepsAFileItCannotMoveAsideUntilTheNextRun) {
  ASSERT_EQ(run(RunKind::Install).status, 0);
  std::string updated;
  const std::vector<TraceEvent> events = traceCleanRun(RunKind::Update, updated);
  // Another program holds the file: neither its folder nor the file moves.
  const std::optional<ChosenPoint> chosen =
      choosePoint(events, "Rename", GetParam().removedFolder, 1, true);
  ASSERT_TRUE(chosen);
  const std::string heldPath = chosen->event.path + "\\" + GetParam().removedFile;
  const Ending update = runFaulted(RunKind::Update, *chosen, false, "Held=" + heldPath + "\n");
  EXPECT_EQ(update.status, 0) << update.errors;
  EXPECT_NE(update.errors.find("the installed log keeps it"), std::string::npos) << update.errors;
  const fs::path held = shim::hostPathOf(shim::fromUtf8(heldPath));
  EXPECT_TRUE(fs::exists(held)) << held;
  const fs::path log = dataFolderOf(targetFolder()) / "InstalledLog.xml";
  EXPECT_NE(readText(log).find(GetParam().removedFile), std::string::npos);

  const Ending again = run(RunKind::Update);
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_FALSE(fs::exists(held)) << held;
  EXPECT_EQ(readText(log).find(GetParam().removedFile), std::string::npos);
  const std::string device = withoutRunLog(snapshot());
  EXPECT_TRUE(device == withoutRunLog(updated)) << difference(device, withoutRunLog(updated));

  const Ending removed = run(RunKind::Uninstall);
  EXPECT_EQ(removed.status, 0) << removed.errors;
  const std::string first = snapshot();
  EXPECT_TRUE(first == before_) << difference(first, before_);
}

// An uninstall that meets a file it cannot remove fails, says why and puts
// back every file it moved aside, and the installed log lists exactly what
// is on the device: with room to spare and without (moving a file aside
// needs none), and through the installer the product came from, whose
// payload could write the features again (the rollback puts back the very
// files rather than stopping at the one that stayed). The next uninstall,
// the file released, leaves the first state.
TEST_P(HeldFileTest, AnUninstallStoppedAtAHeldFilePutsEverythingBack) {
  struct Case {
    const char* name;
    RunKind uninstall;
    const char* room;
  };
  for (const Case& c : {Case{"room to save", RunKind::Uninstall, ""},
                        Case{"no room to save", RunKind::Uninstall, "[FreeSpace]\n\\=1000\n"},
                        Case{"through the installer", RunKind::InstallerUninstall, ""}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(RunKind::Install).status, 0);
    const std::string installed = withoutRunLog(snapshot());
    std::string removedState;
    const std::vector<TraceEvent> events = traceCleanRun(c.uninstall, removedState, c.room);
    const std::optional<ChosenPoint> held = choosePoint(events, "Rename", GetParam().programFile);
    ASSERT_TRUE(held);
    const Ending stopped = runFaulted(c.uninstall, *held, false, c.room);
    EXPECT_EQ(stopped.signal, 0);
    EXPECT_NE(stopped.status, 0) << stopped.errors;
    expectExplained(stopped);
    EXPECT_EQ(stopped.errors.find("did not come back"), std::string::npos) << stopped.errors;
    const std::string back = withoutRunLog(snapshot());
    EXPECT_TRUE(back == installed) << difference(back, installed);

    const Ending removed = run(RunKind::Uninstall);
    EXPECT_EQ(removed.status, 0) << removed.errors;
    const std::string device = snapshot();
    EXPECT_TRUE(device == before_) << difference(device, before_);
  }
}

INSTANTIATE_TEST_SUITE_P(Products, HeldFileTest,
                         ::testing::Values(
                             HeldFiles{tinyProduct, "tiny.ini", "korvan tiny\\bin", "tiny.exe"},
                             HeldFiles{qn6Product, "survey.ini", "korvan qn6\\bin", "survey.exe"}),
                         [](const ::testing::TestParamInfo<HeldFiles>& info) {
                           return std::string(info.param.product().name);
                         });

// The product lies on the storage card and another card is in: the
// uninstall refuses, says why and keeps the installed log; with the first
// card back it removes the product whole.
TEST_F(WholeRunFaultTest, AnUninstallWaitsForTheCardTheProductIsOn) {
  writeSettingsFile("card.xml", "\\Storage Card\\Korvan Tiny");
  const std::string cardBefore = cardListing();
  const Ending installed =
      runSetup(installer("v1"), {"use_config", "\\Storage Card\\card.xml", "silent_mode"});
  ASSERT_EQ(installed.status, 0) << installed.errors;
  const std::string onCard = withoutRunLog(snapshot());
  const std::string cardInstalled = cardListing();

  const fs::path other = deviceFolder() / "other-card";
  fs::create_directories(other);
  shim::insertStorageCard(other);
  {
    const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
    const Ending refused = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
    EXPECT_EQ(refused.signal, 0);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.errors.find("is on a storage card that is not in the device"),
              std::string::npos)
        << refused.errors;
  }
  const std::string device = withoutRunLog(snapshot());
  EXPECT_TRUE(device == onCard) << difference(device, onCard);
  EXPECT_EQ(cardListing(), cardInstalled);

  shim::insertStorageCard(out_);
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  EXPECT_EQ(removed.status, 0) << removed.errors;
  EXPECT_EQ(cardListing(), cardBefore);
  EXPECT_TRUE(snapshot() == before_) << difference(snapshot(), before_);
}

}  // namespace
