// The real setup program over the tiny product, broken on purpose: damaged
// installers, a disk that fills up and a power loss in the middle of a run,
// unattended or through the wizard walked headless. Each case ends by
// comparing full snapshots of the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "instlogic/payload/PayloadArchive.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "testsupport/DeviceCopy.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/ScopedEnvironment.h"
#include "tools/device/DeviceTool.h"
#include "tools/packer/ProductPacker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

const fs::path kProduct = fs::path(KORVAN_SOURCE_DIR) / "examples" / "tiny-product";
// The walks of the wizard's fault cases; the product's own lie in its walks/.
const fs::path kFaultWalks = fs::path(KORVAN_SOURCE_DIR) / "tools" / "demo" / "tests" / "walks";
constexpr std::int64_t kFileTime = 1700000000;

// How a child process ended: its exit status, or the signal that ended it.
struct Ending {
  int status = -1;
  int signal = 0;
  std::string errors;  // its standard error
};

Bytes readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below a host folder with its size, sorted, but for the
// installers and the files they keep beside themselves ("KorvanTiny-*").
std::string hostListing(const fs::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    if (relative.rfind("KorvanTiny-", 0) == 0) continue;
    lines.push_back(entry.is_regular_file() ? relative + " " + std::to_string(entry.file_size())
                                            : relative + "/");
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class WholeRunFaultTest : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    std::ostringstream out, err;
    ASSERT_EQ(
        devicetool::runCommand({"init", (kProduct / "device" / "profile.ini").string()}, out, err),
        0)
        << err.str();
    out_ = deviceFolder() / "out";
    fs::create_directories(out_);
    // The card that holds the installers is in the device from the start;
    // this process only looks into the device and sees that card too.
    shim::insertStorageCard(out_);
    profile_ = readText(deviceFolder() / "profile.ini");
    // The installers' folder, so that this process can read their payloads.
    profile_ += "\n[Storage Out]\nHostFolder=" + out_.string() + "\n";
    setFaults("");
    before_ = snapshot();
  }

  void TearDown() override { shim::setProgramOnStorageCard(true); }

  // The tiny product's installer of a version ("v1", "v2"), packed once for
  // all cases by the test fixture "whole_run_installers", copied into out/.
  fs::path installer(const std::string& version) {
    const std::string name = version == "v1" ? "KorvanTiny-1.0" : "KorvanTiny-2.0";
    const fs::path packed = fs::path(KORVAN_FAULT_INSTALLERS) / name;
    fs::copy_file(packed, out_ / name, fs::copy_options::overwrite_existing);
    fs::copy_file(packed.string() + ".manifest", out_ / (name + ".manifest"),
                  fs::copy_options::overwrite_existing);
    return out_ / name;
  }

  // The profile of the current device (KORVAN_DEVICE) with a [Faults]
  // section of these entries.
  void setFaults(const std::string& entries) {
    std::ofstream(shim::deviceFolder() / "profile.ini", std::ios::trunc)
        << profile_ << "\n[Faults]\n"
        << entries;
  }

  std::string snapshot() {
    const fs::path file = deviceFolder() / "snapshot.txt";
    std::ostringstream out, err;
    EXPECT_EQ(devicetool::runCommand({"snapshot", file.string()}, out, err), 0) << err.str();
    return readText(file);
  }

  Ending runSetup(const fs::path& installer, const std::vector<std::string>& arguments) {
    const fs::path errors = deviceFolder() / "setup-errors.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> words{installer.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    Ending ending;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ending;
    int result = 0;
    while (::waitpid(child, &result, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(result)) ending.status = WEXITSTATUS(result);
    if (WIFSIGNALED(result)) ending.signal = WTERMSIG(result);
    ending.errors = readText(errors);
    return ending;
  }

  // The installer through its wizard, without arguments, walked headless by
  // a walk file; a walked run must end with "Walk done".
  Ending runWalked(const fs::path& installer, const fs::path& walk) {
    const testsupport::ScopedEnvironment walkFile("KORVAN_WALK", walk.c_str());
    const testsupport::ScopedEnvironment screen("KORVAN_SCREEN", "none");
    // Every log line, the walk's among them, on standard error.
    const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
    Ending ending = runSetup(installer, {});
    EXPECT_NE(ending.errors.find("Walk done: " + walk.string()), std::string::npos)
        << walk << "\n"
        << ending.errors;
    return ending;
  }

  // The file offset of an entry's stored bytes, with the catalogue's place.
  struct Layout {
    std::uint64_t entryOffset = 0;
    std::uint64_t entrySize = 0;
    std::uint64_t catalogueOffset = 0;
    std::uint64_t catalogueSize = 0;
    std::uint64_t dataOffset = 0;
  };
  Layout layoutOf(const fs::path& installer, const instlogic::CowString& entryName) {
    testsupport::DevicePlatformAccess device;
    instlogic::PayloadArchive archive(device);
    int error = 0;
    Layout layout;
    const std::u16string path = u"\\Out\\" + installer.filename().u16string();
    if (!archive.load(instlogic::CowString(path.c_str()), error)) {
      ADD_FAILURE() << "cannot open the payload of " << installer << ": " << error;
      return layout;
    }
    const instlogic::PayloadFooter& footer = archive.footer();
    layout.catalogueOffset = footer.catalogueOffset;
    layout.catalogueSize = footer.catalogueSize;
    layout.dataOffset = footer.dataOffset;
    const int index = archive.findEntry(entryName);
    if (index >= 0) {
      const instlogic::CatalogueEntry& entry = archive.getEntry(static_cast<std::size_t>(index));
      layout.entryOffset = footer.dataOffset + entry.offset;
      layout.entrySize = entry.storedSize;
    }
    return layout;
  }

  // The maintenance copy that "_install.xml" names (beside the installed
  // product, in the device's file system or on the card), or, once an
  // uninstall that ended early took that record, the one in the installer
  // data folder ("setup.exe" beside its "setup.kires"), run as a device
  // program runs: a separate process. Without either the user starts the
  // installer they installed from: version 1 with the same arguments, whose
  // errors then begin with "no maintenance copy".
  Ending runMaintenanceCopy(const std::vector<std::string>& arguments) {
    static const std::regex named(R"re([^<>"]*[\\/]setup\.exe)re", std::regex::icase);
    std::vector<fs::path> copies;
    for (const fs::path& folder : {shim::deviceFsRoot(), out_}) {
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename() != "_install.xml") continue;
        const std::string text = readText(entry.path());
        std::smatch found;
        if (std::regex_search(text, found, named)) {
          copies.push_back(shim::hostPathOf(shim::fromUtf8(found.str())));
        }
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(shim::deviceFsRoot())) {
      const fs::path& program = entry.path();
      if (program.filename() == "setup.exe" && program.parent_path().filename() != "Rollback" &&
          fs::exists(program.parent_path() / "setup.kires")) {
        copies.push_back(program);
      }
    }
    for (const fs::path& program : copies) {
      if (!fs::exists(program)) continue;
      fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
      return runSetup(program, arguments);
    }
    Ending ending = runSetup(installer("v1"), arguments);
    ending.errors = "no maintenance copy\n" + ending.errors;
    return ending;
  }

  // Settings that install the product to the storage card, on the card;
  // their device path.
  std::string writeCardSettings() {
    std::ofstream(out_ / "card.xml")
        << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n"
           " <Language>1033</Language>\n"
           " <Destination IsTethered=\"No\" TargetPlatform=\"Unknown\""
           " TargetDir=\"\\Storage Card\\Korvan Tiny\" WipeOldInst=\"No\" IsForAnyone=\"No\"/>\n"
           "</AdministrativeData>\n";
    return "\\Storage Card\\card.xml";
  }

  // The host folder of the installer data that the "_install.xml" in the
  // target folder names.
  fs::path dataFolderOf(const fs::path& target) {
    const std::string answers = readText(target / "_install.xml");
    const std::size_t begin = answers.find("<Path>");
    const std::size_t end = answers.find("</Path>");
    if (begin == std::string::npos || end == std::string::npos) return {};
    std::string copy = answers.substr(begin + 6, end - begin - 6);
    std::replace(copy.begin(), copy.end(), '\\', '/');
    return deviceFsRoot() / fs::path(copy).relative_path().parent_path();
  }

  fs::path out_;
  std::string profile_;
  std::string before_;
};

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
    const Ending ending = wizard ? runWalked(file, kFaultWalks / "integrity-fails.walk")
                                 : runSetup(file, {"silent_mode"});
    EXPECT_EQ(ending.status, 1) << ending.errors;
    EXPECT_EQ(snapshot(), before_);
  }
}

