// Full backups on the test device: a real controller with its installed log
// and selection, definition files and data on the device, and the archive
// read back with our reader and checked with 7-Zip and libarchive when they
// are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "instlogic/backup/BackupCreator.h"
#include "instlogic/backup/BackupInfo.h"
#include "instlogic/sevenzip/SevenZipReader.h"
#include "instlogic/tests/SevenZipTestSupport.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingObserver.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testing::Bytes;
using testing::putDeviceFile;
using testing::textBytes;
using zelutils::CowString;

constexpr const char16_t* kDefinitionPath = u"\\Backup\\definition.xml";
// The archive's temporary file is this path with .~tmp added. The tests check that no such file is
// left after a backup, whether it succeeds, fails or is cancelled.
constexpr const char16_t* kArchivePath = u"\\Backup\\data.7z";

std::string narrow(const std::u16string& text) {
  return testsupport::utf8(CowString(text.c_str()));
}

// The archive's entries: files with their bytes, and the folders.
struct ArchiveContent {
  // Keys are entry names as the archive stores them, relative and with forward slashes, such as
  // Data/sub/c.txt. Map and set sort them, so comparisons don't depend on the order in which
  // entries were written.
  std::map<std::u16string, Bytes> files;
  std::set<std::u16string> folders;
};

// The archive's entries as our reader sees them; 7-Zip, when installed, must
// find the archive sound too.
ArchiveContent readArchive(const std::shared_ptr<platform::PlatformAccess>& platform,
                           const std::u16string& path) {
  // The outside check is optional: without the tool the test goes on and only a note is printed.
  // With it, exit code 0 is expected, and the tool's output is shown on failure.
  if (testing::toolAvailable("7zz")) {
    std::string output;
    EXPECT_EQ(testing::runCommand("7zz t " + testing::quoted(shim::hostPathOf(path)), output), 0)
        << output;
  } else {
    std::cout << "7zz is not installed: the archive is not checked with it\n";
  }
  ArchiveContent content;
  SevenZipReader reader;
  // EXPECT and not ASSERT here, because GoogleTest's fatal assertions return without a value and
  // so can't be used in a function that returns ArchiveContent.
  EXPECT_TRUE(reader.open(platform, path.c_str()));
  std::vector<std::shared_ptr<SevenZipEntryInfo>> entries;
  reader.listEntries(entries);
  for (const auto& entry : entries) {
    const std::u16string name(entry->name.view());
    if (entry->isFolder != 0) {
      content.folders.insert(name);
      continue;
    }
    Bytes bytes;
    // An empty file still gets its map entry, with no bytes. Tests can thus tell an empty entry
    // from one that was left out of the archive.
    if (entry->size == 0) {  // the reader hands out no empty data
      content.files[name] = bytes;
      continue;
    }
    EXPECT_TRUE(reader.extractToBuffer(entry->name, bytes)) << narrow(name);
    content.files[name] = bytes;
  }
  return content;
}

