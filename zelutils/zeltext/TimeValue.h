// A point in time as the data model stores it, and local-time formatting of
// time stamps.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// Seconds since 1970-01-01 UTC and a fraction of a second (0 <= f < 1).
class TimeValue {
 public:
  constexpr TimeValue() = default;

  // The device's current time in whole seconds.
  static TimeValue now();
  static TimeValue fromSeconds(std::int64_t seconds);
  // milliseconds is the part below the second, 0 to 999; other values are
  // reported and clamped into that range.
  static TimeValue fromSeconds(std::int64_t seconds, std::int32_t milliseconds);

  std::int64_t seconds() const { return seconds_; }
  double fraction() const { return fraction_; }

  // The seconds first, the fractions only when the seconds are equal.
  friend bool operator<(const TimeValue& a, const TimeValue& b) {
    return a.seconds_ != b.seconds_ ? a.seconds_ < b.seconds_ : a.fraction_ < b.fraction_;
  }
  friend bool operator>(const TimeValue& a, const TimeValue& b) { return b < a; }

 private:
  std::int64_t seconds_ = 0;
  double fraction_ = 0;
};

// The local time of the device's time zone at that instant, formatted with a
// strftime pattern in the "C" locale ("%I:%M:%S %p" gives "01:05:09 PM").
// Empty for a null pattern, a time outside the platform's range, or a result
// of 128 characters or more.
CowString formatLocalTime(std::int64_t seconds, const char16_t* pattern);
inline CowString formatLocalTime(const TimeValue& time, const char16_t* pattern) {
  return formatLocalTime(time.seconds(), pattern);
}

}  // namespace zelutils