// The first bytes a run writes into the device are the wizard's pictures in
// its temporary folder (a picture that cannot be written is only not
// shown), then its maintenance copy "setup.exe": a full disk there must fail
// the run rather than leave a product that cannot be uninstalled. The byte
// lies inside the maintenance copy, past the pictures.
constexpr const char* kFailInMaintenanceCopy = "FailWriteAtByte=1000000\n";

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
  const fs::path target = deviceFsRoot() / "Program Files" / "Korvan Tiny";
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
// as it was.
TEST_F(WholeRunFaultTest, ARenamedProductRemovesTheOldOneFirst) {
  const fs::path product = deviceFolder() / "renamed";
  fs::copy(kProduct / "v2", product, fs::copy_options::recursive);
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
  const fs::path target = deviceFsRoot() / "Program Files" / "Korvan Tiny";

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
  }
}

// A power loss at a byte of what the run writes, then the same installer
// again without faults: first during the first installation (version 1),
// then during the update (version 2).
class PowerLossTest : public WholeRunFaultTest,
                      public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  // "InstalledLog.xml", when there is one, is a whole document.
  void expectWholeInstalledLog() {
    for (const auto& entry : fs::recursive_directory_iterator(deviceFsRoot())) {
      if (entry.path().filename() != "InstalledLog.xml") continue;
      const std::string text = readText(entry.path());
      EXPECT_NE(text.find("</data>"), std::string::npos) << entry.path() << " is cut:\n" << text;
    }
  }

  // A run that reports success leaves every file of the program whole.
  void expectWholeProgram(const fs::path& installer) {
    std::ostringstream listing, err;
    ASSERT_EQ(devicetool::runCommand({"tree", "\\Program Files\\Korvan Tiny"}, listing, err), 0)
        << err.str();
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
    setFaults("EndAtByte=" + std::to_string(GetParam()) + "\n");
    const Ending cut = runSetup(file, {"silent_mode"});
    setFaults("");
    if (cut.signal != 0) {
      EXPECT_EQ(cut.signal, SIGKILL);
    }
    expectWholeInstalledLog();
    const Ending again = runSetup(file, {"silent_mode"});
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
  ASSERT_EQ(runSetup(installer("v1"), {"silent_mode"}).status, 0);
  const fs::path file = installer("v2");
  setFaults("EndAtByte=" + std::to_string(GetParam()) + "\n");
  runSetup(file, {"silent_mode"});
  setFaults("");
  const Ending again = runSetup(file, {"silent_mode"});
  EXPECT_EQ(again.status, 0) << again.errors;
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  ASSERT_EQ(removed.status, 0) << removed.errors;
  ASSERT_EQ(removed.errors.find("no maintenance copy"), std::string::npos);
  EXPECT_EQ(snapshot(), before_);
}

