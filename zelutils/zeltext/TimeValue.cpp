/*
 * Turns the system clock into seconds since 1970, and such seconds into local-time text.
 * Formatting goes from seconds to a FILETIME, through the system's shift to local time, back to
 * seconds and then through strftime in UTF-8. A refused value or a failed conversion gives the
 * empty text.
 */
#include "zelutils/zeltext/TimeValue.h"

#include <locale.h>

#include <ctime>
#include <limits>

#include "shim/kernel/Clock.h"
#include "shim/kernel/Time.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextConversion.h"

namespace zelutils {
namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpoch = static_cast<std::int64_t>(shim::kFileTimeUnixEpoch);
constexpr int kMaxFormattedLength = 128;

// Whole seconds of a FILETIME value since 1970, rounded down.
std::int64_t unixSeconds(std::uint64_t fileTime) {
  const std::int64_t ticks = static_cast<std::int64_t>(fileTime) - kUnixEpoch;
  // Division alone would round toward zero, so negative ticks are rounded up in magnitude first:
  // -1 tick gives -1 second, not 0, and -10000000 ticks also give -1.
  return ticks >= 0 ? ticks / kTicksPerSecond : -((-ticks + kTicksPerSecond - 1) / kTicksPerSecond);
}

// The "C" locale, whatever the process locale is.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

TimeValue TimeValue::now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return fromSeconds(unixSeconds(shim::fileTimeValue(now)));
}

TimeValue TimeValue::fromSeconds(std::int64_t seconds) { return fromSeconds(seconds, 0); }

TimeValue TimeValue::fromSeconds(std::int64_t seconds, std::int32_t milliseconds) {
  // Keeps the fraction below 1, which operator< relies on when it compares the seconds first: 1500
  // becomes 999 and is stored as 0.999.
  if (milliseconds < 0 || milliseconds > 999) {
    DBGCHK("TimeValue: milliseconds out of range");
    milliseconds = milliseconds < 0 ? 0 : 999;
  }
  TimeValue value;
  value.seconds_ = seconds;
  value.fraction_ = milliseconds / 1000.0;
  return value;
}

CowString formatLocalTime(std::int64_t seconds, const char16_t* pattern) {
  if (pattern == nullptr) return CowString();
  constexpr std::int64_t kMaxSeconds =
      (std::numeric_limits<std::int64_t>::max() - kUnixEpoch) / kTicksPerSecond;
  // The lower limit keeps the FILETIME value from falling below zero; the upper one keeps the
  // multiplication and addition from overflowing 64 bits.
  if (seconds < -kUnixEpoch / kTicksPerSecond || seconds > kMaxSeconds) return CowString();

  // The device's zone decides the local time; the broken-down form of the
  // shifted value is then plain calendar arithmetic.
  const FILETIME utc =
      shim::makeFileTime(static_cast<std::uint64_t>(seconds * kTicksPerSecond + kUnixEpoch));
  FILETIME local;
  if (!FileTimeToLocalFileTime(&utc, &local)) return CowString();
  const std::time_t localSeconds =
      static_cast<std::time_t>(unixSeconds(shim::fileTimeValue(local)));
  std::tm parts{};
  if (gmtime_r(&localSeconds, &parts) == nullptr) return CowString();

  CowStringA narrowPattern(pattern, CP_UTF8);
  if (narrowPattern.isEmpty()) return CowString();
  // 127 UTF-16 units need at most 381 bytes of UTF-8, so a result within the limit fits together
  // with its NUL.
  char formatted[kMaxFormattedLength * 3];
  const std::size_t length =
      strftime_l(formatted, sizeof formatted, narrowPattern.c_str(), &parts, cLocale());
  // 0 means that the text did not fit or that it has no characters.
  if (length == 0) return CowString();
  const int units = utf8ToUtf16(formatted, static_cast<int>(length), nullptr, 0);
  if (units <= 0 || units >= kMaxFormattedLength) return CowString();
  return CowString(formatted, CP_UTF8);
}

}  // namespace zelutils
