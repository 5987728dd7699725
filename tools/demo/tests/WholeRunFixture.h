// The fixture of the whole-run tests: the real setup program started as a
// child process over a fresh simulated device of the kind a product is made
// for, its installers packed once by the CTest fixture
// "whole_run_installers", and full snapshots of the device to compare.
//
// Three products: the tiny product (examples/tiny-product, a QRXB controller
// with "\Program Files" and the programs menu made by the product), the
// QN6 product (examples/qn6-product: AvailablePlatforms 128, files under
// "\HardDisk" and the boot folder "\HardDisk\Windows\BOOT", a desktop and a
// programs-menu shortcut with their boot copies and the association ".ksj",
// on a QN6 device that has neither "\Windows\Desktop" nor "\HardDisk" yet)
// and the tiny product's usual update (tinyUpdateProduct()).
// A test picks the product through its fixture's product(): TEST_F cases
// of WholeRunFaultTest run the tiny product, those of Qn6WholeRunTest the
// QN6 product, and a parameterised fixture answers its parameter's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/DeviceFixture.h"
#include "testsupport/PayloadBuilder.h"
#include "zelutils/zeltext/CowString.h"

namespace wholerun {

namespace fs = std::filesystem;

// A product folder of examples/ with its two versions packed as installers.
struct WholeRunProduct {
  // Names the product in parameterised test names ("Tiny", "Qn6").
  const char* name;
  // The folder below examples/: v1/, v2/ and device/profile.ini.
  const char* folder;
  // The installers are "<installerName>-1.0" and "<installerName>-2.0".
  const char* installerName;
  // The device folder a silent run installs to.
  const char* targetFolder;
  // The main program below the target folder, from the entry
  // "Feature/Program".
  const char* program;
  // The administrative settings of the product's silent installs and
  // updates, a file of the product folder; none: a plain silent run. (The
  // QN6 device lists only the card that holds the installers as a storage,
  // so the QN6 product's runs name their folder on the device.)
  const char* configuration = nullptr;
};

const WholeRunProduct& tinyProduct();
const WholeRunProduct& qn6Product();
// The tiny product's usual update (examples/tiny-update-product): version 1
// is the tiny product's; version 2 changes the program's bytes at the same
// path, adds a registry key and an extension and drops a folder.
const WholeRunProduct& tinyUpdateProduct();

// The product folder below examples/.
fs::path productFolder(const WholeRunProduct& product);

// The walks of the wizard's cases here; the products' own lie in their
// walks/.
fs::path faultWalks();

// How a child process ended: its exit status, or the signal that ended it.
struct Ending {
  int status = -1;
  int signal = 0;
  std::string errors;  // its standard error
};

testsupport::Bytes readBytes(const fs::path& file);
void writeBytes(const fs::path& file, const testsupport::Bytes& bytes);
std::string readText(const fs::path& file);

// Every entry below a host folder with its size, sorted, but for the
// entries whose names begin with `skipped` (the installers and the files
// they keep beside themselves).
std::string hostListing(const fs::path& folder, const std::string& skipped);

// The lines of two snapshots that differ: "- " only in the device's, "+ "
// only in the expected one.
std::string difference(const std::string& device, const std::string& expected);

// A snapshot without the diagnostic log that the maintenance copy keeps
// beside itself ("setup<n>.log.txt", "setup.seq.ini"): a run of it that
// fails leaves the log that says why.
std::string withoutRunLog(const std::string& snapshot);

// One counted write or call of a run, from the device's trace
// ([Faults] Trace of the profile).
struct TraceEvent {
  std::string kind;
  std::uint64_t number = 0;  // a write's first byte, a call's number
  std::uint64_t size = 0;    // a write's bytes
  std::string path;          // in lower case
};
// The events of a trace.
std::vector<TraceEvent> readTrace(const fs::path& file);
// The events of a trace that a fault met (its "hit" lines).
std::vector<TraceEvent> readHits(const fs::path& file);

// A point of the fault tables chosen in the trace of a run without faults,
// anchored on what it hits: the event and its place among the events of its
// kind whose path holds `pathPart` (a write's first byte among their bytes,
// a call's number among them). A faulted run meets the same event whatever
// work before it took more or less time.
struct ChosenPoint {
  TraceEvent event;
  std::string pathPart;
  std::uint64_t number = 0;
};

class WholeRunFaultTest : public testsupport::DeviceTest {
 protected:
  // The product of the test; its device profile makes the device in SetUp.
  virtual const WholeRunProduct& product() const { return tinyProduct(); }

  void SetUp() override { freshDevice(); }
  void TearDown() override;

  // The product's device as korvan-device makes it in the folder
  // KORVAN_DEVICE names (empty), with the installers' folder as its card.
  void freshDevice();
  // In place of the product's device, a fresh device of that profile (the
  // text of a profile.ini) in the same folder; the device before any run is
  // that one's.
  void remakeDevice(const std::string& profile);

