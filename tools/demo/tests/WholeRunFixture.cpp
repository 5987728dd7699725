/*
 * Drives complete installer runs as child processes against a simulated device kept in a host
 * folder, and breaks them at chosen points. The base fixture makes the device, places the packed
 * installers on its storage card and spawns them, collecting exit status, signal and standard
 * error. The derived fixture first traces a faultless run on a copy of the device, picks an event
 * from that trace, then repeats the run on the real one with a fault set there. Both steer the
 * child through environment variables and the device's profile.ini, so faults must be set before a
 * run and cleared after it.
 */
#include "tools/demo/tests/WholeRunFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "instlogic/payload/PayloadArchive.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/ScopedEnvironment.h"
#include "tools/device/DeviceTool.h"

// Handed to posix_spawn in runSetup, which is how variables set by ScopedEnvironment or setenv in
// this process reach the installer.
extern char** environ;

namespace wholerun {

const WholeRunProduct& tinyProduct() {
  static const WholeRunProduct product{"Tiny", "tiny-product", "KorvanTiny",
                                       "\\Program Files\\Korvan Tiny", "Tiny.exe"};
  return product;
}

// The sixth value, the configuration, is what sets this product apart: makeDevice copies that file
// to the card and silent() names it on the command line. Products without one leave the pointer
// null and skip both steps.
const WholeRunProduct& qn6Product() {
  static const WholeRunProduct product{"Qn6",        "qn6-product",
                                       "KorvanQN6",  "\\Program Files\\Korvan QN6",
                                       "Survey.exe", "install.xml"};
  return product;
}

// Shares the example folder and target folder of tinyProduct and differs in its installer name, so
// it installs to the same place from other packages.
const WholeRunProduct& tinyUpdateProduct() {
  static const WholeRunProduct product{"TinyUpdate", "tiny-product", "KorvanTinyUpdate",
                                       "\\Program Files\\Korvan Tiny", "Tiny.exe"};
  return product;
}

fs::path productFolder(const WholeRunProduct& product) {
  return fs::path(KORVAN_SOURCE_DIR) / "examples" / product.folder;
}

fs::path faultWalks() { return fs::path(KORVAN_SOURCE_DIR) / "tools" / "demo" / "tests" / "walks"; }

// A file that cannot be opened yields an empty result, not an error, so a caller cannot tell it
// from an empty file.
testsupport::Bytes readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return testsupport::Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, const testsupport::Bytes& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Gives an empty string for a file that cannot be opened. traceLines and dataFolderOf rely on
// this: a missing trace has no events and a missing answer file has no data folder.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line per entry, files with their size and others with a trailing slash. Directory iteration
// has no fixed order, so the lines are sorted to make two listings comparable as text.
std::string hostListing(const fs::path& folder, const std::string& skipped) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    // A plain prefix test on the relative path, not on whole folder names: "out" drops "out/a.txt"
    // and "output.txt" alike, and an empty string would drop everything.
    if (relative.rfind(skipped, 0) == 0) continue;
    lines.push_back(entry.is_regular_file() ? relative + " " + std::to_string(entry.file_size())
                                            : relative + "/");
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Compares the texts as sorted bags of lines, so order does not matter but repeats do: a line
// found three times on the device and expected once is reported twice with "- ". Lines expected
// but absent get "+ ". An empty result means both hold the same lines.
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

std::string withoutRunLog(const std::string& snapshot) {
  // The name must follow a backslash and be followed at once by a tab, so "\setup12.log.txt"
  // matches as a whole file name while "\mysetup12.log.txt" stays in the snapshot.
  static const std::regex runLog(R"re(\\setup([0-9]+\.log\.txt|\.seq\.ini)\t)re",
                                 std::regex::icase);
  std::istringstream in(snapshot);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_search(line, runLog)) text += line + "\n";
  }
  return text;
}

