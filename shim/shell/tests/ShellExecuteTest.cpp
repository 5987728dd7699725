/*
 * Checks which ShellExecuteExW calls start a program, which are only written to the device request
 * log, and which fail. The program is a shell script stored under an .exe name that leaves
 * started.txt beside itself, so that file tells a real start from a recorded one. A test fills the
 * record through execute, and where a program runs it calls finish before reading started.txt,
 * since the file is complete only once the process has ended.
 */
#include "shim/shell/ShellExecute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Power.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/Waits.h"
#include "testsupport/DeviceFixture.h"

namespace {

class ShellExecuteTest : public testsupport::DeviceTest {
 protected:
  // Two tests turn the switch on, and it would otherwise stay on for the tests after them, where
  // no program would start.
  ~ShellExecuteTest() override { shim::setShellExecuteRecordOnly(false); }

  void writeDeviceFile(const std::string& relative, const std::string& content) {
    const std::filesystem::path host = deviceFsRoot() / relative;
    // An output stream does not create directories, so the parents have to exist first.
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }

  static std::string readHostFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing log or started.txt shows
    // up as a failed comparison.
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // A call with the given verb, file and parameters, keeping the process.
  static BOOL execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, SHELLEXECUTEINFOW& info) {
    // Clearing the record keeps hProcess and hInstApp of an earlier call from passing for results
    // of this one.
    info = {};
    info.cbSize = sizeof(info);
    // This flag asks for the process handle; without it finish would have nothing to wait for.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_SHOW;
    return ShellExecuteExW(&info);
  }

  // Waits for the started program (when there is one) and closes it.
  static void finish(SHELLEXECUTEINFOW& info) {
    if (info.hProcess == nullptr) return;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
  }

  // "$*" joins the arguments with spaces and the quotes are gone by then, so -a "b c" is written
  // as -a b c.
  static constexpr const char* kProgram =
      "#!/bin/sh\nprintf '%s' \"$*\" > \"$(dirname \"$0\")/started.txt\"\n";
};

TEST_F(ShellExecuteTest, StartsDeviceProgramsAndRecordsEveryCall) {
  writeDeviceFile("Windows/tool.exe", kProgram);
  SHELLEXECUTEINFOW info;
  for (const LPCWSTR verb : {static_cast<LPCWSTR>(nullptr), u"open", u"RunAs"}) {
    // Removes what the previous verb's run left, so that each verb has to produce the file itself.
    std::filesystem::remove(deviceFsRoot() / "Windows/started.txt");
    // The path differs in case from Windows/tool.exe on the host, so the lookup has to ignore
    // case.
    ASSERT_TRUE(execute(verb, u"\\windows\\TOOL.exe", u"-a \"b c\"", info)) << GetLastError();
    ASSERT_NE(info.hProcess, nullptr);
    // In this API values up to 32 in hInstApp are error codes, and anything above means success.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(info.hInstApp), 32u);
    finish(info);
    EXPECT_EQ(readHostFile(deviceFsRoot() / "Windows/started.txt"), "-a b c");
  }
  const std::string log = readHostFile(shim::deviceRequestLog());
  EXPECT_NE(log.find("ShellExecuteEx verb=- file=\\windows\\TOOL.exe parameters=-a \"b c\" "
                     "folder=- show=5\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ShellExecuteEx verb=RunAs file="), std::string::npos);
}

TEST_F(ShellExecuteTest, DocumentsAddressesAndOtherVerbsAreOnlyRecorded) {
  writeDeviceFile("Windows/tool.exe", kProgram);
  writeDeviceFile("My Documents/readme.txt", "text");
  struct Case {
    LPCWSTR verb;
    LPCWSTR file;
  };
  // The third row names a real program, yet the verb "edit" does not start it; the other rows are
  // a document, a folder and two addresses.
  const Case cases[] = {
      {u"open", u"\\My Documents\\readme.txt"}, {u"open", u"\\My Documents"},
      {u"edit", u"\\Windows\\tool.exe"},        {u"open", u"http://example.com/x?y=1"},
      {nullptr, u"mailto:someone@example.com"},
  };
  SHELLEXECUTEINFOW info;
  for (const Case& c : cases) {
    EXPECT_TRUE(execute(c.verb, c.file, nullptr, info)) << GetLastError();
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Windows/started.txt"));

  // With the switch on, not even a program starts.
  shim::setShellExecuteRecordOnly(true);
  EXPECT_TRUE(execute(u"open", u"\\Windows\\tool.exe", nullptr, info));
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Windows/started.txt"));
  // Lines stay whole, whatever the texts hold.
  EXPECT_TRUE(execute(u"open\nx", u"http://a\nb", nullptr, info));
  const std::string log = readHostFile(shim::deviceRequestLog());
  // The newline in each text is logged as "?", so one call cannot look like two lines.
  EXPECT_NE(log.find("verb=open?x file=http://a?b"), std::string::npos);
}

TEST_F(ShellExecuteTest, MissingFilesAndBadRecordsFail) {
  SHELLEXECUTEINFOW info;
  EXPECT_FALSE(execute(u"open", u"\\missing.exe", nullptr, info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(info.hInstApp), 32u);
  EXPECT_FALSE(execute(u"open", nullptr, nullptr, info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  shim::setShellExecuteRecordOnly(true);
  // Recording only does not skip the check that the file exists: a missing document still fails.
  EXPECT_FALSE(execute(u"open", u"\\missing.txt", nullptr, info));

  // The record still names the missing file, so getting ERROR_INVALID_PARAMETER shows that the
  // size is checked before the file.
  info.cbSize = 60;
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ShellExecuteExW(nullptr));
}

}  // namespace
