// Full-backup restores on the test device: backups made by BackupCreator from
// one target folder and put back into another (the item folders expand
// there), crafted archives for the open results, archives of the 7-Zip tool,
// and faults in the middle of an entry.
#include "instlogic/backup/FullBackupRestore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instlogic/backup/BackupCreator.h"
#include "instlogic/backup/BackupInfo.h"
#include "instlogic/engine/LoggingUserQuestions.h"
#include "instlogic/sevenzip/SevenZipFormat.h"
#include "instlogic/sevenzip/SevenZipReader.h"
#include "instlogic/tests/AnsweringQuestions.h"
#include "instlogic/tests/SevenZipTestSupport.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingObserver.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testing::ArchiveImage;
using testing::Bytes;
using testing::textBytes;
using zelutils::CowString;

constexpr const char16_t* kDefinitionPath = u"\\Backup\\definition.xml";
constexpr const char16_t* kArchivePath = u"\\Backup\\data.7z";
// The items' folders lie below "\Prog\[PROGRAMNAME]": the backup is made with the
// program name "App", the restore runs with "Other".
constexpr const char16_t* kSourceFolder = u"\\Prog\\App";
constexpr const char16_t* kTargetFolder = u"\\Prog\\Other";

// Two items: "Data" keeps same-name groups, "Data-1" is restored file by file.
const std::string kDefinition =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n"
    " <Option name=\"Data\">\n"
    "  <ItemDesc folder-mobile=\"\\Prog\\[PROGRAMNAME]\\Work\" "
    "folder-windows=\"\\Prog\\[PROGRAMNAME]\\PcWork\" "
    "include-subfolders=\"No\" include-folder-same-name=\"Yes\" include-filter=\"*\"%ACTION%/>\n"
    "  <ItemDesc folder-mobile=\"\\Prog\\[PROGRAMNAME]\\Plain\" "
    "folder-windows=\"\\Prog\\[PROGRAMNAME]\\PcPlain\" "
    "include-filter=\"*\"/>\n"
    " </Option>\n</Backup>\n";

// Fills the placeholder in the first item; the second has none. The placeholder (8 characters)
// follows a closing quote directly, so a non-empty action has to start with a space, as in '
// action-if-present="overwrite"'.
std::string definitionWith(const std::string& action) {
  std::string text = kDefinition;
  text.replace(text.find("%ACTION%"), 8, action);
  return text;
}

// Files by their path below a folder, with "/" separators.
using FileTree = std::map<std::string, Bytes>;

std::string narrow(const std::u16string& text) {
  return testsupport::utf8(CowString(text.c_str()));
}

// Widens byte by byte, which is right for ASCII text only; the paths in these tests must stay
// within it.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "Work/report.dat" below a device folder.
std::u16string devicePath(const std::u16string& folder, const std::string& relative) {
  std::u16string path = folder + u"\\" + wide(relative);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

// A missing root gives an empty map, so a target that was not created compares like an empty one.
// Folders are left out, which means an empty folder does not show here; foldersBelow is there for
// that.
FileTree readTree(const std::filesystem::path& root) {
  FileTree files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    files[std::filesystem::relative(item.path(), root).generic_string()] =
        testing::readHostFile(item.path());
  }
  return files;
}

std::set<std::string> foldersBelow(const std::filesystem::path& root) {
  std::set<std::string> folders;
  if (!std::filesystem::exists(root)) return folders;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_directory()) {
      folders.insert(std::filesystem::relative(item.path(), root).generic_string());
    }
  }
  return folders;
}

bool hasLineContaining(const std::vector<std::u16string>& lines, const std::u16string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
    return line.find(text) != std::u16string::npos;
  });
}

// Cuts to the second below, without rounding: in the 100 ns units of a FILETIME 123456789 becomes
// 120000000.
std::uint64_t wholeSeconds(std::uint64_t fileTime) {
  return fileTime - fileTime % platform::kFileTimeUnitsPerSecond;
}

// The bytes of a NUMBER.
Bytes numberBytes(std::uint64_t value) {
  Bytes bytes;
  sevenzip::HeaderBuilder(bytes).number(value);
  return bytes;
}

