/*
 * Checks what a crash leaves behind: log lines, a numbered dump slot and the exit code of the
 * process. The CrashDumpTest cases call writeCrashDump() directly, steer it through the stored
 * slot index, the registry and a fake dump service, and read the results back through host paths.
 * The death tests cause real faults and exceptions in a child process, whose log goes to standard
 * error so that a pattern can check it. Where the dump slot matters, a handler registered with
 * atexit prints its state, since the parent judges the child by its output and exit code.
 */
#include "zelutils/CrashGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Registry.h"
#include "testsupport/Crashes.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LogCapture.h"
#include "zelutils/Logger.h"
#include "zelutils/ThreadUtils.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace zelutils {
namespace {

namespace fs = std::filesystem;

std::string utf8(const CowString& text) { return shim::toUtf8(std::u16string(text.view())); }

// The code under test works with device paths, while the checks use std::filesystem, so every path
// is translated here before a test touches the file.
fs::path hostOf(const CowString& devicePath) { return shim::hostPathOf(devicePath.view()); }

CowString dumpsFolder() { return AppPaths::instance().dataFolder() + u"/SupportInfo/Dumps"; }

// A file that can't be opened reads as an empty string, so a missing report fails the comparison
// in the test and raises no error here.
std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Missing parent folders are made first, because ofstream makes none. An existing file is
// replaced, and the temporary stream closes at the end of its statement, so the bytes can be read
// as soon as this returns.
void writeHostFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lists files and folders at every depth, relative to the given folder and with forward slashes,
// so a file extra/threads.txt adds both "extra" and "extra/threads.txt". Expected lists must be in
// sorted order too. A missing folder gives an empty list, because the error_code overload doesn't
// throw when it can't open it.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    names.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A failed ASSERT_EQ returns from this helper and marks the test as failed, but the calling test
// still goes on.
void setDumpDirectory(const char16_t* directory) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\ErrorReporting\\DumpSettings", 0, nullptr,
                            0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The terminating null belongs to REG_SZ data and the size is counted in bytes: "\Temp\Dumps"
  // has 11 characters, so 12 units or 24 bytes are stored.
  const std::u16string value = std::u16string(directory) + u'\0';
  ASSERT_EQ(
      RegSetValueExW(key, u"DumpDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                     static_cast<DWORD>(value.size() * 2)),
      ERROR_SUCCESS);
  RegCloseKey(key);
}

bool hasLine(const testsupport::LogCapture& log, const std::u16string& line) {
  const auto lines = log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A global, because the dump service is a plain function that gets no context from the test. SetUp
// sets it back to 0, so counts don't carry over between tests.
int gServiceCalls = 0;

// The platform's dump service as a test gives it: two files in the dump
// directory "\Temp\Dumps".
BOOL writeTwoDumpFiles(DWORD, DWORD, LPCWSTR) {
  ++gServiceCalls;
  writeHostFile(hostOf(u"\\Temp\\Dumps\\core.kdmp"), "dump");
  writeHostFile(hostOf(u"\\Temp\\Dumps\\extra\\threads.txt"), "threads");
  return TRUE;
}

class CrashDumpTest : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    gServiceCalls = 0;
    // The process log lies in another device: this device gets a log of its
    // own at the same path, 60 lines long.
    std::string lines;
    for (int i = 1; i <= 60; ++i) lines += "entry " + std::to_string(i) + "\r\n";
    logPath_ = Logger::instance().logPath();
    ASSERT_FALSE(logPath_.isEmpty());
    writeHostFile(hostOf(logPath_), lines);
  }
  // The service is registered outside the fixture object, so one left in place would also answer
  // the dumps of later tests.
  void TearDown() override { shim::setCrashDumpService(nullptr); }

  fs::path slot(int index) const { return hostOf(dumpsFolder() + u"/" + formatInt(index)); }
  std::string logName() const { return utf8(fileNameOf(logPath_)); }

  CowString logPath_;
};

