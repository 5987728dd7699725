#include "shim/kernel/WriteFaults.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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
  using shim::FaultPoint;
  const shim::DeviceProfile profile = shim::parseDeviceProfile(
      "[faults]\nFailWriteAtByte=100\nEndAtByte=0x20  \\Program Files\\Tiny.exe \n");
  EXPECT_EQ(profile.failWriteAtByte, (FaultPoint{100, u""}));
  EXPECT_EQ(profile.endAtByte, (FaultPoint{32, u"\\Program Files\\Tiny.exe"}));
  EXPECT_TRUE(profile.problems.empty());
  const shim::DeviceProfile calls = shim::parseDeviceProfile(
      "[Faults]\nFailAtCopy=3\nendatregistrywrite=2\nFailAtRename=1 log.xml.~tmp\n"
      "EndAtDelete=4\nTrace=/tmp/trace.txt\n");
  EXPECT_EQ(calls.failAtCall[static_cast<int>(shim::FaultedCall::Copy)], (FaultPoint{3, u""}));
  EXPECT_EQ(calls.endAtCall[static_cast<int>(shim::FaultedCall::RegistryWrite)],
            (FaultPoint{2, u""}));
  EXPECT_EQ(calls.failAtCall[static_cast<int>(shim::FaultedCall::Rename)],
            (FaultPoint{1, u"log.xml.~tmp"}));
  EXPECT_EQ(calls.endAtCall[static_cast<int>(shim::FaultedCall::Delete)], (FaultPoint{4, u""}));
  EXPECT_EQ(calls.traceFile, "/tmp/trace.txt");
  EXPECT_TRUE(calls.problems.empty());
  const shim::DeviceProfile bad =
      shim::parseDeviceProfile("[Faults]\nEndAtByte=-1\nFailAtCopy=x.txt\nOther=1\n");
  EXPECT_FALSE(bad.endAtByte.has_value());
  EXPECT_FALSE(bad.failAtCall[static_cast<int>(shim::FaultedCall::Copy)].has_value());
  EXPECT_EQ(bad.problems.size(), 3u);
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