// From the first bytes of a file to the middle of the installer copy.
INSTANTIATE_TEST_SUITE_P(Bytes, PowerLossTest, ::testing::Values(0u, 300u, 1000000u));

// A product installed on the storage card is removed whole by its
// maintenance copy started as a separate run: the device program sees the
// same card as the installer that put the product there.
TEST_F(WholeRunFaultTest, TheMaintenanceCopyRemovesAProductFromTheStorageCard) {
  const std::string settings = writeCardSettings();
  const std::string cardBefore = hostListing(out_);
  const Ending installed = runSetup(installer("v1"), {"use_config", settings, "silent_mode"});
  ASSERT_EQ(installed.status, 0) << installed.errors;
  ASSERT_TRUE(fs::exists(out_ / "Korvan Tiny" / "Tiny.exe"));
  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  EXPECT_EQ(removed.status, 0) << removed.errors;
  EXPECT_EQ(removed.errors.find("no maintenance copy"), std::string::npos);
  EXPECT_EQ(hostListing(out_), cardBefore);
  EXPECT_EQ(snapshot(), before_);
}

// Fault points in every phase of an install, an update and an uninstall:
// a run without faults on a copy of the device traces where the run changes
// the device and gives the state it reports. The same run then meets the
// fault at the first write or call of the phase: a failing one (disk full,
// a copy, registry write, rename or delete that fails) or a power loss.
// A failed run leaves the device as it found it, a run that reports success
// leaves the state of the clean run; and the next run without faults always
// ends with that state.
enum class RunKind { Install, Update, Uninstall, WizardInstall };

