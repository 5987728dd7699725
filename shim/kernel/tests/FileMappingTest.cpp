/*
 * Checks mapping files into memory through the shim's Win32 calls. Each test writes a host file
 * below the device root, opens it with openForMapping, makes a mapping from that handle and maps a
 * view from the mapping. The tests cover how long a view lives, writes that reach the file, and
 * the errors for requests that the handle, the mapping or the file size does not allow.
 */
#include "shim/kernel/FileMapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "testsupport/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;

class FileMapping : public testsupport::DeviceTest {
 protected:
  // The temporary stream closes at the end of the statement, so the bytes are written out before a
  // test opens the file.
  void put(const char* name, const std::string& content) {
    std::ofstream(shim::deviceFsRoot() / name, std::ios::binary) << content;
  }
  std::string content(const char* name) {
    std::ifstream in(shim::deviceFsRoot() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static HANDLE openForMapping(const char16_t* path, DWORD access) {
    return CreateFileForMappingW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }
};

TEST_F(FileMapping, ReadOnlyViewSeesTheFileAndOutlivesItsHandles) {
  put("data.ini", "[Section]\nkey=value\n");
  HANDLE file = openForMapping(u"\\data.ini", GENERIC_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The view stays readable after both handles are closed. It ends with UnmapViewOfFile, and
  // unmapping the same address again fails.
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(std::string(view, 20), "[Section]\nkey=value\n");

  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
}

TEST_F(FileMapping, WritableMappingGrowsAndChangesTheFile) {
  put("out.bin", "abc");
  HANDLE file = openForMapping(u"\\out.bin", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The maximum size of 8 grows the 3-byte file, and the view length of 0 covers those 8 bytes.
  // Writing 5 bytes at offset 3 then fills it exactly.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 8, nullptr);
  ASSERT_NE(mapping, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::memcpy(view + 3, "defgh", 5);
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(content("out.bin"), "abcdefgh");
}

TEST_F(FileMapping, Refusals) {
  put("empty", "");
  put("some", std::string(100, 's'));
  HANDLE empty = openForMapping(u"\\empty", GENERIC_READ);
  // Sizes of 0 and 0 ask for the file's current length, which leaves nothing to map in an empty
  // file.
  EXPECT_EQ(CreateFileMappingW(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  CloseHandle(empty);

  HANDLE reader = openForMapping(u"\\some", GENERIC_READ);
  EXPECT_EQ(CreateFileMappingW(reader, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE mapping = CreateFileMappingW(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Offset 10 breaks the alignment a view needs, and the 101 bytes asked for next reach one past
  // the 100-byte file.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 10, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 101), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(mapping);
  CloseHandle(reader);
}

}  // namespace