  // The product's installer of a version ("v1", "v2"), packed once for all
  // cases (in packed_), copied into out/ (the device's "\Storage Card").
  fs::path installer(const std::string& version);

  // The profile of the current device (KORVAN_DEVICE) with a [Faults]
  // section of these entries.
  void setFaults(const std::string& entries);

  // The device's snapshot (files with SHA-1, registry, shortcuts).
  std::string snapshot();

  Ending runSetup(const fs::path& installer, const std::vector<std::string>& arguments);

  // The arguments of the product's silent install or update: "silent_mode",
  // after "use_config" with the product's settings where it has them.
  std::vector<std::string> silent() const;

  // A settings file in the installers' folder (the card) with English and
  // the target folder.
  void writeSettingsFile(const std::string& name, const std::string& targetDir);

  // The installer through its wizard, walked headless by a walk file; a
  // walked run must end with "Walk done".
  Ending runWalked(const fs::path& installer, const fs::path& walk,
                   const std::vector<std::string>& arguments = {});

  // The file offset of an entry's stored bytes, with the catalogue's place.
  struct Layout {
    std::uint64_t entryOffset = 0;
    std::uint64_t entrySize = 0;
    std::uint64_t catalogueOffset = 0;
    std::uint64_t catalogueSize = 0;
    std::uint64_t dataOffset = 0;
  };
  Layout layoutOf(const fs::path& installer, const zelutils::CowString& entryName);

  // The maintenance copy that "_install.xml" names (beside the installed
  // product, in the device's file system or on the card), or, once an
  // uninstall that ended early took that record, the one in the installer
  // data folder ("setup.exe" beside its "setup.kires"), run as a device
  // program runs: a separate process. Without either the user starts the
  // installer they installed from: version 1 with the same arguments, whose
  // errors then begin with "no maintenance copy".
  Ending runMaintenanceCopy(const std::vector<std::string>& arguments);

  // The host folder of the installer data that the "_install.xml" in the
  // target folder names.
  fs::path dataFolderOf(const fs::path& target);

  // The host folder of the product's target folder.
  fs::path targetFolder();

  // The listing of out/ without the product's installers.
  std::string cardListing() { return hostListing(out_, product().installerName); }

  // Where the installers of the product are packed.
  fs::path packed_ = KORVAN_FAULT_INSTALLERS;
  fs::path out_;
  std::string profile_;
  // The device before any run of the test.
  std::string before_;

 private:
  // The device of that profile file in the (empty) device folder.
  void makeDevice(const fs::path& profile);
};

// The same fixture on the QN6 product.
class Qn6WholeRunTest : public WholeRunFaultTest {
 protected:
  const WholeRunProduct& product() const override { return qn6Product(); }
};

// The runs of the fault tables. Uninstall goes through the maintenance
// copy, InstallerUninstall through the installer of version 1, whose
// payload holds the features' packages. Change is version 1 again with the
// settings of "change.xml" on the card, which the test writes.
enum class RunKind { Install, Update, Uninstall, WizardInstall, InstallerUninstall, Change };

// The fixture of the fault tables: each kind of run, and the same run
// without faults traced on a copy of the device, which gives the tables'
// points.
class TracedRunTest : public WholeRunFaultTest {
 protected:
  void TearDown() override;

  // The run of that kind on the current device (the uninstall through the
  // maintenance copy), with every log line on its standard error.
  Ending run(RunKind kind);

  // A run that ended by itself with a non-zero code says why in an error
  // line.
  static void expectExplained(const Ending& ending);

  // The run of that kind without faults on a copy of the current device,
  // traced: its counted writes and calls, and in `reported` the snapshot of
  // the state the run left. `entries` go into the profile's faults section
  // beside the trace.
  std::vector<TraceEvent> traceCleanRun(RunKind kind, std::string& reported,
                                        const std::string& entries = "");

  // The fault entry that fails the point's event, or ends the run just
  // before it.
  static std::string faultAt(const ChosenPoint& point, bool powerLoss);

  // The occurrence-th event of the kind whose path holds pathPart (lower
  // case), or with atEnd ends with it; none, with a failure that shows the
  // trace, when there is none.
  static std::optional<ChosenPoint> choosePoint(const std::vector<TraceEvent>& events,
                                                const std::string& kind,
                                                const std::string& pathPart, int occurrence = 1,
                                                bool atEnd = false);

  // A run (by default the run of that kind) with the fault at the point
  // (`entries` beside it in the profile's faults section). The test fails,
  // saying so, when the fault met another event than the one chosen, or
  // none.
  Ending runFaulted(RunKind kind, const ChosenPoint& point, bool powerLoss,
                    const std::string& entries = "");
  Ending runFaulted(const std::function<Ending()>& faultedRun, const ChosenPoint& point,
                    bool powerLoss, const std::string& entries = "");

 private:
  // A copy of the current device's state beside its folder.
  fs::path copyDevice();

  fs::path copy_;
};

}  // namespace wholerun
