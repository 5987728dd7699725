/*
 * Checks joining, splitting and replacing the last component of device paths, mostly with tables
 * of cases. makePath accepts either separator and writes backslashes, while splitPath returns the
 * folder with forward slashes and its trailing separator, in a form that makePath takes again.
 */
#include "zelutils/fs/PathComposition.h"

#include <gtest/gtest.h>

#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

TEST(PathComposition, MakePathJoinsNonEmptyParts) {
  struct Case {
    const char16_t* drive;
    const char16_t* folder;
    const char16_t* name;
    const char16_t* extension;
    const char16_t* expected;
  };
  // The extension's dot is added when it is missing, so txt and .txt both give file.txt.
  const Case cases[] = {
      {u"C:", u"/dir/sub/", u"file", u"txt", u"C:\\dir\\sub\\file.txt"},
      {u"C:", u"/dir/sub/", u"file", u".txt", u"C:\\dir\\sub\\file.txt"},
      {u"", u"\\a\\b", u"file", u"", u"\\a\\b\\file"},  // no lone "."
      {u"", u"", u"file", u"txt", u"file.txt"},
      {u"", u"", u"", u"txt", u".txt"},
      {u"", u"dir", u"", u"", u"dir"},
      {u"", u"\\\\\\a//b\\", u"\\c", u"", u"\\a\\b\\c"},  // runs of separators collapse
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    // The old text must be replaced, even in the last row where no part contributes anything.
    CowString out = u"stale";
    makePath(out, c.drive, c.folder, c.name, c.extension);
    EXPECT_EQ(out, c.expected) << "folder " << testing::PrintToString(CowString(c.folder));
  }
}

TEST(PathComposition, SplitPathTakesPathsApart) {
  struct Case {
    const char16_t* path;
    const char16_t* drive;
    const char16_t* folder;
    const char16_t* name;
    const char16_t* extension;
  };
  // The extension starts at the last dot of the final component, so b.tar.gz splits into b.tar and
  // .gz. A drive needs no separator after it: C:file.txt has an empty folder.
  const Case cases[] = {
      {u"C:\\dir\\sub\\file.txt", u"C:", u"/dir/sub/", u"file", u".txt"},
      {u"dir.x\\file", u"", u"dir.x/", u"file", u""},  // a dot only in a folder name
      {u"\\a\\b.tar.gz", u"", u"/a/", u"b.tar", u".gz"},
      {u"file", u"", u"", u"file", u""},
      {u"C:file.txt", u"C:", u"", u"file", u".txt"},
      {u"\\dir\\", u"", u"/dir/", u"", u""},
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    // Starting from x shows that parts absent from the path are cleared and not left alone.
    CowString drive = u"x", folder = u"x", name = u"x", extension = u"x";
    splitPath(c.path, drive, folder, name, extension);
    SCOPED_TRACE(testing::PrintToString(CowString(c.path)));
    EXPECT_EQ(drive, c.drive);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(extension, c.extension);
  }
}

TEST(PathComposition, SiblingPathPlacesNameBesidePath) {
  CowString out;
  siblingPath(u"\\a\\b\\setup.kires", u"data.xml", out);
  EXPECT_EQ(out, u"\\a\\b\\data.xml");
  // Forward slashes in the input come out as backslashes.
  siblingPath(u"C:/x/setup.kires", u"data.xml", out);
  EXPECT_EQ(out, u"C:\\x\\data.xml");
  siblingPath(u"setup.kires", u"data.xml", out);
  EXPECT_EQ(out, u"data.xml");
  siblingPath(u"", u"data.xml", out);
  EXPECT_EQ(out, u"data.xml");
  // The output may be the input.
  out = u"\\a\\setup.kires";
  siblingPath(out, u"data.xml", out);
  EXPECT_EQ(out, u"\\a\\data.xml");
}

}  // namespace
}  // namespace zelutils
