/*
 * Checks path helpers on plain strings, then file and folder functions on a device file system
 * that is backed by a host folder. The fixture puts files in place and looks at results through
 * host paths, while the functions under test get device paths such as \a\b.c, so an outcome is
 * judged from outside the code that made it. Attributes have no such host view here and go through
 * the device calls. Tests for refused calls keep an AssertionRecorder alive around them and
 * compare how many checks were reported. Process-wide state, such as the program folder or the
 * storage folder provider, is put back before the test ends.
 */
#include "zelutils/fs/FileFunctions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shim/kernel/Kernel.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

// One input and what the five helpers return for it. The extension comes without its dot, and
// withoutExtension keeps the directory, unlike the title.
struct PathParts {
  const char16_t* path;
  const char16_t* directory;
  const char16_t* fileName;
  const char16_t* title;
  const char16_t* extension;
  const char16_t* withoutExtension;
};

// Some double extensions count as one, in either case: b.kjf.zip splits into b and kjf.zip, while
// archive.tar.gz splits into archive.tar and gz. A dot in a folder name or at the start of a file
// name begins no extension, so \a\b.c\readme and .profile have none. For .kjf.zip the double form
// would leave no title, so just zip is taken. A final dot gives an empty extension but is still
// cut off, which turns name. into name.
TEST(FileFunctions, PathParts) {
  const PathParts cases[] = {
      {u"\\a\\b.kjf.zip", u"\\a", u"b.kjf.zip", u"b", u"kjf.zip", u"\\a\\b"},
      {u"\\a\\B.KJF.ZIP", u"\\a", u"B.KJF.ZIP", u"B", u"KJF.ZIP", u"\\a\\B"},
      {u"/a/map.shp.zip", u"/a", u"map.shp.zip", u"map", u"shp.zip", u"/a/map"},
      {u"x.icm.dgn", u"", u"x.icm.dgn", u"x", u"icm.dgn", u"x"},
      {u".kjf.zip", u"", u".kjf.zip", u".kjf", u"zip", u".kjf"},  // not shorter than the path
      {u"\\a\\archive.tar.gz", u"\\a", u"archive.tar.gz", u"archive.tar", u"gz",
       u"\\a\\archive.tar"},
      {u"\\a\\b.c\\readme", u"\\a\\b.c", u"readme", u"readme", u"", u"\\a\\b.c\\readme"},
      {u"\\a\\.profile", u"\\a", u".profile", u".profile", u"", u"\\a\\.profile"},
      {u"\\a\\..x.y", u"\\a", u"..x.y", u"..x", u"y", u"\\a\\..x"},
      {u"\\a\\name.", u"\\a", u"name.", u"name", u"", u"\\a\\name"},
      {u"\\x\\file.txt", u"\\x", u"file.txt", u"file", u"txt", u"\\x\\file"},
      {u"file.txt", u"", u"file.txt", u"file", u"txt", u"file"},
      {u"\\a.b\\", u"\\a.b", u"", u"", u"", u"\\a.b\\"},
      {u"C:/dir/", u"C:/dir", u"", u"", u"", u"C:/dir/"},
      {u"\\", u"", u"", u"", u"", u"\\"},
      {u"", u"", u"", u"", u"", u""},
  };
  for (const PathParts& c : cases) {
    const CowString path(c.path);
    // Names the row in a failure message, since the expectations below are shared by the whole
    // table.
    SCOPED_TRACE(testing::PrintToString(path));
    EXPECT_EQ(directoryOf(path), c.directory);
    EXPECT_EQ(fileNameOf(path), c.fileName);
    EXPECT_EQ(fileTitle(path), c.title);
    EXPECT_EQ(extensionOf(path), c.extension);
    EXPECT_EQ(withoutExtension(path), c.withoutExtension);
  }
}