// Drops the contents, so a test can compare the whole list of files at once and notice unexpected
// entries as well as absent ones.
std::set<std::u16string> namesOf(const std::map<std::u16string, Bytes>& files) {
  std::set<std::u16string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

class BackupCreatorTest : public testsupport::ControllerTest {
 protected:
  // The options are kept in options_ as well as given to the fixture's controller, because
  // controllerOn builds further controllers from that copy. The fake clock goes in before any
  // controller is made, and the waiting tests read exact elapsed times from it.
  BackupCreatorTest() {
    clock_.install();
    std::filesystem::create_directories(deviceFsRoot() / "Backup");
    InstallerOptions options;
    options.createBackup = true;
    options.backupDefinitionFile = kDefinitionPath;
    options.backupArchive = kArchivePath;
    options_ = options;
    makeController(options);
  }

  void writeDefinition(const std::string& xml) { putDeviceFile(kDefinitionPath, textBytes(xml)); }

  // A controller of its own over another platform access, with the backup
  // arguments of the fixture's controller.
  std::unique_ptr<InstallerController> controllerOn(
      const std::shared_ptr<platform::PlatformAccess>& platform) {
    // The same access fills both platform arguments, so whichever one the controller uses, its
    // calls go through the wrapper that the test passed in.
    return std::make_unique<InstallerController>(options_, platform, platform);
  }

  // Reads the host file behind the device path directly, not through a controller's platform
  // access, so a fault set up on a wrapper can't change what the check sees.
  Bytes deviceFile(const std::u16string& path) {
    return testing::readHostFile(shim::hostPathOf(path));
  }

  bool deviceFileExists(const std::u16string& path) {
    return std::filesystem::exists(shim::hostPathOf(path));
  }

  testsupport::FakeClock clock_;
  InstallerOptions options_;
};

TEST_F(BackupCreatorTest, BacksUpTheDefinedDataButNothingInstalled) {
  testsupport::InstallDataSpec spec;
  spec.programName = "App";
  spec.programVersion = "2.4.1";
  spec.features = {"Main", "Maps"};
  ASSERT_TRUE(loadInstallData(spec));
  const auto root = controller().getFeatureRoot();
  ASSERT_TRUE(root);
  // Both features are selected so that info.xml has a list to carry. Their full names are compared
  // with it further down, in the order in which the selection is iterated.
  controller().getSelectedFeatures().insert(root->subFeature(0));
  controller().getSelectedFeatures().insert(root->subFeature(1));
  // The definition's first folder, \Prog\[PROGRAMNAME], becomes \Prog\App because the program is
  // named App above. That is the same folder as this base folder.
  controller().getPathResolver()->setBaseFolder(u"\\Prog\\App");

  // The installed log names the program file in another case than the
  // definition's folder.
  auto installed = std::make_shared<core::Feature>();
  installed->setName(u"Main");
  auto folder = std::make_shared<core::FolderNode>(u"\\PROG\\APP");
  auto program = std::make_shared<core::FileNode>(u"\\PROG\\APP\\App.exe");
  folder->addChild(program);
  installed->addFolder(folder);
  auto log = std::make_shared<InstalledLog>();
  log->addFeature(installed);
  controller().setInstalledLog(log);

  // These files must reach the archive. Their bytes are kept here by device path, so that the
  // archive's entries and the files extracted by bsdtar can be compared with them later.
  const std::map<std::u16string, Bytes> sources = {
      {u"\\Prog\\App\\notes.txt", testing::mixedBytes(5000, 1)},
      {u"\\Prog\\App\\sub\\c.txt", textBytes("c")},
      {u"\\Work\\report.dat", testing::mixedBytes(70000, 2)},
      {u"\\Work\\report\\r1.txt", textBytes("r1")},
      {u"\\Work\\report\\deep\\r2.bin", testing::mixedBytes(300, 3)},
      {u"\\Work\\other.dat", textBytes("other")},
  };
  for (const auto& [path, bytes] : sources) putDeviceFile(path, bytes);
  // The files from here to \Desktop must stay out, each for its own reason: App.exe is in the
  // installed log, _install.xml is dropped although it passes the filters and is not in that log,
  // scratch.tmp meets the exclude filter, notes.txt is no .dat, m.dat lies in a subfolder of an
  // item without subfolders, and \Desktop is the Windows folder, which this device does not use.
  putDeviceFile(u"\\Prog\\App\\App.exe", textBytes("program"));
  putDeviceFile(u"\\Prog\\App\\_install.xml", textBytes("<install/>"));
  putDeviceFile(u"\\Prog\\App\\scratch.tmp", textBytes("tmp"));
  putDeviceFile(u"\\Work\\notes.txt", textBytes("not a .dat"));
  putDeviceFile(u"\\Work\\misc\\m.dat", textBytes("in a subfolder"));
  putDeviceFile(u"\\Desktop\\x.txt", textBytes("the other side's folder"));
  // A folder with nothing in it gets no entry: Data/empty is absent from the expected folders
  // below, while Data/sub is there because it holds c.txt.
  std::filesystem::create_directories(deviceFsRoot() / "Prog" / "App" / "empty");

  const std::string definition =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n"
      " <Option name=\"Data\">\n"
      "  <ItemDesc folder-mobile=\"\\Prog\\[PROGRAMNAME]\" folder-windows=\"\\Desktop\" "
      "include-filter=\"*\" exclude-filter=\"*.tmp\"/>\n"
      "  <ItemDesc folder-mobile=\"\\Work\" include-subfolders=\"No\" "
      "include-folder-same-name=\"Yes\" include-filter=\"*.dat\"/>\n"
      " </Option>\n</Backup>\n";
  // Both items belong to the option Data, so the first is stored under Data and the second under
  // Data-1. In the second, report.dat matches *.dat and brings the folder report of the same name
  // with it. That folder is taken whole: r1.txt and deep\r2.bin are saved although they don't
  // match *.dat. other.dat has no such folder and comes alone.
  writeDefinition(definition);

  testsupport::RecordingObserver observer;
  testsupport::LogCapture capture;
  CowString infoPath;
  {
    // The inner block sets the creator's lifetime. The info.xml in the temporary folder is still
    // there after createBackup returns and is gone once the creator is destroyed, so infoPath is
    // declared outside to be checked on both sides.
    BackupCreator creator(controller());
    ASSERT_EQ(creator.createBackup(&observer), BackupDone);
    infoPath = platform::joinPath(controller().getTempFolder(), kBackupInfoFileName);
    EXPECT_TRUE(platform()->exists(infoPath, nullptr));
  }
  EXPECT_FALSE(platform()->exists(infoPath, nullptr)) << "the creator deletes its info.xml";
  EXPECT_FALSE(deviceFileExists(std::u16string(kArchivePath) + u".~tmp"));

  const ArchiveContent archive = readArchive(platform(), kArchivePath);
  std::set<std::u16string> expectedFiles = {u"settings.xml", u"info.xml"};
  expectedFiles.insert({u"Data/notes.txt", u"Data/sub/c.txt", u"Data-1/report.dat",
                        u"Data-1/report/r1.txt", u"Data-1/report/deep/r2.bin",
                        u"Data-1/other.dat"});
  EXPECT_EQ(namesOf(archive.files), expectedFiles);
  // Parent folders have entries of their own: Data-1/report/deep does not stand in for
  // Data-1/report or Data-1.
  EXPECT_EQ(archive.folders, (std::set<std::u16string>{u"Data", u"Data/sub", u"Data-1",
                                                       u"Data-1/report", u"Data-1/report/deep"}));
  // settings.xml is the definition file byte for byte, with [PROGRAMNAME] still unresolved.
  EXPECT_EQ(archive.files.at(u"settings.xml"), textBytes(definition));
  EXPECT_EQ(archive.files.at(u"Data/notes.txt"), sources.at(u"\\Prog\\App\\notes.txt"));
  EXPECT_EQ(archive.files.at(u"Data-1/report/deep/r2.bin"),
            sources.at(u"\\Work\\report\\deep\\r2.bin"));

  BackupInfo info;
  ASSERT_TRUE(readBackupInfo(archive.files.at(u"info.xml"), info));
  EXPECT_EQ(info.backupVersion, 1);
  EXPECT_EQ(info.programVersion.toString(), CowString(u"2.4.1"));
  std::vector<CowString> selected;
  for (const auto& feature : controller().getSelectedFeatures()) {
    selected.push_back(feature->fullName());
  }
  EXPECT_EQ(info.features, selected);

  EXPECT_EQ(observer.callsOf(u"backupStarted"),
            std::vector<std::u16string>{u"backupStarted(true, 100)"});
  std::vector<std::uint32_t> percents;
  // A recorded call looks like backupProgress(, 42, 0), with an empty text before the first comma.
  // The checked prefix is 17 characters long, so the number starts at index 17. The next comma is
  // then at 19, and substr(17, 2) gives 42. A call with a text would fail the prefix check before
  // the number is parsed.
  for (const std::u16string& call : observer.callsOf(u"backupProgress")) {
    ASSERT_EQ(call.rfind(u"backupProgress(, ", 0), 0u) << narrow(call);
    percents.push_back(
        static_cast<std::uint32_t>(std::stoul(narrow(call.substr(17, call.find(u',', 17) - 17)))));
  }
  ASSERT_FALSE(percents.empty());
  // Equal neighbours are allowed, so the same percentage may be reported twice, but it may not
  // fall. The last value must be the total of 100 announced by backupStarted.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100u);

  // Each text must be a whole log line. Other lines may stand between them, and their order is not
  // checked.
  const std::vector<std::u16string> lines = capture.lines();
  for (const char16_t* line :
       {u"doCreateBackup", u"Data", u"Data-1", u"pre-finalize", u"post-finalize"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << narrow(line);
  }

  // libarchive lists exactly these entries and extracts the sources' bytes.
  const std::filesystem::path hostArchive = shim::hostPathOf(kArchivePath);
  std::string output;
  if (testing::toolAvailable("bsdtar")) {
    ASSERT_EQ(testing::runCommand("bsdtar -tf " + testing::quoted(hostArchive), output), 0)
        << output;
    std::set<std::string> listed;
    std::size_t start = 0;
    // Splits the listing at line ends. If the last line has no line end, end becomes output.size()
    // and start moves past it, which ends the loop.
    while (start < output.size()) {
      std::size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      std::string name = output.substr(start, end - start);
      // bsdtar lists a folder with a slash at its end, as in Data/sub/, while our reader's names
      // have none. Removing it makes the two sets comparable.
      if (!name.empty() && name.back() == '/') name.pop_back();
      if (!name.empty()) listed.insert(name);
      start = end + 1;
    }
    std::set<std::string> expected;
    for (const auto& name : expectedFiles) expected.insert(narrow(name));
    for (const auto& name : archive.folders) expected.insert(narrow(name));
    EXPECT_EQ(listed, expected);

    const std::filesystem::path extracted = deviceFolder() / "extracted";
    // bsdtar changes into the folder given with -C before extracting, so it has to exist first.
    std::filesystem::create_directories(extracted);
    ASSERT_EQ(testing::runCommand("bsdtar -xf " + testing::quoted(hostArchive) + " -C " +
                                      testing::quoted(extracted),
                                  output),
              0)
        << output;
    const std::map<std::u16string, std::u16string> extractedFrom = {
        {u"Data/notes.txt", u"\\Prog\\App\\notes.txt"},
        {u"Data/sub/c.txt", u"\\Prog\\App\\sub\\c.txt"},
        {u"Data-1/report.dat", u"\\Work\\report.dat"},
        {u"Data-1/report/r1.txt", u"\\Work\\report\\r1.txt"},
        {u"Data-1/report/deep/r2.bin", u"\\Work\\report\\deep\\r2.bin"},
        {u"Data-1/other.dat", u"\\Work\\other.dat"},
    };
    for (const auto& [name, source] : extractedFrom) {
      EXPECT_EQ(testing::readHostFile(extracted / narrow(name)), sources.at(source))
          << narrow(name);
    }
  } else {
    std::cout << "bsdtar is not installed: the listing test is skipped\n";
  }
}

TEST_F(BackupCreatorTest, RefusesDefinitionFilesThatCannotMakeABackup) {
  // An option's name becomes the first part of its entries' names, as in Data/notes.txt, so a name
  // of .. or one with a slash would alter the path inside the archive. An empty name would leave
  // that part out.
  const std::pair<const char*, std::string> cases[] = {
      {"an empty file", ""},
      {"an item before any option", "<B><ItemDesc folder-mobile=\"\\W\"/><Option name=\"D\"/></B>"},
      {"an option with an empty name", "<B><Option name=\"\"/></B>"},
      {"an option named ..", "<B><Option name=\"..\"/></B>"},
      {"an option name with /", "<B><Option name=\"a/b\"/></B>"},
  };
  const Bytes old = textBytes("the previous backup");
  // An earlier archive is in place through all the refusals. The single comparison at the end
  // shows that none of the five cases, nor the missing file, touched it.
  putDeviceFile(kArchivePath, old);
  for (const auto& [what, text] : cases) {
    writeDefinition(text);
    BackupCreator creator(controller());
    EXPECT_EQ(creator.createBackup(nullptr), BackupDefinitionRefused) << what;
  }
  std::filesystem::remove(shim::hostPathOf(kDefinitionPath));
  BackupCreator creator(controller());
  EXPECT_EQ(creator.createBackup(nullptr), BackupDefinitionRefused) << "a missing file";
  EXPECT_EQ(deviceFile(kArchivePath), old);
}

TEST_F(BackupCreatorTest, PcDevicesTakeTheWindowsFolderAndOriginOverridesBoth) {
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  // The kind is forced on this wrapper only, so the backup has to run on pcController, while the
  // fixture's own platform can still read the archive back.
  recording->forceDeviceKind(22);
  auto pcController = controllerOn(recording);
  putDeviceFile(u"\\Mobile\\m.txt", textBytes("m"));
  putDeviceFile(u"\\Windows Data\\w.txt", textBytes("w"));
  putDeviceFile(u"\\Old Place\\o.txt", textBytes("o"));
  writeDefinition(
      "<B><Option name=\"Data\">"
      "<ItemDesc folder-mobile=\"\\Mobile\" folder-windows=\"\\Windows Data\" "
      "include-filter=\"*\"/>"
      "<ItemDesc folder-mobile=\"\\Mobile\" origin=\"\\Old Place\" include-filter=\"*\"/>"
      "<ItemDesc folder-mobile=\"\\Mobile\" include-filter=\"*\"/>"
      "</Option></B>");
  BackupCreator creator(*pcController);
  ASSERT_EQ(creator.createBackup(nullptr), BackupDone);
  // The first item takes folder-windows and gives Data/w.txt. The second has an origin, which wins
  // over its folder-mobile, and gives Data-1/o.txt. The third has only a folder-mobile, so it adds
  // nothing here: m.txt appears nowhere, yet the backup still ends with BackupDone.
  EXPECT_EQ(
      namesOf(readArchive(platform(), kArchivePath).files),
      (std::set<std::u16string>{u"settings.xml", u"info.xml", u"Data/w.txt", u"Data-1/o.txt"}));
}

// A platform access on which one file gets its content on the third look at
// its size.
class FillingPlatformAccess : public testsupport::RecordingPlatformAccess {
 public:
  FillingPlatformAccess(std::shared_ptr<platform::PlatformAccess> inner, std::u16string path)
      : RecordingPlatformAccess(std::move(inner)), path_(std::move(path)) {}

  bool getFileSize(const CowString& path, std::uint64_t& size) override {
    // The count goes up only when the path matches, since && stops before ++looks_ otherwise. The
    // file is written before the call is passed on, so looks one and two find it empty and the
    // third already gets 15 bytes. Testing for exactly 3 writes it just once.
    if (zelutils::compareNoCase(CowString(path_.c_str()), path) == 0 && ++looks_ == 3) {
      putDeviceFile(path_, textBytes("written at last"));
    }
    return RecordingPlatformAccess::getFileSize(path, size);
  }

 private:
  std::u16string path_;
  int looks_ = 0;
};

TEST_F(BackupCreatorTest, EmptyFilesAreAwaitedAtMostTwentyTimesPerCreator) {
  for (const char16_t* name : {u"\\Empty\\e1.txt", u"\\Empty\\e2.txt", u"\\Empty\\e3.txt"}) {
    putDeviceFile(name, {});
  }
  writeDefinition(
      "<B><Option name=\"Empty\"><ItemDesc folder-mobile=\"\\Empty\" include-filter=\"*\"/>"
      "</Option></B>");
  testsupport::LogCapture capture;
  const std::uint64_t before = clock_.monotonicMilliseconds();
  BackupCreator creator(controller());
  ASSERT_EQ(creator.createBackup(nullptr), BackupDone);
  // Twenty waits of 500 ms make 10000 ms for all three files together. With a limit per file it
  // would be 30000.
  EXPECT_EQ(clock_.monotonicMilliseconds() - before, 20u * 500u);
  const std::vector<std::u16string> lines = capture.lines();
  // The text stops after the e of the file name, so it matches whichever of the three files used
  // up the waits. One such line is expected, as the other two are then saved without waiting.
  const auto waited = std::count_if(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.rfind(u"Waited unsuccessfully for /Empty/e", 0) == 0;
  });
  EXPECT_EQ(waited, 1);
  const ArchiveContent archive = readArchive(platform(), kArchivePath);
  for (const char16_t* name : {u"Empty/e1.txt", u"Empty/e2.txt", u"Empty/e3.txt"}) {
    // ASSERT, because at() on the next line would throw for a name that isn't in the map.
    ASSERT_EQ(archive.files.count(name), 1u) << narrow(name);
    EXPECT_TRUE(archive.files.at(name).empty());
  }

  // The count belongs to the creator: a second backup does not wait again.
  const std::uint64_t second = clock_.monotonicMilliseconds();
  EXPECT_EQ(creator.createBackup(nullptr), BackupDone);
  EXPECT_EQ(clock_.monotonicMilliseconds(), second);
}

TEST_F(BackupCreatorTest, AFileFilledWhileAwaitedIsReportedAndSaved) {
  putDeviceFile(u"\\Slow\\log.txt", {});
  // The path is written with forward slashes, the form in which the creator names the file in its
  // log line checked below.
  auto filling = std::make_shared<FillingPlatformAccess>(platform(), u"/Slow/log.txt");
  auto slowController = controllerOn(filling);
  writeDefinition(
      "<B><Option name=\"Slow\"><ItemDesc folder-mobile=\"\\Slow\" include-filter=\"*\"/>"
      "</Option></B>");
  testsupport::LogCapture capture;
  const std::uint64_t before = clock_.monotonicMilliseconds();
  BackupCreator creator(*slowController);
  ASSERT_EQ(creator.createBackup(nullptr), BackupDone);
  // Three waits, 1500 ms in all, fit the content arriving on the third look. The waiting ends
  // there instead of running on to the limit of twenty.
  EXPECT_EQ(clock_.monotonicMilliseconds() - before, 3u * 500u);
  const std::vector<std::u16string> lines = capture.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Waited successfully for /Slow/log.txt"),
            lines.end());
  EXPECT_EQ(readArchive(platform(), kArchivePath).files.at(u"Slow/log.txt"),
            textBytes("written at last"));
}

