// The real setup program over the tiny product, broken on purpose: damaged
// installers, a disk that fills up and a power loss in the middle of a run,
// unattended or through the wizard walked headless; and the wizard's choices
// carried into a settings file and replayed, an uninstall chosen in the
// wizard, a settings file naming a storage the device lacks. Each case ends
// by comparing full snapshots of the device.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "instlogic/payload/PayloadArchive.h"
#include "shim/kernel/Device.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/ScopedEnvironment.h"
#include "tools/demo/tests/WholeRunFixture.h"
#include "tools/device/DeviceTool.h"
#include "tools/packer/ProductPacker.h"

namespace {

using namespace wholerun;
using testsupport::Bytes;

constexpr std::int64_t kFileTime = 1700000000;

// Damaged installers end with exit code 1 and their message, before anything
// on the device changes.
TEST_F(WholeRunFaultTest, DamagedInstallersChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&, const Layout&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"catalogue byte flipped",
       [](const fs::path& file, const Layout& layout) {
         Bytes bytes = readBytes(file);
         bytes[layout.catalogueOffset + layout.catalogueSize / 2] ^= 0x40;
         writeBytes(file, bytes);
       },
       "Failed CRC comparison."},
      {"cut inside the catalogue",
       [](const fs::path& file, const Layout& layout) {
         fs::resize_file(file, layout.catalogueOffset + layout.catalogueSize / 2);
       },
       "Error reading resources."},
      {"a Data that does not parse",
       [](const fs::path& file, const Layout& layout) {
         // The same entries behind the same program, "Data" replaced.
         testsupport::DevicePlatformAccess device;
         instlogic::PayloadArchive archive(device);
         int error = 0;
         const std::u16string path = u"\\Out\\" + file.filename().u16string();
         ASSERT_TRUE(archive.load(instlogic::CowString(path.c_str()), error));
         Bytes bytes = readBytes(file);
         testsupport::PayloadBuilder payload;
         payload.leadingBytes(
             Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.dataOffset)));
         for (std::size_t i = 0; i < archive.entryCount(); ++i) {
           const instlogic::CatalogueEntry& entry = archive.getEntry(i);
           if (entry.name == u"Data") {
             payload.add(u"Data", testsupport::bytesOf("<data><Version>3</Ver"),
                         testsupport::Packing::Lzma);
             continue;
           }
           Bytes stored;
           std::uint64_t size = 0;
           std::uint32_t kind = 0;
           ASSERT_TRUE(archive.extractRawToBuffer(entry.name, stored, size, kind));
           payload.addStoredBytes(entry.name, kind, stored, size);
         }
         writeBytes(file, payload.build());
       },
       "Error reading resources."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = installer("v1");
    c.damage(file, layoutOf(file, u"Feature/Program"));
    const Ending ending = runSetup(file, {"silent_mode"});
    EXPECT_EQ(ending.status, 1) << ending.errors;
    EXPECT_NE(ending.errors.find(c.message), std::string::npos) << ending.errors;
    EXPECT_EQ(snapshot(), before_);
  }
}

// The run's integrity check of the packages finds a flipped byte before the
// installation begins: the unattended run ends, and in the wizard the
// prerequisites page shows the failed check and the walk leaves through the
// title bar's cancel.
TEST_F(WholeRunFaultTest, APackageWithAFlippedByteIsRefused) {
  for (const bool wizard : {false, true}) {
    SCOPED_TRACE(wizard ? "wizard" : "unattended");
    const fs::path file = installer("v1");
    const Layout layout = layoutOf(file, u"Feature/Program");
    ASSERT_GT(layout.entrySize, 0u);
    Bytes bytes = readBytes(file);
    bytes[layout.entryOffset + layout.entrySize / 2] ^= 0x01;
    writeBytes(file, bytes);
    const Ending ending = wizard ? runWalked(file, faultWalks() / "integrity-fails.walk")
                                 : runSetup(file, {"silent_mode"});
    EXPECT_EQ(ending.status, 1) << ending.errors;
    EXPECT_EQ(snapshot(), before_);
  }
}