TEST(FileFunctions, Separators) {
  EXPECT_EQ(lastSeparatorIndex(u""), -1);
  EXPECT_EQ(lastSeparatorIndex(u"name"), -1);
  // Both kinds of separator count and the later one wins: in \a/b\c they stand at 0, 2 and 4.
  EXPECT_EQ(lastSeparatorIndex(u"\\a/b\\c"), 4);
  EXPECT_EQ(lastSeparatorIndex(u"\\a\\b/c"), 4);
  EXPECT_EQ(directoryWithSeparatorOf(u"\\x/file.txt"), u"\\x/");
  EXPECT_EQ(directoryWithSeparatorOf(u"file.txt"), u"");
  EXPECT_EQ(toBackslashes(u"/a/b\\c/"), u"\\a\\b\\c\\");

  struct Trailing {
    const char16_t* path;
    const char16_t* with;
    const char16_t* without;
  };
  const Trailing cases[] = {
      {u"", u"", u""},
      {u"\\", u"\\", u"\\"},
      {u"/", u"/", u"/"},
      {u"\\x", u"\\x\\", u"\\x"},
      {u"\\x\\", u"\\x\\", u"\\x"},
      {u"C:/dir/", u"C:/dir/", u"C:/dir"},
      {u"x", u"x\\", u"x"},
  };
  for (const Trailing& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CowString(c.path)));
    EXPECT_EQ(withTrailingSeparator(c.path), c.with);
    EXPECT_EQ(withoutTrailingSeparator(c.path), c.without);
  }
}

// Gives the tests two views of the same files: the helpers taking std::string work on the host,
// the two attribute helpers on device paths.
class FileFunctionsTest : public testsupport::DeviceTest {
 protected:
  // Host paths below the device root, written with "/".
  std::filesystem::path host(const std::string& relative) const {
    return deviceFsRoot() / relative;
  }
  void write(const std::string& relative, const std::string& content) const {
    // The stream below does not create folders, so the parents must exist first. The stream is a
    // temporary and closes at the end of its statement, which puts the content on disk before the
    // next call.
    std::filesystem::create_directories(host(relative).parent_path());
    std::ofstream(host(relative), std::ios::binary) << content;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    // Keeps a missing file apart from an empty one, which reads as an empty string.
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& relative) const {
    // Looks at the entry itself without following a link, so a link whose target is gone still
    // counts as present.
    return std::filesystem::exists(std::filesystem::symlink_status(host(relative)));
  }
  static DWORD attributesOf(const char16_t* path) { return GetFileAttributesW(path); }
  static void setAttributes(const char16_t* path, DWORD attributes) {
    // A failed ASSERT leaves just this helper. The test is marked as failed but runs on.
    ASSERT_TRUE(SetFileAttributesW(path, attributes));
  }
  // Names in a host folder, leftovers of temporary files included.
  std::size_t entriesIn(const std::string& relative) const {
    // Counts one level: a subfolder is one entry, whatever it holds.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(host(relative)),
                      std::filesystem::directory_iterator()));
  }
};

