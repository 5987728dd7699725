#include "shim/kernel/WriteFaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "testsupport/DeviceFixture.h"

namespace {

class WriteFaults : public testsupport::DeviceTest {
 protected:
  void SetUp() override { shim::resetWriteFaults(); }
  void TearDown() override { shim::resetWriteFaults(); }

  void setFaults(const std::string& entries) {
    std::ofstream(deviceFolder() / "profile.ini") << "[Faults]\n" << entries;
  }

  static HANDLE create(const char16_t* path) {
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  }

  // Writes `size` bytes; the last error when the write fails, else 0.
  static DWORD write(HANDLE file, DWORD size) {
    const std::string bytes(size, 'x');
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), size, &written, nullptr)) return 0;
    return GetLastError();
  }
};

TEST(WriteFaultsProfile, ReadsTheFaultsSection) {
  const shim::DeviceProfile profile =
      shim::parseDeviceProfile("[faults]\nFailWriteAtByte=100\nEndAtByte=0x20\n");
  EXPECT_EQ(profile.failWriteAtByte, 100u);
  EXPECT_EQ(profile.endAtByte, 32u);
  EXPECT_TRUE(profile.problems.empty());
  const shim::DeviceProfile bad = shim::parseDeviceProfile("[Faults]\nEndAtByte=-1\nOther=1\n");
  EXPECT_FALSE(bad.endAtByte.has_value());
  EXPECT_EQ(bad.problems.size(), 2u);
}

TEST_F(WriteFaults, TheWriteThatReachesTheByteFailsOnceWithDiskFull) {
  setFaults("FailWriteAtByte=10\n");
  HANDLE file = create(u"\\data.bin");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(write(file, 10), 0u);                     // bytes 0 to 9
  EXPECT_EQ(write(file, 4), DWORD{ERROR_DISK_FULL});  // would cover byte 10
  EXPECT_EQ(write(file, 4), 0u);                      // later writes succeed
  CloseHandle(file);
  EXPECT_EQ(std::filesystem::file_size(deviceFsRoot() / "data.bin"), 14u);
}

TEST_F(WriteFaults, WritesOutsideTheDeviceFileSystemAreNotCounted) {
  const std::filesystem::path card = deviceFolder() / "card";
  std::ofstream(deviceFolder() / "profile.ini")
      << "[Storage Card2]\nHostFolder=" << card.string() << "\n[Faults]\nFailWriteAtByte=0\n";
  HANDLE outside = create(u"\\Card2\\out.bin");
  ASSERT_NE(outside, INVALID_HANDLE_VALUE);
  EXPECT_EQ(write(outside, 100), 0u);
  CloseHandle(outside);
  HANDLE inside = create(u"\\in.bin");
  EXPECT_EQ(write(inside, 1), DWORD{ERROR_DISK_FULL});
  CloseHandle(inside);
}

TEST_F(WriteFaults, APowerLossKillsTheProcessWhenTheWriteBegins) {
  setFaults("EndAtByte=5\n");
  EXPECT_EXIT(
      {
        HANDLE file = create(u"\\cut.bin");
        write(file, 5);
        write(file, 1);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
}

}  // namespace
