/*
 * Checks how a folder is listed: which entries are reported, which folders are entered, and what
 * is known about the current entry. The fixture builds a small tree on the test device, and its
 * tests pull names from next() until an empty one marks the end. The rules for single entries are
 * checked apart from that, by passing made-up find data to useOf(), which needs no files.
 */
#include "zelutils/fs/DirectoryEnumerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "testsupport/DeviceFixture.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

using Names = std::vector<CowString>;

// A small tree whose names lie outside the ANSI code page too:
//   \tree\caf\u00e9.txt  \tree\\u6587\u4ef6.txt (read-only)  \tree\notes.log
//   \tree\\u5b50\  with  \tree\\u5b50\inner.txt
class DirectoryEnumeratorTest : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(u"\\tree", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\tree\\\u5b50", nullptr));
    touch(u"\\tree\\caf\u00e9.txt");
    touch(u"\\tree\\\u6587\u4ef6.txt");
    touch(u"\\tree\\notes.log");
    touch(u"\\tree\\\u5b50\\inner.txt");
    ASSERT_TRUE(SetFileAttributesW(u"\\tree\\\u6587\u4ef6.txt", FILE_ATTRIBUTE_READONLY));
  }

  // CREATE_NEW fails if the file already exists, so a leftover from elsewhere would be noticed.
  // The handle is closed at once, as it was opened without sharing.
  static void touch(const char16_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }

  // Uses up the enumerator: afterwards it stands at its end, and a second call would return an
  // empty list.
  static Names listAll(DirectoryEnumerator& enumerator) {
    Names names;
    for (CowString name = enumerator.next(); !name.isEmpty(); name = enumerator.next())
      names.push_back(name);
    return names;
  }

  // The tests don't rely on the order in which entries are found, so both the result and the
  // expected names pass through here.
  static Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DirectoryEnumeratorTest, KindsChooseFilesFoldersOrBoth) {
  const CowString cafe = u"caf\u00e9.txt";
  const CowString cjk = u"\u6587\u4ef6.txt";
  const CowString sub = u"\u5b50";
  struct Case {
    unsigned kinds;
    Names expected;
  };
  const Case cases[] = {
      {DirectoryEnumerator::kFiles, {cafe, u"notes.log", cjk}},
      {DirectoryEnumerator::kFolders, {sub}},
      {DirectoryEnumerator::kFiles | DirectoryEnumerator::kFolders, {cafe, u"notes.log", sub, cjk}},
  };
  for (const Case& c : cases) {
    DirectoryEnumerator enumerator(u"/tree", false, c.kinds);
    EXPECT_EQ(sorted(listAll(enumerator)), sorted(c.expected)) << "kinds " << c.kinds;
    EXPECT_TRUE(enumerator.next().isEmpty());  // stays at the end
  }
}

// The filter ignores case, as "*.TXT" finds the .txt files, and a trailing separator on the folder
// does no harm. The recursive listing gives bare names, so inner.txt comes without its folder. A
// folder that doesn't exist behaves like an empty one.
TEST_F(DirectoryEnumeratorTest, FilterAndRecursion) {
  DirectoryEnumerator filtered(u"\\tree\\", false, DirectoryEnumerator::kFiles);
  filtered.setFilter(u"*.TXT");
  EXPECT_EQ(sorted(listAll(filtered)), sorted({u"caf\u00e9.txt", u"\u6587\u4ef6.txt"}));

  DirectoryEnumerator recursive(u"\\tree", true, DirectoryEnumerator::kFiles);
  EXPECT_EQ(sorted(listAll(recursive)),
            sorted({u"caf\u00e9.txt", u"\u6587\u4ef6.txt", u"notes.log", u"inner.txt"}));

  DirectoryEnumerator missing(u"\\nowhere", true, DirectoryEnumerator::kFiles);
  EXPECT_TRUE(missing.next().isEmpty());
}

TEST_F(DirectoryEnumeratorTest, CurrentFindDataDescribesTheLastEntry) {
  tests::AssertionRecorder assertions;
  DirectoryEnumerator enumerator(u"\\tree", false, DirectoryEnumerator::kFolders);
  WIN32_FIND_DATAW data{};
  EXPECT_FALSE(enumerator.currentFindData(&data));  // no search yet
  ASSERT_EQ(enumerator.next(), u"\u5b50");
  ASSERT_TRUE(enumerator.currentFindData(&data));
  EXPECT_TRUE(findDataIsDirectory(data));
  EXPECT_EQ(findDataName(data), u"\u5b50");
  EXPECT_FALSE(enumerator.currentFindData(nullptr));
  // The null pointer accounts for the one assertion, so the earlier call before any search
  // returned false without raising one.
  EXPECT_EQ(assertions.count(), 1);
  EXPECT_TRUE(enumerator.next().isEmpty());
  EXPECT_FALSE(enumerator.currentFindData(&data));  // the search has ended
}

TEST(DirectoryEnumeratorRules, DotEntriesAndKinds) {
  const auto entry = [](const char16_t* name, bool folder) {
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // The structure starts out zeroed and at most MAX_PATH - 1 characters are copied, so the name
    // stays terminated.
    std::u16string(name).copy(data.cFileName, MAX_PATH - 1);
    return data;
  };
  constexpr unsigned kAll = DirectoryEnumerator::kFiles | DirectoryEnumerator::kFolders;
  constexpr unsigned kWithParent = kAll | DirectoryEnumerator::kParentEntry;
  struct Case {
    const char16_t* name;
    bool folder;
    bool recursive;
    unsigned kinds;
    bool report;
    bool descend;
  };
  // Reporting and descending are decided separately: with kFiles alone, a recursive search enters
  // "sub" without reporting it, and with kFolders alone a flat search reports it without entering.
  // Entering ".." would lead the search out of its own folder.
  const Case cases[] = {
      {u".", true, false, kWithParent, false, false},  // "." never
      {u"..", true, false, kAll, false, false},        // ".." only with kParentEntry
      {u"..", true, false, kWithParent, true, false},
      {u"..", true, true, kWithParent, true, false},  // and never descended into
      {u"sub", true, true, DirectoryEnumerator::kFiles, false, true},
      {u"sub", true, false, DirectoryEnumerator::kFolders, true, false},
      {u"f.txt", false, true, DirectoryEnumerator::kFolders, false, false},
      {u"f.txt", false, false, DirectoryEnumerator::kFiles, true, false},
  };
  for (const Case& c : cases) {
    const DirectoryEnumerator::EntryUse use =
        DirectoryEnumerator::useOf(entry(c.name, c.folder), c.recursive, c.kinds);
    SCOPED_TRACE(testing::PrintToString(CowString(c.name)));
    EXPECT_EQ(use.report, c.report);
    EXPECT_EQ(use.descend, c.descend);
  }
}

}  // namespace
}  // namespace zelutils
