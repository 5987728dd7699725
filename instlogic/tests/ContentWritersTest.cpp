/*
 * Runs the install path for package content against a device file tree that lies in a host folder,
 * and checks the files, the records and the calls it leaves. Content goes from the package reader
 * to the content writer, which asks the host about cancelling, passes the bytes to the target file
 * writer and enters paths and sizes in the recorder. A file goes through begin, any number of
 * writes and end, and it counts as installed only after a successful end. The parts are tested
 * from the bottom up: recorder, target file writer, content writer, files in use, language
 * markers, package cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/ContentWriterHost.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/JournalFormat.h"
#include "instlogic/engine/PackageCache.h"
#include "instlogic/engine/PackageContentWriter.h"
#include "instlogic/engine/RunJournal.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "platform/InstallerFiles.h"
#include "shim/kernel/Files.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/HeldOpenFile.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using testsupport::PackageBuilder;
using testsupport::utf8;
using zelutils::CowString;

constexpr auto kTop = PackageBuilder::kTopLevel;
constexpr const char16_t* kTarget = u"\\Program Files\\App";

// Consecutive bytes differ by 7 and wrap at 256, so pattern(3, 1) is 1, 8, 15. Different seeds
// give files of different content, which shows when data lands in the wrong file.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

std::shared_ptr<core::Feature> namedFeature(const char16_t* name) {
  auto feature = std::make_shared<core::Feature>();
  feature->setName(name);
  return feature;
}

// The tree as "F" or "D", the name and the flags, children in braces.
std::string dump(const core::ContentNode& node) {
  std::string out;
  // Only the children are printed, so a root without any gives an empty string. They come in
  // stored order and each is followed by a space, which the expected strings must contain too.
  for (unsigned i = 0; i < node.childCount(); ++i) {
    const auto child = node.child(i);
    out += (child->isFile() ? "F'" : "D'") + utf8(child->name()) +
           "':" + std::to_string(child->flags());
    if (child->childCount() != 0) out += "{" + dump(*child) + "}";
    out += " ";
  }
  return out;
}

// The host the content writer reports to: records every report, answers
// "cancelled" from a chosen wait on, stops programs as told and removes the
// stale files it is handed (deleting them, as a run without a rollback
// does).
class TestHost : public ContentWriterHost {
 public:
  int cancelFromWait = 0;  // 0: never
  // Counted over the whole life of the host, also across several writers. A test that starts a new
  // scenario has to set it back to 0.
  int waits = 0;
  std::vector<std::pair<std::string, std::uint32_t>> reports;
  std::vector<std::uint64_t> throughputs;
  int drains = 0;
  bool stopAnswer = false;
  int stopCalls = 0;
  std::vector<std::string> removed;

  // True means that the run is cancelled. With cancelFromWait at 2 the first wait passes, and the
  // second and every later one report the cancellation.
  bool waitWhilePaused() override {
    ++waits;
    return cancelFromWait != 0 && waits >= cancelFromWait;
  }
  void reportBytes(const CowString& text, std::uint32_t delta) override {
    reports.emplace_back(utf8(text), delta);
  }
  void recordThroughput(std::uint64_t bytes) override { throughputs.push_back(bytes); }
  bool installQueuedDownloads() override {
    ++drains;
    return true;
  }
  // By default the programs could not be stopped, which is what leads the files-in-use tests on to
  // the question for the user.
  bool stopProcessesUsing(const std::vector<platform::ProcessRecord>&) override {
    ++stopCalls;
    return stopAnswer;
  }
  // The result is that of the real deletion, so the caller learns when a file could not be
  // removed.
  bool removeStaleFile(const CowString& path) override {
    removed.push_back(utf8(path));
    return DeleteFileW(path.c_str()) == TRUE;
  }
};

// Folders are recorded by the name of their node, as the package gives it, but files by their
// target path. Every file is accepted, so a refusal in these tests comes from somewhere else.
class RecordingHooks : public ContentHooks {
 public:
  std::vector<std::string> folders;
  std::vector<std::string> files;
  void folderHandled(core::FolderNode& folder) override { folders.push_back(utf8(folder.name())); }
  void fileHandled(core::FileNode&, const CowString& path) override { files.push_back(utf8(path)); }
  bool acceptFile(core::FileNode&, const CowString&, std::int32_t) override { return true; }
};

// Answers the "File in Use" question from a function; every other question
// is no.
class InUseQuestions : public testsupport::RecordingUserQuestions {
 public:
  // Called at the moment of the question, so a test can change the situation, such as closing the
  // holder of the file, before it answers. It must be set before a question can come, because
  // calling an empty std::function throws.
  std::function<std::int32_t()> answer;
  int asked = 0;
  std::int32_t filesInUse(const std::vector<platform::ProcessRecord>&,
                          std::int32_t retryOnly) override {
    ++asked;
    EXPECT_EQ(retryOnly, 0);
    return answer();
  }
};

// ---- the recorder

struct RecordCase {
  // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<std::pair<std::u16string, bool>> items;  // path, is a folder
  // Given to every item of the case, and expected on the parent folders that are recorded on the
  // way as well.
  std::uint32_t flags;
  std::string tree;
};

// Found by googletest through the argument's namespace. Without it a failing case would print the
// bytes of the struct instead of its name.
void PrintTo(const RecordCase& value, std::ostream* out) { *out << value.name; }

class RecorderNamingTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecorderNamingTest, RecordsTargetPathsAsTree) {
  InstalledLog log;
  InstalledContentRecorder recorder(log);
  recorder.beginFeature(namedFeature(u"Main"));
  // One node serves for all folder items of a case, since the name in the tree comes from the path
  // and the node has only its flags set.
  core::FolderNode folder;
  folder.setFlags(GetParam().flags);
  for (const auto& [path, isFolder] : GetParam().items) {
    const CowString text(path.c_str());
    if (isFolder) {
      recorder.addFolder(folder, text);
    } else {
      recorder.addFile(text, GetParam().flags);
    }
  }
  EXPECT_EQ(dump(*recorder.currentFeature()->contentRoot()), GetParam().tree);
}

// Each prefix of a path becomes a folder node named with the whole prefix, written with forward
// slashes. A leading separator therefore gives a first folder with an empty name: \Program
// Files\X\a.dll makes '', /Program Files, /Program Files/X and then the file. A trailing separator
// is dropped, and a path without any separator leaves no record. A path that is already there is
// not added again, whichever slashes it uses and even if it stood for a folder and now comes as a
// file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderNamingTest,
    ::testing::Values(
        RecordCase{"Backslashes",
                   {{u"\\Program Files\\X\\a.dll", false}},
                   8,
                   "D'':8{D'/Program Files':8{D'/Program Files/X':8{F'/Program "
                   "Files/X/a.dll':8 } } } "},
        RecordCase{"ForwardSlashesAndTrailingSeparator",
                   {{u"Data/Sub/", true}, {u"Data/Sub/b.txt", false}},
                   0,
                   "D'Data':0{D'Data/Sub':0{F'Data/Sub/b.txt':0 } } "},
        RecordCase{"NoSeparatorRecordsNothing", {{u"a.dll", false}, {u"Folder", true}}, 0, ""},
        RecordCase{"FileWhereAFolderStands",
                   {{u"/P/X", true}, {u"/P/X", false}},
                   0,
                   "D'':0{D'/P':0{D'/P/X':0 } } "},
        RecordCase{"RepeatedPathsOnce",
                   {{u"/P/a", false}, {u"\\P\\a", false}},
                   4,
                   "D'':4{D'/P':4{F'/P/a':4 } } "}),
    [](const auto& info) { return std::string(info.param.name); });

// Features are begun as Beta, Alpha, Beta, but the log must list Alpha first, once each. Bytes,
// the failed mark and shortcuts go to the feature begun last.
TEST(InstalledContentRecorderTest, CommitsInNameOrderWithWholeByteCounts) {
  InstalledLog log;
  InstalledContentRecorder recorder(log);
  const auto beta = namedFeature(u"Beta");
  beta->addShortcut(std::make_shared<core::Shortcut>());
  recorder.beginFeature(beta);
  // A counter of 32 bits would keep just 1 GiB of these 5, so the sum has to be held in 64 bits up
  // to the log.
  recorder.addBytes(5ULL << 30);  // above 4 GiB
  recorder.addBytes(7);
  recorder.beginFeature(namedFeature(u"Alpha"));
  recorder.addBytes(100);
  recorder.markFailed();
  recorder.beginFeature(beta);  // the same record again
  // Beginning Beta again continues its old count of 5368709127 and does not start at zero. The 100
  // bytes in between went to Alpha.
  EXPECT_EQ(recorder.currentBytes(), (5ULL << 30) + 7);
  core::Shortcut shortcut;
  shortcut.setName(u"Tool");
  recorder.addShortcut(shortcut, u"\\Program Files\\App\\tool.exe");

  std::set<std::shared_ptr<core::Feature>> collected;
  recorder.collectFeatures(collected);
  EXPECT_EQ(collected.size(), 2u);

  recorder.commit();
  ASSERT_EQ(log.getFeatureCount(), 2u);
  EXPECT_EQ(utf8(log.getFeature(0)->name()), "Alpha");
  EXPECT_TRUE(log.getFeature(0)->isFailed());
  // A failed feature is logged, but with no space used, although 100 bytes were counted for it.
  EXPECT_EQ(log.getFeature(0)->reqSpace(), 0);
  EXPECT_EQ(utf8(log.getFeature(1)->name()), "Beta");
  EXPECT_EQ(log.getFeature(1)->reqSpace(), static_cast<std::int64_t>((5ULL << 30) + 7));
  // The source's shortcut is not copied; the created one is recorded.
  ASSERT_EQ(log.getFeature(1)->shortcutCount(), 1u);
  EXPECT_EQ(utf8(log.getFeature(1)->shortcut(0)->linkedTo()), "\\Program Files\\App\\tool.exe");
}

// ---- the target file writer

// Records the paths given everyone's access.
class EveryoneRecorder : public testsupport::RecordingPlatformAccess {
 public:
  using RecordingPlatformAccess::RecordingPlatformAccess;
  std::vector<std::string> everyone;
  bool setFileForEveryone(const CowString& path, std::int32_t reserved) override {
    everyone.push_back(utf8(path));
    // The call is passed on after it is recorded, so the writer gets the answer it would get
    // without this class.
    return RecordingPlatformAccess::setFileForEveryone(path, reserved);
  }
};

class TargetFileWriterTest : public testsupport::DeviceTest {
 protected:
  // Declared before writer_, which is built from it; members are initialized in the order of their
  // declaration.
  std::shared_ptr<EveryoneRecorder> platform_ =
      std::make_shared<EveryoneRecorder>(std::make_shared<testsupport::DevicePlatformAccess>());
  TargetFileWriter writer_{platform_};

  // Reads through the host's own file system and not through the platform object under test. A
  // missing file gives empty bytes just like an empty one, so a test that cares about the
  // difference must check for existence as well.
  Bytes hostBytes(const char* relative) {
    std::ifstream in(deviceFsRoot() / relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> namesIn(const char* relative) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(deviceFsRoot() / relative))
      names.push_back(entry.path().filename().string());
    // The order in which a directory is listed is unspecified, so the names are sorted to be
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TargetFileWriterTest, CreatesFoldersAndTellsAFileOfThatNameApart) {
  core::FolderNode node;
  ASSERT_TRUE(platform_->createDirectory(u"\\Existing"));
  // A folder that already exists counts as success, and a missing chain of parents is made in one
  // call. A file of the same name is the case that must fail.
  EXPECT_TRUE(writer_.createFolder(node, u"\\Existing"));
  EXPECT_TRUE(writer_.createFolder(node, u"\\Missing\\Chain\\Deep"));
  bool isFolder = false;
  EXPECT_TRUE(platform_->exists(u"\\Missing\\Chain\\Deep", &isFolder) && isFolder);

  std::ofstream(deviceFsRoot() / "Taken") << "a file";
  EXPECT_FALSE(writer_.createFolder(node, u"\\Taken"));
  EXPECT_TRUE(platform_->everyone.empty());

  // The same node again, now with the flag. Up to here the list was empty, so the access is given
  // on account of the flag and not to every folder.
  node.setFlags(core::ContentFlagEveryoneAccess);
  EXPECT_TRUE(writer_.createFolder(node, u"\\Shared"));
  EXPECT_EQ(platform_->everyone, std::vector<std::string>{"\\Shared"});
}

TEST_F(TargetFileWriterTest, FileTakesItsPlaceWithItsTimeOnlyWhenComplete) {
  ASSERT_TRUE(platform_->createDirectory(u"\\Out"));
  core::FileNode node(u"f.bin");
  // The time is cut to whole seconds, so that the comparison at the end does not depend on how
  // finely the file system stores fractions.
  const std::uint64_t time =
      0x01D9000000000000ULL / platform::kFileTimeUnitsPerSecond * platform::kFileTimeUnitsPerSecond;
  node.setFileTime(time);
  node.setFlags(core::ContentFlagEveryoneAccess);
  const Bytes content = pattern(200000, 3);
  ASSERT_TRUE(writer_.beginFile(node, u"\\Out\\f.bin"));
  // 200000 bytes make 48 pieces of 4096 and a last one of 3392, so the writer must also take a
  // piece that is shorter than the others.
  for (std::size_t done = 0; done < content.size(); done += 4096) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, content.size() - done));
    ASSERT_TRUE(writer_.writeFile(n, content.data() + done));
  }
  // Nothing under the final name until the file is complete.
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Out" / "f.bin"));
  // Only this call gives the file its final name, and the listing after it shows that no temporary
  // stays behind. The time and the access are then checked on the final path.
  ASSERT_TRUE(writer_.endFile());
  EXPECT_EQ(hostBytes("Out/f.bin"), content);
  EXPECT_EQ(namesIn("Out"), std::vector<std::string>{"f.bin"});
  std::uint64_t lastWrite = 0;
  ASSERT_TRUE(platform_->getFileTimes(u"\\Out\\f.bin", nullptr, nullptr, &lastWrite));
  EXPECT_EQ(lastWrite, time);
  EXPECT_EQ(platform_->everyone, std::vector<std::string>{"\\Out\\f.bin"});
}

TEST_F(TargetFileWriterTest, FailedOrDiscardedFileLeavesTheTargetAsItWas) {
  ASSERT_TRUE(platform_->createDirectory(u"\\Out"));
  std::ofstream(deviceFsRoot() / "Out" / "f.bin") << "old";
  core::FileNode node(u"f.bin");
  const Bytes content = pattern(100, 1);

  ASSERT_TRUE(writer_.beginFile(node, u"\\Out\\f.bin"));
  ASSERT_TRUE(writer_.writeFile(100, content.data()));
  // A discarded file must not touch the old one, even though its bytes were all accepted.
  writer_.discardFile();
  EXPECT_EQ(hostBytes("Out/f.bin"), testsupport::bytesOf("old"));

  // The write failure shows only at the end: 100 bytes are gathered in memory, so writeFile still
  // accepts them and endFile is the first to report false. A caller must therefore not take
  // accepted writes for a written file.
  platform_->failWrite(1);
  ASSERT_TRUE(writer_.beginFile(node, u"\\Out\\f.bin"));
  ASSERT_TRUE(writer_.writeFile(100, content.data()));
  EXPECT_FALSE(writer_.endFile());
  EXPECT_EQ(hostBytes("Out/f.bin"), testsupport::bytesOf("old"));

  // A file left open by a failed pass goes when the next one begins.
  ASSERT_TRUE(writer_.beginFile(node, u"\\Out\\f.bin"));
  ASSERT_TRUE(writer_.beginFile(node, u"\\Out\\f.bin"));
  ASSERT_TRUE(writer_.writeFile(100, content.data()));
  ASSERT_TRUE(writer_.endFile());
  EXPECT_EQ(hostBytes("Out/f.bin"), content);
  // None of the attempts above, discarded, failed or left open, may leave a temporary beside the
  // target.
  EXPECT_EQ(namesIn("Out"), std::vector<std::string>{"f.bin"});
}

// With a run's journal, a file where nothing stood is written in its place,
// and one that replaces a file beside it, the old file whole until the new
// one is; a new file that fails is deleted. The run undone, all is as before.
TEST_F(TargetFileWriterTest, WithAJournalANewFileIsWrittenInPlaceAndAReplacingOneBesideIt) {
  ASSERT_TRUE(platform::createDirectories(*platform_, u"\\Data"));
  ASSERT_TRUE(platform_->createDirectory(u"\\Out"));
  std::ofstream(deviceFsRoot() / "Out" / "old.bin") << "old";
  RunJournal journal(platform_, u"\\Data\\{P}");
  RecoveryBounds bounds;
  bounds.folders = {u"\\Out", u"\\Data\\{P}"};
  journal.begin(u"{P}", bounds, {});
  TargetFileWriter writer(platform_, &journal);
  // The plan names every folder and file before the first one is written, with true for a folder.
  // What stands at this moment decides the way of writing: old.bin exists and will be replaced
  // from a temporary, while the others are new and can be written in place.
  ASSERT_TRUE(writer.plan({{false, u"\\Out\\new.bin"},
                           {false, u"\\Out\\old.bin"},
                           {false, u"\\Out\\late.bin"},
                           {true, u"\\Out\\Made"},
                           {false, u"\\Out\\Made\\deep.bin"}}));
  const Bytes content = pattern(3 << 20, 5);  // more than one gathered write
  core::FileNode node(u"any");

  ASSERT_TRUE(writer.beginFile(node, u"\\Out\\new.bin"));
  ASSERT_TRUE(writer.writeFile(static_cast<std::uint32_t>(content.size()), content.data()));
  // The new file already shows under its final name while it is still open, and there is no
  // temporary for it.
  EXPECT_EQ(namesIn("Out"), (std::vector<std::string>{"new.bin", "old.bin"}));
  ASSERT_TRUE(writer.endFile());
  EXPECT_EQ(hostBytes("Out/new.bin"), content);

  ASSERT_TRUE(writer.beginFile(node, u"\\Out\\old.bin"));
  ASSERT_TRUE(writer.writeFile(static_cast<std::uint32_t>(content.size()), content.data()));
  // Until the end the old content must stay readable. The new bytes collect in old.bin.~new, the
  // target's name with a suffix, in the same folder.
  EXPECT_EQ(hostBytes("Out/old.bin"), testsupport::bytesOf("old"));
  EXPECT_EQ(namesIn("Out"), (std::vector<std::string>{"new.bin", "old.bin", "old.bin.~new"}));
  ASSERT_TRUE(writer.endFile());
  EXPECT_EQ(hostBytes("Out/old.bin"), content);

  // A file that came where nothing stood at the plan is replaced the
  // temporary's way, and the temporary is written down before it is made.
  std::ofstream(deviceFsRoot() / "Out" / "late.bin") << "came";
  ASSERT_TRUE(writer.beginFile(node, u"\\Out\\late.bin"));
  EXPECT_EQ(namesIn("Out"),
            (std::vector<std::string>{"late.bin", "late.bin.~new", "new.bin", "old.bin"}));
  ASSERT_TRUE(writer.endFile());
  // Only the files written beside their place name a temporary.
  std::string journalPath = testsupport::utf8(journal.journalPath()).substr(1);
  // The leading backslash was cut off above, because joining a rooted path to the device root
  // would drop the root. The other separators are turned into the host's kind.
  std::replace(journalPath.begin(), journalPath.end(), '\\', '/');
  std::ifstream journalFile(deviceFsRoot() / journalPath, std::ios::binary);
  // The extra parentheses around the first iterator matter: without them the line would declare a
  // function. The journal is read while the run is still open, so its entries must already be in
  // the file by now.
  const std::string text((std::istreambuf_iterator<char>(journalFile)),
                         std::istreambuf_iterator<char>());
  const JournalReading reading =
      readJournal(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::vector<std::string> temporaries;
  for (const JournalEntry& entry : reading.entries) {
    // The second field of such an entry holds the path of the temporary. It is empty for a file
    // written in place, such as new.bin.
    if (entry.kind == JournalKind::New && !entry.fields[1].isEmpty())
      temporaries.push_back(testsupport::utf8(entry.fields[1]));
  }
  EXPECT_EQ(temporaries, (std::vector<std::string>{"\\Out\\old.bin.~new",
                                                   "\\Out\\late.bin.~new"}));

  core::FolderNode folder;
  ASSERT_TRUE(writer.createFolder(folder, u"\\Out\\Made"));
  ASSERT_TRUE(writer.beginFile(node, u"\\Out\\Made\\deep.bin"));
  // Half of 3 MiB is 1572864 bytes. The first half goes in without trouble, so the failure set up
  // below hits a file that is already partly written.
  const auto half = static_cast<std::uint32_t>(content.size() / 2);
  ASSERT_TRUE(writer.writeFile(half, content.data()));
  EXPECT_EQ(namesIn("Out/Made"), std::vector<std::string>{"deep.bin"});
  platform_->failWrite(1);
  // Unlike the 100 bytes of the test before, this much data does not wait in memory until the end,
  // so the failure already shows in writeFile. The end must then fail too and delete the
  // unfinished file, since no old one stood in its place.
  EXPECT_FALSE(writer.writeFile(half, content.data() + half));
  EXPECT_FALSE(writer.endFile());
  EXPECT_TRUE(namesIn("Out/Made").empty());

  // Undoing returns the folder to its state at the plan. The new files and the folder Made go,
  // late.bin with them because it did not stand there then, and old.bin gets its first content
  // back.
  EXPECT_EQ(journal.settle(), RunJournal::Settled::Undone);
  EXPECT_EQ(namesIn("Out"), std::vector<std::string>{"old.bin"});
  EXPECT_EQ(hostBytes("Out/old.bin"), testsupport::bytesOf("old"));
}

// ---- the content writer

class ContentWriterTest : public testsupport::ControllerTest {
 protected:
  // The lower-case setUp is a plain method and not googletest's hook. It runs here with the
  // default platform, and a derived fixture may call it again with another one.
  ContentWriterTest() { setUp(platform()); }

  void setUp(std::shared_ptr<platform::PlatformAccess> sides) {
    // The order matters when this runs a second time: the content writer refers to the target file
    // writer and to the controller, so it goes first and the controller is replaced last. The
    // recorder and the file writer are then built anew from the new controller.
    writer_.reset();
    primary_.reset();
    makeController({}, sides);
    // The folder that <TARGETDIR> stands for in the tests below.
    controller().getPathResolver()->setBaseFolder(kTarget);
    recorder_ = std::make_unique<InstalledContentRecorder>(*controller().getInstalledLog());
    primary_ = std::make_unique<TargetFileWriter>(controller().getHalOut());
  }
  PackageContentWriter& makeWriter(std::shared_ptr<core::Feature> feature = nullptr) {
    // The old writer is destroyed before the new one is built; a plain assignment would do it the
    // other way round and have both alive for a moment. A reference from an earlier call is dead
    // after this line. Host, recorder and hooks are kept, so their counts and lists go on.
    writer_.reset();
    if (!feature) feature = namedFeature(u"Program");
    writer_ = std::make_unique<PackageContentWriter>(*primary_, host_, *recorder_, hooks_,
                                                     controller(), feature, false);
    return *writer_;
  }
  Bytes hostBytes(const std::filesystem::path& relative) {
    std::ifstream in(deviceFsRoot() / relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Goes straight to the host's file system, so files set up this way do not appear in the records
  // of the classes under test.
  void put(const std::filesystem::path& relative, const std::string& content) {
    std::filesystem::create_directories((deviceFsRoot() / relative).parent_path());
    std::ofstream(deviceFsRoot() / relative, std::ios::binary) << content;
  }
  bool exists(const std::filesystem::path& relative) {
    return std::filesystem::exists(deviceFsRoot() / relative);
  }

  // The writer is declared last so that it is destroyed first: it holds references to the members
  // above it.
  TestHost host_;
  RecordingHooks hooks_;
  std::unique_ptr<InstalledContentRecorder> recorder_;
  std::unique_ptr<TargetFileWriter> primary_;
  std::unique_ptr<PackageContentWriter> writer_;
};

TEST_F(ContentWriterTest, PackageInstallsThroughTheWritersWithRecordsAndReports) {
  PackageBuilder builder;
  const auto target = builder.folder(kTop, u"<TARGETDIR>");
  builder.file(target, u"a.txt", pattern(5000, 1));
  const auto sub = builder.folder(target, u"sub");
  const auto deeper = builder.folder(sub, u"deeper");
  builder.file(deeper, u"b.bin", pattern(70000, 2));
  builder.file(deeper, u"empty.dat", {});
  const Bytes package = builder.build();

  PackageContentWriter& writer = makeWriter();
  FeaturePackageReader reader(controller().getPathResolver(), writer, *platform());
  reader.start(package.size());
  // The pieces of 3000 bytes ignore where files begin and end in the package, so the reader must
  // carry on with a file across several calls.
  for (std::size_t done = 0; done < package.size(); done += 3000) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(3000, package.size() - done));
    ASSERT_TRUE(reader.write(n, package.data() + done));
  }
  ASSERT_TRUE(reader.finish());

  EXPECT_EQ(hostBytes("Program Files/App/a.txt"), pattern(5000, 1));
  EXPECT_EQ(hostBytes("Program Files/App/sub/deeper/b.bin"), pattern(70000, 2));
  EXPECT_TRUE(exists("Program Files/App/sub/deeper/empty.dat"));

  // The sum of 5000 and 70000; the empty file adds nothing.
  EXPECT_EQ(recorder_->currentBytes(), 75000u);
  EXPECT_EQ(dump(*recorder_->currentFeature()->contentRoot()),
            "D'':0{D'/Program Files':0{D'/Program Files/App':0{F'/Program Files/App/a.txt':0 "
            "D'/Program Files/App/sub':0{D'/Program Files/App/sub/deeper':0{F'/Program "
            "Files/App/sub/deeper/b.bin':0 F'/Program Files/App/sub/deeper/empty.dat':0 } } } } "
            "} ");

  // The host gets increments and not running totals, so their sum must equal the installed bytes.
  // The empty file may not appear among the reports at all.
  std::uint64_t reported = 0;
  for (const auto& [path, delta] : host_.reports) {
    EXPECT_TRUE(path.find("a.txt") != std::string::npos || path.find("b.bin") != std::string::npos)
        << path;
    reported += delta;
  }
  EXPECT_EQ(reported, 75000u);
  EXPECT_GT(host_.reports.size(), 20u);  // one per chunk
  // One entry for each finished file, with 0 for the empty one. The queued downloads are likewise
  // given a turn once per file.
  EXPECT_EQ(host_.throughputs, (std::vector<std::uint64_t>{5000, 70000, 0}));
  EXPECT_EQ(host_.drains, 3);
  EXPECT_EQ(hooks_.folders, (std::vector<std::string>{"<TARGETDIR>", "sub", "deeper"}));
  EXPECT_EQ(hooks_.files.size(), 3u);
}

TEST_F(ContentWriterTest, CancelledRunRefusesFoldersFilesAndChunks) {
  core::FolderNode folder(u"sub");
  core::FileNode file(u"f.bin");
  const Bytes content = pattern(10, 0);

  // The very first wait cancels, so the folder must be refused before anything is made on the
  // device.
  host_.cancelFromWait = 1;
  EXPECT_FALSE(makeWriter().createFolder(folder, u"\\Program Files\\App"));
  EXPECT_FALSE(exists("Program Files/App"));

  // The host outlives the writer, so its count is set back. The folder now takes the first wait
  // and the file is refused by the second.
  host_.waits = 0;
  host_.cancelFromWait = 2;
  PackageContentWriter& writer = makeWriter();
  ASSERT_TRUE(writer.createFolder(folder, u"\\Program Files\\App"));
  EXPECT_FALSE(writer.beginFile(file, u"\\Program Files\\App\\f.bin"));

  host_.waits = 0;
  // Here beginFile takes the first wait and the chunk gets the second, so the cancellation arrives
  // while a file is open.
  host_.cancelFromWait = 2;
  PackageContentWriter& third = makeWriter();
  ASSERT_TRUE(third.beginFile(file, u"\\Program Files\\App\\f.bin"));
  EXPECT_FALSE(third.writeFile(10, content.data()));
  // The refused chunk must also close and discard the open file. No temporary may stay in the
  // folder, and a file that was never finished gives no throughput.
  EXPECT_FALSE(primary_->isFileOpen());
  EXPECT_TRUE(std::filesystem::is_empty(deviceFsRoot() / "Program Files" / "App"));
  EXPECT_TRUE(host_.throughputs.empty());
}

TEST_F(ContentWriterTest, LocalSourceIsCopiedInPiecesAndRemoteSourceTakesPackageBytes) {
  const Bytes source = pattern(10000, 9);
  put("src/data.bin", std::string(source.begin(), source.end()));
  ASSERT_TRUE(platform()->createDirectory(u"\\Program Files"));
  ASSERT_TRUE(platform()->createDirectory(kTarget));

  core::FileNode local(u"data.bin");
  // With a local source path the content is read from that file, so begin and end follow each
  // other without any writeFile.
  local.setSourcePath(u"\\src\\data.bin");
  PackageContentWriter& writer = makeWriter();
  ASSERT_TRUE(writer.beginFile(local, u"\\Program Files\\App\\data.bin"));
  ASSERT_TRUE(writer.endFile());
  EXPECT_EQ(hostBytes("Program Files/App/data.bin"), source);
  // The copy goes in pieces of 4096 bytes, so 10000 bytes are reported as 4096, 4096 and 1808. The
  // throughput and the record get the whole size once.
  ASSERT_EQ(host_.reports.size(), 3u);
  EXPECT_EQ(host_.reports[0].second, 4096u);
  EXPECT_EQ(host_.reports[1].second, 4096u);
  EXPECT_EQ(host_.reports[2].second, 1808u);
  EXPECT_EQ(host_.throughputs, std::vector<std::uint64_t>{10000});
  EXPECT_EQ(recorder_->currentBytes(), 10000u);

  core::FileNode remote(u"web.bin");
  // The scheme is recognized in upper case too. Such a file is not copied from its source; its
  // content comes through writeFile like that of a file without a source.
  remote.setSourcePath(u"HTTP://server/web.bin");
  const Bytes packaged = pattern(50, 4);
  ASSERT_TRUE(writer.beginFile(remote, u"\\Program Files\\App\\web.bin"));
  ASSERT_TRUE(writer.writeFile(50, packaged.data()));
  ASSERT_TRUE(writer.endFile());
  EXPECT_EQ(hostBytes("Program Files/App/web.bin"), packaged);

  core::FileNode missing(u"gone.bin");
  missing.setSourcePath(u"\\src\\gone.bin");
  // A local source that does not exist is refused at the beginning, so no empty target file is
  // made for it.
  EXPECT_FALSE(writer.beginFile(missing, u"\\Program Files\\App\\gone.bin"));
  EXPECT_FALSE(exists("Program Files/App/gone.bin"));
}

TEST_F(ContentWriterTest, ClearsOnlyUnrecordedFilesOfAFlaggedFolder) {
  auto installed = namedFeature(u"Old");
  auto top = std::make_shared<core::FolderNode>(u"");
  installed->addFolder(top);
  // Recorded in upper case and with backslashes, while the file on the device has small letters.
  // It must still be taken for the same file, or clearing would delete something that an installed
  // feature owns.
  top->addChild(std::make_shared<core::FileNode>(u"\\PROGRAM FILES\\APP\\Keep.TXT"));
  controller().getInstalledLog()->addFeature(installed);
  put("Program Files/App/keep.txt", "keep");
  put("Program Files/App/stale.txt", "stale");
  put("Program Files/App/sub/inner.txt", "inner");

  core::FolderNode folder(u"<TARGETDIR>");
  folder.setFlags(core::ContentFlagClearFolder);
  testsupport::LogCapture log;
  ASSERT_TRUE(makeWriter().createFolder(folder, kTarget));
  EXPECT_TRUE(exists("Program Files/App/keep.txt"));
  EXPECT_FALSE(exists("Program Files/App/stale.txt"));
  // Clearing looks at the files directly in the folder. The one in the subfolder stays, although
  // no feature has recorded it.
  EXPECT_TRUE(exists("Program Files/App/sub/inner.txt"));
  const auto lines = log.lines();
  // The path in the middle of the line is left open; the count of 1 also shows that the deletion
  // is not logged twice.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::u16string& line) {
                            return line.starts_with(u"Deleted stale file ") &&
                                   line.ends_with(u"stale.txt");
                          }),
            1);
  // The run removes it (to a saved copy when it can roll back).
  ASSERT_EQ(host_.removed.size(), 1u);
  EXPECT_NE(host_.removed[0].find("stale.txt"), std::string::npos);
}

// Files in use on a desktop device kind: the target is held open by another
// program.
class FilesInUseTest : public ContentWriterTest {
 protected:
  FilesInUseTest() {
    clock_.install();
    recording_->forceDeviceKind(21);
    // Replaces the controller that the base constructor made, so the questions may be connected to
    // it only after this call.
    setUp(recording_);
    questions_->setController(&controller());
    controller().setMessageSink(questions_);
    put("Program Files/App/held.dll", "old");
    // The file must exist before it can be held open, hence after the put.
    holder_ = std::make_unique<testsupport::HeldOpenFile>(u"\\Program Files\\App\\held.dll");
  }

  // Begins the held file, writes "new" and ends it: true when every step
  // was accepted.
  bool install() {
    core::FileNode node(u"held.dll");
    PackageContentWriter& writer = makeWriter();
    const Bytes content = testsupport::bytesOf("new");
    // The steps are joined so that the first refusal ends the attempt, as a caller would do. The
    // result alone does not tell which step refused.
    return writer.beginFile(node, u"\\Program Files\\App\\held.dll") &&
           writer.writeFile(3, content.data()) && writer.endFile();
  }
  std::string content() {
    const Bytes bytes = hostBytes("Program Files/App/held.dll");
    return std::string(bytes.begin(), bytes.end());
  }

  testsupport::FakeClock clock_;
  std::shared_ptr<testsupport::RecordingPlatformAccess> recording_ =
      std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  std::shared_ptr<InUseQuestions> questions_ = std::make_shared<InUseQuestions>();
  std::unique_ptr<testsupport::HeldOpenFile> holder_;
};

TEST_F(FilesInUseTest, ExitRefusesAndIsRemembered) {
  questions_->answer = [] { return FilesInUseExit; };
  EXPECT_FALSE(install());
  EXPECT_EQ(questions_->asked, 1);
  // The host was asked once to stop the programs and could not, which leaves the decision to the
  // user.
  EXPECT_EQ(host_.stopCalls, 1);
  // The choice stays with the writer after the refusal, so that the caller can tell a wish to
  // leave from an ordinary failure.
  EXPECT_TRUE(writer_->userChoseExit());
  EXPECT_EQ(content(), "old");
}

TEST_F(FilesInUseTest, IgnoreOverwritesWhichFailsWhileTheFileIsHeld) {
  questions_->answer = [] { return FilesInUseIgnore; };
  // Ignore lets the file begin, but it cannot take the place of one that is still held, so the
  // installation fails without counting as an exit.
  EXPECT_FALSE(install());
  EXPECT_EQ(questions_->asked, 1);
  EXPECT_FALSE(writer_->userChoseExit());
  EXPECT_EQ(content(), "old");
  holder_.reset();
  // One entry is left, the old file: the failed replacement has cleaned up its temporary.
  EXPECT_EQ(std::distance(
                std::filesystem::directory_iterator(deviceFsRoot() / "Program Files" / "App"), {}),
            1);
}

TEST_F(FilesInUseTest, RetryAfterTheHolderIsGoneReplacesTheFile) {
  questions_->answer = [this] {
    // The holder goes away while the question is open. The next check then finds the file free,
    // which is why there is just one question.
    holder_.reset();
    return FilesInUseRetry;
  };
  EXPECT_TRUE(install());
  EXPECT_EQ(questions_->asked, 1);
  EXPECT_EQ(content(), "new");
}

TEST_F(FilesInUseTest, RebootRequiredOverwritesWithoutAsking) {
  questions_->answer = [] { return FilesInUseExit; };
  controller().setRebootRequired(true);
  core::FileNode node(u"held.dll");
  // Only the beginning is tried. The answer set above would refuse it, so success together with no
  // question shows that the pending reboot skips the check.
  EXPECT_TRUE(makeWriter().beginFile(node, u"\\Program Files\\App\\held.dll"));
  EXPECT_EQ(questions_->asked, 0);
}

TEST_F(FilesInUseTest, AccessRightsSettingRefusesAtOnceWhenRightsCannotBeRead) {
  questions_->answer = [] { return FilesInUseIgnore; };
  // With this setting on, rights that cannot be read end the attempt before the user is asked. It
  // is not an exit by choice, so userChoseExit stays false.
  controller().setCheckAccessRights(true);
  EXPECT_FALSE(install());
  EXPECT_EQ(questions_->asked, 0);
  EXPECT_FALSE(writer_->userChoseExit());
}

TEST_F(FilesInUseTest, OtherDeviceKindsSimplyReplaceTheFile) {
  // Released first, since the test is about the missing question and a held file could not be
  // replaced. The answer Exit would make the installation fail if the question came after all.
  holder_.reset();
  recording_->forceDeviceKind(5);
  questions_->answer = [] { return FilesInUseExit; };
  EXPECT_TRUE(install());
  EXPECT_EQ(questions_->asked, 0);
  EXPECT_EQ(content(), "new");
}

// ---- language markers

class LanguageMarkerTest : public ContentWriterTest {
 protected:
  // Builds a language feature below a parent named Help. The locale 1033 gives the English one;
  // every other value gives the feature the name German, whatever the locale is.
  std::shared_ptr<core::Feature> languageFeature(std::uint16_t localeId) {
    auto languages = namedFeature(u"Help");
    auto feature = namedFeature(localeId == 1033 ? u"English" : u"German");
    feature->setLocaleId(localeId);
    languages->addSubFeature(feature);
    auto languageTemplate = std::make_shared<core::LanguageTemplate>();
    languageTemplate->setPattern(u"<TARGETDIR>/Help/Lang/help_%5.chm");
    languageTemplate->setIniGen(core::LanguageIniGenLikeKorvan);
    // Bound to the parent, as the language features of a template are.
    controller().getExtraFeatures().insert({languages, languageTemplate});
    // Keeps the parents alive for as long as the fixture lives.
    parents_.push_back(languages);
    return feature;
  }
  std::vector<std::shared_ptr<core::Feature>> parents_;
};

TEST_F(LanguageMarkerTest, OtherLanguagesGetTheFileNameBesideEachFile) {
  PackageContentWriter& writer = makeWriter(languageFeature(1031));
  core::FileNode file(u"help_german.chm");
  ASSERT_TRUE(platform()->createDirectory(u"\\Program Files"));
  ASSERT_TRUE(platform()->createDirectory(kTarget));
  ASSERT_TRUE(writer.beginFile(file, u"\\Program Files\\App\\hilfe_\u00e4.chm"));
  ASSERT_TRUE(writer.endFile());
  // The marker holds the last part of the target path, not the name of the node, help_german.chm.
  // The letter ä is the single byte E4, whereas UTF-8 would need two.
  EXPECT_EQ(hostBytes("Program Files/App/lng.ini"),
            (Bytes{'h', 'i', 'l', 'f', 'e', '_', 0xE4, '.', 'c', 'h', 'm'}));
  // The marker is recorded like an installed file, although it was not part of the content given
  // to the writer.
  EXPECT_NE(dump(*recorder_->currentFeature()->contentRoot()).find("/Program Files/App/lng.ini"),
            std::string::npos);

  // On a desktop target the marker goes to the target folder.
  controller().setTargetPlatform(core::PlatformWin32);
  ASSERT_TRUE(platform()->createDirectory(u"\\Program Files\\App\\Sub"));
  ASSERT_TRUE(writer.beginFile(file, u"\\Program Files\\App\\Sub\\other.chm"));
  ASSERT_TRUE(writer.endFile());
  // The second file overwrites the marker from the first half of the test, so it now names
  // other.chm alone, and the subfolder of that file gets none.
  EXPECT_EQ(hostBytes("Program Files/App/lng.ini"), testsupport::bytesOf("other.chm"));
  EXPECT_FALSE(exists("Program Files/App/Sub/lng.ini"));
}

TEST_F(LanguageMarkerTest, EnglishGetsOneEmptyMarkerInThePatternFolder) {
  // Building the writer is enough: no file is begun here, and the marker and the folders above it
  // are already made and recorded.
  makeWriter(languageFeature(1033));
  // This check is needed beside the next one, because reading a missing file would also give empty
  // bytes.
  EXPECT_TRUE(exists("Program Files/App/Help/Lang/lng.ini"));
  EXPECT_TRUE(hostBytes("Program Files/App/Help/Lang/lng.ini").empty());
  EXPECT_EQ(dump(*recorder_->currentFeature()->contentRoot()),
            "D'':0{D'/Program Files':0{D'/Program Files/App':0{D'/Program Files/App/Help':0{D'/"
            "Program Files/App/Help/Lang':0{F'/Program Files/App/Help/Lang/lng.ini':0 } } } } } ");
}

// ---- the package cache

TEST_F(ContentWriterTest, NoPackageCacheUsesTheTemporaryFolderAndKeepsNothing) {
  // Capturing has to start before the cache is set up, as the cache announces its type and folder
  // in the log at that point.
  testsupport::LogCapture log;
  controller().resetUninstallHost();
  PackageCache& cache = *controller().getPackageCache();
  EXPECT_EQ(cache.getDownloadFolder(), controller().getTempFolder());
  const auto lines = log.lines();
  // Protects the index below: with fewer than two lines the unsigned subtraction would wrap to a
  // huge number.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"Cache type: No cache");
  EXPECT_EQ(lines.back(),
            u"Cache download folder: " + std::u16string(cache.getDownloadFolder().view()));

  // Starts as true so that the false afterwards shows that prepare has set it.
  bool disableRollback = true;
  EXPECT_FALSE(cache.prepare(PackagePlanning{}, disableRollback));
  EXPECT_FALSE(disableRollback);

  const CowString package = platform::joinPath(cache.getDownloadFolder(), u"Feature_A_1_D.lzma");
  ASSERT_TRUE(platform::writeWholeFile(*platform(), {1, 2, 3}, package));
  const auto feature = namedFeature(u"A");
  CowString installPath;
  cache.storeDownloadedPackage(*feature, package, installPath);
  // Nothing is copied: the path to install from is the downloaded file itself, so it has to stay
  // until the installation is through.
  EXPECT_EQ(installPath, package);
  cache.offerPackage(*feature, package);
  cache.finish();
  // Neither offering the package nor finishing the cache removes it. Releasing it does, and
  // because nothing else was kept, the package is then gone.
  EXPECT_TRUE(platform()->exists(package, nullptr));
  cache.releasePackage(package);
  EXPECT_FALSE(platform()->exists(package, nullptr));
}

}  // namespace
}  // namespace instlogic