struct FaultPoint {
  const char* name;
  RunKind run;
  const char* event;     // "write", "Copy", "RegistryWrite", "Rename" or "Delete"
  const char* pathPart;  // what the event's path holds, in lower case
  bool powerLoss;
  // The engine behaviour this case waits for; the case is skipped until then
  // (unless KORVAN_RUN_WAITING=1).
  const char* waitsFor = nullptr;
  // A wizard run meets the fault with this walk of tools/demo/tests/walks/,
  // which answers the questions and checks the end page; the run must fail.
  const char* faultWalk = nullptr;
};

void PrintTo(const FaultPoint& point, std::ostream* out) { *out << point.name; }

// The lines of two snapshots that differ: "- " only in the device's, "+ "
// only in the expected one.
std::string difference(const std::string& device, const std::string& expected) {
  const auto lines = [](const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    std::sort(result.begin(), result.end());
    return result;
  };
  const std::vector<std::string> have = lines(device), want = lines(expected);
  std::vector<std::string> extra, missing;
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                      std::back_inserter(extra));
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                      std::back_inserter(missing));
  std::string text;
  for (const std::string& line : extra) text += "- " + line + "\n";
  for (const std::string& line : missing) text += "+ " + line + "\n";
  return text;
}

// A snapshot without the diagnostic log that the maintenance copy keeps
// beside itself ("setup<n>.log.txt", "setup.seq.ini"): a run of it that
// fails leaves the log that says why.
std::string withoutRunLog(const std::string& snapshot) {
  static const std::regex runLog(R"re(\\setup([0-9]+\.log\.txt|\.seq\.ini)\t)re",
                                 std::regex::icase);
  std::istringstream in(snapshot);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_search(line, runLog)) text += line + "\n";
  }
  return text;
}

// One counted write or call of a run, from the device's trace.
struct TraceEvent {
  std::string kind;
  std::uint64_t number = 0;  // a write's first byte, a call's number
  std::string path;          // in lower case
};

std::vector<TraceEvent> readTrace(const fs::path& file) {
  std::vector<TraceEvent> events;
  std::istringstream lines(readText(file));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    TraceEvent event;
    std::uint64_t size = 0;
    fields >> event.kind >> event.number;
    if (event.kind == "write") fields >> size;
    fields.get();
    std::getline(fields, event.path);
    for (char& c : event.path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    events.push_back(std::move(event));
  }
  return events;
}

