/*
 * Checks the shim's Win32 file calls against a host folder that serves as the device's root. Tests
 * prepare and inspect files directly on the host through put, content and host and act through the
 * shim in between, so a result is judged both by what the call reports and by what lies on disk.
 * They cover opening and sharing, the file pointer, times, attributes kept in a database table and
 * changed by several processes, folders, copying, moving, deletion, links and volumes.
 * GetLastError is read right after the call it belongs to, before another shim call can change it.
 */
#include "shim/kernel/Files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "shim/kernel/Device.h"
#include "shim/kernel/DeviceDatabase.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/FileAttributes.h"
#include "shim/kernel/Find.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/tests/HelperProcess.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/HeldOpenFile.h"

namespace {

namespace fs = std::filesystem;

class Files : public testsupport::DeviceTest {
 protected:
  // Joins the path as spelled, with no case folding, so on a case-sensitive host a check through
  // it also proves the exact name on disk.
  fs::path host(const fs::path& relative) { return shim::deviceFsRoot() / relative; }

  // Writes past the shim, which therefore gets no notice of the new file. Several attribute tests
  // rely on this: a file put at an old name shows whether a stale attribute entry is still there.
  // The stream closes within the statement, so no host handle stays open.
  void put(const fs::path& relative, const std::string& content) {
    fs::create_directories(host(relative).parent_path());
    std::ofstream(host(relative), std::ios::binary) << content;
  }

