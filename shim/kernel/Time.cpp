/*
 * Converts between 64-bit FILETIME counts and calendar fields, shifts them between UTC and local
 * time, and serves ticks and sleeps. Calendar work goes through a day count whose years start on 1
 * March, so the leap day comes last and needs no special case. The public calls check pointers and
 * ranges, and the helpers rely on that. Current time comes from the shim clock, but zone offsets
 * come from the host's C library.
 */
#include "shim/kernel/Time.h"

#include <time.h>

#include <cstdint>

#include "shim/kernel/Clock.h"
#include "shim/kernel/Errors.h"

namespace {

constexpr std::uint64_t kTicksPerMillisecond = 10000;
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr std::int64_t kDaysTo1601 = 584694;
// Largest FILETIME that converts to a SYSTEMTIME (year 30827), as the platform limits it.
constexpr std::uint64_t kMaxConvertibleFileTime = 0x7FFFFFFFFFFFFFFFULL;

// Calendar date of a day count since 0000-03-01 (civil-from-days).
void civilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day) {
  // Eras are 400-year blocks of 146097 days. The division truncates toward zero, so days must not
  // be negative. For 584694: era 4, day of era 306, year of era 0, mp 10, which gives 1601-01-01.
  const std::int64_t era = days / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on day 146096 only:
  // 145999 / 365 stays at 399, where 146000 would start year 400 a day early.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, and each run of five from there has 153 days. January and
  // February are 10 and 11 and belong to the next calendar year.
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
}

// Inverse of civilFromDays, for years that are not negative. 2000-02-29 counts as year 1999 of the
// March calendar: era 4, day of year 365, day of era 146096, the last of its era.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = year / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
unsigned daysInMonth(int year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Peels off days, hours, minutes and seconds in turn, each step working on the remainder of the
// one before. Ticks below a millisecond are dropped, so a round trip through SYSTEMTIME can lose
// up to 9999 of them.
void toSystemTime(std::uint64_t value, SYSTEMTIME& out) {
  const std::uint64_t days = value / kTicksPerDay;
  std::uint64_t rest = value % kTicksPerDay;
  int year;
  unsigned month, day;
  civilFromDays(static_cast<std::int64_t>(days) + kDaysTo1601, year, month, day);
  out.wYear = static_cast<WORD>(year);
  out.wMonth = static_cast<WORD>(month);
  out.wDay = static_cast<WORD>(day);
  out.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  out.wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
  rest %= kTicksPerSecond * 3600;
  out.wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60));
  rest %= kTicksPerSecond * 60;
  out.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  rest %= kTicksPerSecond;
  out.wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond);
}

// Offset of local time from UTC, in seconds, at the given FILETIME instant.
long localOffsetSeconds(std::uint64_t utcValue, bool valueIsLocal) {
  // localtime_r need not read TZ itself, so this picks up a changed zone on each call.
  tzset();
  std::int64_t unixSeconds =
      (static_cast<std::int64_t>(utcValue) - static_cast<std::int64_t>(shim::kFileTimeUnixEpoch)) /
      static_cast<std::int64_t>(kTicksPerSecond);
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) return 0;
  // Suppose the offset goes from +1 to +2 hours at 01:00 UTC. Local 01:30 read as UTC yields +2;
  // going back two hours gives 23:30 UTC, where +1 applies, and that is the answer.
  if (valueIsLocal) {
    // Second pass: the offset that applies at the UTC instant this local time stands for.
    time_t shifted = static_cast<time_t>(unixSeconds - parts.tm_gmtoff);
    struct tm again {};
    if (localtime_r(&shifted, &again) != nullptr) return again.tm_gmtoff;
  }
  return parts.tm_gmtoff;
}

}  // namespace

DWORD GetTickCount() {
  // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days. Unsigned subtraction of
  // two readings still gives the right interval across one wrap.
  return static_cast<DWORD>(shim::currentClock().monotonicMilliseconds());
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  if (fileTime) *fileTime = shim::makeFileTime(shim::currentClock().utcFileTime());
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
  if (systemTime) toSystemTime(shim::currentClock().utcFileTime(), *systemTime);
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
  if (!systemTime) return;
  FILETIME utc = shim::makeFileTime(shim::currentClock().utcFileTime());
  FILETIME local{};
  FileTimeToLocalFileTime(&utc, &local);
  toSystemTime(shim::fileTimeValue(local), *systemTime);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime || shim::fileTimeValue(*fileTime) > kMaxConvertibleFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  toSystemTime(shim::fileTimeValue(*fileTime), *systemTime);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  // The month is tested before the day because daysInMonth needs a valid one. wDayOfWeek is
  // neither checked nor used.
  if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
      st->wMonth > 12 || st->wDay < 1 || st->wDay > daysInMonth(st->wYear, st->wMonth) ||
      st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysTo1601;
  std::uint64_t value = static_cast<std::uint64_t>(days) * kTicksPerDay;
  value += (static_cast<std::uint64_t>(st->wHour) * 3600 + st->wMinute * 60u + st->wSecond) *
           kTicksPerSecond;
  value += static_cast<std::uint64_t>(st->wMilliseconds) * kTicksPerMillisecond;
  *fileTime = shim::makeFileTime(value);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!fileTime || !localFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint64_t utc = shim::fileTimeValue(*fileTime);
  const std::int64_t offset = static_cast<std::int64_t>(localOffsetSeconds(utc, false)) *
                              static_cast<std::int64_t>(kTicksPerSecond);
  const std::int64_t local = static_cast<std::int64_t>(utc) + offset;
  // A FILETIME cannot hold an instant before 1601, which a zone west of UTC reaches from the first
  // hours of that year. The output is then left untouched.
  if (local < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *localFileTime = shim::makeFileTime(static_cast<std::uint64_t>(local));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  if (!localFileTime || !fileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The input is read in full before the output is written, so both pointers may name the same
  // FILETIME.
  const std::uint64_t local = shim::fileTimeValue(*localFileTime);
  const std::int64_t offset = static_cast<std::int64_t>(localOffsetSeconds(local, true)) *
                              static_cast<std::int64_t>(kTicksPerSecond);
  const std::int64_t utc = static_cast<std::int64_t>(local) - offset;
  if (utc < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *fileTime = shim::makeFileTime(static_cast<std::uint64_t>(utc));
  return TRUE;
}

void Sleep(DWORD milliseconds) { shim::currentClock().sleepMilliseconds(milliseconds); }
