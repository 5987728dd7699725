/*
 * Runs the installer's file helpers against a simulated device and checks both their results and
 * what they leave on disk. Fixture methods prepare and inspect files through the host file system,
 * so a fault in the helpers cannot hide itself, while the helpers work through a platform access.
 * Failures come from wrappers around that access: the recorder breaks a chosen read or write, and
 * FailingReads breaks reads after a given number. Tree tests share one small tree with known sizes
 * and record progress in a sink. The storage name tests replace the platform's storage list and
 * program folder with values they set.
 */
#include "platform/InstallerFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileDigests.h"
#include "platform/FolderTrees.h"
#include "platform/PlatformFileHandle.h"
#include "platform/StorageNames.h"
#include "shim/kernel/Files.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/tests/StringPrinters.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Recorder = testsupport::RecordingPlatformAccess;

// Bytes that differ from one position to the next, so misplaced chunks show.
Bytes patternBytes(std::size_t count) {
  Bytes bytes(count);
  // The term i / 251 shifts the pattern. Without it the bytes would repeat every 256 positions,
  // and chunks of such a size could trade places unseen: position 0 gives 0, position 256 gives
  // (1792 + 1) & 0xFF = 1.
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Every readFile after the first `goodReads` fails.
class FailingReads : public Recorder {
 public:
  FailingReads(std::shared_ptr<PlatformAccess> inner, int goodReads)
      : Recorder(std::move(inner)), goodReads_(goodReads) {}
  std::int32_t readFile(std::int32_t file, void* buffer, std::int32_t count) override {
    // With goodReads 1 the first call sees 1 and passes, the second sees 0 and returns -1. The
    // count keeps falling, so later reads fail too.
    return goodReads_-- > 0 ? Recorder::readFile(file, buffer, count) : -1;
  }

 private:
  int goodReads_;
};

class InstallerFilesTest : public testsupport::DeviceTest {
 protected:
  void writeDeviceFile(const fs::path& relative, const Bytes& bytes) {
    const fs::path host = deviceFsRoot() / relative;
    fs::create_directories(host.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the bytes are written
    // out before the tested code opens the file.
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void writeDeviceFile(const fs::path& relative, const std::string& text) {
    writeDeviceFile(relative, Bytes(text.begin(), text.end()));
  }
  Bytes readDeviceFile(const fs::path& relative) {
    // A missing file yields no bytes, just as an empty one does; onDevice tells them apart.
    std::ifstream in(deviceFsRoot() / relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool onDevice(const fs::path& relative) {
    // Looks at the entry itself, so a link counts as present even when its target is gone.
    return fs::exists(fs::symlink_status(deviceFsRoot() / relative));
  }
  // The names in a device folder, sorted.
  std::vector<std::string> namesIn(const fs::path& relative) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(deviceFsRoot() / relative)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<testsupport::DevicePlatformAccess> device_ =
      std::make_shared<testsupport::DevicePlatformAccess>();
};

TEST_F(InstallerFilesTest, FileHandleOpensReadsWritesSeeksAndCloses) {
  PlatformFileHandle file;
  std::uint8_t buffer[8] = {};
  // Closed: every operation fails quietly.
  EXPECT_EQ(file.getHandle(), kNoFile);
  EXPECT_EQ(file.read(buffer, 4), 0);
  EXPECT_EQ(file.write("x", 1), 0);
  EXPECT_FALSE(file.seekToBegin());
  EXPECT_EQ(file.size(), 0u);
  // Closing a handle that is not open counts as success, unlike the calls above.
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.openForRead(nullptr, u"\\a.bin"));
  EXPECT_FALSE(file.openForRead(device_, u"\\missing.bin"));
  EXPECT_EQ(file.getHandle(), kNoFile);

  ASSERT_TRUE(file.openForWrite(device_, u"\\a.bin"));
  EXPECT_EQ(file.write("0123456789", 10), 10);
  EXPECT_EQ(file.size(), 10u);
  std::uint64_t position = 0;
  // Origin 2 is the end of the file: 10 - 4 = 6. The next write replaces bytes 6 and 7, giving
  // 012345AB89.
  EXPECT_TRUE(file.seek(-4, 2, &position));
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(file.write("AB", 2), 2);

  // Reopening closes the old file; the handle keeps its platform alive.
  auto platform = std::make_shared<Recorder>(device_);
  std::weak_ptr<Recorder> watch = platform;
  // The move leaves the handle as sole owner of the recorder, so the weak pointer shows how long
  // it is held: alive while the file is open, expired after close.
  ASSERT_TRUE(file.open(std::move(platform), u"\\a.bin", kOpenForReadFlags));
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(file.read(buffer, 8), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "012345AB");
  EXPECT_EQ(file.read(buffer, 8), 2);
  EXPECT_EQ(file.read(buffer, 8), 0);
  EXPECT_TRUE(file.seekToEnd(&position));
  EXPECT_EQ(position, 10u);
  EXPECT_TRUE(file.close());
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(file.getHandle(), kNoFile);
  EXPECT_EQ(file.read(buffer, 8), 0);
}

TEST_F(InstallerFilesTest, WholeFilesAreReadAndReplacedWholly) {
  Bytes bytes{1};
  writeDeviceFile("empty.bin", Bytes{});
  // An empty file is reported like a missing one, with false, and the old contents of the buffer
  // are dropped. Writing no bytes, by contrast, succeeds and creates the file.
  EXPECT_FALSE(readWholeFile(*device_, bytes, u"\\empty.bin"));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(readWholeFile(*device_, bytes, u"\\missing.bin"));

  EXPECT_TRUE(writeWholeFile(*device_, Bytes{}, u"\\new.bin"));
  EXPECT_TRUE(onDevice("new.bin"));
  EXPECT_TRUE(readDeviceFile("new.bin").empty());

  const Bytes content = patternBytes(20000);
  writeDeviceFile("data/log.xml", "old content");
  EXPECT_TRUE(writeWholeFile(*device_, content, u"\\data\\log.xml"));
  EXPECT_TRUE(readWholeFile(*device_, bytes, u"/data/log.xml"));
  EXPECT_EQ(bytes, content);
  EXPECT_EQ(namesIn("data"), std::vector<std::string>{"log.xml"});

  // A failed write or replacement leaves the old file and no temporary one.
  auto recorder = std::make_shared<Recorder>(device_);
  // Two steps can fail: writing the new bytes, and putting them in the place of a file reported as
  // in use. The old content must survive both, so the target cannot simply be opened and
  // overwritten.
  recorder->failWrite(1);
  EXPECT_FALSE(writeWholeFile(*recorder, Bytes{1, 2, 3}, u"\\data\\log.xml"));
  recorder->reportInUse(u"\\data\\log.xml");
  EXPECT_FALSE(writeWholeFile(*recorder, Bytes{1, 2, 3}, u"\\data\\log.xml"));
  EXPECT_EQ(readDeviceFile("data/log.xml"), content);
  EXPECT_EQ(namesIn("data"), std::vector<std::string>{"log.xml"});
  EXPECT_FALSE(writeWholeFile(*device_, content, u"\\nowhere\\log.xml"));

  // A read-only file is not replaced, and nothing is left beside it.
  ASSERT_TRUE(SetFileAttributesW(u"\\data\\log.xml", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(writeWholeFile(*device_, Bytes{1, 2, 3}, u"\\data\\log.xml"));
  EXPECT_EQ(readDeviceFile("data/log.xml"), content);
  EXPECT_EQ(namesIn("data"), std::vector<std::string>{"log.xml"});
}

TEST_F(InstallerFilesTest, CopiesBetweenPlatformsInWholeChunks) {
  const Bytes content = patternBytes(20000);
  writeDeviceFile("source.bin", content);
  auto other = std::make_shared<Recorder>(device_);

  EXPECT_TRUE(copyFileBetweenPlatforms(device_, u"\\source.bin", other, u"\\copy.bin"));
  EXPECT_EQ(readDeviceFile("copy.bin"), content);
  writeDeviceFile("same.bin", "old");
  EXPECT_TRUE(copyFileBetweenPlatforms(device_, u"\\source.bin", device_, u"\\same.bin"));
  EXPECT_EQ(readDeviceFile("same.bin"), content);

  other->failWrite(2);
  EXPECT_FALSE(copyFileBetweenPlatforms(device_, u"\\source.bin", other, u"\\failed.bin"));
  // A read that comes back short is an error and not the end of the file; otherwise a cut copy
  // would pass as complete.
  other->shortenRead(3, 100);
  EXPECT_FALSE(copyFileBetweenPlatforms(other, u"\\source.bin", device_, u"\\short.bin"));
  EXPECT_FALSE(copyFileBetweenPlatforms(device_, u"\\missing.bin", other, u"\\x.bin"));
  EXPECT_FALSE(onDevice("x.bin"));
  EXPECT_FALSE(copyFileBetweenPlatforms(nullptr, u"\\source.bin", other, u"\\x.bin"));
}

TEST_F(InstallerFilesTest, DigestsOverChunksAndFailedReads) {
  const Bytes content = patternBytes(600000);
  writeDeviceFile("big.bin", content);
  writeDeviceFile("abc.txt", "abc");
  const std::int32_t file = device_->openFileForRead(u"\\big.bin");
  ASSERT_NE(file, kNoFile);
  zelutils::Adler32 expected;
  expected.update(599000, content.data() + 1000);
  EXPECT_EQ(adler32OfFileRange(*device_, file, 1000, 599000), expected.value());
  // The wrapper passes calls on to device_, so the handle opened there stays valid. Its second
  // read fails, and the result must be empty rather than the checksum of the first chunk.
  FailingReads failing(device_, 1);
  EXPECT_EQ(adler32OfFileRange(failing, file, 1000, 599000), std::nullopt);
  device_->closeFile(file);

  // The well-known SHA-1 test value for "abc", in uppercase. Empty text stands for failure,
  // whether the file is missing or its fourth read fails, so a digest of part of a file is not
  // passed off as complete.
  EXPECT_EQ(fileSha1Digest(device_, u"\\abc.txt"), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
  zelutils::Sha1 sha1;
  sha1.update(content.size(), content.data());
  CowString bigDigest;
  sha1.hexDigest(bigDigest);
  EXPECT_EQ(fileSha1Digest(device_, u"\\big.bin"), bigDigest);
  EXPECT_EQ(fileSha1Digest(device_, u"\\missing.bin"), u"");
  EXPECT_EQ(fileSha1Digest(std::make_shared<FailingReads>(device_, 3), u"\\big.bin"), u"");
}

TEST_F(InstallerFilesTest, FolderChainsAndWritability) {
  EXPECT_TRUE(createDirectories(*device_, u"\\a\\b/c"));
  EXPECT_TRUE(fs::is_directory(deviceFsRoot() / "a/b/c"));
  EXPECT_TRUE(createDirectories(*device_, u"\\a\\b/c\\"));
  writeDeviceFile("a/file", "x");
  // A file in the middle of the chain cannot serve as a folder, whereas a chain that already
  // exists counts as success.
  EXPECT_FALSE(createDirectories(*device_, u"\\a\\file\\d"));

  EXPECT_TRUE(isFolderWritable(*device_, u"\\a"));
  // The writability check must leave nothing of its own in the folder.
  EXPECT_EQ(namesIn("a"), (std::vector<std::string>{"b", "file"}));
  EXPECT_FALSE(isFolderWritable(*device_, u"\\missing"));
}

// Keeps the calls as text in one list, so a comparison covers their order as well as the counts.
// File names are ignored, which keeps the tests independent of the order in which a tree is
// walked.
class CountingSink : public DeleteProgressSink {
 public:
  void begin(std::uint64_t total) override { events.push_back("begin " + std::to_string(total)); }
  void onFile(const CowString&, std::uint64_t index) override {
    events.push_back("file " + std::to_string(index));
  }
  void end() override { events.push_back("end"); }

  std::vector<std::string> events;
};

class FolderTreeTest : public InstallerFilesTest {
 protected:
  // a.txt, Data.sdf, data/x.bin, sub/empty/, sub/b.log under "\tree".
  void makeTree() {
    // The sizes add up to 20 + 100 + 1000 + 5 = 1125, and no two selections of files share a sum,
    // so a wrong total shows what was counted. The folder data matches the base name of Data.sdf
    // except for case.
    writeDeviceFile("tree/a.txt", patternBytes(20));
    writeDeviceFile("tree/Data.sdf", patternBytes(100));
    writeDeviceFile("tree/data/x.bin", patternBytes(1000));
    writeDeviceFile("tree/sub/b.log", patternBytes(5));
    fs::create_directories(deviceFsRoot() / "tree/sub/empty");
  }
};

TEST_F(FolderTreeTest, DeletingKeepsExcludedFilesAndTheirNamedFolders) {
  makeTree();
  CountingSink sink;
  EXPECT_TRUE(deleteTreesKeepingNamed(*device_, {u"\\tree", u"\\missing"}, {u"sdf"}, &sink));
  // Data.sdf stays by its extension, and data/ because it bears the same base name. That leaves
  // a.txt and sub/b.log, two files; the folders under sub go too but are not counted. The missing
  // tree is no failure.
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin 2", "file 1", "file 2", "end"}));
  EXPECT_EQ(namesIn("tree"), (std::vector<std::string>{"Data.sdf", "data"}));
  EXPECT_TRUE(onDevice("tree/data/x.bin"));

  // Without keeping named folders only the excluded file stays.
  EXPECT_TRUE(deleteTrees(*device_, {u"\\tree"}, {u".SDF"}, false, nullptr));
  // The extension works with a dot and in capitals, just as "sdf" did above.
  EXPECT_EQ(namesIn("tree"), (std::vector<std::string>{"Data.sdf"}));
  EXPECT_FALSE(deleteTrees(*device_, {}, {}, false, nullptr));
}

// A list naming the root or a storage card is refused whole; a walk from
// the root leaves the storage cards out.
TEST_F(FolderTreeTest, TheRootAndTheStorageCardsAreRefused) {
  const testsupport::PrivateStorageCard card(deviceFolder());
  std::ofstream(card.folder() / "user.bin") << "0123456789";
  makeTree();
  // Several spellings of the same places. The path is resolved before it is judged, so /tree/.. is
  // the root, and neither case nor outer separators matter for the card.
  for (const char16_t* folder : {u"", u"\\", u"/tree/..", u"\\Storage Card", u"storage card\\"}) {
    SCOPED_TRACE(testsupport::utf8(folder));
    EXPECT_TRUE(isVolumeRoot(*device_, folder));
    EXPECT_FALSE(deleteTrees(*device_, {u"\\tree", folder}, {}, false, nullptr));
    EXPECT_EQ(device_->getLastError(), 5);  // ERROR_ACCESS_DENIED
  }
  EXPECT_FALSE(isVolumeRoot(*device_, u"\\Storage Card\\Old"));
  // The tree stood first in each refused list, so this file survives because the list is checked
  // before anything is deleted.
  EXPECT_TRUE(onDevice("tree/a.txt"));
  EXPECT_TRUE(fs::exists(card.folder() / "user.bin"));
  // The tree alone; the card's 10 bytes would make it 1135.
  EXPECT_EQ(directorySize(*device_, u"\\", {}), 1125u);
}

TEST_F(FolderTreeTest, DeleteTreeEmptiesTheFolderAndReportsEachFile) {
  makeTree();
  CountingSink sink;
  EXPECT_TRUE(deleteTree(*device_, u"\\tree", &sink));
  EXPECT_EQ(sink.events,
            (std::vector<std::string>{"begin 4", "file 1", "file 2", "file 3", "file 4", "end"}));
  // The folder named in the call stays, while the folders below it go without being reported.
  EXPECT_TRUE(fs::is_directory(deviceFsRoot() / "tree"));
  EXPECT_TRUE(namesIn("tree").empty());

  // Only empty folders: with a sink nothing is counted and nothing removed.
  fs::create_directories(deviceFsRoot() / "tree/x/y");
  CountingSink quiet;
  EXPECT_FALSE(deleteTree(*device_, u"\\tree", &quiet));
  EXPECT_TRUE(quiet.events.empty());
  EXPECT_TRUE(fs::is_directory(deviceFsRoot() / "tree/x/y"));
  EXPECT_TRUE(deleteTree(*device_, u"\\tree"));
  EXPECT_TRUE(namesIn("tree").empty());
}

TEST_F(FolderTreeTest, LinksAreNeverFollowed) {
  writeDeviceFile("outside/keep.bin", patternBytes(100000));
  writeDeviceFile("tree/a.txt", patternBytes(20));
  // A walk that entered this link would add 100000 bytes to the size and delete keep.bin outside
  // the tree.
  fs::create_directory_symlink(deviceFsRoot() / "outside", deviceFsRoot() / "tree/link");
  // The link counts as a file of its own, never as the folder it names.
  EXPECT_LT(directorySize(*device_, u"\\tree", {}), 100000u);
  EXPECT_TRUE(deleteTree(*device_, u"\\tree"));
  EXPECT_TRUE(namesIn("tree").empty());
  EXPECT_TRUE(onDevice("outside/keep.bin"));
}

TEST_F(FolderTreeTest, DirectorySizeCountsWhatIsNotExcluded) {
  makeTree();
  EXPECT_EQ(directorySize(*device_, u"\\tree", {}), 1125u);
  // 1125 - 100 - 1000 = 25. Excluding log as well takes away the 5 bytes of b.log and leaves 20.
  EXPECT_EQ(directorySize(*device_, u"\\tree", {u"sdf"}), 25u);  // data/ is not entered
  EXPECT_EQ(directorySize(*device_, u"\\tree", {u"sdf", u"log"}), 20u);
  EXPECT_EQ(directorySize(*device_, u"\\tree\\a.txt", {}), 0u);
  EXPECT_EQ(directorySize(*device_, u"\\missing", {}), 0u);
  const std::atomic<bool> cancelled{true};
  // A flag set beforehand cuts the walk short, and what comes back is a partial sum, so a caller
  // that cancels must not take it for the size.
  EXPECT_LT(directorySize(*device_, u"\\tree", {}, &cancelled), 1125u);
}

// A device with a fixed storage list and program-files folder.
class StorageDevice : public testsupport::DevicePlatformAccess {
 public:
  std::int32_t getStorageCards(std::vector<CowString>& cards) override {
    cards = storages;
    return static_cast<std::int32_t>(cards.size());
  }
  // Answers the same path whichever folder is asked for; an empty one plays a platform that knows
  // no program folder.
  bool getSpecialFolderPath(std::int32_t, CowString& path) override {
    path = programFiles;
    return !programFiles.isEmpty();
  }

  std::vector<CowString> storages;
  CowString programFiles;
};

TEST(StorageNames, StoragesOfPathsAndTheirProgramFolders) {
  StorageDevice device;
  device.storages = {u"/", u"Storage Card", u"Storage Card2", u"/ROMDisk"};
  // The answer has the spelling of the storage list, not of the path. A match covers a whole
  // folder name, so Storage Cardx is not Storage Card and falls to the root. nameTheRoot turns "/"
  // into a display name, and a relative path belongs to no storage.
  const struct {
    const char16_t* path;
    bool nameTheRoot;
    const char16_t* expected;
  } cases[] = {
      {u"\\Storage Card\\App", false, u"Storage Card"},
      {u"/storage card/App", true, u"Storage Card"},
      {u"\\Storage Card", false, u"Storage Card"},
      {u"\\Storage Card2\\x", false, u"Storage Card2"},
      {u"\\Storage Cardx\\y", false, u"/"},
      {u"\\romdisk\\y", false, u"/ROMDisk"},
      {u"\\Program Files", false, u"/"},
      {u"\\Program Files", true, u"Internal Storage"},
      {u"relative\\path", false, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storageForPath(c.path, device, c.nameTheRoot), c.expected)
        << shim::toUtf8(std::u16string_view(c.path));
  }
  // The root's display name must not clash with a listed storage: Internal Storage is taken, so
  // Internal Memory follows. With Main Storage taken as well, a bare backslash remains. Case and a
  // leading separator do not hide a clash.
  device.storages = {u"/", u"Internal Storage"};
  EXPECT_EQ(storageForPath(u"\\x", device, true), u"Internal Memory");
  EXPECT_EQ(rootStorageDisplayName({u"/Main Storage", u"internal memory", u"Internal Storage"}),
            u"\\");

  device.programFiles = u"\\Program Files\\";
  // On its own storage the program folder is returned as it is, less the trailing separator. On
  // another storage its last name is appended, and Program Files serves when the platform gives no
  // folder.
  EXPECT_EQ(programFolderOnStorage(device, u"/"), u"\\Program Files");
  EXPECT_EQ(programFolderOnStorage(device, u"/Storage Card"), u"/Storage Card/Program Files");
  device.programFiles = u"\\Storage Card\\Programs\\";
  EXPECT_EQ(programFolderOnStorage(device, u"/storage card"), u"\\Storage Card\\Programs");
  EXPECT_EQ(programFolderOnStorage(device, u"/Storage"), u"/Storage/Programs");
  device.programFiles = u"";
  EXPECT_EQ(programFolderOnStorage(device, u"/Storage Card"), u"/Storage Card/Program Files");
}

// A target on a top folder the device does not have, below it or right in
// it, names a storage that is not there; the root storage's program folder
// may still be made, and so may the product's own folder right in the root.
class StorageNamesTest : public testsupport::DeviceTest {};

TEST_F(StorageNamesTest, TargetsOnAStorageTheDeviceDoesNotHave) {
  StorageDevice device;
  device.storages = {u"/", u"Storage Card"};
  device.programFiles = u"\\Program Files";
  // Folders on disk count as well as the storage list: Windows is accepted because it exists.
  // Program Files is not made, yet is accepted as the program folder of the root storage.
  std::filesystem::create_directories(deviceFsRoot() / "Storage Card");
  std::filesystem::create_directories(deviceFsRoot() / "Windows");
  std::ofstream(deviceFsRoot() / "notes.txt") << "a file, no folder";
  const struct {
    const char16_t* target;
    const char16_t* missing;
  } cases[] = {
      {u"\\SD Card\\Korvan Sample", u"\\SD Card"},
      {u"/sd card/Korvan Sample/", u"\\sd card"},
      {u"\\notes.txt\\Korvan Sample", u"\\notes.txt"},
      {u"\\SD Card", u"\\SD Card"},
      {u"\\SD Card\\", u"\\SD Card"},
      {u"\\NoCard", u"\\NoCard"},
      {u"\\NoCard\\", u"\\NoCard"},
      {u"NoCard", u"\\NoCard"},
      {u"\\Korvan Other", u"\\Korvan Other"},
      {u"\\Storage Card\\Korvan Sample", u""},
      {u"\\storage card\\Korvan Sample", u""},
      {u"\\Storage Card", u""},
      {u"Storage Card\\", u""},
      {u"\\Windows\\Korvan Sample", u""},
      {u"\\Program Files\\Korvan Sample", u""},
      {u"\\Program Files", u""},
      {u"\\Korvan Sample", u""},
      {u"\\korvan sample\\", u""},
      {u"\\", u""},
  };
  for (const auto& c : cases) {
    // The result is the missing top folder with a leading backslash, in the target's own spelling;
    // empty means nothing is missing. The last argument names the one new folder allowed right in
    // the root, matched without regard to case.
    EXPECT_EQ(missingStorageFolder(c.target, device, u"Korvan Sample"), c.missing)
        << shim::toUtf8(std::u16string_view(c.target));
  }
}

}  // namespace
}  // namespace platform