  // A missing file gives an empty string, just as an empty file does, so tests that care about the
  // difference also ask fs::exists.
  std::string content(const fs::path& relative) {
    std::ifstream in(host(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The flags argument carries FILE_FLAG_ values and, for a new file, its attributes as well. The
  // handle belongs to the caller, and an open one can make later opens or moves in the same test
  // fail with a sharing violation.
  static HANDLE open(const char16_t* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = 0) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  }
};

// Runs each disposition once without the file and once with a file holding "hello". CREATE_ALWAYS
// and OPEN_ALWAYS succeed on an existing file and still report ERROR_ALREADY_EXISTS, so an error
// code alone does not mean that the open failed.
TEST_F(Files, CreateDispositionsOnExistingAndMissingFiles) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char* contentAfter;  // null: no file afterwards
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "hello"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "hello"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "hello"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // Clears what the previous case left behind; removing a file that is not there is no error.
    fs::remove(host("f.txt"));
    if (c.exists) put("f.txt", "hello");
    // A value no case expects, so that a successful open must itself set ERROR_SUCCESS and cannot
    // pass by leaving the old error in place.
    SetLastError(12345);
    HANDLE file = open(u"\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    EXPECT_EQ(fs::exists(host("f.txt")), c.contentAfter != nullptr);
    if (c.contentAfter != nullptr) {
      EXPECT_EQ(content("f.txt"), c.contentAfter);
    }
  }
  // OPEN_ALWAYS creates a missing file but not a missing folder, hence the path error and not the
  // file error.
  EXPECT_EQ(open(u"\\missing\\f.txt", GENERIC_READ, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The last case left f.txt in place, so the refusal comes from asking to truncate without
  // GENERIC_WRITE and not from a missing file.
  EXPECT_EQ(open(u"\\f.txt", GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, CreationKeepsTheGivenCaseAndOpeningIgnoresIt) {
  fs::create_directories(host("Docs"));
  // The folder is found as "Docs" although it is asked for as "DOCS", while the new file name is
  // stored just as given.
  HANDLE file = open(u"\\DOCS\\MixedCase.Txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(fs::exists(host("Docs/MixedCase.Txt")));
  // Forward slashes work as separators too. OPEN_ALWAYS would create a second file if the lookup
  // minded case, which the count of one entry below rules out.
  file = open(u"/docs/MIXEDCASE.TXT", GENERIC_READ, 0, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(file);
  EXPECT_EQ(std::distance(fs::directory_iterator(host("Docs")), fs::directory_iterator()), 1);
}

// Two opens go together when each one's access is allowed by the other's share mode. With a writer
// that shares reading, a reader sharing just reading is refused, because its own share mode does
// not allow the writer already there; the same reader sharing reading and writing gets in.
TEST_F(Files, ShareModesBetweenTwoHandles) {
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  };
  const DWORD r = GENERIC_READ, w = GENERIC_WRITE, sr = FILE_SHARE_READ, sw = FILE_SHARE_WRITE;
  const Case cases[] = {
      {r, sr, r, sr, true},
      {r, sr, w, sr | sw, false},
      {r, sr | sw, w, sr | sw, true},
      {w, sr, r, sr, false},
      {w, sr, r, sr | sw, true},
      {r, 0, r, sr | sw, false},
      {r | w, 0, FILE_WRITE_ATTRIBUTES, 0, true},  // attributes only: no conflict
  };
  put("s.txt", "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                    << c.secondAccess << "/" << c.secondShare);
    HANDLE first = open(u"\\s.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The other spelling of the name must meet the same share record, or the conflict would go
    // unnoticed.
    HANDLE second = open(u"\\S.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      // The same request is repeated after the first handle is closed, which shows that the
      // refusal came from that handle and that the failed open left no claim behind.
      CloseHandle(first);
      second = open(u"\\s.txt", c.secondAccess, c.secondShare, OPEN_EXISTING);
      EXPECT_NE(second, INVALID_HANDLE_VALUE) << "closing the first open lets the second one in";
      CloseHandle(second);
    } else {
      CloseHandle(second);
      CloseHandle(first);
    }
  }
  // A truncating open that the share mode refuses leaves the data alone.
  HANDLE reader = open(u"\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // CREATE_ALWAYS empties an existing file, so the share check has to come before the truncation;
  // otherwise the refused call would already have destroyed "data".
  EXPECT_EQ(open(u"\\s.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(content("s.txt"), "data");
  CloseHandle(reader);
}

// A folder moves with what it holds: not while a file in it is open
// without leave to delete it.
TEST_F(Files, AFolderHoldingAFileInUseDoesNotMove) {
  put("Docs/Deeper/in-use.txt", "data");
  // The file lies two levels down, so the move has to look through the whole tree and not just the
  // folder's direct entries. The first pass lacks FILE_SHARE_DELETE and must fail, the second has
  // it and must succeed.
  for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    HANDLE file = open(u"\\Docs\\Deeper\\in-use.txt", GENERIC_READ, share, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const bool moved = MoveFileW(u"\\Docs", u"\\Moved");
    EXPECT_EQ(moved, (share & FILE_SHARE_DELETE) != 0);
    if (!moved) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(file);
    // Moving the folder back restores the path that the final content check reads.
    if (moved) {
      ASSERT_TRUE(MoveFileW(u"\\Moved", u"\\Docs"));
    }
  }
  EXPECT_EQ(content("Docs/Deeper/in-use.txt"), "data");
}

// Follows one file pointer through the whole test, so each step depends on the position the step
// before it left. The ten bytes written put it at 10, which is why the first read finds nothing.
TEST_F(Files, ReadWriteSeekAndSize) {
  HANDLE file = open(u"\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(file, "0123456789", 10, &count, nullptr));
  EXPECT_EQ(count, 10u);
  char buffer[16] = {};
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0u) << "reading at the end succeeds with nothing";

  // Reading 3 bytes from offset 2 gives "234" and leaves the pointer at 5. Two before the end of
  // 10 is 8, and 20 back from there would be -12, which is refused without moving the pointer.
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_TRUE(ReadFile(file, buffer, 3, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "234");
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 8u)
      << "a refused move leaves the pointer";

  // 64 bits: beyond 4 GiB, then cut back.
  LARGE_INTEGER distance{};
  distance.QuadPart = 0x100000005LL;
  LARGE_INTEGER position{};
  EXPECT_TRUE(SetFilePointerEx(file, distance, &position, FILE_BEGIN));
  EXPECT_EQ(position.QuadPart, 0x100000005LL);
  // Without a place for the high half, a position above 32 bits cannot be returned, so the call
  // fails. With one, 0x100000005 comes back as low 5 and high 1.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER)
      << "does not fit into 32 bits";
  LONG high = 0;
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_CURRENT), 5u);
  EXPECT_EQ(high, 1);
  // SetEndOfFile puts the end at the current pointer, so it can grow a file as well as cut it.
  // Here the size becomes 0x100000005; after the move to 4 the same call leaves the four bytes
  // "0123".
  EXPECT_TRUE(SetEndOfFile(file));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 5u);
  EXPECT_EQ(sizeHigh, 1u);
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_TRUE(SetEndOfFile(file));
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 4);
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(content("rw.bin"), "0123");

  // The handle was closed above, so the read must fail on the handle itself and not touch the
  // file.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Rights come from the access asked for at open time, so the same file refuses writing through one
// handle and reading through another.
TEST_F(Files, AccessRightsAreEnforced) {
  put("a.txt", "abc");
  HANDLE reader = open(u"\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  DWORD count = 0;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  FILETIME time = shim::makeFileTime(133000000000000000ULL);
  // Changing times needs FILE_WRITE_ATTRIBUTES, which GENERIC_READ does not include. The folder
  // handle below asks for it explicitly and succeeds with the same time value.
  EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &time));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reader);

  HANDLE writer = open(u"\\a.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  char buffer[4];
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(writer);

  // A read-only file opens for reading, never for writing.
  ASSERT_TRUE(SetFileAttributesW(u"\\a.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(open(u"\\a.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Even a disposition that would replace the content is refused; the later check for "abc" proves
  // that nothing was truncated first.
  EXPECT_EQ(open(u"\\a.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  reader = open(u"\\a.txt", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(content("a.txt"), "abc");

  // Folders open only with backup semantics, and only for reading.
  fs::create_directories(host("dir"));
  EXPECT_EQ(open(u"\\dir", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // FILE_WRITE_ATTRIBUTES goes with the reading access on a folder, and it is what lets
  // SetFileTime work on this handle.
  HANDLE folder = open(u"\\dir", GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(folder, nullptr, nullptr, &time));
  CloseHandle(folder);
}

TEST_F(Files, TimesAndInformation) {
  put("t.txt", "12345");
  HANDLE file = open(u"\\t.txt", GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A FILETIME counts units of 100 nanoseconds. The last digits, 1234500, are 0.12345 seconds, so
  // a store that kept whole seconds would fail the comparison.
  const FILETIME written = shim::makeFileTime(133000000001234500ULL);  // 2022, with a fraction
  const FILETIME accessed = shim::makeFileTime(132000000000000000ULL);
  // The null creation time means leave it alone; it is checked below just for being set.
  EXPECT_TRUE(SetFileTime(file, nullptr, &accessed, &written));
  FILETIME creation{}, access{}, write{};
  EXPECT_TRUE(GetFileTime(file, &creation, &access, &write));
  EXPECT_EQ(shim::fileTimeValue(write), shim::fileTimeValue(written));
  EXPECT_EQ(shim::fileTimeValue(access), shim::fileTimeValue(accessed));
  EXPECT_NE(shim::fileTimeValue(creation), 0u);

  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(GetFileInformationByHandle(file, &info));
  EXPECT_EQ(info.nFileSizeLow, 5u);
  EXPECT_EQ(info.nFileSizeHigh, 0u);
  // A file without special attributes reports FILE_ATTRIBUTE_NORMAL and not 0.
  EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(shim::fileTimeValue(info.ftLastWriteTime), shim::fileTimeValue(written));
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  CloseHandle(file);
}

// Attributes are put together from two sources: the host supplies whether the path is a folder,
// and the store keeps flags such as hidden. Setting FILE_ATTRIBUTE_NORMAL clears the flags set
// before.
TEST_F(Files, AttributesFromTheHostAndTheStore) {
  put("Dir/f.txt", "x");
  EXPECT_EQ(GetFileAttributesW(u"\\dir"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\dir\\F.TXT"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);

  EXPECT_TRUE(SetFileAttributesW(u"\\dir\\f.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(u"\\dir\\f.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // Read-only also takes the owner's write permission away on the host, so it holds for access
  // that does not go through the shim.
  EXPECT_EQ(fs::status(host("Dir/f.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(SetFileAttributesW(u"\\dir\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"\\dir\\f.txt"), FILE_ATTRIBUTE_NORMAL);
  // The caller passes just FILE_ATTRIBUTE_TEMPORARY, yet the folder bit remains, since it is not
  // something a caller can clear.
  EXPECT_TRUE(SetFileAttributesW(u"\\dir", FILE_ATTRIBUTE_TEMPORARY));
  EXPECT_EQ(GetFileAttributesW(u"\\DIR"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);

  // A missing last name gives the file error and a missing folder before it gives the path error.
  EXPECT_EQ(GetFileAttributesW(u"\\dir\\nothing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(u"\\nothing\\nothing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SetFileAttributesW(u"\\nothing", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Stored attributes are tied to a path, so each operation on files has to carry or drop them. The
// copy and the moved file must both show hidden and system.
TEST_F(Files, AttributesFollowMovesAndCopiesAndDieWithTheFile) {
  put("a.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(u"\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(CopyFileW(u"\\a.txt", u"\\b.txt", TRUE));
  EXPECT_EQ(GetFileAttributesW(u"\\b.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(MoveFileW(u"\\a.txt", u"\\c.txt"));
  EXPECT_EQ(GetFileAttributesW(u"\\c.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(DeleteFileW(u"\\c.txt"));
  // The new file appears on the host without the shim's help, so an entry that DeleteFileW had
  // left under this name would show up as hidden and system.
  put("c.txt", "new");
  EXPECT_EQ(GetFileAttributesW(u"\\c.txt"), FILE_ATTRIBUTE_NORMAL);

  // The attribute arrives through the flags argument of the open and must be stored when the file
  // is created.
  HANDLE created = open(u"\\h.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
  CloseHandle(created);
  EXPECT_EQ(GetFileAttributesW(u"\\h.txt"), FILE_ATTRIBUTE_HIDDEN);
}

// The entries below a folder are found as a key range: names that only
// start like the folder ("d!", "dx") are not below it.
TEST_F(Files, AttributesBelowAFolderFollowItAndNoOther) {
  // In key order '!' sorts before the backslash and 'x' after it, so "\d!" lies just before the
  // entries starting with "\d\" and "\dx\h.txt" after them. A range that is too wide on either
  // side would move one of these two entries.
  put("d/f.txt", "x");
  put("d/sub/g.txt", "x");
  put("d!", "x");
  put("dx/h.txt", "x");
  put("over.txt", "x");
  put("plain.txt", "x");
  for (const char16_t* path :
       {u"\\d\\f.txt", u"\\d\\sub\\g.txt", u"\\d!", u"\\dx\\h.txt", u"\\over.txt"})
    ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN)) << shim::hostPathOf(path);

  // One move of the folder must rewrite the entries at both depths below it, while those of the
  // two lookalikes stay under their old names.
  ASSERT_TRUE(MoveFileW(u"\\d", u"\\e"));
  EXPECT_EQ(GetFileAttributesW(u"\\e\\f.txt"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(u"\\e\\sub\\g.txt"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(u"\\d!"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(u"\\dx\\h.txt"), FILE_ATTRIBUTE_HIDDEN);
  // Recreated under the old path, the file must be plain: the entry was moved to "\e" and not
  // copied.
  put("d/f.txt", "new");
  EXPECT_EQ(GetFileAttributesW(u"\\d\\f.txt"), FILE_ATTRIBUTE_NORMAL);

  // Renamed over a hidden file, a plain one stays plain.
  ASSERT_TRUE(MoveFileExW(u"\\plain.txt", u"\\over.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributesW(u"\\over.txt"), FILE_ATTRIBUTE_NORMAL);

  // The same check for deletion: after the file and its folder are gone, a new file on the same
  // path inherits nothing.
  ASSERT_TRUE(DeleteFileW(u"\\e\\sub\\g.txt"));
  ASSERT_TRUE(RemoveDirectoryW(u"\\e\\sub"));
  put("e/sub/g.txt", "new");
  EXPECT_EQ(GetFileAttributesW(u"\\e\\sub\\g.txt"), FILE_ATTRIBUTE_NORMAL);
  // A rename that changes only the case keeps them.
  ASSERT_TRUE(MoveFileW(u"\\e\\f.txt", u"\\e\\F.TXT"));
  EXPECT_EQ(GetFileAttributesW(u"\\e\\f.txt"), FILE_ATTRIBUTE_HIDDEN);
}

// Each process keeps a copy of the attribute table; changes by other
// processes, also while this one reads and writes, are seen at once.
TEST_F(Files, AttributesChangedByOtherProcessesAreSeen) {
  put("a.txt", "x");
  put("b.txt", "x");
  put("c.txt", "x");
  // Reading first gives this process a copy of the table, so the next check can pass just if the
  // helper's change makes it look again.
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(helperprocess::wait(helperprocess::start({"attributes", "\\a.txt", "0"})), 0);
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_EQ(helperprocess::wait(helperprocess::start({"attributes", "\\a.txt", "1"})), 0);
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_NORMAL);

  // In the calls above the helper left hidden and system after a count of 0 and a normal file
  // after 1. With the even count of 150 it must again end on hidden and system, while the loop
  // here ends on i = 149, which clears c.txt.
  constexpr int kToggles = 150;
  // Both helpers run at the same time as the loop below, so three processes change different rows
  // of the one table together.
  const pid_t first = helperprocess::start({"attributes", "\\a.txt", std::to_string(kToggles)});
  const pid_t second = helperprocess::start({"attributes", "\\b.txt", std::to_string(kToggles)});
  for (int i = 0; i < kToggles; ++i) {
    ASSERT_TRUE(SetFileAttributesW(u"\\c.txt", i % 2 == 0 ? FILE_ATTRIBUTE_ARCHIVE : 0));
    // This process must read back its own change at once, even when another process changes the
    // table between the two calls.
    ASSERT_EQ(GetFileAttributesW(u"\\c.txt"),
              i % 2 == 0 ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_NORMAL);
    // The value depends on timing, so any state the helper may pass through is accepted; a mixture
    // outside these three would mean a broken read.
    const DWORD other = GetFileAttributesW(i % 2 == 0 ? u"\\a.txt" : u"\\b.txt");
    EXPECT_TRUE(other == FILE_ATTRIBUTE_NORMAL || other == FILE_ATTRIBUTE_HIDDEN ||
                other == (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        << other;
  }
  // Waiting for both helpers comes before the last checks, because the final state of a.txt and
  // b.txt is settled just when they are done.
  EXPECT_EQ(helperprocess::wait(first), 0);
  EXPECT_EQ(helperprocess::wait(second), 0);
  for (const char16_t* path : {u"\\a.txt", u"\\b.txt"})
    EXPECT_EQ(GetFileAttributesW(path), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(GetFileAttributesW(u"\\c.txt"), FILE_ATTRIBUTE_NORMAL);
}

// A process that dies in the middle of a change leaves the shared change
// count odd: the table is asked (never a copy read meanwhile) until the next
// change ends the count.
TEST_F(Files, AChangeWhoseProcessDiedIsSeen) {
  put("a.txt", "x");
  put("b.txt", "x");
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_NORMAL);
  {  // the dying process's change begins
    // Opening for both reading and writing keeps the existing content; opening for output alone
    // would truncate the count.
    std::fstream count(deviceFolder() / "file-attributes.count",
                       std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t value = 0;
    ASSERT_TRUE(count.read(reinterpret_cast<char*>(&value), sizeof value));
    // An even count means that no change is under way, so adding one marks the beginning of a
    // change.
    ASSERT_EQ(value % 2, 0u);
    value += 1;
    // Reading moved the position past the 8 bytes, so without this the new value would be added
    // after the old one instead of replacing it.
    count.seekp(0);
    ASSERT_TRUE(count.write(reinterpret_cast<const char*>(&value), sizeof value));
  }
  // Read while the count is odd and before the row is there. If this answer were kept as a copy,
  // the check after the insert would still see a normal file.
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_NORMAL);
  // Uses the database itself and not SetFileAttributesW, which would finish the change and end the
  // count.
  auto database = shim::currentDeviceDatabase();
  database->write([&] {  // and commits, but never ends
    database->prepare("INSERT INTO file_attributes(path, attributes) VALUES(?, ?)")
        .bind(1, std::u16string_view(u"\\a.txt"))
        .bind(2, std::int64_t{FILE_ATTRIBUTE_HIDDEN})
        .run();
  });
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_HIDDEN);
  // An ordinary change to another file makes the count usable again. Whatever is copied from then
  // on must include the row for a.txt, which no finished change ever announced.
  ASSERT_TRUE(SetFileAttributesW(u"\\b.txt", FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(u"\\b.txt"), FILE_ATTRIBUTE_SYSTEM);
  // After recovery, deletion must drop the entry as usual, shown again by a new file under the old
  // name.
  ASSERT_TRUE(DeleteFileW(u"\\a.txt"));
  put("a.txt", "new");
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), FILE_ATTRIBUTE_NORMAL);
}

// Folder names ignore case for lookup, so "new folder" collides with "New Folder", and removal
// works in capitals.
TEST_F(Files, FoldersAreCreatedAndRemoved) {
  EXPECT_TRUE(CreateDirectoryW(u"\\New Folder", nullptr));
  EXPECT_TRUE(fs::is_directory(host("New Folder")));
  EXPECT_FALSE(CreateDirectoryW(u"\\new folder", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Creates one level at a time: with "\a" missing, "\a\b" is refused and no parent is made for
  // it.
  EXPECT_FALSE(CreateDirectoryW(u"\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  put("New Folder/f", "x");
  EXPECT_FALSE(RemoveDirectoryW(u"\\New Folder"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Removing a file as a folder has an error of its own, ERROR_DIRECTORY, apart from the one for a
  // folder that still holds something.
  EXPECT_FALSE(RemoveDirectoryW(u"\\New Folder\\f"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(DeleteFileW(u"\\New Folder\\f"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\NEW FOLDER"));
  EXPECT_FALSE(fs::exists(host("New Folder")));
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Files, DeleteFailures) {
  put("dir/ro.txt", "x");
  put("dir/held.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(u"\\dir\\ro.txt", FILE_ATTRIBUTE_READONLY));
  // Holds the file open until the end of the test, so the deletion in the loop meets a sharing
  // conflict and the last check finds the file still there.
  testsupport::HeldOpenFile held(u"\\dir\\held.txt");
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\dir\\missing.txt", ERROR_FILE_NOT_FOUND},
      {u"\\nodir\\missing.txt", ERROR_PATH_NOT_FOUND},
      {u"\\dir", ERROR_ACCESS_DENIED},
      {u"\\dir\\ro.txt", ERROR_ACCESS_DENIED},
      {u"\\dir\\held.txt", ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DeleteFileW(c.path));
    EXPECT_EQ(GetLastError(), c.error) << shim::hostPathOf(c.path);
  }
  EXPECT_TRUE(fs::exists(host("dir/held.txt")));
}

TEST_F(Files, HeldOpenFileDeniesWritingButNotReading) {
  put("in use.dll", "code");
  {
    // The path differs in case from the name on disk; the hold must still apply to the same file.
    testsupport::HeldOpenFile held(u"\\In Use.dll");
    EXPECT_EQ(
        open(u"\\in use.dll", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(CopyFileW(u"\\in use.dll", u"\\in use.dll", FALSE));
    EXPECT_FALSE(MoveFileW(u"\\in use.dll", u"\\moved.dll"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The reader shares just reading and still gets in, so the hold itself cannot count as an open
    // for writing.
    HANDLE reader = open(u"\\in use.dll", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
  }
  // The hold ended with the block above. This open shares nothing, so it would fail if any trace
  // of the hold were left.
  HANDLE writer = open(u"\\in use.dll", GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

// The last argument of CopyFileW is TRUE to refuse an existing target and FALSE to replace it.
// Whether the target exists is decided without regard to case.
TEST_F(Files, CopyRules) {
  put("src.txt", "source");
  put("dst.txt", "target");
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\DST.TXT", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(content("dst.txt"), "target");

  // The execute bit has no Win32 attribute, so it shows that a copy takes over host permissions
  // too. The modification time must match as well.
  fs::permissions(host("src.txt"), fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\dst.txt", FALSE));
  EXPECT_EQ(content("dst.txt"), "source");
  EXPECT_NE(fs::status(host("dst.txt")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::last_write_time(host("dst.txt")), fs::last_write_time(host("src.txt")));

  // Fresh.TXT becomes the third entry beside src.txt and dst.txt. The failed copies that follow
  // must add none, which is what the count of 3 at the end relies on.
  EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\Fresh.TXT", TRUE));
  EXPECT_TRUE(fs::exists(host("Fresh.TXT")));
  EXPECT_FALSE(CopyFileW(u"\\none.txt", u"\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\nodir\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(SetFileAttributesW(u"\\dst.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\dst.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(shim::deviceFsRoot()), fs::directory_iterator()),
            3);
}

TEST_F(Files, MoveRules) {
  put("a.txt", "a");
  put("b.txt", "b");
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(content("b.txt"), "b");
  // The target is named "\B.TXT", but the content is then read from "b.txt": replacing a file
  // keeps the spelling already on disk.
  EXPECT_TRUE(MoveFileExW(u"\\a.txt", u"\\B.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(host("a.txt")));
  EXPECT_EQ(content("b.txt"), "a");

  // Changing only the case of a name is a rename.
  EXPECT_TRUE(MoveFileW(u"\\b.txt", u"\\Big.txt"));
  // The target exists when case is ignored, yet it is the source itself, so this must not be
  // refused as ERROR_ALREADY_EXISTS.
  EXPECT_TRUE(MoveFileW(u"\\big.txt", u"\\BIG.TXT"));
  EXPECT_TRUE(fs::exists(host("BIG.TXT")));
  EXPECT_FALSE(fs::exists(host("Big.txt")));

  put("folder/inner/x", "x");
  EXPECT_TRUE(MoveFileW(u"\\folder", u"\\moved"));
  EXPECT_EQ(content("moved/inner/x"), "x");
  // A folder cannot move into its own subtree, as it would end up below itself.
  EXPECT_FALSE(MoveFileW(u"\\moved", u"\\moved\\inner\\deeper"));
  EXPECT_FALSE(MoveFileW(u"\\none", u"\\other"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileW(u"\\BIG.TXT", u"\\nodir\\x"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, MoveBetweenHostFileSystemsCopiesAndDeletes) {
  // A storage folder on a memory file system, apart from the device folder.
  std::string pattern = "/dev/shm/korvan-card-XXXXXX";
  // mkdtemp replaces the X characters in the string, so pattern holds the real folder name just
  // after this line. Without a usable /dev/shm the test is skipped.
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP();
  const fs::path card = pattern;
  shim::setStorageFolderProvider([card] {
    return std::vector<shim::StorageFolder>{{u"Card", card}};
  });
  put("tree/sub/f.txt", "payload");
  put("single.txt", "one");

  // A plain host rename does not work across file systems, so the tree has to be copied and its
  // source removed. The checks look at both halves: the content on the card and the missing
  // originals.
  EXPECT_TRUE(MoveFileW(u"\\tree", u"\\Card\\tree"));
  EXPECT_TRUE(MoveFileW(u"\\single.txt", u"\\Card\\single.txt"));
  EXPECT_FALSE(fs::exists(host("tree")));
  EXPECT_FALSE(fs::exists(host("single.txt")));
  std::ifstream moved(card / "tree" / "sub" / "f.txt");
  std::string text;
  moved >> text;
  EXPECT_EQ(text, "payload");

  put("single.txt", "other");
  // Without the replace flag the target stops the move, and the source must survive, since the
  // next call moves it again.
  EXPECT_FALSE(MoveFileW(u"\\Card\\single.txt", u"\\single.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExW(u"\\Card\\single.txt", u"\\single.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(content("single.txt"), "one");
  EXPECT_TRUE(MoveFileW(u"\\Card\\tree", u"\\back"));
  EXPECT_EQ(content("back/sub/f.txt"), "payload");
  // Nothing may stay on the card once both entries have moved back, neither originals nor
  // leftovers of the copying.
  EXPECT_TRUE(fs::is_empty(card));

  // The provider is cleared before its folder is removed, so it never names a folder that is gone.
  // The checks above are EXPECTs, which carry on after a failure, so this clean-up is still
  // reached.
  shim::setStorageFolderProvider({});
  fs::remove_all(card);
}

// The file lives as long as its handle. A second open is refused meanwhile, as the first shares
// nothing, and closing the handle deletes the file.
TEST_F(Files, DeleteOnClose) {
  HANDLE file = open(u"\\scratch.tmp", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                     FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::exists(host("scratch.tmp")));
  EXPECT_EQ(open(u"\\scratch.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_FALSE(fs::exists(host("scratch.tmp")));
}

// The link is treated as an entry of its own: it has plain attributes and can be deleted, but
// opening or copying what it points to is refused.
TEST_F(Files, LinksAreNeverFollowed) {
  fs::create_directories(deviceFolder() / "outside");
  std::ofstream(deviceFolder() / "outside" / "secret") << "secret";
  fs::create_symlink(deviceFolder() / "outside" / "secret", host("link"));
  EXPECT_EQ(open(u"\\link", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // If the link were followed, CREATE_ALWAYS would empty the file outside the device root.
  EXPECT_EQ(open(u"\\link", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CopyFileW(u"\\link", u"\\copy", FALSE));
  EXPECT_EQ(GetFileAttributesW(u"\\link"), FILE_ATTRIBUTE_NORMAL);
  // Deletes the link itself; its target must remain.
  EXPECT_TRUE(DeleteFileW(u"\\link"));
  EXPECT_TRUE(fs::exists(deviceFolder() / "outside" / "secret"));
}

TEST_F(Files, PathsThroughALinkedFolderNameNothing) {
  // A link to a folder outside the device: nothing below it is reached.
  fs::create_directories(deviceFolder() / "outside" / "sub");
  std::ofstream(deviceFolder() / "outside" / "victim") << "keep";
  fs::create_directory_symlink(deviceFolder() / "outside", host("linked"));
  // The answer is a path error, as if the linked folder did not exist, although the host could
  // reach the file through it.
  EXPECT_EQ(GetFileAttributesW(u"\\linked\\victim"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Had this gone through, the host file would have lost its owner's write permission, which is
  // checked at the end along with its existence. The calls after it would likewise delete, move or
  // copy something outside the root.
  EXPECT_FALSE(SetFileAttributesW(u"\\linked\\victim", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteFileW(u"\\linked\\victim"));
  EXPECT_FALSE(MoveFileW(u"\\linked\\victim", u"\\moved"));
  EXPECT_FALSE(CopyFileW(u"\\linked\\victim", u"\\copied", FALSE));
  EXPECT_FALSE(RemoveDirectoryW(u"\\linked\\sub"));
  WIN32_FIND_DATAW data{};
  EXPECT_EQ(FindFirstFileW(u"\\linked\\sub\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(fs::exists(deviceFolder() / "outside" / "victim"));
  EXPECT_TRUE(fs::exists(deviceFolder() / "outside" / "sub"));
  EXPECT_EQ(
      fs::status(deviceFolder() / "outside" / "victim").permissions() & fs::perms::owner_write,
      fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(host("moved")));
  EXPECT_FALSE(fs::exists(host("copied")));
}

TEST_F(Files, VolumesAndTemporaryFolder) {
  ULARGE_INTEGER available{}, total{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(u"\\", &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(available.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\missing", &available, &total, &free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  char16_t buffer[MAX_PATH + 1];
  // With too small a buffer the result is the size needed including the terminator: 6 characters
  // of "\Temp\" plus 1 is 7. On success the terminator is not counted, so the result is 6.
  EXPECT_EQ(GetTempPathW(3, buffer), 7u);
  EXPECT_EQ(GetTempPathW(MAX_PATH + 1, buffer), 6u);
  EXPECT_EQ(std::u16string(buffer), u"\\Temp\\");
  // The test never creates this folder, so it has to be there through the shim or the fixture.
  EXPECT_TRUE(fs::is_directory(host("Temp")));
}

}  // namespace