// An observer that acts when the archive is being written.
class ActingObserver : public testsupport::RecordingObserver {
 public:
  // Both hooks may stay empty and are tested before use. They run inside createBackup, after the
  // base class has recorded the call, so a test can change the conditions in the middle of a
  // backup.
  std::function<void()> onStarted;
  std::function<void()> onProgress;

  void backupStarted(bool isBackup, std::uint64_t total) override {
    RecordingObserver::backupStarted(isBackup, total);
    if (onStarted) onStarted();
  }
  void backupProgress(const CowString& text, std::uint32_t percent, std::uint32_t zero) override {
    RecordingObserver::backupProgress(text, percent, zero);
    if (onProgress) onProgress();
  }
};

TEST_F(BackupCreatorTest, TheOldArchiveSurvivesAFailedOrCancelledBackup) {
  putDeviceFile(u"\\Data\\a.txt", testing::mixedBytes(20000, 4));
  putDeviceFile(u"\\Data\\b.txt", testing::mixedBytes(20000, 5));
  writeDefinition(
      "<B><Option name=\"Data\"><ItemDesc folder-mobile=\"\\Data\" include-filter=\"*\"/>"
      "</Option></B>");
  const Bytes old = textBytes("the previous backup");
  putDeviceFile(kArchivePath, old);

  {
    auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
    auto failingController = controllerOn(recording);
    // The fault is set from backupStarted, not before createBackup, so that reads made before the
    // archive is begun don't count towards the second one.
    ActingObserver observer;
    // The second read of the archive's sources fails.
    observer.onStarted = [&] { recording->shortenRead(2, 0); };
    BackupCreator creator(*failingController);
    EXPECT_EQ(creator.createBackup(&observer), BackupArchiveNotWritten);
  }
  // A failed run must leave the previous archive's bytes as they were and no temporary file beside
  // it. The same two checks follow the cancelled run.
  EXPECT_EQ(deviceFile(kArchivePath), old);
  EXPECT_FALSE(deviceFileExists(std::u16string(kArchivePath) + u".~tmp"));

  {
    BackupCreator creator(controller());
    ActingObserver observer;
    // cancel is called from within the creator's own progress report, so the backup has begun but
    // not returned. It must end as BackupCancelled, which is distinct from the
    // BackupArchiveNotWritten of the failed read.
    observer.onProgress = [&] { creator.cancel(); };
    EXPECT_EQ(creator.createBackup(&observer), BackupCancelled);
  }
  EXPECT_EQ(deviceFile(kArchivePath), old);
  EXPECT_FALSE(deviceFileExists(std::u16string(kArchivePath) + u".~tmp"));

  // Without a fault the new backup replaces the old one.
  BackupCreator creator(controller());
  // The same data and definition now succeed over the old archive, which shows that the two
  // earlier results came from the fault and the cancelling, and that neither left anything behind
  // to block a new backup.
  EXPECT_EQ(creator.createBackup(nullptr), BackupDone);
  EXPECT_EQ(namesOf(readArchive(platform(), kArchivePath).files),
            (std::set<std::u16string>{u"settings.xml", u"info.xml", u"Data/a.txt", u"Data/b.txt"}));
}

}  // namespace
}  // namespace instlogic