// Runs of the fault tables: each kind of run, and the same run traced on a
// copy of the device, which gives the table's points.
class TracedRunTest : public WholeRunFaultTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    if (!copy_.empty()) fs::remove_all(copy_, ignored);
    WholeRunFaultTest::TearDown();
  }

  // The run of that kind on the current device.
  Ending run(RunKind kind) {
    if (kind == RunKind::Install) return runSetup(installer("v1"), {"silent_mode"});
    if (kind == RunKind::Update) return runSetup(installer("v2"), {"silent_mode"});
    if (kind == RunKind::WizardInstall) {
      return runWalked(installer("v1"), kProduct / "walks" / "install.walk");
    }
    return runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  }

  // The run of that kind without faults on a copy of the current device,
  // traced: its counted writes and calls, and in `reported` the snapshot of
  // the state the run left.
  // `entries` go into the profile's faults section with the trace.
  std::vector<TraceEvent> traceCleanRun(RunKind kind, std::string& reported,
                                        const std::string& entries = "") {
    const fs::path original = deviceFolder();
    const fs::path traceFile = deviceFolder() / "trace.txt";
    ::setenv("KORVAN_DEVICE", copyDevice().c_str(), 1);
    setFaults("Trace=" + traceFile.string() + "\n" + entries);
    const Ending clean = run(kind);
    setFaults("");
    reported = snapshot();
    ::setenv("KORVAN_DEVICE", original.c_str(), 1);
    EXPECT_EQ(clean.status, 0) << clean.errors;
    return readTrace(traceFile);
  }

  // The fault entry that fails the event, or ends the run just before it.
  static std::string faultAt(const TraceEvent& event, bool powerLoss) {
    const std::string number = std::to_string(event.number);
    if (event.kind == "write") return (powerLoss ? "EndAtByte=" : "FailWriteAtByte=") + number;
    return (powerLoss ? "EndAt" : "FailAt") + event.kind + "=" + number;
  }

  // The first event of the kind whose path holds pathPart (lower case);
  // null, with a failure naming the trace, when there is none.
  static const TraceEvent* findEvent(const std::vector<TraceEvent>& events, const std::string& kind,
                                     const std::string& pathPart) {
    const auto event = std::find_if(events.begin(), events.end(), [&](const TraceEvent& e) {
      return e.kind == kind && e.path.find(pathPart) != std::string::npos;
    });
    if (event != events.end()) return &*event;
    std::string trace;
    for (const TraceEvent& e : events) trace += e.kind + " " + e.path + "\n";
    ADD_FAILURE() << "no " << kind << " of " << pathPart << " in\n" << trace;
    return nullptr;
  }

 private:
  // A copy of the current device's state beside its folder.
  fs::path copyDevice() {
    copy_ = deviceFolder().string() + "-traced";
    fs::remove_all(copy_);
    fs::create_directories(copy_);
    for (const auto& entry : fs::directory_iterator(deviceFolder())) {
      const fs::path name = entry.path().filename();
      if (name == "out" || name == "snapshot.txt" || name == "setup-errors.txt") continue;
      fs::copy(entry.path(), copy_ / name,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    return copy_;
  }

  fs::path copy_;
};

class FaultPointTest : public TracedRunTest, public ::testing::WithParamInterface<FaultPoint> {};

TEST_P(FaultPointTest, EndsInTheStateBeforeOrTheStateReported) {
  const FaultPoint& point = GetParam();
  // KORVAN_RUN_WAITING=1 runs the waiting cases too, to see whether they pass.
  const char* runWaiting = std::getenv("KORVAN_RUN_WAITING");
  if (point.waitsFor != nullptr && (runWaiting == nullptr || std::string(runWaiting) != "1")) {
    GTEST_SKIP() << "waits for: " << point.waitsFor;
  }
  if (point.run != RunKind::Install && point.run != RunKind::WizardInstall) {
    const Ending installed = runSetup(installer("v1"), {"silent_mode"});
    ASSERT_EQ(installed.status, 0) << installed.errors;
  }
  const std::string start = snapshot();
  std::string reported;
  const std::vector<TraceEvent> events = traceCleanRun(point.run, reported);
  ASSERT_FALSE(HasFailure());
  const TraceEvent* event = findEvent(events, point.event, point.pathPart);
  ASSERT_NE(event, nullptr);
  const std::string fault = faultAt(*event, point.powerLoss);

  setFaults(fault + "\n");
  const Ending faulted = point.faultWalk != nullptr
                             ? runWalked(installer("v1"), kFaultWalks / point.faultWalk)
                             : run(point.run);
  setFaults("");
  if (point.faultWalk != nullptr) {
    EXPECT_NE(faulted.status, 0) << fault << "\n" << faulted.errors;
  }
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
        FaultPoint{"UpdateRollbackCopyFails", RunKind::Update, "Copy", "", false},
        FaultPoint{"UpdateProgramFilePowerLoss", RunKind::Update, "write", "tiny.exe", true},
        FaultPoint{"UpdateInstalledLogDiskFull", RunKind::Update, "write", "installedlog.xml",
                   false},
        FaultPoint{"UninstallProgramDeleteFails", RunKind::Uninstall, "Delete", "tiny.exe", false},
        FaultPoint{"UninstallInstalledLogPowerLoss", RunKind::Uninstall, "Delete",
                   "installedlog.xml", true},
        // The wizard asks whether to go on; the walk says no and has the run
        // rolled back.
        FaultPoint{"WizardInstallProgramFileDiskFull", RunKind::WizardInstall, "write", "tiny.exe",
                   false, nullptr, "install-write-fails.walk"}),
    [](const ::testing::TestParamInfo<FaultPoint>& info) { return std::string(info.param.name); });

// A power loss at points where a run changes the device, then what a user
// does next: the same installer again and the uninstall, or the uninstall at
// once (again, after an uninstall that was cut). Every time the device ends
// as it was before the first installation. A row's points come from one
// traced run without faults; each starts from the state before that run.
enum class Afterwards { SameRunThenUninstall, Uninstall };

