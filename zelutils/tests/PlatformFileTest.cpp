/*
 * Checks the layer over the kernel's file calls: how PlatformFile turns flag words into creation
 * modes, error codes and the created flag, how reads, writes and seeks report failure, and how
 * times, sizes and find data are converted. Later tests cover FileHandle, which owns a handle and
 * closes it once, and readRegistryString. Files are prepared and inspected with kernel calls, and
 * handles are closed before a file is opened in a conflicting way.
 */
#include "zelutils/fs/PlatformFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Registry.h"
#include "testsupport/DeviceFixture.h"
#include "zelutils/fs/RegistryString.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

using PF = PlatformFile;

// Writes a device file through the stand-in directly, not through the code
// under test.
void putFile(const char16_t* path, const std::string& content) {
  // Share mode 0 keeps others out while this handle is open, so it has to be closed before the
  // code under test opens the file.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  CloseHandle(file);
}

std::string readAll(const char16_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // The marker tells a missing file from an empty one, which gives an empty string.
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  // One read of at most 4096 bytes is enough for the few bytes these tests write; longer content
  // would be cut.
  std::string content(4096, '\0');
  DWORD done = 0;
  ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &done, nullptr);
  CloseHandle(file);
  content.resize(done);
  return content;
}

class PlatformFileTest : public testsupport::DeviceTest {};

TEST_F(PlatformFileTest, OpenFlagsMapOntoCreationErrorsAndCreatedFlag) {
  struct Case {
    std::uint32_t flags;
    bool exists;
    bool opens;
    int error;
    // Create-always reports true even when it replaces an existing file, open-or-create reports
    // true if the file was missing, and truncating an existing file reports false.
    bool created;
    const char* contentAfter;
  };
  // The low bits choose the creation mode: 1 opens existing, 2 creates new, 4 opens or creates, 8
  // creates always and 0x10 truncates. 0x20 asks for reading and 0x40 for writing, so 0x0024 is
  // open-or-create for reading.
  const Case cases[] = {
      {0x0048, true, true, PF::kOpenOk, true, ""},  // create always truncates
      {0x0048, false, true, PF::kOpenOk, true, ""},
      {0x0021, false, false, PF::kOpenNotFound, false, "<missing>"},
      {0x0021, true, true, PF::kOpenOk, false, "old"},
      {0x0022, true, false, PF::kOpenFileExists, false, "old"},
      {0x0042, false, true, PF::kOpenOk, true, ""},
      {0x0024, false, true, PF::kOpenOk, true, ""},
      {0x0024, true, true, PF::kOpenOk, false, "old"},
      {0x0050, true, true, PF::kOpenOk, false, ""},  // truncate existing
      {0x0050, false, false, PF::kOpenNotFound, false, "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags << " exists " << c.exists);
    // Clears what the previous row left; the result is ignored because the file may not exist.
    DeleteFileW(u"\\f.txt");
    if (c.exists) putFile(u"\\f.txt", "old");
    // Both outputs start with values the row does not expect, so an open that fails to set them is
    // noticed.
    bool created = !c.created;
    int error = 99;
    HANDLE file = PF::open(u"\\f.txt", c.flags, created, error);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(created, c.created);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(PF::close(file));
    }
    EXPECT_EQ(readAll(u"\\f.txt"), c.contentAfter);
  }
}