// The slot is the stored index plus one: 3 gives 4, and 9 wraps to 0. The index 57 also gives 0,
// not the 8 that 58 modulo ten would give, so an index out of range starts again at the first
// slot. Without a dump service writeCrashDump() returns false but still writes the log copy and
// the report.
TEST_F(CrashDumpTest, WritesTheNextSlotWithTheLogAndTheReport) {
  struct Case {
    const char* stored;  // the ini's LastDumpIndex, null for no ini file
    int slot;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{"3", 4}, Case{"9", 0}, Case{"57", 0}}) {
    SCOPED_TRACE(c.stored != nullptr ? c.stored : "no dumps.ini");
    fs::remove_all(hostOf(dumpsFolder()));
    if (c.stored != nullptr) {
      writeHostFile(hostOf(dumpsFolder() + u"/dumps.ini"),
                    std::string("[Settings]\r\nLastDumpIndex=") + c.stored + "\r\n");
    }
    // The exact list of names below has no old.dmp, so this file proves that a slot is emptied
    // before it is used again.
    writeHostFile(slot(c.slot) / "old.dmp", "from an earlier crash");
    testsupport::LogCapture log;

    EXPECT_FALSE(writeCrashDump());

    EXPECT_EQ(namesIn(slot(c.slot)), (std::vector<std::string>{"crash.txt", logName()}));
    const std::string ini = readHostFile(hostOf(dumpsFolder() + u"/dumps.ini"));
    EXPECT_NE(ini.find("LastDumpIndex=" + std::to_string(c.slot) + "\r\n"), std::string::npos)
        << ini;
    EXPECT_TRUE(hasLine(log, u"APPCRASH: CaptureDumpFileOnDevice not found"));
  }
  // The last case wrote slot 0 and nothing has cleared the dumps folder since, so its report can
  // still be read here.
  const std::string report = readHostFile(slot(0) / "crash.txt");
  EXPECT_EQ(report.rfind("No exception\n", 0), 0u) << report;
  EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);
  // The last 50 lines of the log, and no more.
  EXPECT_NE(report.find("\nentry 11\r\n"), std::string::npos);
  EXPECT_EQ(report.find("entry 10\r\n"), std::string::npos);
  // "entry 60\r\n" is ten characters long; finding it at the very end shows that the log lines
  // close the report.
  EXPECT_EQ(report.substr(report.size() - 10), "entry 60\r\n");
}

TEST_F(CrashDumpTest, MovesThePlatformsDumpFilesIntoTheSlotAndEmptiesTheirFolder) {
  testsupport::FakeClock clock;
  // The clock has to be in place before writeCrashDump() runs, since the waiting time is read from
  // it at the end.
  clock.install();
  shim::setCrashDumpService(&writeTwoDumpFiles);
  setDumpDirectory(u"\\Temp\\Dumps");
  ASSERT_TRUE(ensureDirectory(u"\\Temp\\Dumps"));

  EXPECT_TRUE(writeCrashDump());

  EXPECT_EQ(gServiceCalls, 1);
  EXPECT_EQ(namesIn(slot(0)), (std::vector<std::string>{"core.kdmp", "crash.txt", "extra",
                                                        "extra/threads.txt", logName()}));
  EXPECT_TRUE(fs::is_directory(hostOf(u"\\Temp\\Dumps")));
  EXPECT_TRUE(namesIn(hostOf(u"\\Temp\\Dumps")).empty());
  EXPECT_GE(clock.monotonicMilliseconds(), 5000u) << "the service gets its time to write";
}

// The dump directory is emptied after its files are moved, so a wrong one would cost unrelated
// files. Refused are both spellings of the root, a relative path, the data folder, a parent of the
// dumps folder, a path that leads back to the data folder through "..", and a folder inside the
// slot being filled. The service isn't even called then, yet the log and the report are still
// written.
TEST_F(CrashDumpTest, RefusesADumpDirectoryThatIsNoFolderOfItsOwn) {
  shim::setCrashDumpService(&writeTwoDumpFiles);
  writeHostFile(hostOf(u"\\keep.txt"), "keep");
  const CowString data = AppPaths::instance().dataFolder();
  const std::vector<CowString> refused{u"\\",
                                       u"/",
                                       u"Temp\\Dumps",
                                       data,
                                       data + u"/SupportInfo",
                                       data + u"\\SupportInfo\\..",
                                       dumpsFolder() + u"/0/inner"};
  for (const CowString& directory : refused) {
    SCOPED_TRACE(utf8(directory));
    fs::remove_all(hostOf(dumpsFolder()));  // each case writes slot 0
    setDumpDirectory(directory.c_str());
    testsupport::LogCapture log;

    EXPECT_FALSE(writeCrashDump());

    EXPECT_TRUE(hasLine(log, u"APPCRASH: could not get DumpSettings"));
    EXPECT_EQ(gServiceCalls, 0);
    EXPECT_EQ(readHostFile(hostOf(u"\\keep.txt")), "keep");
    EXPECT_EQ(namesIn(slot(0)), (std::vector<std::string>{"crash.txt", logName()}));
  }
}

// ---- crashes (each ends its own process)

// At the orderly end: what the first dump slot holds, and the first line of
// its report.
void listFirstDumpSlot() {
  const fs::path slot = hostOf(dumpsFolder() + u"/0");
  std::string text = "dump slot 0:";
  for (const std::string& name : namesIn(slot)) text += " " + name;
  const std::string report = readHostFile(slot / "crash.txt");
  // If the report has no line break, find gives npos and substr prints the whole text; a missing
  // report prints as an empty one.
  std::fprintf(stderr, "%s\nreport: %s\n", text.c_str(),
               report.substr(0, report.find('\n')).c_str());
}

// Prints a word in both cases, so the pattern can prove that the folder is absent instead of
// relying on missing output.
void reportNoDumps() {
  std::fprintf(stderr, "dumps folder: %s\n",
               fs::exists(hostOf(dumpsFolder())) ? "present" : "absent");
}

