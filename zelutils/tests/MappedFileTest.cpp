/*
 * Exercises MappedFile on the device file system that the fixture provides: a read-only mapping, a
 * writable mapping that creates and grows its file, and requests that must leave the object
 * closed. The tests write input with kernel calls, map it, and then look from outside with
 * DeleteFileW or fileSizeByPath to see whether handles were released and what size the file has.
 */
#include "zelutils/fs/MappedFile.h"

#include <gtest/gtest.h>

#include <string>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "testsupport/DeviceFixture.h"
#include "zelutils/fs/PlatformFile.h"

namespace zelutils {
namespace {

class MappedFileTest : public testsupport::DeviceTest {
 protected:
  // The ASSERT macros return from this helper alone, so a failed write is recorded but the calling
  // test still runs on.
  static void putFile(const char16_t* path, const std::string& content) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
  }
};

TEST_F(MappedFileTest, MapsAnExistingFileReadOnly) {
  putFile(u"\\lang.lng", "[Yes][Ja]");
  // The case differs from the name written above, so the open also relies on case-insensitive
  // lookup.
  MappedFile mapped(u"\\LANG.lng");
  ASSERT_TRUE(mapped.isOpen());
  EXPECT_EQ(mapped.size(), 9u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()), "[Yes][Ja]");
  EXPECT_EQ(mapped.writableData(), nullptr);
  EXPECT_FALSE(mapped.created());
  mapped.close();
  EXPECT_FALSE(mapped.isOpen());
  EXPECT_EQ(mapped.data(), nullptr);
  EXPECT_EQ(mapped.size(), 0u);
  EXPECT_TRUE(DeleteFileW(u"\\lang.lng"));  // nothing is left open
}

TEST_F(MappedFileTest, MissingAndEmptyFilesStayClosed) {
  MappedFile missing(u"\\missing.ini");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  putFile(u"\\empty.ini", "");
  MappedFile empty(u"\\empty.ini");
  EXPECT_FALSE(empty.isOpen());
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(DeleteFileW(u"\\empty.ini"));  // the failed open released the file
}

TEST_F(MappedFileTest, WritableMappingCreatesAndGrowsTheFile) {
  {
    // The last two arguments are the low and high 32-bit halves of the size: 16, 0 asks for 16
    // bytes, and 0, 1 asks for 4 GiB.
    MappedFile mapped(u"\\new.bin", true, true, 16, 0);
    ASSERT_TRUE(mapped.isOpen());
    EXPECT_TRUE(mapped.created());
    EXPECT_EQ(mapped.size(), 16u);
    ASSERT_NE(mapped.writableData(), nullptr);
    mapped.writableData()[15] = 'z';
  }
  EXPECT_EQ(fileSizeByPath(u"\\new.bin"), 16);
  MappedFile again(u"\\new.bin", true, false);
  ASSERT_TRUE(again.isOpen());
  EXPECT_FALSE(again.created());
  EXPECT_EQ(again.data()[15], 'z');
}

TEST_F(MappedFileTest, RefusesFourGibibytesOrMore) {
  // A requested size of 4 GiB is refused before the file is grown.
  MappedFile huge(u"\\huge.bin", true, true, 0, 1);
  EXPECT_FALSE(huge.isOpen());
  // Size 0 rather than -1 shows that the file was created but not grown.
  EXPECT_EQ(fileSizeByPath(u"\\huge.bin"), 0);

  // The size a whole-file mapping would take.
  EXPECT_EQ(MappedFile::mappingSize(0, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(MappedFile::mappingSize(0, 0x100000000u), std::nullopt);
  // Cut to 32 bits this size would pass as 5, so the limit must be tested on the full value.
  EXPECT_EQ(MappedFile::mappingSize(0, 0x100000005u), std::nullopt);
  EXPECT_EQ(MappedFile::mappingSize(100, 0x100000005u), 100u);
  EXPECT_EQ(MappedFile::mappingSize(0x100000000u, 10), std::nullopt);
}

}  // namespace
}  // namespace zelutils
