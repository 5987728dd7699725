/*
 * Tests small kernel services that need no device folder: last error, thread and process ids,
 * priorities, string resources, debug output, memory status, exit codes and MulDiv. Several keep
 * state for the thread or the process, so tests that change a priority, the string table or the
 * debug sink put it back before they end.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Memory.h"
#include "shim/kernel/MulDiv.h"
#include "shim/kernel/ProcessExit.h"
#include "shim/kernel/StringResources.h"
#include "shim/kernel/Threads.h"

namespace {

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1, so the zero expected below must have been read by the new thread.
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Threads, ThreadIdsDiffer) {
  DWORD other = 0;
  std::thread t([&] { other = GetCurrentThreadId(); });
  t.join();
  EXPECT_NE(other, GetCurrentThreadId());
  EXPECT_NE(GetCurrentProcessId(), 0u);
}

// The ids are kept once asked; a forked child has its own.
TEST(Threads, IdsAreTheHostsAlsoInAForkedChild) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::syscall(SYS_gettid)));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child compares with fresh system calls, because ids remembered from the parent would be
    // wrong here. It reports through its exit status and leaves by _exit, so it does not run on
    // into the other tests.
    const bool own = GetCurrentProcessId() == static_cast<DWORD>(::getpid()) &&
                     GetCurrentThreadId() == static_cast<DWORD>(::syscall(SYS_gettid));
    ::_exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Threads, PrioritiesAreKeptPerThreadForTheCurrentThreadOnly) {
  EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL_CE);
  ASSERT_TRUE(CeSetThreadPriority(GetCurrentThread(), 248));
  int seenByOther = 0;
  std::thread t([&] { seenByOther = CeGetThreadPriority(GetCurrentThread()); });
  t.join();
  EXPECT_EQ(seenByOther, THREAD_PRIORITY_NORMAL_CE);
  EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), 248);
  // Priorities go up to 255, so 256 is refused, while 248 above is accepted.
  EXPECT_FALSE(CeSetThreadPriority(GetCurrentThread(), 256));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CeGetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The priority belongs to the thread that runs the tests, so it is restored for those that
  // follow.
  ASSERT_TRUE(CeSetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL_CE));
}

TEST(StringResources, CopiesAtMostSizeMinusOne) {
  shim::clearStringResources();
  shim::registerStringResource(7, u"Hello, device");
  char16_t buffer[6];
  // Six units hold five characters and the terminator, so "Hello" is kept and 5 is returned.
  EXPECT_EQ(LoadStringW(nullptr, 7, buffer, 6), 5);
  EXPECT_EQ(std::u16string(buffer), u"Hello");
  char16_t large[64];
  EXPECT_EQ(LoadStringW(nullptr, 7, large, 64), 13);
  EXPECT_EQ(std::u16string(large), u"Hello, device");

  const char16_t* direct = nullptr;
  // With size 0 the buffer argument is taken as the address of a pointer, which is set to the
  // stored string itself. The returned length, 13, marks its end, so the check below does not
  // count on a terminator.
  EXPECT_EQ(LoadStringW(nullptr, 7, reinterpret_cast<LPWSTR>(&direct), 0), 13);
  EXPECT_EQ(std::u16string(direct, 13), u"Hello, device");

  EXPECT_EQ(LoadStringW(nullptr, 8, large, 64), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A missing string also empties the buffer, which still held the earlier text.
  EXPECT_EQ(large[0], 0);
  shim::clearStringResources();
}

TEST(DebugOutput, GoesToTheInstalledSink) {
  std::u16string seen;
  shim::setDebugOutputSink([&](const std::u16string& text) { seen += text; });
  OutputDebugStringW(u"line\r\n");
  // An empty sink drops later text. It also removes the lambda, which refers to the local seen and
  // must not outlive it.
  shim::setDebugOutputSink({});
  OutputDebugStringW(u"dropped");
  EXPECT_EQ(seen, u"line\r\n");
}

TEST(Memory, SizesAreClampedTo32Bits) {
  const char* meminfo =
      "MemTotal:       25165824 kB\n"
      "MemFree:          100000 kB\n"
      "MemAvailable:   12582912 kB\n"
      "SwapTotal:             0 kB\n"
      "SwapFree:              0 kB\n";
  MEMORYSTATUS status{};
  shim::memoryStatusFromMeminfo(meminfo, status);
  EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_EQ(status.dwTotalPhys, 0xFFFFFFFFu);  // 24 GiB does not fit, and does not wrap
  EXPECT_EQ(status.dwAvailPhys, 0xFFFFFFFFu);
  // Half of the memory is available (12582912 of 25165824 kB), so the load is 50. It has to come
  // from the full sizes: both clamped values are equal and would give 0.
  EXPECT_EQ(status.dwMemoryLoad, 50u);
  EXPECT_EQ(status.dwTotalPageFile, 0u);

  MEMORYSTATUS small{};
  shim::memoryStatusFromMeminfo("MemTotal: 65536 kB\nMemAvailable: 16384 kB\n", small);
  EXPECT_EQ(small.dwTotalPhys, 65536u * 1024);
  EXPECT_EQ(small.dwAvailPhys, 16384u * 1024);
  // 65536 - 16384 = 49152 kB are in use, which is 75 percent of 65536.
  EXPECT_EQ(small.dwMemoryLoad, 75u);

  MEMORYSTATUS host{};
  GlobalMemoryStatus(&host);
  EXPECT_GT(host.dwTotalPhys, 0u);
}

TEST(ProcessExit, NonZeroCodeNeverBecomesSuccess) {
  // The host keeps the low byte of an exit code: 510 is 0x1FE and gives 254. When that byte is
  // zero but the code is not, as for 256, the status becomes 255 so that a failure is not read as
  // success.
  struct {
    std::uint32_t code;
    int status;
  } cases[] = {{0, 0}, {1, 1}, {0xFFFFFFFF, 255}, {510, 254}, {256, 255}, {0xBADE0000, 255},
               {3, 3}};
  for (const auto& c : cases) EXPECT_EQ(shim::hostExitStatus(c.code), c.status) << c.code;
}

TEST(ProcessExitDeathTest, ExitStatusOfAZeroLowByteCodeIsNotZero) {
  // EXPECT_EXIT runs the call in a child process, so the test program itself goes on.
  EXPECT_EXIT(shim::exitProcess(0xBADE0000), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(shim::exitProcess(256), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(shim::exitProcess(0x12345603), ::testing::ExitedWithCode(3), "");
}

}  // namespace

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    int a, b, c, expected;
  };
  // The product is rounded to the nearest whole number, halves away from zero: 183 * 7 / 4 =
  // 320.25 gives 320, 137 * 14 / 8 = 239.75 gives 240, and -7 * -3 / 2 = 10.5 gives 11. A result
  // of -1 is ambiguous: it is the error value, but also the proper answer for -1 * 1 / 2.
  const Case cases[] = {
      {183, 7, 4, 320},  // dialog units of a QVGA page
      {137, 14, 8, 240},
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {5, 3, 0, -1},                 // division by zero
      {0x7FFFFFFF, 2, 1, -1},        // overflow
      {0x40000000, -2, 1, INT_MIN},  // the lowest value still fits
      {-7, -3, 2, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
  }
}
