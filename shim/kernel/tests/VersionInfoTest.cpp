/*
 * Checks that the version calls find a fixed version block inside a raw file and report its size,
 * its fields and the right error when there is none. Each test writes a synthetic file into the
 * device's root on the host, then names it by its device path. The full sequence is the size call,
 * a buffer of that size, the read into it, and the query that yields the block.
 */
#include "shim/kernel/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "testsupport/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;

class VersionInfo : public testsupport::DeviceTest {
 protected:
  void put(const char* name, const std::vector<unsigned char>& bytes) {
    // The stream is a temporary, so the file is flushed and closed before the test opens it by its
    // device path.
    std::ofstream(shim::deviceFsRoot() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
};

// A few dozen bytes: some leading bytes, then the fixed version block of
// product version 5.1.2600.17 (file version 1.2.3.4).
std::vector<unsigned char> fixture(std::size_t leading) {
  VS_FIXEDFILEINFO info{};
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = VS_FFI_STRUCVERSION;
  info.dwFileVersionMS = 0x00010002;
  info.dwFileVersionLS = 0x00030004;
  info.dwProductVersionMS = 0x00050001;
  info.dwProductVersionLS = (2600u << 16) | 17u;
  // The filler sets the block's file offset: 12 keeps it on a multiple of four, 13 does not.
  std::vector<unsigned char> bytes(leading, 0xBD);
  const auto* raw = reinterpret_cast<const unsigned char*>(&info);
  bytes.insert(bytes.end(), raw, raw + sizeof info);
  bytes.push_back(0);
  return bytes;
}

TEST_F(VersionInfo, TheFixedBlockYieldsTheFourVersionWords) {
  put("app.exe", fixture(12));
  // Starts nonzero, so the check for 0 below proves that the call wrote it.
  DWORD handle = 99;
  // The case differs from the file's name on purpose: the lookup must ignore it.
  const DWORD size = GetFileVersionInfoSizeW(u"\\APP.EXE", &handle);
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(handle, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(u"\\app.exe", 0, size, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwProductVersionMS >> 16, 5u);
  EXPECT_EQ(info->dwProductVersionMS & 0xFFFF, 1u);
  EXPECT_EQ(info->dwProductVersionLS >> 16, 2600u);
  EXPECT_EQ(info->dwProductVersionLS & 0xFFFF, 17u);
  EXPECT_EQ(info->dwFileVersionMS, 0x00010002u);
  LPVOID other = nullptr;
  EXPECT_FALSE(
      VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &other, &length));
}

TEST_F(VersionInfo, FindsTheBlockAcrossReadChunks) {
  // Offset 65528 is still a multiple of four; only the block's first 8 bytes lie before the
  // boundary.
  put("big.exe", fixture(65536 - 8));  // the block straddles the first 64 KiB
  EXPECT_EQ(GetFileVersionInfoSizeW(u"\\big.exe", nullptr), sizeof(VS_FIXEDFILEINFO));
}

TEST_F(VersionInfo, PlainAndMisalignedFilesHaveNone) {
  put("plain.txt", std::vector<unsigned char>(100, 'a'));
  put("odd.exe", fixture(13));  // signature not at a multiple of four
  for (const char16_t* path : {u"\\plain.txt", u"\\odd.exe"}) {
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(path, &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  }
  EXPECT_EQ(GetFileVersionInfoSizeW(u"\\missing.exe", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Smaller than the block, so the read must be refused.
  unsigned char small[8];
  put("app.exe", fixture(0));
  EXPECT_FALSE(GetFileVersionInfoW(u"\\app.exe", 0, sizeof small, small));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
