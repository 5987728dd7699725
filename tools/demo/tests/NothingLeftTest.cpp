// Whole runs of the real setup program that must leave nothing behind and
// lose nothing: after every run the device holds the state before the run
// or the state the run reports, an uninstall leaves the device as it was
// before the first installation, and a later run brings back the links that
// went. Most cases run the QN6 product, whose
// folders (the desktop, "\HardDisk" with the installers' folder and the
// boot folder's copies) the device does not have before it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/ScopedEnvironment.h"
#include "tools/demo/tests/WholeRunFixture.h"

namespace {

using namespace wholerun;

// The product's desktop link goes to "\Windows\Desktop", which the device
// does not have: the installation makes it (and the boot folder's copies),
// and the uninstall takes everything away again.
TEST_F(Qn6WholeRunTest, InstallsWithoutADesktopFolderAndUninstallsToTheFirstState) {
  ASSERT_FALSE(fs::exists(deviceFsRoot() / "Windows" / "Desktop"));
  const Ending installed = runSetup(installer("v1"), silent());
  ASSERT_EQ(installed.status, 0) << installed.errors;
  EXPECT_TRUE(fs::is_regular_file(deviceFsRoot() / "Windows" / "Desktop" / "Korvan QN6.lnk"));
  EXPECT_TRUE(fs::is_regular_file(deviceFsRoot() / "HardDisk" / "Windows" / "BOOT" / "DESKTOP" /
                                  "Korvan QN6.lnk"));
  EXPECT_TRUE(fs::is_regular_file(deviceFsRoot() / "HardDisk" / "Windows" / "BOOT" / "Programs" /
                                  "Korvan" / "Korvan QN6.lnk"));
  EXPECT_TRUE(fs::is_regular_file(targetFolder() / product().program));

  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  ASSERT_EQ(removed.status, 0) << removed.errors;
  ASSERT_EQ(removed.errors.find("no maintenance copy"), std::string::npos);
  const std::string device = snapshot();
  EXPECT_TRUE(device == before_) << difference(device, before_);
}

// A QN6 device without "\Windows": the installation makes it for the
// desktop and menu links, and the uninstall takes it away with them, since
// only a folder that was there before the product is the device's own.
TEST_F(Qn6WholeRunTest, AWindowsFolderTheProductMadeGoesWithIt) {
  std::string profile = readText(productFolder(product()) / "device" / "profile.ini");
  const std::size_t folders = profile.find("[Folders]");
  ASSERT_NE(folders, std::string::npos);
  profile.erase(folders);
  ASSERT_NO_FATAL_FAILURE(remakeDevice(profile));
  ASSERT_FALSE(fs::exists(deviceFsRoot() / "Windows"));

  const Ending installed = runSetup(installer("v1"), silent());
  ASSERT_EQ(installed.status, 0) << installed.errors;
  EXPECT_TRUE(fs::is_regular_file(deviceFsRoot() / "Windows" / "Desktop" / "Korvan QN6.lnk"));
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  ASSERT_EQ(removed.status, 0) << removed.errors;
  ASSERT_EQ(removed.errors.find("no maintenance copy"), std::string::npos);
  const std::string after = snapshot();
  EXPECT_TRUE(after == before_) << difference(after, before_);
}

// A read-only installed file is saved for a rollback (moved aside with its
// attribute) by the update, the repair and the uninstall: each run that
// keeps what it removed deletes it whatever its attribute, so nothing stays
// in the installer data's "Rollback" folder and the uninstall leaves the
// first state.
TEST_F(WholeRunFaultTest, AReadOnlyFileLeavesNothingThroughUpdateRepairAndUninstall) {
  const fs::path program = targetFolder() / product().program;
  const auto makeReadOnly = [&] {
    ASSERT_TRUE(fs::exists(program));
    fs::permissions(program,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  const auto expectNothingSaved = [&](const Ending& ending) {
    EXPECT_EQ(ending.status, 0) << ending.errors;
    EXPECT_EQ(ending.errors.find("could not be deleted"), std::string::npos) << ending.errors;
    EXPECT_FALSE(fs::exists(dataFolderOf(targetFolder()) / "Rollback"));
  };
  ASSERT_EQ(runSetup(installer("v1"), silent()).status, 0);
  makeReadOnly();
  expectNothingSaved(runSetup(installer("v2"), silent()));
  // The repair: version 2 again over a file it lacks.
  makeReadOnly();
  ASSERT_TRUE(fs::remove(targetFolder() / "bin" / "units.ini"));
  expectNothingSaved(runSetup(installer("v2"), silent()));
  ASSERT_TRUE(fs::exists(targetFolder() / "bin" / "units.ini"));
  makeReadOnly();
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  EXPECT_EQ(removed.status, 0) << removed.errors;
  EXPECT_EQ(removed.errors.find("could not be deleted"), std::string::npos) << removed.errors;
  const std::string device = snapshot();
  EXPECT_TRUE(device == before_) << difference(device, before_);
}

// What a deletion that failed left of a run (the write-speed calibration's
// folder, a custom action's working folder with a read-only file) goes at
// the next run's start, an uninstall included, each logged.
TEST_F(WholeRunFaultTest, LeftoversOfFailedDeletionsGoWithTheNextRun) {
  ASSERT_EQ(runSetup(installer("v1"), silent()).status, 0);
  const fs::path calibration = targetFolder() / "_ki_tm" / "_ki_tme_7.mte";
  const fs::path action = deviceFsRoot() / "Temp" / "RecordInstall" / "RecordInstall.exe";
  for (const fs::path& file : {calibration, action}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "left";
  }
  fs::permissions(action, fs::perms::owner_write, fs::perm_options::remove);
  const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  EXPECT_EQ(removed.status, 0) << removed.errors;
  EXPECT_NE(removed.errors.find("_ki_tm an earlier run left"), std::string::npos) << removed.errors;
  EXPECT_NE(removed.errors.find("RecordInstall an earlier run left"), std::string::npos)
      << removed.errors;
  const std::string device = snapshot();
  EXPECT_TRUE(device == before_) << difference(device, before_);
}

// A rolled-back update puts back the very link files it saved: the QN6
// product on the storage card, whose links name it from the card's name
// ("Storage Card\Program Files\..."), a spelling that writing them anew
// would not keep. The first registry write of the update fails, and the
// rollback must leave the device and the card as version 1 left them.
TEST_F(Qn6WholeRunTest, ARolledBackUpdatePutsBackTheVeryLinks) {
  ASSERT_EQ(runSetup(installer("v1"), {"silent_mode"}).status, 0);
  ASSERT_TRUE(fs::exists(out_ / "Program Files" / "Korvan QN6" / product().program));
  const fs::path second = installer("v2");
  const std::string installed = snapshot();
  const std::string card = cardListing();
  setFaults("FailAtRegistryWrite=1\n");
  const Ending ending = runSetup(second, {"silent_mode"});
  setFaults("");
  EXPECT_NE(ending.status, 0) << ending.errors;
  const std::string device = snapshot();
  EXPECT_TRUE(device == installed) << difference(device, installed);
  EXPECT_EQ(cardListing(), card);
}

// The links of a product with the boot folder's copies, below the device's
// root.
struct ProductLinks {
  const WholeRunProduct& (*product)();
  std::vector<const char*> links;
};

void PrintTo(const ProductLinks& links, std::ostream* out) { *out << links.product().name; }

class MissingLinksTest : public TracedRunTest, public ::testing::WithParamInterface<ProductLinks> {
 protected:
  const WholeRunProduct& product() const override { return GetParam().product(); }
};

// Only the product's links deleted (the boot folder's copies too), every
// file whole: the installer of the installed version, and the update run
// again, write each of them back, the very bytes a clean run writes.
TEST_P(MissingLinksTest, TheNextRunWritesEveryMissingLink) {
  for (const RunKind kind : {RunKind::Install, RunKind::Update}) {
    SCOPED_TRACE(kind == RunKind::Install ? "the installer again" : "the update again");
    const Ending installed = run(kind);
    ASSERT_EQ(installed.status, 0) << installed.errors;
    const std::string whole = withoutRunLog(snapshot());
    for (const char* link : GetParam().links) {
      ASSERT_TRUE(fs::remove(deviceFsRoot() / link)) << link;
    }
    const Ending again = run(kind);
    EXPECT_EQ(again.status, 0) << again.errors;
    const std::string device = withoutRunLog(snapshot());
    EXPECT_TRUE(device == whole) << difference(device, whole);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Products, MissingLinksTest,
    ::testing::Values(ProductLinks{tinyProduct, {"Windows/Start Menu/Programs/Korvan Tiny.lnk"}},
                      ProductLinks{qn6Product,
                                   {"Windows/Desktop/Korvan QN6.lnk",
                                    "HardDisk/Windows/BOOT/DESKTOP/Korvan QN6.lnk",
                                    "Windows/Start Menu/Korvan QN6.lnk",
                                    "HardDisk/Windows/BOOT/Programs/Korvan/Korvan QN6.lnk"}}),
    [](const ::testing::TestParamInfo<ProductLinks>& info) {
      return std::string(info.param.product().name);
    });

// The tiny product's usual update (examples/tiny-update-product), which
// moves the help files from "Help" to "Docs": the update removes the old
// ones with their folder.
class DroppedFolderTest : public TracedRunTest {
 protected:
  const WholeRunProduct& product() const override { return tinyUpdateProduct(); }
};

// The update cannot remove a folder its new version drops (another program
// holds it): it ends as it should (exit 0), says so in an error line, and
// names the folder in the installed log and in the journal it keeps for the
// next run. The next run (the same update again) leaves what a clean update
// leaves; the uninstall then leaves the first state.
TEST_F(DroppedFolderTest, AFolderTheUpdateCannotRemoveGoesWithTheNextRun) {
  ASSERT_EQ(run(RunKind::Install).status, 0);
  std::string updated;
  const std::vector<TraceEvent> events = traceCleanRun(RunKind::Update, updated);
  // Held, the folder neither moves aside whole nor goes once emptied.
  const std::optional<ChosenPoint> held =
      choosePoint(events, "Rename", "\\korvan tiny\\help", 1, true);
  ASSERT_TRUE(held);
  const Ending update = runFaulted(RunKind::Update, *held, false, "Held=" + held->event.path + "\n");
  EXPECT_EQ(update.status, 0) << update.errors;
  EXPECT_NE(update.errors.find("Help could not be removed: the next run removes it"),
            std::string::npos)
      << update.errors;
  const fs::path folder = targetFolder() / "Help";
  // Either separator names it.
  const auto names = [](std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text.find("Korvan Tiny\\Help") != std::string::npos;
  };
  const fs::path log = dataFolderOf(targetFolder()) / "InstalledLog.xml";
  EXPECT_TRUE(names(readText(log)));
  bool journalNamesIt = false;
  for (const auto& entry : fs::recursive_directory_iterator(deviceFsRoot())) {
    if (entry.path().extension() != ".journal") continue;
    const std::string text = readText(entry.path());
    journalNamesIt = journalNamesIt || (text.find("|leftdir|") != std::string::npos && names(text));
  }
  EXPECT_TRUE(journalNamesIt);

  const Ending again = run(RunKind::Update);
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_FALSE(fs::exists(folder));
  // The installed log still names it among the folders the product made,
  // which the uninstall removes once there.
  const auto withoutLog = [](const std::string& state) {
    std::istringstream in(withoutRunLog(state));
    std::string text;
    for (std::string line; std::getline(in, line);) {
      if (line.find("\\InstalledLog.xml\t") == std::string::npos) text += line + "\n";
    }
    return text;
  };
  const std::string device = withoutLog(snapshot());
  EXPECT_TRUE(device == withoutLog(updated)) << difference(device, withoutLog(updated));
  const Ending removed = run(RunKind::Uninstall);
  EXPECT_EQ(removed.status, 0) << removed.errors;
  const std::string first = snapshot();
  EXPECT_TRUE(first == before_) << difference(first, before_);
}

// What an installed feature's log records, each taken from the device on
// its own: a link made 0 bytes, a registry value deleted, the association's
// extension key deleted, the class key's command deleted. The installer of
// the installed version judges the feature by all of it and writes back
// what is missing: the device a clean installation leaves.
TEST_F(WholeRunFaultTest, TheInstallerAgainRepairsWhatTheLogRecords) {
  const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
  ASSERT_EQ(runSetup(installer("v1"), silent()).status, 0);
  const std::string whole = withoutRunLog(snapshot());
  testsupport::DevicePlatformAccess device;
  const auto deleteValue = [&](HKEY root, const char16_t* key, const char16_t* name) {
    HKEY opened = nullptr;
    ASSERT_TRUE(device.regOpenKey(root, key, platform::RegistryViewForce64,
                                  platform::kRegistryAccessReadWrite, opened));
    EXPECT_TRUE(device.regDeleteValue(opened, name));
    device.regCloseKey(opened);
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"a link made 0 bytes",
       [&] {
         std::ofstream(deviceFsRoot() / "Windows" / "Start Menu" / "Programs" / "Korvan Tiny.lnk",
                       std::ios::trunc);
       }},
      {"a registry value deleted",
       [&] { deleteValue(HKEY_LOCAL_MACHINE, u"Software\\KorvanTiny", u"InstallDir"); }},
      {"the extension deleted",
       [&] {
         EXPECT_TRUE(device.deleteRegistryKeyTree(HKEY_CLASSES_ROOT, u".ktj",
                                                  platform::RegistryViewForce64));
       }},
      {"the command deleted",
       [&] {
         EXPECT_TRUE(device.deleteRegistryKeyTree(HKEY_CLASSES_ROOT, u"KorvanTiny.Job.ktj\\shell",
                                                  platform::RegistryViewForce64));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    ASSERT_TRUE(withoutRunLog(snapshot()) != whole);
    const Ending again = runSetup(installer("v1"), silent());
    EXPECT_EQ(again.status, 0) << again.errors;
    const std::string repaired = withoutRunLog(snapshot());
    EXPECT_TRUE(repaired == whole) << difference(repaired, whole);
  }
}

// An update cut at the first renames of the maintenance copy's pair (the
// old program moved aside, then its payload): the uninstall the device
// offers, through the maintenance copy, still starts, settles the cut run
// and leaves the first state.
TEST_F(TracedRunTest, TheMaintenanceCopyStartsAfterAnUpdateCutAtItsRenames) {
  ASSERT_EQ(run(RunKind::Install).status, 0);
  std::string updated;
  const std::vector<TraceEvent> events = traceCleanRun(RunKind::Update, updated);
  for (const char* renamed : {"\\setup.exe", "\\setup.kires"}) {
    SCOPED_TRACE(renamed);
    const std::optional<ChosenPoint> cut = choosePoint(events, "Rename", renamed, 1, true);
    ASSERT_TRUE(cut);
    if (!fs::exists(targetFolder())) {
      ASSERT_EQ(run(RunKind::Install).status, 0);
    }
    const Ending ended = runFaulted(RunKind::Update, *cut, true);
    EXPECT_EQ(ended.signal, SIGKILL) << ended.errors;
    const Ending removed = run(RunKind::Uninstall);
    EXPECT_EQ(removed.errors.rfind("no maintenance copy", 0), std::string::npos) << removed.errors;
    EXPECT_EQ(removed.status, 0) << removed.errors;
    const std::string device = snapshot();
    EXPECT_TRUE(device == before_) << difference(device, before_);
  }
}

// A run that succeeds but cannot delete one of its own files says so in an
// error line and still exits 0; the next run (the uninstall) removes what
// stayed and leaves the first state. The failing delete is chosen from the
// run's trace.
struct OwnFile {
  const char* name;
  RunKind run;
  const char* event;     // "Delete", "RemoveFolder" or "Rename"
  const char* pathPart;  // what its path holds, in lower case
  bool held = false;     // another program holds it (for as long as the run lasts)
};

void PrintTo(const OwnFile& file, std::ostream* out) { *out << file.name; }

class OwnFileTest : public TracedRunTest, public ::testing::WithParamInterface<OwnFile> {};

TEST_P(OwnFileTest, ASuccessThatLeavesAFileSaysSo) {
  const OwnFile& own = GetParam();
  if (own.run != RunKind::Install) {
    const Ending installed = run(RunKind::Install);
    ASSERT_EQ(installed.status, 0) << installed.errors;
  }
  std::string reported;
  const std::vector<TraceEvent> events = traceCleanRun(own.run, reported);
  const std::optional<ChosenPoint> point = choosePoint(events, own.event, own.pathPart);
  ASSERT_TRUE(point);
  const TraceEvent* event = &point->event;
  const Ending ending =
      runFaulted(own.run, *point, false, own.held ? "Held=" + event->path + "\n" : "");
  EXPECT_EQ(ending.status, 0) << ending.errors;
  // An error line names what stayed: its path as the trace has it, but for
  // the digits (the traced run had another process id) and the separators.
  const auto comparable = [](const std::string& text) {
    std::string result;
    for (const char c : text) {
      if (std::isdigit(static_cast<unsigned char>(c))) continue;
      result += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
  };
  std::istringstream lines(ending.errors);
  bool named = false;
  for (std::string line; !named && std::getline(lines, line);) {
    named = line.find("********** ") != std::string::npos &&
            comparable(line).find(comparable(event->path)) != std::string::npos;
  }
  EXPECT_TRUE(named) << event->path << "\n" << ending.errors;

  const Ending removed = run(RunKind::Uninstall);
  EXPECT_EQ(removed.status, 0) << removed.errors;
  const std::string device = snapshot();
  EXPECT_TRUE(device == before_) << difference(device, before_);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OwnFileTest,
    ::testing::Values(
        OwnFile{"WorkingFolder", RunKind::Update, "RemoveFolder", "\\temp\\korvaninstaller"},
        // The update's folder of saved copies, emptied, and its saved copy
        // of the installer's payload, which another program holds.
        OwnFile{"UpdateRollbackFolder", RunKind::Update, "RemoveFolder", "\\rollback"},
        OwnFile{"UpdateSavedPayload", RunKind::Update, "Delete", "-setup.kires", true},
        // The records beside the product, and a folder of it
        // that another program holds.
        OwnFile{"UninstallAnswersRecord", RunKind::Uninstall, "Rename", "_install.xml"},
        OwnFile{"UninstallConfigRecord", RunKind::Uninstall, "Rename", "_config.xml"},
        OwnFile{"UninstallHeldFolder", RunKind::Uninstall, "Rename", "\\korvan tiny\\bin",
                true}),
    [](const ::testing::TestParamInfo<OwnFile>& info) { return std::string(info.param.name); });

}  // namespace