// A full disk inside the maintenance copy "setup.exe" must fail the run
// rather than leave a product that cannot be uninstalled. (The first bytes a
// run writes are the wizard's pictures in its temporary folder; a picture
// that cannot be written is only not shown.)
constexpr const char* kFailInMaintenanceCopy = "FailWriteAtByte=1000000 \\setup.exe\n";

// A full disk during the first installation: the run fails and removes what
// it wrote.
TEST_F(WholeRunFaultTest, AWriteFailingDuringTheFirstInstallLeavesTheDeviceAsBefore) {
  const fs::path file = installer("v1");
  setFaults(kFailInMaintenanceCopy);
  const Ending ending = runSetup(file, {"silent_mode"});
  EXPECT_EQ(ending.status, 1) << ending.errors;
  setFaults("");
  EXPECT_EQ(snapshot(), before_);
}

// A full disk during the update: version 1 stays exactly as it was.
TEST_F(WholeRunFaultTest, AWriteFailingDuringTheUpdateKeepsVersionOne) {
  const fs::path first = installer("v1");
  const fs::path second = installer("v2");
  ASSERT_EQ(runSetup(first, {"silent_mode"}).status, 0);
  const std::string installed = snapshot();
  setFaults(kFailInMaintenanceCopy);
  const Ending ending = runSetup(second, {"silent_mode"});
  EXPECT_EQ(ending.status, 1) << ending.errors;
  setFaults("");
  EXPECT_EQ(snapshot(), installed);
}

// An installation whose first run ended between its installed log and its
// first-installation records: the next run writes them.
TEST_F(WholeRunFaultTest, TheNextRunWritesMissingFirstInstallationRecords) {
  const fs::path file = installer("v1");
  ASSERT_EQ(runSetup(file, {"silent_mode"}).status, 0);
  const fs::path target = targetFolder();
  const std::string answers = readText(target / "_install.xml");
  ASSERT_FALSE(answers.empty());
  fs::remove(target / "_install.xml");
  fs::remove(target / "_config.xml");
  const Ending again = runSetup(file, {"silent_mode"});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(readText(target / "_install.xml"), answers);
  EXPECT_TRUE(fs::is_regular_file(target / "_config.xml"));
}

// Version 2 under another program name (the same product id): it removes
// version 1 through its maintenance copy before it installs, without a
// wizard in a silent run; a removal that fails stops the run with version 1
// as it was, one that works leaves a product whose uninstall leaves the
// device as it was before version 1.
TEST_F(WholeRunFaultTest, ARenamedProductRemovesTheOldOneFirst) {
  const fs::path product = deviceFolder() / "renamed";
  fs::copy(productFolder(tinyProduct()) / "v2", product, fs::copy_options::recursive);
  std::string data = readText(product / "data.xml");
  const std::string name = "<ProgramName>Korvan Tiny</ProgramName>";
  ASSERT_NE(data.find(name), std::string::npos);
  data.replace(data.find(name), name.size(), "<ProgramName>Korvan Tiny Two</ProgramName>");
  std::ofstream(product / "data.xml", std::ios::trunc) << data;
  packer::PackOptions options;
  options.productFolder = product;
  options.setupProgram = fs::path(KORVAN_FAULT_INSTALLERS) / "setup";
  options.output = out_ / "KorvanTinyTwo";
  options.fileTime = kFileTime;
  const packer::PackResult packed = packer::packProduct(options);
  ASSERT_TRUE(packed.ok) << packed.message;
  const fs::path target = targetFolder();

  for (const bool removalFails : {true, false}) {
    SCOPED_TRACE(removalFails ? "the removal fails" : "the removal works");
    ASSERT_EQ(runSetup(installer("v1"), {"silent_mode"}).status, 0);
    const fs::path maintenanceCopy = dataFolderOf(target) / "setup.exe";
    const fs::path kept = deviceFolder() / "setup.exe.kept";
    if (removalFails) {
      // The maintenance copy refuses; the real one is put back afterwards,
      // since running version 1 again leaves an installed copy as it is.
      ASSERT_TRUE(fs::exists(maintenanceCopy)) << maintenanceCopy;
      fs::copy_file(maintenanceCopy, kept, fs::copy_options::overwrite_existing);
      std::ofstream(maintenanceCopy, std::ios::trunc) << "#!/bin/sh\nexit 3\n";
    }
    const std::string installed = snapshot();
    const Ending ending = runSetup(options.output, {"silent_mode"});
    if (removalFails) {
      EXPECT_NE(ending.status, 0) << ending.errors;
      EXPECT_EQ(snapshot(), installed);
      fs::copy_file(kept, maintenanceCopy, fs::copy_options::overwrite_existing);
      continue;
    }
    EXPECT_EQ(ending.status, 0) << ending.errors;
    EXPECT_FALSE(fs::exists(target / "bin" / "tiny.ini"));
    EXPECT_TRUE(fs::exists(target / "bin" / "units.ini"));
    const std::string log = readText(dataFolderOf(target) / "InstalledLog.xml");
    EXPECT_NE(log.find("Korvan Tiny Two"), std::string::npos) << log;
    // What was there before it is decided after the removal: the folders
    // the earlier product made are the new one's, and go with it.
    const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
    EXPECT_EQ(removed.status, 0) << removed.errors;
    const std::string device = snapshot();
    EXPECT_TRUE(device == before_) << difference(device, before_);
  }
}