TEST_F(FileFunctionsTest, ExistenceTests) {
  write("a/file1.txt", "x");
  write("a/other.bin", "y");
  const struct {
    const char16_t* path;
    bool exists;
  } cases[] = {
      {u"\\a\\file1.txt", true},
      {u"/A/FILE1.TXT", true},
      {u"\\a", true},
      // A search answers for its first match.
      {u"\\a\\*.txt", true},
      {u"\\a\\file?.txt", true},
      {u"\\A\\FILE*", true},
      {u"\\a\\*.doc", false},
      {u"\\a\\file??.txt", false},
      {u"\\missing\\*.txt", false},
      {u"\\a\\file2.txt", false},
      {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fileExists(c.path), c.exists) << shim::toUtf8(c.path);

  EXPECT_TRUE(isDirectory(u"\\a"));
  EXPECT_FALSE(isDirectory(u"\\a\\file1.txt"));
  EXPECT_FALSE(isDirectory(u""));
  EXPECT_TRUE(isDirectoryPath(u"/a/"));
  EXPECT_FALSE(isDirectoryPath(u"/a/file1.txt"));
  EXPECT_FALSE(isDirectoryPath(u""));
  EXPECT_EQ(currentDirectory(), u"\\");
}

TEST_F(FileFunctionsTest, EnsureDirectoryCreatesMissingParents) {
  // With an empty path there is nothing to create, and that counts as success.
  EXPECT_TRUE(ensureDirectory(u""));
  EXPECT_TRUE(ensureDirectory(u"\\a/b\\c"));
  EXPECT_TRUE(isDirectory(u"\\a\\b\\c"));
  EXPECT_TRUE(ensureDirectory(u"\\A\\B\\c"));  // exists already, in another case
  EXPECT_TRUE(ensureDirectory(u"\\a\\b\\c\\"));

  // CREATE_NEW fails when the name is taken, so a valid handle proves that a regular file now
  // stands there. It is closed at once because share mode 0 would keep others from opening it.
  HANDLE file = CreateFileW(u"\\a\\file", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // A file cannot serve as the folder itself nor as a parent of one, and * is not allowed in a
  // name.
  EXPECT_FALSE(ensureDirectory(u"\\a\\file"));
  EXPECT_FALSE(ensureDirectory(u"\\a\\file\\sub"));
  EXPECT_FALSE(ensureDirectory(u"\\a\\bad*name"));
}

// With no folder at the target the source is renamed as a whole. That is why sub goes along
// although the recursive flag, the third argument, is false, and why nothing stays behind. The
// missing parent \deep is created on the way.
TEST_F(FileFunctionsTest, MoveFolderRenamesToAMissingTarget) {
  write("src/f1", "1");
  write("src/sub/f2", "2");
  EXPECT_TRUE(moveFolder(u"\\src", u"\\deep\\dst", false, false));
  EXPECT_FALSE(exists("src"));
  EXPECT_EQ(read("deep/dst/f1"), "1");
  EXPECT_EQ(read("deep/dst/sub/f2"), "2");
}

TEST_F(FileFunctionsTest, MoveFolderCopiesFilesIntoAnExistingTarget) {
  write("src/f1", "new");
  write("src/sub/f2", "2");
  write("dst/F1", "old");  // the same name on the device
  write("dst/other", "kept");
  EXPECT_TRUE(moveFolder(u"\\src", u"\\dst", false, false));
  // The new content is found under F1, so the existing entry was replaced and kept its spelling; a
  // second entry f1 would also raise the count below to 3.
  EXPECT_EQ(read("dst/F1"), "new");
  EXPECT_EQ(read("dst/other"), "kept");
  EXPECT_EQ(read("src/f1"), "new");  // regular files stay in the source
  EXPECT_FALSE(exists("dst/sub"));   // folders only with recursive
  EXPECT_EQ(entriesIn("dst"), 2u);   // no temporary file left behind
}

TEST_F(FileFunctionsTest, MoveFolderMergesNestedFoldersRecursively) {
  write("src/f1", "1");
  write("src/sub/f2", "2");
  write("src/sub/deeper/f3", "3");
  write("src/new/f4", "4");
  // Makes sub exist on both sides, so it is merged entry by entry. The folders new and sub/deeper
  // have no counterpart and can be moved whole.
  write("dst/sub/old", "old");
  EXPECT_TRUE(moveFolder(u"\\src", u"\\dst", true, false));
  EXPECT_EQ(read("dst/f1"), "1");
  EXPECT_EQ(read("dst/sub/f2"), "2");
  EXPECT_EQ(read("dst/sub/old"), "old");
  EXPECT_EQ(read("dst/sub/deeper/f3"), "3");
  EXPECT_EQ(read("dst/new/f4"), "4");
  // Files were copied, folders missing in the target were renamed away.
  EXPECT_EQ(read("src/sub/f2"), "2");
  EXPECT_FALSE(exists("src/new"));
  EXPECT_FALSE(exists("src/sub/deeper"));
}

TEST_F(FileFunctionsTest, MoveFolderClearsAttributes) {
  write("src/ro", "1");
  write("src/dir/inner", "2");
  // Makes \dst exist, so the source is merged into it and not simply renamed.
  write("dst/keep", "");
  setAttributes(u"\\src\\ro", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  setAttributes(u"\\src\\dir\\inner", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
  setAttributes(u"\\src\\dir", FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(moveFolder(u"\\src", u"\\dst", true, true));
  // The file ro arrives as a copy, while dir is renamed with inner inside it. Clearing has to
  // reach both, including files below a renamed folder.
  for (const char16_t* path : {u"\\dst\\ro", u"\\dst\\dir\\inner", u"\\dst\\dir"}) {
    SCOPED_TRACE(testing::PrintToString(CowString(path)));
    // Tests just the three bits that were set, so other attributes may differ.
    EXPECT_EQ(attributesOf(path) &
                  (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              0u);
  }
  // Without clearing, a copy keeps the source's attributes.
  write("two/ro", "1");
  setAttributes(u"\\two\\ro", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // The target \dst\ro is still there from the first move, with its attributes cleared. The result
  // therefore shows that the attributes come from the source and not from the file being replaced.
  EXPECT_TRUE(moveFolder(u"\\two", u"\\dst", false, false));
  EXPECT_EQ(attributesOf(u"\\dst\\ro") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileFunctionsTest, MoveFolderRefusesATargetInsideTheSource) {
  write("src/f1", "1");
  tests::AssertionRecorder assertions;
  // The source would be moved into itself: first below its own name in another case, then onto
  // itself, then from the root, which contains every other folder. Each of the three calls reports
  // one check.
  EXPECT_FALSE(moveFolder(u"\\src", u"\\SRC\\inner", true, false));
  EXPECT_FALSE(moveFolder(u"\\src", u"\\src", true, false));
  EXPECT_FALSE(moveFolder(u"\\", u"\\elsewhere", true, false));
  // Taken before the call with the missing source, so this count makes no statement about whether
  // that one reports.
  EXPECT_EQ(assertions.count(), 3);
  EXPECT_FALSE(moveFolder(u"\\missing", u"\\dst", true, false));
  EXPECT_EQ(read("src/f1"), "1");
  EXPECT_FALSE(exists("src/inner"));
  EXPECT_FALSE(exists("dst"));
}

TEST_F(FileFunctionsTest, MoveFolderTriesAFailedEntryOnceMore) {
  write("src/x", "1");
  write("src/y", "2");
  write("dst/x/in", "");  // a folder where the file x should go
  testsupport::FakeClock clock;
  // Must come before the move, so that the wait between the two tries runs on the fake clock and
  // costs no real time.
  clock.install();
  tests::AssertionRecorder assertions;
  EXPECT_FALSE(moveFolder(u"\\src", u"\\dst", false, false));
  // The entry x fails twice but is reported once, after a single wait of 10 ms. The failure does
  // not stop the move: y is copied, though the call as a whole returns false.
  EXPECT_EQ(assertions.count(), 1);
  EXPECT_EQ(clock.monotonicMilliseconds(), 10u);
  EXPECT_EQ(read("dst/y"), "2");
}

TEST_F(FileFunctionsTest, CopyTakesRelativePathsFromTheProgramFolder) {
  AppPaths& paths = AppPaths::instance();
  // The program folder belongs to a shared instance. It is saved here and restored before the
  // expectations, so later tests see the old value even if these fail.
  const CowString programFolder = paths.programFolder();
  paths.setProgramFolder(u"\\Prog");
  write("Prog/a.txt", "a");
  // Both names are relative and resolve below \Prog, where the missing folder sub is created as
  // well.
  const bool copied = copyFileCreatingFolder(u"a.txt", u"sub/b.txt", false);
  paths.setProgramFolder(programFolder);
  EXPECT_TRUE(copied);
  EXPECT_EQ(read("Prog/sub/b.txt"), "a");
}

TEST_F(FileFunctionsTest, CopyReplacesOnlyWithOverwriteAndKeepsTheTargetOnFailure) {
  write("src.txt", "new");
  write("dir/folder/x", "");
  write("t/target.txt", "old");
  setAttributes(u"\\t\\target.txt", FILE_ATTRIBUTE_READONLY);

  // Without overwrite an existing target makes the copy fail.
  EXPECT_FALSE(copyFileCreatingFolder(u"\\src.txt", u"\\t\\target.txt", false));
  EXPECT_EQ(read("t/target.txt"), "old");
  // Failed copies with overwrite leave the old target as it was.
  EXPECT_FALSE(copyFileCreatingFolder(u"\\missing.txt", u"\\t\\target.txt", true));
  EXPECT_FALSE(copyFileCreatingFolder(u"\\dir\\folder", u"\\t\\target.txt", true));
  EXPECT_EQ(read("t/target.txt"), "old");
  // The read-only bit must survive too: a failed copy may not strip it from the old target in
  // preparation.
  EXPECT_NE(attributesOf(u"\\t\\target.txt") & FILE_ATTRIBUTE_READONLY, 0u);

  // A read-only target is replaced; no temporary file stays.
  EXPECT_TRUE(copyFileCreatingFolder(u"\\src.txt", u"\\t\\target.txt", true));
  EXPECT_EQ(read("t/target.txt"), "new");
  // The source carries no read-only bit, and the old target's bit is not carried over to the new
  // content.
  EXPECT_EQ(attributesOf(u"\\t\\target.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(entriesIn("t"), 1u);

  // The target's folder is created; a folder as target is refused.
  EXPECT_TRUE(copyFileCreatingFolder(u"/src.txt", u"/n1/n2/copy.txt", false));
  EXPECT_EQ(read("n1/n2/copy.txt"), "new");
  EXPECT_FALSE(copyFileCreatingFolder(u"\\src.txt", u"\\dir\\folder", true));
}

TEST_F(FileFunctionsTest, CopyFileIfMissing) {
  write("src.txt", "new");
  write("target.txt", "old");
  // True means that the target is there afterwards, not that something was copied: the old content
  // stays. The third argument asks for replacement.
  EXPECT_TRUE(copyFileIfMissing(u"\\src.txt", u"\\target.txt", false));
  EXPECT_EQ(read("target.txt"), "old");
  EXPECT_TRUE(copyFileIfMissing(u"\\src.txt", u"\\target.txt", true));
  EXPECT_EQ(read("target.txt"), "new");
  EXPECT_TRUE(copyFileIfMissing(u"\\src.txt", u"\\fresh.txt", false));
  EXPECT_EQ(read("fresh.txt"), "new");
  EXPECT_FALSE(copyFileIfMissing(u"\\missing.txt", u"\\other.txt", false));
}

TEST_F(FileFunctionsTest, DeleteRegularFile) {
  write("ro.txt", "");
  write("dir/x", "");
  setAttributes(u"\\ro.txt", FILE_ATTRIBUTE_READONLY);
  // The second argument decides whether a read-only file may be deleted. It does not widen the
  // function to folders, as the call on \dir shows.
  EXPECT_FALSE(deleteRegularFile(u"\\ro.txt", false));
  EXPECT_TRUE(exists("ro.txt"));
  EXPECT_TRUE(deleteRegularFile(u"\\ro.txt", true));
  EXPECT_FALSE(exists("ro.txt"));
  EXPECT_FALSE(deleteRegularFile(u"\\dir", true));
  EXPECT_FALSE(deleteRegularFile(u"\\missing", true));
  EXPECT_TRUE(exists("dir/x"));
}

TEST_F(FileFunctionsTest, RemoveTreeRemovesReadOnlyEntriesAndWhatIsKeptBesideThem) {
  write("tree/a/ro.txt", "");
  write("tree/b.txt", "");
  setAttributes(u"\\tree\\a\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  setAttributes(u"\\tree\\a", FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(removeTree(u"\\tree"));
  EXPECT_FALSE(exists("tree"));
  // A new file in the same place starts without the old one's attributes.
  write("tree/a/ro.txt", "");
  // The file was written anew through the host, so a hidden bit seen here could only be a leftover
  // kept beside the removed one.
  EXPECT_EQ(attributesOf(u"\\tree\\a\\ro.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);

  // A single file is accepted as well as a folder, and a path that does not exist counts as
  // already removed.
  EXPECT_TRUE(removeTree(u"/tree/a/ro.txt"));
  EXPECT_FALSE(exists("tree/a/ro.txt"));
  EXPECT_TRUE(removeTree(u"\\missing"));
}

TEST_F(FileFunctionsTest, EmptyFolderKeepsTheFolder) {
  write("dir/a/x", "");
  write("dir/y", "");
  setAttributes(u"\\dir\\y", FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(emptyFolder(u"\\dir"));
  EXPECT_TRUE(isDirectory(u"\\dir"));
  EXPECT_EQ(entriesIn("dir"), 0u);
  write("file", "");
  // A path that is no folder is left alone and still answers true.
  EXPECT_TRUE(emptyFolder(u"\\file"));
  EXPECT_TRUE(exists("file"));
}

TEST_F(FileFunctionsTest, RemovalRefusesRoots) {
  const std::filesystem::path card = deviceFolder() / "card";
  std::filesystem::create_directories(card);
  std::ofstream(card / "keep") << "x";
  // Makes the host folder card appear on the device as \SD Card, a second root beside \. The
  // lambda holds its own copy of the path.
  shim::setStorageFolderProvider([card] {
    return std::vector<shim::StorageFolder>{{u"SD Card", card}};
  });
  write("keep", "x");
  for (const char16_t* path : {u"", u"\\", u"/", u".", u"\\..\\", u"\\SD Card", u"/sd card/"}) {
    SCOPED_TRACE(testing::PrintToString(CowString(path)));
    // A new recorder for each path, so the expected 2 is one report from each of the two calls.
    tests::AssertionRecorder assertions;
    EXPECT_FALSE(removeTree(path));
    EXPECT_FALSE(emptyFolder(path));
    EXPECT_EQ(assertions.count(), 2);
  }
  shim::setStorageFolderProvider({});
  EXPECT_TRUE(exists("keep"));
  EXPECT_TRUE(std::filesystem::exists(card / "keep"));
}

// A host name holding "\" reads as a path on the device ("..\victim" leads
// out of its folder): the tree functions leave such an entry alone and fail.
TEST_F(FileFunctionsTest, HostNamesTheDeviceCannotSpellStayUntouched) {
  write("victim", "keep");
  // The file lies where both odd names lead: \tree\..\victim and \tree\sub\..\..\victim are each
  // \victim. The read-only bit shows whether clearing attributes, which the move below asks for,
  // strays there.
  setAttributes(u"\\victim", FILE_ATTRIBUTE_READONLY);
  write("tree/..\\victim", "odd");
  write("tree/sub/..\\..\\victim", "odd");
  write("tree/plain", "x");
  write("dst/keep", "x");

  tests::AssertionRecorder assertions;
  // The odd entry makes the result false, yet the rest is still handled: plain is copied, and sub
  // is renamed because \dst has no folder of that name.
  EXPECT_FALSE(moveFolder(u"\\tree", u"\\dst", true, true));
  EXPECT_EQ(read("dst/plain"), "x");
  EXPECT_EQ(read("dst/sub/..\\..\\victim"), "odd");  // renamed with its folder
  // Both removals behave alike: they delete what they can, such as tree/plain and dst/keep, and
  // return false because the odd entries remain.
  EXPECT_FALSE(emptyFolder(u"\\tree"));
  EXPECT_FALSE(removeTree(u"\\dst"));

  EXPECT_EQ(read("victim"), "keep");
  EXPECT_EQ(attributesOf(u"\\victim") & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(read("tree/..\\victim"), "odd");
  EXPECT_FALSE(exists("tree/plain"));
  EXPECT_FALSE(exists("dst/keep"));
  EXPECT_EQ(read("dst/sub/..\\..\\victim"), "odd");
}

TEST_F(FileFunctionsTest, FileTimesByPath) {
  write("f", "x");
  {
    bool created = false;
    int error = 0;
    HANDLE file = PlatformFile::open(u"\\f", PlatformFile::kOpenExisting | PlatformFile::kWrite,
                                     created, error);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The access time comes first, then the write time. Two different values would reveal a swap
    // when they are read back below.
    ASSERT_TRUE(PlatformFile::setTimes(file, 1000000000, 1200000000));
    PlatformFile::close(file);
  }
  FILETIME lastAccess{}, lastWrite{};
  // Null stands for a time the caller does not want, here the creation time.
  ASSERT_TRUE(fileTimesByPath(u"\\f", nullptr, &lastAccess, &lastWrite));
  EXPECT_EQ(fileTimeToUnixSeconds(lastAccess), 1000000000);
  EXPECT_EQ(fileTimeToUnixSeconds(lastWrite), 1200000000);
  EXPECT_FALSE(fileTimesByPath(u"\\missing", nullptr, nullptr, &lastWrite));
}

}  // namespace
}  // namespace zelutils