namespace {

// The events of a trace's lines: the events themselves, or the ones the
// faults met ("hit <key> <event>").
std::vector<TraceEvent> traceLines(const fs::path& file, bool hits) {
  std::vector<TraceEvent> events;
  std::istringstream lines(readText(file));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    TraceEvent event;
    fields >> event.kind;
    // Keeps one sort of line per call: hit lines when hits is set, all others when it is not.
    if ((event.kind == "hit") != hits) continue;
    std::string key;
    // The first word was "hit"; the real kind comes after the key and replaces it, so from here on
    // a hit parses like an ordinary event.
    if (hits) fields >> key >> event.kind;
    fields >> event.number;
    if (event.kind == "write") fields >> event.size;
    // Drops the single separator before the path; getline then takes the rest, spaces included.
    // "write 7 512 \a b.txt" gives number 7, size 512 and path "\a b.txt".
    fields.get();
    std::getline(fields, event.path);
    // Paths are held in lower case, so a path part given to choosePoint must be lower case too or
    // it finds nothing.
    for (char& c : event.path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace

std::vector<TraceEvent> readTrace(const fs::path& file) { return traceLines(file, false); }

std::vector<TraceEvent> readHits(const fs::path& file) { return traceLines(file, true); }

// ---- the fixture

void WholeRunFaultTest::freshDevice() {
  makeDevice(productFolder(product()) / "device" / "profile.ini");
}

void WholeRunFaultTest::remakeDevice(const std::string& profile) {
  // Beside the device folder while it is emptied: korvan-device makes a
  // device only in an empty folder.
  const fs::path file = deviceFolder().string() + "-profile.ini";
  std::ofstream(file) << profile;
  for (const auto& entry : fs::directory_iterator(deviceFolder())) fs::remove_all(entry.path());
  makeDevice(file);
  fs::remove(file);
}

// Order matters here: the profile is read back only after init succeeded, the fault section is
// written from it, and the snapshot kept in before_ comes last, so it describes the finished
// device with no faults set.
void WholeRunFaultTest::makeDevice(const fs::path& profile) {
  std::ostringstream out, err;
  // ASSERT leaves this method only. After a failed init the caller carries on, with out_, profile_
  // and before_ not renewed.
  ASSERT_EQ(devicetool::runCommand({"init", profile.string()}, out, err), 0) << err.str();
  out_ = deviceFolder() / "out";
  fs::create_directories(out_);
  // The card that holds the installers is in the device from the start;
  // this process only looks into the device and sees that card too.
  shim::insertStorageCard(out_);
  if (product().configuration != nullptr) {
    fs::copy_file(productFolder(product()) / product().configuration,
                  out_ / product().configuration, fs::copy_options::overwrite_existing);
  }
  profile_ = readText(shim::deviceFolder() / "profile.ini");
  // The installers' folder, so that this process can read their payloads.
  profile_ += "\n[Storage Out]\nHostFolder=" + out_.string() + "\n";
  setFaults("");
  before_ = snapshot();
}

void WholeRunFaultTest::TearDown() { shim::setProgramOnStorageCard(true); }

// Puts a fresh copy of the package and its manifest on the card at each call, overwriting what an
// earlier run may have left there. Any version other than "v1" selects the package ending in
// "-2.0".
fs::path WholeRunFaultTest::installer(const std::string& version) {
  const std::string name =
      std::string(product().installerName) + (version == "v1" ? "-1.0" : "-2.0");
  const fs::path packed = packed_ / name;
  fs::copy_file(packed, out_ / name, fs::copy_options::overwrite_existing);
  fs::copy_file(packed.string() + ".manifest", out_ / (name + ".manifest"),
                fs::copy_options::overwrite_existing);
  return out_ / name;
}

// Rewrites the whole profile from the fault-free text in profile_, so entries never pile up: each
// call replaces those of the last, and an empty string clears them.
void WholeRunFaultTest::setFaults(const std::string& entries) {
  std::ofstream(shim::deviceFolder() / "profile.ini", std::ios::trunc) << profile_ << "\n[Faults]\n"
                                                                       << entries;
}

std::string WholeRunFaultTest::snapshot() {
  const fs::path file = deviceFolder() / "snapshot.txt";
  std::ostringstream out, err;
  // EXPECT rather than ASSERT, since the fatal form cannot be used in a function that returns a
  // value; a failure is recorded and the text read so far is still returned.
  EXPECT_EQ(devicetool::runCommand({"snapshot", file.string()}, out, err), 0) << err.str();
  return readText(file);
}

// Runs the program to its end, with standard input and output on /dev/null and standard error in a
// file that becomes Ending::errors. If the spawn itself fails, the Ending comes back with its
// default values.
Ending WholeRunFaultTest::runSetup(const fs::path& installer,
                                   const std::vector<std::string>& arguments) {
  const fs::path errors = deviceFolder() / "setup-errors.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words{installer.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not be changed or grow between here and
  // the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  Ending ending;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return ending;
  int result = 0;
  // A signal to this process can interrupt the wait, so it is repeated; otherwise result would be
  // read before the child had ended.
  while (::waitpid(child, &result, 0) < 0 && errno == EINTR) {
  }
  // A child either exits or is killed, so just one of status and signal is set here and the other
  // keeps its default.
  if (WIFEXITED(result)) ending.status = WEXITSTATUS(result);
  if (WIFSIGNALED(result)) ending.signal = WTERMSIG(result);
  ending.errors = readText(errors);
  return ending;
}

std::vector<std::string> WholeRunFaultTest::silent() const {
  if (product().configuration == nullptr) return {"silent_mode"};
  return {"use_config", std::string("\\Storage Card\\") + product().configuration, "silent_mode"};
}

// targetDir is written into the attribute as it stands, so it must already be valid XML attribute
// text.
void WholeRunFaultTest::writeSettingsFile(const std::string& name, const std::string& targetDir) {
  std::ofstream(out_ / name)
      << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n"
         " <Language>1033</Language>\n"
         " <Destination IsTethered=\"No\" TargetPlatform=\"Unknown\" TargetDir=\""
      << targetDir
      << "\" WipeOldInst=\"No\" IsForAnyone=\"No\"/>\n"
         "</AdministrativeData>\n";
}

// The variables last until this method returns, which covers the whole child run. The walk must
// also report its end on standard error: a run that stops partway fails the test here, whatever
// its exit status.
Ending WholeRunFaultTest::runWalked(const fs::path& installer, const fs::path& walk,
                                    const std::vector<std::string>& arguments) {
  const testsupport::ScopedEnvironment walkFile("KORVAN_WALK", walk.c_str());
  const testsupport::ScopedEnvironment screen("KORVAN_SCREEN", "none");
  // A step waits as long as the run takes to come to it, on any machine.
  const std::string bound = std::to_string(testsupport::kRealWaitBound.count());
  const testsupport::ScopedEnvironment stepBound("KORVAN_WALK_TIMEOUT", bound.c_str());
  // Every log line, the walk's among them, on standard error.
  const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
  Ending ending = runSetup(installer, arguments);
  EXPECT_NE(ending.errors.find("Walk done: " + walk.string()), std::string::npos) << walk << "\n"
                                                                                  << ending.errors;
  return ending;
}

// Reads the offsets through the device path \Out\, which the [Storage Out] section added in
// makeDevice maps to out_; the installer must therefore lie in that folder.
WholeRunFaultTest::Layout WholeRunFaultTest::layoutOf(const fs::path& installer,
                                                      const zelutils::CowString& entryName) {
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
    // Entry offsets count from the start of the data section: with data at 4096 and an entry at
    // 100, the entry begins at byte 4196 of the file. An unknown name leaves both entry fields at
    // their defaults without failing the test.
    layout.entryOffset = footer.dataOffset + entry.offset;
    layout.entrySize = entry.storedSize;
  }
  return layout;
}

// Gathers candidates in order of preference, first the paths named in _install.xml files on the
// device or the card, then programs found by search, and runs the first that exists.
Ending WholeRunFaultTest::runMaintenanceCopy(const std::vector<std::string>& arguments) {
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
    // A setup.exe counts only with setup.kires beside it, and one directly in a Rollback folder is
    // passed over.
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
  // With no copy left, the v1 installer runs with the same arguments, and the first line of the
  // errors tells the caller that this happened.
  Ending ending = runSetup(installer("v1"), arguments);
  ending.errors = "no maintenance copy\n" + ending.errors;
  return ending;
}

// Takes the first <Path> of the answer file and returns the host folder that holds the file it
// names, or an empty path if a tag is absent.
fs::path WholeRunFaultTest::dataFolderOf(const fs::path& target) {
  const std::string answers = readText(target / "_install.xml");
  const std::size_t begin = answers.find("<Path>");
  const std::size_t end = answers.find("</Path>");
  if (begin == std::string::npos || end == std::string::npos) return {};
  std::string copy = answers.substr(begin + 6, end - begin - 6);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  // relative_path drops the leading slash; joining an absolute path would discard the device root.
  // "\Data\App\setup.exe" ends as Data/App below that root.
  return deviceFsRoot() / fs::path(copy).relative_path().parent_path();
}

fs::path WholeRunFaultTest::targetFolder() {
  return shim::hostPathOf(shim::fromUtf8(product().targetFolder));
}

// ---- the fault tables' fixture

void TracedRunTest::TearDown() {
  // Removal errors are swallowed so that cleaning up cannot fail a test, and the base TearDown
  // still runs.
  std::error_code ignored;
  if (!copy_.empty()) fs::remove_all(copy_, ignored);
  WholeRunFaultTest::TearDown();
}

Ending TracedRunTest::run(RunKind kind) {
  const testsupport::ScopedEnvironment logLines("KORVAN_DEBUG_OUTPUT", "1");
  if (kind == RunKind::Install) return runSetup(installer("v1"), silent());
  if (kind == RunKind::Update) return runSetup(installer("v2"), silent());
  if (kind == RunKind::WizardInstall) {
    return runWalked(installer("v1"), productFolder(product()) / "walks" / "install.walk");
  }
  // Needs change.xml on the card beforehand; writeSettingsFile can put it there.
  if (kind == RunKind::Change) {
    return runSetup(installer("v1"), {"use_config", "\\Storage Card\\change.xml", "silent_mode"});
  }
  if (kind == RunKind::InstallerUninstall) {
    return runSetup(installer("v1"), {"uninstall_mode", "silent_mode"});
  }
  return runMaintenanceCopy({"uninstall_mode", "silent_mode"});
}

// Runs on a copy so that the original device keeps its state, and the faulted run can later start
// from the same point as the traced one. The trace path is taken before the switch and so lies in
// the original folder.
std::vector<TraceEvent> TracedRunTest::traceCleanRun(RunKind kind, std::string& reported,
                                                     const std::string& entries) {
  const fs::path original = deviceFolder();
  const fs::path traceFile = deviceFolder() / "trace.txt";
  ::setenv("KORVAN_DEVICE", copyDevice().c_str(), 1);
  setFaults("Trace=" + traceFile.string() + "\n" + entries);
  const Ending clean = run(kind);
  // Faults are cleared and the snapshot taken while KORVAN_DEVICE still names the copy, so
  // reported describes the device after the run.
  setFaults("");
  reported = snapshot();
  ::setenv("KORVAN_DEVICE", original.c_str(), 1);
  EXPECT_EQ(clean.status, 0) << clean.errors;
  return readTrace(traceFile);
}

// Writes are addressed by byte and other events by count. An open chosen at number 3 gives
// "FailAtopen=3 <part>", or "EndAtopen=3 <part>" for a power loss.
std::string TracedRunTest::faultAt(const ChosenPoint& point, bool powerLoss) {
  const std::string where = std::to_string(point.number) + " " + point.pathPart;
  if (point.event.kind == "write") return (powerLoss ? "EndAtByte=" : "FailWriteAtByte=") + where;
  return (powerLoss ? "EndAt" : "FailAt") + point.event.kind + "=" + where;
}

std::optional<ChosenPoint> TracedRunTest::choosePoint(const std::vector<TraceEvent>& events,
                                                      const std::string& kind,
                                                      const std::string& pathPart, int occurrence,
                                                      bool atEnd) {
  // Its place among the events of the kind whose path holds the part, which
  // is what the fault counts.
  ChosenPoint point{{}, pathPart, 0};
  int matches = 0;
  for (const TraceEvent& e : events) {
    if (e.kind != kind || e.path.find(pathPart) == std::string::npos) continue;
    // Events other than writes are numbered from 1, the chosen one included. For writes the number
    // is the sum of the sizes before it: after matching writes of 100 and 50 bytes, the third is
    // chosen at 150.
    if (kind != "write") ++point.number;
    // atEnd narrows only which events count towards occurrence. A write to "app.exe.tmp" still
    // adds to the number for "app.exe", because the fault matches on the part alone.
    if ((!atEnd || e.path.ends_with(pathPart)) && ++matches == occurrence) {
      point.event = e;
      return point;
    }
    if (kind == "write") point.number += e.size;
  }
  std::string trace;
  for (const TraceEvent& e : events) trace += e.kind + " " + e.path + "\n";
  ADD_FAILURE() << "no " << kind << " of " << pathPart << " in\n" << trace;
  return std::nullopt;
}

Ending TracedRunTest::runFaulted(RunKind kind, const ChosenPoint& point, bool powerLoss,
                                 const std::string& entries) {
  return runFaulted([this, kind] { return run(kind); }, point, powerLoss, entries);
}

// The device must be in the state the trace started from, or the number in the fault points at
// another event. The hits recorded in the new trace are checked against the chosen event to catch
// that.
Ending TracedRunTest::runFaulted(const std::function<Ending()>& faultedRun,
                                 const ChosenPoint& point, bool powerLoss,
                                 const std::string& entries) {
  const fs::path traceFile = deviceFolder() / "fault-trace.txt";
  // Without this, a run that wrote no trace would be judged by the hits of an earlier one.
  fs::remove(traceFile);
  const std::string fault = faultAt(point, powerLoss);
  setFaults(fault + "\nTrace=" + traceFile.string() + "\n" + entries);
  Ending ending = faultedRun();
  setFaults("");
  // The same file and write, but for the digits of a process's own names.
  const auto comparable = [](const TraceEvent& e) {
    std::string text = e.kind + " " + std::to_string(e.size) + " ";
    for (const char c : e.path) {
      // Makes "setup12.log.txt" and "setup345.log.txt" equal, while the size, added above, is
      // still compared digit for digit.
      if (!std::isdigit(static_cast<unsigned char>(c))) text += c;
    }
    return text;
  };
  const std::string chosen = point.event.kind + " " + point.event.path;
  const std::vector<TraceEvent> hits = readHits(traceFile);
  if (hits.empty()) {
    ADD_FAILURE() << fault << " was chosen for " << chosen << " but met nothing: the run never "
                  << "came to it";
  }
  for (const TraceEvent& hit : hits) {
    if (comparable(hit) == comparable(point.event)) continue;
    ADD_FAILURE() << fault << " was chosen for " << chosen << " but met " << hit.kind << " "
                  << hit.path << " (the run before it went otherwise than the traced one)";
  }
  return ending;
}

// Asks for an error line only when the program itself exited with a failure; a run that succeeded
// or was killed by a signal is let through.
void TracedRunTest::expectExplained(const Ending& ending) {
  if (ending.signal != 0 || ending.status == 0) return;
  EXPECT_NE(ending.errors.find("********** "), std::string::npos)
      << "exit " << ending.status << " without an error line\n"
      << ending.errors;
}

// The copy lies beside the device folder, since inside it the copying would meet its own output.
// copy_ is set first, so TearDown removes even a half-made copy.
fs::path TracedRunTest::copyDevice() {
  copy_ = deviceFolder().string() + "-traced";
  fs::remove_all(copy_);
  fs::create_directories(copy_);
  for (const auto& entry : fs::directory_iterator(deviceFolder())) {
    const fs::path name = entry.path().filename();
    // The card folder is not copied: the profile names it by its host path, so the copy reads its
    // installers from the same out_.
    if (name == "out" || name == "snapshot.txt" || name == "setup-errors.txt") continue;
    fs::copy(entry.path(), copy_ / name,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  return copy_;
}

}  // namespace wholerun