// A power loss at a byte of what the run writes, then the same installer
// again without faults: first during the first installation (version 1),
// then during the update (version 2).
struct PowerLossPoint {
  const WholeRunProduct& (*product)();
  std::uint64_t byte;
  // The byte is counted in the files whose path holds this; empty: in all
  // the run writes.
  const char* pathPart = "";
};

class PowerLossTest : public WholeRunFaultTest,
                      public ::testing::WithParamInterface<PowerLossPoint> {
 protected:
  const WholeRunProduct& product() const override { return GetParam().product(); }

  std::string powerLoss() const {
    return "EndAtByte=" + std::to_string(GetParam().byte) + " " + GetParam().pathPart + "\n";
  }

  // "InstalledLog.xml", when there is one, is a whole document.
  void expectWholeInstalledLog() {
    for (const auto& entry : fs::recursive_directory_iterator(deviceFsRoot())) {
      if (entry.path().filename() != "InstalledLog.xml") continue;
      const std::string text = readText(entry.path());
      EXPECT_NE(text.find("</data>"), std::string::npos) << entry.path() << " is cut:\n" << text;
    }
  }

  // A run that reports success leaves every file of the program whole,
  // wherever the feature puts it.
  void expectWholeProgram(const fs::path& installer) {
    std::ostringstream listing, err;
    ASSERT_EQ(devicetool::runCommand({"tree", "\\"}, listing, err), 0) << err.str();
    std::istringstream lines(readText(installer.string() + ".manifest"));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string entry, path, size, sha1;
      std::getline(fields, entry, '\t');
      std::getline(fields, path, '\t');
      std::getline(fields, size, '\t');
      std::getline(fields, sha1, '\t');
      if (entry != "Feature/Program") continue;
      EXPECT_NE(listing.str().find("size " + size + " sha1 " + sha1), std::string::npos)
          << path << " is not whole after a reported success:\n"
          << listing.str();
    }
  }
};

TEST_P(PowerLossTest, TheNextRunNeverReportsSuccessOverADamagedFile) {
  for (const char* version : {"v1", "v2"}) {
    SCOPED_TRACE(version);
    const fs::path file = installer(version);
    setFaults(powerLoss());
    const Ending cut = runSetup(file, silent());
    setFaults("");
    if (cut.signal != 0) {
      EXPECT_EQ(cut.signal, SIGKILL);
    }
    expectWholeInstalledLog();
    const Ending again = runSetup(file, silent());
    EXPECT_EQ(again.signal, 0) << again.errors;
    expectWholeInstalledLog();
    if (again.status == 0) {
      expectWholeProgram(file);
    }
  }
}

// A power loss during the update, then the same update again and an
// uninstall: nothing the interrupted run saved or wrote under a temporary
// name stays behind.
TEST_P(PowerLossTest, AnInterruptedUpdateLeavesNothingOnceUninstalled) {
  ASSERT_EQ(runSetup(installer("v1"), silent()).status, 0);
  const fs::path file = installer("v2");
  setFaults(powerLoss());
  runSetup(file, silent());
  setFaults("");
  const Ending again = runSetup(file, silent());
  EXPECT_EQ(again.status, 0) << again.errors;
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  ASSERT_EQ(removed.status, 0) << removed.errors;
  ASSERT_EQ(removed.errors.find("no maintenance copy"), std::string::npos);
  EXPECT_EQ(snapshot(), before_);
}