struct LossPoint {
  const char* event;     // "write", "Rename", "Delete", "RegistryWrite"
  const char* pathPart;  // what the event's path holds, in lower case
};

struct PowerLossRow {
  const char* name;
  RunKind run;
  Afterwards afterwards;
  std::vector<LossPoint> points;
};

void PrintTo(const PowerLossRow& row, std::ostream* out) { *out << row.name; }

class PowerLossTableTest : public TracedRunTest,
                           public ::testing::WithParamInterface<PowerLossRow> {};

TEST_P(PowerLossTableTest, EveryPointEndsInTheFirstState) {
  const PowerLossRow& row = GetParam();
  if (row.run != RunKind::Install) {
    const Ending installed = run(RunKind::Install);
    ASSERT_EQ(installed.status, 0) << installed.errors;
  }
  std::string reported;
  const std::vector<TraceEvent> events = traceCleanRun(row.run, reported);
  ASSERT_FALSE(HasFailure());
  testsupport::DeviceCopy start(deviceFolder(), {"out"});
  start.save();
  for (const LossPoint& point : row.points) {
    const TraceEvent* event = findEvent(events, point.event, point.pathPart);
    if (event == nullptr) continue;
    const std::string fault = faultAt(*event, true);
    SCOPED_TRACE(fault + " (" + point.event + " " + event->path + ")");
    start.restore();
    setFaults(fault + "\n");
    const Ending cut = run(row.run);
    setFaults("");
    EXPECT_EQ(cut.signal, SIGKILL) << cut.errors;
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

std::string rowName(const ::testing::TestParamInfo<PowerLossRow>& info) { return info.param.name; }

const std::vector<PowerLossRow> kTinyPowerLossRows = {
    // The records of a first installation, each cut before it took its
    // place.
    {"InstallRecords",
     RunKind::Install,
     Afterwards::SameRunThenUninstall,
     {{"Rename", "data.xml.~tmp"},
      {"Rename", "installedlog.xml.~tmp"},
      {"Rename", "_install.xml.~tmp"}}},
    // The update's replacement of its records, at each of its steps: the
    // old one moved aside, the new one moved in, the old one deleted.
    {"UpdateRecords",
     RunKind::Update,
     Afterwards::SameRunThenUninstall,
     {{"Rename", "data.xml"},
      {"Rename", "installedlog.xml"},
      {"Rename", "installedlog.xml.~tmp"},
      {"Delete", "installedlog.xml.~old"}}},
    // An update cut while it removes the old files, once the new ones are
    // written, and between the steps of its installed log, then uninstalled
    // at once.
    {"UpdateThenUninstall",
     RunKind::Update,
     Afterwards::Uninstall,
     {{"Rename", "tiny.ini"},
      {"write", ".lnk"},
      {"RegistryWrite", ""},
      {"Rename", "installedlog.xml.~tmp"}}},
    // An uninstall cut anywhere: while it saves the files, after them, while
    // it removes the installer data and its records, and between its last
    // deletions.
    {"Uninstall",
     RunKind::Uninstall,
     Afterwards::Uninstall,
     {{"Rename", "help_english"},
      {"Delete", ".lnk"},
      {"Delete", "\\rollback\\"},
      {"Delete", "data.xml"},
      {"Delete", "_install.xml"},
      {"Delete", "installedlog.xml"},
      {"Delete", "uninstalling.txt"},
      {"Delete", "setup.exe"},
      {"Delete", "setup.kires"}}},
};

INSTANTIATE_TEST_SUITE_P(Tiny, PowerLossTableTest, ::testing::ValuesIn(kTinyPowerLossRows),
                         rowName);

// Runs that meet a file they cannot move or delete (a program holds it), and
// a product whose storage card is not in the device.
class WholeRunRecoveryTest : public TracedRunTest {};

// The update cannot move aside a file the new version no longer has: the
// product still owns it, so the installed log keeps it and the uninstall
// removes it.
TEST_F(WholeRunRecoveryTest, AnUpdateKeepsAFileItCannotMoveAsideInTheInstalledLog) {
  ASSERT_EQ(run(RunKind::Install).status, 0);
  std::string updated;
  const std::vector<TraceEvent> events = traceCleanRun(RunKind::Update, updated);
  const TraceEvent* move = findEvent(events, "Rename", "tiny.ini");
  ASSERT_NE(move, nullptr);
  setFaults(faultAt(*move, false) + "\n");
  const Ending update = run(RunKind::Update);
  setFaults("");
  EXPECT_EQ(update.status, 0) << update.errors;
  const fs::path target = deviceFsRoot() / "Program Files" / "Korvan Tiny";
  EXPECT_TRUE(fs::exists(target / "bin" / "tiny.ini"));
  EXPECT_TRUE(fs::exists(target / "bin" / "units.ini"));
  EXPECT_NE(readText(dataFolderOf(target) / "InstalledLog.xml").find("bin/tiny.ini"),
            std::string::npos);

  const Ending removed = run(RunKind::Uninstall);
  EXPECT_EQ(removed.status, 0) << removed.errors;
  const std::string device = snapshot();
  EXPECT_TRUE(device == before_) << difference(device, before_);
}

// An uninstall that meets a file it cannot remove fails and leaves what a
// later run completes: everything put back when it could save the files,
// else the installed log as it was, so that a repair brings back what went.
// Either way the next uninstall, the file released, leaves the first state.
TEST_F(WholeRunRecoveryTest, AnUninstallStoppedAtAHeldFileIsCompletedLater) {
  for (const bool roomToSave : {true, false}) {
    SCOPED_TRACE(roomToSave ? "the files are saved" : "no room to save the files");
    ASSERT_EQ(run(RunKind::Install).status, 0);
    const std::string installed = withoutRunLog(snapshot());
    // Without room the files are deleted rather than saved.
    const std::string room = roomToSave ? "" : "[FreeSpace]\n\\=1000\n";
    std::string removedState;
    const std::vector<TraceEvent> events = traceCleanRun(RunKind::Uninstall, removedState, room);
    const TraceEvent* held = findEvent(events, roomToSave ? "Rename" : "Delete", "tiny.exe");
    ASSERT_NE(held, nullptr);
    setFaults(faultAt(*held, false) + "\n" + room);
    const Ending stopped = run(RunKind::Uninstall);
    setFaults("");
    EXPECT_EQ(stopped.signal, 0);
    EXPECT_NE(stopped.status, 0) << stopped.errors;
    if (!roomToSave) {
      const Ending repaired = run(RunKind::Install);
      EXPECT_EQ(repaired.status, 0) << repaired.errors;
    }
    const std::string back = withoutRunLog(snapshot());
    EXPECT_TRUE(back == installed) << difference(back, installed);

    const Ending removed = run(RunKind::Uninstall);
    EXPECT_EQ(removed.status, 0) << removed.errors;
    const std::string device = snapshot();
    EXPECT_TRUE(device == before_) << difference(device, before_);
  }
}

// The product lies on the storage card and another card is in: the
// uninstall refuses, says why and keeps the installed log; with the first
// card back it removes the product whole.
TEST_F(WholeRunRecoveryTest, AnUninstallWaitsForTheCardTheProductIsOn) {
  const std::string settings = writeCardSettings();
  const std::string cardBefore = hostListing(out_);
  const Ending installed = runSetup(installer("v1"), {"use_config", settings, "silent_mode"});
  ASSERT_EQ(installed.status, 0) << installed.errors;
  const std::string onCard = snapshot();
  const std::string cardInstalled = hostListing(out_);

  const fs::path other = deviceFolder() / "other-card";
  fs::create_directories(other);
  shim::insertStorageCard(other);
  {
    const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
    const Ending refused = run(RunKind::Uninstall);
    EXPECT_EQ(refused.signal, 0);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.errors.find("is on a storage card that is not in the device"),
              std::string::npos)
        << refused.errors;
  }
  const std::string device = withoutRunLog(snapshot());
  EXPECT_TRUE(device == withoutRunLog(onCard)) << difference(device, withoutRunLog(onCard));
  EXPECT_EQ(hostListing(out_), cardInstalled);

  shim::insertStorageCard(out_);
  const Ending removed = run(RunKind::Uninstall);
  EXPECT_EQ(removed.status, 0) << removed.errors;
  EXPECT_EQ(hostListing(out_), cardBefore);
  EXPECT_TRUE(snapshot() == before_) << difference(snapshot(), before_);
}

}  // namespace
