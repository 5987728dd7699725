/*
 * Tests the device file search calls against real host files. A test writes files and folders
 * under shim::deviceFsRoot(), then searches them by device path, where case does not matter and
 * both slashes separate. names() runs a whole search, from FindFirstFileW through FindNextFileW to
 * FindClose, and returns just the names; tests that check attributes, sizes or handle rules run
 * those calls themselves. Results come in a fixed order that ignores case, so expected lists are
 * compared element by element.
 */
#include "shim/kernel/Find.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "testsupport/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;

class Find : public testsupport::DeviceTest {
 protected:
  // Takes a path relative to the device root and creates missing parent folders first, so one call
  // also serves to make a folder. The spelling is kept on the host, which lets tests search with a
  // different case.
  void put(const fs::path& relative, const std::string& content = "x") {
    const fs::path path = shim::deviceFsRoot() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  // The names a search reports, in order; the error when it finds nothing.
  std::vector<std::u16string> names(const char16_t* pattern, DWORD* error = nullptr) {
    std::vector<std::u16string> found;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
      // The error is written only when no search opens, so a caller that checks it must also see
      // an empty result; after a successful search *error keeps its old value.
      if (error != nullptr) *error = GetLastError();
      return found;
    }
    // FindFirstFileW has already filled data with the first entry, so the body must run before the
    // first FindNextFileW or that entry would be lost.
    do {
      found.emplace_back(data.cFileName);
    } while (FindNextFileW(search, &data));
    // Read before FindClose, so that the code checked is the one FindNextFileW left when it ran
    // out of entries.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    return found;
  }
};

TEST_F(Find, WildcardsIgnoreCaseAndResultsAreSorted) {
  // Created out of order and in mixed case, so neither creation order nor plain code unit order
  // gives the expected lists.
  for (const char* name : {"B.Txt", "a.txt", "c.doc", "readme", "_x.TXT", "ab.txt"})
    put(fs::path("docs") / name);
  using Names = std::vector<std::u16string>;
  // The order compares lower-case forms: '_' (0x5F) comes before 'a' (0x61), and "ab.txt" before
  // "B.Txt". Comparing the names as spelled would put 'B' (0x42) first.
  EXPECT_EQ(names(u"\\docs\\*.TXT"), (Names{u"_x.TXT", u"a.txt", u"ab.txt", u"B.Txt"}));
  // A question mark stands for exactly one character, so "ab.txt" and "_x.TXT", with two before
  // the dot, do not match.
  EXPECT_EQ(names(u"\\Docs\\?.txt"), (Names{u"a.txt", u"B.Txt"}));
  EXPECT_EQ(names(u"/DOCS/A*"), (Names{u"a.txt", u"ab.txt"}));
  // "*.*" matches all six files, even "readme", which has no dot.
  EXPECT_EQ(names(u"\\docs\\*.*").size(), 6u);
  // A pattern without a leading separator is looked up from the device root.
  EXPECT_EQ(names(u"docs\\*e*"), (Names{u"readme"}));
}

