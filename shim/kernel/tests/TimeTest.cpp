/*
 * Checks tick counts, sleeping and the conversions between file time, calendar time and local
 * time. Tests that read the current time install a fake clock first, which makes their results
 * exact; the others convert fixed values. File times count units of 100 nanoseconds from the start
 * of 1601.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Time.h"
#include "testsupport/FakeClock.h"

namespace {

TEST(Time, TickCountWrapsAsUnsigned32Bit) {
  // The tick count starts 16 ms before the 32-bit limit, so advancing by 32 ms carries it past
  // zero to 16.
  testsupport::FakeClock clock(testsupport::FakeClock::kDefaultUtc, 0xFFFFFFF0ULL);
  clock.install();
  const DWORD before = GetTickCount();
  EXPECT_EQ(before, 0xFFFFFFF0u);
  clock.advanceMilliseconds(0x20);
  const DWORD after = GetTickCount();
  EXPECT_EQ(after, 0x10u);
  EXPECT_EQ(static_cast<DWORD>(after - before), 0x20u);  // elapsed time survives the wrap
}

TEST(Time, SleepOnTheFakeClockAdvancesItAtOnce) {
  testsupport::FakeClock clock;
  clock.install();
  FILETIME start{};
  GetSystemTimeAsFileTime(&start);
  Sleep(60 * 60 * 1000);  // an hour, instantly
  FILETIME end{};
  GetSystemTimeAsFileTime(&end);
  // 3600 seconds of 10,000,000 units each.
  EXPECT_EQ(shim::fileTimeValue(end) - shim::fileTimeValue(start), 36000000000ULL);
  EXPECT_EQ(GetTickCount(), 3600000u);
}

struct CalendarCase {
  std::uint64_t fileTime;
  // The fields run year, month, weekday, day, with Sunday as weekday 0.
  SYSTEMTIME expected;
};

TEST(Time, FileTimeAndSystemTimeConvertBothWays) {
  const CalendarCase cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {testsupport::FakeClock::kDefaultUtc, {2026, 1, 4, 1, 0, 0, 0, 0}},
      // 2024-02-29 13:45:30.250, a leap day and a Thursday
      {133536879302500000ULL, {2024, 2, 4, 29, 13, 45, 30, 250}},
  };
  for (const auto& c : cases) {
    const FILETIME ft = shim::makeFileTime(c.fileTime);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.expected.wYear);
    EXPECT_EQ(st.wMonth, c.expected.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.expected.wDayOfWeek);
    EXPECT_EQ(st.wDay, c.expected.wDay);
    EXPECT_EQ(st.wHour, c.expected.wHour);
    EXPECT_EQ(st.wMinute, c.expected.wMinute);
    EXPECT_EQ(st.wSecond, c.expected.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.expected.wMilliseconds);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    // Exact only because each case is a whole number of milliseconds, the finest step SYSTEMTIME
    // holds.
    EXPECT_EQ(shim::fileTimeValue(back), c.fileTime);
  }
}

TEST(Time, InvalidSystemTimeIsRefused) {
  // The year 1600 lies before the first file time, and hours end at 23.
  SYSTEMTIME invalid[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},  // no leap day
      {2023, 13, 0, 1, 0, 0, 0, 0},
      {1600, 12, 0, 31, 0, 0, 0, 0},
      {2023, 1, 0, 1, 24, 0, 0, 0},
  };
  for (const auto& st : invalid) {
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Time, LocalTimeHonoursTheTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC-2", 1);  // two hours east of UTC, no daylight saving
  const FILETIME utc = shim::makeFileTime(testsupport::FakeClock::kDefaultUtc);
  FILETIME local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(shim::fileTimeValue(local) - shim::fileTimeValue(utc), 2ULL * 3600 * 10000000);
  FILETIME back{};
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(shim::fileTimeValue(back), shim::fileTimeValue(utc));
  // An unset TZ is removed again, as an empty one would mean something else.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

}  // namespace