// From the first bytes of a file to the middle of the maintenance copy; the
// run's first bytes are the tiny product's pictures, on the QN6 product the
// record of the folders the run makes.
INSTANTIATE_TEST_SUITE_P(Bytes, PowerLossTest,
                         ::testing::Values(PowerLossPoint{tinyProduct, 0},
                                           PowerLossPoint{tinyProduct, 300},
                                           PowerLossPoint{tinyProduct, 1000000, "\\setup.exe"},
                                           PowerLossPoint{qn6Product, 0},
                                           PowerLossPoint{qn6Product, 1000000, "\\setup.exe"}),
                         [](const ::testing::TestParamInfo<PowerLossPoint>& info) {
                           return std::string(info.param.product().name) + "_" +
                                  std::to_string(info.param.byte);
                         });

// A product installed on the storage card is removed whole by its
// maintenance copy started as a separate run: the device program sees the
// same card as the installer that put the product there. Installed to the
// card's root, as a destination on the card spells it from the card's name,
// it leaves the card's root and the user's files on it.
TEST_F(WholeRunFaultTest, TheMaintenanceCopyRemovesAProductFromTheStorageCard) {
  struct Case {
    const char* targetDir;
    fs::path program;
  };
  for (const Case& c : {Case{"\\Storage Card\\Korvan Tiny", out_ / "Korvan Tiny" / "Tiny.exe"},
                        Case{"Storage Card", out_ / "Tiny.exe"}}) {
    SCOPED_TRACE(c.targetDir);
    const fs::path file = installer("v1");
    writeSettingsFile("card.xml", c.targetDir);
    const std::string cardBefore = cardListing();
    const Ending installed =
        runSetup(file, {"use_config", "\\Storage Card\\card.xml", "silent_mode"});
    ASSERT_EQ(installed.status, 0) << installed.errors;
    ASSERT_TRUE(fs::exists(c.program));
    const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
    EXPECT_EQ(removed.status, 0) << removed.errors;
    EXPECT_EQ(removed.errors.find("no maintenance copy"), std::string::npos);
    EXPECT_EQ(cardListing(), cardBefore);
    EXPECT_EQ(snapshot(), before_);
  }
}

// The file make_config writes for a walk through the wizard, replayed by a
// silent run on a fresh device, leaves the device that walk leaves when it
// installs: the walk unticks the preselected Help/Deutsch, goes back to the
// custom page and on again, and the choice holds in both.
TEST_F(WholeRunFaultTest, AConfigurationFileReplaysTheWizardExactly) {
  const fs::path file = installer("v1");
  const fs::path walk = faultWalks() / "deutsch-left-out.walk";
  const Ending written = runWalked(file, walk, {"make_config", "\\Storage Card\\replay.xml"});
  ASSERT_EQ(written.status, 0) << written.errors;
  ASSERT_TRUE(fs::exists(out_ / "replay.xml"));
  // Two more fresh devices beside this one.
  const auto deviceBeside = [this](const char* name) {
    return (deviceFolder().parent_path() / (deviceFolder().filename().string() + name)).string();
  };

  std::string wizardDevice;
  {
    const testsupport::ScopedEnvironment device("KORVAN_DEVICE", deviceBeside("-wizard").c_str());
    ASSERT_NO_FATAL_FAILURE(freshDevice());
    const Ending walked = runWalked(file, walk);
    ASSERT_EQ(walked.status, 0) << walked.errors;
    const fs::path help = shim::deviceFsRoot() / "Program Files" / "Korvan Tiny" / "Help";
    EXPECT_TRUE(fs::exists(help / "help_english.txt"));
    EXPECT_FALSE(fs::exists(help / "help_german.txt"));
    wizardDevice = snapshot();
  }
  const testsupport::ScopedEnvironment device("KORVAN_DEVICE", deviceBeside("-replay").c_str());
  ASSERT_NO_FATAL_FAILURE(freshDevice());
  const Ending replayed =
      runSetup(file, {"use_config", "\\Storage Card\\replay.xml", "silent_mode"});
  ASSERT_EQ(replayed.status, 0) << replayed.errors;
  EXPECT_EQ(snapshot(), wizardDevice);
}

