/*
 * Tests starting, waiting for and ending host processes through the device's process calls. The
 * fixture writes shell scripts under device names ending in .exe, start() launches them through
 * CreateProcessW, and runToEnd() waits, reads the exit code and closes both handles. Scripts
 * report what they received through an output file or their exit code. Splitting a command line
 * and opening a process by its id are tested on their own, without the fixture.
 */
#include "shim/kernel/Processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"

namespace {

namespace fs = std::filesystem;

class ProcessesTest : public testsupport::DeviceTest {
 protected:
  // Writes a device file as a plain file (no execute permission, as the
  // installer writes files).
  void writeDeviceFile(const fs::path& relative, const std::string& content) {
    const fs::path host = deviceFsRoot() / relative;
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }

  // The command line is taken by value because CreateProcessW wants a writable buffer; the copy
  // serves as one for the length of the call.
  BOOL start(const char16_t* application, std::u16string commandLine, PROCESS_INFORMATION& info) {
    return CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, nullptr, &info);
  }

  // Returns the exit code and closes both handles, so info may be reused for another start
  // afterwards but its handles may not.
  DWORD runToEnd(PROCESS_INFORMATION& info) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // The thread handle is signalled together with the process, so no further waiting is allowed
    // here.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }
};

TEST_F(ProcessesTest, ScriptGetsItsArgumentsAndReturnsItsExitCode) {
  // The script writes each argument in brackets to args.txt in its own folder, which makes empty
  // arguments and inner spaces visible.
  writeDeviceFile(
      "Program Files/Tool/run.exe",
      "#!/bin/sh\n"
      "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
      "exit 7\n");
  PROCESS_INFORMATION info{};
  // With an application name given, the whole command line is arguments: "first" is passed on, not
  // taken as the program name.
  ASSERT_TRUE(start(u"\\program files\\TOOL\\run.exe",
                    uR"(first "two words" "say \"hi\"" back\slash "" last)", info))
      << GetLastError();
  EXPECT_NE(info.dwProcessId, 0u);
  EXPECT_EQ(runToEnd(info), 7u);
  std::ifstream args(deviceFsRoot() / "Program Files/Tool/args.txt");
  std::string text((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"([first][two words][say "hi"][back\slash][][last])");
}

TEST_F(ProcessesTest, FindsDeviceToolsByNameAndProgramsInTheCommandLine) {
  // The exit code is the number of arguments, so the tests below can count what was passed.
  writeDeviceFile("Windows/unload.exe", "#!/bin/sh\nexit $#\n");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(start(u"unload.exe", u"Provider Program", info)) << GetLastError();
  EXPECT_EQ(runToEnd(info), 2u);
  // Without an application name the first token is the program; ".exe" is implied.
  ASSERT_TRUE(start(nullptr, u"\"\\Windows\\unload\" a b c", info)) << GetLastError();
  EXPECT_EQ(runToEnd(info), 3u);
}

TEST_F(ProcessesTest, StartsHostProgramsWithoutStandardInput) {
  // The folder of the running test program appears as "\Storage Card".
  const std::u16string helper =
      u"\\Storage Card\\" + fs::path(KORVAN_TEST_HELPER).filename().u16string();
  // The helper is a real host executable rather than a script, so this covers the other kind of
  // program that can be started.
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(start(helper.c_str(), u"stdin-closed", info)) << GetLastError();
  EXPECT_EQ(runToEnd(info), 0u);
  ASSERT_TRUE(start(helper.c_str(), u"exit 3", info)) << GetLastError();
  EXPECT_EQ(runToEnd(info), 3u);
}

TEST_F(ProcessesTest, TimesOutOnARunningChildAndTerminatesIt) {
  // With exec, sleep takes the place of the shell, so ending the process leaves no sleeping child
  // behind.
  writeDeviceFile("Windows/wait.exe", "#!/bin/sh\nexec sleep 30\n");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(start(u"\\Windows\\wait.exe", u"", info)) << GetLastError();
  {
    // The time-out passes on the fake clock: no real waiting.
    testsupport::FakeClock clock;
    clock.install();
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 3000), WAIT_TIMEOUT);
    // The fake clock moved by exactly the time-out, which shows that the wait measured its time on
    // it.
    EXPECT_EQ(clock.monotonicMilliseconds(), 3000u);
  }
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // A running process is no error: the call succeeds and gives STILL_ACTIVE in place of an exit
  // code.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(info.hProcess, 42));
  EXPECT_EQ(runToEnd(info), 42u);
}