// Low byte first, the way a 7z header stores names: "D" (0x44) becomes 44 00. No terminator is
// added, so the result can match part of a longer name.
Bytes utf16Bytes(const std::u16string& text) {
  Bytes bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// The feature "Main" is there just to fill the list. The check is an EXPECT because ASSERT macros
// need a function returning void.
Bytes infoBytes(std::int32_t backupVersion, const char16_t* programVersion) {
  BackupInfo info;
  info.backupVersion = backupVersion;
  info.programVersion = core::VersionNumber(CowString(programVersion));
  info.features.push_back(u"Main");
  Bytes bytes;
  EXPECT_TRUE(writeBackupInfo(info, bytes));
  return bytes;
}

// The files of the standard backup, below the source folder.
FileTree standardSources() {
  // In "Work", report.dat, report.txt and the folder "report" share a name and form one group,
  // which is restored or skipped as a whole. log7.txt ends in a number that a rename can count up,
  // the digits of n1234567890123456789.txt are too many for that, and other.dat meets no conflict.
  // "Plain" holds the files restored singly, among them an empty one.
  return {
      {"Work/report.dat", testing::mixedBytes(70000, 1)},
      {"Work/report.txt", textBytes("report text")},
      {"Work/report/r1.txt", textBytes("r1")},
      {"Work/report/deep/r2.bin", testing::mixedBytes(300, 3)},
      {"Work/log7.txt", textBytes("log seven")},
      {"Work/other.dat", textBytes("other")},
      {"Work/n1234567890123456789.txt", textBytes("a number too long to count up")},
      {"Plain/notes.txt", testing::mixedBytes(5000, 2)},
      {"Plain/sub/c.txt", textBytes("c")},
      {"Plain/empty.txt", {}},
  };
}

// Gives each test a fake clock and a controller loaded with the project under the name "App".
// Tests make a backup under that name and restore under "Other", so sources and restored files lie
// in separate folders and can be compared afterwards.
class FullBackupRestoreTest : public testsupport::ControllerTest {
 protected:
  FullBackupRestoreTest() {
    clock_.install();
    options_.createBackup = true;
    options_.backupDefinitionFile = kDefinitionPath;
    options_.backupArchive = kArchivePath;
    // The options have to be filled in first. They stay in options_ because useSides and some
    // tests build further controllers from them.
    makeController(options_);
    prepareController("App");
  }

  // The project (ProgramVersion 2.4.1) with the program name that places the
  // items' folders.
  void prepareController(const char* programName) {
    // Has to follow makeController: a new controller needs the install data loaded again before a
    // backup or a restore can expand the items' folders.
    testsupport::InstallDataSpec spec;
    spec.programName = programName;
    spec.programVersion = "2.4.1";
    ASSERT_TRUE(loadInstallData(spec));
  }

  // Changes the program name in the loaded settings and nothing else. Since the items' folders
  // contain [PROGRAMNAME], the same definition then means "\Prog\App\Work" or "\Prog\Other\Work".
  void aimAt(const char16_t* programName) {
    controller().getInstallData().settings().setProgramName(programName);
  }

  // A new controller over these sides, aimed at the restore's target folder.
  void useSides(const std::shared_ptr<platform::PlatformAccess>& sides) {
    makeController(options_, sides);
    prepareController("Other");
  }

  // Puts the files below the source folder, backs them up with the
  // definition, then aims the controller at the target folder.
  void makeBackup(const std::string& definition, const FileTree& sources) {
    // An earlier round of the same test may have left the controller aimed at "Other"; the backup
    // would then look for its files in the wrong folder.
    aimAt(u"App");
    for (const auto& [path, bytes] : sources) {
      testing::putDeviceFile(devicePath(kSourceFolder, path), bytes);
    }
    testing::putDeviceFile(kDefinitionPath, textBytes(definition));
    {
      // The inner scope ends the creator before the controller is aimed at another folder. A
      // failed ASSERT here leaves this helper, not the calling test.
      BackupCreator creator(controller());
      ASSERT_EQ(creator.createBackup(nullptr), BackupDone);
    }
    aimAt(u"Other");
  }

  void putTargetFiles(const FileTree& files) {
    for (const auto& [path, bytes] : files) {
      testing::putDeviceFile(devicePath(kTargetFolder, path), bytes);
    }
  }

  std::filesystem::path hostTarget() const { return shim::hostPathOf(kTargetFolder); }

  testsupport::FakeClock clock_;
  InstallerOptions options_;
};

TEST_F(FullBackupRestoreTest, BackupRestoredIntoAnotherTargetFolder) {
  const FileTree sources = standardSources();
  makeBackup(definitionWith(""), sources);

  testsupport::RecordingObserver observer;
  testsupport::LogCapture capture;
  FullBackupRestore restorer(controller());
  ASSERT_EQ(restorer.open(kArchivePath), BackupValid);
  // The version comes from the project loaded in prepareController and has travelled through the
  // backup's info.xml.
  EXPECT_EQ(restorer.info().programVersion.toString(), CowString(u"2.4.1"));
  EXPECT_TRUE(restorer.restore(&observer));
  EXPECT_EQ(controller().getRestoreResult(), RestoreDone);

  // Exactly the backed-up files, nothing of the archive's root, no
  // temporary file; times cut to whole seconds.
  EXPECT_EQ(readTree(hostTarget()), sources);
  for (const auto& [path, bytes] : sources) {
    EXPECT_EQ(testing::deviceModificationTime(devicePath(kTargetFolder, path)),
              wholeSeconds(testing::deviceModificationTime(devicePath(kSourceFolder, path))))
        << path;
  }

  EXPECT_EQ(observer.callsOf(u"backupStarted"),
            std::vector<std::u16string>{u"backupStarted(false, 100)"});
  const auto progress = observer.callsOf(u"backupProgress");
  // Calling back() on an empty vector is undefined, so the test has to stop here if no progress
  // was reported.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), u"backupProgress(, 100, 0)");

  // Log lines name files by their path in the archive: the first item's files lie below "Data",
  // the second's below "Data-1". They are compared as whole lines, while hasLineContaining looks
  // for a part.
  const std::vector<std::u16string> lines = capture.lines();
  for (const char16_t* line :
       {u"<--- Starting restoring full backup \\Backup\\data.7z",
        u"Starting restoring full backup file Data/report.dat", u"Restored file Data/report.dat",
        u"Restored file Data-1/empty.txt"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << narrow(line);
  }
  EXPECT_FALSE(hasLineContaining(lines, u"Failed to restore"));
}

TEST_F(FullBackupRestoreTest, OpenTellsWhatIsWrongWithAnArchive) {
  const Bytes good = textBytes(definitionWith(""));
  // Returns the bytes and not the path, because each call writes to the same "\case.7z";
  // validArchive thus outlives the archives built later.
  const auto archive = [&](std::vector<testing::SourceFile> files) {
    std::filesystem::remove_all(shim::hostPathOf(u"\\src"));
    EXPECT_TRUE(testing::writeArchive(platform(), u"\\case.7z", files));
    return testing::readHostFile(shim::hostPathOf(u"\\case.7z"));
  };
  // Serves as a case itself and as the base of the two patched archives. The size calculation
  // below relies on exactly these three files, the last one 5 bytes long.
  const Bytes validArchive = archive({{u"settings.xml", good},
                                      {u"info.xml", infoBytes(1, u"2.4.1")},
                                      {u"Data/other.dat", textBytes("other")}});

  const auto patchedName = [&]() {
    // Both names have 14 characters, so the patch leaves the header's length and the other entries
    // as they are. Sealing comes last, since a 7z archive keeps a CRC of its header that a patch
    // makes stale.
    ArchiveImage image(validArchive);
    EXPECT_TRUE(
        image.replaceInPlainHeader(utf16Bytes(u"Data/other.dat"), utf16Bytes(u"../x/other.dat")));
    image.seal();
    return image.bytes();
  };
  // "settings.xml" said to be 16 MiB larger (the folder's size with it).
  const auto oversized = [&]() {
    ArchiveImage image(validArchive);
    const std::uint64_t extra = FullBackupRestore::kMaxConfigurationSize;
    // The three files are packed as one folder, whose unpacked size is their sum: settings.xml,
    // info.xml and the 5 bytes of "other".
    const std::uint64_t total = good.size() + infoBytes(1, u"2.4.1").size() + 5;
    // The property's id byte goes in front of the number so that the search hits the size field
    // and not the same bytes elsewhere in the header.
    Bytes unpackFrom = {sevenzip::kCodersUnPackSize};
    Bytes unpackTo = unpackFrom;
    // A NUMBER varies in length: a value below 16384 takes at most two bytes, one just above 16
    // MiB takes four. The patched header therefore grows.
    const Bytes totalBytes = numberBytes(total);
    const Bytes largerTotal = numberBytes(total + extra);
    unpackFrom.insert(unpackFrom.end(), totalBytes.begin(), totalBytes.end());
    unpackTo.insert(unpackTo.end(), largerTotal.begin(), largerTotal.end());
    EXPECT_TRUE(image.replaceInPlainHeader(unpackFrom, unpackTo));
    // The format lists the sizes of the folder's files except the last, which is the total less
    // the others. With the extra added to both the total and settings.xml, that remainder is still
    // 5, so the archive stays consistent and only the size limit can object.
    Bytes sizeFrom = {sevenzip::kNumUnPackStream, 0x03, sevenzip::kSize};
    Bytes sizeTo = sizeFrom;
    const Bytes size = numberBytes(good.size());
    const Bytes larger = numberBytes(good.size() + extra);
    sizeFrom.insert(sizeFrom.end(), size.begin(), size.end());
    sizeTo.insert(sizeTo.end(), larger.begin(), larger.end());
    EXPECT_TRUE(image.replaceInPlainHeader(sizeFrom, sizeTo));
    image.seal();
    return image.bytes();
  };

  const struct {
    const char* what;
    // A function, so that an archive is built when its row is reached; validArchive alone is ready
    // beforehand.
    std::function<Bytes()> bytes;
    std::int32_t result;
  } cases[] = {
      {"a valid backup", [&] { return validArchive; }, BackupValid},
      {"not a 7z file", [] { return textBytes("not an archive at all"); }, BackupNotAnArchive},
      {"a name leading outside", patchedName, BackupNotAnArchive},
      {"no settings.xml",
       [&] {
         return archive({{u"info.xml", infoBytes(1, u"2.4.1")}, {u"Data/x", {1}}});
       },
       BackupFilesMissing},
      {"no info.xml",
       [&] {
         return archive({{u"settings.xml", good}, {u"Data/x", {1}}});
       },
       BackupFilesMissing},
      {"settings.xml that does not parse",
       [&] {
         // The root element is left open; info.xml is valid, so the result has to come from
         // settings.xml.
         return archive({{u"settings.xml", textBytes("<Backup><ItemDesc/>")},
                         {u"info.xml", infoBytes(1, u"2.4.1")}});
       },
       BackupFilesInvalid},
      {"info.xml that does not parse",
       [&] {
         return archive(
             {{u"settings.xml", good}, {u"info.xml", textBytes("<info><BackupVersion>1</Back")}});
       },
       BackupFilesInvalid},
      {"an oversized settings.xml", oversized, BackupFilesInvalid},
      {"BackupVersion 2",
       [&] {
         return archive({{u"settings.xml", good}, {u"info.xml", infoBytes(2, u"2.4.1")}});
       },
       BackupVersionMismatch},
      {"a newer ProgramVersion",
       [&] {
         // The project is 2.4.1, and 2.5 counts as newer because the second part decides before
         // the third is looked at.
         return archive({{u"settings.xml", good}, {u"info.xml", infoBytes(1, u"2.5")}});
       },
       BackupForNewerProgram},
      {"newer and BackupVersion 2",
       [&] {
         // Both checks would fail here; the expected result shows that the program version takes
         // precedence over BackupVersion.
         return archive({{u"settings.xml", good}, {u"info.xml", infoBytes(2, u"3.0")}});
       },
       BackupForNewerProgram},
      {"an older ProgramVersion",
       [&] {
         // Version 2.4 is older than 2.4.1, and backups of older programs are accepted.
         return archive({{u"settings.xml", good}, {u"info.xml", infoBytes(1, u"2.4")}});
       },
       BackupValid},
  };
  // One restorer for all: each open replaces what the one before read.
  FullBackupRestore restorer(controller());
  for (const auto& c : cases) {
    testing::writeHostFile(shim::hostPathOf(u"\\tested.7z"), c.bytes());
    EXPECT_EQ(restorer.open(u"\\tested.7z"), c.result) << c.what;
  }
  // The table ends with a valid backup, so this failed open also has to discard what the restorer
  // held; otherwise the restore below would find something to write.
  EXPECT_EQ(restorer.open(u"\\missing.7z"), BackupNotAnArchive);
  // A restore after a failed open restores nothing and says so.
  EXPECT_FALSE(restorer.restore(nullptr));
  EXPECT_EQ(controller().getRestoreResult(), RestoreIncomplete);
}

// What the target already holds decides a same-name group: absent restores,
// identical skips without a question, different asks (unless the item's
// action says overwrite). Items without the flag overwrite file by file.
TEST_F(FullBackupRestoreTest, GroupsAreComparedAndDecided) {
  const FileTree sources = standardSources();
  const Bytes& report = sources.at("Work/report.dat");
  // These put the groups "report" and "log7" in conflict with the backup. notes.txt differs too,
  // but its item has no group flag, so no question is expected for it.
  const FileTree differing = {{"Work/report.dat", textBytes("old report")},
                              {"Work/log7.txt", textBytes("old log")},
                              {"Plain/notes.txt", textBytes("old notes")}};
  struct Expected {
    std::string path;
    std::optional<Bytes> bytes;  // nothing: absent
  };
  // Copies the file's content out of the backup's sources; at() throws on a path that is not among
  // them, so a mistyped path cannot pass as an expected absence.
  const auto backup = [&](const std::string& path) { return std::optional(sources.at(path)); };
  const auto text = [](const char* value) { return std::optional(textBytes(value)); };
  const std::optional<Bytes> absent;
  // One row is one restore over the differing files plus its extras. A skipped group stays away
  // entirely: with report.dat kept, report.txt and report/r1.txt are absent as well. One changed
  // file deep below "report" is enough to make the whole group ask. The unattended row expects
  // conflicts to end like a skip, while files without a conflict are still restored.
  const struct Case {
    const char* what;
    std::string action;
    FileTree extra;  // put on the target besides the differing files
    std::int32_t answer;
    bool applyToAll;
    bool unattended;
    // Holds one name per conflicting group, not per file. With applyToAll the list is left empty,
    // since only the number of questions is checked there.
    std::vector<std::u16string> asked;  // sorted
    // Files not listed go unchecked. For a rename, a trailing number counts up to a free name:
    // log7 tries log8, finds other content and becomes log9; if log8 already equals the backup's
    // file, nothing more is written and log9 is absent. Without a usable number a 2 is appended:
    // report becomes report2, for its folder too, and n1234567890123456789 becomes
    // n12345678901234567892.
    std::vector<Expected> expected;
  } cases[] = {
      {"overwrite",
       "",
       {},
       FileExistsOverwrite,
       false,
       false,
       {u"log7.txt", u"report.dat"},
       {{"Work/report.dat", backup("Work/report.dat")},
        {"Work/report.txt", backup("Work/report.txt")},
        {"Work/report/deep/r2.bin", backup("Work/report/deep/r2.bin")},
        {"Work/log7.txt", backup("Work/log7.txt")},
        {"Plain/notes.txt", backup("Plain/notes.txt")}}},
      {"skip",
       "",
       {},
       FileExistsSkip,
       false,
       false,
       {u"log7.txt", u"report.dat"},
       {{"Work/report.dat", text("old report")},
        {"Work/report.txt", absent},
        {"Work/report/r1.txt", absent},
        {"Work/log7.txt", text("old log")},
        {"Work/other.dat", backup("Work/other.dat")},
        {"Plain/notes.txt", backup("Plain/notes.txt")}}},
      {"rename",
       "",
       {{"Work/log8.txt", textBytes("another log")},
        {"Work/n1234567890123456789.txt", textBytes("changed")}},
       FileExistsRename,
       false,
       false,
       {u"log7.txt", u"n1234567890123456789.txt", u"report.dat"},
       {{"Work/report.dat", text("old report")},
        {"Work/report2.dat", backup("Work/report.dat")},
        {"Work/report2.txt", backup("Work/report.txt")},
        {"Work/report2/r1.txt", backup("Work/report/r1.txt")},
        {"Work/report2/deep/r2.bin", backup("Work/report/deep/r2.bin")},
        {"Work/report/r1.txt", absent},
        {"Work/log7.txt", text("old log")},
        {"Work/log8.txt", text("another log")},
        {"Work/log9.txt", backup("Work/log7.txt")},
        {"Work/n12345678901234567892.txt", backup("Work/n1234567890123456789.txt")}}},
      {"rename onto an identical copy",
       "",
       {{"Work/log8.txt", sources.at("Work/log7.txt")}},
       FileExistsRename,
       false,
       false,
       {u"log7.txt", u"report.dat"},
       {{"Work/log7.txt", text("old log")},
        {"Work/log8.txt", backup("Work/log7.txt")},
        {"Work/log9.txt", absent}}},
      {"apply to all",
       "",
       {},
       FileExistsOverwrite,
       true,
       false,
       {},
       {{"Work/report.dat", backup("Work/report.dat")},
        {"Work/log7.txt", backup("Work/log7.txt")}}},
      {"an identical group",
       "",
       {{"Work/report.dat", report},
        {"Work/REPORT.TXT", sources.at("Work/report.txt")},
        {"Work/report/r1.txt", sources.at("Work/report/r1.txt")},
        {"Work/report/deep/r2.bin", sources.at("Work/report/deep/r2.bin")}},
       FileExistsOverwrite,
       false,
       false,
       {u"log7.txt"},
       {{"Work/report.dat", backup("Work/report.dat")},
        {"Work/log7.txt", backup("Work/log7.txt")}}},
      {"a group differing only below its folder",
       "",
       {{"Work/report.dat", report},
        {"Work/report.txt", sources.at("Work/report.txt")},
        {"Work/report/r1.txt", sources.at("Work/report/r1.txt")},
        {"Work/report/deep/r2.bin", textBytes("changed")}},
       FileExistsSkip,
       false,
       false,
       {u"log7.txt", u"report.dat"},
       {{"Work/report/deep/r2.bin", text("changed")}}},
      {"unattended",
       "",
       {},
       FileExistsOverwrite,
       false,
       true,
       {},
       {{"Work/report.dat", text("old report")},
        {"Work/log7.txt", text("old log")},
        {"Work/other.dat", backup("Work/other.dat")},
        {"Plain/notes.txt", backup("Plain/notes.txt")}}},
      {"the item's action overwrites",
       " action-if-present=\"overwrite\"",
       {},
       FileExistsSkip,
       false,
       false,
       {},
       {{"Work/report.dat", backup("Work/report.dat")},
        {"Work/log7.txt", backup("Work/log7.txt")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files restored by the round before would equal the backup and be skipped without a question,
    // so the target starts empty.
    std::filesystem::remove_all(hostTarget());
    makeBackup(definitionWith(c.action), sources);
    putTargetFiles(differing);
    // Comes after the differing files because it may replace them: the identical-group row puts
    // the true report.dat over "old report".
    putTargetFiles(c.extra);
    auto questions = std::make_shared<testing::AnsweringQuestions>();
    questions->fileExistsAnswer = c.answer;
    questions->applyToAll = c.applyToAll;
    // The questions object is then not attached and its list stays empty, which is what the row's
    // empty expectation compares with.
    if (c.unattended) {
      controller().setMessageSink(std::make_shared<LoggingUserQuestions>(&controller()));
    } else {
      controller().setMessageSink(questions);
    }

    testsupport::LogCapture capture;
    FullBackupRestore restorer(controller());
    ASSERT_EQ(restorer.open(kArchivePath), BackupValid);
    // A skipped or renamed group still counts as a complete restore, so the result is the same for
    // every row.
    EXPECT_TRUE(restorer.restore(nullptr));
    EXPECT_EQ(controller().getRestoreResult(), RestoreDone);
    // Groups are met in the backup's order, which is the source folder's.
    std::vector<std::u16string> asked = questions->askedFiles;
    // The source folder's listing order is not fixed, so both sides are compared sorted. For the
    // same reason the applyToAll branch checks how many questions came and not which.
    std::sort(asked.begin(), asked.end());
    if (c.applyToAll) {
      EXPECT_EQ(asked.size(), 1u);  // the first conflict only
    } else {
      EXPECT_EQ(asked, c.asked);
    }
    const FileTree target = readTree(hostTarget());
    for (const Expected& expected : c.expected) {
      const auto found = target.find(expected.path);
      if (!expected.bytes) {
        EXPECT_EQ(found, target.end()) << expected.path;
      } else {
        // The iterator is dereferenced next, so a missing file has to stop the test here.
        ASSERT_NE(found, target.end()) << expected.path;
        EXPECT_EQ(found->second, *expected.bytes) << expected.path;
      }
    }
    // The target's bytes would be the same after a needless rewrite; the log alone shows the skip.
    // The text matches both the "Starting restoring" and the "Restored file" line.
    if (std::string(c.what) == "an identical group") {
      EXPECT_FALSE(hasLineContaining(capture.lines(), u"file Data/report.dat"));
    }
  }
}

// A target platform access that, once the temporary file of "big.bin" is
// opened, makes its next write but one fail or cancels the restore after its
// first write.
class FaultyTarget : public testsupport::RecordingPlatformAccess {
 public:
  // None passes everything through; it serves the round in which the archive and not the device is
  // at fault.
  enum class Fault { None, FailWrite, Cancel };

  FaultyTarget(std::shared_ptr<platform::PlatformAccess> inner, Fault fault)
      : RecordingPlatformAccess(std::move(inner)), fault_(fault) {}

  // Borrowed, and set after construction, because the restorer is made from a controller that
  // already holds this object. While it is null no cancel is sent.
  FullBackupRestore* restorer = nullptr;

  std::int32_t openFileForWrite(const CowString& path) override {
    const std::int32_t file = RecordingPlatformAccess::openFileForWrite(path);
    const std::u16string text(path.view());
    // The ending is 12 characters long. The length check has to come first, or the subtraction
    // would wrap around for shorter paths.
    if (text.size() >= 12 && text.compare(text.size() - 12, 12, u"big.bin.~tmp") == 0) {
      armed_ = true;
      // Armed here and not earlier, so that the writes for files before big.bin do not use up the
      // count. One write succeeds, which leaves the temporary file partly filled when the next one
      // fails.
      if (fault_ == Fault::FailWrite) failWrite(2);
    }
    return file;
  }

  std::int32_t writeFile(std::int32_t file, const void* data, std::int32_t count) override {
    const std::int32_t written = RecordingPlatformAccess::writeFile(file, data, count);
    // The write has already gone through and its count is returned unchanged, so the restorer has
    // to notice the cancel by itself and not through a failed write.
    if (armed_ && fault_ == Fault::Cancel && restorer != nullptr) restorer->cancel();
    return written;
  }

 private:
  Fault fault_;
  bool armed_ = false;
};

// A CRC mismatch, a failed write or a cancel in the middle of an entry: the
// files before it are restored, its target keeps its bytes, nothing after it
// is written and no temporary file stays.
TEST_F(FullBackupRestoreTest, ABadEntryKeepsTheOriginalFile) {
  // Three items give the archive folders "Data", "Data-1" and "Data-2" in this order, which places
  // big.bin between a file that must arrive and one that must not.
  const std::string definition =
      "<Backup><Option name=\"Data\">"
      "<ItemDesc folder-mobile=\"\\Prog\\[PROGRAMNAME]\\A\" include-filter=\"*\"/>"
      "<ItemDesc folder-mobile=\"\\Prog\\[PROGRAMNAME]\\B\" include-filter=\"*\"/>"
      "<ItemDesc folder-mobile=\"\\Prog\\[PROGRAMNAME]\\C\" "
      "include-filter=\"*\"/></Option></Backup>";
  // The failed-write round depends on big.bin needing at least two writes, hence its size; the two
  // others are tiny.
  const FileTree sources = {{"A/a.txt", textBytes("first")},
                            {"B/big.bin", testing::mixedBytes(200000, 9)},
                            {"C/z.txt", textBytes("last")}};
  const Bytes precious = textBytes("the user's own big.bin");
  const std::shared_ptr<platform::PlatformAccess> device = platform();

  for (const FaultyTarget::Fault fault :
       {FaultyTarget::Fault::None, FaultyTarget::Fault::FailWrite, FaultyTarget::Fault::Cancel}) {
    const bool crcMismatch = fault == FaultyTarget::Fault::None;
    SCOPED_TRACE(crcMismatch                               ? "CRC mismatch"
                 : fault == FaultyTarget::Fault::FailWrite ? "failed write"
                                                           : "cancel");
    std::filesystem::remove_all(hostTarget());
    // The round before left a controller over its faulty access. The backup has to be made over
    // the plain device, or the fault could strike while it is created.
    makeController(options_, device);
    prepareController("App");
    makeBackup("<?xml version=\"1.0\"?>" + definition, sources);
    if (crcMismatch) {
      const Bytes& big = sources.at("B/big.bin");
      // Looks for the stored CRC of big.bin in the header and flips the bits of its first byte.
      // The packed data stay intact, so the mismatch can show only once the whole entry has been
      // unpacked, when its temporary file is already written.
      Bytes crc(4);
      testing::putU32(crc, 0, testing::crcOf(big, 0, big.size()));
      Bytes wrong = crc;
      wrong[0] ^= 0xFF;
      ArchiveImage image(testing::readHostFile(shim::hostPathOf(kArchivePath)));
      ASSERT_TRUE(image.replaceInPlainHeader(crc, wrong));
      image.seal();
      testing::writeHostFile(shim::hostPathOf(kArchivePath), image.bytes());
    }
    auto faulty = std::make_shared<FaultyTarget>(device, fault);
    // Switches to the faulty access after the backup exists, and aims at "Other" again, since the
    // new controller loads its own install data.
    useSides(faulty);
    putTargetFiles({{"B/big.bin", precious}});

    testsupport::LogCapture capture;
    FullBackupRestore restorer(controller());
    // Has to be set before restore(), otherwise the cancel round would run through without a
    // cancel.
    faulty->restorer = &restorer;
    ASSERT_EQ(restorer.open(kArchivePath), BackupValid);
    EXPECT_FALSE(restorer.restore(nullptr));
    EXPECT_EQ(controller().getRestoreResult(), RestoreIncomplete);
    // Comparing the whole tree covers three things at once: a.txt arrived, big.bin kept its bytes,
    // and neither C/z.txt nor a ".~tmp" file is there.
    EXPECT_EQ(readTree(hostTarget()),
              (FileTree{{"A/a.txt", sources.at("A/a.txt")}, {"B/big.bin", precious}}));
    // The message is required for the two real failures; for a cancel the test makes no demand on
    // the log.
    if (fault != FaultyTarget::Fault::Cancel) {
      EXPECT_TRUE(hasLineContaining(capture.lines(), u"Failed to restore Data-1/big.bin"));
    }
  }
}

// On a PC kind the items' Windows folders are used.
TEST_F(FullBackupRestoreTest, PcTargetsTakeTheWindowsFolders) {
  // The backup is made before the kind is forced, so its files come from the mobile folders and
  // move to the Windows folders on restore.
  makeBackup(definitionWith(""), standardSources());
  auto pc = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  pc->forceDeviceKind(21);
  useSides(pc);
  FullBackupRestore restorer(controller());
  ASSERT_EQ(restorer.open(kArchivePath), BackupValid);
  EXPECT_TRUE(restorer.restore(nullptr));
  const FileTree target = readTree(hostTarget());
  EXPECT_EQ(target.count("PcWork/report.dat"), 1u);
  EXPECT_EQ(target.count("PcPlain/sub/c.txt"), 1u);
  // The files must have gone to the Windows folder instead of the mobile one, not to both.
  EXPECT_EQ(target.count("Work/report.dat"), 0u);
}

// The 7-Zip tool as a producer and a consumer of backups.
TEST_F(FullBackupRestoreTest, ArchivesOfThe7ZipToolRestoreAndOursExtractTheSame) {
  if (!testing::toolAvailable("7zz")) GTEST_SKIP() << "7zz not on PATH: install the 7zip package";
  // A backup laid out by hand and archived by the tool.
  const auto layout = deviceFolder() / "layout";
  // Covers a large file, an empty one and one in a subfolder. The tool stores them below "Data",
  // the archive folder of the definition's single item.
  const FileTree data = {{"x.bin", testing::mixedBytes(100000, 4)},
                         {"empty.txt", {}},
                         {"sub/d.txt", textBytes("deep")}};
  testing::writeHostFile(
      layout / "settings.xml",
      textBytes(
          "<Backup><Option name=\"Data\"><ItemDesc folder-mobile=\"\\Prog\\[PROGRAMNAME]\\Tool\" "
          "include-filter=\"*\"/>"
          "</Option></Backup>"));
  testing::writeHostFile(layout / "info.xml", infoBytes(1, u"2.4.1"));
  for (const auto& [path, bytes] : data) testing::writeHostFile(layout / "Data" / path, bytes);
  // An empty folder gets its own entry from the tool. The restore is expected to create folders
  // for files only, so "nothing" must not appear in the target.
  std::filesystem::create_directories(layout / "Data" / "nothing");
  std::string output;
  ASSERT_EQ(testing::archiveWithTool(layout, shim::hostPathOf(u"\\tool.7z"),
                                     testing::kToolSubsetOptions, output),
            0)
      << output;
  // No makeBackup has run yet to aim the controller away from "App", the name the fixture starts
  // with.
  aimAt(u"Other");
  {
    FullBackupRestore restorer(controller());
    ASSERT_EQ(restorer.open(u"\\tool.7z"), BackupValid);
    EXPECT_TRUE(restorer.restore(nullptr));
  }
  EXPECT_EQ(readTree(hostTarget() / "Tool"), data);
  EXPECT_EQ(foldersBelow(hostTarget() / "Tool"), std::set<std::string>{"sub"});

  // Our backup extracted by the tool holds exactly what the restore writes.
  std::filesystem::remove_all(hostTarget());
  // The target was emptied first, so the tool archive's "Tool" folder cannot spoil the comparison
  // at the end.
  makeBackup(definitionWith(""), standardSources());
  {
    FullBackupRestore restorer(controller());
    ASSERT_EQ(restorer.open(kArchivePath), BackupValid);
    EXPECT_TRUE(restorer.restore(nullptr));
  }
  const auto extracted = deviceFolder() / "extracted";
  // The x command keeps the stored paths, which the mapping below needs, and -y answers the tool's
  // prompts so that the run cannot wait for input.
  ASSERT_EQ(testing::runCommand("7zz x -y -o" + testing::quoted(extracted) + " " +
                                    testing::quoted(shim::hostPathOf(kArchivePath)),
                                output),
            0)
      << output;
  FileTree byTool;
  for (const auto& [path, bytes] : readTree(extracted)) {
    // Turns archive folders back into the items' folders: "Data-1/sub/c.txt" loses 7 characters
    // and becomes "Plain/sub/c.txt", "Data/other.dat" loses 5 and becomes "Work/other.dat".
    // settings.xml and info.xml match neither prefix and drop out, as the restore does not write
    // them either.
    if (path.rfind("Data-1/", 0) == 0) {
      byTool["Plain/" + path.substr(7)] = bytes;
    } else if (path.rfind("Data/", 0) == 0) {
      byTool["Work/" + path.substr(5)] = bytes;
    }
  }
  EXPECT_EQ(byTool, readTree(hostTarget()));
}

}  // namespace
}  // namespace instlogic