TEST_F(Find, ReportsAttributesSizesAndNoDotEntries) {
  put("dir/file.bin", std::string(300, 'z'));
  fs::create_directories(shim::deviceFsRoot() / "dir" / "Sub");
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(u"\\DIR\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The first record is already a real entry: "." and ".." are not reported, though they would
  // sort before "file.bin".
  EXPECT_EQ(std::u16string(data.cFileName), u"file.bin");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(data.nFileSizeLow, 300u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_NE(shim::fileTimeValue(data.ftLastWriteTime), 0u);
  ASSERT_TRUE(FindNextFileW(search, &data));
  EXPECT_EQ(std::u16string(data.cFileName), u"Sub");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  // The refused CloseHandle must leave the search open, since the FindClose after it has to
  // succeed. The second FindClose then fails because the handle is gone.
  EXPECT_FALSE(CloseHandle(search)) << "a search closes with FindClose only";
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Find, APathWithoutWildcardsFindsThatEntry) {
  put("Folder/Data.SDF", "12345");
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(u"\\folder\\data.sdf", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The record carries the name as stored on the host, not as spelled in the search.
  EXPECT_EQ(std::u16string(data.cFileName), u"Data.SDF");
  EXPECT_EQ(data.nFileSizeLow, 5u);
  FindClose(search);
  DWORD error = 0;
  // The error tells which part is missing: an existing folder without a match gives
  // ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(names(u"\\folder\\none", &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(names(u"\\nothere\\*", &error).empty());
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(names(u"\\folder\\*.none", &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // A pattern that is no name but for its wildcards.
  const std::u16string tooLong = u"\\folder\\" + std::u16string(300, u'a') + u"*";
  const std::vector<std::pair<std::u16string, DWORD>> refused = {
      {u"\\folder\\a|*", ERROR_INVALID_NAME},
      {u"\\folder\\*:?", ERROR_INVALID_NAME},
      {tooLong, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& [pattern, expected] : refused) {
    // Reset for each case, so a code left by the case before cannot pass for this one.
    error = 0;
    EXPECT_TRUE(names(pattern.c_str(), &error).empty());
    EXPECT_EQ(error, expected);
  }
}

TEST_F(Find, SymbolicLinksAreNeverFolders) {
  // The link's target lies beside the device root, not below it, so following the link would leave
  // the device's file system.
  fs::create_directories(deviceFolder() / "outside");
  std::ofstream(deviceFolder() / "outside" / "secret") << "s";
  // This test does not use put(), so the root has to be made before a link can be created in it.
  fs::create_directories(shim::deviceFsRoot());
  fs::create_directory_symlink(deviceFolder() / "outside", shim::deviceFsRoot() / "linked");
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(u"\\link*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The link itself is still listed, but without the directory attribute; a search inside it then
  // fails as if the folder did not exist.
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(search);
  DWORD error = 0;
  EXPECT_TRUE(names(u"\\linked\\*", &error).empty());
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

// A search limited to folders reports the folders a full search reports, in
// the same order and with the same records, and nothing else: no file, no
// link (links are never folders), but the storage folders of the root.
TEST_F(Find, ASearchLimitedToFoldersReportsOnlyFolders) {
  put("top/b.txt");
  put("top/Zeta/inner.txt");
  put("top/alpha/x.exe");
  fs::create_directories(deviceFolder() / "outside");
  // The link points to a real folder, so a check that followed it would wrongly count it as one.
  fs::create_directory_symlink(deviceFolder() / "outside", shim::deviceFsRoot() / "top" / "link");
  const auto folders = [](const char16_t* pattern) {
    std::vector<std::pair<std::u16string, DWORD>> found;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileExW(pattern, FindExInfoStandard, &data,
                                     FindExSearchLimitToDirectories, nullptr, 0);
    // A failed search gives an empty list, which the comparisons below report as missing entries.
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
      found.emplace_back(data.cFileName, data.dwFileAttributes);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
  };
  using Entries = std::vector<std::pair<std::u16string, DWORD>>;
  EXPECT_EQ(folders(u"\\TOP\\*"),
            (Entries{{u"alpha", FILE_ATTRIBUTE_DIRECTORY}, {u"Zeta", FILE_ATTRIBUTE_DIRECTORY}}));
  EXPECT_EQ(folders(u"\\top\\z*"), (Entries{{u"Zeta", FILE_ATTRIBUTE_DIRECTORY}}));
  // "Storage Card" is listed although the test never creates it; the temporary attribute sets it
  // apart from the ordinary folder "top".
  EXPECT_EQ(folders(u"\\*"),
            (Entries{{u"Storage Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY},
                     {u"top", FILE_ATTRIBUTE_DIRECTORY}}));
  // Only files there: nothing found, as for a pattern nothing matches.
  WIN32_FIND_DATAW data{};
  // The folder holds just x.exe, which the limit filters out.
  EXPECT_EQ(FindFirstFileExW(u"\\top\\alpha\\*", FindExInfoStandard, &data,
                             FindExSearchLimitToDirectories, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A name match is a plain search.
  HANDLE search =
      FindFirstFileExW(u"\\top\\*", FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"alpha");
  FindClose(search);
  // The search for devices is refused as a bad parameter, even though the pattern would match
  // entries.
  EXPECT_EQ(FindFirstFileExW(u"\\top\\*", FindExInfoStandard, &data, FindExSearchLimitToDevices,
                             nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Find, TheRootListsStorageFoldersAsTemporaryFolders) {
  // Only "Windows" is created here; "Storage Card" comes from the shim and is sorted in with the
  // rest.
  put("Windows/x");
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(u"\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::u16string, DWORD>> entries;
  do {
    entries.emplace_back(data.cFileName, data.dwFileAttributes);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  const std::vector<std::pair<std::u16string, DWORD>> expected = {
      {u"Storage Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY},
      {u"Windows", FILE_ATTRIBUTE_DIRECTORY}};
  EXPECT_EQ(entries, expected);
}

}  // namespace

namespace {

// Host programs may create names that the device would read as paths
// ("..\x") or that no device name can hold ("a:b"). They are never listed,
// so nothing built from a listing can point outside its folder.
TEST_F(Find, HostNamesTheDeviceCannotSpellAreNotListed) {
  put("Data/ok.txt");
  // On the host a backslash is an ordinary character, so this makes one file inside Data whose
  // name begins with two dots, not a file in the parent folder.
  put("Data/..\\victim.txt");
  put("Data/a:b.txt");
  EXPECT_EQ(names(u"\\Data\\*"), (std::vector<std::u16string>{u"ok.txt"}));
}

}  // namespace