TEST_F(ProcessesTest, RefusesWhatIsNoHostProgram) {
  writeDeviceFile("Windows/notes.exe", "just text\n");
  writeDeviceFile("Windows/empty.exe", "");
  // Writing a file inside it makes Folder.exe a folder, for the access error below.
  writeDeviceFile("Windows/Folder.exe/inside.txt", "x");
  struct Case {
    const char16_t* program;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\Windows\\notes.exe", ERROR_BAD_EXE_FORMAT},
      {u"\\Windows\\empty.exe", ERROR_BAD_EXE_FORMAT},
      {u"\\Windows\\missing.exe", ERROR_FILE_NOT_FOUND},
      {u"\\Windows\\Folder.exe", ERROR_ACCESS_DENIED},
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    PROCESS_INFORMATION info{};
    // No application name is passed, so the quoted first token is the program. The empty name
    // becomes a pair of quotes, an empty token, and not an empty line.
    EXPECT_FALSE(start(nullptr, std::u16string(u"\"") + c.program + u"\"", info));
    EXPECT_EQ(GetLastError(), c.error) << shim::toUtf8(c.program);
  }
  PROCESS_INFORMATION info{};
  std::u16string line = u"x";
  // This file would fail with ERROR_BAD_EXE_FORMAT, so the expected code shows that the
  // unsupported flag is refused before the file is judged.
  EXPECT_FALSE(CreateProcessW(u"\\Windows\\notes.exe", line.data(), nullptr, nullptr, FALSE,
                              CREATE_SUSPENDED, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(nullptr, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CommandLine, SplitsByTheDeviceRules) {
  struct Case {
    std::u16string_view line;
    std::vector<std::u16string> arguments;
  };
  // Backslashes are special only before a quote: two become one and the quote still opens or
  // closes, while an odd one makes the quote literal. So a\\"b c" gives a\b c, and a\\\"b gives
  // a\"b. Inside quotes a doubled quote is one literal quote, and a quote left open runs to the
  // end of the line.
  const Case cases[] = {
      {u"", {}},
      {u"  \t ", {}},
      {u"a  b\tc", {u"a", u"b", u"c"}},
      {u"\"a b\" c", {u"a b", u"c"}},
      {u"a\"b c\"d", {u"ab cd"}},
      {uR"(a\\b c\d)", {uR"(a\\b)", uR"(c\d)"}},
      {uR"(a\\"b c")", {uR"(a\b c)"}},
      {uR"(a\"b)", {u"a\"b"}},
      {uR"(a\\\"b)", {uR"(a\"b)"}},
      {uR"("" x)", {u"", u"x"}},
      {uR"("a""b" c)", {u"a\"b", u"c"}},
      {u"\"open quote", {u"open quote"}},
      {uR"(trailing\)", {uR"(trailing\)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shim::splitCommandLine(c.line), c.arguments) << shim::toUtf8(c.line);
  }
}

}  // namespace

namespace {

// A process this one did not start through CreateProcessW, waited for by its
// id as a new installer waits for the one that started it.
TEST(OpenProcessTest, WaitsForAProcessNamedByItsId) {
  // The pipe holds the child alive: it blocks in read until the last write end is closed, then
  // sees end of file and exits with 0. The child closes its own copy of that end first, or it
  // would wait for itself for ever.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(gate[1]);
    char byte = 0;
    ::_exit(::read(gate[0], &byte, 1) == 0 ? 0 : 1);
  }
  ::close(gate[0]);
  const HANDLE process = OpenProcess(0, FALSE, static_cast<DWORD>(pid));
  ASSERT_NE(process, nullptr) << GetLastError();
  // The child is still blocked on the pipe, so a wait of zero must time out.
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(process, &code)) << "not a started child";

  ::close(gate[1]);  // the process ends
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  int status = 0;
  // The wait through the handle must not collect the child: its parent can still do so here.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  // The handle stays signalled after the child has been collected and its id is free again.
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(process));

  EXPECT_EQ(OpenProcess(0, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // As a signed process id this value is -1, which names no single process.
  EXPECT_EQ(OpenProcess(0, FALSE, 0xFFFFFFFFu), nullptr);
}

}  // namespace