// A point that names a part of the path counts only the bytes and calls on
// the paths that hold it (case and separators aside), whatever else came
// before; the trace names the event the fault met.
TEST_F(WriteFaults, APointWithAPartOfThePathCountsOnlyThatPath) {
  const std::filesystem::path traceFile = deviceFolder() / "trace.txt";
  setFaults("FailWriteAtByte=4 sub/TARGET\nFailAtDelete=2 \\Sub\\\nTrace=" + traceFile.string() +
            "\n");
  std::filesystem::create_directories(deviceFsRoot() / "Sub");
  HANDLE other = create(u"\\other.bin");
  HANDLE target = create(u"\\Sub\\target.bin");
  ASSERT_NE(target, INVALID_HANDLE_VALUE);
  EXPECT_EQ(write(other, 6), 0u);
  EXPECT_EQ(write(target, 4), 0u);                      // bytes 0 to 3 of the part
  EXPECT_EQ(write(other, 6), 0u);                       // not counted for it
  EXPECT_EQ(write(target, 2), DWORD{ERROR_DISK_FULL});  // would cover its byte 4
  EXPECT_EQ(write(target, 2), 0u);
  CloseHandle(other);
  CloseHandle(target);
  for (const char* name : {"a", "b", "c"}) {
    std::ofstream(deviceFsRoot() / "Sub" / name) << "x";
    std::ofstream(deviceFsRoot() / name) << "x";
  }
  EXPECT_TRUE(DeleteFileW(u"\\a"));
  EXPECT_TRUE(DeleteFileW(u"\\Sub\\a"));
  EXPECT_TRUE(DeleteFileW(u"\\b"));
  EXPECT_FALSE(DeleteFileW(u"\\Sub\\b"));  // the second delete in "\Sub"
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_TRUE(DeleteFileW(u"\\Sub\\c"));
  std::ifstream trace(traceFile);
  std::vector<std::string> hits;
  for (std::string line; std::getline(trace, line);) {
    if (line.rfind("hit ", 0) == 0) hits.push_back(line);
  }
  EXPECT_EQ(hits, (std::vector<std::string>{"hit FailWriteAtByte write 16 2 \\Sub\\target.bin",
                                            "hit FailAtDelete Delete 4 \\Sub\\b"}));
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

// The power loss takes what the storage's cache held: each file goes back
// to what it had at its last flush, wherever it was moved since; a deleted
// file stays deleted. What the host wrote out on its own (a large file's
// bytes, written out as they come) is no flush either.
TEST_F(WriteFaults, APowerLossDropsWhatWasNotFlushed) {
  setFaults("EndAtByte=0 cut\n");
  const std::filesystem::path root = deviceFsRoot();
  // A child of this process, on this device, meets the power loss.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE flushed = create(u"\\flushed.bin");
    write(flushed, 4);
    FlushFileBuffers(flushed);
    write(flushed, 3);
    CloseHandle(flushed);
    HANDLE moved = create(u"\\moved.~new");
    write(moved, 6);
    CloseHandle(moved);
    MoveFileW(u"\\moved.~new", u"\\moved.bin");
    HANDLE gone = create(u"\\gone.bin");
    write(gone, 2);
    CloseHandle(gone);
    DeleteFileW(u"\\gone.bin");
    HANDLE large = create(u"\\large.bin");
    for (int i = 0; i < 5; ++i) write(large, 8u << 20);
    CloseHandle(large);
    write(create(u"\\cut.bin"), 1);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(std::filesystem::file_size(root / "large.bin"), 0u);
  EXPECT_EQ(std::filesystem::file_size(root / "flushed.bin"), 4u);
  EXPECT_EQ(std::filesystem::file_size(root / "moved.bin"), 0u);
  EXPECT_FALSE(std::filesystem::exists(root / "moved.~new"));
  EXPECT_FALSE(std::filesystem::exists(root / "gone.bin"));
}

// One flush of the storages keeps what every file received before it, moved
// or not; what comes after it is lost.
TEST_F(WriteFaults, APowerLossKeepsWhatTheStoragesFlushHeld) {
  setFaults("EndAtByte=0 cut\n");
  const std::filesystem::path root = deviceFsRoot();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE kept = create(u"\\kept.bin");
    write(kept, 5);
    HANDLE moved = create(u"\\moved.~new");
    write(moved, 6);
    CloseHandle(moved);
    MoveFileW(u"\\moved.~new", u"\\moved.bin");
    const BOOL flushed = FlushStorageBuffers();
    write(kept, 2);
    CloseHandle(kept);
    write(create(u"\\late.bin"), 3);
    if (!flushed) std::_Exit(1);
    write(create(u"\\cut.bin"), 1);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(std::filesystem::file_size(root / "kept.bin"), 5u);
  EXPECT_EQ(std::filesystem::file_size(root / "moved.bin"), 6u);
  EXPECT_EQ(std::filesystem::file_size(root / "late.bin"), 0u);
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

// A file or folder another program holds: every change of it, and every
// move of a folder that holds it, fails, each time; what lies beside it and
// the folder's other files are free.
TEST_F(WriteFaults, WhatAnotherProgramHoldsStaysPut) {
  const auto put = [this](const std::string& relative) {
    std::filesystem::create_directories((deviceFsRoot() / relative).parent_path());
    std::ofstream(deviceFsRoot() / relative) << "x";
  };
  const auto there = [this](const std::string& relative) {
    return std::filesystem::exists(deviceFsRoot() / relative);
  };
  put("Data/Deeper/held.txt");
  put("Data/Deeper/free.txt");
  put("Data/free.txt");
  put("Datafile.txt");
  setFaults("Held=/data/deeper/HELD.txt\n");
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(MoveFileW(u"\\Data", u"\\Moved"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(u"\\Data\\Deeper", u"\\Moved"));
    EXPECT_FALSE(MoveFileW(u"\\Data\\Deeper\\held.txt", u"\\moved.txt"));
    EXPECT_FALSE(DeleteFileW(u"\\Data\\Deeper\\held.txt"));
    EXPECT_FALSE(CopyFileW(u"\\Datafile.txt", u"\\Data\\Deeper\\held.txt", FALSE));
  }
  EXPECT_TRUE(there("Data/Deeper/held.txt"));
  EXPECT_TRUE(MoveFileW(u"\\Data\\Deeper\\free.txt", u"\\free.txt"));
  EXPECT_TRUE(DeleteFileW(u"\\Data\\free.txt"));
  EXPECT_TRUE(MoveFileW(u"\\Datafile.txt", u"\\Other.txt"));

  // A held folder: its files move, the folder neither moves nor goes.
  setFaults("Held=\\Data\\Deeper\n");
  EXPECT_TRUE(DeleteFileW(u"\\Data\\Deeper\\held.txt"));
  EXPECT_FALSE(MoveFileW(u"\\Data", u"\\Moved"));
  EXPECT_FALSE(RemoveDirectoryW(u"\\Data\\Deeper"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

  setFaults("");
  EXPECT_TRUE(RemoveDirectoryW(u"\\Data\\Deeper"));
  EXPECT_FALSE(there("Data/Deeper"));
}

}  // namespace