// The file name and line given to the guard come back in the log as "Site.cpp@42". The pattern
// also fixes the order: the fault, the crash line, the attempt at a dump, and then the exit
// handler, which shows that the process ended through a normal exit with code 255.
TEST(CrashGuardDeathTest, AFaultInTheUserInterfaceScopeIsLoggedDumpedAndEndsTheProcess) {
  EXPECT_EXIT(
      {
        testsupport::logToStandardError();
        std::atexit(listFirstDumpSlot);
        UiGuardScope guard("Site.cpp", 42, 0);
        testsupport::writeThroughNull();
      },
      ::testing::ExitedWithCode(255),
      "EXCEPTION C0000005 - free Mem: [0-9]+ bytes, free VM: [0-9]+ bytes.*"
      "APPCRASH \\(C0000005 in THR#[0-9A-F]+\\) at Site.cpp@42.*"
      "APPCRASH: CaptureDumpFileOnDevice not found.*"
      "dump slot 0: crash.txt [^ ]+\\.log\\.txt\n"
      "report: Exception C0000005 at 0x[0-9a-f]+");
}

TEST(CrashGuardDeathTest, AnExceptionThatEscapesTheUserInterfaceWorkIsACrash) {
  EXPECT_EXIT(
      {
        testsupport::logToStandardError();
        UiGuardScope guard("main", 7, 0);
        try {
          throw std::runtime_error("no more memory for the wizard");
        } catch (const std::exception& exception) {
          // Passes the exception on while it is still alive in the handler. The log then shows its
          // text and the code E06D7363, which stands for a C++ exception, in place of a hardware
          // fault code.
          guard.handleEscapedException(&exception);
        }
      },
      ::testing::ExitedWithCode(255),
      "Unhandled exception: no more memory for the wizard.*"
      "APPCRASH \\(E06D7363 in THR#[0-9A-F]+\\) at main@7");
}

// The extra STACKOVERFLOW line must come before the general crash line, which carries the code
// C00000FD.
TEST(CrashGuardDeathTest, AStackOverflowIsNamedAsSuch) {
  EXPECT_EXIT(
      {
        testsupport::logToStandardError();
        UiGuardScope guard("Deep.cpp", 9, 0);
        testsupport::overflowTheStack();
      },
      ::testing::ExitedWithCode(255),
      "STACKOVERFLOW at Deep.cpp@9.*APPCRASH \\(C00000FD in THR#[0-9A-F]+\\) at Deep.cpp@9");
}

// A worker has no file and line of its own, so the crash line says "at worker". For a plain fault
// the line ends there; for an escaped exception its text follows after a colon.
TEST(CrashGuardDeathTest, WorkerCrashesAreLoggedWithoutADump) {
  EXPECT_EXIT(
      {
        testsupport::logToStandardError();
        std::atexit(reportNoDumps);
        boost::thread worker = startGuardedThread(testsupport::writeThroughNull);
        worker.join();
      },
      ::testing::ExitedWithCode(255),
      "APPCRASH \\(C0000005 in THR#[0-9A-F]+\\) at worker\r\n.*dumps folder: absent");
  EXPECT_EXIT(
      {
        testsupport::logToStandardError();
        boost::thread worker =
            startGuardedThread([] { throw std::runtime_error("package list unreadable"); });
        worker.join();
      },
      ::testing::ExitedWithCode(255),
      "APPCRASH \\(E06D7363 in THR#[0-9A-F]+\\) at worker: package list unreadable");
}

// The dump service of the next test: it faults while the first crash is
// being handled. The device folder goes first, as the process ends too
// abruptly to remove it.
BOOL faultInTheDumpService(DWORD, DWORD, LPCWSTR) {
  std::fputs("in the dump service\n", stderr);
  fs::remove_all(shim::deviceFolder());
  testsupport::writeThroughNull();
  return TRUE;
}

// The first fault starts the crash handling, which calls the service, and the service faults
// again. The exit handler is registered to show that it doesn't run: the pattern is anchored at
// the end, so an "orderly end" after the second fault would make it fail.
TEST(CrashGuardDeathTest, AFaultWhileACrashIsHandledEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        testsupport::logToStandardError();
        shim::setCrashDumpService(&faultInTheDumpService);
        setDumpDirectory(u"\\Temp\\Dumps");
        ensureDirectory(u"\\Temp\\Dumps");
        std::atexit([] { std::fputs("orderly end\n", stderr); });
        UiGuardScope guard("Site.cpp", 5, 0);
        testsupport::writeThroughNull();
      },
      ::testing::ExitedWithCode(255),
      // Nothing after the second fault's first line: no orderly end, no
      // "Logging finished".
      "in the dump service\n"
      ".*EXCEPTION C0000005 - free Mem: [0-9]+ bytes, free VM: [0-9]+ bytes[[:space:]]*$");
}

}  // namespace
}  // namespace zelutils
