// Whole runs after a run that a power loss ended, and runs that meet part of
// the product they cannot move, remove or reach: the next run settles what
// the ended one left, and every state left is one a later run completes, so
// that an uninstall always ends with the device as it was before the first
// installation.
#include <gtest/gtest.h>
#include <signal.h>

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

// The points of each product's runs; `removedFile` is the file of version 1
// that version 2 no longer has, `firstFile` the first the uninstall removes,
// `lastFile` the last; the uninstall moves `savedLink` (a link) and
// `programFile` aside, the program's links before it, other features'
// files before them; `aboveData` is the folder above the installer data
// folder that the product made.
struct ProductFiles {
  const char* removedFile;
  const char* firstFile;
  const char* lastFile;
  LossPoint savedLink;
  const char* programFile;
  const char* aboveData;
};

std::vector<PowerLossRow> powerLossRows(const WholeRunProduct& (*product)(),
                                        const ProductFiles& files) {
  const char* removedFile = files.removedFile;
  const char* firstFile = files.firstFile;
  const char* lastFile = files.lastFile;
  return {
      // A first installation cut before an installed log names what it did,
      // then uninstalled at once by what it left (its maintenance copy, else
      // the installer): at the run's record of its changes, the first line
      // of its record of made folders (the installer data's folders are made
      // by then), the calibration's small files (all written, however many
      // its time allowed, none deleted yet), a link, the first registry
      // value and the records beside the product.
      {"InstallThenUninstall",
       product,
       RunKind::Install,
       Afterwards::Uninstall,
       {{"write", "writtenfiles.txt"},
        {"write", "}\\madefolders.txt"},
        {"Delete", "_ki_tm"},
        {"write", ".lnk"},
        {"RegistryWrite", ""},
        {"write", "_config.xml"},
        {"write", "installedlog.xml"}}},
      // The records of a first installation, cut before they take their
      // places.
      {"InstallRecords",
       product,
       RunKind::Install,
       Afterwards::SameRunThenUninstall,
       {{"Rename", "installedlog.xml.~tmp"}, {"Rename", "_install.xml.~tmp"}}},
      // The update's records, each cut at both renames of its replacement:
      // before the old one is moved aside, and before the new one takes its
      // place.
      {"UpdateRecords",
       product,
       RunKind::Update,
       Afterwards::SameRunThenUninstall,
       {{"Rename", "data.xml"},
        {"Rename", "data.xml.~tmp"},
        {"Rename", "installedlog.xml"},
        {"Rename", "installedlog.xml.~tmp"}}},
      // An update cut while it removes the old files, while it measures the
      // write speed, once the new files are written, and between the renames
      // of its installed log, then uninstalled at once. And cut while it
      // replaces the maintenance copy's program and payload together: the
      // old program moved aside, the old payload not yet (the installer
      // then settles the pair), and the new program in its place, the new
      // payload not yet (the maintenance copy settles it before it reads
      // its payload).
      {"UpdateThenUninstall",
       product,
       RunKind::Update,
       Afterwards::Uninstall,
       {{"Rename", removedFile},
        {"write", "_ki_tm"},
        {"write", ".lnk"},
        {"Rename", "installedlog.xml.~tmp"},
        {"Rename", "\\setup.kires"},
        {"Rename", "setup.kires.~cp"}}},
      // An uninstall cut anywhere: while it removes the files, after them,
      // at the records, the installed log and its last deletions.
      {"Uninstall",
       product,
       RunKind::Uninstall,
       Afterwards::Uninstall,
       {{"Rename", firstFile},
        {"Delete", ".lnk"},
        {"Delete", "_install.xml"},
        {"Delete", "installedlog.xml"},
        {"Delete", "uninstalling.txt"},
        {"Delete", lastFile},
        // Its record of made folders went; a folder above the installer data
        // is still there.
        {"RemoveFolder", files.aboveData, 1, true}}},
      // An uninstall cut while it moves files aside for a rollback (a link
      // saved, or not yet) and while it deletes what it moved aside (the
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
  std::vector<PowerLossRow> rows = powerLossRows(tinyProduct, {"tiny.ini",
                                                               "help_english",
                                                               "setup.kires",
                                                               {"Rename", ".lnk"},
                                                               "tiny.exe",
                                                               "\\windows\\_altrunesupersetup"});
  // The QN6 product made the folders above its installer data ("\HardDisk",
  // "\HardDisk\Installer"): their record goes last. Its uninstall moves the
  // boot folder's file, then the desktop link (the second link is its boot
  // copy), then the program's files.
  for (PowerLossRow& row : powerLossRows(qn6Product, {"survey.ini",
                                                      "grid.dat",
                                                      "madefolders.txt",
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
       {Cut{RunKind::Install, {"write", "}\\madefolders.txt"}},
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
  const std::optional<ChosenPoint> chosen = choosePoint(events, "Rename", GetParam().removedFile);
  ASSERT_TRUE(chosen);
  const TraceEvent* move = &chosen->event;
  const Ending update = runFaulted(RunKind::Update, *chosen, false);
  EXPECT_EQ(update.status, 0) << update.errors;
  EXPECT_NE(update.errors.find("the installed log keeps it"), std::string::npos) << update.errors;
  const fs::path held = shim::hostPathOf(shim::fromUtf8(move->path));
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
                         ::testing::Values(HeldFiles{tinyProduct, "tiny.ini", "tiny.exe"},
                                           HeldFiles{qn6Product, "survey.ini", "survey.exe"}),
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