// Uninstall chosen on the maintenance welcome page passes the custom page,
// whose button then starts the removal and says so.
TEST_F(WholeRunFaultTest, TheButtonThatStartsAnUninstallSaysUninstall) {
  const fs::path file = installer("v1");
  ASSERT_EQ(runSetup(file, {"silent_mode"}).status, 0);
  const Ending removed = runWalked(file, faultWalks() / "uninstall-chosen.walk");
  EXPECT_EQ(removed.status, 0) << removed.errors;
  EXPECT_FALSE(fs::exists(deviceFsRoot() / "Program Files" / "Korvan Tiny" / "Tiny.exe"));
}

// A settings file whose target lies on a storage the device does not have,
// below it or right in its place, is refused with its reason before anything
// is written: no new folder of that storage's name appears in the root. The
// product's own settings then install it as on a fresh device.
class MissingStorageTest : public WholeRunFaultTest,
                           public ::testing::WithParamInterface<const WholeRunProduct& (*)()> {
 protected:
  const WholeRunProduct& product() const override { return GetParam()(); }
};

TEST_P(MissingStorageTest, ASettingsFileTargetOnAMissingStorageChangesNothing) {
  const fs::path file = installer("v1");
  const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
  const struct {
    const char* targetDir;
    const char* storage;  // null: the target is that top folder itself
  } cases[] = {
      {"\\SD Card\\Korvan Tiny", "\\SD Card"},
      {"\\SD Card", nullptr},
      {"\\SD Card\\", nullptr},
      {"\\NoCard", nullptr},
      {"\\NoCard\\", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targetDir);
    writeSettingsFile("sd.xml", c.targetDir);
    const std::string before = snapshot();
    const Ending ending = runSetup(file, {"use_config", "\\Storage Card\\sd.xml", "silent_mode"});
    EXPECT_EQ(ending.status, 1) << ending.errors;
    const std::string reason =
        std::string("The target folder ") + c.targetDir +
        (c.storage != nullptr ? std::string(" lies in ") + c.storage + ", which is" : " is") +
        " neither a storage of the device nor a folder in its root";
    EXPECT_NE(ending.errors.find(reason), std::string::npos) << ending.errors;
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_EQ(snapshot(), before_);
  // What the person does next: the product's own settings install it, and
  // its uninstall leaves the device as it was.
  const Ending installed = runSetup(file, silent());
  EXPECT_EQ(installed.status, 0) << installed.errors;
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  EXPECT_EQ(removed.status, 0) << removed.errors;
  const std::string device = snapshot();
  EXPECT_TRUE(device == before_) << difference(device, before_);
}

INSTANTIATE_TEST_SUITE_P(Products, MissingStorageTest, ::testing::Values(tinyProduct, qn6Product),
                         [](const ::testing::TestParamInfo<const WholeRunProduct& (*)()>& info) {
                           return std::string(info.param().name);
                         });

// A point that meets another event than the one it was chosen for, or
// none, fails the test and says so (as it would after a run that went
// otherwise than the traced one), rather than an assertion about the state
// it left.
TEST_F(TracedRunTest, APointThatMeetsAnotherEventSaysSo) {
  const struct {
    ChosenPoint point;
    const char* message;
  } cases[] = {
      {{{"write", 0, 272, "\\program files\\korvan tiny\\other.exe"}, "tiny.exe", 0},
       "was chosen for write \\program files\\korvan tiny\\other.exe but met write "
       "\\program files\\korvan tiny\\tiny.exe"},
      {{{"Rename", 1, 0, "\\nowhere\\file.txt"}, "\\nowhere\\", 1}, "but met nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ::testing::TestPartResultArray failures;
    {
      const ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      runFaulted(RunKind::Install, c.point, false);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.message),
              std::string::npos)
        << failures.GetTestPartResult(0).message();
  }
}

// Fault points in every phase of an install, an update and an uninstall:
// a run without faults on a copy of the device traces where the run changes
// the device and gives the state it reports. The same run then meets the
// fault at the first write or call of the phase: a failing one (disk full,
// a copy, registry write, rename or delete that fails) or a power loss.
// A failed run leaves the device as it found it, a run that reports success
// leaves the state of the clean run; and the next run without faults always
// ends with that state.
struct FaultPoint {
  const char* name;
  RunKind run;
  const char* event;     // "write", "Copy", "RegistryWrite", "Rename" or "Delete"
  const char* pathPart;  // what the event's path holds, in lower case
  bool powerLoss;
  // A wizard run meets the fault with this walk of tools/demo/tests/walks/,
  // which answers the questions and checks the end page; the run must fail.
  const char* faultWalk = nullptr;
  const WholeRunProduct& (*product)() = tinyProduct;
  // The point is the event's n-th match in the trace.
  int occurrence = 1;
};

void PrintTo(const FaultPoint& point, std::ostream* out) { *out << point.name; }

class FaultPointTest : public TracedRunTest, public ::testing::WithParamInterface<FaultPoint> {
 protected:
  const WholeRunProduct& product() const override { return GetParam().product(); }
};

TEST_P(FaultPointTest, EndsInTheStateBeforeOrTheStateReported) {
  const FaultPoint& point = GetParam();
  if (point.run != RunKind::Install && point.run != RunKind::WizardInstall) {
    const Ending installed = runSetup(installer("v1"), silent());
    ASSERT_EQ(installed.status, 0) << installed.errors;
  }
  const std::string start = snapshot();
  std::string reported;
  const std::vector<TraceEvent> events = traceCleanRun(point.run, reported);
  ASSERT_FALSE(HasFailure());
  const std::optional<ChosenPoint> chosen =
      choosePoint(events, point.event, point.pathPart, point.occurrence);
  ASSERT_TRUE(chosen);
  const std::string fault = faultAt(*chosen, point.powerLoss);

  const Ending faulted = runFaulted(
      [&] {
        return point.faultWalk != nullptr
                   ? runWalked(installer("v1"), faultWalks() / point.faultWalk)
                   : run(point.run);
      },
      *chosen, point.powerLoss);
  if (point.faultWalk != nullptr) {
    EXPECT_NE(faulted.status, 0) << fault << "\n" << faulted.errors;
  }
  expectExplained(faulted);
  if (point.powerLoss) {
    EXPECT_EQ(faulted.signal, SIGKILL) << fault << "\n" << faulted.errors;
  } else {
    EXPECT_EQ(faulted.signal, 0) << fault;
    const std::string expected = withoutRunLog(faulted.status == 0 ? reported : start);
    const std::string device = withoutRunLog(snapshot());
    EXPECT_TRUE(device == expected) << fault << " (exit " << faulted.status << ")\n"
                                    << difference(device, expected);
  }
  if (faulted.status == 0 && faulted.signal == 0) return;
  const Ending again = run(point.run);
  EXPECT_EQ(again.status, 0) << fault << "\n" << again.errors;
  const std::string device = snapshot();
  EXPECT_TRUE(device == reported) << fault << ", then a run without faults\n"
                                  << difference(device, reported);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, FaultPointTest,
    ::testing::Values(
        FaultPoint{"InstallMaintenanceCopyDiskFull", RunKind::Install, "write", "setup.exe", false},
        FaultPoint{"InstallProgramFileDiskFull", RunKind::Install, "write", "tiny.exe", false},
        FaultPoint{"InstallHelpFilePowerLoss", RunKind::Install, "write", "help_english", true},
        FaultPoint{"InstallRegistryWriteFails", RunKind::Install, "RegistryWrite", "", false},
        FaultPoint{"InstallShortcutDiskFull", RunKind::Install, "write", ".lnk", false},
        FaultPoint{"InstalledLogPowerLoss", RunKind::Install, "write", "installedlog.xml", true},
        FaultPoint{"InstalledLogRenameFails", RunKind::Install, "Rename", "installedlog", false},
        FaultPoint{"InstallDataXmlDiskFull", RunKind::Install, "write", "data.xml", false},
        FaultPoint{"InstallRecordsPowerLoss", RunKind::Install, "write", "_install.xml", true},
        FaultPoint{"InstallConfigRecordDiskFull", RunKind::Install, "write", "_config.xml", false},
        FaultPoint{"InstallConfigRecordRenameFails", RunKind::Install, "Rename", "_config.xml",
                   false},
        FaultPoint{"InstallAnswersRecordDiskFull", RunKind::Install, "write", "_install.xml",
                   false},
        FaultPoint{"InstallAnswersRecordRenameFails", RunKind::Install, "Rename", "_install.xml",
                   false},
        // The update moves the old program aside before the new one takes
        // its place.
        FaultPoint{"UpdateProgramMoveAsideFails", RunKind::Update, "Rename", "tiny.exe", false},
        FaultPoint{"UpdateProgramFilePowerLoss", RunKind::Update, "write", "tiny.exe", true},
        FaultPoint{"UpdateInstalledLogDiskFull", RunKind::Update, "write", "installedlog.xml",
                   false},
        // The uninstall moves the program aside for a rollback, and deletes
        // that saved copy once every file is gone.
        FaultPoint{"UninstallProgramMoveFails", RunKind::Uninstall, "Rename", "tiny.exe", false},
        FaultPoint{"UninstallSavedProgramDeleteFails", RunKind::Uninstall, "Delete", "-tiny.exe",
                   false},
        FaultPoint{"UninstallInstalledLogPowerLoss", RunKind::Uninstall, "Delete",
                   "installedlog.xml", true},
        // The wizard asks whether to go on; the walk says no and has the run
        // rolled back.
        FaultPoint{"WizardInstallProgramFileDiskFull", RunKind::WizardInstall, "write", "tiny.exe",
                   false, "install-write-fails.walk"}),
    [](const ::testing::TestParamInfo<FaultPoint>& info) { return std::string(info.param.name); });

// The same phases on the QN6 product, whose runs make the folders the device
// lacks: "\HardDisk" with the installers' folder, the files' folders there
// and in the boot folder, the desktop and the boot folder's link copies.
constexpr auto kQn6 = qn6Product;
INSTANTIATE_TEST_SUITE_P(
    Qn6Phases, FaultPointTest,
    ::testing::Values(FaultPoint{"InstallMaintenanceCopyDiskFull", RunKind::Install, "write",
                                 "setup.exe", false, nullptr, kQn6},
                      FaultPoint{"InstallHardDiskFileDiskFull", RunKind::Install, "write",
                                 "grid.dat", false, nullptr, kQn6},
                      FaultPoint{"InstallBootFilePowerLoss", RunKind::Install, "write",
                                 "autostart.ini", true, nullptr, kQn6},
                      FaultPoint{"InstallDesktopLinkDiskFull", RunKind::Install, "write",
                                 "desktop\\korvan", false, nullptr, kQn6},
                      FaultPoint{"InstallBootLinkPowerLoss", RunKind::Install, "write",
                                 "boot\\desktop", true, nullptr, kQn6},
                      FaultPoint{"InstallAssociationWriteFails", RunKind::Install, "RegistryWrite",
                                 "", false, nullptr, kQn6},
                      // The fourth is the extension key's, made before its value is
                      // written.
                      FaultPoint{"InstallExtensionKeyWriteFails", RunKind::Install, "RegistryWrite",
                                 "", false, nullptr, kQn6, 4},
                      FaultPoint{"InstalledLogRenameFails", RunKind::Install, "Rename",
                                 "installedlog", false, nullptr, kQn6},
                      FaultPoint{"UpdateProgramMoveAsideFails", RunKind::Update, "Rename",
                                 "survey.exe", false, nullptr, kQn6},
                      FaultPoint{"UpdateBootLinkDiskFull", RunKind::Update, "write",
                                 "boot\\desktop", false, nullptr, kQn6},
                      // The data folder's move aside fails once: its files go one by one.
                      FaultPoint{"UninstallHardDiskFolderMoveFails", RunKind::Uninstall, "Rename",
                                 "\\harddisk\\korvan qn6", false, nullptr, kQn6},
                      FaultPoint{"UninstallInstalledLogPowerLoss", RunKind::Uninstall, "Delete",
                                 "installedlog.xml", true, nullptr, kQn6}),
    [](const ::testing::TestParamInfo<FaultPoint>& info) { return std::string(info.param.name); });

}  // namespace
