#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/Error.h"

namespace orvake {

// A broken-down clock reading.
struct ClockFields {
  int year = 0;    // e.g. 2001
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59 (60 on a leap second)
  friend bool operator==(const ClockFields&, const ClockFields&) = default;
};

// Seconds since 1970-01-01 00:00:00 UTC of a UTC reading.
std::int64_t SecondsSinceEpoch(const ClockFields& utc);

// Every wall-clock reading of ORVAKE goes through this seam, so that tests and
// the replay tool can run the chart's timeline on a simulated clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockFields LocalNow() const = 0;
  virtual ClockFields UtcNow() const = 0;
  // The time separator of the user's locale (":" in most).
  virtual std::string TimeSeparator() const = 0;
};

inline constexpr std::string_view kDefaultTimeSeparator = ":";

// The time separator of a strftime time format such as the locale's T_FMT:
// the first character after the hour conversion (%H, %I, %k, %l, also with a
// flag or E/O modifier, or the ':' of %T and %R) when it stands before the
// minute conversion. A multi-byte UTF-8 character is kept whole. Gives ":"
// when the format has no hour, no minute after it, or nothing between them.
std::string TimeSeparatorFromFormat(std::string_view timeFormat);

// The system clock and the system locale. TimeSeparator() reads the locale of
// LC_TIME as the program has set it (the library never calls setlocale).
class SystemClock final : public Clock {
 public:
  ClockFields LocalNow() const override;
  ClockFields UtcNow() const override;
  std::string TimeSeparator() const override;
};

// A clock that stands still at a settable instant; local time follows the
// process's time zone (TZ). The separator is ":" unless set otherwise.
// A time that the clock's 64-bit nanoseconds cannot hold.
class ClockRangeError : public Error {
 public:
  using Error::Error;
};

class ManualClock final : public Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  explicit ManualClock(TimePoint now = {}) : now_(now) {}
  // The instant at which the local wall clock reads the given fields
  // (interpreted in the process's time zone, like mktime). Throws
  // ClockRangeError when no TimePoint holds it (before 1677-09-21 or after
  // 2262-04-11 UTC, the range of 64-bit nanoseconds).
  static TimePoint FromLocal(const ClockFields& local);

  void Set(TimePoint now) { now_ = now; }
  void SetLocal(const ClockFields& local) { now_ = FromLocal(local); }
  // Throws ClockRangeError rather than wrap past the ends of TimePoint.
  void Advance(std::chrono::system_clock::duration d);
  TimePoint Now() const { return now_; }
  void SetTimeSeparator(std::string sep) { separator_ = std::move(sep); }

  ClockFields LocalNow() const override;
  ClockFields UtcNow() const override;
  std::string TimeSeparator() const override { return separator_; }

 private:
  TimePoint now_;
  std::string separator_ = ":";
};

}  // namespace orvake