TEST_F(PlatformFileTest, OpenReportsMissingFolderDeniedAccessAndSharing) {
  bool created = true;
  int error = 0;
  // A missing folder is reported with the same code as a missing file.
  EXPECT_EQ(PF::open(u"\\no\\f.txt", 0x0021, created, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, PF::kOpenNotFound);

  putFile(u"\\ro.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY));
  // The read-only attribute refuses the open for writing, 0x0041, while 0x0021 for reading still
  // succeeds below.
  EXPECT_EQ(PF::open(u"\\ro.txt", 0x0041, created, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, PF::kOpenAccessDenied);
  HANDLE readOnly = PF::open(u"\\ro.txt", 0x0021, created, error);
  EXPECT_NE(readOnly, INVALID_HANDLE_VALUE);
  PF::close(readOnly);

  // Deny writing, then another open for writing: sharing violation.
  putFile(u"\\s.txt", "x");
  // 0x0221 is open-existing for reading, 0x0021, plus 0x0200, which denies writing to others.
  HANDLE first = PF::open(u"\\s.txt", 0x0221, created, error);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(PF::open(u"\\s.txt", 0x0041, created, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, PF::kOpenSharingViolation);
  HANDLE reader = PF::open(u"\\s.txt", 0x0021, created, error);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);  // reading is still shared
  PF::close(reader);
  PF::close(first);
  // The same flags that failed above now succeed, so the refusal came from the first handle and
  // not from the file.
  HANDLE writer = PF::open(u"\\s.txt", 0x0041, created, error);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  PF::close(writer);
}

TEST_F(PlatformFileTest, OpenWithoutOrWithSeveralCreationBits) {
  tests::AssertionRecorder assertions;
  putFile(u"\\f.txt", "old");
  bool created = true;
  int error = 0;
  // No creation bit: nothing happens, and no stale outputs are left.
  EXPECT_EQ(PF::open(u"\\f.txt", 0x0060, created, error), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(created);
  EXPECT_EQ(error, PF::kOpenFailed);
  EXPECT_EQ(assertions.count(), 0);

  // Open-existing and create-always: reported, the later bit (truncation) wins.
  HANDLE file = PF::open(u"\\f.txt", 0x0049, created, error);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The assertion is recorded and the open goes on. The count adds up over the test, which is why
  // the next report makes it 2.
  EXPECT_EQ(assertions.count(), 1);
  EXPECT_TRUE(created);
  PF::close(file);
  EXPECT_EQ(readAll(u"\\f.txt"), "");

  // Truncation without write access is reported and refused by the platform.
  EXPECT_EQ(PF::open(u"\\f.txt", 0x0030, created, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(assertions.count(), 2);
  EXPECT_EQ(error, PF::kOpenFailed);
}

TEST_F(PlatformFileTest, ReadWriteSeekAndEndOfFile) {
  bool created = false;
  int error = 0;
  // 0x0068 is create-always with both read and write access, so one handle serves the whole test.
  HANDLE file = PF::open(u"\\data.bin", 0x0068, created, error);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(PF::write(file, "abcdef", 6), 6);
  // Moving by 0 from the current place returns the position, here 6 after writing six bytes.
  EXPECT_EQ(PF::seek(file, 0, FILE_CURRENT), 6);
  EXPECT_EQ(PF::seek(file, 2, FILE_BEGIN), 2);
  char buffer[16] = {};
  // From position 2 of six bytes 4 are left, so asking for 16 gives a short count and not an
  // error.
  EXPECT_EQ(PF::read(file, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(PF::read(file, buffer, sizeof buffer), 0);  // end of file, not a failure
  EXPECT_EQ(PF::readOrThrow(file, buffer, sizeof buffer), 0);
  // Two back from the end of six bytes is position 4.
  EXPECT_EQ(PF::seek(file, -2, FILE_END), 4);
  EXPECT_EQ(PF::seek(file, 0, FILE_BEGIN), 0);
  // A failed seek is -1, distinct from position 0.
  EXPECT_EQ(PF::seek(file, -1, FILE_BEGIN), -1);
  // 7 is none of the three seek origins.
  EXPECT_EQ(PF::seek(file, 0, 7), -1);
  EXPECT_TRUE(PF::flush(file));
  EXPECT_TRUE(PF::close(file));

  // On an invalid handle a read gives -1, so callers can tell it from the 0 of end of file.
  EXPECT_EQ(PF::read(INVALID_HANDLE_VALUE, buffer, 1), -1);
  EXPECT_EQ(PF::write(INVALID_HANDLE_VALUE, "x", 1), -1);
  EXPECT_EQ(PF::seek(INVALID_HANDLE_VALUE, 0, FILE_BEGIN), -1);
  EXPECT_FALSE(PF::close(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(PF::close(file));  // already closed
}

TEST_F(PlatformFileTest, ReadOrThrowRaisesOnFailure) {
  putFile(u"\\w.txt", "x");
  bool created = false;
  int error = 0;
  HANDLE writeOnly = PF::open(u"\\w.txt", 0x0041, created, error);
  ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
  char buffer[4];
  try {
    // The handle was opened for writing only, so the read is refused with error 5, access denied,
    // which the exception text must carry.
    PF::readOrThrow(writeOnly, buffer, sizeof buffer);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& failure) {
    const std::string text = failure.what();
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.find("] Read: 5"), std::string::npos) << text;
  }
  PF::close(writeOnly);

  // Created after the first failure, so the count of 1 belongs to the invalid handle alone, which
  // is both asserted and thrown.
  tests::AssertionRecorder assertions;
  EXPECT_THROW(PF::readOrThrow(INVALID_HANDLE_VALUE, buffer, 1), std::runtime_error);
  EXPECT_EQ(assertions.count(), 1);
}

TEST_F(PlatformFileTest, TimesRoundTripInWholeSeconds) {
  putFile(u"\\t.txt", "12345");
  bool created = false;
  int error = 0;
  // Setting file times needs the right to write attributes, which read access does not include.
  HANDLE file =
      PF::open(u"\\t.txt", PF::kOpenExisting | PF::kRead | PF::kWriteAttributes, created, error);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Two different times, so that swapping access and write time would show.
  const std::int64_t access = 1700000000;
  const std::int64_t written = 1600000000;
  EXPECT_TRUE(PF::setTimes(file, access, written));
  FileInfo info;
  ASSERT_TRUE(PF::getInfo(file, info));
  EXPECT_EQ(info.size, 5u);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_EQ(info.lastAccessTime, access);
  EXPECT_EQ(info.lastWriteTime, written);
  // Before 1601 cannot be a file time.
  EXPECT_FALSE(PF::setTimes(file, -20000000000, written));
  PF::close(file);

  EXPECT_FALSE(PF::setTimes(INVALID_HANDLE_VALUE, 0, 0));
  EXPECT_FALSE(PF::getInfo(INVALID_HANDLE_VALUE, info));

  // Sub-second parts are dropped, also before 1970.
  FILETIME fileTime{};
  ASSERT_TRUE(unixSecondsToFileTime(12, fileTime));
  // 116444736000000000 is the start of 1970 in units of 100 ns since 1601, and 12 seconds add 12 *
  // 10000000 = 120000000.
  EXPECT_EQ(shim::fileTimeValue(fileTime), 116444736000000000u + 120000000u);
  EXPECT_EQ(fileTimeToUnixSeconds(shim::makeFileTime(116444736000000000u + 129999999u)), 12);
  // One unit before 1970 rounds down to -1; dividing toward zero would give 0.
  EXPECT_EQ(fileTimeToUnixSeconds(shim::makeFileTime(116444736000000000u - 1u)), -1);
}

TEST_F(PlatformFileTest, FolderInfoAndSizesByPath) {
  ASSERT_TRUE(CreateDirectoryW(u"\\dir", nullptr));
  putFile(u"\\dir\\f.bin", std::string(300, 'x'));
  bool created = false;
  int error = 0;
  // The platform opens a folder through this call only when backup semantics are asked for.
  HANDLE folder =
      PF::open(u"\\dir", PF::kOpenExisting | PF::kRead | PF::kBackupSemantics, created, error);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  FileInfo info;
  ASSERT_TRUE(PF::getInfo(folder, info));
  EXPECT_TRUE(info.isDirectory);
  PF::close(folder);

  EXPECT_EQ(fileSizeByPath(u"\\dir\\f.bin"), 300);
  // Forward slashes and different case reach the same file.
  EXPECT_EQ(fileSizeByPath(u"/DIR/F.BIN"), 300);
  // A missing file gives -1, since 0 is the valid size of an empty one.
  EXPECT_EQ(fileSizeByPath(u"\\dir\\missing"), -1);
  EXPECT_EQ(fileSizeByPath(u""), -1);
}

TEST_F(PlatformFileTest, FindDataAccessors) {
  WIN32_FIND_DATAW data{};
  data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
  // The halves combine as 1 * 2^32 + 5 = 0x100000005; without the high half the size would be 5.
  data.nFileSizeHigh = 1;
  data.nFileSizeLow = 5;
  std::u16string name = u"caf\u00e9 \u6587";
  // copy writes no terminator; the zeroes from the initialisation of data end the name.
  name.copy(data.cFileName, name.size());
  EXPECT_TRUE(findDataIsDirectory(data));
  EXPECT_EQ(findDataSize(data), 0x100000005u);
  EXPECT_EQ(findDataName(data), name.c_str());
  // A name filling the whole array without a terminator is not overrun.
  std::fill(std::begin(data.cFileName), std::end(data.cFileName), u'a');
  EXPECT_EQ(findDataName(data).length(), MAX_PATH);
}

TEST_F(PlatformFileTest, FileHandleOpensReadsAndCloses) {
  putFile(u"\\h.txt", "hi");
  FileHandle handle;
  EXPECT_FALSE(handle.openRead(u"\\missing.txt"));
  // The failed open left the handle closed, so there is nothing to close and the result is false.
  EXPECT_FALSE(handle.close());
  ASSERT_TRUE(handle.openRead(u"\\h.txt"));
  char buffer[4] = {};
  EXPECT_EQ(PF::read(handle.raw(), buffer, 4), 2);
  // The move hands over ownership and leaves the source closed, so the file is closed by one
  // object.
  FileHandle moved = std::move(handle);
  EXPECT_FALSE(handle.isOpen());
  EXPECT_TRUE(moved.isOpen());
  EXPECT_TRUE(moved.close());
  EXPECT_EQ(moved.raw(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(moved.close());
}

class RegistryStringTest : public testsupport::DeviceTest {
 protected:
  // The text is stored as raw bytes, exactly as passed, so each caller decides whether a
  // terminator is included. The size is given in bytes, two for each UTF-16 unit. RegCreateKeyExW
  // opens the key if it exists, so repeated calls add values to one key.
  void setValue(const char16_t* name, DWORD type, const std::u16string& bytesAsText) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytesAsText.data()),
                             static_cast<DWORD>(bytesAsText.size() * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(RegistryStringTest, ReadsTextValuesOnly) {
  // The path has 19 units and the terminator is added by hand; the string read back must not
  // contain it.
  setValue(u"Plain", REG_SZ, std::u16string(u"\\Storage Card\\dumps", 19) + u'\0');
  // Without a stored terminator the reader must go by the value's size. The %TEMP% part is
  // expected back unexpanded.
  setValue(u"Expand", REG_EXPAND_SZ, u"%TEMP%\\x");  // no terminator stored
  // Two zero units make the four bytes of a DWORD, a type the reader must refuse.
  setValue(u"Number", REG_DWORD, std::u16string(2, u'\0'));
  CowString out;
  EXPECT_TRUE(readRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Plain", out));
  EXPECT_EQ(out, u"\\Storage Card\\dumps");
  // Key and value names are found regardless of case.
  EXPECT_TRUE(readRegistryString(HKEY_LOCAL_MACHINE, u"software\\test", u"expand", out));
  EXPECT_EQ(out, u"%TEMP%\\x");

  // A failed read must empty the output, so a caller that ignores the result does not go on with
  // old text.
  out = u"stale";
  EXPECT_FALSE(readRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Number", out));
  EXPECT_TRUE(out.isEmpty());
  out = u"stale";
  EXPECT_FALSE(readRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Missing", out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_FALSE(readRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Nope", u"Plain", out));
  EXPECT_FALSE(readRegistryString(HKEY_LOCAL_MACHINE, u"", u"Plain", out));
}

}  // namespace
}  // namespace zelutils
