#include "shim/kernel/WriteFaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Registry.h"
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
  const shim::DeviceProfile calls = shim::parseDeviceProfile(
      "[Faults]\nFailAtCopy=3\nendatregistrywrite=2\nFailAtRename=1\nEndAtDelete=4\n"
      "Trace=/tmp/trace.txt\n");
  EXPECT_EQ(calls.failAtCall[static_cast<int>(shim::FaultedCall::Copy)], 3u);
  EXPECT_EQ(calls.endAtCall[static_cast<int>(shim::FaultedCall::RegistryWrite)], 2u);
  EXPECT_EQ(calls.failAtCall[static_cast<int>(shim::FaultedCall::Rename)], 1u);
  EXPECT_EQ(calls.endAtCall[static_cast<int>(shim::FaultedCall::Delete)], 4u);
  EXPECT_EQ(calls.traceFile, "/tmp/trace.txt");
  EXPECT_TRUE(calls.problems.empty());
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

// The call of the chosen number fails with its error and changes nothing;
// the calls before and after it go through. The trace lists every counted
// write and call.
TEST_F(WriteFaults, TheCallOfTheChosenNumberFails) {
  struct Case {
    const char* kind;
    std::function<BOOL(int)> call;  // the n-th call of the kind, from 1
    DWORD error;
    std::function<bool(int)> changed;  // what the n-th call changes is there
  };
  const auto fsFile = [this](const std::string& name) {
    return std::filesystem::exists(deviceFsRoot() / name);
  };
  const auto name = [](const char* prefix, int n) {
    return std::u16string(prefix, prefix + std::char_traits<char>::length(prefix)) +
           static_cast<char16_t>(u'0' + n);
  };
  const Case cases[] = {
      {"Copy", [&](int n) { return CopyFileW(u"\\source", name("\\copy", n).c_str(), TRUE); },
       ERROR_DISK_FULL, [&](int n) { return fsFile("copy" + std::to_string(n)); }},
      {"Rename",
       [&](int n) { return MoveFileW(name("\\old", n).c_str(), name("\\new", n).c_str()); },
       ERROR_SHARING_VIOLATION, [&](int n) { return fsFile("new" + std::to_string(n)); }},
      {"Delete", [&](int n) { return DeleteFileW(name("\\old", n).c_str()); },
       ERROR_SHARING_VIOLATION, [&](int n) { return !fsFile("old" + std::to_string(n)); }},
      // A folder that is not empty is not removed, and its call not counted.
      {"RemoveFolder",
       [&](int n) {
         EXPECT_FALSE(RemoveDirectoryW(u"\\full"));
         return RemoveDirectoryW(name("\\dir", n).c_str());
       },
       ERROR_SHARING_VIOLATION, [&](int n) { return !fsFile("dir" + std::to_string(n)); }},
      {"RegistryWrite",
       [&](int n) {
         const DWORD value = static_cast<DWORD>(n);
         const LONG result = RegSetValueExW(HKEY_LOCAL_MACHINE, name("v", n).c_str(), 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&value), sizeof value);
         SetLastError(static_cast<DWORD>(result));
         return result == ERROR_SUCCESS ? TRUE : FALSE;
       },
       ERROR_CANTWRITE,
       [&](int n) {
         DWORD size = 0;
         return RegQueryValueExW(HKEY_LOCAL_MACHINE, name("v", n).c_str(), nullptr, nullptr,
                                 nullptr, &size) == ERROR_SUCCESS;
       }},
  };
  const std::filesystem::path traceFile = deviceFolder() / "trace.txt";
  std::filesystem::create_directories(deviceFsRoot());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    shim::resetWriteFaults();
    std::filesystem::remove(traceFile);
    setFaults(std::string("FailAt") + c.kind + "=2\nTrace=" + traceFile.string() + "\n");
    std::ofstream(deviceFsRoot() / "source") << "s";
    std::filesystem::create_directories(deviceFsRoot() / "full");
    std::ofstream(deviceFsRoot() / "full" / "kept") << "k";
    for (int n = 1; n <= 3; ++n) {
      std::ofstream(deviceFsRoot() / ("old" + std::to_string(n))) << "o";
      std::filesystem::create_directories(deviceFsRoot() / ("dir" + std::to_string(n)));
      std::filesystem::remove(deviceFsRoot() / ("new" + std::to_string(n)));
      std::filesystem::remove(deviceFsRoot() / ("copy" + std::to_string(n)));
    }
    for (int n = 1; n <= 3; ++n) {
      SetLastError(0);
      const BOOL result = c.call(n);
      EXPECT_EQ(result != FALSE, n != 2) << n;
      if (n == 2) {
        EXPECT_EQ(GetLastError(), c.error);
      }
      EXPECT_EQ(c.changed(n), n != 2) << n;
    }
    std::ifstream trace(traceFile);
    std::string line;
    int lines = 0;
    while (std::getline(trace, line)) {
      const std::string kind = std::string(c.kind) + " ";
      if (line.rfind(kind, 0) != 0) continue;
      ++lines;
      EXPECT_EQ(line.rfind(kind + std::to_string(lines) + " ", 0), 0u) << line;
    }
    EXPECT_EQ(lines, 3);
  }
  shim::resetWriteFaults();
}

}  // namespace
