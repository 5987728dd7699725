#include "zelutils/fs/FileFunctions.h"

#include <gtest/gtest.h>

#include "shim/kernel/Kernel.h"
#include "testsupport/DeviceFixture.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

struct PathParts {
  const char16_t* path;
  const char16_t* directory;
  const char16_t* fileName;
  const char16_t* title;
  const char16_t* extension;
  const char16_t* withoutExtension;
};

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

class FileFunctionsTest : public testsupport::DeviceTest {};

TEST_F(FileFunctionsTest, EnsureDirectoryCreatesMissingParents) {
  EXPECT_TRUE(ensureDirectory(u""));
  EXPECT_TRUE(ensureDirectory(u"\\a/b\\c"));
  EXPECT_TRUE(isDirectory(u"\\a\\b\\c"));
  EXPECT_TRUE(ensureDirectory(u"\\A\\B\\c"));  // exists already, in another case
  EXPECT_TRUE(ensureDirectory(u"\\a\\b\\c\\"));

  HANDLE file = CreateFileW(u"\\a\\file", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_FALSE(ensureDirectory(u"\\a\\file"));
  EXPECT_FALSE(ensureDirectory(u"\\a\\file\\sub"));
  EXPECT_FALSE(ensureDirectory(u"\\a\\bad*name"));
}

}  // namespace
}  // namespace zelutils
